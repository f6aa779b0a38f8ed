#pragma once
// The Windows program run from the outside under Wine: a folder of its own holding a copy of
// NUVDOWService.exe, and the maker's update site as a loopback HTTP server (a Linux process).
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/PythonServer.h"
#include "e2e/LogLines.h"
#include "support/TempDir.h"

namespace nuv::test {

// Bytes of one of the Windows executables with known version resources
// (module32-3.2.1.40.exe, module64-1.2.3.4.exe, nores.exe, noversion.exe).
std::string PeFixture(const std::string& name);

// The installed product: a fresh folder with a copy of the service program.
class WinApp {
 public:
  WinApp();
  const std::string& path() const { return dir_.path(); }
  std::string file(const std::string& name) const { return dir_.file(name); }
  std::string exe() const { return dir_.file("NUVDOWService.exe"); }
  void Put(const std::string& name, const std::string& bytes) const { WriteFile(file(name), bytes); }
  std::string Get(const std::string& name) const { return ReadFile(file(name)); }
  bool Has(const std::string& name) const { return FileExists(file(name)); }
  // The activity log's messages in order, time stamps removed (each line is checked: CR LF at
  // its end, a "DD/MM/YYYY HH:NN:SS:ZZZ > " stamp at its start unless it continues a message
  // of several lines).
  std::vector<std::string> LogMessages() const;
  bool LogHas(const std::string& message) const;

 private:
  TempDir dir_;
};

// One archive entry: its name in the archive and its bytes.
struct WinZipItem {
  std::string name;
  std::string bytes;
};

// The update site: "Download.csv" and the archives under /Web/NUV/versao/, on 127.0.0.1 at
// `port` (a free one when 0).
class WinSite {
 public:
  explicit WinSite(int port = 0);
  std::string UrlSite() const;
  void PublishList(const std::string& csv) const { Put("Download.csv", csv); }
  void Put(const std::string& nomeSite, const std::string& bytes) const;
  // An archive written by Info-ZIP's zip, as the maker's build does.
  void PutZip(const std::string& nomeSite, const std::vector<WinZipItem>& entries) const;
  // Paths below /Web/NUV/versao/ that were asked for with GET, in order.
  std::vector<std::string> Fetched() const;

 private:
  std::string Folder() const;
  TempDir root_;
  ServerLog log_;
  std::unique_ptr<PythonServer> server_;
};

// Sets (or, with an empty value, removes) environment variables of this process, which the
// programs it starts inherit.
void SetEnvironment(const std::map<std::string, std::string>& vars);

// The environment of a cycle against the site: its address, no central server.
std::map<std::string, std::string> ServiceEnv(const WinSite& site);

// Runs the program to its end with the arguments, in its folder, hidden; its exit code.
int RunProgram(const std::string& exe, const std::vector<std::string>& args, const std::string& folder);

}  // namespace nuv::test
