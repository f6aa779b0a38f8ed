#include "platform/NUVVersao.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/ExePath.h"
#include "support/TempDir.h"

namespace nuv {
namespace {

const std::string kFixtures = std::string(NUV_TEST_DATA_DIR) + "/pe/";

// The phase is process-wide: every test leaves it as it found it.
class VersionTest : public ::testing::Test {
 protected:
  void TearDown() override { TNUVVersao::SetFase(TNUVVersaoFase::NO_VERSION); }
};

TEST(CheckVersoes, TrueExactlyWhenTheVersionsDiffer) {
  struct Case {
    const char* instalada;
    const char* disponivel;
    bool atualizar;
  };
  const Case cases[] = {
      {"1.2.3.4", "1.2.3.4", false},
      {"1.2.3.4", "1.2.3.5", true},   // newer published
      {"1.2.3.5", "1.2.3.4", true},   // older published: a downgrade is an update too
      {"1.2.3", "1.2.3.0", true},     // different number of items
      {"1.2.3.0", "1.2.3", true},
      {"0.0.0.0", "1.0.0.0", true},   // no version resource installed
      {"1.2.3.4", "1.2.a.4", true},   // an item that is no number
      {"1.a", "1.a", true},           // even when both sides agree
      {"1.2.3.4", "1.2.3.4.", true},  // a trailing "." adds an empty item
      {"1..2", "1..2", true},
      {"", "", false},
      {"", "1.0.0.0", true},
      {"1.0.0.0", "", true},
      {"01.2.3.004", "1.02.3.4", false},  // compared as integers
      {"+1.-0", "1.0", false},
      {"2147483647", "2147483647", false},
      {"-2147483648", "-2147483648", false},
      {"2147483648", "2147483648", true},  // outside the 32-bit range: no number
      {"-2147483649", "-2147483649", true},
      {"99999999999999999999", "99999999999999999999", true},
      {"0x10", "16", true},  // decimal digits only
      {"1e3", "1000", true},
      {"+", "+", true},
      {" 7.1.0.0 ", "7.1.0.0", false},  // blanks around the text are dropped
      {"7.1.0.0\r\n", "7.1.0.0", false},
      {"\"7.1\".0.0", "7.1.0.0", true},  // a quoted item keeps its "."
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TNUVVersao::checkVersoes(c.instalada, c.disponivel), c.atualizar)
        << "instalada '" << c.instalada << "' disponivel '" << c.disponivel << "'";
  }
}

TEST_F(VersionTest, GetVersionReadsTheFixedFileVersion) {
  struct Case {
    std::string file;
    const char* version;
  };
  const Case cases[] = {
      {kFixtures + "module32-3.2.1.40.exe", "3.2.1.40"},
      {kFixtures + "module64-1.2.3.4.exe", "1.2.3.4"},  // not the product version 9.8.7.6
      {kFixtures + "own64-5.6.7.8.elf", "5.6.7.8"},
      {kFixtures + "own32-5.6.7.8.elf", "5.6.7.8"},
      {kFixtures + "noversion.exe", "0.0.0.0"},
      {kFixtures + "nores.exe", "0.0.0.0"},
      {kFixtures + "missing.exe", "0.0.0.0"},
      {kFixtures, "0.0.0.0"},  // a folder
      {"", "0.0.0.0"},
  };
  for (TNUVVersaoFase fase : {TNUVVersaoFase::NO_VERSION, TNUVVersaoFase::RELEASE}) {
    TNUVVersao::SetFase(fase);
    for (const Case& c : cases) EXPECT_EQ(TNUVVersao::GetVersion(c.file), c.version) << c.file;
  }
}

TEST_F(VersionTest, GetFullVersionAppendsThePhase) {
  struct Case {
    TNUVVersaoFase fase;
    const char* full;
  };
  const Case cases[] = {
      {TNUVVersaoFase::NO_VERSION, "3.2.1.40"},
      {TNUVVersaoFase::ALFA, "3.2.1.40/A"},
      {TNUVVersaoFase::BETA, "3.2.1.40/B"},
      {TNUVVersaoFase::RELEASE_CANDIDATE, "3.2.1.40/RC"},
      {TNUVVersaoFase::RELEASE, "3.2.1.40/R"},
      {static_cast<TNUVVersaoFase>(9), "3.2.1.40"},  // no such phase: no suffix
  };
  for (const Case& c : cases) {
    TNUVVersao::SetFase(c.fase);
    EXPECT_EQ(TNUVVersao::GetFase(), c.fase);
    EXPECT_EQ(TNUVVersao::GetFullVersion(kFixtures + "module32-3.2.1.40.exe"), c.full);
    // Without a readable version: five zeros, whatever the phase.
    EXPECT_EQ(TNUVVersao::GetFullVersion(kFixtures + "noversion.exe"), "0.0.0.0.0");
    EXPECT_EQ(TNUVVersao::GetFullVersion(kFixtures + "missing.exe"), "0.0.0.0.0");
  }
}

TEST_F(VersionTest, PhaseStartsWithoutVersion) {
  // Holds because every test restores the initial phase.
  EXPECT_EQ(TNUVVersao::GetFase(), TNUVVersaoFase::NO_VERSION);
}

// This test program links the own version block like the service does; its version is the
// one the build sets.
TEST_F(VersionTest, GetVersaoExeReportsTheBuildVersionOfTheRunningExecutable) {
  const std::string version = std::to_string(NUV_VERSION_MAJOR) + "." +
                              std::to_string(NUV_VERSION_MINOR) + "." +
                              std::to_string(NUV_VERSION_RELEASE) + "." +
                              std::to_string(NUV_VERSION_BUILD);
  EXPECT_EQ(TNUVVersao::GetVersaoExe(), version);
  TNUVVersao::SetFase(TNUVVersaoFase::RELEASE);
  EXPECT_EQ(TNUVVersao::GetVersaoExe(), version + "/R");
  EXPECT_EQ(TNUVVersao::GetVersion(platform::ExePath()), version);
}

// The folder of the executable ends with the system's separator and, with the file name,
// gives the full path back.
TEST(ExePathTest, FolderAndNameMakeThePath) {
  const std::string path = platform::ExePath();
  ASSERT_FALSE(path.empty());
#ifdef _WIN32
  EXPECT_EQ(platform::ExeFolder().back(), '\\');
#else
  EXPECT_EQ(platform::ExeFolder().back(), '/');
#endif
  EXPECT_EQ(platform::ExeFolder() + platform::ExeFileName(), path);
  EXPECT_NE(platform::ExeFileName().find("test_platform"), std::string::npos);
}

}  // namespace
}  // namespace nuv
