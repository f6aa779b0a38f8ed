#pragma once
#include <string>

#include "catalogue/NuvDownRepositorio.h"
#include "contracts/INuvAtualizaModulo.h"

namespace nuv {

// The self-update: stops the service, starts "DownloadNUVDOW.exe" and ends the process.
class TNuvAtualizaModuloNuvdow : public INuvAtualizaModulo {
 public:
  explicit TNuvAtualizaModuloNuvdow(TNuvDownRepositorio repositorio);
  void execute(const std::string& pasta) override;
};

}  // namespace nuv
