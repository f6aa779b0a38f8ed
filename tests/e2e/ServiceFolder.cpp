/*
 * Support for the end-to-end tests: ServiceFolder copies the service program into a temporary
 * folder and reads back its files and its activity log. Repository serves another temporary folder
 * through a local HTTP test server under /Web/NUV/versao/, with stalled and held archives.
 * LogMessages checks every line's CR LF ending and time stamp, reporting gtest failures but still
 * returning each message. A GET for a held archive blocks on a shared Gate until Release, which
 * the destructor also calls.
 */
#include "e2e/ServiceFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "platform/Text.h"

namespace nuv::test {

std::string PeFixture(const std::string& name) { return ReadFile(std::string(NUV_PE_FIXTURES) + "/" + name); }

ServiceFolder::ServiceFolder() {
  namespace fs = std::filesystem;
  // Without options copy_file throws if the target exists; the folder is freshly made, so it
  // cannot.
  fs::copy_file(NUV_SERVICE_BINARY, exe());
  // The owner may read, write and run the copy; the group may read and run it.
  fs::permissions(exe(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

void ServiceFolder::Put(const std::string& name, const std::string& bytes) const { WriteFile(file(name), bytes); }
std::string ServiceFolder::Get(const std::string& name) const { return ReadFile(file(name)); }
bool ServiceFolder::Has(const std::string& name) const { return FileExists(file(name)); }

std::string ServiceFolder::RawLog() const {
  // A missing log reads as empty, so LogMessages then returns no messages.
  return Has("AtualizadorServico.log") ? Get("AtualizadorServico.log") : std::string();
}

std::vector<std::string> ServiceFolder::LogMessages() const {
  // UTF-8 for a file the service created, the file's own encoding for an older one.
  const std::string text = platform::DecodeText(RawLog()).text;
  // Day 01 to 31, month 01 to 12, a four-digit year, hour 00 to 23, minutes, seconds, three-digit
  // milliseconds, then " > ".
  static const std::regex stamp(R"(^(0[1-9]|[12][0-9]|3[01])/(0[1-9]|1[0-2])/[0-9]{4} ([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]:[0-9]{3} > )");
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    const size_t end = text.find("\r\n", i);
    // A last line without CR LF is reported, and parsing stops there.
    if (end == std::string::npos) {
      ADD_FAILURE() << "log line without CR LF at its end: " << text.substr(i);
      break;
    }
    const std::string line = text.substr(i, end - i);
    // The line ends at the first CR LF pair, so a lone CR or LF may still be inside it; that is
    // reported here.
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "stray line break in: " << line;
    std::smatch m;
    if (std::regex_search(line, m, stamp)) {
      out.push_back(m.suffix());
    } else {
      ADD_FAILURE() << "log line without its time stamp: " << line;
      // An unstamped line is kept whole, so the count and order of the messages still match the
      // log.
      out.push_back(line);
    }
    // Skips the two bytes of CR LF.
    i = end + 2;
  }
  return out;
}

bool ServiceFolder::LogIsUtf8() const {
  const std::string raw = RawLog();
  // The rfind at position 0 tests only the prefix, so a log beginning with the UTF-8 byte-order
  // mark is refused.
  return raw.rfind("\xEF\xBB\xBF", 0) != 0 && platform::IsValidUtf8(raw);
}

bool ServiceFolder::LogHas(const std::string& message) const {
  return platform::DecodeText(RawLog()).text.find(message) != std::string::npos;
}

Repository::Repository() { server_.ServeFolder("/Web/NUV/versao/", dir_.path()); }

std::string Repository::UrlSite() const { return server_.url("/Web"); }

void Repository::Put(const std::string& nomeSite, const std::string& bytes) const {
  WriteFile(dir_.file(nomeSite), bytes);
}

void Repository::PutZip(const std::string& nomeSite, const std::vector<ZipItem>& entries) const {
  MakeZip(dir_.file(nomeSite), entries);
}

void Repository::PutStalled(const std::string& nomeSite, std::string bytes, size_t after) {
  server_.ServeStalled("/Web/NUV/versao/" + nomeSite, std::move(bytes), after);
}

// Lets a GET handler blocked on the gate return before the server member is destroyed.
Repository::~Repository() { Release(); }

void Repository::PutHeld(const std::string& nomeSite, std::string bytes) {
  server_.Handle("/Web/NUV/versao/" + nomeSite,
                 [gate = gate_, bytes = std::move(bytes)](const HttpRequestRecord& req, HttpReply& reply) {
                   // Only GET requests wait; any other method is answered at once.
                   if (req.method == "GET") {
                     std::unique_lock<std::mutex> lock(gate->mutex);
                     gate->requested = true;
                     gate->cv.notify_all();
                     // Woken by Release, which sets released under the same mutex.
                     gate->cv.wait(lock, [&] { return gate->released; });
                   }
                   reply.body = bytes;
                 });
}

bool Repository::WaitHeldRequested(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(gate_->mutex);
  // Returns false when the limit passes before any GET has reached the handler.
  return gate_->cv.wait_for(lock, limit, [&] { return gate_->requested; });
}

void Repository::Release() {
  std::lock_guard<std::mutex> lock(gate_->mutex);
  gate_->released = true;
  gate_->cv.notify_all();
}

std::vector<std::string> Repository::Fetched() const {
  const std::string prefix = "/Web/NUV/versao/";
  std::vector<std::string> out;
  for (const HttpRequestRecord& r : server_.Requests()) {
    if (r.method != "GET") continue;
    // Paths under the prefix are returned relative to it; any other path is returned whole.
    out.push_back(r.path.rfind(prefix, 0) == 0 ? r.path.substr(prefix.size()) : r.path);
  }
  return out;
}

std::map<std::string, std::string> ServiceEnv(const Repository& repo) {
  // The C locale fixes the time-stamp layout that LogMessages parses.
  return {{"NUV_URL_SITE", repo.UrlSite()},
          {"LC_ALL", "C"},
          {"LANG", "C"},
          {"JOURNAL_STREAM", ""},
          {"NUV_TIMER_INTERVAL_MS", ""},
          {"NUV_CENTRAL_ENDPOINTS", "127.0.0.1:1,127.0.0.1:1,127.0.0.1:1,127.0.0.1:1"}};
}


}  // namespace nuv::test
