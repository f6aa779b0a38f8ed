/*
 * Parses the published module list. ForEachLinhaLista walks the lines without copying and enforces
 * the line cap, and SplitLinhasLista copies those lines. CamposDaLinha splits a line at ";", and
 * ValidaCamposDaLinha rejects names and versions unfit for paths. NomeComVersao builds the
 * versioned file name used both on the site and locally.
 */
#include "catalogue/ListaModulos.h"

#include "contracts/NUVException.h"
#include "platform/DelimitedText.h"
#include "platform/Text.h"

namespace nuv {
namespace {

// A line quoted in an error message: printable ASCII only, cut to a readable length.
std::string LinhaParaMensagem(std::string_view linha) {
  constexpr std::size_t kMax = 80;
  std::string out;
  // Keeps at most 80 characters and turns control and non-ASCII bytes into '?', so the message
  // stays one readable line.
  for (std::size_t i = 0; i < linha.size() && i < kMax; ++i) {
    auto c = static_cast<unsigned char>(linha[i]);
    out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
  }
  if (linha.size() > kMax) out += "...";
  return out;
}

bool TemControleOuBarra(std::string_view s) {
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    // Control bytes and both separators are refused, so a name cannot leave its folder or break a
    // log line.
    if (c < 0x20 || c == 0x7F || ch == '/' || ch == '\\') return true;
  }
  return false;
}

[[noreturn]] void LinhaInvalida(std::size_t numeroLinha, std::string_view linha,
                                const std::string& motivo) {
  // Number 0 stands for a line without a number, as from createModuloFromRec; the message then
  // leaves the number out.
  const std::string numero = numeroLinha > 0 ? std::to_string(numeroLinha) + " " : "";
  throw TNUVException("Linha " + numero + "da lista de atualizações inválida (" + motivo + "): \"" +
                      LinhaParaMensagem(linha) + "\"");
}

}  // namespace

std::size_t ForEachLinhaLista(std::string_view texto, const std::function<void(std::string_view)>& fn) {
  static constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (texto.substr(0, kBom.size()) == kBom) texto.remove_prefix(kBom.size());

  std::size_t linhas = 0;
  auto uma = [&](std::string_view linha) {
    // The check comes before the count, so exactly kMaxLinhasLista lines pass and the next line
    // throws.
    if (linhas >= kMaxLinhasLista) {
      throw TNUVException("Lista de atualizações com mais de " + std::to_string(kMaxLinhasLista) + " linhas");
    }
    ++linhas;
    // A null fn only counts lines; NuvDown uses this to size its list.
    if (fn) fn(linha);
  };
  std::size_t inicio = 0;
  // Stopping at the end means a trailing break adds no line, while "a\n\nb" still yields an empty
  // middle line.
  while (inicio < texto.size()) {
    const std::size_t fim = texto.find_first_of("\r\n", inicio);
    if (fim == std::string_view::npos) {
      uma(texto.substr(inicio));
      break;
    }
    uma(texto.substr(inicio, fim - inicio));
    // CR LF is one break, while each lone CR or LF is a break of its own, so "a\r\rb" gives three
    // lines.
    inicio = fim + ((texto[fim] == '\r' && fim + 1 < texto.size() && texto[fim + 1] == '\n') ? 2 : 1);
  }
  return linhas;
}

std::vector<std::string> SplitLinhasLista(std::string_view texto) {
  std::vector<std::string> linhas;
  ForEachLinhaLista(texto, [&](std::string_view linha) { linhas.emplace_back(linha); });
  return linhas;
}

std::vector<std::string> CamposDaLinha(std::string_view linha) {
  return platform::SplitDelimited(linha, ';');
}

void ValidaCamposDaLinha(const std::vector<std::string>& campos, std::size_t numeroLinha,
                         std::string_view linha) {
  if (campos.size() < 2) LinhaInvalida(numeroLinha, linha, "menos de dois campos");
  const std::string& nome = campos[0];
  if (nome.empty() || nome == "." || nome == ".." || TemControleOuBarra(nome)) {
    LinhaInvalida(numeroLinha, linha, "nome de módulo inválido");
  }
  if (TemControleOuBarra(campos[1])) LinhaInvalida(numeroLinha, linha, "versão inválida");
}

std::string ExtensaoDoNome(const std::string& nome) {
  auto ponto = nome.rfind('.');
  auto barra = nome.find_last_of("/\\");
  // A dot before the last separator belongs to a folder name, so "v1.2/mod" has no extension.
  if (ponto == std::string::npos || (barra != std::string::npos && ponto < barra)) return {};
  return nome.substr(ponto);
}

std::string NomeComVersao(const std::string& nome, const std::string& versao) {
  const std::string ext = ExtensaoDoNome(nome);
  // Built in one allocation of the exact size: a list holds two such names per module.
  std::string out;
  out.reserve(nome.size() + 1 + versao.size());
  // "Mod.ZIP" with "1.2" gives "Mod-1.2.zip"; a name without an extension is kept whole, so "mod"
  // gives "mod-1.2".
  out.append(nome, 0, nome.size() - ext.size());
  out += '-';
  out += versao;
  out += platform::LowerAscii(ext);
  return out;
}

}  // namespace nuv
