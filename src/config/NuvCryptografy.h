#pragma once
#include <string>

namespace nuv {

// A reversible text cipher. Reference counted: held through std::shared_ptr.
class INuvCryptografy {
 public:
  virtual ~INuvCryptografy() = default;
  virtual void setClearText(const std::string& text) = 0;
  virtual void setEncryptedText(const std::string& text) = 0;
  virtual std::string getEncryptedText() = 0;
  virtual std::string getClearText() = 0;
};

}  // namespace nuv
