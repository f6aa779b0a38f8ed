/*
 * Builds the factory that TAtualizadorNUV receives: each field is a callable that either creates
 * one concrete collaborator (the catalogue, the downloader, one installer per module kind) or
 * forwards to a version or platform helper. Each creator builds a new shared object on every call,
 * so the host decides when, and how often, each one is made.
 */
#include "catalogue/NuvDown.h"
#include "download/NuvDownload.h"
#include "installers/NuvAtualizaModuloAjuda.h"
#include "installers/NuvAtualizaModuloNuvdef.h"
#include "installers/NuvAtualizaModuloNuvdow.h"
#include "installers/NuvAtualizaModuloZip.h"
#include "platform/NUVFuncoesAPI.h"
#include "platform/NUVVersao.h"
#include "service/AtualizadorNUV.h"

namespace nuv {

TAtualizadorFabrica FabricaPadrao() {
  TAtualizadorFabrica f;
  f.nuvDown = [](TNuvDownRepositorio r) { return std::make_shared<TNuvDown>(r); };
  f.download = [] { return std::make_shared<TNuvDownload>(); };
  f.instaladorNuvdow = [](TNuvDownRepositorio r) { return std::make_shared<TNuvAtualizaModuloNuvdow>(r); };
  f.instaladorNuvdef = [](TNuvDownloadModulo& m, std::shared_ptr<INUVProgressBar> barra) {
    // The nuvdef and help installers get nullptr as their second constructor argument; the zip
    // installer takes only the module and the bar.
    return std::make_shared<TNuvAtualizaModuloNuvdef>(m, nullptr, std::move(barra));
  };
  f.instaladorAjuda = [](TNuvDownloadModulo& m, std::shared_ptr<INUVProgressBar> barra) {
    return std::make_shared<TNuvAtualizaModuloAjuda>(m, nullptr, std::move(barra));
  };
  f.instaladorZip = [](TNuvDownloadModulo& m, std::shared_ptr<INUVProgressBar> barra) {
    return std::make_shared<TNuvAtualizaModuloZip>(m, std::move(barra));
  };
  f.versaoExe = [] { return TNUVVersao::GetVersaoExe(); };
  f.definirFaseRelease = [] { TNUVVersao::SetFase(TNUVVersaoFase::RELEASE); };
  f.descricaoServico = [](const std::string& servico, const std::string& descricao) {
    TNUVFuncoesAPI::setServiceDescription(servico, descricao);
  };
  f.salvarRecurso = [](const std::string& recurso, const std::string& arquivo, const std::string& tipo) {
    TNUVFuncoesAPI::saveResourceToFile(recurso, arquivo, tipo);
  };
  return f;
}

}  // namespace nuv
