#include <windows.h>

#include <string>

#include "platform/DynamicLibrary.h"
#include "platform/WideText.h"

namespace nuv::platform {
namespace {

// The system's text for an error code, without its final line break, and the code itself.
std::string SystemErrorText(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring message;
  if (length != 0 && buffer != nullptr) message.assign(buffer, length);
  if (buffer != nullptr) ::LocalFree(buffer);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
    message.pop_back();
  std::string text = Narrow(message);
  if (!text.empty()) text += ' ';
  return text + "(erro " + std::to_string(code) + ")";
}

}  // namespace

DynamicLibrary DynamicLibrary::Load(const std::string& name, std::string& error) {
  const std::wstring wide = Widen(name);
  // A library named with its folder finds the libraries it depends on beside it, as an
  // installed Firebird client does; a bare name follows the standard search order.
  const bool withFolder = name.find_first_of("\\/") != std::string::npos;
  // No "cannot find" message box from the system for a missing library.
  DWORD previousMode = 0;
  const bool modeSet = ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode) != 0;
  HMODULE module = ::LoadLibraryExW(wide.c_str(), nullptr, withFolder ? LOAD_WITH_ALTERED_SEARCH_PATH : 0);
  const DWORD code = ::GetLastError();
  if (modeSet) ::SetThreadErrorMode(previousMode, nullptr);
  if (module == nullptr) {
    error = SystemErrorText(code);
    return DynamicLibrary();
  }
  error.clear();
  return DynamicLibrary(static_cast<void*>(module));
}

void* DynamicLibrary::Symbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
}

void DynamicLibrary::Unload() noexcept {
  if (handle_ != nullptr) ::FreeLibrary(static_cast<HMODULE>(handle_));
  handle_ = nullptr;
}

}  // namespace nuv::platform
