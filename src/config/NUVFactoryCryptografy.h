#pragma once
#include <memory>

#include "config/NuvCryptografy.h"

namespace nuv {

// Makes the password ciphers.
class NUVFactoryCryptografy {
 public:
  NUVFactoryCryptografy() = delete;
  // A fresh ROT128 cipher on every call.
  static std::shared_ptr<INuvCryptografy> getNewROT128Cipher();
};

}  // namespace nuv
