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

}  // namespace nuv::platform
