// One cycle at a time, stop requests, and the activity log as a file that is only ever
// appended to: the real program in a folder of its own, the update site on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "e2e/ServiceFolder.h"
#include "platform/Text.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace nuv::test {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

const std::string kIni = "[ATUALIZADOR]\r\nATUALIZAR=1\r\nHORARIOS=08:00\r\n";
const std::string kStartLine = std::string("Serviço Iniciado. Versão: ") + NUV_EXPECTED_VERSION + "/R";
const std::string kEmAndamento = "Atualização já em andamento";

std::string OldCad() { return PeFixture("module64-1.2.3.4.exe"); }
std::string NewCad() { return PeFixture("module32-3.2.1.40.exe"); }

std::string ZipBytes(const std::vector<ZipItem>& entries) {
  TempDir tmp;
  MakeZip(tmp.file("a.zip"), entries);
  return ReadFile(tmp.file("a.zip"));
}

// Installed NUVCAD 1.2.3.4; its release 3.2.1.40 published, held back by the server until
// the test releases it.
void HeldCadUpdate(const ServiceFolder& app, Repository& repo) {
  app.Put("NUVCAD.exe", OldCad());
  repo.PutHeld("nuvcad-3.2.1.40.zip", ZipBytes({{"NUVCAD.exe", NewCad(), 0755}}));
  repo.PublishList("nuvcad.zip;3.2.1.40\r\n");
}

std::string TimeOfDay(int minutesAhead) {
  const std::time_t t = std::time(nullptr) + minutesAhead * 60;
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%H:%M", &tm);
  return buf;
}

