// The service framework under the Windows service control manager (Wine's, in the tests): a
// small test service is registered, started, paused, continued, stopped and removed; it
// writes each hook's effect to a file beside itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <stdexcept>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "platform/ServiceFramework.h"
#include "platform/WinServiceManager.h"

namespace nuv::platform {
namespace {

constexpr unsigned kWaitMs = 30000;

std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(std::filesystem::u8path(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Requests posted without the manager: the hooks run one at a time, a repeated pause or
// continue does nothing, a refused stop leaves the service running, a failed start ends it.
TEST(ServiceFrameworkWinTest, PostedRequestsRunTheHooks) {
  struct Recorder {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> events;
    void Add(const std::string& e) {
      {
        std::lock_guard<std::mutex> lock(m);
        events.push_back(e);
      }
      cv.notify_all();
    }
    bool WaitFor(size_t n) {
      std::unique_lock<std::mutex> lock(m);
      return cv.wait_for(lock, std::chrono::seconds(60), [&] { return events.size() >= n; });
    }
  };
  struct Case {
    bool failStart;
    int exitCode;
    std::vector<std::string> events;
  };
  for (const Case& c : {Case{false, 0, {"start", "pause", "continue", "stop refused", "stop"}},
                        Case{true, 1, {}}}) {
    Recorder r;
    bool acceptStop = false;
    TServiceHooks hooks;
    hooks.start = [&](bool&) {
      if (c.failStart) throw std::runtime_error("sem configuração");
      r.Add("start");
    };
    hooks.stop = [&](bool& stopped) {
      stopped = acceptStop;
      r.Add(stopped ? "stop" : "stop refused");
      acceptStop = true;
    };
    hooks.pause = [&](bool&) { r.Add("pause"); };
    hooks.resume = [&](bool&) { r.Add("continue"); };
    asio::io_context io;
    TServiceOptions options;
    options.handleSignals = false;
    TServiceFramework framework(io, hooks, options);
    auto run = std::async(std::launch::async, [&] { return framework.Run(); });
    if (!c.failStart) {
      EXPECT_TRUE(r.WaitFor(1));
      for (TServiceRequest q : {TServiceRequest::Pause, TServiceRequest::Pause, TServiceRequest::Continue,
                                TServiceRequest::Continue, TServiceRequest::Stop}) {
        framework.Post(q);
      }
      EXPECT_TRUE(r.WaitFor(4));  // not ASSERT: the stop below must always be posted
      framework.Post(TServiceRequest::Stop);
    }
    EXPECT_EQ(run.get(), c.exitCode);
    EXPECT_EQ(r.events, c.events);
  }
}

TEST(ServiceFrameworkWinTest, HooksFollowTheServiceManagersControls) {
  const std::string name = "NUVTesteFramework" + std::to_string(std::random_device{}());
  const std::string exe = NUV_TEST_SERVICE;
  const std::string log = exe + ".log";
  std::filesystem::remove(std::filesystem::u8path(log));

  RegisterWindowsService(name, "Atualizador NUV (teste do serviço)", exe);
  struct Removal {
    std::string name;
    // After a failed step: the service stopped and removed, nothing left in the manager.
    ~Removal() {
      const TWinServiceState state = WindowsServiceState(name);
      if (state == TWinServiceState::Missing) return;
      if (state != TWinServiceState::Stopped) {
        try {
          ControlWindowsService(name, TWinServiceControl::Stop);
        } catch (...) {
        }
        WaitForWindowsServiceState(name, TWinServiceState::Stopped, kWaitMs);
      }
      try {
        RemoveWindowsService(name);
      } catch (...) {
      }
    }
  } removal{name};

  StartWindowsService(name);
  ASSERT_TRUE(WaitForWindowsServiceState(name, TWinServiceState::Running, kWaitMs));
  ControlWindowsService(name, TWinServiceControl::Pause);
  ASSERT_TRUE(WaitForWindowsServiceState(name, TWinServiceState::Paused, kWaitMs));
  ControlWindowsService(name, TWinServiceControl::Continue);
  ASSERT_TRUE(WaitForWindowsServiceState(name, TWinServiceState::Running, kWaitMs));
  ControlWindowsService(name, TWinServiceControl::Stop);
  ASSERT_TRUE(WaitForWindowsServiceState(name, TWinServiceState::Stopped, kWaitMs));
  // A stopped service takes no controls.
  EXPECT_THROW(ControlWindowsService(name, TWinServiceControl::Pause), std::system_error);

  std::vector<std::string> lines = Lines(log);
  // The timer fires on the loop whenever the loop gets to it after the start.
  const auto timer = std::find(lines.begin(), lines.end(), "timer on the service thread");
  EXPECT_NE(timer, lines.end()) << ::testing::PrintToString(lines);
  if (timer != lines.end()) lines.erase(timer);
  EXPECT_EQ(lines, (std::vector<std::string>{"start", "pause", "continue", "stop", "exit 0"}));

  RemoveWindowsService(name);
  EXPECT_FALSE(WindowsServiceExists(name));
}

}  // namespace
}  // namespace nuv::platform
