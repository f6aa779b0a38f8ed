// The service run as the service manager runs it: in the foreground, without a switch,
// driven by its schedule and by the control signals.
#include <gtest/gtest.h>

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

// A stop request during a cycle does not cut it short: the stop is logged at once, the cycle
// ends (here when the stalled transfer gives up), and then the process ends with success.
TEST(ScheduledService, AStopDuringACycleLetsTheCycleFinish) {
  ServiceFolder app;
  Repository repo;
  repo.PutStalled("nuvcad-3.2.1.40.zip", std::string(4096, 'x'), 100);
  repo.PublishList("nuvcad.zip;3.2.1.40\r\n");
  const std::string horarios = TimeOfDay(0) + ";" + TimeOfDay(1);
  app.Put("Download.ini", "[ATUALIZADOR]\r\nATUALIZAR=1\r\nHORARIOS=" + horarios + "\r\n");
  auto env = ServiceEnv(repo);
  env["NUV_TIMER_INTERVAL_MS"] = "50";
  env["NUV_LOW_SPEED_TIME"] = "3";

  ChildProcess service(app.exe(), {}, app.path(), env);
  ASSERT_TRUE(WaitUntil([&] { return LogHas(app, DownloadLine("nuvcad-3.2.1.40.zip")); }, 30s)) << service.Stderr();
  service.Signal(SIGTERM);
  EXPECT_EQ(service.Wait(60s), 0) << service.Stderr();

  const std::string url = repo.UrlSite() + "/NUV/versao/nuvcad-3.2.1.40.zip";
  EXPECT_EQ(app.LogMessages(),
            (Lines{kStartLine, "Horários Agendados: " + horarios, "Verificando Atualização",
                   DownloadLine("nuvcad-3.2.1.40.zip"), "Serviço Parado",
                   ErrorLine("Falha ao realizar download do arquivo " + url, "nuvcad-3.2.1.40.zip"),
                   "Sistema Atualizado"}));
}

// With a fast timer: settings under which no tick may start a cycle. The service logs its
// start, pauses, continues and stops, and never asks for the module list.
TEST(ScheduledService, NoCycleWithoutAutomaticUpdatesOrAMatchingTime) {
  struct Case {
    const char* name;
    std::string ini;
  };
  const std::vector<Case> cases = {
      {"automatic updates off", "ATUALIZAR=0\r\nHORARIOS=" + TimeOfDay(0) + ";" + TimeOfDay(1) + "\r\n"},
      {"no schedule", "ATUALIZAR=1\r\n"},
      {"times with seconds", "ATUALIZAR=1\r\nHORARIOS=" + TimeOfDay(0, true) + ";" + TimeOfDay(1, true) + "\r\n"},
      {"other times", "ATUALIZAR=1\r\nHORARIOS=" + TimeOfDay(5) + ";" + TimeOfDay(6) + "\r\n"},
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
    ASSERT_EQ(log.size(), 4u) << ::testing::PrintToString(log);
    EXPECT_EQ(log[0], kStartLine);
    EXPECT_EQ(log[1].rfind("Horários Agendados: ", 0), 0u) << log[1];
    EXPECT_EQ(log[2], "Serviço Pausado");
    EXPECT_EQ(log[3], "Serviço Parado");
    EXPECT_TRUE(repo.Fetched().empty());
  }
}

}  // namespace
}  // namespace nuv::test
