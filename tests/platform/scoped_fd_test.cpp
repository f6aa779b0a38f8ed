// The descriptor owner and its full reads and writes on Linux, with the faults they are for
// made for real: pipes that take or give a little at a time and a signal that keeps
// interrupting the blocked call (a handler without SA_RESTART).
#include "platform/ScopedFd.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/Eintr.h"
#include "support/TempDir.h"

namespace nuv::platform {
namespace {

std::atomic<int> gInterruptions{0};
extern "C" void CountInterruption(int) { gInterruptions.fetch_add(1); }

const int kSignal = SIGRTMIN + 3;

// While alive: a thread keeps sending kSignal to one target thread, where it interrupts
// blocked calls (the handler has no SA_RESTART). The handler stays afterwards: a signal still
// on its way finds it.
class Interrupter {
 public:
  explicit Interrupter(pthread_t target) : target_(target) {
    struct sigaction sa {};
    sa.sa_handler = &CountInterruption;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    sigaction(kSignal, &sa, nullptr);
    gInterruptions = 0;
    thread_ = std::thread([this] {
      while (!done_) {
        pthread_kill(target_, kSignal);
        std::this_thread::yield();
      }
    });
    // On a busy machine the sending thread may start late: the calls under test begin only once
    // the signals are arriving (a busy wait: a sleep would be interrupted over and over).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (gInterruptions.load() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  }
  ~Interrupter() {
    done_ = true;
    thread_.join();
  }

 private:
  pthread_t target_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

struct Pipe {
  ScopedFd read;
  ScopedFd write;
  // A small pipe: a large write blocks many times and returns short when interrupted.
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    read.reset(fds[0]);
    write.reset(fds[1]);
    ::fcntl(write.get(), F_SETPIPE_SZ, 4096);
  }
};

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 4099) & 0xFF);
  return bytes;
}

bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(ScopedFdTest, OwnsOneDescriptorAndClosesItOnce) {
  Pipe p;
  const int fd = p.read.get();
  ScopedFd moved(std::move(p.read));
  EXPECT_FALSE(p.read.valid());
  EXPECT_EQ(moved.get(), fd);
  ScopedFd assigned;
  assigned = std::move(moved);
  EXPECT_EQ(assigned.get(), fd);
  EXPECT_TRUE(IsOpen(fd));

  const int raw = assigned.release();
  EXPECT_FALSE(assigned.valid());
  EXPECT_TRUE(IsOpen(raw));  // released: no longer closed by the owner
  assigned.reset(raw);
  EXPECT_EQ(assigned.Close(), 0);
  EXPECT_FALSE(IsOpen(raw));
  EXPECT_EQ(assigned.Close(), 0);  // nothing held

  const int other = p.write.get();
  { ScopedFd scoped(p.write.release()); }
  EXPECT_FALSE(IsOpen(other));
}

// A 4 MiB write through a 4 KiB pipe to a reader taking 1000 bytes at a time, while the
// writer keeps being interrupted: short writes and EINTR, every byte delivered in order.
TEST(ScopedFdTest, WriteAllDeliversEverythingThroughShortAndInterruptedWrites) {
  Pipe p;
  const std::string sent = Pattern(4u << 20);
  std::string received;
  std::thread reader([&] {
    char buf[1000];
    for (;;) {
      const ssize_t n = RetryOnEintr([&] { return ::read(p.read.get(), buf, sizeof buf); });
      if (n <= 0) break;
      received.append(buf, static_cast<std::size_t>(n));
    }
  });
  int err = -1;
  std::thread writer([&] {
    {
      Interrupter interrupter(pthread_self());
      err = WriteAll(p.write.get(), sent.data(), sent.size());
    }
    p.write.reset();
  });
  writer.join();
  reader.join();
  EXPECT_EQ(err, 0);
  EXPECT_GT(gInterruptions.load(), 0);
  EXPECT_EQ(received.size(), sent.size());
  EXPECT_TRUE(received == sent);
}

// The reader gets what the writer gives, a few bytes at a time, while being interrupted:
// ReadUpTo fills the buffer and is short only at the end; ReadAll takes the rest.
TEST(ScopedFdTest, ReadUpToAndReadAllFillThroughShortAndInterruptedReads) {
  Pipe p;
  const std::string sent = Pattern(300000);
  std::thread writer([&] {
    for (std::size_t at = 0; at < sent.size(); at += 777) {
      const std::size_t n = std::min<std::size_t>(777, sent.size() - at);
      ASSERT_EQ(WriteAll(p.write.get(), sent.data() + at, n), 0);
    }
    p.write.reset();
  });
  std::string first(100000, '\0');
  std::size_t got = 0;
  int upToErr = -1;
  std::string rest;
  int allErr = -1;
  std::thread reader([&] {
    Interrupter interrupter(pthread_self());
    upToErr = ReadUpTo(p.read.get(), first.data(), first.size(), got);
    allErr = ReadAll(p.read.get(), rest);
  });
  reader.join();
  writer.join();
  EXPECT_EQ(upToErr, 0);
  EXPECT_EQ(got, first.size());
  EXPECT_EQ(allErr, 0);
  EXPECT_GT(gInterruptions.load(), 0);
  EXPECT_TRUE(first + rest == sent);

  // At the end: nothing more, no error.
  char one = 0;
  EXPECT_EQ(ReadUpTo(p.read.get(), &one, 1, got), 0);
  EXPECT_EQ(got, 0u);
}

