#pragma once
#include <memory>
#include <string>

#include "contracts/INUVProgressBar.h"

namespace nuv {

// Wait display: a title line, a message line and a progress bar.
class INUVAguarde {
 public:
  virtual ~INUVAguarde() = default;
  virtual void HideNUVAguarde() = 0;
  virtual void ShowNUVAguarde() = 0;
  virtual std::string GetMensagem() = 0;
  virtual void SetMensagem(const std::string& value) = 0;
  virtual std::string GetTitulo() = 0;
  virtual void SetTitulo(const std::string& value) = 0;
  virtual std::shared_ptr<INUVProgressBar> GetPgbr() = 0;
};

}  // namespace nuv
