#include "firebird/FbClient.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "firebird/FbError.h"
#include "platform/Text.h"

namespace nuv::firebird::detail {
namespace {

using GetMasterFn = Firebird::IMaster* (*)();
using SqlCodeFn = ISC_LONG (*)(const ISC_STATUS*);

struct Client {
  Firebird::IMaster* master = nullptr;
  SqlCodeFn sqlcode = nullptr;
  std::string error;

  Client() {
    // Never unloaded: the library keeps threads and exit handlers of its own.
    void* lib = dlopen("libfbclient.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      const char* e = dlerror();
      error = std::string("Biblioteca cliente do Firebird não encontrada (libfbclient.so.2): ") +
              (e ? e : "");
      return;
    }
    auto get = reinterpret_cast<GetMasterFn>(dlsym(lib, "fb_get_master_interface"));
    sqlcode = reinterpret_cast<SqlCodeFn>(dlsym(lib, "isc_sqlcode"));
    if (!get) {
      error = "Biblioteca cliente do Firebird sem fb_get_master_interface";
      return;
    }
    master = get();
    // Close attachments and stop the client's threads before the process's exit handlers
    // run, instead of leaving them running while the process is torn down.
    std::atexit(&Client::Shutdown);
  }

  static void Shutdown();
};

Client& TheClient() {
  static Client client;
  return client;
}

void Client::Shutdown() {
  Firebird::IMaster* m = TheClient().master;
  if (m == nullptr) return;
  Firebird::IStatus* st = m->getStatus();
  Firebird::CheckStatusWrapper wrapper(st);
  if (Firebird::IProvider* dispatcher = m->getDispatcher()) {
    dispatcher->shutdown(&wrapper, 0, fb_shutrsn_exit_called);
    dispatcher->release();
  }
  st->dispose();
}

}  // namespace

Firebird::IMaster* Master() {
  Client& c = TheClient();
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
  if (TheClient().sqlcode && errors) sql = static_cast<int>(TheClient().sqlcode(errors));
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
