#pragma once
#include <memory>
#include <string>

#include "contracts/INUVProgressBar.h"
#include "contracts/INuvAtualizaModulo.h"
#include "contracts/NuvDownloadModulo.h"

namespace nuv {

// Installs a module published as a zip archive, keeping ".old" copies of replaced files.
class TNuvAtualizaModuloZip : public INuvAtualizaModulo {
 public:
  TNuvAtualizaModuloZip(TNuvDownloadModulo& modulo, std::shared_ptr<INUVProgressBar> pgbr);
  ~TNuvAtualizaModuloZip() override;
  void execute(const std::string& pasta) override;
};

}  // namespace nuv
