// Starting, waiting for, listing and ending processes, and the shell's open: the same tests
// on Linux and on Windows (under Wine), with the small test_child program.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ProcessList.h"
#include "platform/ShellOpen.h"
#include "platform/Spawn.h"
#include "platform/WinCommandLine.h"
#include "support/TempDir.h"

namespace nuv {
namespace {

namespace fs = std::filesystem;
using platform::ProcessId;
using test::FileExists;
using test::ReadFile;
using test::TempDir;

#ifdef _WIN32
// The folder paths here are joined to names with no separator in between (for example dir.path() +
// "work"), so they end in one already; kSep is put only between a subfolder and a file name.
constexpr char kSep = '\\';
constexpr int kEndedExitCode = 0;  // TerminateProcess(…, 0)
#else
constexpr char kSep = '/';
// 128 + 9 = 137 is the shell's number for a process killed by signal 9, so after EndProcess the
// wait on Linux must turn a death by that signal into this exit code.
constexpr int kEndedExitCode = 128 + 9;  // SIGKILL
#endif

// Polls (without asserting on time) until the condition holds or 10 s have passed: the only
// way to see a program that was started without waiting for it.
template <typename F>
bool Eventually(F f) {
  // After 200 tries 50 ms apart, the call at the end checks the condition once more, so a
  // condition that turns true during the last sleep is still seen.
  for (int i = 0; i < 200; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return f();
}

// A copy of the test child under another name, in a folder of its own.
std::string CopyChild(const TempDir& dir, const std::string& sub, const std::string& name) {
  fs::create_directories(dir.path() + sub);
  const std::string target = dir.path() + sub + kSep + name;
  // copy_file with default options throws if the target exists, so each sub and name pair can be
  // used only once per TempDir.
  fs::copy_file(NUV_TEST_CHILD, target);
  // Adding owner_all gives the owner the execute right, so the copy can be started on Linux
  // whatever mode the copy received.
  fs::permissions(target, fs::perms::owner_all, fs::perm_options::add);
  return target;
}

// The lines "arg=..." of a record, in order.
std::vector<std::string> RecordedArgs(const std::string& record) {
  std::vector<std::string> args;
  const std::string text = ReadFile(record);
  size_t pos = 0;
  // Each search resumes where the last line ended. For "pid=5\narg=a\narg=\n" it yields {"a", ""},
  // since the value starts 4 bytes after "arg=" and runs to the newline. If the last line has no
  // newline, end is npos, substr takes the rest, and the next find from npos ends the loop.
  while ((pos = text.find("arg=", pos)) != std::string::npos) {
    const size_t end = text.find('\n', pos);
    args.push_back(text.substr(pos + 4, end - pos - 4));
    // pos stops on the newline rather than past it, which is harmless because the next search for
    // "arg=" cannot match a newline.
    pos = end;
  }
  return args;
}

// An absent key and an empty value both give an empty string.
std::string RecordedValue(const std::string& record, const std::string& key) {
  const std::string text = ReadFile(record);
  const auto p = text.find(key + "=");
  if (p == std::string::npos) return {};
  // For "cwd=/t/work\n" and the key "cwd": p = 0, the value starts at 0 + 3 + 1 = 4, and its
  // length is 11 - 0 - 3 - 1 = 7, giving "/t/work".
  return text.substr(p + key.size() + 1, text.find('\n', p) - p - key.size() - 1);
}

// Each case must survive a join followed by a split unchanged. The cases cover empty arguments,
// quotes, tabs and newlines, trailing backslashes, and runs of backslashes before a quote.
TEST(WinCommandLine, QuotedArgumentsSplitBackUnchanged) {
  const std::vector<std::vector<std::string>> cases = {
      {"plain"},
      {""},
      {"a b", "c\td", "line\nbreak"},
      {"say \"hi\"", "\"", "\"\""},
      {"C:\\Program Files\\NUV\\", "d:\\upd\\", "\\\\server\\share"},
      {"ends with \\\\", "\\\"", "a\\\\\"b"},
      {"/DIR=C:\\nuv dir\\", "/SP-", "%PATH%", "ç"},
  };
  for (const auto& args : cases) {
    const std::string line = platform::JoinWindowsCommandLine(args);
    EXPECT_EQ(platform::SplitWindowsCommandLine(line), args) << line;
  }
  // An argument with no space or quote is left bare. An argument that needs quotes and ends in a
  // backslash gets that backslash doubled, so the closing quote is not escaped. An empty argument
  // becomes two quotes, so it still counts as one argument.
  EXPECT_EQ(platform::QuoteWindowsArgument("/SILENT"), "/SILENT");
  EXPECT_EQ(platform::QuoteWindowsArgument("a b\\"), "\"a b\\\\\"");
  EXPECT_EQ(platform::QuoteWindowsArgument(""), "\"\"");
}

TEST(Spawn, PassesArgumentsWaitsAndGivesTheExitCode) {
  TempDir dir;
  // The folder name has spaces, so the program path itself must be quoted or passed whole.
  const std::string exe = CopyChild(dir, "pasta com espaco", "NUVAjuda.exe");
  const std::string record = dir.file("record");
  // The record path comes first and is not among the recorded "arg=" lines, which is why the
  // comparison below drops only the first element. The wait must return 7, the number in the last
  // argument.
  const std::vector<std::string> args = {
      record, "0", "/SP-", "/DIR=" + dir.path() + "x y" + kSep, "say \"hi\"", "", "tail\\", "exit=7"};
  platform::SpawnOptions options;
  options.hidden = true;
  // Starting from -1 shows in the failure message whether SpawnProcess wrote an error at all.
  int error = -1;
  const ProcessId pid = platform::SpawnProcess(exe, args, options, &error);
  ASSERT_NE(pid, platform::kNoProcess) << "error " << error;
  EXPECT_EQ(platform::WaitProcess(pid), 7);
  // Waited: the record is there as soon as the wait returns.
  EXPECT_EQ(RecordedArgs(record), std::vector<std::string>(args.begin() + 1, args.end()));
  // The id the child records for itself must equal the id SpawnProcess returned.
  EXPECT_EQ(RecordedValue(record, "pid"), std::to_string(pid));
}

TEST(Spawn, RunsInTheWorkingFolderGiven) {
  TempDir dir;
  const std::string exe = CopyChild(dir, "bin", "child.exe");
  fs::create_directories(dir.path() + "work");
  platform::SpawnOptions options;
  options.hidden = true;
  options.workingDir = dir.path() + "work";
  const ProcessId pid = platform::SpawnProcess(exe, {dir.file("record")}, options);
  ASSERT_NE(pid, platform::kNoProcess);
  EXPECT_EQ(platform::WaitProcess(pid), 0);
  // fs::equivalent compares the folders the paths name, so a different spelling of the same folder
  // still matches. It throws if either path is missing, which fails the test.
  EXPECT_TRUE(fs::equivalent(RecordedValue(dir.file("record"), "cwd"), dir.path() + "work"));
}

TEST(Spawn, MissingProgramGivesTheSystemError) {
  TempDir dir;
  // The three failures are a full path to a missing file, an empty program and a bare name that no
  // search finds.
  for (const std::string& program : {dir.file("NUVDEF7.exe"), std::string(), std::string("no_such_program_nuv")}) {
    int error = 0;
    EXPECT_EQ(platform::SpawnProcess(program, {}, {}, &error), platform::kNoProcess) << program;
    EXPECT_NE(error, 0) << program;
  }
  // A file that is not a program for this machine cannot be started either.
  test::WriteFile(dir.file("setup.exe"), std::string("MZ\x90\0", 4));
  // With the execute right given, the failure can only come from the file's content.
  fs::permissions(dir.file("setup.exe"), fs::perms::owner_all, fs::perm_options::add);
  int error = 0;
  EXPECT_EQ(platform::SpawnProcess(dir.file("setup.exe"), {}, {}, &error), platform::kNoProcess);
  EXPECT_NE(error, 0);
}

TEST(Processes, ListedByExecutableAndEnded) {
  TempDir dir;
  const std::string exe = CopyChild(dir, "a", "nuv_probe_child.exe");
  const ProcessId pid = platform::SpawnProcess(exe, {dir.file("ra"), "60"}, {});
  ASSERT_NE(pid, platform::kNoProcess);
  // The record appears once the child runs, so the listing below cannot race the child's start.
  ASSERT_TRUE(Eventually([&] { return FileExists(dir.file("ra")); }));
  EXPECT_TRUE(platform::ProcessRunning(pid));

  // When pid is not listed this returns a default ProcessInfo, so the checks compare its pid
  // instead of indexing into the list.
  auto listed = [&] {
    for (const auto& p : platform::ListProcesses()) {
      if (p.pid == pid) return p;
    }
    return platform::ProcessInfo{};
  };
  const platform::ProcessInfo info = listed();
  ASSERT_EQ(info.pid, pid);
  EXPECT_TRUE(fs::equivalent(info.exePath, exe)) << info.exePath;
  // The name is matched in upper case without ".exe", so SameExecutableName must ignore letter
  // case and that ending.
  EXPECT_TRUE(platform::SameExecutableName(info.exeName, "NUV_PROBE_CHILD")) << info.exeName;

  // The list is in process-id order and holds this process too.
  const auto all = platform::ListProcesses();
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](const auto& x, const auto& y) { return x.pid < y.pid; }));
  const ProcessId self = platform::CurrentProcessId();
  EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const auto& p) { return p.pid == self; }));

  EXPECT_TRUE(platform::EndProcess(pid));
  // The wait after EndProcess collects the child, so afterwards it is neither running nor listed.
  EXPECT_EQ(platform::WaitProcess(pid), kEndedExitCode);
  EXPECT_FALSE(platform::ProcessRunning(pid));
  EXPECT_NE(listed().pid, pid);
}

TEST(ShellOpen, StartsTheFileOfTheFolderWithoutWaiting) {
  TempDir dir;
  CopyChild(dir, "app", "DownloadNUVDOW.exe");
  const std::string folder = dir.path() + "app";
  const std::string record = dir.file("shell record");
  // ShellOpen takes the file name relative to the folder and returns 0 on success, non-zero
  // otherwise. It does not wait, so the record is polled for.
  ASSERT_EQ(platform::ShellOpen("DownloadNUVDOW.exe", {record, "0", "a b", "/SILENT"}, folder), 0);
  ASSERT_TRUE(Eventually([&] { return FileExists(record); }));
  EXPECT_EQ(RecordedArgs(record), (std::vector<std::string>{"0", "a b", "/SILENT"}));
  // The folder given also becomes the child's working folder.
  EXPECT_TRUE(fs::equivalent(RecordedValue(record, "cwd"), folder));

  EXPECT_NE(platform::ShellOpen("missing.exe", {}, folder), 0);
}

}  // namespace
}  // namespace nuv
