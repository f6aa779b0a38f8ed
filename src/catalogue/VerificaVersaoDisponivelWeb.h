#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace nuv {

// The published version of a web module, read from the central server's module table.
class TVerificaVersaoDisponivelWeb {
 public:
  // The "versaoDisponivel" of module number id; empty when the table has no such module.
  std::string getVersaoDisponivel(int32_t id);
};

// The central server's reply (a JSON array of objects with "id" and "versaoDisponivel")
// searched for module number id. "id" matches only when written as the plain integer.
// Empty when no element matches; throws TNUVException when the reply is no JSON array of
// objects, an element examined lacks "id", or the matching one lacks "versaoDisponivel".
std::string VersaoDisponivelDaResposta(std::string_view resposta, int32_t id);

}  // namespace nuv
