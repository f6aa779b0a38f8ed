/*
 * Owns the library handle: a move hands it over and empties the source, and destruction or
 * move-assignment unloads what was held.
 */
#include "platform/DynamicLibrary.h"

#include <utility>

namespace nuv::platform {

DynamicLibrary::DynamicLibrary() = default;

DynamicLibrary::~DynamicLibrary() { Unload(); }

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
  if (this != &other) {
    Unload();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

// Forgetting the handle leaves Unload nothing to close.
void DynamicLibrary::KeepLoaded() noexcept { handle_ = nullptr; }

}  // namespace nuv::platform
