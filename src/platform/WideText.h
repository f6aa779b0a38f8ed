#pragma once
// UTF-8 <-> UTF-16 at the seam with the Windows wide-character API. Only the Windows
// implementation files include this.
#include <string>
#include <string_view>

#include "platform/Text.h"

namespace nuv::platform {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "the wide-character API is UTF-16");

inline std::wstring Widen(std::string_view utf8) {
  const std::u16string u = Utf8ToUtf16(utf8);
  return std::wstring(u.begin(), u.end());
}

inline std::string Narrow(std::wstring_view wide) {
  return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.size()));
}

}  // namespace nuv::platform
