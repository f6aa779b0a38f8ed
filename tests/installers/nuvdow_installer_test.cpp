/*
 * Runs the self-update installer through a probe program copied into a temporary folder, beside a
 * shell script under the self-update program's name. The probe runs from / under the shell, with
 * the repository number in PROBE_REPO. The script writes its working folder, whether it leads its
 * own session, and its arguments. Record polls for that file, since the script may still run after
 * the probe has ended. The last test calls parametros directly, with argument lists set through
 * SetProgramArgs.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "installers/NuvAtualizaModuloNuvdow.h"
#include "platform/ExePath.h"
#include "platform/Spawn.h"
#include "support/TempDir.h"

namespace nuv {
namespace {

namespace fs = std::filesystem;

// Stands in for the self-update program: writes its working folder, whether it runs in a
// session of its own, and its arguments, one a line, beside itself.
const char* const kSelfUpdate =
    "#!/bin/sh\n"
    "d=\"$(dirname \"$0\")\"\n"
    "{ pwd; if [ \"$(cut -d' ' -f6 /proc/$$/stat)\" = \"$$\" ]; then echo own-session; else echo shared-session; fi\n"
    "  for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$d/args.tmp\"\n"
    "mv \"$d/args.tmp\" \"$d/args.txt\"\n";

// Splits text at line ends; "a\nb\n" gives {"a", "b"}.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

struct ProbeResult {
  // Stays -1 when popen fails or the probe was ended by a signal.
  int exitCode = -1;
  std::string output;
};

class NuvdowInstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = tmp.path();
    fs::copy_file(NUVDOW_PROBE, folder + "updater");
    // owner_all makes the copy executable; copy_file alone is not relied on for the mode.
    fs::permissions(folder + "updater", fs::perms::owner_all);
  }
  void WriteSelfUpdate(const std::string& text, fs::perms perms) {
    test::WriteFile(folder + "DownloadNUVDOW.exe", text);
    fs::permissions(folder + "DownloadNUVDOW.exe", perms);
  }
  // Runs the copy of the probe with the arguments; the repository as its number.
  ProbeResult Run(const std::string& exe, const std::string& args, int repo = 0) {
    // The path is single-quoted, but args goes to the shell as written, so a case can quote its
    // own blanks.
    const std::string cmd = "cd / && PROBE_REPO=" + std::to_string(repo) + " '" + exe + "' " + args + " 2>&1";
    ProbeResult r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) r.output.append(buf, n);
    const int status = pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }
  // The record of the self-update program, which runs on after the probe has ended.
  std::vector<std::string> Record() {
    // Waits at most 400 × 50 ms, that is 20 s. The script renames args.tmp to args.txt only when
    // done, so a file that exists is whole.
    for (int i = 0; i < 400 && !test::FileExists(folder + "args.txt"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return Lines(test::ReadFile(folder + "args.txt"));
  }

  test::TempDir tmp;
  std::string folder;
};

TEST_F(NuvdowInstallerTest, StartsTheSelfUpdateWithItsParametersAndEnds) {
  struct Case {
    const char* what;
    std::string args;
    int repo;
    std::vector<std::string> passed;  // after the executable's path
  };
  const std::vector<Case> cases = {
      {"no arguments", "", 0, {"/repo", "REPO_VERSAO"}},
      {"first argument with a dot", "nuvdow.ini segundo", 0, {"nuvdow.ini", "/repo", "REPO_VERSAO"}},
      {"first argument without a dot", "SILENT x.y", 0, {"/repo", "REPO_VERSAO"}},
      {"argument with blanks", "'C:/Program Files/a.b'", 1, {"C:/Program Files/a.b", "/repo", "REPO_BETA"}},
      {"debug repository", "", 2, {"/repo", "DEBUG"}},
  };
  WriteSelfUpdate(kSelfUpdate, fs::perms::owner_all);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(folder + "args.txt");
    const ProbeResult r = Run(folder + "updater", c.args, c.repo);
    // The probe exits with 4 when execute returns. Exit code 0 here means the installer ended the
    // probe's process itself.
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Expected record: the working folder as pwd prints it (without the trailing slash), a session
    // of its own, the updater's own path, then the passed arguments.
    std::vector<std::string> expected{folder.substr(0, folder.size() - 1), "own-session",
                                      folder + "updater"};
    expected.insert(expected.end(), c.passed.begin(), c.passed.end());
    EXPECT_EQ(Record(), expected);
  }
}

TEST_F(NuvdowInstallerTest, ServiceProcessPresentStillStartsTheSelfUpdate) {
  // The updater under the service's own executable name: it finds itself running.
  fs::copy_file(folder + "updater", folder + "NUVDOWService.exe");
  WriteSelfUpdate(kSelfUpdate, fs::perms::owner_all);
  const ProbeResult r = Run(folder + "NUVDOWService.exe", "");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  const auto record = Record();
  ASSERT_GE(record.size(), 3u);
  EXPECT_EQ(record[2], folder + "NUVDOWService.exe");
}

TEST_F(NuvdowInstallerTest, SelfUpdateThatCannotStartIsAnErrorAndTheProcessGoesOn) {
  struct Case {
    const char* what;
    bool present;
    fs::perms perms;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"missing", false, fs::perms::none, "No such file or directory"},
      {"not executable", true, fs::perms::owner_read | fs::perms::owner_write, "Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(folder + "DownloadNUVDOW.exe");
    if (c.present) WriteSelfUpdate(kSelfUpdate, c.perms);
    const ProbeResult r = Run(folder + "updater", "");
    // Exit code 3 is the probe's code for an error raised by execute. The whole output is the
    // system's message for the failed start.
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.output, c.message + "\n");
  }
}

TEST(NuvdowParametrosTest, FirstArgumentPassesOnlyWithADot) {
  struct Case {
    std::vector<std::string> args;
    TNuvDownRepositorio repo;
    std::vector<std::string> passed;
  };
  const std::vector<Case> cases = {
      {{}, TNuvDownRepositorio::REPO_VERSAO, {"/repo", "REPO_VERSAO"}},
      {{"a.txt"}, TNuvDownRepositorio::REPO_BETA, {"a.txt", "/repo", "REPO_BETA"}},
      {{"-install", "b.txt"}, TNuvDownRepositorio::DEBUG, {"/repo", "DEBUG"}},
      {{"."}, TNuvDownRepositorio::REPO_VERSAO, {".", "/repo", "REPO_VERSAO"}},
  };
  for (const auto& c : cases) {
    // store keeps the strings alive while argv points into them; "prog" stands in for argv[0].
    std::vector<std::string> store{"prog"};
    store.insert(store.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (auto& s : store) argv.push_back(s.data());
    platform::SetProgramArgs(static_cast<int>(argv.size()), argv.data());
    // parametros puts ExePath first, which is taken here after the arguments were set.
    std::vector<std::string> expected{platform::ExePath()};
    expected.insert(expected.end(), c.passed.begin(), c.passed.end());
    EXPECT_EQ(TNuvAtualizaModuloNuvdow(c.repo).parametros(), expected);
  }
  // Hands back an empty argument list once the cases are done.
  platform::SetProgramArgs(0, nullptr);
}

}  // namespace
}  // namespace nuv
