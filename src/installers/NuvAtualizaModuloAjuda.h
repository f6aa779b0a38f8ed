/*
 * execute relies on TNuvAtualizaModuloZip for the unpacking, then starts the setup silently with
 * the folder as its target. FModulo is held by reference, so the download module must outlive the
 * object.
 */
#pragma once
#include <memory>
#include <string>

#include "contracts/INUVProgressBar.h"
#include "contracts/INUVVerbose.h"
#include "contracts/INuvAtualizaModulo.h"
#include "contracts/NuvDownloadModulo.h"

namespace nuv {

// The help package: unpacks "nuvajuda.zip" and runs its setup silently.
class TNuvAtualizaModuloAjuda : public INuvAtualizaModulo {
 public:
  TNuvAtualizaModuloAjuda(TNuvDownloadModulo& modulo, std::shared_ptr<INUVVerbose> log,
                          std::shared_ptr<INUVProgressBar> pgbr);
  void execute(const std::string& pasta) override;

 private:
  std::shared_ptr<INUVVerbose> FLog;
  TNuvDownloadModulo& FModulo;
  std::shared_ptr<INUVProgressBar> FPgbr;
};

}  // namespace nuv
