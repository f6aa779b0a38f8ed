#include "platform/DelimitedText.h"

#include <gtest/gtest.h>

namespace nuv::platform {
namespace {

using Items = std::vector<std::string>;

struct SplitCase {
  std::string text;
  Items items;
};

TEST(SplitDelimitedTest, NonStrictRules) {
  const SplitCase cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"08:00;12:30", {"08:00", "12:30"}},
      {" 08:00 ; 12:30 ", {"08:00", "12:30"}},
      {"08:00 12:30", {"08:00", "12:30"}},
      {"08:00\t\r\n12:30", {"08:00", "12:30"}},
      {"a\x01" "b", {"a", "b"}},
      {"a;", {"a", ""}},
      {"a; ", {"a"}},  // only a delimiter at the very end adds an empty item
      {";a", {"", "a"}},
      {"a;;b", {"a", "", "b"}},
      {"a ; ; b", {"a", "", "b"}},
      {";", {"", ""}},
      {"\"\"", {""}},
      {"\"a b;c\";d", {"a b;c", "d"}},
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"\"open ended", {"open ended"}},
      {"\"ab\"cd", {"ab", "cd"}},
      {"x\"y", {"x\"y"}},
      {"ç;é", {"ç", "é"}},
      {std::string("a;b\0;c", 6), {"a", "b"}},  // a NUL ends the text
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(SplitDelimited(c.text, ';'), c.items) << '[' << c.text << ']';
  }
}

TEST(SplitDelimitedTest, OtherDelimiters) {
  EXPECT_EQ(SplitDelimited("7.1.0.12", '.'), (Items{"7", "1", "0", "12"}));
  EXPECT_EQ(SplitDelimited("7.1.", '.'), (Items{"7", "1", ""}));
  EXPECT_EQ(SplitDelimited("7 .1\r\n", '.'), (Items{"7", "1"}));
  EXPECT_EQ(SplitDelimited("\"7.1\".2", '.'), (Items{"7.1", "2"}));
  EXPECT_EQ(SplitDelimited("NUV.zip;7.1.0.1;x y", ';'), (Items{"NUV.zip", "7.1.0.1", "x", "y"}));
}

TEST(JoinDelimitedTest, QuotesWhatWouldNotSplitBack) {
  const SplitCase cases[] = {
      {"", {}},
      {"\"\"", {""}},
      {"08:00;12:30", {"08:00", "12:30"}},
      {"\"a b\";\"c;d\";\"e\"\"f\";\"g\th\"", {"a b", "c;d", "e\"f", "g\th"}},
      {"a;", {"a", ""}},
      {";a", {"", "a"}},
      {"ç", {"ç"}},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(JoinDelimited(c.items, ';'), c.text);
    EXPECT_EQ(SplitDelimited(c.text, ';'), c.items) << c.text;
  }
}

}  // namespace
}  // namespace nuv::platform
