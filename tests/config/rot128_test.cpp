/*
 * Tests TNuvRot128, which flips bit 7 of every UTF-16 code unit of a UTF-8 string, so applying it
 * twice gives the input back. It also tests the cipher object made by NUVFactoryCryptografy, which
 * holds either the clear or the ciphered side and works out the other when asked.
 */
#include <gtest/gtest.h>

#include "config/NUVFactoryCryptografy.h"
#include "config/NuvRot128.h"
#include "platform/Text.h"

namespace nuv {
namespace {

TEST(Rot128Test, FlipsBitSevenOfEveryUtf16Unit) {
  const TNuvRot128 rot;
  // Examples: U+0100 becomes U+0180, and U+00E9 loses bit 7 and becomes U+0069. The emoji's
  // surrogates D83D and DE00 flip separately to D8BD and DE80.
  const std::pair<std::string, std::string> cases[] = {
      {"abc", "áâã"},
      {"", ""},
      {" ~", "\u00A0\u00FE"},
      {"\u0100", "\u0180"},
      {"é", "i"},                            // U+00E9 -> U+0069
      {"😀", platform::Utf16ToUtf8(std::u16string{0xD8BD, 0xDE80})},  // both halves flip
  };
  for (const auto& [clear, ciphered] : cases) {
    EXPECT_EQ(rot.getEncryptedByRot128(clear), ciphered) << clear;
    EXPECT_EQ(rot.getEncryptedByRot128(ciphered), clear) << clear;
  }
  std::string printable;
  for (char c = 0x20; c < 0x7F; ++c) printable += c;
  const std::u16string units = platform::Utf8ToUtf16(rot.getEncryptedByRot128(printable));
  ASSERT_EQ(units.size(), printable.size());
  // Printable ASCII has bit 7 clear, so flipping adds 0x80; for example 0x20 becomes 0xA0.
  for (size_t i = 0; i < units.size(); ++i) EXPECT_EQ(units[i], printable[i] + 0x80);
}

TEST(Rot128Test, CipherObjectComputesTheMissingSideOnDemand) {
  const auto cipher = NUVFactoryCryptografy::getNewROT128Cipher();
  EXPECT_EQ(cipher->getClearText(), "");
  EXPECT_EQ(cipher->getEncryptedText(), "");

  cipher->setClearText("senha");
  EXPECT_EQ(cipher->getEncryptedText(), "óåîèá");
  EXPECT_EQ(cipher->getClearText(), "senha");

  cipher->setEncryptedText("óåîèá");
  EXPECT_EQ(cipher->getClearText(), "senha");

  // Setting one side forgets the other.
  cipher->setClearText("x");
  // 'x' (0x78) becomes U+00F8, worked out from the new clear text rather than the earlier cipher
  // text.
  EXPECT_EQ(cipher->getEncryptedText(), "ø");
}

TEST(Rot128Test, FactoryMakesAFreshObjectEachTime) {
  const auto a = NUVFactoryCryptografy::getNewROT128Cipher();
  const auto b = NUVFactoryCryptografy::getNewROT128Cipher();
  // Distinct pointers, and setting a on the next line leaves b empty.
  EXPECT_NE(a, b);
  a->setClearText("a");
  EXPECT_EQ(b->getEncryptedText(), "");
  EXPECT_NE(dynamic_cast<TNuvRot128*>(a.get()), nullptr);
}

}  // namespace
}  // namespace nuv
