#pragma once
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/HttpTestServer.h"
#include "e2e/LogLines.h"
#include "support/TempDir.h"
#include "support/ZipWriter.h"

namespace nuv::test {

// Bytes of one of the Windows executables with known version resources
// (module32-3.2.1.40.exe, module64-1.2.3.4.exe, nores.exe, noversion.exe).
std::string PeFixture(const std::string& name);

// The installed product: a fresh executable folder holding a copy of the service program,
// beside which it finds its settings, its log and the installed modules.
class ServiceFolder {
 public:
  ServiceFolder();
  const std::string& path() const { return dir_.path(); }
  std::string file(const std::string& name) const { return dir_.file(name); }
  std::string exe() const { return dir_.file("NUVDOWService"); }

  void Put(const std::string& name, const std::string& bytes) const;
  std::string Get(const std::string& name) const;
  bool Has(const std::string& name) const;

  // The activity log as written: raw bytes.
  std::string RawLog() const;
  // Its messages in order, time stamps removed. Every line is checked: CR LF at its end and a
  // "DD/MM/YYYY HH:NN:SS:ZZZ > " stamp at its start.
  std::vector<std::string> LogMessages() const;
  // True when the log is UTF-8 without a byte-order mark.
  bool LogIsUtf8() const;
  // True when the log, decoded in its own encoding, holds message.
  bool LogHas(const std::string& message) const;

 private:
  TempDir dir_;
};

// The maker's update web server on 127.0.0.1: "Download.csv" and the archives of the
// release repository under /Web/NUV/versao/.
class Repository {
 public:
  Repository();
  // The value of NUV_URL_SITE for the service.
  std::string UrlSite() const;
  void PublishList(const std::string& csv) const { Put("Download.csv", csv); }
  void Put(const std::string& nomeSite, const std::string& bytes) const;
  void PutZip(const std::string& nomeSite, const std::vector<ZipItem>& entries) const;
  // An archive whose transfer stops after its first `after` bytes, the connection kept open.
  void PutStalled(const std::string& nomeSite, std::string bytes, size_t after);
  // Paths below the repository folder that were asked for with GET, in order.
  std::vector<std::string> Fetched() const;

  // An archive held back: a GET for it is answered only after Release() (or when the
  // repository goes). Keeps a cycle inside its download for as long as a test needs.
  void PutHeld(const std::string& nomeSite, std::string bytes);
  // True once the held archive has been asked for (waits up to limit).
  bool WaitHeldRequested(std::chrono::milliseconds limit);
  void Release();

  ~Repository();
  Repository(const Repository&) = delete;
  Repository& operator=(const Repository&) = delete;

 private:
  struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool requested = false;
    bool released = false;
  };
  TempDir dir_;
  HttpTestServer server_;
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

// The environment the service runs with in these tests: the update site, the C locale (24-hour
// time, "/" and ":" as separators), error entries of the event log on stderr.
std::map<std::string, std::string> ServiceEnv(const Repository& repo);

}  // namespace nuv::test
