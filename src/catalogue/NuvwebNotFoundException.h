#pragma once
#include <stdexcept>

namespace nuv {

// The web module's base URL is not recorded in the customer database.
class TNuvwebNotFoundException : public std::runtime_error {
 public:
  TNuvwebNotFoundException() : std::runtime_error("NUVWeb não encontrado") {}
};

}  // namespace nuv
