#pragma once
#include <memory>
#include <string>
#include <vector>

namespace nuv {

// One module of the published list. Plain record, filled by its creator.
struct TNuvDownloadModulo {
  std::string nome;
  std::string versaoSite;
  std::string versaoLocal;
  std::string nomeSite;
  std::string nomeLocal;
  std::string uri;
  bool atualizar = false;
  // SHA-256 of the published file (64 lower-case hexadecimal digits) when the list gives one;
  // empty otherwise.
  std::string sha256;
};

// The owning module list: releasing the list releases its entries. Entries keep
// their addresses for the life of the list, so installers may hold plain references.
using TNuvDownloadModuloList = std::vector<std::unique_ptr<TNuvDownloadModulo>>;

}  // namespace nuv
