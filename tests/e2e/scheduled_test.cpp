// The service run as the service manager runs it: in the foreground, without a switch,
// driven by its schedule and by the control signals.
#include <gtest/gtest.h>

#include <clocale>
#include <csignal>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "support/ChildProcess.h"
#include "e2e/ServiceFolder.h"
#include "platform/Text.h"

namespace nuv::test {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

const std::string kStartLine = std::string("Serviço Iniciado. Versão: ") + NUV_EXPECTED_VERSION + "/R";

// The local time of day, offset by some minutes, as "HH:MM" (with seconds: "HH:MM:SS").
std::string TimeOfDay(int minutesAhead, bool withSeconds = false) {
  const std::time_t t = std::time(nullptr) + minutesAhead * 60;
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, withSeconds ? "%H:%M:%S" : "%H:%M", &tm);
  return buf;
}

bool LogHas(const ServiceFolder& app, const std::string& message) { return app.LogHas(message); }

// With the real 30-second timer: the first tick after the start falls in the current or the
// next minute, both scheduled, and runs one cycle; a pause does not hold the schedule back.
TEST(ScheduledService, RunsTheCycleAtAScheduledMinuteAndStopsOnRequest) {
  ServiceFolder app;
  Repository repo;
  repo.PutZip("nuvcad-3.2.1.40.zip", {{"NUVCAD.exe", PeFixture("module32-3.2.1.40.exe"), 0755}});
  repo.PublishList("nuvcad.zip;3.2.1.40\r\n");
  app.Put("NUVCAD.exe", PeFixture("module64-1.2.3.4.exe"));
  // Read the clock right before writing the schedule: should the minute turn over in
  // between, the next-minute entry still catches the tick.
  const std::string horarios = TimeOfDay(0) + ";" + TimeOfDay(1);
  app.Put("Download.ini", "[ATUALIZADOR]\r\nATUALIZAR=1\r\nHORARIOS=" + horarios + "\r\n");

  ChildProcess service(app.exe(), {}, app.path(), ServiceEnv(repo));
  ASSERT_TRUE(WaitUntil([&] { return LogHas(app, "Horários Agendados: "); }, 20s)) << service.Stderr();
  service.Signal(SIGUSR1);
  ASSERT_TRUE(WaitUntil([&] { return LogHas(app, "Serviço Pausado"); }, 20s)) << service.Stderr();
  ASSERT_TRUE(WaitUntil([&] { return LogHas(app, "Sistema Atualizado"); }, 100s)) << service.Stderr();
  service.Signal(SIGTERM);
  EXPECT_EQ(service.Wait(30s), 0) << service.Stderr();

  EXPECT_EQ(app.LogMessages(), (Lines{kStartLine, "Horários Agendados: " + horarios, "Serviço Pausado",
                                      "Verificando Atualização", DownloadLine("nuvcad-3.2.1.40.zip"),
                                      InstallLine("nuvcad-3.2.1.40.zip"), "Sistema Atualizado", "Serviço Parado"}));
  EXPECT_TRUE(app.LogIsUtf8());
  EXPECT_EQ(app.Get("NUVCAD.exe"), PeFixture("module32-3.2.1.40.exe"));
  EXPECT_EQ(app.Get("NUVCAD.exe.old"), PeFixture("module64-1.2.3.4.exe"));
}

// A stop request during a cycle is logged at once; the cycle starts no further module (the
// transfer in progress ends, here when the stalled transfer gives up) and the process ends
// with success. "Sistema Atualizado" is not written: the system is not up to date.
TEST(ScheduledService, AStopDuringACycleEndsItBeforeTheNextModule) {
  ServiceFolder app;
  Repository repo;
  repo.PutStalled("nuvcad-3.2.1.40.zip", std::string(4096, 'x'), 100);
  repo.PutZip("NUVREL-1.0.0.0.zip", {{"NUVREL.dat", "Relatórios\r\n"}});
  repo.PublishList("nuvcad.zip;3.2.1.40\r\nNUVREL.zip;1.0.0.0\r\n");
  const std::string horarios = TimeOfDay(0) + ";" + TimeOfDay(1);
  app.Put("Download.ini", "[ATUALIZADOR]\r\nATUALIZAR=1\r\nHORARIOS=" + horarios + "\r\n");
  auto env = ServiceEnv(repo);
  env["NUV_TIMER_INTERVAL_MS"] = "50";
  env["NUV_LOW_SPEED_TIME"] = "3";

  ChildProcess service(app.exe(), {}, app.path(), env);
  ASSERT_TRUE(WaitUntil([&] { return LogHas(app, DownloadLine("nuvcad-3.2.1.40.zip")); }, 30s)) << service.Stderr();
  // The log line comes just before the request: stop only once the server has it.
  ASSERT_TRUE(WaitUntil([&] { return repo.Fetched().size() == 2; }, 30s)) << service.Stderr();
  service.Signal(SIGTERM);
  EXPECT_EQ(service.Wait(60s), 0) << service.Stderr();

  const Lines log = app.LogMessages();
  ASSERT_EQ(log.size(), 6u) << ::testing::PrintToString(log);
  EXPECT_EQ(Lines(log.begin(), log.begin() + 5), (Lines{kStartLine, "Horários Agendados: " + horarios,
                                                        "Verificando Atualização",
                                                        DownloadLine("nuvcad-3.2.1.40.zip"), "Serviço Parado"}));
  EXPECT_EQ(log[5].rfind("Erro ao instalar: ", 0), 0u) << log[5];
  EXPECT_EQ(repo.Fetched(), (Lines{"Download.csv", "nuvcad-3.2.1.40.zip"}));
  EXPECT_FALSE(app.Has("NUVREL.dat"));
}

