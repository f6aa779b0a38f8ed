#pragma once
#include <functional>

namespace nuv::platform {

// The thread that runs the update cycles. The host's event loop registers itself here;
// until it does, the thread that first called MarkMainThread (or none) is the main thread.
void MarkMainThread();
bool IsMainThread();

// Queues an action to the main thread without waiting for it. Without a registered
// queue the action is dropped.
using MainThreadQueue = std::function<void(std::function<void()>)>;
void SetMainThreadQueue(MainThreadQueue queue);
void QueueToMainThread(std::function<void()> action);

}  // namespace nuv::platform
