#include "platform/SystemdUnit.h"

#include <sys/stat.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "platform/SdBus.h"
#include "platform/Settings.h"
#include "platform/SystemdUnitFile.h"
#include "platform/Text.h"

namespace nuv::platform {
namespace {

constexpr const char* kDest = "org.freedesktop.systemd1";
constexpr const char* kPath = "/org/freedesktop/systemd1";
constexpr const char* kManager = "org.freedesktop.systemd1.Manager";
constexpr const char* kWantedBy = "multi-user.target";

void CheckPathText(const std::string& path) {
  if (path.empty() || path.front() != '/') throw std::invalid_argument("caminho não absoluto: " + path);
  for (unsigned char c : path) {
    if (c < ' ' || c == 0x7f) throw std::invalid_argument("caminho com caractere de controle");
    if (c == '"' || c == '\\' || c == '$') {
      throw std::invalid_argument("o caminho " + path + " contém '" + std::string(1, static_cast<char>(c)) +
                                  "', que o systemd não aceita em ExecStart=; mova o programa para uma pasta "
                                  "sem '\"', '\\' nem '$'");
    }
  }
}

// Specifiers ('%') are doubled; in ExecStart also '$', and the path is quoted.
std::string EscapeUnitValue(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '%') out += '%';
    out += c;
  }
  return out;
}

// The path is checked first: no '"', '\\' or '$' is left to escape.
std::string QuoteExec(const std::string& path) { return "\"" + EscapeUnitValue(path) + "\""; }

// One entry of ReadWritePaths=: '-' (a missing folder is no error), quoted for blanks.
std::string WritablePath(const std::string& path) { return "\"-" + EscapeUnitValue(path) + "\""; }

std::string UnitFolder() {
  std::string dir = UnitDirSetting();
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

std::string WantsLink(const std::string& serviceName) {
  return UnitFolder() + kWantedBy + ".wants/" + serviceName + ".service";
}

// A unit folder that the system manager reads. Units elsewhere are invisible to it, so it
// is not asked to enable them.
bool ManagerReadsFolder(const std::string& folder) {
  for (const char* known : {"/etc/systemd/system/", "/run/systemd/system/", "/usr/lib/systemd/system/",
                            "/lib/systemd/system/", "/usr/local/lib/systemd/system/"}) {
    if (folder == known) return true;
  }
  return false;
}

// Opens the system bus of a running systemd; empty with the reason otherwise.
SdBus OpenManager(std::string& why) {
  if (!ManagerReadsFolder(UnitFolder())) {
    why = "a pasta " + UnitFolder() + " não é lida pelo systemd";
    return nullptr;
  }
  if (sd_booted() <= 0) {
    why = "o systemd não está em execução";
    return nullptr;
  }
  int r = 0;
  SdBus bus = OpenSystemBus(&r);
  if (!bus) why = "barramento do sistema indisponível: " + std::system_category().message(-r);
  return bus;
}

int CallWithFiles(sd_bus* bus, const char* method, const std::string& file, bool withForce, std::string& why) {
  sd_bus_message* raw = nullptr;
  int r = sd_bus_message_new_method_call(bus, &raw, kDest, kPath, kManager, method);
  if (r < 0) {
    why = std::system_category().message(-r);
    return r;
  }
  const SdBusMessage msg(raw);
  const char* files[] = {file.c_str(), nullptr};
  r = sd_bus_message_append_strv(msg.get(), const_cast<char**>(files));
  if (r >= 0) r = withForce ? sd_bus_message_append(msg.get(), "bb", 0, 1) : sd_bus_message_append(msg.get(), "b", 0);
  if (r < 0) {
    why = std::system_category().message(-r);
    return r;
  }
  SdBusError err;
  sd_bus_message* reply = nullptr;
  r = sd_bus_call(bus, msg.get(), 0, err.get(), &reply);
  const SdBusMessage replyOwner(reply);
  if (r < 0) why = std::string(method) + ": " + err.Text(r);
  return r;
}

int Reload(sd_bus* bus, std::string& why) {
  SdBusError err;
  const int r = sd_bus_call_method(bus, kDest, kPath, kManager, "Reload", err.get(), nullptr, "");
  if (r < 0) why = std::string("Reload: ") + err.Text(r);
  return r;
}

}  // namespace

