#include "catalogue/AssinaturaLista.h"

#include <sodium.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "net/Enderecos.h"
#include "net/Sha256.h"
#include "platform/Text.h"

namespace nuv {
namespace {

constexpr std::size_t kTamanhoChave = 2 + 8 + crypto_sign_PUBLICKEYBYTES;
constexpr std::size_t kTamanhoAssinatura = 2 + 8 + crypto_sign_BYTES;
constexpr std::string_view kComentarioNaoConfiavel = "untrusted comment:";
constexpr std::string_view kComentarioConfiavel = "trusted comment: ";
// Largest key or signature file read: a few lines.
constexpr std::size_t kMaxArquivoPequeno = 64 * 1024;

std::string_view SemBrancosNoFim(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

std::vector<std::string_view> Linhas(std::string_view texto) {
  std::vector<std::string_view> linhas;
  std::size_t inicio = 0;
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

std::vector<unsigned char> Base64(std::string_view texto, const char* oQue) {
  texto = SemBrancosNoFim(texto);
  std::vector<unsigned char> bin(texto.size());
  std::size_t tamanho = 0;
  const char* fim = nullptr;
  if (texto.empty() ||
      sodium_base642bin(bin.data(), bin.size(), texto.data(), texto.size(), nullptr, &tamanho, &fim,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      fim != texto.data() + texto.size())
    throw TAssinaturaInvalida(std::string(oQue) + " não está em base64");
  bin.resize(tamanho);
  return bin;
}

}  // namespace

TChavePublicaLista LerChavePublicaLista(std::string_view texto) {
  net::SodiumInit();
  std::string_view linhaChave;
  for (std::string_view linha : Linhas(texto)) {
    linha = SemBrancosNoFim(linha);
    if (linha.empty() || linha.substr(0, kComentarioNaoConfiavel.size()) == kComentarioNaoConfiavel) continue;
    if (!linhaChave.empty()) throw TAssinaturaInvalida("Chave pública da lista com mais de uma linha de chave");
    linhaChave = linha;
  }
  if (linhaChave.empty()) throw TAssinaturaInvalida("Chave pública da lista vazia");
  const std::vector<unsigned char> bin = Base64(linhaChave, "Chave pública da lista");
  if (bin.size() != kTamanhoChave || bin[0] != 'E' || bin[1] != 'd')
    throw TAssinaturaInvalida("Chave pública da lista não é uma chave minisign Ed25519");
  TChavePublicaLista chave;
  std::copy(bin.begin() + 2, bin.begin() + 10, chave.id.begin());
  std::copy(bin.begin() + 10, bin.end(), chave.chave.begin());
  return chave;
}

bool ChavePublicaPresente(const std::string& pastaExecutavel) {
  if (const char* v = std::getenv(kVariavelChaveLista); v != nullptr && !SemBrancosNoFim(v).empty()) return true;
  std::error_code ec;
  return std::filesystem::exists(pastaExecutavel + kArquivoChaveLista, ec);
}

std::optional<TChavePublicaLista> ChavePublicaConfigurada(const std::string& pastaExecutavel) {
  if (const char* v = std::getenv(kVariavelChaveLista); v != nullptr && !SemBrancosNoFim(v).empty())
    return LerChavePublicaLista(v);
  const std::string arquivo = pastaExecutavel + kArquivoChaveLista;
  std::error_code ec;
  if (!std::filesystem::exists(arquivo, ec)) return std::nullopt;
  const auto tamanho = std::filesystem::file_size(arquivo, ec);
  if (ec || tamanho > kMaxArquivoPequeno)
    throw TAssinaturaInvalida("Chave pública da lista ilegível: " + arquivo);
  std::string texto;
  try {
    texto = platform::ReadTextFile(arquivo).text;
  } catch (const std::exception& e) {
    throw TAssinaturaInvalida("Chave pública da lista ilegível: " + std::string(e.what()));
  }
  return LerChavePublicaLista(texto);
}

std::string AvisoListaNaoAutenticada(const std::string& urlSite, const std::string& pastaExecutavel) {
  if (!net::EnderecoSemTls(urlSite) || ChavePublicaPresente(pastaExecutavel)) return {};
  return "Aviso: lista de atualizações e módulos obtidos por HTTP sem assinatura (nenhuma chave pública em " +
         std::string(kArquivoChaveLista) + " nem em " + kVariavelChaveLista +
         "): não são autenticados, e qualquer um no caminho pode entregar um programa de instalação que roda como root.";
}

void VerificaAssinaturaLista(std::string_view conteudo, std::string_view assinatura, const TChavePublicaLista& chave) {
  net::SodiumInit();
  if (assinatura.size() > kMaxArquivoPequeno) throw TAssinaturaInvalida("Assinatura da lista malformada (grande demais)");
  const std::vector<std::string_view> linhas = Linhas(assinatura);
  if (linhas.size() != 4 || linhas[0].substr(0, kComentarioNaoConfiavel.size()) != kComentarioNaoConfiavel ||
      linhas[2].substr(0, kComentarioConfiavel.size()) != kComentarioConfiavel)
    throw TAssinaturaInvalida("Assinatura da lista malformada");
  const std::vector<unsigned char> sig = Base64(linhas[1], "Assinatura da lista");
  if (sig.size() != kTamanhoAssinatura || sig[0] != 'E' || (sig[1] != 'd' && sig[1] != 'D'))
    throw TAssinaturaInvalida("Assinatura da lista malformada (algoritmo desconhecido)");
  if (!std::equal(chave.id.begin(), chave.id.end(), sig.begin() + 2))
    throw TAssinaturaInvalida("Assinatura da lista feita com outra chave");
  const unsigned char* assinaturaArquivo = sig.data() + 10;

  bool valida = false;
  if (sig[1] == 'D') {  // prehashed: the signature covers the BLAKE2b-512 of the list
    unsigned char resumo[crypto_generichash_BYTES_MAX];
    crypto_generichash(resumo, sizeof resumo, reinterpret_cast<const unsigned char*>(conteudo.data()), conteudo.size(),
                       nullptr, 0);
    valida = crypto_sign_verify_detached(assinaturaArquivo, resumo, sizeof resumo, chave.chave.data()) == 0;
  } else {
    valida = crypto_sign_verify_detached(assinaturaArquivo, reinterpret_cast<const unsigned char*>(conteudo.data()),
                                         conteudo.size(), chave.chave.data()) == 0;
  }
  if (!valida) throw TAssinaturaInvalida("Assinatura da lista não confere com o conteúdo");

  // The trusted comment is signed together with the file's signature.
  const std::string_view comentario = linhas[2].substr(kComentarioConfiavel.size());
  const std::vector<unsigned char> global = Base64(linhas[3], "Assinatura global da lista");
  if (global.size() != crypto_sign_BYTES) throw TAssinaturaInvalida("Assinatura global da lista malformada");
  std::vector<unsigned char> coberto(assinaturaArquivo, assinaturaArquivo + crypto_sign_BYTES);
  coberto.insert(coberto.end(), comentario.begin(), comentario.end());
  if (crypto_sign_verify_detached(global.data(), coberto.data(), coberto.size(), chave.chave.data()) != 0)
    throw TAssinaturaInvalida("Comentário confiável da assinatura da lista não confere");
}

}  // namespace nuv