TEST(ScopedFdTest, ReadUpToAtReadsFromThePositionAndStopsAtTheEnd) {
  test::TempDir dir;
  const std::string path = dir.file("data.bin");
  const std::string bytes = Pattern(10000);
  {
    ScopedFd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    ASSERT_TRUE(out.valid());
    ASSERT_EQ(WriteAll(out.get(), bytes.data(), bytes.size()), 0);
    ASSERT_EQ(out.Close(), 0);
  }
  ScopedFd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(in.valid());
  struct Case {
    int64_t offset;
    std::size_t size;
    std::size_t expected;
  };
  for (const Case c : {Case{0, 10000, 10000}, Case{1234, 500, 500}, Case{9990, 100, 10}, Case{10000, 5, 0},
                       Case{20000, 5, 0}}) {
    std::string buf(c.size, '\0');
    std::size_t got = 99;
    EXPECT_EQ(ReadUpToAt(in.get(), buf.data(), buf.size(), c.offset, got), 0) << c.offset;
    EXPECT_EQ(got, c.expected) << c.offset;
    EXPECT_EQ(buf.substr(0, got), bytes.substr(std::min<std::size_t>(static_cast<std::size_t>(c.offset), bytes.size()), got))
        << c.offset;
  }
  EXPECT_EQ(::lseek(in.get(), 0, SEEK_CUR), 0);  // the file position is left alone
}

// Failures come back as the errno of the call, without looping.
TEST(ScopedFdTest, WriteAllAndReadsReportTheFailure) {
  // A full disk.
  ScopedFd full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(full.valid());
  EXPECT_EQ(WriteAll(full.get(), "abc", 3), ENOSPC);

  // A pipe nobody reads any more (SIGPIPE ignored, as the service does not rely on it).
  struct sigaction ignore {}, old {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &old);
  Pipe p;
  p.read.reset();
  EXPECT_EQ(WriteAll(p.write.get(), "abc", 3), EPIPE);
  sigaction(SIGPIPE, &old, nullptr);

  // The wrong direction, and no descriptor at all.
  std::size_t got = 0;
  char buf[4];
  EXPECT_EQ(ReadUpTo(p.write.get(), buf, sizeof buf, got), EBADF);
  EXPECT_EQ(ReadUpToAt(-1, buf, sizeof buf, 0, got), EBADF);
  std::string all;
  EXPECT_EQ(ReadAll(-1, all), EBADF);
  EXPECT_EQ(WriteAll(-1, "x", 1), EBADF);
}

// A wait that signals keep interrupting is taken up again until it has its answer.
TEST(EintrTest, RetryOnEintrRepeatsAnInterruptedWait) {
  Pipe p;
  int polled = -1;
  short events = 0;
  std::atomic<bool> waiting{false};
  std::thread waiter([&] {
    Interrupter interrupter(pthread_self());
    pollfd fd{p.read.get(), POLLIN, 0};
    polled = RetryOnEintr([&] {
      waiting = true;
      return ::poll(&fd, 1, -1);
    });
    events = fd.revents;
  });
  // The byte comes only once the waiter has been interrupted a good many times.
  while (!waiting || gInterruptions.load() < 50) std::this_thread::yield();
  ASSERT_EQ(WriteAll(p.write.get(), "x", 1), 0);
  waiter.join();
  EXPECT_EQ(polled, 1);
  EXPECT_TRUE(events & POLLIN);
}

TEST(EintrTest, RetryOnEintrReturnsOtherFailuresAndSuccessAtOnce) {
  int calls = 0;
  EXPECT_EQ(RetryOnEintr([&] {
              ++calls;
              errno = EBADF;
              return -1;
            }),
            -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(calls, 1);
  calls = 0;
  EXPECT_EQ(RetryOnEintr([&] {
              errno = ++calls < 3 ? EINTR : 0;
              return calls < 3 ? -1 : 7;
            }),
            7);
  EXPECT_EQ(calls, 3);
}

}  // namespace
}  // namespace nuv::platform
