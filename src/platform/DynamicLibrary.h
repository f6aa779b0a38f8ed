#pragma once
#include <memory>
#include <string>

namespace nuv::platform {

// A shared library loaded at run time (dlopen on Linux, LoadLibraryW on Windows), unloaded
// with the object unless kept loaded.
class DynamicLibrary {
 public:
  // Loads `name`: a bare file name is looked for where the system looks for libraries (on
  // Windows the program's folder first); a name with a folder is that file, and on Windows
  // the libraries it needs are looked for beside it. UTF-8. Returns an empty object and sets
  // `error` to the system's reason when it cannot be loaded.
  static DynamicLibrary Load(const std::string& name, std::string& error);

  DynamicLibrary();
  ~DynamicLibrary();
  DynamicLibrary(DynamicLibrary&&) noexcept;
  DynamicLibrary& operator=(DynamicLibrary&&) noexcept;
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  explicit operator bool() const { return handle_ != nullptr; }

  // The address of an exported symbol; nullptr when the library has none of that name.
  void* Symbol(const char* name) const;

  // Leaves the library loaded for the rest of the process (for libraries that keep threads
  // or exit handlers of their own); the object is empty afterwards.
  void KeepLoaded() noexcept;

 private:
  explicit DynamicLibrary(void* handle) : handle_(handle) {}
  void Unload() noexcept;
  void* handle_ = nullptr;
};

// Looks a symbol up and casts it to the function type F; nullptr when missing.
template <typename F>
F LibrarySymbol(const DynamicLibrary& library, const char* name) {
  return reinterpret_cast<F>(library.Symbol(name));
}

}  // namespace nuv::platform
