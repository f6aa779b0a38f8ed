/*
 * Each setter stores one side and clears the other. Each getter derives its own side from the
 * other on first use and keeps it.
 */
#include "config/NuvRot128.h"

#include "platform/Text.h"

namespace nuv {

void TNuvRot128::setClearText(const std::string& text) {
  FClearText = text;
  FEncryptedText.clear();
}

void TNuvRot128::setEncryptedText(const std::string& text) {
  FEncryptedText = text;
  FClearText.clear();
}

std::string TNuvRot128::getEncryptedText() {
  if (FEncryptedText.empty()) FEncryptedText = getEncryptedByRot128(FClearText);
  return FEncryptedText;
}

std::string TNuvRot128::getClearText() {
  if (FClearText.empty()) FClearText = getEncryptedByRot128(FEncryptedText);
  return FClearText;
}

std::string TNuvRot128::getEncryptedByRot128(const std::string& text) const {
  std::u16string units = platform::Utf8ToUtf16(text);
  // Flipping bit 7 of every UTF-16 unit is its own inverse: 'a' (U+0061) becomes U+00E1, and
  // U+00E1 becomes 'a' again.
  for (char16_t& u : units) u = static_cast<char16_t>(u ^ 0x0080);
  return platform::Utf16ToUtf8(units);
}

}  // namespace nuv
