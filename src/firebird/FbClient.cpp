#include "firebird/FbClient.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "firebird/FbError.h"
#include "platform/DynamicLibrary.h"
#include "platform/Text.h"

namespace nuv::firebird::detail {
namespace {

using GetMasterFn = Firebird::IMaster* (*)();
using SqlCodeFn = ISC_LONG (*)(const ISC_STATUS*);

// The library files tried, in order, for a connection's client library name.
std::vector<std::string> LibraryFiles(std::string_view clientLibrary) {
#ifdef _WIN32
  const std::string name = platform::LowerAscii(platform::Trim(clientLibrary));
  // The embedded engine: Firebird 2.5's own library, else the client library of Firebird 3
  // and later, which carries the engine as a plug-in (the connection then asks for it).
  if (name == "fbembed.dll") return {"fbembed.dll", "fbclient.dll"};
  if (name.empty() || name == "fbclient.dll") return {"fbclient.dll"};
  // An older client's name ("gds32.dll"): that library when installed, else the default one.
  return {platform::Trim(clientLibrary), "fbclient.dll"};
#else
  // One client library serves every name; the name only chooses the providers.
  (void)clientLibrary;
  return {"libfbclient.so.2"};
#endif
}

// One loaded client library (or the reason it could not be loaded).
struct Client {
  Firebird::IMaster* master = nullptr;
  SqlCodeFn sqlcode = nullptr;
  std::string error;

  explicit Client(const std::vector<std::string>& files) {
    std::string reasons;
    for (const std::string& file : files) {
      std::string reason;
      platform::DynamicLibrary lib = platform::DynamicLibrary::Load(file, reason);
      if (!lib) {
        if (!reasons.empty()) reasons += "; ";
        reasons += files.size() > 1 ? file + ": " + reason : reason;
        continue;
      }
      auto get = platform::LibrarySymbol<GetMasterFn>(lib, "fb_get_master_interface");
      if (!get) {
        error = "Biblioteca cliente do Firebird sem fb_get_master_interface (" + file + ")";
        return;
      }
      sqlcode = platform::LibrarySymbol<SqlCodeFn>(lib, "isc_sqlcode");
      master = get();
      // Never unloaded: the library keeps threads and exit handlers of its own.
      lib.KeepLoaded();
      return;
    }
    std::string names;
    for (const std::string& file : files) names += (names.empty() ? "" : ", ") + file;
    error = "Biblioteca cliente do Firebird não encontrada (" + names + "): " + reasons;
  }
};

struct Clients {
  std::mutex mutex;
  std::map<std::vector<std::string>, std::unique_ptr<Client>> byFiles;
  Client* first = nullptr;  // the first library loaded: statuses and utilities come from it
};

Clients& TheClients() {
  static Clients clients;
  return clients;
}

// Closes attachments and stops the clients' threads before the process's exit handlers
// run, instead of leaving them running while the process is torn down.
void Shutdown() {
  Clients& all = TheClients();
  std::lock_guard<std::mutex> lock(all.mutex);
  std::vector<Firebird::IMaster*> done;  // two names may have loaded the same library
  for (auto& [files, client] : all.byFiles) {
    Firebird::IMaster* m = client->master;
    if (m == nullptr || std::find(done.begin(), done.end(), m) != done.end()) continue;
    done.push_back(m);
    Firebird::IStatus* st = m->getStatus();
    Firebird::CheckStatusWrapper wrapper(st);
    if (Firebird::IProvider* dispatcher = m->getDispatcher()) {
      dispatcher->shutdown(&wrapper, 0, fb_shutrsn_exit_called);
      dispatcher->release();
    }
    st->dispose();
  }
}

Client& ClientFor(std::string_view clientLibrary) {
  Clients& all = TheClients();
  std::vector<std::string> files = LibraryFiles(clientLibrary);
  std::lock_guard<std::mutex> lock(all.mutex);
  auto& slot = all.byFiles[files];
  if (!slot) {
    slot = std::make_unique<Client>(files);
    if (slot->master != nullptr && all.first == nullptr) {
      all.first = slot.get();
      std::atexit(&Shutdown);
    }
  }
  return *slot;
}

Client& CurrentClient() {
  {
    Clients& all = TheClients();
    std::lock_guard<std::mutex> lock(all.mutex);
    if (all.first != nullptr) return *all.first;
  }
  return ClientFor({});
}

}  // namespace

Firebird::IMaster* Master(std::string_view clientLibrary) {
  Client& c = ClientFor(clientLibrary);
  if (!c.master) throw FbError(c.error);
  return c.master;
}

Firebird::IMaster* Master() {
  Client& c = CurrentClient();
  if (!c.master) throw FbError(c.error);
  return c.master;
}

Firebird::IUtil* Util() { return Master()->getUtilInterface(); }

Status::Status() : status_(Master()->getStatus()), wrapper_(status_) {}

Status::~Status() { status_->dispose(); }

void ThrowingStatus::checkException(ThrowingStatus* status) {
  if (status->dirty && (status->getState() & Firebird::IStatus::STATE_ERRORS) != 0) RaiseStatus(status->status);
}

void RaiseStatus(Firebird::IStatus* status) {
  std::vector<char> buf(16 * 1024);
  unsigned n = Util()->formatStatus(buf.data(), static_cast<unsigned>(buf.size()), status);
  std::string text(buf.data(), std::min<std::size_t>(n, buf.size()));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\0')) text.pop_back();
  const intptr_t* errors = status->getErrors();
  intptr_t gds = (errors && errors[0] == isc_arg_gds) ? errors[1] : 0;
  int sql = 0;
  if (SqlCodeFn f = CurrentClient().sqlcode; f != nullptr && errors) sql = static_cast<int>(f(errors));
  // The engine's messages are in the connection character set or plain ASCII.
  throw FbError(DecodeText(text, kCsNone, kCsNone), sql, gds);
}

int CharsetId(std::string_view n) {
  if (n == "NONE") return kCsNone;
  if (n == "OCTETS" || n == "BINARY") return kCsOctets;
  if (n == "ASCII" || n == "ASCII7" || n == "USASCII") return kCsAscii;
  if (n == "UNICODE_FSS" || n == "UTF_FSS" || n == "SQL_TEXT") return kCsUnicodeFss;
  if (n == "UTF8" || n == "UTF-8") return kCsUtf8;
  if (n == "WIN1252" || n == "WIN_1252") return kCsWin1252;
  return kCsUnknown;
}

namespace {
std::string Untyped(std::string_view bytes) {
  if (platform::IsValidUtf8(bytes)) return std::string(bytes);
  return platform::Windows1252ToUtf8(bytes);
}
}  // namespace

std::string DecodeText(std::string_view bytes, int columnCs, int connectionCs) {
  if (columnCs == kCsNone || columnCs == kCsOctets) return Untyped(bytes);
  int cs = connectionCs == kCsNone ? columnCs : connectionCs;
  switch (cs) {
    case kCsWin1252:
      return platform::Windows1252ToUtf8(bytes);
    default:
      return Untyped(bytes);
  }
}

std::string EncodeText(std::string_view utf8, int connectionCs) {
  if (connectionCs == kCsWin1252) return platform::Utf8ToWindows1252(utf8);
  return std::string(utf8);
}

}  // namespace nuv::firebird::detail
