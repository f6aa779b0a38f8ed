#include "net/Enderecos.h"

#include "platform/Text.h"

namespace nuv::net {

std::string EnderecoSemCredenciais(const std::string& url) {
  const auto esquema = url.find("://");
  const std::size_t inicio = esquema == std::string::npos ? 0 : esquema + 3;
  // The authority ends at the first "/", "?" or "#"; its user part, at its last "@".
  const auto fim = url.find_first_of("/?#", inicio);
  const std::string autoridade = url.substr(inicio, fim == std::string::npos ? std::string::npos : fim - inicio);
  const auto arroba = autoridade.rfind('@');
  if (arroba == std::string::npos) return url;
  return url.substr(0, inicio) + url.substr(inicio + arroba + 1);
}

bool EnderecoSemTls(const std::string& url) {
  const std::string lower = platform::LowerAscii(url);
  return lower.rfind("http://", 0) == 0 || lower.rfind("ftp://", 0) == 0;
}

}  // namespace nuv::net
