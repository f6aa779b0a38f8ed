/*
 * Splits an update script into statements in a single forward scan over a string_view, tracking
 * the byte position, the line number and the current terminator. Next() skips leading blanks and
 * comments, then walks to the terminator. The Skip helpers step over quoted texts, q-strings and
 * comments, so a terminator inside them never ends a statement, and they call CountLine on every
 * byte they pass so line numbers stay right across multi-line literals. Classify picks each
 * statement's kind from its first few words, and a SET TERM result replaces the terminator for the
 * rest of the scan. Every error goes through Fail, which throws with an excerpt taken from the
 * broken statement.
 */
#include "dbupdate/ScriptParser.h"

#include <algorithm>
#include <array>

namespace nuv {
namespace {

// Classify sees only this many leading words, so a RETAIN or TO that comes after five other words
// is not seen by Has.
constexpr size_t kMaxWords = 6;
// Bytes of the broken statement copied into EScriptParseError.
constexpr size_t kStatementExcerpt = 200;
// Longest terminator that SET TERM may set.
constexpr size_t kMaxTerminator = 16;

// Every byte up to 0x20, NUL and all control characters included, is a blank; the unsigned cast
// keeps bytes of 0x80 and above from counting as blanks.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }
// Bytes of 0x80 and above count as name characters, so a multi-byte or code-page letter stays
// inside its word.
bool IsIdentChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || static_cast<unsigned char>(c) >= 0x80;
}
// A line ends at LF, at CR LF or at a CR alone.
bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// ASCII letters only; every other byte passes through unchanged.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The first words of a statement, upper-cased; quoted names keep their case and lose the
// quotes; any other character is a word of its own. Comments are skipped.
struct Words {
  std::array<std::string, kMaxWords> w;
  size_t count = 0;
  // An index past the words found gives an empty string, so Classify can test w[1] or w[3] without
  // checking count.
  const std::string& operator[](size_t i) const {
    static const std::string empty;
    return i < count ? w[i] : empty;
  }
};

// Example: "commit work retain" gives COMMIT, WORK, RETAIN; "SET TERM ^" gives SET, TERM, ^;
// "\"Minha Tabela\" x" gives Minha Tabela, X.
Words FirstWords(std::string_view t) {
  Words out;
  size_t i = 0;
  while (i < t.size() && out.count < kMaxWords) {
    char c = t[i];
    if (IsBlank(c)) {
      ++i;
    } else if (c == '-' && i + 1 < t.size() && t[i + 1] == '-') {
      while (i < t.size() && !IsLineEnd(t[i])) ++i;
    } else if (c == '/' && i + 1 < t.size() && t[i + 1] == '*') {
      size_t e = t.find("*/", i + 2);
      // A block comment that is never closed swallows the rest of the text, with no error raised
      // here.
      i = e == std::string_view::npos ? t.size() : e + 2;
    } else if (c == '"') {
      std::string word;
      ++i;
      while (i < t.size()) {
        if (t[i] == '"') {
          // Two quotes in a row stand for one quote inside the name and do not close it.
          if (i + 1 < t.size() && t[i + 1] == '"') {
            word += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        word += t[i++];
      }
      out.w[out.count++] = std::move(word);
    } else if (IsIdentChar(c)) {
      std::string word;
      while (i < t.size() && IsIdentChar(t[i])) word += Upper(t[i++]);
      out.w[out.count++] = std::move(word);
    } else {
      // Any other character becomes a one-character word, e.g. "(" or "^".
      out.w[out.count++] = std::string(1, c);
      ++i;
    }
  }
  return out;
}

bool Has(const Words& w, const char* word) {
  for (size_t i = 0; i < w.count; ++i)
    if (w.w[i] == word) return true;
  return false;
}

std::string_view TrimRight(std::string_view t) {
  while (!t.empty() && IsBlank(t.back())) t.remove_suffix(1);
  return t;
}

}  // namespace

// s_ is a view, so the caller's script text must outlive the parser.
TScriptParser::TScriptParser(std::string_view script, std::string terminator)
    : s_(script), term_(std::move(terminator)) {
  // A UTF-8 byte-order mark is no part of the first statement.
  if (s_.substr(0, kByteOrderMark.size()) == kByteOrderMark) s_.remove_prefix(kByteOrderMark.size());
}

void TScriptParser::CountLine() {
  const char c = s_[pos_];
  // Example "a\r\nb": at the CR the next byte is LF, so nothing is counted; at the LF the line is
  // counted, so CR LF counts once. A CR that is last in the text counts.
  if (c == '\n' || (c == '\r' && (pos_ + 1 >= s_.size() || s_[pos_ + 1] != '\n'))) ++line_;
}

void TScriptParser::Fail(const std::string& what, int line, size_t from) const {
  // The excerpt starts at the earlier of the error position and the statement start, so an error
  // deep inside a statement is shown from its beginning.
  std::string excerpt(s_.substr(std::min(from, stmtStart_), kStatementExcerpt));
  throw EScriptParseError("Erro de sintaxe na linha " + std::to_string(line) + ": " + what, line,
                          std::move(excerpt));
}

void TScriptParser::SkipLineComment() {
  while (pos_ < s_.size() && !IsLineEnd(s_[pos_])) ++pos_;
}

void TScriptParser::SkipBlockComment() {
  const int startLine = line_;
  const size_t start = pos_;
  pos_ += 2;
  while (pos_ + 1 < s_.size() && !(s_[pos_] == '*' && s_[pos_ + 1] == '/')) {
    CountLine();
    ++pos_;
  }
  if (pos_ + 1 >= s_.size()) Fail("comentário sem fechamento (/* sem */)", startLine, start);
  pos_ += 2;
}

void TScriptParser::SkipQuoted(char quote) {
  const int startLine = line_;
  const size_t start = pos_;
  ++pos_;
  while (pos_ < s_.size()) {
    char c = s_[pos_];
    if (c == quote) {
      // A doubled quote is an escaped quote and does not close the text.
      if (pos_ + 1 < s_.size() && s_[pos_ + 1] == quote) {
        pos_ += 2;
        continue;
      }
      ++pos_;
      return;
    }
    CountLine();
    ++pos_;
  }
  Fail(quote == '\'' ? "texto entre apóstrofos sem fechamento" : "nome entre aspas sem fechamento",
       startLine, start);
}

// q'<delimiter>...<closing delimiter>' of Firebird 3.
void TScriptParser::SkipQString() {
  const int startLine = line_;
  const size_t start = pos_;
  // A q-string needs at least q, an apostrophe and a delimiter.
  if (pos_ + 2 >= s_.size()) Fail("texto entre apóstrofos sem fechamento", startLine, start);
  // Brackets close with their counterpart and any other delimiter closes with itself: q'{it's}'
  // ends at "}'", and q'!a!' ends at "!'".
  char open = s_[pos_ + 2];
  char close = open;
  switch (open) {
    case '(': close = ')'; break;
    case '[': close = ']'; break;
    case '{': close = '}'; break;
    case '<': close = '>'; break;
    default: break;
  }
  pos_ += 3;
  while (pos_ + 1 < s_.size()) {
    if (s_[pos_] == close && s_[pos_ + 1] == '\'') {
      pos_ += 2;
      return;
    }
    CountLine();
    ++pos_;
  }
  Fail("texto entre apóstrofos sem fechamento", startLine, start);
}

void TScriptParser::SkipBlanksAndComments() {
  while (pos_ < s_.size()) {
    char c = s_[pos_];
    if (IsBlank(c)) {
      CountLine();
      ++pos_;
    } else if (c == '-' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '-') {
      SkipLineComment();
    } else if (c == '/' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '*') {
      SkipBlockComment();
    } else {
      return;
    }
  }
}

bool TScriptParser::Next(TScriptStatement& out) {
  for (;;) {
    // Set before the skip so an unclosed comment ahead of the statement is shown from where it
    // begins.
    stmtStart_ = pos_;
    SkipBlanksAndComments();
    if (pos_ >= s_.size()) return false;
    const size_t start = pos_;
    stmtStart_ = start;
    const int startLine = line_;
    size_t end = std::string_view::npos;
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c == '\'' || c == '"') {
        SkipQuoted(c);
      } else if ((c == 'q' || c == 'Q') && pos_ + 1 < s_.size() && s_[pos_ + 1] == '\'' &&
                 (pos_ == start || !IsIdentChar(s_[pos_ - 1]))) {
        SkipQString();
      } else if (c == '-' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '-') {
        SkipLineComment();
      } else if (c == '/' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '*') {
        SkipBlockComment();
      } else if (s_.compare(pos_, term_.size(), term_) == 0) {
        end = pos_;
        pos_ += term_.size();
        break;
      } else {
        CountLine();
        ++pos_;
      }
    }
    // A last statement without its terminator runs to the end of the text.
    if (end == std::string_view::npos) end = s_.size();
    std::string_view text = TrimRight(s_.substr(start, end - start));
    // A terminator alone (";;") gives empty text, and the loop goes on to the next statement.
    if (text.empty()) continue;  // a terminator alone
    out = Classify(text);
    out.line = startLine;
    if (out.kind == TStatementKind::SetTerm) {
      const std::string& t = out.terminator;
      // Allowed terminators are 1 to 16 bytes long, with no blanks and no quotes.
      bool usable = !t.empty() && t.size() <= kMaxTerminator;
      for (char c : t)
        if (IsBlank(c) || c == '\'' || c == '"') usable = false;
      if (t.rfind("--", 0) == 0 || t.rfind("/*", 0) == 0) usable = false;
      if (!usable) Fail("terminador inválido em SET TERM", startLine, start);
      // The new terminator applies to the rest of the text and is reported by terminator().
      term_ = t;
    }
    return true;
  }
}

