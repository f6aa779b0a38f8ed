// The published module list: lines, fields, checks and derived file names.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "catalogue/ListaModulos.h"
#include "contracts/NUVException.h"

// Each line whose fields pass validation gets a site file name built from its first two fields. A
// name holding a slash traps.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view texto(reinterpret_cast<const char*>(data), size);
  try {
    auto linhas = nuv::SplitLinhasLista(texto);
    for (size_t i = 0; i < linhas.size(); ++i) {
      auto campos = nuv::CamposDaLinha(linhas[i]);
      try {
        // Line numbers given to the check are one-based (i + 1).
        nuv::ValidaCamposDaLinha(campos, i + 1, linhas[i]);
      } catch (const nuv::TNUVException&) {
        // A line that fails validation is skipped, so the later lines are still checked.
        continue;
      }
      std::string nomeSite = nuv::NomeComVersao(campos[0], campos[1]);
      if (nomeSite.find('/') != std::string::npos) __builtin_trap();  // never a path
    }
  } catch (const nuv::TNUVException&) {
  }
  return 0;
}
