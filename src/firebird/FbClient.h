#pragma once
// Internal to the access layer: the only header that exposes the Firebird OO API.
#include <firebird/Interface.h>

#include <string>
#include <string_view>

namespace nuv::firebird::detail {

// The client library's master interface; the library is loaded once per process on first
// use (dlopen "libfbclient.so.2"). Throws FbError when it cannot be loaded.
Firebird::IMaster* Master();
Firebird::IUtil* Util();

// A status object for one call; check() raises FbError with the formatted status text.
class Status {
 public:
  Status();
  ~Status();
  Status(const Status&) = delete;
  Status& operator=(const Status&) = delete;
  Firebird::CheckStatusWrapper* operator&() { return &wrapper_; }
  bool failed() const;
  void check();
  [[noreturn]] void raise();
  void clear() { wrapper_.init(); }

 private:
  Firebird::IStatus* status_;
  Firebird::CheckStatusWrapper wrapper_;
};

// Character set ids as the engine numbers them.
inline constexpr int kCsNone = 0, kCsOctets = 1, kCsAscii = 2, kCsUnicodeFss = 3, kCsUtf8 = 4,
                     kCsWin1252 = 53, kCsUnknown = -1;
int CharsetId(std::string_view upperName);
// Bytes in a column of character set columnCs, on a connection of character set
// connectionCs, as UTF-8.
std::string DecodeText(std::string_view bytes, int columnCs, int connectionCs);
// UTF-8 text as the connection expects it.
std::string EncodeText(std::string_view utf8, int connectionCs);

}  // namespace nuv::firebird::detail
