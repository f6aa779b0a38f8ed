/*
 * Builds the catalogue of modules to update. createModulosFromXml fetches Download.csv from the
 * repository address and checks its signature when a key is configured. Each line becomes a
 * TNuvDownloadModulo that compares the site version with the installed file's version. Two further
 * modules come from version services rather than from the list. While a list is processed,
 * FPastaDaLista and FUrlDaLista point at one folder index and one address shared by every entry;
 * both are cleared on leaving, even by an exception.
 */
#include "catalogue/NuvDown.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <filesystem>
#include <system_error>

#include "catalogue/ArquivoNaPasta.h"
#include "catalogue/AssinaturaLista.h"
#include "catalogue/ListaModulos.h"
#include "catalogue/NuvFindNuvweb.h"
#include "catalogue/VerificaVersaoDisponivelWeb.h"
#include "catalogue/VerificaVersaoInstaladaWeb.h"
#include "contracts/NUVException.h"
#include "net/Enderecos.h"
#include "net/Http.h"
#include "net/Sha256.h"
#include "platform/Debugger.h"
#include "platform/DelimitedText.h"
#include "platform/EventLog.h"
#include "platform/ExePath.h"
#include "platform/NUVFuncoesAPI.h"
#include "platform/NUVVersao.h"
#include "platform/Text.h"
#include "platform/Utf8Path.h"

