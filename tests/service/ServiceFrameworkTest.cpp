#include "platform/ServiceFramework.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <asio/post.hpp>
#include <condition_variable>
#include <future>

#include "platform/MainThread.h"
#include "service/ServiceTestSupport.h"
#include "support/TempDir.h"

namespace nuv::platform {
namespace {

using Strings = std::vector<std::string>;

// Hooks that record what they were asked, with answers set by the test.
struct Gravador {
  std::mutex m;
  std::condition_variable cv;
  Strings eventos;
  bool aceitarParada = true;
  bool falharInicio = false;

  void Add(const std::string& e) {
    {
      std::lock_guard<std::mutex> lock(m);
      eventos.push_back(e);
    }
    cv.notify_all();
  }
  bool EsperarPor(size_t n) {
    std::unique_lock<std::mutex> lock(m);
    return cv.wait_for(lock, std::chrono::seconds(60), [&] { return eventos.size() >= n; });
  }
  Strings Get() {
    std::lock_guard<std::mutex> lock(m);
    return eventos;
  }
  TServiceHooks Hooks() {
    TServiceHooks h;
    h.start = [this](bool& started) {
      if (falharInicio) throw std::runtime_error("sem configuração");
      Add(std::string("start main=") + (IsMainThread() ? "sim" : "não"));
      (void)started;
    };
    h.stop = [this](bool& stopped) {
      stopped = aceitarParada;
      Add(stopped ? "stop" : "stop recusado");
    };
    h.pause = [this](bool& paused) { Add(paused ? "pause" : "?"); };
    h.resume = [this](bool&) { Add("continue"); };
    h.shutdown = [this] { Add("shutdown"); };
    return h;
  }
};

TEST(ServiceFramework, RequestsRunTheHooksAndAreReportedToSystemd) {
  test::TempDir dir;
  test::NotifySocket notify(dir.file("notify"));
  asio::io_context io;
  Gravador g;
  TServiceOptions options;
  options.handleSignals = false;
  TServiceFramework fw(io, g.Hooks(), options);
  g.aceitarParada = false;
  auto run = std::async(std::launch::async, [&] { return fw.Run(); });
  ASSERT_TRUE(g.EsperarPor(1));
  fw.Post(TServiceRequest::Pause);
  fw.Post(TServiceRequest::Pause);     // already paused: nothing
  fw.Post(TServiceRequest::Continue);
  fw.Post(TServiceRequest::Continue);  // not paused: nothing
  fw.Post(TServiceRequest::Stop);      // refused: the process goes on
  ASSERT_TRUE(g.EsperarPor(4));
  // The main thread still runs queued actions on the event loop.
  std::promise<bool> noPrincipal;
  QueueToMainThread([&] { noPrincipal.set_value(IsMainThread()); });
  EXPECT_TRUE(noPrincipal.get_future().get());
  g.aceitarParada = true;
  fw.Post(TServiceRequest::Stop);
  EXPECT_EQ(run.get(), 0);
  EXPECT_EQ(g.Get(), (Strings{"start main=não", "pause", "continue", "stop recusado", "stop"}));
  EXPECT_EQ(notify.Messages(),
            (Strings{"READY=1\nSTATUS=Serviço em execução", "STATUS=Serviço pausado", "STATUS=Serviço em execução",
                     "STATUS=Parada recusada; serviço em execução", "STOPPING=1"}));
}

TEST(ServiceFramework, AFailedStartEndsWithAnErrorCode) {
  test::EventCapture events;
  asio::io_context io;
  Gravador g;
  g.falharInicio = true;
  TServiceOptions options;
  options.handleSignals = false;
  TServiceFramework fw(io, g.Hooks(), options);
  EXPECT_EQ(fw.Run(), 1);
  ASSERT_EQ(events.Errors().size(), 1u);
  EXPECT_EQ(events.Errors()[0], "sem configuração");
}

// A stop that arrives while a cycle runs on the main thread ends the process only after the
// cycle has returned; nothing queued after it runs.
TEST(ServiceFramework, StopWaitsForTheRunningCycle) {
  test::TempDir dir;
  test::NotifySocket notify(dir.file("notify"));
  asio::io_context io;
  Gravador g;
  TServiceOptions options;
  options.handleSignals = false;
  TServiceFramework fw(io, g.Hooks(), options);
  std::promise<void> cicloComecou;
  asio::post(io, [&] {
    cicloComecou.set_value();
    notify.WaitFor("STOPPING=1");
    g.Add("fim do ciclo");
    asio::post(io, [&] { g.Add("depois"); });
  });
  auto run = std::async(std::launch::async, [&] { return fw.Run(); });
  cicloComecou.get_future().wait();
  g.EsperarPor(1);
  fw.Post(TServiceRequest::Stop);
  EXPECT_EQ(run.get(), 0);
  EXPECT_EQ(g.Get(), (Strings{"start main=não", "stop", "fim do ciclo"}));
}

// The control signals, received in the control thread; SIGTERM while the system goes down
// is the shutdown request.
TEST(ServiceFramework, SignalsBecomeRequests) {
  TServiceFramework::BlockControlSignals();  // this thread too: the signals go to the process
  for (bool desligando : {false, true}) {
    SCOPED_TRACE(desligando);
    asio::io_context io;
    Gravador g;
    TServiceOptions options;
    options.systemShuttingDown = [desligando] { return desligando; };
    TServiceFramework fw(io, g.Hooks(), options);
    auto run = std::async(std::launch::async, [&] { return fw.Run(); });
    ASSERT_TRUE(g.EsperarPor(1));
    kill(getpid(), SIGUSR1);
    ASSERT_TRUE(g.EsperarPor(2));
    kill(getpid(), SIGUSR2);
    ASSERT_TRUE(g.EsperarPor(3));
    kill(getpid(), SIGTERM);
    EXPECT_EQ(run.get(), 0);
    EXPECT_EQ(g.Get(), (Strings{"start main=não", "pause", "continue", desligando ? "shutdown" : "stop"}));
  }
}

}  // namespace
}  // namespace nuv::platform
