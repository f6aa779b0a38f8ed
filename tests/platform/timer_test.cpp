// The schedule timer: ticks on the event loop's thread at its interval once enabled from
// another thread (as the service's start hook does), and no more once disabled.
#include <gtest/gtest.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/Timer.h"

namespace nuv::platform {
namespace {

using namespace std::chrono_literals;

TEST(TimerTest, EnabledFromAnotherThreadTicksOnTheLoopUntilDisabled) {
  asio::io_context io;
  auto work = asio::make_work_guard(io);
  TTimer timer(io);
  timer.SetInterval(20ms);
  std::atomic<int> ticks{0};
  std::thread::id tickThread;
  timer.SetOnTimer([&] {
    tickThread = std::this_thread::get_id();
    if (++ticks == 3) {
      timer.SetEnabled(false);
      io.stop();
    }
  });
  // Enabled while the loop already waits, from another thread.
  std::thread starter([&] {
    std::this_thread::sleep_for(100ms);
    timer.SetEnabled(true);
  });
  std::thread guard([&] {
    // Ends the loop should the timer never tick.
    for (int i = 0; i < 200 && !io.stopped(); ++i) std::this_thread::sleep_for(50ms);
    io.stop();
  });
  io.run();
  starter.join();
  guard.join();
  EXPECT_EQ(ticks.load(), 3);
  EXPECT_EQ(tickThread, std::this_thread::get_id());
  EXPECT_FALSE(timer.Enabled());
}

}  // namespace
}  // namespace nuv::platform
