/*
 * Downloads a URL into a ReplacementFile beside the target and commits it only after HttpGetToFile
 * returned. Any failure to create, fetch or commit gives false, except a stop request, which
 * propagates.
 */
#include "net/UrlDownload.h"

#include <exception>
#include <optional>

#include "contracts/NUVException.h"
#include "net/Http.h"
#include "platform/SafeFile.h"

namespace nuv::net {
namespace {

constexpr long kConnectTimeoutMs = 30000;

}  // namespace

bool UrlDownloadToFile(const std::string& url, const std::string& path) {
  std::optional<platform::ReplacementFile> temp;
  try {
    temp.emplace(path);
  } catch (const std::exception&) {
    return false;
  }
  HttpOptions options;
  options.followRedirects = true;
  options.connectTimeoutMs = kConnectTimeoutMs;
  try {
    HttpGetToFile(url, temp->fd(), options);
    temp->Commit();
  } catch (const TNUVOperacaoInterrompida&) {
    throw;
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

}  // namespace nuv::net
