#pragma once
// Internal to the access layer: the only header that exposes the Firebird OO API.
#include <firebird/Interface.h>

#include <string>
#include <string_view>

namespace nuv::firebird::detail {

// The master interface of the client library that a connection names (see
// IsEmbeddedClientLibrary): "libfbclient.so.2" for every name on Linux; on Windows
// "fbclient.dll", "fbembed.dll" (then "fbclient.dll", whose Firebird 3 form carries the
// embedded engine) or an older client's name such as "gds32.dll" (then "fbclient.dll").
// Each library is loaded once per process, on first use, and never unloaded. Throws FbError
// naming the files tried and the system's reason when none can be loaded.
Firebird::IMaster* Master(std::string_view clientLibrary);
// The master interface of the first client library loaded (the default one when none is
// yet), for statuses and utilities, which serve every loaded client alike.
Firebird::IMaster* Master();
Firebird::IUtil* Util();

// The status wrapper handed to every call of the client's interfaces: after each call the
// client runs checkException(), which raises FbError with the formatted status text when the
// call failed. So a failing call throws by itself and no caller tests a status afterwards.
class ThrowingStatus : public Firebird::BaseStatusWrapper<ThrowingStatus> {
 public:
  explicit ThrowingStatus(Firebird::IStatus* status) : BaseStatusWrapper(status) {}
  static void checkException(ThrowingStatus* status);
};

// The status object of one or more calls: pass &st to the call.
class Status {
 public:
  Status();
  ~Status();
  Status(const Status&) = delete;
  Status& operator=(const Status&) = delete;
  ThrowingStatus* operator&() { return &wrapper_; }

 private:
  Firebird::IStatus* status_;
  ThrowingStatus wrapper_;
};

// Raises FbError for a status that holds an error.
[[noreturn]] void RaiseStatus(Firebird::IStatus* status);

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
