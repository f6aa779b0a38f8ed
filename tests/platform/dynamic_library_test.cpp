// Libraries loaded at run time: a system library and one of its functions, and the faults a
// missing or broken library gives.
#include <gtest/gtest.h>

#include <string>

#include "platform/DynamicLibrary.h"
#include "support/TempDir.h"

namespace nuv::platform {
namespace {

#ifdef _WIN32
constexpr const char* kSystemLibrary = "kernel32.dll";
constexpr const char* kSystemFunction = "GetTickCount";
constexpr const char* kMissing = "nuv-biblioteca-inexistente.dll";
constexpr const char* kExtension = ".dll";
#else
constexpr const char* kSystemLibrary = "libm.so.6";
constexpr const char* kSystemFunction = "cos";
constexpr const char* kMissing = "libnuv-biblioteca-inexistente.so";
constexpr const char* kExtension = ".so";
#endif

TEST(DynamicLibrary, LoadsASystemLibraryAndFindsItsFunctions) {
  std::string error = "antes";
  DynamicLibrary lib = DynamicLibrary::Load(kSystemLibrary, error);
  ASSERT_TRUE(lib) << error;
  EXPECT_EQ(error, "");
  EXPECT_NE(lib.Symbol(kSystemFunction), nullptr);
  EXPECT_EQ(lib.Symbol("nuv_funcao_inexistente"), nullptr);
  // Moved, the library stays loaded with its new owner.
  DynamicLibrary moved = std::move(lib);
  EXPECT_FALSE(lib);
  EXPECT_EQ(lib.Symbol(kSystemFunction), nullptr);
  EXPECT_NE(moved.Symbol(kSystemFunction), nullptr);
}

TEST(DynamicLibrary, FaultsGiveAnEmptyObjectAndTheSystemsReason) {
  test::TempDir dir;
  // Not a library at all, under a library's name (and a name outside ASCII).
  const std::string notALibrary = dir.file("não é biblioteca") + kExtension;
  test::WriteFile(notALibrary, "isto é texto, não código\n");
  const struct {
    const char* caso;
    std::string name;
    const char* windowsCode;  // in the reason on Windows
  } cases[] = {
      {"missing, bare name", kMissing, "(erro 126)"},
      {"missing, with its folder", dir.file(kMissing), "(erro 126)"},
      {"a text file", notALibrary, "(erro 193)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caso);
    std::string error;
    DynamicLibrary lib = DynamicLibrary::Load(c.name, error);
    EXPECT_FALSE(lib);
    EXPECT_NE(error, "");
    EXPECT_EQ(lib.Symbol(kSystemFunction), nullptr);
#ifdef _WIN32
    EXPECT_NE(error.find(c.windowsCode), std::string::npos) << error;
#else
    (void)c.windowsCode;
#endif
  }
}

}  // namespace
}  // namespace nuv::platform
