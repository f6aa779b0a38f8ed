/*
 * Declares the definitions-package installer. Beyond execute, it exposes getUltimoScript, which
 * reads the last applied TABDEF script number from the database on each call. FModulo is held by
 * reference and must outlive the object; FLog and FPgbr may be empty.
 */
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "contracts/INUVProgressBar.h"
#include "contracts/INUVVerbose.h"
#include "contracts/INuvAtualizaModulo.h"
#include "contracts/NuvDownloadModulo.h"

namespace nuv {

// The definitions package: unpacks "nuvdef7.zip", runs its setup and updates the database.
class TNuvAtualizaModuloNuvdef : public INuvAtualizaModulo {
 public:
  TNuvAtualizaModuloNuvdef(TNuvDownloadModulo& modulo, std::shared_ptr<INUVVerbose> log,
                           std::shared_ptr<INUVProgressBar> pgbr);
  ~TNuvAtualizaModuloNuvdef() override;
  void execute(const std::string& pasta) override;
  int32_t getUltimoScript();

 private:
  void Log(const std::string& text);

  std::shared_ptr<INUVVerbose> FLog;
  TNuvDownloadModulo& FModulo;
  std::shared_ptr<INUVProgressBar> FPgbr;
};

}  // namespace nuv
