/*
 * Reads the web module's base URL from the customer database. getUrl caches what findUrl returns,
 * and findUrl opens a Firebird connection built by getNewConnection from the server and path in
 * the settings file, then reads the "keyvalue" of row 21 of nuvwebparams. A missing row, a null
 * value or a blank value throws TNuvwebNotFoundException before anything is cached.
 * getNewConnection is virtual, so a subclass can supply another connection.
 */
#include "catalogue/NuvFindNuvweb.h"

#include "catalogue/NuvwebNotFoundException.h"
#include "config/NuvConMin.h"
#include "config/NuvSetupSQLConnection.h"
#include "contracts/NUVException.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"
#include "platform/ExePath.h"
#include "platform/Text.h"

namespace nuv {

TNuvFindNuvweb::TNuvFindNuvweb() : TNuvFindNuvweb(platform::ExeFolder() + "nuvcon.ini") {}

TNuvFindNuvweb::TNuvFindNuvweb(std::string arqNuvcon) : FArqNuvcon(std::move(arqNuvcon)) {}

std::string TNuvFindNuvweb::getUrl() {
  if (!FExecutou) {
    FUrl = findUrl();
    FExecutou = true;
  }
  return FUrl;
}

std::string TNuvFindNuvweb::findUrl() {
  std::unique_ptr<firebird::SqlConnection> cnx = getNewConnection();
  cnx->open();
  firebird::Transaction tr(cnx->database());
  firebird::Statement query(cnx->database(), tr);
  query.prepare("select keyvalue from nuvwebparams where id=21");
  query.open();
  if (query.eof()) throw TNuvwebNotFoundException();
  const std::string coluna = query.columnName(0);
  if (query.isNull(coluna)) throw TNuvwebNotFoundException();
  const std::string valor = query.asText(coluna);
  if (platform::Trim(valor).empty()) throw TNuvwebNotFoundException();

  // The value as stored, blanks included, only lower-cased.
  std::string url = platform::LowerAscii(valor);
  if (url.find("http") == std::string::npos) url = "http://" + url;
  return url;
}

std::unique_ptr<firebird::SqlConnection> TNuvFindNuvweb::getNewConnection() {
  auto cnx = std::make_unique<firebird::SqlConnection>();
  cnx->setLoginPrompt(false);
  std::string servidor;
  std::string caminho;
  {
    TNuvConMin conMin(FArqNuvcon);
    servidor = conMin.getServidorComPorta();
    caminho = conMin.getCaminho();
  }
  // Without a Firebird setup object the connection could not be configured, so this throws instead
  // of returning it unset.
  auto setup = NuvFactorySetupConnection::getNewSetupConnection(TNUVBancoDadosEnum::zrvFB);
  if (!setup) throw TNUVException("Configuração de conexão Firebird indisponível");
  setup->SetupConnection(*cnx, servidor, caminho);
  return cnx;
}

}  // namespace nuv