// Under a 12-hour locale (en_US.UTF-8: "03:05:07 PM") the schedule still compares the
// 24-hour "HH:MM": an afternoon entry runs its cycle. The time zone puts the test's minute
// in the afternoon.
TEST(ScheduledService, AnAfternoonEntryRunsUnderA12HourLocale) {
  locale_t en = newlocale(LC_ALL_MASK, "en_US.UTF-8", nullptr);
  ASSERT_NE(en, nullptr) << "locale en_US.UTF-8 missing: run scripts/install-deps.sh";
  freelocale(en);
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  const int offset = (15 - utc.tm_hour + 24) % 24;  // local = UTC + offset: 15:xx
  auto hhmm = [&](int minutesAhead) {
    const std::time_t t = now + offset * 3600 + minutesAhead * 60;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[8];
    std::strftime(buf, sizeof buf, "%H:%M", &tm);
    return std::string(buf);
  };
  ServiceFolder app;
  Repository repo;
  repo.PutZip("nuvcad-3.2.1.40.zip", {{"NUVCAD.exe", PeFixture("module32-3.2.1.40.exe"), 0755}});
  repo.PublishList("nuvcad.zip;3.2.1.40\r\n");
  app.Put("NUVCAD.exe", PeFixture("module64-1.2.3.4.exe"));
  const std::string horarios = hhmm(0) + ";" + hhmm(1);
  ASSERT_EQ(horarios.substr(0, 2), "15") << horarios;
  app.Put("Download.ini", "[ATUALIZADOR]\r\nATUALIZAR=1\r\nHORARIOS=" + horarios + "\r\n");
  auto env = ServiceEnv(repo);
  env["LC_ALL"] = "";
  env["LANG"] = "en_US.UTF-8";
  env["TZ"] = "AFT-" + std::to_string(offset);

  ChildProcess service(app.exe(), {}, app.path(), env);
  ASSERT_TRUE(WaitUntil([&] { return LogHas(app, "Sistema Atualizado"); }, 100s)) << service.Stderr();
  service.Signal(SIGTERM);
  EXPECT_EQ(service.Wait(30s), 0) << service.Stderr();
  EXPECT_EQ(app.LogMessages(), (Lines{kStartLine, "Horários Agendados: " + horarios, "Verificando Atualização",
                                      DownloadLine("nuvcad-3.2.1.40.zip"), InstallLine("nuvcad-3.2.1.40.zip"),
                                      "Sistema Atualizado", "Serviço Parado"}));
  EXPECT_EQ(app.Get("NUVCAD.exe"), PeFixture("module32-3.2.1.40.exe"));
}

// With a fast timer: settings under which no tick may start a cycle. The service logs its
// start, pauses, continues and stops, and never asks for the module list.
TEST(ScheduledService, NoCycleWithoutAutomaticUpdatesOrAMatchingTime) {
  struct Case {
    const char* name;
    std::string ini;
    Lines avisos;  // the entries that can never match, each warned about once at start
  };
  const std::string s0 = TimeOfDay(0, true);
  const std::string s1 = TimeOfDay(1, true);
  const std::vector<Case> cases = {
      {"automatic updates off", "ATUALIZAR=0\r\nHORARIOS=" + TimeOfDay(0) + ";" + TimeOfDay(1) + "\r\n", {}},
      {"no schedule", "ATUALIZAR=1\r\n", {}},
      {"times with seconds", "ATUALIZAR=1\r\nHORARIOS=" + s0 + ";" + s1 + "\r\n", {s0, s1}},
      {"other times", "ATUALIZAR=1\r\nHORARIOS=" + TimeOfDay(5) + ";" + TimeOfDay(6) + "\r\n", {}},
      {"impossible times", "ATUALIZAR=1\r\nHORARIOS=24:00;9:05;12:60;ab:cd\r\n", {"24:00", "9:05", "12:60", "ab:cd"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServiceFolder app;
    Repository repo;
    repo.PublishList("nuvcad.zip;3.2.1.40\r\n");
    app.Put("Download.ini", "[ATUALIZADOR]\r\n" + c.ini);
    auto env = ServiceEnv(repo);
    env["NUV_TIMER_INTERVAL_MS"] = "50";

    ChildProcess service(app.exe(), {}, app.path(), env);
    ASSERT_TRUE(WaitUntil([&] { return LogHas(app, "Horários Agendados: "); }, 20s)) << service.Stderr();
    service.Signal(SIGUSR1);
    ASSERT_TRUE(WaitUntil([&] { return LogHas(app, "Serviço Pausado"); }, 20s)) << service.Stderr();
    service.Signal(SIGUSR2);
    // Twenty ticks' time for a cycle that must not come.
    std::this_thread::sleep_for(1s);
    service.Signal(SIGTERM);
    EXPECT_EQ(service.Wait(30s), 0) << service.Stderr();

    const Lines log = app.LogMessages();
    ASSERT_EQ(log.size(), 4u + c.avisos.size()) << ::testing::PrintToString(log);
    EXPECT_EQ(log[0], kStartLine);
    EXPECT_EQ(log[1].rfind("Horários Agendados: ", 0), 0u) << log[1];
    for (size_t i = 0; i < c.avisos.size(); ++i) {
      EXPECT_EQ(log[2 + i], "Aviso: " + app.file("Download.ini") + ": [ATUALIZADOR] HORARIOS: o horário agendado \"" +
                                c.avisos[i] + "\" nunca será atendido (use HH:MM, de 00:00 a 23:59)");
    }
    EXPECT_EQ(log[2 + c.avisos.size()], "Serviço Pausado");
    EXPECT_EQ(log[3 + c.avisos.size()], "Serviço Parado");
    EXPECT_TRUE(repo.Fetched().empty());
  }
}

}  // namespace
}  // namespace nuv::test
