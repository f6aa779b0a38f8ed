#include "installers/NuvAtualizaModuloZip.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "contracts/NUVException.h"
#include "installers/InstallJournal.h"
#include "platform/InstallFiles.h"
#include "platform/Text.h"
#include "platform/Utf8Path.h"

namespace nuv {
namespace {

namespace fs = std::filesystem;

std::string ModuloAberto(const std::string& target) {
  return "Módulo Aberto: \"" + target +
         "\r\nNão foi possível Instalar a atualização do módulo pois ele está sendo utilizado";
}

// The names in a folder, by their lower-cased form; the install's own files left out.
std::map<std::string, std::vector<std::string>> NomesPorCaixa(const std::string& pasta) {
  std::map<std::string, std::vector<std::string>> nomes;
  std::error_code ec;
  for (fs::directory_iterator it(platform::Utf8Path(pasta), ec), end; !ec && it != end; it.increment(ec)) {
    std::string nome = platform::PathUtf8(it->path().filename());
    if (nome.rfind(".~nuvinst", 0) == 0) continue;
    nomes[platform::LowerAscii(nome)].push_back(std::move(nome));
  }
  return nomes;
}

std::string Resolver(const std::map<std::string, std::vector<std::string>>& nomes, const std::string& pasta,
                     const std::string& nome) {
  const auto it = nomes.find(platform::LowerAscii(nome));
  if (it == nomes.end()) return {};
  for (const auto& n : it->second) {
    if (n == nome) return n;
  }
  if (it->second.size() == 1) return it->second.front();
  std::string lista;
  for (const auto& n : it->second) lista += (lista.empty() ? "\"" : ", \"") + n + "\"";
  throw TNUVException("Há mais de um arquivo para \"" + nome + "\" em \"" + pasta +
                      "\", diferentes só em maiúsculas e minúsculas: " + lista + ". Nada foi instalado.");
}

// One swap of the install and how far it went, so that it can be undone.
struct Troca {
  TZipStagedFile* staged = nullptr;
  std::string instalado;  // full path, empty when nothing is installed under the name
  std::string final;      // full path
  std::unique_ptr<platform::TExclusiveFile> guardaOld;  // holds the previous ".old" meanwhile
  bool oldGuardado = false;
  bool instaladoMovido = false;
  bool novoNoLugar = false;
};

// Undoes the swaps in reverse order; false when something could not be put back.
bool Desfazer(std::vector<Troca>& trocas) {
  bool ok = true;
  auto volta = [&ok](const std::string& de, const std::string& para) {
    std::error_code ec;
    fs::rename(platform::Utf8Path(de), platform::Utf8Path(para), ec);
    if (ec) ok = false;
  };
  for (auto it = trocas.rbegin(); it != trocas.rend(); ++it) {
    if (it->novoNoLugar) volta(it->final, it->staged->file->Path());
    if (it->instaladoMovido) volta(it->instalado + ".old", it->instalado);
    if (it->oldGuardado) volta(it->guardaOld->Path(), it->instalado + ".old");
  }
  return ok;
}

}  // namespace

std::string LocalizarArquivo(const std::string& pasta, const std::string& nome) {
  if (platform::PathKind(pasta + nome) != platform::TPathKind::None) return nome;
  return Resolver(NomesPorCaixa(pasta), pasta, nome);
}

TNuvAtualizaModuloZip::TNuvAtualizaModuloZip(TNuvDownloadModulo& modulo, std::shared_ptr<INUVProgressBar> pgbr)
    : FModulo(modulo), zip(createZipExtractor()), FPgbr(std::move(pgbr)) {}

TNuvAtualizaModuloZip::~TNuvAtualizaModuloZip() = default;

std::unique_ptr<TZipExtractor> TNuvAtualizaModuloZip::createZipExtractor() {
  auto extractor = std::make_unique<TZipExtractor>();
  extractor->SetName("zip");
  extractor->SetOnProgress([this](const TZipProgressDetails& details) { OnZipProgress(details); });
  return extractor;
}

void TNuvAtualizaModuloZip::OnZipProgress(const TZipProgressDetails& details) {
  if (FPgbr && details.kind == TZipProgressKind::zpkProgress) FPgbr->SetPosition(details.totalPercent);
}

std::string TNuvAtualizaModuloZip::ArquivoInstalado(const std::string& nome) const {
  const auto it = FInstalados.find(platform::LowerAscii(nome));
  return it == FInstalados.end() ? std::string() : it->second;
}

void TNuvAtualizaModuloZip::execute(const std::string& pasta) {
  FInstalados.clear();
  // The archive is read and, when damaged, deleted: its name must not lead out of the folder.
  if (FModulo.nome.empty() || ZipEntryFileName(FModulo.nome) != FModulo.nome) {
    throw TNUVException("Nome de arquivo de módulo inválido: \"" + FModulo.nome + "\"");
  }
  const std::string arquivo = pasta + FModulo.nome;
  zip->SetZipFileName(arquivo);
  zip->SetExtrBaseDir(pasta);

  // An install stopped in this folder by a killed process is finished before anything else.
  TDiarioInstalacao::Recuperar(pasta);

  try {
    zip->Open();
  } catch (const TNUVException&) {
    throw;  // a readable archive that is refused (too many entries) is kept
  } catch (const std::exception&) {
    if (std::error_code rm; fs::remove(platform::Utf8Path(arquivo), rm)) {
      throw TNUVException("Arquivo Corrompido: Inicie a Atualização Novamente.");
    }
    throw;
  }

  // Everything that can be known before writing is checked before writing.
  zip->CheckEntries();
  const auto nomes = NomesPorCaixa(pasta);
  const size_t maxNome = platform::MaxFileNameLength(pasta);
  std::vector<std::string> instalados;
  for (const auto& e : zip->Entries()) {
    if (e.fileName.empty()) continue;
    std::string instalado = Resolver(nomes, pasta, e.fileName);
    const size_t maior = std::max(e.fileName.size(), instalado.size()) + 4;  // with ".old"
    if (maior > maxNome) {
      throw TNUVException("O arquivo compactado \"" + arquivo + "\" tem a entrada \"" + e.storedName +
                          "\" com um nome longo demais para a pasta \"" + pasta + "\" (" +
                          std::to_string(maior) + " bytes com \".old\", o limite é " + std::to_string(maxNome) +
                          ").");
    }
    instalados.push_back(std::move(instalado));
  }
  zip->CheckFreeSpace();
  platform::KillPointForTests("antes-de-preparar");

  if (FPgbr) FPgbr->SetMax(100);
  std::vector<TZipStagedFile> staged = zip->Stage();
  platform::KillPointForTests("preparado");

  std::vector<Troca> trocas(staged.size());
  std::vector<TTrocaPlanejada> plano;
  for (size_t i = 0; i < staged.size(); ++i) {
    trocas[i].staged = &staged[i];
    trocas[i].final = pasta + staged[i].entry->fileName;
    if (!instalados[i].empty()) trocas[i].instalado = pasta + instalados[i];
    plano.push_back({staged[i].file->Name(), instalados[i], staged[i].entry->fileName});
  }
  TDiarioInstalacao::Gravar(pasta, FModulo.nome, plano);
  platform::KillPointForTests("diario");

  try {
    for (auto& t : trocas) {
      if (!t.instalado.empty()) {
        const std::string old = t.instalado + ".old";
        // The previous ".old" copy is kept aside until the install is through.
        if (const auto kind = platform::PathKind(old);
            kind == platform::TPathKind::File || kind == platform::TPathKind::Other) {
          t.guardaOld = std::make_unique<platform::TExclusiveFile>(pasta, TZipExtractor::kTempPrefix);
          std::error_code ec;
          fs::rename(platform::Utf8Path(old), platform::Utf8Path(t.guardaOld->Path()), ec);
          if (ec) throw TNUVException(ModuloAberto(t.instalado));
          t.oldGuardado = true;
        }
        std::error_code ec;
        fs::rename(platform::Utf8Path(t.instalado), platform::Utf8Path(old), ec);
        if (ec) throw TNUVException(ModuloAberto(t.instalado));
        t.instaladoMovido = true;
      }
      std::error_code ec;
      fs::rename(platform::Utf8Path(t.staged->file->Path()), platform::Utf8Path(t.final), ec);
      if (ec) throw TNUVException(ModuloAberto(t.final));
      t.novoNoLugar = true;
      platform::KillPointForTests("trocando");
    }
  } catch (...) {
    if (Desfazer(trocas)) {
      TDiarioInstalacao::Remover(pasta);
    } else {
      // What could not be put back is finished by the journal at the next attempt.
      for (auto& s : staged) s.file->Keep();
    }
    throw;
  }
  platform::SyncFolder(pasta);
  platform::KillPointForTests("trocado");
  TDiarioInstalacao::Remover(pasta);
  for (const auto& t : trocas) FInstalados[platform::LowerAscii(t.staged->entry->fileName)] = t.final;
}

}  // namespace nuv
