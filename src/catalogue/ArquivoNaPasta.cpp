/*
 * Resolves a file name inside a folder by the case-insensitive rule. An exact path that exists is
 * returned at once. Otherwise an index of the folder's names, keyed by their ASCII-lower-cased
 * form, picks the single case variant. TPastaIndexada scans the folder when it is constructed, so
 * its answers reflect the folder at that moment. Procura is the one look-up behind both Arquivo
 * and Existe.
 */
#include "catalogue/ArquivoNaPasta.h"

#include <filesystem>
#include <system_error>

#include "contracts/NUVException.h"
#include "platform/Text.h"
#include "platform/Utf8Path.h"

namespace nuv {
namespace {

[[noreturn]] void Ambiguo(const std::string& pasta, const std::string& nome, const std::vector<std::string>& achados) {
  std::string lista;
  // Joins the matches with ", ", so {"A.exe", "a.EXE"} becomes "A.exe, a.EXE" in the message.
  for (const std::string& a : achados) lista += (lista.empty() ? "" : ", ") + a;
  throw TNUVException("Mais de um arquivo instalado corresponde a " + nome + " em " + pasta +
                      " (diferem só em maiúsculas e minúsculas: " + lista + ")");
}

}  // namespace

std::string ArquivoNaPasta(const std::string& pasta, const std::string& nome) {
  namespace fs = std::filesystem;
  const std::string exato = pasta + nome;
  std::error_code ec;
  // The error_code keeps an unreadable path from throwing: the path then counts as absent and the
  // index decides.
  if (fs::exists(platform::Utf8Path(exato), ec)) return exato;
  return TPastaIndexada(pasta).Arquivo(nome);
}

TPastaIndexada::TPastaIndexada(std::string pasta) : pasta_(std::move(pasta)) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // An empty folder is scanned as ".". A folder that cannot be opened leaves ec set and the index
  // empty, so every look-up falls back to pasta + nome.
  fs::directory_iterator it(platform::Utf8Path(pasta_.empty() ? std::string(".") : pasta_),
                           fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string nome = platform::PathUtf8(it->path().filename());
    // Several names can share one lower-cased key when the file system tells case apart.
    nomes_[platform::LowerAscii(nome)].push_back(std::move(nome));
  }
}

const std::string* TPastaIndexada::Procura(const std::string& nome) const {
  const auto it = nomes_.find(platform::LowerAscii(nome));
  if (it == nomes_.end()) return nullptr;
  const std::vector<std::string>& achados = it->second;
  // An exact match wins even beside other case variants, so only a name with no exact match can be
  // ambiguous.
  for (const std::string& a : achados)
    if (a == nome) return &a;
  if (achados.size() > 1) Ambiguo(pasta_, nome, achados);
  return &achados.front();
}

std::string TPastaIndexada::Arquivo(const std::string& nome) const {
  const std::string* achado = Procura(nome);
  return pasta_ + (achado != nullptr ? *achado : nome);
}

bool TPastaIndexada::Existe(const std::string& nome) const { return Procura(nome) != nullptr; }

}  // namespace nuv
