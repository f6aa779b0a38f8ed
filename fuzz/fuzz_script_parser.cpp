// Splits arbitrary bytes as an update script and classifies every statement.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dbupdate/ScriptParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view script(reinterpret_cast<const char*>(data), size);
  nuv::TScriptParser parser(script);
  nuv::TScriptStatement st;
  try {
    size_t total = 0;
    while (parser.Next(st)) {
      total += st.text.size();
      if (total > size) __builtin_trap();  // statements never hold more than the script
    }
  } catch (const nuv::EScriptParseError& e) {
    if (e.line() < 1) __builtin_trap();
  }
  return 0;
}
