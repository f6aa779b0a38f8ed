/*
 * Reads minisign public keys and checks minisign signature files over the module list. Both paths
 * split text with Linhas, trim it with SemBrancosNoFim and decode it with a strict Base64. They
 * then check a fixed layout: two algorithm bytes, an eight-byte key id, then the Ed25519 key or
 * signature. ChavePublicaConfigurada takes the environment variable first and the file beside the
 * executable second. VerificaAssinaturaLista checks the file signature first and then the global
 * signature over the trusted comment.
 */
#include "catalogue/AssinaturaMinisign.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <system_error>
#include <vector>

#include "catalogue/SignatureCrypto.h"
#include "platform/Text.h"

namespace nuv {
namespace {

// Two algorithm bytes and eight key-id bytes precede the raw key; signatures carry the same
// ten-byte prefix.
constexpr std::size_t kTamanhoChave = 2 + 8 + crypto::kEd25519PublicKeyBytes;
constexpr std::size_t kTamanhoAssinatura = 2 + 8 + crypto::kEd25519SignatureBytes;
constexpr std::string_view kComentarioNaoConfiavel = "untrusted comment:";
constexpr std::string_view kComentarioConfiavel = "trusted comment: ";
// Largest key or signature file read: a few lines.
constexpr std::size_t kMaxArquivoPequeno = 64 * 1024;

// Trims both ends: trailing CR, spaces and tabs, and leading spaces and tabs.
std::string_view SemBrancosNoFim(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

// Splits at LF and drops one CR before each break. Trailing blank lines are removed, so "a\n\n"
// gives {"a"}.
std::vector<std::string_view> Linhas(std::string_view texto) {
  std::vector<std::string_view> linhas;
  std::size_t inicio = 0;
  // The <= lets text ending in "\n" yield one more empty line, which the trimming loop below then
  // drops.
  while (inicio <= texto.size()) {
    const auto fim = texto.find('\n', inicio);
    std::string_view linha = texto.substr(inicio, fim == std::string_view::npos ? std::string_view::npos : fim - inicio);
    if (!linha.empty() && linha.back() == '\r') linha.remove_suffix(1);
    linhas.push_back(linha);
    if (fim == std::string_view::npos) break;
    inicio = fim + 1;
  }
  while (!linhas.empty() && SemBrancosNoFim(linhas.back()).empty()) linhas.pop_back();
  return linhas;
}

int Base64Valor(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Standard base64 with its padding, strictly: whole groups of four, "=" only at the end, and
// the bits after the last byte zero (so each byte string has exactly one accepted text).
std::vector<unsigned char> Base64(std::string_view texto, const char* oQue) {
  texto = SemBrancosNoFim(texto);
  const auto erro = [oQue] { return TAssinaturaInvalida(std::string(oQue) + " não está em base64"); };
  // After trimming, the length must be a multiple of four: "QQ=" fails and "QQ==" passes.
  if (texto.empty() || texto.size() % 4 != 0) throw erro();
  std::size_t preenchimento = 0;
  while (preenchimento < 2 && texto[texto.size() - 1 - preenchimento] == '=') ++preenchimento;
  const std::string_view digitos = texto.substr(0, texto.size() - preenchimento);
  std::vector<unsigned char> bin;
  bin.reserve(texto.size() / 4 * 3);
  std::uint32_t acumulado = 0;
  int bits = 0;
  for (char c : digitos) {
    const int v = Base64Valor(c);
    if (v < 0) throw erro();
    // Bits gather six at a time. Once eight are held, the top eight become a byte and only the
    // leftover low bits stay in acumulado.
    acumulado = (acumulado << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bin.push_back(static_cast<unsigned char>(acumulado >> bits));
      acumulado &= (1u << bits) - 1;
    }
  }
  // Leftover bits must be zero. "QQ==" gives one byte with zero bits left, while "QR==" gives the
  // same byte with a stray 1 bit, so it is refused.
  if (acumulado != 0) throw erro();
  return bin;
}

}  // namespace

TChavePublicaLista LerChavePublicaLista(std::string_view texto) {
  std::string_view linhaChave;
  for (std::string_view linha : Linhas(texto)) {
    linha = SemBrancosNoFim(linha);
    // Blank lines and untrusted-comment lines are skipped, so both a whole .pub file and the bare
    // base64 line are accepted.
    if (linha.empty() || linha.substr(0, kComentarioNaoConfiavel.size()) == kComentarioNaoConfiavel) continue;
    if (!linhaChave.empty()) throw TAssinaturaInvalida("Chave pública da lista com mais de uma linha de chave");
    linhaChave = linha;
  }
  if (linhaChave.empty()) throw TAssinaturaInvalida("Chave pública da lista vazia");
  const std::vector<unsigned char> bin = Base64(linhaChave, "Chave pública da lista");
  // The decoded key must be exactly 42 bytes and begin with "Ed".
  if (bin.size() != kTamanhoChave || bin[0] != 'E' || bin[1] != 'd')
    throw TAssinaturaInvalida("Chave pública da lista não é uma chave minisign Ed25519");
  TChavePublicaLista chave;
  // Bytes 2 to 9 are the key id; the remaining 32 bytes are the Ed25519 key.
  std::copy(bin.begin() + 2, bin.begin() + 10, chave.id.begin());
  std::copy(bin.begin() + 10, bin.end(), chave.chave.begin());
  return chave;
}

bool ChavePublicaPresente(const std::string& pastaExecutavel) {
  // Only presence is tested: a set but malformed variable counts, and so does a key path of any
  // file kind.
  if (const char* v = std::getenv(kVariavelChaveLista); v != nullptr && !SemBrancosNoFim(v).empty()) return true;
  std::error_code ec;
  const platform::FileStatus estado = platform::StatFile(pastaExecutavel + kArquivoChaveLista, ec);
  // A stat error counts as no key here. ChavePublicaConfigurada treats the same error as an
  // unreadable key and throws.
  return !ec && estado.kind != platform::FileKind::Missing;
}

std::optional<TChavePublicaLista> ChavePublicaConfigurada(const std::string& pastaExecutavel) {
  if (const char* v = std::getenv(kVariavelChaveLista); v != nullptr && !SemBrancosNoFim(v).empty())
    return LerChavePublicaLista(v);
  const std::string arquivo = pastaExecutavel + kArquivoChaveLista;
  std::error_code ec;
  const platform::FileStatus estado = platform::StatFile(arquivo, ec);
  // Only a file confirmed missing means no key. A stat error, a non-regular file or one over 64
  // KiB throws, so the list is refused rather than taken unchecked.
  if (!ec && estado.kind == platform::FileKind::Missing) return std::nullopt;
  if (ec || estado.kind != platform::FileKind::Regular || estado.size > kMaxArquivoPequeno)
    throw TAssinaturaInvalida("Chave pública da lista ilegível: " + arquivo);
  std::string texto;
  try {
    texto = platform::ReadTextFile(arquivo).text;
  } catch (const std::exception& e) {
    throw TAssinaturaInvalida("Chave pública da lista ilegível: " + std::string(e.what()));
  }
  return LerChavePublicaLista(texto);
}

void VerificaAssinaturaLista(std::string_view conteudo, std::string_view assinatura, const TChavePublicaLista& chave) {
  // The size is checked before splitting, so an oversized reply is refused without being scanned.
  if (assinatura.size() > kMaxArquivoPequeno) throw TAssinaturaInvalida("Assinatura da lista malformada (grande demais)");
  const std::vector<std::string_view> linhas = Linhas(assinatura);
  // Exactly four lines must remain once trailing blanks are dropped: untrusted comment, signature
  // base64, trusted comment, global signature base64.
  if (linhas.size() != 4 || linhas[0].substr(0, kComentarioNaoConfiavel.size()) != kComentarioNaoConfiavel ||
      linhas[2].substr(0, kComentarioConfiavel.size()) != kComentarioConfiavel)
    throw TAssinaturaInvalida("Assinatura da lista malformada");
  const std::vector<unsigned char> sig = Base64(linhas[1], "Assinatura da lista");
  // "Ed" means the signature covers the list bytes themselves; "ED" means it covers their
  // BLAKE2b-512 digest. Both are 74 bytes.
  if (sig.size() != kTamanhoAssinatura || sig[0] != 'E' || (sig[1] != 'd' && sig[1] != 'D'))
    throw TAssinaturaInvalida("Assinatura da lista malformada (algoritmo desconhecido)");
  // A key-id mismatch is reported on its own, before any signature is computed.
  if (!std::equal(chave.id.begin(), chave.id.end(), sig.begin() + 2))
    throw TAssinaturaInvalida("Assinatura da lista feita com outra chave");
  const std::span<const unsigned char, crypto::kEd25519PublicKeyBytes> chavePublica(chave.chave);
  const std::span<const unsigned char, crypto::kEd25519SignatureBytes> assinaturaArquivo(sig.data() + 10,
                                                                                        crypto::kEd25519SignatureBytes);
  const std::span<const unsigned char> bytes(reinterpret_cast<const unsigned char*>(conteudo.data()), conteudo.size());
  bool valida = false;
  if (sig[1] == 'D') {  // prehashed: the signature covers the BLAKE2b-512 of the list
    const auto resumo = crypto::Blake2b512(bytes);
    valida = crypto::Ed25519Verify(assinaturaArquivo, resumo, chavePublica);
  } else {
    valida = crypto::Ed25519Verify(assinaturaArquivo, bytes, chavePublica);
  }
  if (!valida) throw TAssinaturaInvalida("Assinatura da lista não confere com o conteúdo");

  // The trusted comment is signed together with the file's signature.
  const std::string_view comentario = linhas[2].substr(kComentarioConfiavel.size());
  const std::vector<unsigned char> global = Base64(linhas[3], "Assinatura global da lista");
  if (global.size() != crypto::kEd25519SignatureBytes) throw TAssinaturaInvalida("Assinatura global da lista malformada");
  // The global signature covers the 64 file-signature bytes followed by the comment, so the
  // trusted comment cannot be swapped without the key.
  std::vector<unsigned char> coberto(assinaturaArquivo.begin(), assinaturaArquivo.end());
  coberto.insert(coberto.end(), comentario.begin(), comentario.end());
  if (!crypto::Ed25519Verify(std::span<const unsigned char, crypto::kEd25519SignatureBytes>(global.data(), global.size()),
                             coberto, chavePublica))
    throw TAssinaturaInvalida("Comentário confiável da assinatura da lista não confere");
}

}  // namespace nuv
