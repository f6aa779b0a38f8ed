// The web-facing helpers of TNUVFuncoesAPI: the update web server's address and the
// choice of the central server.
#include <string>
#include <vector>

#include "platform/NUVFuncoesAPI.h"
#include "platform/Settings.h"
#include "platform/TcpConnect.h"

namespace nuv {
namespace {

constexpr int kPortaCentral = 5665;
constexpr long kTimeoutCentralMs = 1000;

// The central-server endpoint that last answered; empty at start.
std::string FIPValdranoOnline;

bool Responde(const std::string& host) {
  return platform::TcpConnectTest(host, kPortaCentral, kTimeoutCentralMs);
}

}  // namespace

std::string TNUVFuncoesAPI::urlSite() { return platform::UrlSiteSetting(); }

std::string TNUVFuncoesAPI::GetIPValdranoOnline() {
  const std::vector<std::string> endpoints = platform::CentralEndpointsSetting();
  if (FIPValdranoOnline.empty()) FIPValdranoOnline = endpoints.at(0);
  if (Responde(FIPValdranoOnline)) return FIPValdranoOnline;
  // Whichever endpoint was tried first, the fallbacks are always 2, 3 and 4.
  for (size_t i = 1; i < 4; ++i) {
    FIPValdranoOnline = endpoints.at(i);
    if (Responde(FIPValdranoOnline)) return FIPValdranoOnline;
  }
  FIPValdranoOnline.clear();
  return FIPValdranoOnline;
}

void TNUVFuncoesAPI::ResetIPValdranoOnlineForTests() { FIPValdranoOnline.clear(); }

}  // namespace nuv
