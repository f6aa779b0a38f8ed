#pragma once
#include <string>
#include <vector>

#include "catalogue/NuvDownRepositorio.h"
#include "contracts/INuvAtualizaModulo.h"

namespace nuv {

// The self-update: stops the service, starts "DownloadNUVDOW.exe" and ends the process.
class TNuvAtualizaModuloNuvdow : public INuvAtualizaModulo {
 public:
  explicit TNuvAtualizaModuloNuvdow(TNuvDownRepositorio repositorio);
  void execute(const std::string& pasta) override;

  // The parameters handed to the self-update program, one element per argument: the running
  // executable's path, the first argument of this process when it holds a ".", then "/repo"
  // and the repository's name.
  std::vector<std::string> parametros() const;

 private:
  TNuvDownRepositorio FRepositorio;
};

}  // namespace nuv
