/*
 * Fetches the central server's module table over HTTP and picks one module's available version.
 * First, ProfundidadeAceitavel scans the raw text and rejects bracket nesting deeper than 64. Then
 * VersaoDisponivelDaResposta parses the text with nlohmann::json, checks its shape and returns the
 * matching module's "versaoDisponivel" as text without quotes.
 */
#include "catalogue/VerificaVersaoDisponivelWeb.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "contracts/NUVException.h"
#include "net/Http.h"
#include "platform/NUVFuncoesAPI.h"

namespace nuv {
namespace {

constexpr long kConnectTimeoutMs = 30000;
// Deeper nesting than any module table needs; bounds the recursion of rendering.
constexpr int kMaxProfundidade = 64;

const char* const kRespostaInvalida = "Resposta inválida do servidor central: ";

// String literals and backslash escapes are tracked so that brackets inside quoted text are not
// counted; for example, ["[[\"["] has depth 1. Closing brackets only lower the count, and the
// parser rejects any imbalance.
bool ProfundidadeAceitavel(std::string_view texto) {
  int profundidade = 0;
  bool emTexto = false;
  bool escape = false;
  for (char c : texto) {
    if (emTexto) {
      if (escape) {
        escape = false;
      } else if (c == '\\') {
        escape = true;
      } else if (c == '"') {
        emTexto = false;
      }
      continue;
    }
    if (c == '"') {
      emTexto = true;
    } else if (c == '[' || c == '{') {
      if (++profundidade > kMaxProfundidade) return false;
    } else if (c == ']' || c == '}') {
      --profundidade;
    }
  }
  return true;
}

}  // namespace

std::string VersaoDisponivelDaResposta(std::string_view resposta, int32_t id) {
  if (!ProfundidadeAceitavel(resposta)) {
    throw TNUVException(std::string(kRespostaInvalida) + "aninhamento excessivo");
  }
  nlohmann::json modulos;
  try {
    modulos = nlohmann::json::parse(resposta.begin(), resposta.end());
  } catch (const nlohmann::json::exception& e) {
    throw TNUVException(std::string(kRespostaInvalida) + e.what());
  }
  if (!modulos.is_array()) {
    throw TNUVException(std::string(kRespostaInvalida) + "não é uma lista de módulos");
  }
  const std::string procurado = std::to_string(id);
  for (const auto& modulo : modulos) {
    if (!modulo.is_object()) {
      throw TNUVException(std::string(kRespostaInvalida) + "elemento não é um objeto");
    }
    auto itId = modulo.find("id");
    if (itId == modulo.end()) {
      throw TNUVException(std::string(kRespostaInvalida) + "módulo sem \"id\"");
    }
    // The id is compared as serialized JSON: for id 7, the number 7 matches, but "7" (dumped with
    // quotes) and 7.0 do not.
    if (itId->dump() != procurado) continue;
    auto itVersao = modulo.find("versaoDisponivel");
    if (itVersao == modulo.end()) {
      throw TNUVException(std::string(kRespostaInvalida) + "módulo " + procurado +
                          " sem \"versaoDisponivel\"");
    }
    // The replace handler substitutes invalid UTF-8 instead of throwing. Every double quote is
    // then removed, so "1.2.3" becomes 1.2.3, and the number 5 becomes "5".
    std::string versao = itVersao->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    versao.erase(std::remove(versao.begin(), versao.end(), '"'), versao.end());
    return versao;
  }
  // Elements after the match are never checked. Every element before it must be an object with an
  // "id".
  return {};
}

std::string TVerificaVersaoDisponivelWeb::getVersaoDisponivel(int32_t id) {
  const std::string servidor = TNUVFuncoesAPI::GetIPValdranoOnline();
  net::HttpOptions opcoes;
  opcoes.connectTimeoutMs = kConnectTimeoutMs;
  const std::string resposta =
      net::HttpGetText("http://" + servidor + ":5665/central/rest/modulos", opcoes);
  return VersaoDisponivelDaResposta(resposta, id);
}

}  // namespace nuv
