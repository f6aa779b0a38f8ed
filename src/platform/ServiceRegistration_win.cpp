/*
 * Windows registration: the service and its event log source are created and removed together
 * through the service manager helpers. StopService asks the local service control manager to stop
 * a service and, unless the caller is that service, waits for it. ApplyServiceEnvironment copies
 * the service's registry Environment value into the process environment.
 */
#include <windows.h>

#include <cstdlib>
#include <system_error>

#include "platform/ServiceRegistration.h"
#include "platform/WideText.h"
#include "platform/WinEventLogSource.h"
#include "platform/WinServiceManager.h"

namespace nuv::platform {
namespace {

// Empty, ".", "localhost" and this computer's own name count as local. Leading backslashes are
// dropped and ASCII letters compared without case, so "\\\\HOST01" matches a computer named
// host01. Characters outside ASCII in the computer name become '?' before comparing, and a failure
// to read the name counts as remote.
bool IsLocalMachine(const std::string& machine) {
  if (machine.empty() || machine == "." || machine == "localhost") return true;
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!::GetComputerNameW(name, &size)) return false;
  std::string own;
  for (DWORD i = 0; i < size; ++i) own += static_cast<char>(name[i] < 0x80 ? name[i] : '?');
  std::string asked = machine;
  while (!asked.empty() && asked.front() == '\\') asked.erase(asked.begin());
  if (asked.size() != own.size()) return false;
  for (size_t i = 0; i < own.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(asked[i]) != lower(own[i])) return false;
  }
  return true;
}

}  // namespace

TManagerResult InstallServiceRegistration(const TServiceIdentity& identity) {
  RegisterWindowsService(identity.name, identity.displayName, identity.exePath);
  // If the event log source cannot be registered, the service just created is removed again and
  // the original exception is rethrown.
  try {
    // The program carries the message table its entries are read with.
    RegisterEventLogSource(identity.name, identity.exePath);
  } catch (...) {
    try {
      RemoveWindowsService(identity.name);
    } catch (const std::system_error&) {
      // The registration error below is the one to report.
    }
    throw;
  }
  return TManagerResult{true, {}};
}

TManagerResult UninstallServiceRegistration(const std::string& serviceName) {
  // Checked first, so a missing service throws instead of showing up as a stop failure.
  if (!WindowsServiceExists(serviceName)) {
    throw std::system_error(ERROR_SERVICE_DOES_NOT_EXIST, std::system_category(),
                            "Não foi possível remover o serviço " + serviceName);
  }
  TManagerResult result{true, {}};
  // A running service would stay registered, marked for deletion, until it stopped.
  if (!StopService({}, serviceName)) result = TManagerResult{false, "o serviço não parou a tempo"};
  // Removal goes ahead even when the stop ran out of time; a failure to remove the event log
  // source replaces that result.
  RemoveWindowsService(serviceName);
  try {
    RemoveEventLogSource(serviceName);
  } catch (const std::system_error& e) {
    result = TManagerResult{false, e.what()};
  }
  return result;
}

bool SetServiceDescription(const std::string& serviceName, const std::string& description) {
  return SetWindowsServiceDescription(serviceName, description);
}

bool StopService(const std::string& machine, const std::string& serviceName) {
  // Only the local manager is used, so another machine is refused at once.
  if (!IsLocalMachine(machine)) return false;
  const TWinServiceState state = WindowsServiceState(serviceName);
  if (state == TWinServiceState::Missing) return false;
  if (state == TWinServiceState::Stopped) return true;
  // Compared with this process to tell whether the caller is the service itself.
  const bool ownProcess = WindowsServiceProcessId(serviceName) == ::GetCurrentProcessId();
  // A service already stopping is not sent another control, only waited for.
  if (state != TWinServiceState::StopPending) {
    try {
      ControlWindowsService(serviceName, TWinServiceControl::Stop);
    } catch (const std::system_error& e) {
      // Stopped meanwhile.
      if (e.code().value() != ERROR_SERVICE_NOT_ACTIVE) return false;
    }
  }
  // The service's own process stops only once the caller has returned.
  if (ownProcess) return true;
  // The wait is in milliseconds: 120 seconds become 120000.
  return WaitForWindowsServiceState(serviceName, TWinServiceState::Stopped, kServiceStopWaitSeconds * 1000u);
}

void ApplyServiceEnvironment(const std::string& serviceName) {
  const std::wstring key = L"SYSTEM\\CurrentControlSet\\Services\\" + Widen(serviceName);
  DWORD type = 0;
  DWORD size = 0;
  // The first call asks only for the size in bytes; no value, an error or a zero size leaves the
  // environment as it is.
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"Environment", RRF_RT_REG_MULTI_SZ, &type, nullptr, &size) !=
          ERROR_SUCCESS ||
      size == 0) {
    return;
  }
  // One character past the reported bytes stays null, so the scan below always finds a terminator.
  std::wstring block(size / sizeof(wchar_t) + 1, L'\0');
  if (::RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"Environment", RRF_RT_REG_MULTI_SZ, &type, block.data(),
                     &size) != ERROR_SUCCESS) {
    return;
  }
  // Walks the null-separated strings and stops at the empty one that ends the list or at the
  // buffer's end; "A=1\0B=2\0\0" gives A=1 and B=2.
  for (size_t start = 0; start < block.size() && block[start] != L'\0';) {
    const size_t end = block.find(L'\0', start);
    const std::wstring entry = block.substr(start, end - start);
    start = end + 1;
    // "NAME=value"; a name never starts with '=' (those are the drive variables). Through the
    // C runtime, whose copy getenv reads, which also sets the process's own.
    if (entry.find(L'=', 1) == std::wstring::npos) continue;
    // An entry such as "NAME=" removes NAME, as _wputenv does for an empty value.
    _wputenv(entry.c_str());
  }
}

}  // namespace nuv::platform
