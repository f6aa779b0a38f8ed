/*
 * On Linux each registration call forwards to the systemd unit code, the description goes into the
 * unit file at the path UnitFilePath gives, and the service environment needs no work here.
 */
#include "platform/ServiceRegistration.h"

#include "platform/SystemdUnit.h"
#include "platform/SystemdUnitFile.h"

namespace nuv::platform {

TManagerResult InstallServiceRegistration(const TServiceIdentity& identity) { return InstallServiceUnit(identity); }

TManagerResult UninstallServiceRegistration(const std::string& serviceName) {
  return UninstallServiceUnit(serviceName);
}

bool SetServiceDescription(const std::string& serviceName, const std::string& description) {
  return SetUnitDescription(UnitFilePath(serviceName), description);
}

bool StopService(const std::string& machine, const std::string& serviceName) {
  return StopSystemdService(machine, serviceName);
}

void ApplyServiceEnvironment(const std::string& /*serviceName*/) {}

}  // namespace nuv::platform
