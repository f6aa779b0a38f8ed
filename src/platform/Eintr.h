#pragma once
// Repeats a system call that a signal interrupted before it did anything.
#include <cerrno>

namespace nuv::platform {

// Calls fn() again for as long as it fails (a negative result) with errno EINTR; returns the
// first other result, errno untouched. For calls that report failure as -1 and the reason in
// errno (read, write, poll, waitpid, fsync, flock...).
template <class Fn>
auto RetryOnEintr(Fn&& fn) -> decltype(fn()) {
  for (;;) {
    const auto result = fn();
    if (!(result < 0 && errno == EINTR)) return result;
  }
}

}  // namespace nuv::platform
