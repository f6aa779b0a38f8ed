/*
 * Wraps platform process, service, resource and environment calls behind static TNUVFuncoesAPI
 * helpers, mostly passing arguments straight through. Process matching goes through ListProcesses
 * and SameExecutableName, started children are either waited for or reaped on a detached thread,
 * and the user domain is cached in one file-level string.
 */
#include "platform/NUVFuncoesAPI.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/EmbeddedResources.h"
#include "platform/Paths.h"
#include "platform/ProcessList.h"
#include "platform/Spawn.h"
#include "platform/ServiceRegistration.h"
#include "platform/Text.h"
#include "platform/WinCommandLine.h"

namespace nuv {
namespace {
std::string FUserDomain;  // cached USERDOMAIN, upper case

std::string FileNamePart(const std::string& path) {
  // Both separators count, so Windows and POSIX paths split alike.
  auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A child that nobody waits for would stay a zombie for the life of the service.
void ReapInBackground(platform::ProcessId pid) {
  std::thread([pid] { platform::WaitProcess(pid); }).detach();
}
}  // namespace

void TNUVFuncoesAPI::setServiceDescription(const std::string& ServiceName,
                                           const std::string& Description) {
  platform::SetServiceDescription(ServiceName, Description);
}

void TNUVFuncoesAPI::saveResourceToFile(const std::string& ResourceId,
                                        const std::string& NomeArquivoDestino,
                                        const std::string& /*ResourceType*/) {
  const platform::EmbeddedResource* res = platform::FindEmbeddedResource(ResourceId);
  if (res == nullptr) return;
  // trunc replaces any existing content; nothing is opened when the resource is missing.
  std::ofstream out(platform::PathOf(NomeArquivoDestino), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(res->data), static_cast<std::streamsize>(res->size));
}

bool TNUVFuncoesAPI::abreExe(const std::string& exe, const std::string& params, bool mostrar,
                             bool esperar) {
  platform::SpawnOptions options;
  options.hidden = !mostrar;
  // params is split by Windows command-line rules on every platform, so quoting follows those
  // rules.
  const platform::ProcessId pid =
      platform::SpawnProcess(exe, platform::SplitWindowsCommandLine(params), options);
  if (pid == platform::kNoProcess) return false;
  if (esperar) {
    platform::WaitProcess(pid);
  } else {
    ReapInBackground(pid);
  }
  return true;
}

bool TNUVFuncoesAPI::terminaProcesso(const std::string& sfile) {
  // A name that differs from its own file-name part holds a separator and is matched against full
  // executable paths; otherwise only file names are compared.
  const bool byFullPath = FileNamePart(sfile) != sfile;
  bool ended = false;
  const platform::ProcessId self = platform::CurrentProcessId();
  for (const auto& p : platform::ListProcesses()) {
    // Entries with no known path and this process are skipped; the result is true when at least
    // one process ended.
    if (p.exePath.empty() || p.pid == self) continue;
    const std::string candidate = byFullPath ? p.exePath : FileNamePart(p.exePath);
    if (!platform::SameExecutableName(candidate, sfile)) continue;
    if (platform::EndProcess(p.pid)) ended = true;
  }
  return ended;
}

uint32_t TNUVFuncoesAPI::findProcess(const std::string& processname) {
  for (const auto& p : platform::ListProcesses()) {
    if (p.exeName.empty()) continue;
    // Matches on exeName and returns the first hit in list order.
    if (platform::SameExecutableName(p.exeName, processname)) {
      return static_cast<uint32_t>(p.pid);
    }
  }
  return 0;
}

bool TNUVFuncoesAPI::serviceStop(const std::string& sMachine, const std::string& sService) {
  return platform::StopService(sMachine, sService);
}

std::string TNUVFuncoesAPI::GetUserDomain() {
  // An empty USERDOMAIN is not cached, so it is read again on each call; upper-casing touches
  // ASCII letters only.
  if (FUserDomain.empty()) {
    std::string v = GetEnvVar("USERDOMAIN");
    for (char& c : v) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    FUserDomain = v;
  }
  return FUserDomain;
}

std::string TNUVFuncoesAPI::GetEnvVar(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  return v == nullptr ? std::string() : std::string(v);
}

}  // namespace nuv
