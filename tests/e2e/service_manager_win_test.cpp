// The real NUVDOWService.exe under Wine's service manager, as the installer leaves it:
// registered with its description and event log source, started, paused and continued,
// running a scheduled cycle, stopped and removed.
//
// The service gets the site's address and a short timer as an administrator gives them: the
// "Environment" value of its key. Windows' service manager passes it on; Wine's does not, and
// the program applies it itself.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <map>
#include <stdexcept>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "e2e/WindowsSite_win.h"
#include "platform/WinEventLogSource.h"
#include "platform/WideText.h"
#include "platform/WinServiceManager.h"

namespace nuv::test {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;
using platform::TWinServiceControl;
using platform::TWinServiceState;

constexpr const char* kService = "AtualizadorNUV";
const std::string kStartLine = std::string("Serviço Iniciado. Versão: ") + NUV_EXPECTED_VERSION + "/R";

template <class Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (pred()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return pred();
}

// The local time of day, offset by some minutes, as "HH:MM".
std::string TimeOfDay(int minutesAhead) {
  const std::time_t t = std::time(nullptr) + minutesAhead * 60;
  std::tm tm{};
  localtime_s(&tm, &t);
  char buf[8];
  std::strftime(buf, sizeof buf, "%H:%M", &tm);
  return buf;
}

// Gives the registered service its own environment, as an administrator does (the
// "Environment" value of the service's key, NAME=value lines).
void SetServiceEnvironment(const std::map<std::string, std::string>& vars) {
  std::wstring block;
  for (const auto& [name, value] : vars) block += platform::Widen(name + "=" + value) + L'\0';
  block += L'\0';
  const std::wstring key = L"SYSTEM\\CurrentControlSet\\Services\\" + platform::Widen(kService);
  const LSTATUS r = ::RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"Environment", REG_MULTI_SZ, block.data(),
                                      static_cast<DWORD>(block.size() * sizeof(wchar_t)));
  if (r != ERROR_SUCCESS) throw std::runtime_error("cannot set the service's environment");
}

// Removes the service should a failed run have left it registered.
struct ServiceCleanup {
  ~ServiceCleanup() {
    if (!platform::WindowsServiceExists(kService)) return;
    try {
      platform::ControlWindowsService(kService, TWinServiceControl::Stop);
    } catch (...) {
    }
    platform::WaitForWindowsServiceState(kService, TWinServiceState::Stopped, 10000);
    try {
      platform::RemoveWindowsService(kService);
    } catch (...) {
    }
  }
};

TEST(WindowsService, InstallStartScheduledCyclePauseContinueStopUninstall) {
  ASSERT_FALSE(platform::WindowsServiceExists(kService)) << "a service of that name is already registered";
  WinApp app;
  WinSite site;

  site.PublishList("");  // nothing published: the cycle finds nothing to do
  const std::string horarios = TimeOfDay(0) + ";" + TimeOfDay(1);
  app.Put("Download.ini", "[ATUALIZADOR]\r\nATUALIZAR=1\r\nHORARIOS=" + horarios + "\r\n");
  ServiceCleanup cleanup;

  // Registration: the description and the event log source come with it.
  ASSERT_EQ(RunProgram(app.exe(), {"/INSTALL", "/SILENT"}, app.path()), 0);
  ASSERT_TRUE(platform::WindowsServiceExists(kService));
  SetServiceEnvironment({{"NUV_URL_SITE", site.UrlSite()},
                         {"NUV_TIMER_INTERVAL_MS", "200"},
                         {"NUV_CENTRAL_ENDPOINTS", "127.0.0.1:1,127.0.0.1:1,127.0.0.1:1,127.0.0.1:1"}});
  EXPECT_NE(platform::WindowsServiceDescription(kService), "");
  const auto source = platform::EventLogSourceRegistration(kService);
  ASSERT_TRUE(source.has_value());
  EXPECT_EQ(source->messageFile, app.exe());

  platform::StartWindowsService(kService);
  ASSERT_TRUE(platform::WaitForWindowsServiceState(kService, TWinServiceState::Running, 20000));
  ASSERT_TRUE(WaitUntil([&] { return app.LogHas("Horários Agendados: "); }, 20s));
  // The schedule's minute comes within the short timer: one cycle over the empty list.
  ASSERT_TRUE(WaitUntil([&] { return app.LogHas("Sistema Atualizado"); }, 90s))
      << ::testing::PrintToString(app.LogMessages());

  platform::ControlWindowsService(kService, TWinServiceControl::Pause);
  ASSERT_TRUE(platform::WaitForWindowsServiceState(kService, TWinServiceState::Paused, 20000));
  platform::ControlWindowsService(kService, TWinServiceControl::Continue);
  ASSERT_TRUE(platform::WaitForWindowsServiceState(kService, TWinServiceState::Running, 20000));
  platform::ControlWindowsService(kService, TWinServiceControl::Stop);
  ASSERT_TRUE(platform::WaitForWindowsServiceState(kService, TWinServiceState::Stopped, 30000));

  const Lines log = app.LogMessages();
  ASSERT_GE(log.size(), 7u) << ::testing::PrintToString(log);
  EXPECT_EQ(log[0], "Serviço Instalado");
  EXPECT_EQ(log[1], kStartLine);
  EXPECT_EQ(log[2], "Horários Agendados: " + horarios);
  EXPECT_EQ(log[3], "Verificando Atualização");
  EXPECT_EQ(log[4], "Sistema Atualizado");
  // A second scheduled tick in the same minutes runs no second cycle.
  const Lines tail(log.begin() + 5, log.end());
  EXPECT_EQ(tail, (Lines{"Serviço Pausado", "Serviço Parado"}));
  EXPECT_EQ(site.Fetched(), Lines{"Download.csv"});

  ASSERT_EQ(RunProgram(app.exe(), {"/UNINSTALL", "/SILENT"}, app.path()), 0);
  EXPECT_TRUE(WaitUntil([] { return !platform::WindowsServiceExists(kService); }, 10s));
  EXPECT_FALSE(platform::EventLogSourceRegistration(kService).has_value());
  EXPECT_EQ(app.LogMessages().back(), "Serviço Desinstalado");
}

}  // namespace
}  // namespace nuv::test
