/*
 * Tests the progress-bar adapter and the wait-window broker, with the main thread's queue replaced
 * by a local one. SetUp marks the test's own thread as the main thread and routes every posted
 * action into MainQueue. OnWorker runs work on a joined std::thread, so a worker's changes wait in
 * the queue until the test drains it. The tests expect main-thread calls to apply at once and
 * worker calls to apply later, in call order. They also expect a queued change to keep the bar
 * alive, reads to round half to even, and a broker without a window to ignore every call.
 */
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "download/DownloadWindow.h"
#include "download/NUVProgressBarADV.h"
#include "download/NuvdowAguardeBroker.h"
#include "download/ProgressBarControl.h"
#include "platform/MainThread.h"

namespace nuv {
namespace {

// The main thread's queue, drained by the test on the main thread.
class MainQueue {
 public:
  // Called from worker threads through the hook installed in SetUp, while the main thread may call
  // Pending or Drain, hence the lock.
  void Push(std::function<void()> action) {
    std::lock_guard<std::mutex> lock(mutex_);
    actions_.push_back(std::move(action));
  }
  // Takes one action at a time under the lock and runs it after the lock is released, so an action
  // that posts another does not deadlock. That new action is run by the same Drain, and the return
  // value counts every action run.
  size_t Drain() {
    size_t n = 0;
    for (;;) {
      std::function<void()> action;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (actions_.empty()) return n;
        action = std::move(actions_.front());
        actions_.pop_front();
      }
      action();
      ++n;
    }
  }
  size_t Pending() {
    std::lock_guard<std::mutex> lock(mutex_);
    return actions_.size();
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> actions_;
};

class ProgressBrokerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Marks the test's thread as the main one; without this the test's own calls would be queued
    // too.
    platform::MarkMainThread();
    platform::SetMainThreadQueue([this](std::function<void()> a) { queue.Push(std::move(a)); });
  }
  void TearDown() override {
    // Runs any changes still queued before the hook is cleared, so what they hold is released
    // while the fixture's members still exist.
    queue.Drain();
    platform::SetMainThreadQueue(nullptr);
  }
  // Joining means that, on return, every call the worker made has been posted, yet none has been
  // applied.
  static void OnWorker(const std::function<void()>& work) { std::thread(work).join(); }

  MainQueue queue;
  std::shared_ptr<TProgressBarControl> control = std::make_shared<TProgressBarControl>();
};

TEST_F(ProgressBrokerTest, SetMaxPutsPositionBackOnlyWhenAsked) {
  // Both settings run against the same control, with its position set back to 35 on each pass.
  for (bool zeroOnMax : {true, false}) {
    SCOPED_TRACE(zeroOnMax);
    control->SetPosition(35);
    auto bar = TNUVProgressBarADV::Create(control, zeroOnMax);
    bar->SetMax(200);
    EXPECT_EQ(bar->GetMax(), 200);
    EXPECT_EQ(bar->GetPosition(), zeroOnMax ? 0 : 35);
  }
}

TEST_F(ProgressBrokerTest, MainThreadChangesApplyAtOnce) {
  auto bar = TNUVProgressBarADV::Create(control, false);
  const auto repaints = control->Repaints();
  bar->SetPosition(12);
  bar->SetMarquee(true);
  bar->SetVisible(false);
  EXPECT_EQ(control->GetPosition(), 12);
  EXPECT_EQ(control->GetStyle(), TProgressBarStyle::pbstMarquee);
  EXPECT_TRUE(bar->GetMarquee());
  EXPECT_FALSE(bar->GetVisible());
  // Two repaints are expected, for position and visibility; the marquee style change is not
  // counted.
  EXPECT_EQ(control->Repaints(), repaints + 2);  // position and visibility repaint
  bar->SetMarquee(false);
  EXPECT_FALSE(bar->GetMarquee());
  bar->StepIt();
  EXPECT_EQ(bar->GetPosition(), 13);
  // Nothing was queued, because every call came from the main thread.
  EXPECT_EQ(queue.Pending(), 0u);
}

TEST_F(ProgressBrokerTest, WorkerChangesWaitForTheMainThread) {
  auto bar = TNUVProgressBarADV::Create(control, false);
  bar->SetPosition(5);
  int32_t seenByWorker = -1;
  OnWorker([&] {
    bar->SetPosition(40);
    // The worker reads the applied position, so it sees 5 and not the 40 it has just queued.
    seenByWorker = bar->GetPosition();
  });
  EXPECT_EQ(seenByWorker, 5);
  EXPECT_EQ(bar->GetPosition(), 5);
  // Exactly one action is run: the SetPosition; the worker's GetPosition queued nothing.
  EXPECT_EQ(queue.Drain(), 1u);
  EXPECT_EQ(bar->GetPosition(), 40);
}

TEST_F(ProgressBrokerTest, WorkerChangesApplyInCallOrder) {
  auto bar = TNUVProgressBarADV::Create(control, true);
  OnWorker([&] {
    bar->SetPosition(10);
    bar->SetPosition(20);
    bar->SetPosition(30);
    // Applied in order with zeroOnMax true, the positions go 10, 20, 30, then 0 with max 500, then
    // 7; applied out of order, the final 7 would not survive.
    bar->SetMax(500);  // puts the position back to 0 when applied
    bar->SetPosition(7);
  });
  queue.Drain();
  EXPECT_EQ(bar->GetMax(), 500);
  EXPECT_EQ(bar->GetPosition(), 7);
}

