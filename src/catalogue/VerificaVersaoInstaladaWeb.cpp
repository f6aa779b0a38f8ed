#include "catalogue/VerificaVersaoInstaladaWeb.h"

#include <vector>

#include "net/Http.h"
#include "platform/DelimitedText.h"

namespace nuv {

std::string VersaoInstaladaDaResposta(std::string resposta) {
  auto crlf = resposta.find("\r\n");
  if (crlf != std::string::npos) resposta.erase(crlf, 2);
  std::vector<std::string> itens = platform::SplitDelimited(resposta, '.');
  if (itens.size() < 4) return resposta;
  return itens[0] + "." + itens[1] + "." + itens[2] + "." + itens[3];
}

std::string TVerificaVersaoInstaladaWeb::getVersaoInstalada(const std::string& url) {
  return VersaoInstaladaDaResposta(net::HttpGetText(url, net::HttpOptions{}));
}

}  // namespace nuv
