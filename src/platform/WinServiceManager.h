#pragma once
// Registration of a service with the Windows service manager (built on Windows only).
#include <string>

namespace nuv::platform {

// Registers an own-process service started automatically at boot, running as LocalSystem,
// with the executable's path quoted as its command line. Throws std::system_error with the
// manager's error (for instance ERROR_SERVICE_EXISTS, or access denied without rights).
void RegisterWindowsService(const std::string& name, const std::string& displayName, const std::string& exePath);

// Writes the service's description (ChangeServiceConfig2W). False when the service does not
// exist or the description cannot be written; nothing is created.
bool SetWindowsServiceDescription(const std::string& name, const std::string& description);

// The description as the manager keeps it; empty when there is none or no such service.
std::string WindowsServiceDescription(const std::string& name);

// Marks the service for deletion (DeleteService): it goes once stopped and no handle to it is
// open. Throws std::system_error (ERROR_SERVICE_DOES_NOT_EXIST for an unknown name).
void RemoveWindowsService(const std::string& name);

// Whether a service of that name is registered.
bool WindowsServiceExists(const std::string& name);

// The state the manager reports for a service.
enum class TWinServiceState { Missing, Stopped, StartPending, StopPending, Running, ContinuePending, PausePending, Paused };
TWinServiceState WindowsServiceState(const std::string& name);

// Starts the service (StartServiceW) without waiting for it to run. Throws std::system_error.
void StartWindowsService(const std::string& name);

// Sends a control (ControlService) without waiting for its effect. Throws std::system_error
// (for instance ERROR_SERVICE_NOT_ACTIVE, or ERROR_INVALID_SERVICE_CONTROL when refused).
enum class TWinServiceControl { Stop, Pause, Continue };
void ControlWindowsService(const std::string& name, TWinServiceControl control);

// The process the running service lives in; 0 when it is not running or not registered.
unsigned long WindowsServiceProcessId(const std::string& name);

// Polls the service's state until it is `state`, for at most timeoutMs milliseconds.
// Returns whether it got there.
bool WaitForWindowsServiceState(const std::string& name, TWinServiceState state, unsigned timeoutMs);

}  // namespace nuv::platform
