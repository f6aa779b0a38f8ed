#pragma once
// The one owner of a Windows handle in the platform layer (null and INVALID_HANDLE_VALUE both
// mean none). Only the Windows implementation files include this.
#include <windows.h>

#include <memory>
#include <type_traits>

namespace nuv::platform {

struct WinHandleCloser {
  void operator()(HANDLE h) const {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
};
using WinHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, WinHandleCloser>;

}  // namespace nuv::platform