namespace nuv {
namespace {

constexpr const char* kArquivoLista = "Download.csv";

// Module numbers on the central server.
constexpr int32_t kNuvwebVersao = 1;
constexpr int32_t kNuvVersao = 2;
constexpr int32_t kNuvwebOutros = 3;
constexpr int32_t kNuvOutros = 4;

// Only the data tool of the product keeps a copy of the published list.
bool GuardaCopiaDaLista() {
  const std::string exe = platform::ExeFileName();
  // Names with and without the extension are both matched, so the check works on either platform.
  return exe == "VazizaroDado.exe" || exe == "VazizaroDado";
}

std::string NomeDaPasta(TNuvDownRepositorio repositorio) {
  auto i = static_cast<std::size_t>(repositorio);
  // An out-of-range repository value falls back to the first folder instead of indexing past the
  // table.
  return i < DIR_REPOSITORIO.size() ? DIR_REPOSITORIO[i] : DIR_REPOSITORIO[0];
}

}  // namespace

TNuvDown::TNuvDown(TNuvDownRepositorio repositorio) : TNuvDown(repositorio, platform::ExeFolder()) {}

TNuvDown::TNuvDown(TNuvDownRepositorio repositorio, std::string pastaExecutavel)
    : FRepositorio(repositorio), FPastaExecutavel(std::move(pastaExecutavel)) {
  // Every path here is built by plain concatenation, so a trailing separator is ensured; an empty
  // folder becomes the separator alone.
  if (FPastaExecutavel.empty() || (FPastaExecutavel.back() != '/' && FPastaExecutavel.back() != platform::kFolderSeparator))
    FPastaExecutavel += platform::kFolderSeparator;
  // A copy left by an earlier run.
  std::error_code ec;
  // Errors are ignored, since usually no such file exists.
  std::filesystem::remove(platform::Utf8Path(getCaminhoNuv7() + kArquivoLista), ec);
}

std::string TNuvDown::getURL() {
  const std::string pasta =
      platform::RunningUnderDebugger() ? std::string("debug") : NomeDaPasta(FRepositorio);
  return TNUVFuncoesAPI::urlSite() + "/NUV/" + pasta + "/";
}

std::string TNuvDown::obtemTexto() {
  // A plain GET, never through the proxy of the download settings.
  const std::string url = getURL();
  std::string charset;
  // The charset is applied only after the raw bytes are verified, because the signature covers the
  // bytes as received.
  std::string bytes = net::HttpGetBytes(url + kArquivoLista, net::HttpOptions{}, &charset);
  verificaAssinatura(url, bytes);
  return net::DecodeHttpText(std::move(bytes), charset);
}

void TNuvDown::verificaAssinatura(const std::string& url, const std::string& bytes) {
  // With the maker's key configured, not one line is used unless the list is the one the
  // maker signed; without it, the list is taken as it comes.
  std::optional<TChavePublicaLista> chave;
  try {
    // A key that is present but unreadable becomes a refused list, which callers already handle as
    // a list that could not be obtained.
    chave = ChavePublicaConfigurada(getCaminhoNuv7());
  } catch (const TAssinaturaInvalida& e) {
    throw TListaRecusada(e.what());
  }
  if (!chave) return;
  std::string assinatura;
  try {
    assinatura = net::HttpGetBytes(url + kArquivoAssinaturaLista, net::HttpOptions{});
  } catch (const TNUVOperacaoInterrompida&) {
    throw;
  } catch (const std::exception& e) {
    throw TListaRecusada(std::string("assinatura não obtida: ") + e.what());
  }
  try {
    VerificaAssinaturaLista(bytes, assinatura, *chave);
  } catch (const TAssinaturaInvalida& e) {
    throw TListaRecusada(std::string(e.what()) + " (" + net::EnderecoSemCredenciais(url + kArquivoAssinaturaLista) + ")");
  }
}

const TPastaIndexada& TNuvDown::pasta() {
  // Inside createModulosFromXml the shared index is used. Outside it, each call rescans and
  // replaces the previous standalone index.
  if (FPastaDaLista != nullptr) return *FPastaDaLista;
  // A single look-up outside a list: the folder as it is now.
  FPastaAvulsa = std::make_unique<TPastaIndexada>(getCaminhoNuv7());
  return *FPastaAvulsa;
}

TNuvDownloadModuloList TNuvDown::createModulosFromXml(std::shared_ptr<INUVVerbose> log,
                                                      std::shared_ptr<INUVProgressBar> pgbr) {
  if (log) log->Add("Obtendo Lista de Atualizações");
  const std::string texto = obtemTexto();
  // The first pass only counts lines, to size the vector and the progress bar. An over-long list
  // therefore throws before any module is built.
  const std::size_t total = ForEachLinhaLista(texto, nullptr);

  if (GuardaCopiaDaLista()) {
    std::string copia;
    // The copy ends every line with CR LF, whatever breaks the reply used, and carries no
    // byte-order mark.
    ForEachLinhaLista(texto, [&](std::string_view linha) {
      copia += linha;
      copia += "\r\n";
    });
    platform::WriteFileAtomic(getCaminhoNuv7() + kArquivoLista, copia);
  }

  // One scan of the executable's folder and one repository address for the whole list.
  const TPastaIndexada pastaDaLista(getCaminhoNuv7());
  const std::string urlDaLista = getURL();
  // The guard's destructor clears both pointers however the function leaves, so they never outlive
  // these locals.
  struct Lista {
    TNuvDown& self;
    ~Lista() {
      self.FPastaDaLista = nullptr;
      self.FUrlDaLista = nullptr;
    }
  } lista{*this};
  FPastaDaLista = &pastaDaLista;
  FUrlDaLista = &urlDaLista;

  TNuvDownloadModuloList modulos;
  modulos.reserve(total + 1);
  // The one extra progress step is the final StepIt taken after all list lines.
  if (pgbr) pgbr->SetMax(static_cast<int32_t>(total + 1));

  std::size_t numero = 0;
  std::vector<std::string> campos;
  ForEachLinhaLista(texto, [&](std::string_view linha) {
    ++numero;
    campos = CamposDaLinha(linha);
    // Validation runs outside the try, so a malformed line aborts the whole list, unlike a file
    // name that cannot be told apart.
    ValidaCamposDaLinha(campos, numero, linha);
    std::unique_ptr<TNuvDownloadModulo> modulo;
    try {
      modulo = createModuloFromRec(campos, log);
    } catch (const TNUVException& e) {
      // A module whose installed file cannot be told (two names that differ only in case) is
      // left as it is, and says why; the other modules go on.
      modulo = std::make_unique<TNuvDownloadModulo>();
      modulo->nome = campos[0];
      modulo->versaoSite = campos[1];
      modulo->nomeSite = NomeComVersao(modulo->nome, modulo->versaoSite);
      modulo->uri = urlDaLista + modulo->nomeSite;
      // The module is not to be updated, but its site name, address and hash are filled in so it
      // can still be shown.
      modulo->atualizar = false;
      if (campos.size() >= 3 && net::IsSha256Hex(campos[2])) modulo->sha256 = platform::LowerAscii(campos[2]);
      const std::string mensagem = "Módulo " + modulo->nome + " não verificado: " + e.what();
      if (log) log->Add(mensagem);
      platform::WriteEventLog(platform::ExeFileName(), platform::TEventType::Error, mensagem, false);
    }
    modulos.push_back(std::move(modulo));
    if (pgbr) pgbr->StepIt();
  });

  // The two server-versioned modules are added only when both a log and a progress bar are given.
  if (log && pgbr) {
    modulos.push_back(createModuloNuv8(log));
    modulos.push_back(createModuloNuvweb(log));
  }
  if (pgbr) pgbr->StepIt();
  return modulos;
}

std::unique_ptr<TNuvDownloadModulo> TNuvDown::createModuloFromXml(std::shared_ptr<INUVVerbose> log,
                                                                  const std::string& nome) {
  const std::string procurado = platform::LowerAscii(nome);
  // These two names are never looked up in the list: they go straight to the version services,
  // without a download.
  if (procurado == "nuvweb") return createModuloNuvweb(log);
  if (procurado == "nuv8") return createModuloNuv8(log);

  if (log) log->Add("Acessando " + net::EnderecoSemCredenciais(getURL() + kArquivoLista));
  const std::vector<std::string> linhas = SplitLinhasLista(obtemTexto());
  for (std::size_t i = 0; i < linhas.size(); ++i) {
    std::vector<std::string> campos = CamposDaLinha(linhas[i]);
    // An empty field list has fewer than two fields, so this throws with the line number before
    // campos[0] is read.
    if (campos.empty()) ValidaCamposDaLinha(campos, i + 1, linhas[i]);
    if (platform::LowerAscii(campos[0]) != procurado) continue;
    // Only the first matching line is validated, so malformed lines for other modules do not stop
    // the search.
    ValidaCamposDaLinha(campos, i + 1, linhas[i]);
    return createModuloFromRec(campos, nullptr);
  }
  return nullptr;
}

std::unique_ptr<TNuvDownloadModulo> TNuvDown::createModuloFromRec(
    const std::vector<std::string>& campos, std::shared_ptr<INUVVerbose> log) {
  // The fields are validated again with number 0, since callers may pass them from anywhere; the
  // message quotes them rejoined with ";".
  ValidaCamposDaLinha(campos, 0, platform::JoinDelimited(campos, ';'));
  auto modulo = std::make_unique<TNuvDownloadModulo>();
  modulo->nome = campos[0];
  modulo->versaoSite = campos[1];
  // A third field of 64 hexadecimal digits is the published file's SHA-256; any other is ignored.
  if (campos.size() >= 3 && net::IsSha256Hex(campos[2])) modulo->sha256 = platform::LowerAscii(campos[2]);
  if (log) log->Add("Verificando Versão Local do Módulo " + modulo->nome);
  modulo->versaoLocal = getVersaoLocal(modulo->nome);
  modulo->nomeSite = NomeComVersao(modulo->nome, modulo->versaoSite);
  modulo->nomeLocal = NomeComVersao(modulo->nome, modulo->versaoLocal);
  // A module is offered only when checkExists and then checkVersoes both agree.
  modulo->atualizar = checkExists(*modulo) && checkVersoes(*modulo);
  // Within a list, the shared address spares a debugger check per module.
  modulo->uri = (FUrlDaLista != nullptr ? *FUrlDaLista : getURL()) + modulo->nomeSite;
  return modulo;
}

bool TNuvDown::checkExists(const TNuvDownloadModulo& modulo) {
  // Only the data package depends on an installed file: it is offered only where NUVDADOS.exe
  // exists, in any letter case.
  if (platform::LowerAscii(modulo.nome) != "nuvdados.zip") return true;
  return pasta().Existe("NUVDADOS.exe");
}

bool TNuvDown::checkVersoes(const TNuvDownloadModulo& modulo) {
  return TNUVVersao::checkVersoes(modulo.versaoLocal, modulo.versaoSite);
}

std::string TNuvDown::getCaminhoNuv7() { return FPastaExecutavel; }

std::string TNuvDown::getVersaoLocal(const std::string& nome) {
  std::string arquivo = nome;
  const std::string ext = ExtensaoDoNome(nome);
  // A .zip module's version is read from the .exe of the same stem, so "Mod.ZIP" reads "Mod.exe".
  if (platform::LowerAscii(ext) == ".zip") arquivo.replace(arquivo.size() - ext.size(), ext.size(), ".exe");
  const TPastaIndexada& instalados = pasta();
  // Not there: no version, and no need to open anything.
  if (!instalados.Existe(arquivo)) return "0.0.0.0";
  // Arquivo gives the name as spelled on disk, so a file differing only in case is still opened.
  return TNUVVersao::GetVersion(instalados.Arquivo(arquivo));
}

std::unique_ptr<TNuvDownloadModulo> TNuvDown::createModuloNuv8(std::shared_ptr<INUVVerbose> log) {
  auto modulo = std::make_unique<TNuvDownloadModulo>();
  modulo->nome = "nuv";
  modulo->nomeSite = "nuv";
  TVerificaVersaoDisponivelWeb disponivel;
  TVerificaVersaoInstaladaWeb instalada;
  TNuvFindNuvweb finder(getCaminhoNuv7() + "nuvcon.ini");

  if (log) log->Add("Verificando Versão Disponível do NUV8");
  // Without the published version there is nothing to compare: this failure is the caller's.
  modulo->versaoSite = disponivel.getVersaoDisponivel(
      FRepositorio == TNuvDownRepositorio::REPO_VERSAO ? kNuvVersao : kNuvOutros);
  // A failure reading the installed version only clears atualizar and is logged.
  try {
    if (log) log->Add("Verificando Versão Local do NUV8 em " + finder.getUrl());
    modulo->versaoLocal = instalada.getVersaoInstalada(finder.getUrl() + "/nuv/versao");
    modulo->atualizar = checkVersoes(*modulo);
  } catch (const std::exception& e) {
    if (log) log->Add(e.what());
    modulo->atualizar = false;
  }
  return modulo;
}

std::unique_ptr<TNuvDownloadModulo> TNuvDown::createModuloNuvweb(std::shared_ptr<INUVVerbose> log) {
  auto modulo = std::make_unique<TNuvDownloadModulo>();
  modulo->nome = "nuvweb";
  modulo->nomeSite = "nuvweb";
  TVerificaVersaoDisponivelWeb disponivel;
  TVerificaVersaoInstaladaWeb instalada;
  TNuvFindNuvweb finder(getCaminhoNuv7() + "nuvcon.ini");
  // Unlike NUV8, a failure fetching the published version is also caught here and leaves atualizar
  // false.
  try {
    if (log) log->Add("Verificando Versão Local do NUVWeb em " + finder.getUrl());
    modulo->versaoLocal = instalada.getVersaoInstalada(finder.getUrl() + "/nuvweb/versao");
    if (log) log->Add("Verificando Versão Disponível do NUVWeb");
    modulo->versaoSite = disponivel.getVersaoDisponivel(
        FRepositorio == TNuvDownRepositorio::REPO_VERSAO ? kNuvwebVersao : kNuvwebOutros);
    modulo->atualizar = checkVersoes(*modulo);
  } catch (const std::exception& e) {
    if (log) log->Add(e.what());
    modulo->atualizar = false;
  }
  return modulo;
}

}  // namespace nuv
