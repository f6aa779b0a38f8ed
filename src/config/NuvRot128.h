#pragma once
#include <string>

#include "config/NuvCryptografy.h"

namespace nuv {

// ROT128: every UTF-16 code unit has bit 7 flipped, so ciphering and deciphering are the
// same operation. Printable ASCII maps onto U+00A0..U+00FE and back.
class TNuvRot128 : public INuvCryptografy {
 public:
  void setClearText(const std::string& text) override;
  void setEncryptedText(const std::string& text) override;
  // Computed from the clear text on first demand.
  std::string getEncryptedText() override;
  // Computed from the ciphered text on first demand.
  std::string getClearText() override;

  std::string getEncryptedByRot128(const std::string& text) const;

 private:
  std::string FClearText;
  std::string FEncryptedText;
};

}  // namespace nuv
