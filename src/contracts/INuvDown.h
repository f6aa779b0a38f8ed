#pragma once
#include <memory>
#include <string>

#include "contracts/INUVProgressBar.h"
#include "contracts/INUVVerbose.h"
#include "contracts/NuvDownloadModulo.h"

namespace nuv {

// The update catalogue.
class INuvDown {
 public:
  virtual ~INuvDown() = default;
  // A new list in published order, owning its entries; owned by the caller.
  virtual TNuvDownloadModuloList createModulosFromXml(std::shared_ptr<INUVVerbose> log,
                                                      std::shared_ptr<INUVProgressBar> pgbr) = 0;
  // One entry, or nullptr when the module is not published.
  virtual std::unique_ptr<TNuvDownloadModulo> createModuloFromXml(std::shared_ptr<INUVVerbose> log,
                                                                  const std::string& nome) = 0;
  // The repository address, ending with "/".
  virtual std::string getURL() = 0;
};

}  // namespace nuv
