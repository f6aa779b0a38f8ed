#include "dbupdate/NuvDefScripts.h"

#include <filesystem>

#include "contracts/NUVException.h"
#include "firebird/Database.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"
#include "platform/Utf8Path.h"

namespace nuv {

namespace {

// All scripts are held in memory together; refuse a scripts database beyond this.
constexpr std::size_t kMaxTotalScriptBytes = 512u * 1024u * 1024u;

// "S" marks a long-running script. A CHAR column comes back padded with blanks to its
// length in bytes ("S   " from a CHAR(1) in UTF8): the pad is no part of the value.
bool IsFlagSet(std::string value) {
  while (!value.empty() && value.back() == ' ') value.pop_back();
  return value == "S";
}

// One connection, transaction and query on the scripts database.
struct ScriptsQuery {
  firebird::Database db;
  firebird::Transaction tr{db};
  firebird::Statement q{db, tr};

  ScriptsQuery(const std::string& arquivo, const std::string& clientLibrary)
      : db(arquivo, {"user_name=mxirmz", "password=wzx", "lc_ctype=NONE"}, clientLibrary) {}

  void open(const std::string& sql) {
    db.connect();
    tr.start();
    q.prepare(sql);
    q.open();
  }
};

}  // namespace

bool TNuvDefScripts_FirebirdEmbed::TemAtualizacao(int32_t CodigoUltimoScript) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(platform::Utf8Path(FArquivo), ec)) return false;
  // The bare name means the file in the current working directory; both the embedded engine
  // and a server reached through the client library get it as an absolute path.
  const std::filesystem::path absoluto = std::filesystem::absolute(platform::Utf8Path(FArquivo), ec);
  const std::string arquivo = ec ? FArquivo : platform::PathUtf8(absoluto);

  std::string sql = "SELECT CODIGO, SCRIPT, DEMORADO FROM SCRIPTS WHERE CODIGO > " +
                    std::to_string(static_cast<uint32_t>(CodigoUltimoScript)) +
                    " ORDER BY CODIGO";

  auto query = std::make_unique<ScriptsQuery>(arquivo, "fbembed.dll");
  try {
    query->open(sql);
  } catch (const std::exception&) {
    // A file that a running server holds open cannot be opened embedded; go through the
    // client library instead. The first error is of no further interest.
    query = std::make_unique<ScriptsQuery>(arquivo, "fbclient.dll");
    query->open(sql);
  }

  std::size_t total = 0;
  TNuvDefScript* ultimo = nullptr;
  for (; !query->q.eof(); query->q.next()) {
    auto item = std::make_unique<TNuvDefScript>(query->q.asInt("CODIGO"),
                                                query->q.asText("SCRIPT"),
                                                IsFlagSet(query->q.asText("DEMORADO")));
    total += item->script.size();
    if (total > kMaxTotalScriptBytes)
      throw TNUVException("Scripts de atualização grandes demais para a memória");
    if (FItens.empty()) FPrimeiroScript = item.get();
    ultimo = item.get();
    FItens.push_back(std::move(item));
  }
  if (ultimo) FUltimoScript = ultimo;
  return !FItens.empty();
}

}  // namespace nuv
