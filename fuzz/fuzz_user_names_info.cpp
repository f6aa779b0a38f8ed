// Database-information replies listing the attached users.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "firebird/Database.h"
#include "firebird/FbError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    auto names = nuv::firebird::ParseUserNamesInfo(
        std::string_view(reinterpret_cast<const char*>(data), size));
    for (const auto& n : names)
      if (n.size() > size * 3) __builtin_trap();  // a name never outgrows its reply
  } catch (const nuv::firebird::FbError&) {
  }
  return 0;
}
