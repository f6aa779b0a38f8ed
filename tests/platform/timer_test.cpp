// The schedule timer: ticks on the event loop's thread at its interval once enabled, and no
// more once disabled from its own tick.
// First, as in the files of the platform layer: asio picks its allocation functions by what
// was included before it, and every file of one program must pick the same.
#include "platform/Timer.h"

#include <gtest/gtest.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <chrono>
#include <thread>

namespace nuv::platform {
namespace {

using namespace std::chrono_literals;

TEST(TimerTest, TicksOnTheLoopUntilDisabled) {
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
  timer.SetEnabled(true);
  std::thread guard([&] {
    // Ends the loop should the timer never tick.
    for (int i = 0; i < 200 && !io.stopped(); ++i) std::this_thread::sleep_for(50ms);
    io.stop();
  });
  io.run();
  guard.join();
  EXPECT_EQ(ticks.load(), 3);
  EXPECT_EQ(tickThread, std::this_thread::get_id());
  EXPECT_FALSE(timer.Enabled());
}

}  // namespace
}  // namespace nuv::platform
