#pragma once
#include <string>

namespace nuv {

// The installed version of a web module, as the web application itself reports it.
class TVerificaVersaoInstaladaWeb {
 public:
  // url: the full address of the module's installed-version endpoint.
  std::string getVersaoInstalada(const std::string& url);
};

// The version text of an installed-version reply: without its first CR LF; cut to the
// first four "."-separated items when it has four or more, otherwise unchanged.
std::string VersaoInstaladaDaResposta(std::string resposta);

}  // namespace nuv
