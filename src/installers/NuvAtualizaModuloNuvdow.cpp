/*
 * Runs the self-update. When the NUVDOWService process is found, the AtualizadorNUV service is
 * stopped. The self-update program in the executable's folder is then started with the arguments
 * from parametros, and the current process ends with code 0; the pasta argument is ignored. When
 * the program cannot be started, its error code becomes a TNUVException and the process keeps
 * running.
 */
#include "installers/NuvAtualizaModuloNuvdow.h"

#include <system_error>

#include "contracts/NUVException.h"
#include "installers/NuvAtualizaModuloZip.h"
#include "platform/Application.h"
#include "platform/ExePath.h"
#include "platform/NUVFuncoesAPI.h"
#include "platform/ShellOpen.h"

namespace nuv {

TNuvAtualizaModuloNuvdow::TNuvAtualizaModuloNuvdow(TNuvDownRepositorio repositorio)
    : FRepositorio(repositorio) {}

std::vector<std::string> TNuvAtualizaModuloNuvdow::parametros() const {
  std::vector<std::string> params{platform::ExePath()};
  const auto& args = platform::ProgramArgs();
  if (!args.empty() && args.front().find('.') != std::string::npos) params.push_back(args.front());
  params.emplace_back("/repo");
  params.push_back(RepositorioName(FRepositorio));
  return params;
}

void TNuvAtualizaModuloNuvdow::execute(const std::string& /*pasta*/) {
  if (TNUVFuncoesAPI::findProcess("NUVDOWService.exe") != 0) {
    TNUVFuncoesAPI::serviceStop("", "AtualizadorNUV");
  }
  const std::string folder = platform::ExeFolder();
  const std::string nome = LocalizarArquivo(folder, "DownloadNUVDOW.exe");
  const int err =
      platform::ShellOpen(folder + (nome.empty() ? std::string("DownloadNUVDOW.exe") : nome), parametros(), folder);
  if (err != 0) throw TNUVException(std::error_code(err, std::generic_category()).message());
  platform::EndProcess(0);
}

}  // namespace nuv
