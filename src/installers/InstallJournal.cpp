/*
 * Writes, reads and replays the install journal, a tab-separated text file: a header line, a
 * MODULO line, one TROCA line per planned replacement, and a closing FIM line. Gravar builds it in
 * an exclusive temporary file and renames it into place, so a reader finds either no journal or a
 * whole one. Recuperar rolls a complete journal forward by doing each replacement whose staged
 * file still exists. It then removes the journal, deletes every leftover temporary file in the
 * folder and returns a one-line summary.
 */
#include "installers/InstallJournal.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "contracts/NUVException.h"
#include "platform/Utf8Path.h"
#include "installers/ZipExtractor.h"
#include "platform/InstallFiles.h"

namespace nuv {
namespace {

namespace fs = std::filesystem;

constexpr const char* kCabecalho = "NUVINST 1";
constexpr const char* kFim = "FIM";

// Splits on every tab and keeps empty fields: "TROCA\ta\t\tb" gives four fields, the third empty;
// a line without a tab gives one field.
std::vector<std::string> Campos(const std::string& line) {
  std::vector<std::string> out;
  std::string::size_type start = 0;
  for (;;) {
    const auto tab = line.find('\t', start);
    out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return out;
    start = tab + 1;
  }
}

// A plain file name of the folder: nothing that leads elsewhere.
bool NomeSimples(const std::string& nome) {
  // Empty, ".", ".." and any name containing '/' are refused.
  return !nome.empty() && nome != "." && nome != ".." && nome.find('/') == std::string::npos;
}

struct Diario {
  bool completo = false;
  std::string modulo;
  std::vector<TTrocaPlanejada> trocas;
};

Diario Ler(const std::string& caminho) {
  Diario d;
  std::ifstream in(platform::Utf8Path(caminho), std::ios::binary);
  std::string line;
  // A missing or unreadable file, or a wrong header, gives an empty journal with completo false.
  if (!std::getline(in, line) || line != kCabecalho) return d;
  while (std::getline(in, line)) {
    const auto campos = Campos(line);
    if (campos.size() == 2 && campos[0] == "MODULO") {
      d.modulo = campos[1];
    } else if (campos.size() == 4 && campos[0] == "TROCA" && NomeSimples(campos[1]) && NomeSimples(campos[3]) &&
               (campos[2].empty() || NomeSimples(campos[2]))) {
      d.trocas.push_back({campos[1], campos[2], campos[3]});
    } else if (campos.size() == 1 && campos[0] == kFim) {
      d.completo = true;
      break;
    } else {
      // Any unexpected line stops reading with completo still false, so a journal that was cut
      // short or altered is discarded rather than replayed.
      break;
    }
  }
  return d;
}

bool IsTemporario(const std::string& nome) {
  return nome.rfind(TZipExtractor::kTempPrefix, 0) == 0;
}

void Renomear(const std::string& de, const std::string& para) {
  std::error_code ec;
  fs::rename(platform::Utf8Path(de), platform::Utf8Path(para), ec);
  if (ec) {
    throw TNUVException("Não foi possível concluir a instalação interrompida: \"" + de + "\" para \"" + para +
                        "\": " + ec.message());
  }
}

}  // namespace

void TDiarioInstalacao::Gravar(const std::string& pasta, const std::string& modulo,
                               const std::vector<TTrocaPlanejada>& trocas) {
  std::ostringstream text;
  text << kCabecalho << '\n' << "MODULO\t" << modulo << '\n';
  for (const auto& t : trocas) text << "TROCA\t" << t.temporario << '\t' << t.instalado << '\t' << t.final << '\n';
  text << kFim << '\n';
  const std::string bytes = text.str();
  platform::TExclusiveFile arquivo(pasta, TZipExtractor::kTempPrefix);
  arquivo.Write(bytes.data(), bytes.size());
  arquivo.SyncAndClose();
  std::error_code ec;
  fs::rename(platform::Utf8Path(arquivo.Path()), platform::Utf8Path(pasta + kNome), ec);
  if (ec) {
    throw TNUVException("Não foi possível gravar o diário de instalação em \"" + pasta + "\": " + ec.message());
  }
  arquivo.Keep();
  platform::SyncFolder(pasta);
}

void TDiarioInstalacao::Remover(const std::string& pasta) {
  std::error_code ec;
  fs::remove(platform::Utf8Path(pasta + kNome), ec);
  platform::SyncFolder(pasta);
}

std::string TDiarioInstalacao::Recuperar(const std::string& pasta) {
  const std::string caminho = pasta + kNome;
  std::string resumo;
  size_t concluidas = 0;
  if (platform::PathKind(caminho) != platform::TPathKind::None) {
    const Diario d = Ler(caminho);
    if (d.completo) {
      for (const auto& t : d.trocas) {
        const std::string temporario = pasta + t.temporario;
        // A staged file that was already moved to its final name means that replacement was done
        // before the stop, so it is skipped and not counted.
        if (platform::PathKind(temporario) != platform::TPathKind::File) continue;  // already in place
        if (!t.instalado.empty() && platform::PathKind(pasta + t.instalado) != platform::TPathKind::None) {
          // Renomear throws on failure, and Remover below is then not reached, so the journal
          // stays for the next attempt.
          Renomear(pasta + t.instalado, pasta + t.instalado + ".old");
        }
        Renomear(temporario, pasta + t.final);
        ++concluidas;
      }
      platform::SyncFolder(pasta);
      resumo = "Instalação interrompida do módulo " + d.modulo + " concluída: " + std::to_string(concluidas) +
               " de " + std::to_string(d.trocas.size()) + " arquivo(s) colocado(s) no lugar";
    } else {
      // Only a journal that was renamed into place whole counts; this cannot normally happen.
      resumo = "Diário de instalação incompleto descartado";
    }
    Remover(pasta);
  }

  size_t removidos = 0;
  std::error_code ec;
  // Iteration errors end the sweep silently. Each regular file whose name starts with the
  // temporary prefix is removed, and it is counted only when the removal succeeded.
  for (fs::directory_iterator it(platform::Utf8Path(pasta), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string nome = platform::PathUtf8(it->path().filename());
    if (!IsTemporario(nome) || platform::PathKind(pasta + nome) != platform::TPathKind::File) continue;
    std::error_code rm;
    if (fs::remove(platform::Utf8Path(pasta + nome), rm)) ++removidos;
  }
  if (removidos > 0) {
    if (resumo.empty()) {
      resumo = "Instalação interrompida desfeita: ";
    } else {
      resumo += "; ";
    }
    resumo += std::to_string(removidos) + " arquivo(s) temporário(s) removido(s) de \"" + pasta + "\"";
  }
  return resumo;
}

void RecuperarInstalacoesInterrompidas(const std::string& pasta, const std::function<void(const std::string&)>& log) {
  try {
    const std::string resumo = TDiarioInstalacao::Recuperar(pasta);
    if (!resumo.empty() && log) log(resumo);
  } catch (const std::exception& e) {
    // Failures, including a replacement that could not be finished, are passed to log instead of
    // being thrown.
    if (log) log(e.what());
  }
}

}  // namespace nuv
