#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "contracts/INUVProgressBar.h"
#include "contracts/INuvAtualizaModulo.h"
#include "contracts/NuvDownloadModulo.h"
#include "installers/ZipExtractor.h"

namespace nuv {

// The installed file that `nome` designates in `pasta`: `nome` itself when it exists, else
// the one file whose name matches ignoring the case of A to Z; empty when there is none.
// Throws TNUVException when only several files that differ in case match.
std::string LocalizarArquivo(const std::string& pasta, const std::string& nome);

// Installs a module published as a zip archive, keeping ".old" copies of replaced files.
// Every entry is written under its file name alone into the download folder.
//
// The install is all or nothing: the whole archive is checked first, every entry is then
// staged to a temporary file in the folder (checked and flushed), and only then are the
// installed files swapped for the staged ones, entry by entry, under an install journal
// (see TDiarioInstalacao). A failure undoes the swaps already made, in reverse order, so
// the installed module stays exactly as it was.
class TNuvAtualizaModuloZip : public INuvAtualizaModulo {
 public:
  TNuvAtualizaModuloZip(TNuvDownloadModulo& modulo, std::shared_ptr<INUVProgressBar> pgbr);
  ~TNuvAtualizaModuloZip() override;
  TNuvAtualizaModuloZip(const TNuvAtualizaModuloZip&) = delete;
  TNuvAtualizaModuloZip& operator=(const TNuvAtualizaModuloZip&) = delete;

  void execute(const std::string& pasta) override;

  // After execute: the full path of the file this install wrote for the entry whose file
  // name matches `nome` ignoring case; empty when the archive held no such entry.
  std::string ArquivoInstalado(const std::string& nome) const;

 protected:
  std::unique_ptr<TZipExtractor> createZipExtractor();
  void OnZipProgress(const TZipProgressDetails& details);

 private:
  TNuvDownloadModulo& FModulo;
  std::unique_ptr<TZipExtractor> zip;
  std::shared_ptr<INUVProgressBar> FPgbr;
  std::map<std::string, std::string> FInstalados;  // lower-cased file name -> full path
};

}  // namespace nuv
