/*
 * Loads with dlopen, binding every symbol at once and keeping them out of the global namespace;
 * symbols come from dlsym and unloading is dlclose.
 */
#include <dlfcn.h>

#include "platform/DynamicLibrary.h"

namespace nuv::platform {

DynamicLibrary DynamicLibrary::Load(const std::string& name, std::string& error) {
  void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* e = ::dlerror();
    // dlerror can return null; a fixed message is used then.
    error = e != nullptr ? e : "dlopen falhou";
    return DynamicLibrary();
  }
  error.clear();
  return DynamicLibrary(handle);
}

void* DynamicLibrary::Symbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
  return ::dlsym(handle_, name);
}

void DynamicLibrary::Unload() noexcept {
  if (handle_ != nullptr) ::dlclose(handle_);
  handle_ = nullptr;
}

}  // namespace nuv::platform