TScriptStatement TScriptParser::Classify(std::string_view text) {
  TScriptStatement st;
  st.text = std::string(text);
  const Words w = FirstWords(text);
  const std::string& w1 = w[0];
  if (w1 == "CREATE" || w1 == "DROP") {
    // CREATE or DROP of a DATABASE or SCHEMA is refused, not run as DDL.
    st.kind = (w[1] == "DATABASE" || w[1] == "SCHEMA") ? TStatementKind::Unsupported : TStatementKind::Ddl;
  } else if (w1 == "ALTER" || w1 == "RECREATE" || w1 == "DECLARE" || w1 == "GRANT" || w1 == "REVOKE" ||
             w1 == "COMMENT") {
    st.kind = TStatementKind::Ddl;
  } else if (w1 == "SELECT" || w1 == "WITH") {
    st.kind = TStatementKind::Select;
  } else if (w1 == "COMMIT") {
    st.kind = TStatementKind::Commit;
    st.retain = Has(w, "RETAIN");
  } else if (w1 == "ROLLBACK") {
    // Covers both "ROLLBACK TO SAVEPOINT x" and "ROLLBACK WORK TO x".
    if (Has(w, "TO")) {
      st.kind = TStatementKind::RollbackToSavepoint;
    } else {
      st.kind = TStatementKind::Rollback;
      st.retain = Has(w, "RETAIN");
    }
  } else if (w1 == "SAVEPOINT") {
    st.kind = TStatementKind::Savepoint;
  } else if (w1 == "RELEASE") {
    st.kind = TStatementKind::ReleaseSavepoint;
  } else if (w1 == "SET") {
    const std::string& w2 = w[1];
    if (w2 == "TERM" || w2 == "TERMINATOR") {
      st.kind = TStatementKind::SetTerm;
      // The new terminator is the text after the keyword, as written.
      std::string_view rest = text;
      size_t k = 0;
      // Skips the two words SET and TERM (blanks, then name characters). Example: text "SET TERM
      // ^" leaves "^", because the old terminator was already cut off by Next.
      for (int n = 0; n < 2; ++n) {
        while (k < rest.size() && IsBlank(rest[k])) ++k;
        while (k < rest.size() && IsIdentChar(rest[k])) ++k;
      }
      while (k < rest.size() && IsBlank(rest[k])) ++k;
      st.terminator = std::string(TrimRight(rest.substr(k)));
    } else if (w2 == "SQL" && w[2] == "DIALECT") {
      st.kind = TStatementKind::SetDialect;
      const std::string& n = w[3];
      // Only a single digit from 1 to 3 is kept: "SET SQL DIALECT 3" gives 3, while "10" or a
      // missing number gives 0.
      st.dialect = (n.size() == 1 && n[0] >= '1' && n[0] <= '3') ? n[0] - '0' : 0;
    } else if (w2 == "GENERATOR" || w2 == "STATISTICS") {
      st.kind = TStatementKind::Ddl;
    } else {
      st.kind = TStatementKind::SetIgnored;
    }
  } else if (w1 == "CONNECT" || w1 == "INPUT" || w1 == "OUTPUT" || w1 == "SHELL" || w1 == "EDIT" ||
             w1 == "QUIT" || w1 == "EXIT" || w1 == "SHOW" || w1 == "HELP" || w1 == "BLOBDUMP" ||
             w1 == "BLOBVIEW" || w1 == "COPY") {
    st.kind = TStatementKind::Unsupported;
  } else {
    // Any first word not matched above, including none at all, is sent to the server as DML.
    st.kind = TStatementKind::Dml;
  }
  return st;
}

}  // namespace nuv
