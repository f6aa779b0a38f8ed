#pragma once
// The maker's minisign key and the signature of the module list: reading and verification.
#include <array>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace nuv {

// The maker's minisign public key (Ed25519): the key id and the key itself.
struct TChavePublicaLista {
  std::array<unsigned char, 8> id{};
  std::array<unsigned char, 32> chave{};
};

// Name of the key file beside the executable, and the environment variable that may hold the
// key's base64 line instead (it takes precedence over the file).
inline constexpr const char* kArquivoChaveLista = "Download.pub";
inline constexpr const char* kVariavelChaveLista = "NUV_LIST_PUBLIC_KEY";
// The signature of "Download.csv", published beside it.
inline constexpr const char* kArquivoAssinaturaLista = "Download.csv.minisig";

// A key, signature or list that cannot be accepted; what() says why, in Portuguese.
class TAssinaturaInvalida : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A public key from the text of a minisign public key file (an "untrusted comment:" line and
// the base64 line) or from the base64 line alone. Throws TAssinaturaInvalida when malformed.
TChavePublicaLista LerChavePublicaLista(std::string_view texto);

// The key configured for the list: NUV_LIST_PUBLIC_KEY when set and not blank, otherwise
// "Download.pub" in `pastaExecutavel` (ending with a separator) when that file exists; none otherwise.
// A key that is configured but unreadable or malformed throws TAssinaturaInvalida: the list
// is then refused rather than taken unchecked.
std::optional<TChavePublicaLista> ChavePublicaConfigurada(const std::string& pastaExecutavel);

// True when a key is configured as above (whether or not it reads).
bool ChavePublicaPresente(const std::string& pastaExecutavel);

// Verifies `conteudo` against the text of a minisign signature file made with `chave`: both
// the pure ("Ed") and the prehashed ("ED", BLAKE2b-512) forms, and the global signature over
// the trusted comment. Throws TAssinaturaInvalida naming the reason.
void VerificaAssinaturaLista(std::string_view conteudo, std::string_view assinatura,
                             const TChavePublicaLista& chave);

}  // namespace nuv
