#pragma once
#include <memory>
#include <string>
#include <vector>

#include "catalogue/ArquivoNaPasta.h"
#include "catalogue/NuvDownRepositorio.h"
#include "contracts/INuvDown.h"

namespace nuv {

// The update catalogue: the published module list of one repository.
class TNuvDown : public INuvDown {
 public:
  explicit TNuvDown(TNuvDownRepositorio repositorio);
  // Same, with the folder that stands for the executable's folder given explicitly (tools
  // and tests): installed versions, "NUVDADOS.exe" and the list copy are looked for there.
  TNuvDown(TNuvDownRepositorio repositorio, std::string pastaExecutavel);

  TNuvDownloadModuloList createModulosFromXml(std::shared_ptr<INUVVerbose> log,
                                              std::shared_ptr<INUVProgressBar> pgbr) override;
  std::unique_ptr<TNuvDownloadModulo> createModuloFromXml(std::shared_ptr<INUVVerbose> log,
                                                          const std::string& nome) override;
  std::string getURL() override;

  // One entry from the fields of one published line.
  std::unique_ptr<TNuvDownloadModulo> createModuloFromRec(const std::vector<std::string>& campos,
                                                          std::shared_ptr<INUVVerbose> log);
  // The presence rule: every module but "nuvdados.zip", which needs "NUVDADOS.exe".
  bool checkExists(const TNuvDownloadModulo& modulo);
  // True when the installed version differs from the published one.
  bool checkVersoes(const TNuvDownloadModulo& modulo);
  // The executable's folder, ending with '/'.
  std::string getCaminhoNuv7();
  // The installed version of a module: that of the executable of the same base name
  // beside the service for a ".zip" module, of the file itself otherwise. The file is taken
  // by its exact name, else the one file whose name matches ignoring case; two such files
  // are an error (TNUVException).
  std::string getVersaoLocal(const std::string& nome);
  // The two web modules.
  std::unique_ptr<TNuvDownloadModulo> createModuloNuv8(std::shared_ptr<INUVVerbose> log);
  std::unique_ptr<TNuvDownloadModulo> createModuloNuvweb(std::shared_ptr<INUVVerbose> log);

 private:
  // The published list as text; with a public key configured, only once its signature
  // verified (TListaRecusada otherwise).
  std::string obtemTexto();
  void verificaAssinatura(const std::string& url, const std::string& bytes);
  const TPastaIndexada& pasta();

  TNuvDownRepositorio FRepositorio;
  std::string FPastaExecutavel;
  // While a list is built: the executable's folder read once and the repository address,
  // so that each entry costs no folder scan and no further look-up.
  const TPastaIndexada* FPastaDaLista = nullptr;
  const std::string* FUrlDaLista = nullptr;
  std::unique_ptr<TPastaIndexada> FPastaAvulsa;
};

}  // namespace nuv
