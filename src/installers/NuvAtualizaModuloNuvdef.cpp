/*
 * Installs the definitions package in three steps. The archive is unpacked through
 * TNuvAtualizaModuloZip, its setup program is run silently into the executable's folder, and the
 * TABDEF database is then brought up to the newest embedded script. The last applied script is
 * read from the nuvdef table over a connection built from the minimal connection settings, and the
 * update runs only when the embedded scripts are newer.
 */
#include "installers/NuvAtualizaModuloNuvdef.h"

#include "config/NuvConMin.h"
#include "config/NuvSetupSQLConnection.h"
#include "contracts/NUVException.h"
#include "dbupdate/NUVAtualizaBDFirebird.h"
#include "dbupdate/NuvDefScripts.h"
#include "download/NuvdowAguardeBroker.h"
#include "firebird/SqlConnection.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"
#include "installers/NuvAtualizaModuloZip.h"
#include "platform/ExePath.h"
#include "platform/NUVFuncoesAPI.h"

namespace nuv {

TNuvAtualizaModuloNuvdef::TNuvAtualizaModuloNuvdef(TNuvDownloadModulo& modulo, std::shared_ptr<INUVVerbose> log,
                                                   std::shared_ptr<INUVProgressBar> pgbr)
    : FLog(std::move(log)), FModulo(modulo), FPgbr(std::move(pgbr)) {}

TNuvAtualizaModuloNuvdef::~TNuvAtualizaModuloNuvdef() = default;

void TNuvAtualizaModuloNuvdef::Log(const std::string& text) {
  if (FLog) FLog->Add(text);
}

void TNuvAtualizaModuloNuvdef::execute(const std::string& pasta) {
  Log("Extraindo NUVDEF");
  std::string setup;
  {
    auto zip = std::make_shared<TNuvAtualizaModuloZip>(FModulo, FPgbr);
    zip->execute(pasta);
    // The setup program is the file this install wrote, when the archive carries one.
    setup = zip->ArquivoInstalado("NUVDEF7.exe");
  }
  // When the unpack did not write the setup, an existing file of that name is looked up without
  // regard to case, and the plain name is the fallback.
  if (setup.empty()) {
    const std::string nome = LocalizarArquivo(pasta, "NUVDEF7.exe");
    setup = pasta + (nome.empty() ? std::string("NUVDEF7.exe") : nome);
  }

  Log("Instalando NUVDEF");
  // Neither the start nor the exit code of the setup program is looked at.
  TNUVFuncoesAPI::abreExe(setup, "/SP- /SILENT /DIR=\"" + platform::ExeFolder() + "\"", false, true);

  Log("Verificando TABDEF");
  std::string servidor;
  std::string caminho;
  {
    TNuvConMin con;
    servidor = con.getServidorComPorta();
    caminho = con.getCaminho();
  }

  auto scripts = std::make_shared<TNuvDefScripts_FirebirdEmbed>();
  // getUltimoScript throws when no Firebird connection setup is available, which ends execute
  // after the setup program has already run.
  if (scripts->TemAtualizacao(getUltimoScript())) {
    Log("Encontrada atualização do TABDEF versão " + std::to_string(scripts->GetUltimoScript()->codigo));
    std::shared_ptr<INUVAtualizaBD> bd = std::make_shared<TNUVAtualizaBD_Firebird>();
    bd->SetNUVAguarde(std::make_shared<TNuvdowAguardeBroker>());
    bd->SetScripts(scripts);
    bd->SetCaminhoBD(caminho);
    bd->SetServidorComPorta(servidor);
    bd->ExecutarAtualizacao();
  } else {
    Log("Nenhuma atualização do TABDEF");
  }
}

int32_t TNuvAtualizaModuloNuvdef::getUltimoScript() {
  firebird::SqlConnection cnx;
  {
    TNuvConMin con;
    auto setup = NuvFactorySetupConnection::getNewSetupConnection(TNUVBancoDadosEnum::zrvFB);
    if (!setup) throw TNUVException("Configuração de conexão Firebird indisponível");
    setup->SetupConnection(cnx, con.getServidorComPorta(), con.getCaminho());
  }
  cnx.open();
  firebird::Transaction tr(cnx.database());
  firebird::Statement q(cnx.database(), tr);
  // firstInt gives 0 when the row with id 1 is missing or its ultimo is NULL. The transaction the
  // query started is rolled back when tr is destroyed.
  q.prepare("select ultimo from nuvdef where id=1");
  return q.firstInt();
}

}  // namespace nuv
