#pragma once
#include <string>

namespace nuv {

// The installer of one module; execute is called once with the download folder.
class INuvAtualizaModulo {
 public:
  virtual ~INuvAtualizaModulo() = default;
  virtual void execute(const std::string& pasta) = 0;
};

}  // namespace nuv
