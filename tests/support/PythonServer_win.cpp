// Windows (under Wine): the loopback servers are the same Python scripts, run as Linux
// processes. Wine starts a Unix program when CreateProcessW is given its Unix path, but its
// pipes and process handles do not reach such a program: a shell started that way writes the
// server's process id and its first output line (the port) to files in /tmp, and the server is
// ended with kill. Paths handed to a script must be Unix paths (UnixPathOf).
#include <windows.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

#include "support/PythonServer.h"
#include "support/TempDir.h"

namespace nuv::test {
namespace {

constexpr const char* kPython = "/usr/bin/python3";

std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// One argument for the shell, in single quotes.
std::string ShellQuote(const std::string& arg) {
  if (arg.find_first_of("'\"") != std::string::npos) throw std::invalid_argument("PythonServer: quote in " + arg);
  return "'" + arg + "'";
}

// Starts a Unix command line (already in the form the Windows command line parser splits
// into the wanted argv) without waiting for it.
void StartUnix(const std::string& commandLine) {
  std::wstring line = Wide(commandLine);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    throw std::runtime_error("PythonServer: cannot start " + commandLine);
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
}

std::string ReadIfThere(const std::string& path) {
  try {
    return ReadFile(path);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace

std::string UnixPathOf(const std::string& windowsPath) {
  // Wine's own conversion, found at run time: it exists only under Wine.
  using Fn = char*(__cdecl*)(const wchar_t*);
  const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  const auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(kernel, "wine_get_unix_file_name")));
  if (fn == nullptr) throw std::runtime_error("UnixPathOf: not running under Wine");
  char* unix = fn(Wide(windowsPath).c_str());
  if (unix == nullptr) throw std::runtime_error("UnixPathOf: no Unix path for " + windowsPath);
  std::string out(unix);
  ::HeapFree(::GetProcessHeap(), 0, unix);
  return out;
}

int RunUnixCommand(const std::vector<std::string>& argv) {
  if (argv.empty()) throw std::invalid_argument("RunUnixCommand: no program");
  TempDir files;
  const std::string codeFile = files.file("code");
  const std::string partFile = files.file("code.part");
  std::string inner;
  for (const std::string& a : argv) inner += ShellQuote(a) + " ";
  // The exit code is written under another name first: its file appears whole.
  inner += ">/dev/null 2>&1; echo $? > " + ShellQuote(UnixPathOf(partFile)) + "; mv " + ShellQuote(UnixPathOf(partFile)) +
           " " + ShellQuote(UnixPathOf(codeFile));
  StartUnix("/bin/sh -c \"" + inner + "\"");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    if (FileExists(codeFile)) return std::stoi(ReadFile(codeFile));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  throw std::runtime_error("RunUnixCommand: " + argv.front() + " did not end");
}

PythonServer::PythonServer(const std::string& script, const std::vector<std::string>& args) : files_(std::make_unique<TempDir>()) {
  const std::string portFile = files_->file("port");
  const std::string pidFile = files_->file("pid");
  std::string inner = "echo $$ > " + ShellQuote(UnixPathOf(pidFile)) + "; exec " + kPython + " " +
                      ShellQuote(std::string(NUV_SOURCE_DIR) + "/tests/support/" + script);
  for (const std::string& a : args) inner += " " + ShellQuote(a);
  inner += " > " + ShellQuote(UnixPathOf(portFile));
  StartUnix("/bin/sh -c \"" + inner + "\"");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::string first;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string out = ReadIfThere(portFile);
    const auto nl = out.find('\n');
    if (nl != std::string::npos) {
      first = out.substr(0, nl);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pid_ = ReadIfThere(pidFile);
  while (!pid_.empty() && (pid_.back() == '\n' || pid_.back() == '\r')) pid_.pop_back();
  try {
    port_ = std::stoi(first);
  } catch (...) {
    port_ = 0;
  }
  if (port_ <= 0) {
    Stop();
    throw std::runtime_error("PythonServer: " + script + " did not start");
  }
}

void PythonServer::Stop() noexcept {
  if (pid_.empty()) return;
  try {
    // Ends the server and waits until it is gone, so that its port and files are free.
    StartUnix("/bin/sh -c \"kill " + pid_ + "; while kill -0 " + pid_ + " 2>/dev/null; do sleep 0.02; done; rm -f " +
              ShellQuote(UnixPathOf(files_->file("pid"))) + "\"");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (FileExists(files_->file("pid")) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } catch (...) {
  }
  pid_.clear();
}

PythonServer::~PythonServer() { Stop(); }

ServerLog::ServerLog() {
  TempDir dir;  // only for a unique name in the temporary folder
  path_ = dir.path();
  path_.pop_back();
  path_ += ".serverlog";
  WriteFile(path_, "");
}

ServerLog::~ServerLog() { ::DeleteFileW(Wide(path_).c_str()); }

std::vector<std::string> ServerLog::Lines() const {
  return SplitLines(ReadFile(path_));
}

}  // namespace nuv::test
