#include <windows.h>

#include <ctime>

#include "platform/Clock.h"
#include "platform/WideText.h"

namespace nuv::platform {
namespace {

// The user's locale setting (LOCALE_S*), or empty when it cannot be read.
std::wstring LocaleInfo(LCTYPE type) {
  wchar_t buf[128];
  const int n = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, type, buf, static_cast<int>(std::size(buf)));
  if (n <= 1) return {};
  return std::wstring(buf, static_cast<size_t>(n - 1));
}

// The first literal character of a Windows date or time picture ("dd/MM/yyyy", "HH:mm:ss")
// that is neither a letter nor a blank; quoted text counts as literal.
char FirstSeparator(const std::wstring& picture, char fallback) {
  for (wchar_t c : picture) {
    if (c == L'\'') continue;
    if (c > L' ' && c < 0x80 && !((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'))) {
      return static_cast<char>(c);
    }
  }
  return fallback;
}

}  // namespace

std::tm LocalCalendarTime(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm tm{};
  localtime_s(&tm, &t);
  return tm;
}

char LocaleDateSeparator() { return FirstSeparator(LocaleInfo(LOCALE_SSHORTDATE), '/'); }
char LocaleTimeSeparator() { return FirstSeparator(LocaleInfo(LOCALE_STIMEFORMAT), ':'); }

std::string LocaleLongTimeText(std::chrono::system_clock::time_point when) {
  const std::tm tm = LocalCalendarTime(when);
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(tm.tm_year + 1900);
  st.wMonth = static_cast<WORD>(tm.tm_mon + 1);
  st.wDay = static_cast<WORD>(tm.tm_mday);
  st.wHour = static_cast<WORD>(tm.tm_hour);
  st.wMinute = static_cast<WORD>(tm.tm_min);
  st.wSecond = static_cast<WORD>(tm.tm_sec);
  wchar_t buf[128];
  const int n = GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, 0, &st, nullptr, buf, static_cast<int>(std::size(buf)));
  if (n <= 1) {
    char fallback[16];
    const size_t len = std::strftime(fallback, sizeof(fallback), "%H:%M:%S", &tm);
    return std::string(fallback, len);
  }
  return Narrow(std::wstring_view(buf, static_cast<size_t>(n - 1)));
}

}  // namespace nuv::platform
