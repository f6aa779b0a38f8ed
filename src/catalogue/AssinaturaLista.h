#pragma once
// The module list's signature as the catalogue and the service use it.
#include <string>

#include "catalogue/AssinaturaMinisign.h"
#include "net/Http.h"

namespace nuv {

// A published list refused for its signature. It is the error of a list that could not be
// obtained (an HTTP error without a status), so that whoever handles that handles this too.
class TListaRecusada : public net::HttpError {
 public:
  explicit TListaRecusada(const std::string& motivo)
      : net::HttpError("Lista de atualizações recusada: " + motivo, 0) {}
};

// The warning given at start when the list and the modules come over plain HTTP from `urlSite`
// and no key is configured: nothing then authenticates them. Empty when there is nothing to say.
std::string AvisoListaNaoAutenticada(const std::string& urlSite, const std::string& pastaExecutavel);

}  // namespace nuv
