/*
 * Each cipher is a new TNuvRot128 owned through std::shared_ptr.
 */
#include "config/NUVFactoryCryptografy.h"

#include "config/NuvRot128.h"

namespace nuv {

std::shared_ptr<INuvCryptografy> NUVFactoryCryptografy::getNewROT128Cipher() {
  return std::make_shared<TNuvRot128>();
}

}  // namespace nuv
