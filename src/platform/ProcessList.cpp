/*
 * Compares executable names, ignoring ASCII case, after dropping one trailing ".exe" of any case
 * from each side.
 */
#include "platform/ProcessList.h"

#include "platform/Text.h"

namespace nuv::platform {
namespace {

std::string_view StripExe(std::string_view s) {
  if (s.size() >= 4) {
    std::string tail = LowerAscii(s.substr(s.size() - 4));
    if (tail == ".exe") s.remove_suffix(4);
  }
  return s;
}

}  // namespace

bool SameExecutableName(std::string_view a, std::string_view b) {
  return LowerAscii(StripExe(a)) == LowerAscii(StripExe(b));
}

}  // namespace nuv::platform
