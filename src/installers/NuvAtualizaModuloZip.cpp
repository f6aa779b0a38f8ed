#include "installers/NuvAtualizaModuloZip.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "contracts/NUVException.h"

namespace nuv {
namespace {

bool PathExists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

TNuvAtualizaModuloZip::TNuvAtualizaModuloZip(TNuvDownloadModulo& modulo,
                                             std::shared_ptr<INUVProgressBar> pgbr)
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

void TNuvAtualizaModuloZip::execute(const std::string& pasta) {
  // The archive is read and, when damaged, deleted: its name must not lead out of the folder.
  if (FModulo.nome.empty() || ZipEntryFileName(FModulo.nome) != FModulo.nome) {
    throw TNUVException("Nome de arquivo de módulo inválido: \"" + FModulo.nome + "\"");
  }
  const std::string arquivo = pasta + FModulo.nome;
  zip->SetZipFileName(arquivo);
  zip->SetExtrBaseDir(pasta);

  try {
    zip->Open();
  } catch (const TNUVException&) {
    throw;  // a readable archive that is refused (too many entries) is kept
  } catch (const std::exception&) {
    if (std::remove(arquivo.c_str()) == 0) {
      throw TNUVException("Arquivo Corrompido: Inicie a Atualização Novamente.");
    }
    throw;
  }

  // Nothing is renamed when the extraction could not take place anyway.
  zip->CheckFreeSpace();

  for (const auto& entry : zip->Entries()) {
    if (entry.fileName.empty()) continue;
    const std::string target = pasta + entry.fileName;
    if (!PathExists(target)) continue;
    const std::string old = target + ".old";
    if (PathExists(old)) ::unlink(old.c_str());
    if (::rename(target.c_str(), old.c_str()) != 0) {
      throw TNUVException("Módulo Aberto: \"" + target +
                          "\r\nNão foi possível Instalar a atualização do módulo pois ele está sendo utilizado");
    }
  }

  if (FPgbr) FPgbr->SetMax(100);
  zip->Extract();
}

}  // namespace nuv