size_t Count(const Lines& lines, const std::string& line) {
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

const Lines kCad = {"Verificando Atualização", DownloadLine("nuvcad-3.2.1.40.zip"),
                    InstallLine("nuvcad-3.2.1.40.zip"), "Sistema Atualizado"};

TEST(OneCycleAtATime, ASecondAtualizarExits75AndTouchesNothing) {
  ServiceFolder app;
  Repository repo;
  app.Put("Download.ini", kIni);
  HeldCadUpdate(app, repo);

  ChildProcess first(app.exe(), {"/ATUALIZAR"}, app.path(), ServiceEnv(repo));
  ASSERT_TRUE(repo.WaitHeldRequested(60s)) << first.Stderr();
  const std::string logBefore = app.RawLog();

  const RunResult second = RunToEnd(app.exe(), {"/ATUALIZAR"}, app.path(), ServiceEnv(repo));
  EXPECT_EQ(second.code, 75) << second.err;
  EXPECT_NE(second.err.find(kEmAndamento), std::string::npos) << second.err;
  EXPECT_EQ(std::count(second.err.begin(), second.err.end(), '\n'), 1) << second.err;
  EXPECT_EQ(app.RawLog(), logBefore);

  repo.Release();
  EXPECT_EQ(first.Wait(120s), 0) << first.Stderr();
  EXPECT_EQ(app.LogMessages(), kCad);
  EXPECT_EQ(app.Get("NUVCAD.exe"), NewCad());
  EXPECT_EQ(app.Get("NUVCAD.exe.old"), OldCad());
  // The second run asked the server for nothing.
  EXPECT_EQ(repo.Fetched(), (Lines{"Download.csv", "nuvcad-3.2.1.40.zip"}));
}

TEST(OneCycleAtATime, AtualizarWhileTheServiceRunsAScheduledCycle) {
  ServiceFolder app;
  Repository repo;
  HeldCadUpdate(app, repo);
  app.Put("Download.ini", "[ATUALIZADOR]\r\nATUALIZAR=1\r\nHORARIOS=" + TimeOfDay(0) + ";" + TimeOfDay(1) + "\r\n");
  auto env = ServiceEnv(repo);
  env["NUV_TIMER_INTERVAL_MS"] = "50";

  ChildProcess service(app.exe(), {}, app.path(), env);
  ASSERT_TRUE(repo.WaitHeldRequested(60s)) << service.Stderr();
  const std::string logBefore = app.RawLog();
  const RunResult r = RunToEnd(app.exe(), {"/ATUALIZAR"}, app.path(), ServiceEnv(repo));
  EXPECT_EQ(r.code, 75) << r.err;
  EXPECT_EQ(app.RawLog(), logBefore);

  repo.Release();
  ASSERT_TRUE(WaitUntil([&] { return app.LogHas("Sistema Atualizado"); }, 60s)) << service.Stderr();
  service.Signal(SIGTERM);
  EXPECT_EQ(service.Wait(30s), 0) << service.Stderr();

  const Lines log = app.LogMessages();
  ASSERT_GE(log.size(), 6u) << ::testing::PrintToString(log);
  EXPECT_EQ(log[0], kStartLine);
  EXPECT_EQ(log[1].rfind("Horários Agendados: ", 0), 0u) << log[1];
  EXPECT_EQ(Lines(log.begin() + 2, log.begin() + 6), kCad);
  EXPECT_EQ(Count(log, "Serviço Parado"), 1u);
  EXPECT_EQ(Count(repo.Fetched(), "nuvcad-3.2.1.40.zip"), 1u);
  EXPECT_EQ(app.Get("NUVCAD.exe.old"), OldCad());
}

// The service's tick finds the lock held by "/ATUALIZAR": one line, then the next matching
// tick after the other cycle ends runs its own cycle.
TEST(OneCycleAtATime, AScheduledCycleThatFindsTheLockHeldWaitsForTheNextTick) {
  ServiceFolder app;
  Repository repo;
  HeldCadUpdate(app, repo);
  app.Put("Download.ini", "[ATUALIZADOR]\r\nATUALIZAR=1\r\nHORARIOS=" + TimeOfDay(0) + ";" + TimeOfDay(1) + "\r\n");

  ChildProcess manual(app.exe(), {"/ATUALIZAR"}, app.path(), ServiceEnv(repo));
  ASSERT_TRUE(repo.WaitHeldRequested(60s)) << manual.Stderr();
  auto env = ServiceEnv(repo);
  env["NUV_TIMER_INTERVAL_MS"] = "50";
  ChildProcess service(app.exe(), {}, app.path(), env);
  ASSERT_TRUE(WaitUntil([&] { return app.LogHas(kEmAndamento); }, 60s)) << service.Stderr();
  repo.Release();
  EXPECT_EQ(manual.Wait(120s), 0) << manual.Stderr();
  ASSERT_TRUE(WaitUntil([&] { return Count(app.LogMessages(), "Sistema Atualizado") >= 2; }, 60s));
  service.Signal(SIGTERM);
  EXPECT_EQ(service.Wait(30s), 0) << service.Stderr();

  const Lines log = app.LogMessages();
  // Once per scheduled minute at most (the hold may straddle a minute's turn).
  EXPECT_GE(Count(log, kEmAndamento), 1u);
  EXPECT_LE(Count(log, kEmAndamento), 2u) << ::testing::PrintToString(log);
  EXPECT_EQ(Count(log, DownloadLine("nuvcad-3.2.1.40.zip")), 1u);
  EXPECT_EQ(Count(repo.Fetched(), "nuvcad-3.2.1.40.zip"), 1u);
  EXPECT_EQ(app.Get("NUVCAD.exe"), NewCad());
  EXPECT_EQ(app.Get("NUVCAD.exe.old"), OldCad());
}

// Files of the folder other than the program and the log.
Lines FolderFiles(const ServiceFolder& app) {
  Lines out;
  for (const auto& e : std::filesystem::directory_iterator(app.path())) {
    const std::string name = e.path().filename().string();
    if (name != "NUVDOWService" && name != "AtualizadorServico.log") out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A stop request during a transfer that trickles: the transfer is abandoned at once, nothing
// installed changes, no further module starts, and the run ends with 128 + the signal.
TEST(StopRequest, DuringATricklingDownloadEndsTheRunAndChangesNothing) {
  struct Case {
    int signal;
    int code;
    const char* name;
  };
  for (const Case& c : {Case{SIGTERM, 143, "SIGTERM"}, Case{SIGINT, 130, "SIGINT"}}) {
    SCOPED_TRACE(c.name);
    ServiceFolder app;
    Repository repo;
    app.Put("Download.ini", kIni);
    app.Put("NUVCAD.exe", OldCad());
    repo.PutStalled("nuvcad-3.2.1.40.zip", ZipBytes({{"NUVCAD.exe", NewCad(), 0755}}), 100);
    repo.PutZip("NUVREL-1.0.0.0.zip", {{"NUVREL.dat", "Relatórios\r\n"}});
    repo.PublishList("nuvcad.zip;3.2.1.40\r\nNUVREL.zip;1.0.0.0\r\n");

    ChildProcess p(app.exe(), {"/ATUALIZAR"}, app.path(), ServiceEnv(repo));
    ASSERT_TRUE(WaitUntil([&] { return app.LogHas(DownloadLine("nuvcad-3.2.1.40.zip")); }, 60s)) << p.Stderr();
    // The log line comes just before the request: stop only once the server has it.
    ASSERT_TRUE(WaitUntil([&] { return repo.Fetched().size() == 2; }, 30s)) << p.Stderr();
    p.Signal(c.signal);
    EXPECT_EQ(p.Wait(30s), c.code) << p.Stderr();
    const std::string err = p.Stderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(c.name), std::string::npos) << err;

    EXPECT_EQ(FolderFiles(app), (Lines{"AtualizadorNUV.lock", "Download.ini", "NUVCAD.exe"}));
    EXPECT_EQ(app.Get("NUVCAD.exe"), OldCad());
    const Lines log = app.LogMessages();
    ASSERT_EQ(log.size(), 3u) << ::testing::PrintToString(log);
    EXPECT_EQ(log[1], DownloadLine("nuvcad-3.2.1.40.zip"));
    EXPECT_EQ(log[2].rfind("Erro ao instalar: ", 0), 0u) << log[2];
    EXPECT_EQ(repo.Fetched(), (Lines{"Download.csv", "nuvcad-3.2.1.40.zip"}));
  }
}

// A stop request while a module installs: the install runs to its end (its setup program
// included), then the run ends without starting the next module.
TEST(StopRequest, DuringAnInstallLetsTheInstallFinishFirst) {
  ServiceFolder app;
  Repository repo;
  TempDir gateDir;
  const std::string gate = gateDir.file("gate");
  app.Put("Download.ini", kIni);
  app.Put("NUVCAD.exe", OldCad());
  repo.PutZip("nuvdef7-7.0.0.1.zip", {{"NUVDEF7.exe", ReadFile(NUV_NUVDEF7_SETUP), 0755}});
  repo.PutZip("nuvcad-3.2.1.40.zip", {{"NUVCAD.exe", NewCad(), 0755}});
  repo.PublishList("nuvdef7.zip;7.0.0.1\r\nnuvcad.zip;3.2.1.40\r\n");
  auto env = ServiceEnv(repo);
  env["NUV_TEST_SETUP_GATE"] = gate;

  ChildProcess p(app.exe(), {"/ATUALIZAR"}, app.path(), env);
  ASSERT_TRUE(WaitUntil([&] { return FileExists(gate + ".started"); }, 60s)) << p.Stderr();
  p.Signal(SIGTERM);
  EXPECT_TRUE(p.Running());  // held by the install in progress
  WriteFile(gate, "");
  EXPECT_EQ(p.Wait(120s), 143) << p.Stderr();

  // The setup program ran to its end; the next module was never fetched.
  EXPECT_TRUE(app.Has("nuvdef7-args.txt"));
  EXPECT_TRUE(app.Has("NUVDEF7.exe"));
  EXPECT_EQ(app.Get("NUVCAD.exe"), OldCad());
  EXPECT_FALSE(app.Has("NUVCAD.exe.old"));
  EXPECT_EQ(repo.Fetched(), (Lines{"Download.csv", "nuvdef7-7.0.0.1.zip"}));
  const Lines log = app.LogMessages();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(Lines(log.begin(), log.begin() + 3),
            (Lines{"Verificando Atualização", DownloadLine("nuvdef7-7.0.0.1.zip"), InstallLine("nuvdef7-7.0.0.1.zip")}));
  EXPECT_EQ(Count(log, "Sistema Atualizado"), 0u);
  EXPECT_EQ(Count(log, DownloadLine("nuvcad-3.2.1.40.zip")), 0u);
}

// logrotate renames the log, or truncates it, between two cycles: the next line goes to the
// file as it is found, and nothing written before comes back.
TEST(ActivityLogFile, ARenamedOrTruncatedLogIsContinuedAsFound) {
  for (const bool renamed : {true, false}) {
    SCOPED_TRACE(renamed ? "renamed" : "truncated");
    ServiceFolder app;
    Repository repo;
    app.Put("Download.ini", kIni);
    repo.PublishList("NUVFIN.zip;0.0.0.0\r\n");
    ASSERT_EQ(RunToEnd(app.exe(), {"/ATUALIZAR"}, app.path(), ServiceEnv(repo)).code, 0);
    const std::string first = app.RawLog();
    if (renamed) {
      std::filesystem::rename(app.file("AtualizadorServico.log"), app.file("AtualizadorServico.log.1"));
    } else {
      std::filesystem::resize_file(app.file("AtualizadorServico.log"), 0);
    }
    ASSERT_EQ(RunToEnd(app.exe(), {"/ATUALIZAR"}, app.path(), ServiceEnv(repo)).code, 0);
    EXPECT_EQ(app.LogMessages(), (Lines{"Verificando Atualização", "Sistema Atualizado"}));
    if (renamed) {
      EXPECT_EQ(app.Get("AtualizadorServico.log.1"), first);
    }
  }
}

// "/ATUALIZAR" typed in another folder works from the program folder, as the service does:
// a relative download folder in the settings is the program folder's.
TEST(OneCycleAtATime, AtualizarRunsFromTheProgramFolder) {
  ServiceFolder app;
  Repository repo;
  TempDir elsewhere;
  std::filesystem::create_directory(app.file("baixados"));
  std::filesystem::create_directory(elsewhere.file("baixados"));
  app.Put("Download.ini", "[NUVDOW]\r\nSALVAR=baixados\r\n" + kIni);
  app.Put("NUVCAD.exe", OldCad());
  repo.PutZip("nuvcad-3.2.1.40.zip", {{"NUVCAD.exe", NewCad(), 0755}});
  repo.PublishList("nuvcad.zip;3.2.1.40\r\n");
  const RunResult r = RunToEnd(app.exe(), {"/ATUALIZAR"}, elsewhere.path(), ServiceEnv(repo));
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(FileExists(app.file("baixados/nuvcad.zip")));
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()) ||
              std::filesystem::is_empty(elsewhere.file("baixados")));
  EXPECT_FALSE(FileExists(elsewhere.file("baixados/nuvcad.zip")));
  EXPECT_EQ(app.LogMessages(), kCad);
}

