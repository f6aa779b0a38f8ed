#pragma once
#include <stdexcept>
#include <string>

namespace nuv {

// The system's own error: raised for every condition the updater detects itself.
class TNUVException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raised when a stop request abandons an operation (a transfer in progress): nothing
// installed has changed; the cycle starts no further module.
class TNUVOperacaoInterrompida : public TNUVException {
 public:
  TNUVOperacaoInterrompida() : TNUVException("Operação interrompida: o serviço está parando.") {}
  using TNUVException::TNUVException;
};

}  // namespace nuv
