#include "installers/NuvAtualizaModuloAjuda.h"

#include "installers/NuvAtualizaModuloZip.h"
#include "platform/NUVFuncoesAPI.h"

namespace nuv {

TNuvAtualizaModuloAjuda::TNuvAtualizaModuloAjuda(TNuvDownloadModulo& modulo,
                                                 std::shared_ptr<INUVVerbose> log,
                                                 std::shared_ptr<INUVProgressBar> pgbr)
    : FLog(std::move(log)), FModulo(modulo), FPgbr(std::move(pgbr)) {}

void TNuvAtualizaModuloAjuda::execute(const std::string& pasta) {
  if (FLog) FLog->Add("Extraindo Ajuda");
  std::string setup;
  {
    auto zip = std::make_shared<TNuvAtualizaModuloZip>(FModulo, FPgbr);
    zip->execute(pasta);
    // The setup program is the file this install wrote, when the archive carries one.
    setup = zip->ArquivoInstalado("NUVAjuda.exe");
  }
  if (setup.empty()) {
    const std::string nome = LocalizarArquivo(pasta, "NUVAjuda.exe");
    setup = pasta + (nome.empty() ? std::string("NUVAjuda.exe") : nome);
  }
  if (FLog) FLog->Add("Instalando Ajuda");
  // A setup program that cannot be started is not reported.
  TNUVFuncoesAPI::abreExe(setup, "/SP- /SILENT /DIR=\"" + pasta + "\"", false, true);
}

}  // namespace nuv
