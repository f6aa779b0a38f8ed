#pragma once
#include <string>

#include "platform/ServiceRegistration.h"

namespace nuv::platform {

// The unit file of a service: <unit folder>/<name>.service.
std::string UnitFilePath(const std::string& serviceName);

// Sets Description= in the [Unit] section of an existing unit file (the file is replaced
// atomically; '%' is escaped as systemd requires). Returns false, creating nothing, when
// the file does not exist or cannot be rewritten.
bool SetUnitDescription(const std::string& unitFile, const std::string& description);

// Asks the local systemd to stop the service and polls its state every 200 ms until it is
// inactive, for at most kServiceStopWaitSeconds. True when the service is stopped; false
// when there is no service manager, no such unit, a remote machine was named, or the wait
// ran out. A service already stopped gives true at once. When the caller is that service's
// own main process, the stop is requested and true is returned without waiting: the unit
// becomes inactive only once this process has ended.
bool StopSystemdService(const std::string& machine, const std::string& service);

}  // namespace nuv::platform
