/*
 * Builds the start-up warning for a list that comes over plain HTTP with no key configured.
 */
#include "catalogue/AssinaturaLista.h"

#include "net/Enderecos.h"

namespace nuv {

std::string AvisoListaNaoAutenticada(const std::string& urlSite, const std::string& pastaExecutavel) {
  // An HTTPS address, or any configured key, gives the empty string, even a key that fails to
  // read.
  if (!net::EnderecoSemTls(urlSite) || ChavePublicaPresente(pastaExecutavel)) return {};
  return "Aviso: lista de atualizações e módulos obtidos por HTTP sem assinatura (nenhuma chave pública em " +
         std::string(kArquivoChaveLista) + " nem em " + kVariavelChaveLista +
         "): não são autenticados, e qualquer um no caminho pode entregar um programa de instalação que roda como root.";
}

}  // namespace nuv
