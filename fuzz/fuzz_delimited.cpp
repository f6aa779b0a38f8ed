// Any bytes as a delimited list: splitting must not crash, and joining the items and
// splitting again must give the same items.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/DelimitedText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const char delimiter = static_cast<char>(data[0]);
  // Blanks, controls and the quote cannot act as delimiters.
  if (static_cast<unsigned char>(delimiter) <= ' ' || delimiter == '"') return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto items = nuv::platform::SplitDelimited(text, delimiter);
  bool hasNul = false;
  for (const auto& item : items) hasNul = hasNul || item.find('\0') != std::string_view::npos;
  if (!hasNul && nuv::platform::SplitDelimited(nuv::platform::JoinDelimited(items, delimiter),
                                               delimiter) != items) {
    std::abort();
  }
  return 0;
}
