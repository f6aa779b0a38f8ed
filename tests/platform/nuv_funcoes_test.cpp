/*
 * Checks TNUVFuncoes text helpers against tables of input and expected output.
 */
#include "platform/NUVFuncoes.h"

#include <gtest/gtest.h>

namespace nuv {
namespace {

TEST(NUVFuncoesTest, UrlToFileName) {
  // The name is everything after the last '/', query included; a backslash isn't a separator, and
  // a trailing slash gives an empty name.
  const std::pair<std::string, std::string> cases[] = {
      {"http://h/a/b/nuvweb.zip", "nuvweb.zip"},
      {"http://h/a/", ""},
      {"nuvweb.zip", "nuvweb.zip"},
      {"http://h/a.zip?x=1", "a.zip?x=1"},
      {"", ""},
      {"/", ""},
      {"http://h/a\\b.zip", "a\\b.zip"},
  };
  for (const auto& [url, name] : cases) EXPECT_EQ(TNUVFuncoes::UrlToFileName(url), name) << url;
}

TEST(NUVFuncoesTest, RetiraEnterFlattensLineBreaksAndBlankRuns) {
  // CR, LF and NUL become spaces and runs of spaces collapse to one; tabs stay.
  const std::pair<std::string, std::string> cases[] = {
      {"a\r\n\r\nb  c", "a b c"},
      {"", ""},
      {"\r\n", " "},
      {"  x  ", " x "},
      {std::string("a\0b", 3), "a b"},
      {"a\t\tb", "a\t\tb"},  // tabs are kept
      {"select *\r\nfrom   t\rwhere\nx", "select * from t where x"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(TNUVFuncoes::RetiraEnter(in), out);
}

TEST(NUVFuncoesTest, RetiraEspacosDuplos) {
  EXPECT_EQ(TNUVFuncoes::RetiraEspacosDuplos("a     b"), "a b");
  EXPECT_EQ(TNUVFuncoes::RetiraEspacosDuplos("   "), " ");
  // Only spaces collapse; line breaks pass through.
  EXPECT_EQ(TNUVFuncoes::RetiraEspacosDuplos("a\r\n\r\nb"), "a\r\n\r\nb");
}

}  // namespace
}  // namespace nuv
