#pragma once
// Registration of the program as a system service, whichever service manager the system has:
// a systemd unit on Linux, the service control manager (and the event log source) on Windows.
#include <string>
#include <vector>

namespace nuv::platform {

struct TServiceIdentity {
  std::string name;         // "AtualizadorNUV"
  std::string displayName;  // "Atualizador NUV"
  std::string exePath;      // full path of the service executable
  // Folders the service writes besides the executable's (the download folder); absolute.
  std::vector<std::string> writablePaths;
};

// What became of telling the running service manager.
struct TManagerResult {
  bool told = false;
  std::string error;  // why it could not be told (no running manager, a refused call)
};

// Registers the service for automatic start. Linux: the unit file, enabled (the manager's
// answer is reported, not thrown). Windows: the service (CreateServiceW) and the program as
// its event log source. Throws std::system_error when the registration cannot be made.
TManagerResult InstallServiceRegistration(const TServiceIdentity& identity);

// Removes the registration made by InstallServiceRegistration. On Windows a running service
// is stopped first (bounded wait), so that it does not linger marked for deletion. Throws
// std::system_error when there is no such service or it cannot be removed.
TManagerResult UninstallServiceRegistration(const std::string& serviceName);

// Sets the description the service manager shows. False, creating nothing, when the service
// is not registered or the description cannot be written.
bool SetServiceDescription(const std::string& serviceName, const std::string& description);

// Asks the local service manager to stop a service and waits, at most kServiceStopWaitSeconds,
// for it to stop. True when it is stopped (at once when it already was); false when there is
// no service manager, no such service, a remote machine was named, or the wait ran out. When
// the caller is that service's own process, the stop is requested and true is returned
// without waiting.
inline constexpr int kServiceStopWaitSeconds = 120;

// Run as the registered service: takes the installation settings the administrator gave the
// service as its own environment (Windows: the "Environment" value of its key in the
// registry, NAME=value lines) into the process environment, where a service manager that does
// not pass them on left them out. Linux: nothing (systemd passes the unit's Environment=).
void ApplyServiceEnvironment(const std::string& serviceName);
bool StopService(const std::string& machine, const std::string& serviceName);

}  // namespace nuv::platform
