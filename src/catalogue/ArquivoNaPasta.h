#pragma once
#include <string>
#include <unordered_map>
#include <vector>

namespace nuv {

// The path of the file `nome` in `pasta` (which ends with a separator). File names of the product
// compare without regard to case: when no file has exactly that name, the one file whose
// name differs only in the case of A to Z is taken. Without either, pasta + nome. Two or more
// files that match only ignoring case (and none exactly) are an error (TNUVException naming
// them): which one is meant cannot be told.
std::string ArquivoNaPasta(const std::string& pasta, const std::string& nome);

// The names of one folder, read once, for many look-ups by the rule of ArquivoNaPasta (a
// module list asks for every module's file: one folder scan serves them all).
class TPastaIndexada {
 public:
  explicit TPastaIndexada(std::string pasta);

  // As ArquivoNaPasta, from the names read at construction.
  std::string Arquivo(const std::string& nome) const;
  // True when Arquivo(nome) names a file that was there.
  bool Existe(const std::string& nome) const;

 private:
  // Found name, empty when none; throws on an ambiguous name.
  const std::string* Procura(const std::string& nome) const;

  std::string pasta_;
  // Lower-cased name -> the names that match it (the exact one found by comparing).
  std::unordered_map<std::string, std::vector<std::string>> nomes_;
};

}  // namespace nuv
