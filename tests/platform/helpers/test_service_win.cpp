// A small Windows service for the service framework's tests: it appends what happens to it
// to "<its own path>.log", one line per event, so that the test sees each hook's effect.
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/ExePath.h"
#include "platform/MainThread.h"
#include "platform/ServiceFramework.h"

namespace {

void Note(const std::string& line) {
  std::ofstream out(std::filesystem::u8path(nuv::platform::ExePath() + ".log"), std::ios::app);
  out << line << '\n';
}

}  // namespace

int main() {
  using namespace nuv::platform;
  const std::thread::id processMain = std::this_thread::get_id();
  asio::io_context io;
  asio::steady_timer timer(io);
  TServiceHooks hooks;
  hooks.start = [&](bool&) {
    Note("start");
    // The event loop and its timer run on the service's thread, not on the process's main
    // thread (which the dispatcher owns).
    QueueToMainThread([&] {
      timer.expires_after(std::chrono::milliseconds(1));
      timer.async_wait([&](const std::error_code&) {
        Note(IsMainThread() && std::this_thread::get_id() != processMain ? "timer on the service thread"
                                                                          : "timer elsewhere");
      });
    });
  };
  hooks.pause = [](bool&) { Note("pause"); };
  hooks.resume = [](bool&) { Note("continue"); };
  hooks.stop = [](bool&) { Note("stop"); };
  hooks.shutdown = [] { Note("shutdown"); };
  try {
    TServiceFramework framework(io, hooks);
    const int code = framework.Run();
    Note("exit " + std::to_string(code));
    return code;
  } catch (const std::exception& e) {
    Note(std::string("error ") + e.what());
    return 2;
  }
}
