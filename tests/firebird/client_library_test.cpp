// A connection whose client library cannot be loaded: the error names the files tried and the
// system's reason, and nothing else happens. Runs where no Firebird client is installed (the
// Windows build under Wine here); skipped where one is.
#include <gtest/gtest.h>

#include <string>

#include "firebird/Database.h"
#include "firebird/FbError.h"
#include "platform/DynamicLibrary.h"
#include "support/TempDir.h"

namespace nuv::firebird {
namespace {

bool AnyClientInstalled() {
  for (const char* name : {"libfbclient.so.2", "fbclient.dll", "fbembed.dll", "gds32.dll"}) {
    std::string error;
    if (platform::DynamicLibrary::Load(name, error)) return true;
  }
  return false;
}

TEST(FirebirdClientLibrary, NoClientInstalledGivesAClearErrorForEveryLibraryName) {
  if (AnyClientInstalled()) GTEST_SKIP() << "a Firebird client library is installed here";
  test::TempDir dir;
  const struct {
    const char* library;
    const char* tried;
  } cases[] = {
#ifdef _WIN32
      {"fbembed.dll", "(fbembed.dll, fbclient.dll): fbembed.dll: "},
      {"FBEMBED.DLL", "(fbembed.dll, fbclient.dll): fbembed.dll: "},
      {"fbclient.dll", "(fbclient.dll): "},
      {"", "(fbclient.dll): "},
      {"gds32.dll", "(gds32.dll, fbclient.dll): gds32.dll: "},
#else
      {"fbembed.dll", "(libfbclient.so.2): "},
      {"fbclient.dll", "(libfbclient.so.2): "},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.library);
    Database db(dir.file("x.fdb"), {"user_name=mxirmz", "password=wzx", "lc_ctype=NONE"}, c.library);
    try {
      db.connect();
      ADD_FAILURE() << "connected without a client library";
    } catch (const FbError& e) {
      const std::string what = e.what();
      EXPECT_EQ(what.rfind("Biblioteca cliente do Firebird não encontrada " + std::string(c.tried), 0), 0u) << what;
#ifdef _WIN32
      // The system's own reason, with its code: the module was not found.
      EXPECT_NE(what.find("(erro 126)"), std::string::npos) << what;
#endif
    }
    EXPECT_FALSE(db.connected());
    // Asked again, the same answer (the failed load is remembered, not retried half-way).
    EXPECT_THROW(db.connect(), FbError);
  }
}

}  // namespace
}  // namespace nuv::firebird