// Messages of log text (UTF-8), each line checked for its stamp and CR LF.
Lines Messages(const std::string& text) {
  static const std::regex line(R"(^[0-9]{2}/[0-9]{2}/[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}:[0-9]{3} > (.*)$)");
  Lines out;
  size_t i = 0;
  while (i < text.size()) {
    const size_t end = text.find("\r\n", i);
    if (end == std::string::npos) {
      ADD_FAILURE() << "line without CR LF: " << text.substr(i);
      break;
    }
    std::smatch m;
    const std::string l = text.substr(i, end - i);
    if (std::regex_match(l, m, line)) {
      out.push_back(m[1]);
    } else {
      ADD_FAILURE() << "line without stamp: " << l;
    }
    i = end + 2;
  }
  return out;
}

// An existing log is extended in its own encoding, judged from its first bytes; a new line
// never lands at the end of an unfinished one, and odd bytes never stop the log.
TEST(ActivityLogFile, AnExistingLogIsExtendedInItsOwnEncoding) {
  enum class Enc { Utf8, Cp1252, Utf16LE, Utf16BE };
  struct Case {
    const char* name;
    std::string bytes;  // the older log
    Enc appended;
    std::string between;  // what the service adds before its first line
  };
  const std::string old = "01/02/2020 08:00:00:000 > Serviço Iniciado. Versão: 1.0.0.0\r\n";
  const std::string ascii = "01/02/2020 08:00:00:000 > Servico Iniciado\r\n";
  const std::vector<Case> cases = {
      {"empty", "", Enc::Utf8, ""},
      {"ascii", ascii, Enc::Utf8, ""},
      {"ascii, last line unfinished", ascii.substr(0, ascii.size() - 2), Enc::Utf8, "\r\n"},
      {"ascii with a NUL byte", ascii + std::string("\0\r\n", 3), Enc::Utf8, ""},
      {"windows-1252", platform::Utf8ToWindows1252(old), Enc::Cp1252, ""},
      {"windows-1252 after 5000 ASCII bytes", std::string(5000, 'a') + "\r\n" + platform::Utf8ToWindows1252(old),
       Enc::Utf8, ""},
      {"utf-8", old, Enc::Utf8, ""},
      {"utf-8 with BOM", "\xEF\xBB\xBF" + old, Enc::Utf8, ""},
      {"utf-16 LE", platform::EncodeText(old, platform::TextEncoding::Utf16LE), Enc::Utf16LE, ""},
      {"utf-16 BE", platform::EncodeText(old, platform::TextEncoding::Utf16BE), Enc::Utf16BE, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServiceFolder app;
    Repository repo;
    app.Put("Download.ini", kIni);
    app.Put("AtualizadorServico.log", c.bytes);
    repo.PublishList("NUVFIN.zip;0.0.0.0\r\n");
    ASSERT_EQ(RunToEnd(app.exe(), {"/ATUALIZAR"}, app.path(), ServiceEnv(repo)).code, 0);

    const std::string raw = app.RawLog();
    ASSERT_EQ(raw.substr(0, c.bytes.size()), c.bytes);
    const std::string added = raw.substr(c.bytes.size());
    std::string text;
    switch (c.appended) {
      case Enc::Utf8:
        EXPECT_TRUE(platform::IsValidUtf8(added));
        EXPECT_NE(added.rfind("\xEF\xBB\xBF", 0), 0u);
        text = added;
        break;
      case Enc::Cp1252:
        EXPECT_FALSE(platform::IsValidUtf8(added));
        text = platform::Windows1252ToUtf8(added);
        break;
      case Enc::Utf16LE:
        text = platform::DecodeText("\xFF\xFE" + added).text;
        break;
      case Enc::Utf16BE:
        text = platform::DecodeText("\xFE\xFF" + added).text;
        break;
    }
    ASSERT_EQ(text.substr(0, c.between.size()), c.between);
    EXPECT_EQ(Messages(text.substr(c.between.size())), (Lines{"Verificando Atualização", "Sistema Atualizado"}));
  }
}

}  // namespace
}  // namespace nuv::test
