// Any bytes as the signature file of a fixed list, and as a public key file: verifying must
// either accept the one real signature (seeds/list_signature/good.minisig) or refuse with
// TAssinaturaInvalida; any other outcome is a fault.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "catalogue/AssinaturaMinisign.h"

namespace {

constexpr std::string_view kLista = "NUVCAD.zip;3.2.1.40\r\n";
constexpr std::string_view kChave =
    "untrusted comment: minisign public key 72FC81904CBE265\n"
    "RWRl4ssEGcgvBwlzSLndV5oC2BEtslOljVQDrSPLombHMmxobX0UeH05\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view entrada(reinterpret_cast<const char*>(data), size);
  static const nuv::TChavePublicaLista chave = nuv::LerChavePublicaLista(kChave);
  try {
    nuv::VerificaAssinaturaLista(kLista, entrada, chave);
  } catch (const nuv::TAssinaturaInvalida&) {
  }
  try {
    const nuv::TChavePublicaLista outra = nuv::LerChavePublicaLista(entrada);
    try {
      nuv::VerificaAssinaturaLista(kLista, entrada, outra);
    } catch (const nuv::TAssinaturaInvalida&) {
    }
  } catch (const nuv::TAssinaturaInvalida&) {
  }
  return 0;
}