TEST_F(ProgressBrokerTest, WorkerStepsCountOnlyAppliedPositions) {
  auto bar = TNUVProgressBarADV::Create(control, false);
  bar->SetPosition(3);
  OnWorker([&] {
    // Each step is taken from the applied position 3, so both come to 4 and the expected result is
    // 4, not 5.
    bar->StepIt();
    bar->StepIt();
  });
  queue.Drain();
  EXPECT_EQ(bar->GetPosition(), 4);
}

TEST_F(ProgressBrokerTest, QueuedChangeOutlivesTheCallersReference) {
  auto bar = TNUVProgressBarADV::Create(control, false);
  // Watches the bar's lifetime without keeping it alive.
  std::weak_ptr<TNUVProgressBarADV> watch = bar;
  OnWorker([&] { bar->SetPosition(66); });
  bar.reset();
  EXPECT_FALSE(watch.expired());  // held by the queued change
  queue.Drain();
  // Running the queued change drops its reference, the last one left.
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(control->GetPosition(), 66);
}

TEST_F(ProgressBrokerTest, ReadsRoundHalvesToEven) {
  struct Case {
    double value;
    int32_t expected;
  };
  // 99.5 and 100.5 both give 100 and -2.5 gives -2, since ties go to the even integer; 1e12 is
  // clamped to INT32_MAX.
  const Case cases[] = {{99.5, 100}, {100.5, 100}, {101.5, 102}, {0.49, 0}, {-2.5, -2}, {7.51, 8}, {1e12, INT32_MAX}};
  auto bar = TNUVProgressBarADV::Create(control, false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    control->SetMax(c.value);
    control->SetPosition(c.value);
    EXPECT_EQ(bar->GetMax(), c.expected);
    EXPECT_EQ(bar->GetPosition(), c.expected);
  }
}

TEST_F(ProgressBrokerTest, BrokerOverTheWindow) {
  auto window = std::make_shared<TfDownload>();
  auto broker = std::make_shared<TNuvdowAguardeBroker>(window);
  broker->SetTitulo("Atualizando Banco de Dados");
  broker->SetMensagem("Executando Script 12");
  EXPECT_EQ(window->lbMsg1.GetCaption(), "Atualizando Banco de Dados");
  EXPECT_EQ(window->lbMsg2.GetCaption(), "Executando Script 12");
  EXPECT_EQ(broker->GetTitulo(), "Atualizando Banco de Dados");
  EXPECT_EQ(broker->GetMensagem(), "Executando Script 12");
  broker->HideNUVAguarde();
  // Hiding and then showing the window leaves the title as it was.
  broker->ShowNUVAguarde();
  EXPECT_EQ(broker->GetTitulo(), "Atualizando Banco de Dados");

  auto pgbr = broker->GetPgbr();
  // Every call returns the same adapter object.
  EXPECT_EQ(pgbr, broker->GetPgbr());
  window->progressbarModulo->SetPosition(9);
  pgbr->SetMax(300);  // this adapter puts the position back to 0
  EXPECT_EQ(window->progressbarModulo->GetMax(), 300);
  EXPECT_EQ(window->progressbarModulo->GetPosition(), 0);
  pgbr->SetVisible(false);  // visibility stays the window's
  EXPECT_TRUE(window->progressbarModulo->GetVisible());
  EXPECT_TRUE(pgbr->GetVisible());

  // A plain adapter on the same control does change visibility, unlike the broker's.
  auto plain = TNUVProgressBarADV::Create(window->progressbarModulo, true);
  plain->SetVisible(false);
  EXPECT_FALSE(window->progressbarModulo->GetVisible());
}

TEST_F(ProgressBrokerTest, BrokerWithoutWindowNeitherFailsNorBlocks) {
  // Clears the process-wide window, so the broker built next has none.
  SetFDownload(nullptr);
  auto broker = std::make_shared<TNuvdowAguardeBroker>();
  broker->SetTitulo("titulo");
  broker->SetMensagem("mensagem");
  EXPECT_EQ(broker->GetTitulo(), "");
  EXPECT_EQ(broker->GetMensagem(), "");
  auto pgbr = broker->GetPgbr();
  ASSERT_NE(pgbr, nullptr);
  EXPECT_EQ(pgbr, broker->GetPgbr());
  OnWorker([&] {
    pgbr->SetMax(10);
    pgbr->SetPosition(5);
    pgbr->StepIt();
    pgbr->SetMarquee(true);
  });
  pgbr->SetPosition(3);
  // Neither the worker's calls nor the main thread's call on the window-less adapter posted
  // anything, and every read stays zero or false.
  EXPECT_EQ(queue.Pending(), 0u);
  EXPECT_EQ(pgbr->GetMax(), 0);
  EXPECT_EQ(pgbr->GetPosition(), 0);
  EXPECT_FALSE(pgbr->GetMarquee());
  EXPECT_FALSE(pgbr->GetVisible());
}

TEST_F(ProgressBrokerTest, BrokerTakesTheProcessWindow) {
  auto window = std::make_shared<TfDownload>();
  SetFDownload(window);
  // The broker takes the window set at construction; clearing it afterwards does not detach the
  // broker, so the message still reaches the window.
  TNuvdowAguardeBroker broker;
  broker.SetMensagem("m");
  SetFDownload(nullptr);
  EXPECT_EQ(window->lbMsg2.GetCaption(), "m");
}

}  // namespace
}  // namespace nuv
