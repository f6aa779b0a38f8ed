// Feeds arbitrary bytes to the executable version reader: it must never crash, read out of
// bounds or hang, whatever the image claims.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/PeVersionReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)nuv::platform::ReadFileVersionFromBytes(
      std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