std::string ServiceUnitText(const TServiceIdentity& identity) {
  CheckPathText(identity.exePath);
  const auto slash = identity.exePath.rfind('/');
  std::string folder = identity.exePath.substr(0, slash == 0 ? 1 : slash);
  std::string text;
  text += "# " + identity.displayName + " (" + identity.name + ")\n";
  text += "[Unit]\n";
  text += "Description=" + EscapeUnitValue(identity.displayName) + "\n";
  text += "Documentation=man:NUVDOWService(8)\n";
  // The updates come from the network: start once it is up.
  text += "Wants=network-online.target\n";
  text += "After=network-online.target\n";
  text += "\n[Service]\n";
  text += "Type=notify\n";
  // NUV_URL_SITE and the other settings of the installation; the file is optional.
  text += "EnvironmentFile=-/etc/default/" + EscapeUnitValue(identity.name) + "\n";
  text += "ExecStart=" + QuoteExec(identity.exePath) + "\n";
  text += "WorkingDirectory=" + EscapeUnitValue(folder) + "\n";
  text += "KillMode=process\n";
  text += "Restart=on-failure\n";
  text += "RestartSec=30\n";
  // A stop waits for the install in progress: the service extends this time-out
  // (EXTEND_TIMEOUT_USEC) while a cycle runs; a service that stops answering is killed
  // after it.
  text += "TimeoutStopSec=" + std::to_string(kStopTimeoutSeconds) + "\n";
  // Sandbox: the installers write only beside the executable and in the download folder;
  // the setup programs they start need no privileges of their own.
  text += "PrivateTmp=yes\n";
  text += "NoNewPrivileges=yes\n";
  text += "ProtectKernelTunables=yes\n";
  text += "ProtectKernelModules=yes\n";
  text += "ProtectControlGroups=yes\n";
  text += "RestrictRealtime=yes\n";
  text += "ProtectSystem=full\n";
  text += "ReadWritePaths=" + WritablePath(folder);
  for (const std::string& path : identity.writablePaths) {
    CheckPathText(path);
    if (path != folder) text += " " + WritablePath(path);
  }
  text += "\n";
  text += "\n[Install]\n";
  text += std::string("WantedBy=") + kWantedBy + "\n";
  return text;
}

bool ServiceManagerAvailable() {
  std::string why;
  return OpenManager(why) != nullptr;
}

TManagerResult InstallServiceUnit(const TServiceIdentity& identity) {
  const std::string text = ServiceUnitText(identity);
  const std::string unit = UnitFilePath(identity.name);
  struct stat st {};
  if (stat(UnitFolder().c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    throw std::system_error(ENOENT, std::generic_category(), "pasta de units não encontrada: " + UnitFolder());
  }
  WriteFileAtomic(unit, text);
  chmod(unit.c_str(), 0644);

  TManagerResult result;
  const SdBus bus = OpenManager(result.error);
  if (bus) {
    std::string why;
    if (Reload(bus.get(), why) >= 0 && CallWithFiles(bus.get(), "EnableUnitFiles", unit, true, why) >= 0 &&
        Reload(bus.get(), why) >= 0) {
      result.told = true;
      return result;
    }
    result.error = why;
  }
  // No manager to ask: enable the unit the way systemctl does offline, with the link.
  const std::string wants = UnitFolder() + kWantedBy + ".wants";
  mkdir(wants.c_str(), 0755);
  const std::string link = WantsLink(identity.name);
  unlink(link.c_str());
  if (symlink(unit.c_str(), link.c_str()) != 0) {
    result.error += "; link " + link + ": " + std::system_category().message(errno);
  }
  return result;
}

TManagerResult UninstallServiceUnit(const std::string& serviceName) {
  const std::string unit = UnitFilePath(serviceName);
  if (access(unit.c_str(), F_OK) != 0) {
    throw std::system_error(errno, std::generic_category(), "unit não encontrada: " + unit);
  }
  TManagerResult result;
  const SdBus bus = OpenManager(result.error);
  std::string why;
  const bool disabled = bus && CallWithFiles(bus.get(), "DisableUnitFiles", serviceName + ".service", false, why) >= 0;
  const std::string link = WantsLink(serviceName);
  unlink(link.c_str());
  if (unlink(unit.c_str()) != 0) throw std::system_error(errno, std::generic_category(), "remover " + unit);
  if (bus) {
    if (disabled && Reload(bus.get(), why) >= 0) {
      result.told = true;
    } else {
      result.error = why;
    }
  }
  return result;
}

}  // namespace nuv::platform
