#pragma once
#include <string>
#include <vector>

#include "platform/ServiceRegistration.h"

namespace nuv::platform {

// Registration of a service as a systemd unit "<name>.service" in the unit folder
// (UnitDirSetting()): written, enabled for automatic start, disabled and removed. The
// running manager is told only about units in a folder it reads.

// The text of the unit file: Type=notify after network-online.target, ExecStart= the
// executable, WorkingDirectory= its folder, TimeoutStopSec=, Restart=on-failure, the
// settings of EnvironmentFile=-/etc/default/<name>, and a hardened sandbox (ProtectSystem=full)
// in which the executable's folder and the writable paths stay writable; wanted by
// multi-user.target. Throws std::invalid_argument for a path that a unit file cannot hold (not
// absolute, control characters, or '"', '\\' and '$', which systemd does not take in ExecStart=).
std::string ServiceUnitText(const TServiceIdentity& identity);
// The unit's TimeoutStopSec=.
constexpr int kStopTimeoutSeconds = 60;

// Writes the unit file (the folder must exist), links it into multi-user.target.wants and
// tells a running manager (Reload, EnableUnitFiles). Throws std::system_error when the file
// cannot be written; the manager's answer is reported, not thrown.
TManagerResult InstallServiceUnit(const TServiceIdentity& identity);

// Disables (DisableUnitFiles) and removes the unit file and its link, then Reload. Throws
// std::system_error when the unit file does not exist or cannot be removed.
TManagerResult UninstallServiceUnit(const std::string& serviceName);

// True when systemd runs the system (sd_booted), reads the unit folder and its bus answers.
bool ServiceManagerAvailable();

}  // namespace nuv::platform
