#pragma once
#include <memory>
#include <string>
#include <vector>

#include "catalogue/NuvDownRepositorio.h"
#include "contracts/INuvDown.h"

namespace nuv {

// The update catalogue: the published module list of one repository.
class TNuvDown : public INuvDown {
 public:
  explicit TNuvDown(TNuvDownRepositorio repositorio);

  TNuvDownloadModuloList createModulosFromXml(std::shared_ptr<INUVVerbose> log,
                                              std::shared_ptr<INUVProgressBar> pgbr) override;
  std::unique_ptr<TNuvDownloadModulo> createModuloFromXml(std::shared_ptr<INUVVerbose> log,
                                                          const std::string& nome) override;
  std::string getURL() override;

  // (The catalogue's own operations are declared by its implementation.)

 private:
  TNuvDownRepositorio FRepositorio;
};

}  // namespace nuv
