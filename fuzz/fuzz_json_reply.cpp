// The central server's module table and the installed-version reply of a web module.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "catalogue/VerificaVersaoDisponivelWeb.h"
#include "catalogue/VerificaVersaoInstaladaWeb.h"
#include "contracts/NUVException.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int32_t id = 2;
  if (size >= 1) {
    id = static_cast<int8_t>(data[0]);  // small numbers, negative ones included
    ++data;
    --size;
  }
  std::string_view texto(reinterpret_cast<const char*>(data), size);
  try {
    (void)nuv::VersaoDisponivelDaResposta(texto, id);
  } catch (const nuv::TNUVException&) {
  }
  (void)nuv::VersaoInstaladaDaResposta(std::string(texto));
  return 0;
}
