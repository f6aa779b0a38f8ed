/*
 * Test support for running the Windows service program under Wine. WinApp copies the service
 * binary into a fresh temporary folder and reads back its activity log. WinSite lays out
 * Web\NUV\versao under a temporary root and serves it through a Python HTTP server, whose request
 * log yields the fetched paths. Unix paths are turned into Wine's Z: form here, and files are
 * handed to Linux tools in Unix form. SetEnvironment changes this process's variables, which
 * RunProgram's children inherit.
 */
#include "e2e/WindowsSite_win.h"

#include <windows.h>

#include <regex>
#include <stdexcept>

#include "platform/Spawn.h"
#include "platform/WideText.h"

namespace nuv::test {
namespace {

// A Unix path as Wine shows it: the Z: drive is the Unix root.
std::string WindowsPathOfUnix(const std::string& unixPath) {
  // The Unix path already starts with '/', so "/tmp/a" becomes "Z:\tmp\a".
  std::string out = "Z:" + unixPath;
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

}  // namespace

std::string PeFixture(const std::string& name) { return ReadFile(WindowsPathOfUnix(NUV_PE_FIXTURES "/" + name)); }

WinApp::WinApp() {
  // TRUE makes the copy fail if the target exists, so this throws when the copy does not happen.
  if (!::CopyFileW(platform::Widen(WindowsPathOfUnix(NUV_SERVICE_BINARY)).c_str(), platform::Widen(exe()).c_str(),
                   TRUE)) {
    throw std::runtime_error("cannot copy the service program into " + path());
  }
}

std::vector<std::string> WinApp::LogMessages() const {
  std::vector<std::string> messages;
  if (!Has("AtualizadorServico.log")) return messages;
  // Anchored at the line start and compiled once for all calls.
  static const std::regex stamp(R"(^\d\d/\d\d/\d{4} \d\d:\d\d:\d\d:\d{3} > )");
  const std::string raw = Get("AtualizadorServico.log");
  // The last line must end with a newline, so an unfinished final line is rejected.
  if (!raw.empty() && raw.back() != '\n') throw std::runtime_error("log line without its end: " + raw);
  for (std::string line : SplitLines(raw)) {
    // After splitting, each line must still end in CR, which is dropped before matching.
    if (line.empty() || line.back() != '\r') throw std::runtime_error("log line without CR LF: " + line);
    line.pop_back();
    std::smatch m;
    if (!std::regex_search(line, m, stamp)) {
      // A message of several lines (CR LF inside it) goes on without a stamp.
      if (messages.empty()) throw std::runtime_error("log line without its stamp: " + line);
      messages.back() += "\r\n" + line;
      continue;
    }
    // The match is the whole stamp, 26 characters in "DD/MM/YYYY HH:NN:SS:ZZZ > " form, so only
    // the message is kept.
    messages.push_back(line.substr(static_cast<size_t>(m.length(0))));
  }
  return messages;
}

bool WinApp::LogHas(const std::string& message) const {
  if (!Has("AtualizadorServico.log")) return false;
  // A plain substring search of the raw file, with none of LogMessages' format checks.
  return Get("AtualizadorServico.log").find(message) != std::string::npos;
}

// Parents are created before children; return values are ignored. The server gets Unix paths
// because it is a Linux process.
WinSite::WinSite(int port) {
  ::CreateDirectoryW(platform::Widen(root_.file("Web")).c_str(), nullptr);
  ::CreateDirectoryW(platform::Widen(root_.file("Web\\NUV")).c_str(), nullptr);
  ::CreateDirectoryW(platform::Widen(Folder()).c_str(), nullptr);
  server_ = std::make_unique<PythonServer>(
      "site_server.py", std::vector<std::string>{"--root", UnixPathOf(root_.path()), "--port", std::to_string(port),
                                                 "--log", UnixPathOf(log_.path())});
}

std::string WinSite::Folder() const { return root_.file("Web\\NUV\\versao"); }

// Reads the port from the server, so a port of 0 yields the one actually bound.
std::string WinSite::UrlSite() const { return "http://127.0.0.1:" + std::to_string(server_->port()) + "/Web"; }

void WinSite::Put(const std::string& nomeSite, const std::string& bytes) const {
  WriteFile(Folder() + "\\" + nomeSite, bytes);
}

void WinSite::PutZip(const std::string& nomeSite, const std::vector<WinZipItem>& entries) const {
  TempDir staging;
  // -j stores entries by bare file name, which is why each staging file is written under its entry
  // name.
  std::vector<std::string> argv = {"/usr/bin/zip", "-q", "-X", "-j", UnixPathOf(Folder() + "\\" + nomeSite)};
  for (const WinZipItem& e : entries) {
    WriteFile(staging.file(e.name), e.bytes);
    argv.push_back(UnixPathOf(staging.file(e.name)));
  }
  if (RunUnixCommand(argv) != 0) throw std::runtime_error("zip failed for " + nomeSite);
}

std::vector<std::string> WinSite::Fetched() const {
  std::vector<std::string> paths;
  const std::string prefix = "GET /Web/NUV/versao/";
  for (const std::string& line : log_.Lines()) {
    // Starts-with test: "GET /Web/NUV/versao/Download.csv" yields "Download.csv".
    if (line.rfind(prefix, 0) == 0) paths.push_back(line.substr(prefix.size()));
  }
  return paths;
}

void SetEnvironment(const std::map<std::string, std::string>& vars) {
  for (const auto& [name, value] : vars) {
    ::SetEnvironmentVariableW(platform::Widen(name).c_str(), value.empty() ? nullptr : platform::Widen(value).c_str());
  }
}

std::map<std::string, std::string> ServiceEnv(const WinSite& site) {
  // The empty timer value makes SetEnvironment remove that variable.
  return {{"NUV_URL_SITE", site.UrlSite()},
          {"NUV_TIMER_INTERVAL_MS", ""},
          {"NUV_CENTRAL_ENDPOINTS", "127.0.0.1:1,127.0.0.1:1,127.0.0.1:1,127.0.0.1:1"}};
}

int RunProgram(const std::string& exe, const std::vector<std::string>& args, const std::string& folder) {
  platform::SpawnOptions options;
  options.hidden = true;
  options.workingDir = folder;
  int error = 0;
  const platform::ProcessId pid = platform::SpawnProcess(exe, args, options, &error);
  if (pid == platform::kNoProcess) throw std::runtime_error("cannot start " + exe + ": error " + std::to_string(error));
  return platform::WaitProcess(pid);
}


}  // namespace nuv::test
