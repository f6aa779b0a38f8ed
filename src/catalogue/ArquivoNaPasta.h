#pragma once
#include <string>

namespace nuv {

// The path of the file `nome` in `pasta` (which ends with '/'). File names of the product
// compare without regard to case: when no file has exactly that name, a file whose name
// differs only in the case of A to Z is taken. Without either, pasta + nome.
std::string ArquivoNaPasta(const std::string& pasta, const std::string& nome);

}  // namespace nuv
