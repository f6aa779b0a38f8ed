/*
 * Exercises the platform helpers on a POSIX host: Windows-style command-line splitting,
 * executable-name matching, starting programs with abreExe, finding and ending processes, editing
 * systemd unit descriptions, and environment lookups. Most tests run copies of the NUV_TEST_CHILD
 * program, placed under other names and folders by CopyChild. The child writes a record file,
 * named by its first argument, holding "pid=" and "arg=" lines. Tests that start it without
 * waiting poll for that record with Eventually before reading a pid from it. UnitDirTest points
 * NUV_UNIT_DIR at a fresh temporary folder, so setServiceDescription only edits files there.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/NUVFuncoesAPI.h"
#include "platform/ProcessList.h"
#include "platform/SystemdUnitFile.h"
#include "platform/WinCommandLine.h"
#include "support/TempDir.h"

namespace nuv {
namespace {

using test::FileExists;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Polls (without asserting on time) until the condition holds or 10 s have passed.
template <typename F>
bool Eventually(F f) {
  // 200 rounds of 50 ms make up the 10 s bound.
  for (int i = 0; i < 200; ++i) {
    if (f()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // One last check after the final sleep, so a condition met during it still counts.
  return f();
}

// Signal 0 delivers nothing; kill only reports whether the id still names a process that can be
// signalled.
bool Alive(pid_t pid) { return kill(pid, 0) == 0; }

pid_t PidFromRecord(const std::string& record) {
  std::string text = ReadFile(record);
  auto p = text.find("pid=");
  // stol reads the digits after "pid=" and stops at the following newline; a record without "pid="
  // gives 0, which the callers' ASSERT_GT rejects.
  return p == std::string::npos ? 0 : static_cast<pid_t>(std::stol(text.substr(p + 4)));
}

// A copy of the test child under another name, in its own folder.
std::string CopyChild(const TempDir& dir, const std::string& sub, const std::string& name) {
  std::filesystem::create_directories(dir.path() + sub);
  std::string target = dir.path() + sub + "/" + name;
  // copy_file with default options fails if the target exists, so each folder and name pair can be
  // copied only once per TempDir.
  std::filesystem::copy_file(NUV_TEST_CHILD, target);
  // Makes the copy executable whatever permissions it came with.
  chmod(target.c_str(), 0755);
  return target;
}

TEST(WinCommandLine, SplitsLikeWindows) {
  struct Case {
    const char* in;
    std::vector<std::string> out;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"a b\tc", {"a", "b", "c"}},
      {"\"a b\" c", {"a b", "c"}},
      {"/SP- /SILENT /DIR=\"/opt/nuv dir/\"", {"/SP-", "/SILENT", "/DIR=/opt/nuv dir/"}},
      {"\"\" x", {"", "x"}},
      {"a\\\\\"b c\"", {"a\\b c"}},
      {"a\\\"b", {"a\"b"}},
      {"a\\b", {"a\\b"}},
      {"\"a\"\"b\"", {"a\"b"}},
      {"\"http://h/x.zip\" \"d:\\upd\\\" \"\"", {"http://h/x.zip", "d:\\upd\" \""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::SplitWindowsCommandLine(c.in), c.out) << c.in;
  }
}

TEST(ProcessList, ExecutableNamesIgnoreCaseAndExe) {
  EXPECT_TRUE(platform::SameExecutableName("NUVDOWService.exe", "NUVDOWService"));
  EXPECT_TRUE(platform::SameExecutableName("nuvdowservice", "NUVDOWSERVICE.EXE"));
  EXPECT_TRUE(platform::SameExecutableName("a.exe", "A.EXE"));
  EXPECT_FALSE(platform::SameExecutableName("NUVDOWService.exe", "NUVDOWServic"));
  // Only one trailing ".exe" is dropped, so "x.exe.exe" is compared as "x.exe".
  EXPECT_FALSE(platform::SameExecutableName("x.exe.exe", "x"));
  EXPECT_FALSE(platform::SameExecutableName("ç", "Ç"));  // only A to Z fold
}

TEST(AbreExe, WaitsAndPassesParametersSplitTheWindowsWay) {
  TempDir dir;
  std::string exe = CopyChild(dir, "pasta com espaço", "NUVAjuda.exe");
  std::string record = dir.file("record");
  // The last true makes abreExe wait for the child to end; the program path has a space from the
  // "pasta com espaço" folder.
  ASSERT_TRUE(TNUVFuncoesAPI::abreExe(exe, "\"" + record + "\" 0 /SP- /DIR=\"" + dir.path() + "\"", false, true));
  // Waited: the record is there as soon as abreExe returns.
  std::string text = ReadFile(record);
  // The quotes inside the /DIR= argument are gone, as the Windows-style split removes them.
  EXPECT_NE(text.find("arg=0\narg=/SP-\narg=/DIR=" + dir.path() + "\n"), std::string::npos) << text;
}

TEST(AbreExe, HiddenSendsNoOutputToOurs) {
  TempDir dir;
  std::string out = dir.file("captured");
  for (bool mostrar : {false, true}) {
    // Our stdout and stderr are pointed at the capture file, so anything the child inherits lands
    // there; the dup copies let them be put back.
    int saved = dup(STDOUT_FILENO);
    int savedErr = dup(STDERR_FILENO);
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    bool ok = TNUVFuncoesAPI::abreExe(NUV_TEST_CHILD, dir.file("r"), mostrar, true);
    dup2(saved, STDOUT_FILENO);
    dup2(savedErr, STDERR_FILENO);
    close(fd);
    close(saved);
    close(savedErr);
    // Asserted only after restoring, so a failure message and the later output reach the real
    // stdout and stderr rather than the capture file.
    ASSERT_TRUE(ok);
    std::string captured = ReadFile(out);
    EXPECT_EQ(captured.find("child stdout") != std::string::npos, mostrar) << captured;
    EXPECT_EQ(captured.find("child stderr") != std::string::npos, mostrar) << captured;
  }
}

TEST(AbreExe, MissingProgramGivesFalse) {
  TempDir dir;
  // A path with no file behind it, then an empty program name without waiting.
  EXPECT_FALSE(TNUVFuncoesAPI::abreExe(dir.file("NUVDEF7.exe"), "/SP-", false, true));
  EXPECT_FALSE(TNUVFuncoesAPI::abreExe("", "", false, false));
  // A file that is not a program for this machine cannot be started either.
  WriteFile(dir.file("setup.exe"), std::string("MZ\x90\0", 4));
  chmod(dir.file("setup.exe").c_str(), 0755);
  EXPECT_FALSE(TNUVFuncoesAPI::abreExe(dir.file("setup.exe"), "", false, true));
}

TEST(AbreExe, BareNameIsFoundInTheCurrentDirectory) {
  TempDir dir;
  CopyChild(dir, "cwd", "download_pluguin.exe");
  std::string old = std::filesystem::current_path();
  // The bare name carries no folder, so it can only be found through the current directory; it is
  // restored before TempDir removes the folder.
  std::filesystem::current_path(dir.path() + "cwd");
  bool ok = TNUVFuncoesAPI::abreExe("download_pluguin.exe", "\"" + dir.file("r") + "\"", false, true);
  std::filesystem::current_path(old);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(FileExists(dir.file("r")));
}

TEST(Processes, FindAndEndByNameOrFullPath) {
  TempDir dir;
  std::string a = CopyChild(dir, "a", "download_pluguin.exe");
  std::string b = CopyChild(dir, "b", "download_pluguin.exe");
  // Started without waiting, so each record is polled for before its pid is read; the two copies
  // share a file name but lie in different folders.
  ASSERT_TRUE(TNUVFuncoesAPI::abreExe(a, dir.file("ra") + " 30", false, false));
  ASSERT_TRUE(Eventually([&] { return FileExists(dir.file("ra")); }));
  ASSERT_TRUE(TNUVFuncoesAPI::abreExe(b, dir.file("rb") + " 30", false, false));
  ASSERT_TRUE(Eventually([&] { return FileExists(dir.file("rb")); }));
  pid_t pa = PidFromRecord(dir.file("ra"));
  pid_t pb = PidFromRecord(dir.file("rb"));
  ASSERT_GT(pa, 0);
  ASSERT_GT(pb, 0);

  // Any case, with or without ".exe": the first in process-id order.
  EXPECT_EQ(TNUVFuncoesAPI::findProcess("DOWNLOAD_PLUGUIN.EXE"), static_cast<uint32_t>(std::min(pa, pb)));
  // Without ".exe" it is the same match, and the lower of the two pids is returned.
  EXPECT_EQ(TNUVFuncoesAPI::findProcess("download_pluguin"), static_cast<uint32_t>(std::min(pa, pb)));
  EXPECT_EQ(TNUVFuncoesAPI::findProcess("no_such_program.exe"), 0u);

  // A full path ends only the process started from exactly that file.
  EXPECT_TRUE(TNUVFuncoesAPI::terminaProcesso(b));
  // Ending is not immediate, so liveness is polled; pa staying alive shows the full path matched
  // only b's copy.
  EXPECT_TRUE(Eventually([&] { return !Alive(pb); }));
  EXPECT_TRUE(Alive(pa));

  // A bare name ends every process of that file name, wherever it lies.
  EXPECT_TRUE(TNUVFuncoesAPI::terminaProcesso("Download_Pluguin.exe"));
  EXPECT_TRUE(Eventually([&] { return !Alive(pa); }));
  // No process of that name remains, so there is nothing to end and the result is false.
  EXPECT_FALSE(TNUVFuncoesAPI::terminaProcesso("download_pluguin.exe"));
  EXPECT_EQ(TNUVFuncoesAPI::findProcess("download_pluguin.exe"), 0u);
}

class UnitDirTest : public ::testing::Test {
 protected:
  // TempDir is a member and exists before SetUp runs; the variable is removed in TearDown so later
  // tests see no NUV_UNIT_DIR.
  void SetUp() override { setenv("NUV_UNIT_DIR", dir.path().c_str(), 1); }
  void TearDown() override { unsetenv("NUV_UNIT_DIR"); }
  TempDir dir;
};

TEST_F(UnitDirTest, DescriptionOnlyForAnExistingUnit) {
  TNUVFuncoesAPI::setServiceDescription("AtualizadorNUV", "Serviço do Atualizador do NUV 7.1.0.0/R");
  // Without a unit file nothing is created.
  EXPECT_FALSE(FileExists(dir.file("AtualizadorNUV.service")));

  WriteFile(dir.file("AtualizadorNUV.service"),
            "# gerado\n[Unit]\nDescription=Atualizador NUV\nAfter=network.target\n\n[Service]\nType=notify\n"
            "Description=not this one\n");
  // Only the Description in [Unit] is replaced; the one under [Service] stays. "100%" is written
  // as "100%%", the systemd way to keep a literal percent sign.
  TNUVFuncoesAPI::setServiceDescription("AtualizadorNUV", "Serviço do Atualizador do NUV 100%");
  EXPECT_EQ(ReadFile(dir.file("AtualizadorNUV.service")),
            "# gerado\n[Unit]\nDescription=Serviço do Atualizador do NUV 100%%\nAfter=network.target\n\n"
            "[Service]\nType=notify\nDescription=not this one\n");
}

TEST_F(UnitDirTest, DescriptionAddedWhenTheUnitHasNone) {
  WriteFile(dir.file("AtualizadorNUV.service"), "[Unit]\nAfter=network.target\n[Service]\nType=notify\n");
  TNUVFuncoesAPI::setServiceDescription("AtualizadorNUV", "D");
  // A missing Description is inserted right after the [Unit] header, before After=.
  EXPECT_EQ(ReadFile(dir.file("AtualizadorNUV.service")),
            "[Unit]\nDescription=D\nAfter=network.target\n[Service]\nType=notify\n");
}

TEST(ServiceStop, UnknownServiceOrNoManagerGivesFalse) {
  // An unknown service, another machine's name and an empty service name each give false.
  EXPECT_FALSE(TNUVFuncoesAPI::serviceStop("", "NoSuchServiceNUV"));
  EXPECT_FALSE(TNUVFuncoesAPI::serviceStop("outra-maquina", "AtualizadorNUV"));
  EXPECT_FALSE(TNUVFuncoesAPI::serviceStop("", ""));
}

TEST(SaveResourceToFile, UnknownResourceWritesNothing) {
  TempDir dir;
  // A resource name that is not known writes no file.
  TNUVFuncoesAPI::saveResourceToFile("DelZip190", dir.file("DelZip190.dll"), "RCDATA");
  EXPECT_FALSE(FileExists(dir.file("DelZip190.dll")));
}

TEST(Environment, UserDomainIsUpperCasedAndCached) {
  unsetenv("NUV_TEST_UNSET_VARIABLE");
  EXPECT_EQ(TNUVFuncoesAPI::GetEnvVar("NUV_TEST_UNSET_VARIABLE"), "");
  setenv("USERDOMAIN", "revaduvovoduz", 1);
  EXPECT_EQ(TNUVFuncoesAPI::GetEnvVar("USERDOMAIN"), "revaduvovoduz");
  EXPECT_EQ(TNUVFuncoesAPI::GetUserDomain(), "REVADUVOVODUZ");
  setenv("USERDOMAIN", "outro", 1);
  // The first result is kept: changing USERDOMAIN afterwards does not change it, so this holds
  // only if nothing earlier in the process called GetUserDomain.
  EXPECT_EQ(TNUVFuncoesAPI::GetUserDomain(), "REVADUVOVODUZ");
}

}  // namespace
}  // namespace nuv
