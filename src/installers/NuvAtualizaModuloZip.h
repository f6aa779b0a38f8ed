#pragma once
#include <memory>
#include <string>

#include "contracts/INUVProgressBar.h"
#include "contracts/INuvAtualizaModulo.h"
#include "contracts/NuvDownloadModulo.h"
#include "installers/ZipExtractor.h"

namespace nuv {

// Installs a module published as a zip archive, keeping ".old" copies of replaced files.
// Every entry is written under its file name alone into the download folder.
class TNuvAtualizaModuloZip : public INuvAtualizaModulo {
 public:
  TNuvAtualizaModuloZip(TNuvDownloadModulo& modulo, std::shared_ptr<INUVProgressBar> pgbr);
  ~TNuvAtualizaModuloZip() override;
  TNuvAtualizaModuloZip(const TNuvAtualizaModuloZip&) = delete;
  TNuvAtualizaModuloZip& operator=(const TNuvAtualizaModuloZip&) = delete;

  void execute(const std::string& pasta) override;

 protected:
  std::unique_ptr<TZipExtractor> createZipExtractor();
  void OnZipProgress(const TZipProgressDetails& details);

 private:
  TNuvDownloadModulo& FModulo;
  std::unique_ptr<TZipExtractor> zip;
  std::shared_ptr<INUVProgressBar> FPgbr;
};

}  // namespace nuv
