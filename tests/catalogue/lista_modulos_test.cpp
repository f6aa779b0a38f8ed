// Parsing of the published module list: lines, fields, checks and derived names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/ListaModulos.h"
#include "contracts/NUVException.h"

namespace nuv {
namespace {

using Lines = std::vector<std::string>;

// One input text and the parts it must give, shared by the line and field tests.
struct LinesCase {
  const char* name;
  std::string text;
  Lines expected;
};

TEST(SplitLinhasLista, BreaksAtCrLfLfAndCr) {
  // Each CR LF, lone LF or lone CR is one break, and a single break at the end adds no line. A
  // UTF-8 BOM is dropped only at the very start.
  const LinesCase cases[] = {
      {"empty", "", {}},
      {"one line without break", "a;1", {"a;1"}},
      {"trailing CR LF adds no line", "a;1\r\n", {"a;1"}},
      {"trailing LF adds no line", "a;1\n", {"a;1"}},
      {"trailing CR adds no line", "a;1\r", {"a;1"}},
      {"CR LF", "a;1\r\nb;2", {"a;1", "b;2"}},
      {"LF", "a;1\nb;2", {"a;1", "b;2"}},
      {"CR", "a;1\rb;2", {"a;1", "b;2"}},
      {"mixed", "a;1\r\nb;2\nc;3\rd;4\r\n", {"a;1", "b;2", "c;3", "d;4"}},
      {"LF CR is two breaks", "a;1\n\rb;2", {"a;1", "", "b;2"}},
      {"empty line in the middle kept", "a;1\r\n\r\nb;2", {"a;1", "", "b;2"}},
      {"second trailing break is an empty line", "a;1\r\n\r\n", {"a;1", ""}},
      {"UTF-8 BOM dropped", "\xEF\xBB\xBF" "a;1\r\n", {"a;1"}},
      {"BOM only at the start", "a;1\n\xEF\xBB\xBF" "b;2", {"a;1", "\xEF\xBB\xBF" "b;2"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitLinhasLista(c.text), c.expected) << c.name;
}

TEST(SplitLinhasLista, RefusesMoreLinesThanTheBound) {
  // kMaxLinhasLista breaks and nothing after the last one give exactly kMaxLinhasLista empty
  // lines, because the final break adds none. One more character makes a further line and must
  // throw. With a bound of 3, "\n\n\n" gives 3 lines and "\n\n\nx" gives 4.
  std::string text(kMaxLinhasLista, '\n');
  EXPECT_EQ(SplitLinhasLista(text).size(), kMaxLinhasLista);
  text += "x";
  EXPECT_THROW(SplitLinhasLista(text), TNUVException);
}

TEST(CamposDaLinha, SplitsNonStrictly) {
  // Fields split at ';' or blanks, blanks around fields are dropped, and double quotes keep a
  // blank or ';' inside one field. The split keeps extra fields; validation decides what they
  // mean.
  const LinesCase cases[] = {
      {"two fields", "nuvdow.zip;2.0.0.1", {"nuvdow.zip", "2.0.0.1"}},
      {"blank separates", "nuvdow.zip 2.0.0.1", {"nuvdow.zip", "2.0.0.1"}},
      {"blanks around fields dropped", "  nuvdow.zip ; 2.0.0.1  ", {"nuvdow.zip", "2.0.0.1"}},
      {"third field kept by the split", "a.zip;1.0;x", {"a.zip", "1.0", "x"}},
      {"quoted field with blank and ;", "\"a b;c.zip\";1.0", {"a b;c.zip", "1.0"}},
      {"empty line", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(CamposDaLinha(c.text), c.expected) << c.name;
}

TEST(ValidaCamposDaLinha, AcceptsPlainNamesAndVersions) {
  // A third field, a name without an extension, a name outside ASCII and an empty version all
  // pass.
  EXPECT_NO_THROW(ValidaCamposDaLinha({"nuvdow.zip", "2.0.0.1"}, 1, "nuvdow.zip;2.0.0.1"));
  EXPECT_NO_THROW(ValidaCamposDaLinha({"semextensao", "1.0", "extra"}, 1, ""));
  EXPECT_NO_THROW(ValidaCamposDaLinha({"módulo.zip", ""}, 1, ""));
}

TEST(ValidaCamposDaLinha, RefusesShortLinesAndUnsafeNames) {
  const struct {
    const char* name;
    std::vector<std::string> campos;
    const char* motivo;
  } cases[] = {
      {"no field", {}, "menos de dois campos"},
      {"one field", {"nuvdow.zip"}, "menos de dois campos"},
      {"empty name", {"", "1.0"}, "nome de módulo inválido"},
      {"parent folder", {"..", "1.0"}, "nome de módulo inválido"},
      {"current folder", {".", "1.0"}, "nome de módulo inválido"},
      {"path with /", {"../nuvdow.zip", "1.0"}, "nome de módulo inválido"},
      {"absolute path", {"/etc/passwd", "1.0"}, "nome de módulo inválido"},
      {"path with backslash", {"..\\nuvdow.zip", "1.0"}, "nome de módulo inválido"},
      {"control character", {std::string("a\x01" "b.zip"), "1.0"}, "nome de módulo inválido"},
      {"NUL", {std::string("a\0b.zip", 7), "1.0"}, "nome de módulo inválido"},
      {"version with /", {"a.zip", "1.0/../../x"}, "versão inválida"},
      {"version with control character", {"a.zip", "1.0\x7f"}, "versão inválida"},
  };
  for (const auto& c : cases) {
    try {
      ValidaCamposDaLinha(c.campos, 7, "linha\x02original");
      ADD_FAILURE() << c.name << ": no error";
    } catch (const TNUVException& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("Linha 7 da lista de atualizações inválida (") + c.motivo +
                    "): \"linha?original\"")
          << c.name;
    }
  }
}

TEST(NomeComVersao, ReplacesTheExtension) {
  // "-versao" goes before the last extension, which is written in lowercase: "a.b.Zip" becomes
  // "a.b-1.zip". A name without a dot just gets the suffix. A leading dot counts as the extension,
  // so ".oculto" becomes "-1.oculto".
  const struct {
    const char* nome;
    const char* versao;
    const char* expected;
  } cases[] = {
      {"nuvdow.zip", "2.0.0.1", "nuvdow-2.0.0.1.zip"},
      {"NUVDOW.ZIP", "2.0.0.1", "NUVDOW-2.0.0.1.zip"},
      {"semextensao", "1.0", "semextensao-1.0"},
      {"a.b.Zip", "1", "a.b-1.zip"},
      {"nuvdow.zip", "", "nuvdow-.zip"},
      {".oculto", "1", "-1.oculto"},
  };
  for (const auto& c : cases) EXPECT_EQ(NomeComVersao(c.nome, c.versao), c.expected) << c.nome;
}

}  // namespace
}  // namespace nuv
