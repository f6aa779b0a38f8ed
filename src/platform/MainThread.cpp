/*
 * Keeps the marked main thread and the registered queue in globals guarded by one mutex.
 */
#include "platform/MainThread.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace nuv::platform {
namespace {
std::mutex g_mutex;
std::thread::id g_mainThread;
bool g_marked = false;
MainThreadQueue g_queue;
}  // namespace

void MarkMainThread() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_mainThread = std::this_thread::get_id();
  g_marked = true;
}

bool IsMainThread() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_marked && g_mainThread == std::this_thread::get_id();
}

void SetMainThreadQueue(MainThreadQueue queue) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_queue = std::move(queue);
}

void QueueToMainThread(std::function<void()> action) {
  MainThreadQueue queue;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    // The queue is copied under the lock and called outside it, so a queue that calls
    // SetMainThreadQueue does not deadlock.
    queue = g_queue;
  }
  if (queue) queue(std::move(action));
}

}  // namespace nuv::platform
