/*
 * Works with systemd units: the path of a unit file in the configured folder, an in-place rewrite
 * of its Description=, and stopping a unit over the system bus. SetUnitDescription and
 * StopSystemdService report failure as false. Stopping loads the unit to get its object path,
 * reads its state properties and then waits for it to reach inactive or failed.
 */
#include "platform/SystemdUnitFile.h"

#include <unistd.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/SdBus.h"
#include "platform/Settings.h"
#include "platform/Text.h"

namespace nuv::platform {
namespace {

constexpr const char* kDest = "org.freedesktop.systemd1";
constexpr const char* kManagerPath = "/org/freedesktop/systemd1";
constexpr const char* kManagerIface = "org.freedesktop.systemd1.Manager";
constexpr const char* kUnitIface = "org.freedesktop.systemd1.Unit";
constexpr const char* kServiceIface = "org.freedesktop.systemd1.Service";

std::string EscapeSpecifiers(const std::string& text) {
  std::string out;
  for (char c : text) {
    // A line break would end the value and start a new line of the file, and '%' starts a
    // specifier: "50%\n" becomes "50%% ".
    if (c == '\n' || c == '\r') {
      out += ' ';
    } else if (c == '%') {
      out += "%%";
    } else {
      out += c;
    }
  }
  return out;
}

std::string StringProperty(sd_bus* bus, const std::string& path, const char* iface, const char* name) {
  return GetStringProperty(bus, kDest, path.c_str(), iface, name).value_or("");
}

uint32_t MainPid(sd_bus* bus, const std::string& path) {
  SdBusError err;
  uint32_t pid = 0;
  // On failure pid stays 0, so the unit is not taken for this process.
  sd_bus_get_property_trivial(bus, kDest, path.c_str(), kServiceIface, "MainPID", err.get(), 'u', &pid);
  return pid;
}

}  // namespace

std::string UnitFilePath(const std::string& serviceName) {
  std::string dir = UnitDirSetting();
  // "/etc/systemd/system" and "nuv" give "/etc/systemd/system/nuv.service".
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir + serviceName + ".service";
}

bool SetUnitDescription(const std::string& unitFile, const std::string& description) {
  // A missing file is not created.
  if (access(unitFile.c_str(), F_OK) != 0) return false;
  try {
    TextFile file = ReadTextFile(unitFile);
    std::vector<std::string> lines;
    std::istringstream in(file.text);
    for (std::string line; std::getline(in, line);) {
      // CRLF lines lose the '\r'; the file is written back with '\n' endings in its original
      // encoding.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
    const std::string entry = "Description=" + EscapeSpecifiers(description);
    bool inUnit = false;
    bool done = false;
    size_t unitHeader = lines.size();
    // Only a Description= inside a [Unit] section is replaced, the first one found; a file without
    // one gets it right after the last [Unit] header.
    for (size_t i = 0; i < lines.size() && !done; ++i) {
      std::string t = Trim(lines[i]);
      if (!t.empty() && t.front() == '[') {
        inUnit = t == "[Unit]";
        if (inUnit) unitHeader = i;
        continue;
      }
      if (inUnit && t.rfind("Description=", 0) == 0) {
        lines[i] = entry;
        done = true;
      }
    }
    if (!done) {
      if (unitHeader < lines.size()) {
        lines.insert(lines.begin() + static_cast<long>(unitHeader) + 1, entry);
      } else {
        // No [Unit] section: one is prepended, followed by a blank line before the old first line.
        lines.insert(lines.begin(), {"[Unit]", entry, ""});
      }
    }
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    WriteTextFileAtomic(unitFile, text, file.encoding);
  } catch (const std::exception&) {
    return false;
  }
  // Best effort: let a running manager see the new description.
  if (access("/run/systemd/system", F_OK) == 0) {
    if (const SdBus bus = OpenSystemBus()) {
      SdBusError err;
      sd_bus_call_method(bus.get(), kDest, kManagerPath, kManagerIface, "Reload", err.get(), nullptr, "");
    }
  }
  return true;
}

bool StopSystemdService(const std::string& machine, const std::string& service) {
  // Only the local machine is handled; any other name gives false.
  if (!machine.empty() && machine != "." && machine != "localhost") return false;
  if (service.empty()) return false;
  const SdBus bus = OpenSystemBus();
  if (!bus) return false;

  std::string unit = service;
  // "nuv" becomes "nuv.service"; "nuv.timer" stays as it is.
  if (unit.find('.') == std::string::npos) unit += ".service";

  SdBusError err;
  sd_bus_message* reply = nullptr;
  if (sd_bus_call_method(bus.get(), kDest, kManagerPath, kManagerIface, "LoadUnit", err.get(), &reply, "s",
                         unit.c_str()) < 0) {
    return false;
  }
  const SdBusMessage replyOwner(reply);
  const char* objPath = nullptr;
  if (sd_bus_message_read(reply, "o", &objPath) < 0 || objPath == nullptr) return false;
  const std::string path = objPath;

  if (StringProperty(bus.get(), path, kUnitIface, "LoadState") == "not-found") return false;
  auto stopped = [&] {
    std::string state = StringProperty(bus.get(), path, kUnitIface, "ActiveState");
    return state == "inactive" || state == "failed";
  };
  if (stopped()) return true;

  // Read before StopUnit: when the unit's main process is this one, waiting here would wait for
  // this process's own end.
  const bool self = MainPid(bus.get(), path) == static_cast<uint32_t>(getpid());
  SdBusError stopErr;
  if (sd_bus_call_method(bus.get(), kDest, kManagerPath, kManagerIface, "StopUnit", stopErr.get(), nullptr,
                         "ss", unit.c_str(), "replace") < 0) {
    // The call failed: still a success if the unit is already stopped.
    return stopped();
  }
  if (self) return true;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kServiceStopWaitSeconds);
  // Polls every 200 ms until the unit is stopped or kServiceStopWaitSeconds pass.
  while (std::chrono::steady_clock::now() < deadline) {
    if (stopped()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return stopped();
}

}  // namespace nuv::platform
