/*
 * Draws the progress of a cycle for "/ATUALIZAR". The cycle calls Linha, Etapa, Progresso and
 * FimEtapa through the callbacks of Acompanhamento, and each call holds one mutex so output from
 * several threads never interleaves. Etapa starts a step and resets the counters and the clock,
 * Progresso stores the counters and redraws under a throttle, and FimEtapa erases the bar; Linha
 * erases the bar, prints its line and redraws the bar beneath it. The bar text comes from the
 * stateless TextoBarra, so it can be checked without a stream.
 */
#include "service/PainelProgresso.h"

#include <algorithm>
#include <cstdio>

namespace nuv {
namespace {

// One decimal, with the point swapped for a comma: 1.5 gives "1,5".
std::string UmaCasa(double valor) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", valor);
  std::string s = buf;
  std::replace(s.begin(), s.end(), '.', ',');
  return s;
}

// "H:MM:SS" from one hour up, else "MM:SS": 3725 s gives "1:02:05" and 65 s gives "01:05".
std::string TextoDuracao(int64_t segundos) {
  char buf[32];
  if (segundos >= 3600) {
    std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", static_cast<long long>(segundos / 3600),
                  static_cast<long long>(segundos / 60 % 60), static_cast<long long>(segundos % 60));
  } else {
    std::snprintf(buf, sizeof buf, "%02lld:%02lld", static_cast<long long>(segundos / 60),
                  static_cast<long long>(segundos % 60));
  }
  return buf;
}

// Width of a UTF-8 text in terminal cells (one per character).
size_t Largura(const std::string& s) {
  size_t n = 0;
  // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so each code point counts
  // as one cell.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

// Exact bytes below 1024; otherwise divides by 1024 until under 1024 or at TB: 1572864 gives 1536
// kB, then "1,5 MB". Larger sizes stay in TB.
std::string TextoTamanho(int64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + " B";
  const char* unidades[] = {"kB", "MB", "GB", "TB"};
  double valor = static_cast<double>(bytes) / 1024.0;
  int u = 0;
  while (valor >= 1024.0 && u < 3) {
    valor /= 1024.0;
    ++u;
  }
  return UmaCasa(valor) + " " + unidades[u];
}

// Widths under 20 are raised to 20; without a clock steady_clock is used, and tests can pass a
// fixed one.
TPainelProgresso::TPainelProgresso(std::ostream& out, bool terminal, int colunas, Relogio relogio)
    : out_(out), terminal_(terminal), colunas_(std::max(colunas, 20)), relogio_(std::move(relogio)) {
  if (!relogio_) relogio_ = [] { return std::chrono::steady_clock::now(); };
}

std::string TPainelProgresso::TextoBarra(TEtapa tipo, const std::string& nomeSite, int64_t feito, int64_t total,
                                         std::chrono::steady_clock::duration decorrido, int colunas) {
  const bool bytes = tipo == TEtapa::Download;
  const double segundos = std::chrono::duration<double>(decorrido).count();
  std::string detalhe;
  if (total > 0) {
    // Clamped to [0, total], so an overshoot shows 100% and a negative count 0%.
    const int64_t parte = std::clamp<int64_t>(feito, 0, total);
    const int percentual = static_cast<int>(parte * 100 / total);
    // Pads to three digits so the details don't shift as the number grows: 5 gives "  5%".
    detalhe = (percentual < 10 ? "  " : percentual < 100 ? " " : "") + std::to_string(percentual) + "%";
    if (bytes) detalhe += "  " + TextoTamanho(parte) + " de " + TextoTamanho(total);
    if (segundos > 0 && parte > 0) {
      const double taxa = static_cast<double>(parte) / segundos;
      if (bytes) detalhe += "  " + TextoTamanho(static_cast<int64_t>(taxa)) + "/s";
      // Time left assumes the average rate so far: 25 of 100 MB in 10 s is 2,5 MB/s, and 75 / 2,5
      // gives "restam 00:30"; the +0.5 rounds to the nearest second.
      detalhe += "  restam " + TextoDuracao(static_cast<int64_t>(static_cast<double>(total - parte) / taxa + 0.5));
    }
  } else if (bytes) {
    detalhe = TextoTamanho(std::max<int64_t>(feito, 0));
    if (segundos > 0 && feito > 0) {
      detalhe += "  " + TextoTamanho(static_cast<int64_t>(static_cast<double>(feito) / segundos)) + "/s";
    }
  }
  std::string rotulo = (bytes ? "Baixando " : "Instalando ") + nomeSite;
  // Room for the bar itself: what the label and the details leave, between 10 and 40 cells.
  const int resto = colunas - 1 - static_cast<int>(Largura(rotulo) + Largura(detalhe)) - 4;
  const int largura = std::clamp(resto, 10, 40);
  std::string barra = " [";
  // No total: the bar is all dashes.
  const int cheios = total > 0 ? static_cast<int>(std::clamp<int64_t>(feito, 0, total) * largura / total) : 0;
  barra += std::string(static_cast<size_t>(cheios), '#') + std::string(static_cast<size_t>(largura - cheios), '-');
  barra += "] ";
  std::string texto = rotulo + barra + detalhe;
  // Never wider than the terminal: a line that wraps could not be redrawn in place.
  if (static_cast<int>(Largura(texto)) > colunas - 1) {
    std::string cortado;
    size_t n = 0;
    for (unsigned char c : texto) {
      // Stops at the first code point past colunas - 1, so a multibyte character is never split.
      if ((c & 0xC0) != 0x80 && ++n > static_cast<size_t>(colunas - 1)) break;
      cortado += static_cast<char>(c);
    }
    texto = cortado;
  }
  return texto;
}

void TPainelProgresso::Apagar() {
  // Carriage return plus erase-to-end-of-line, sent only while a bar is on screen.
  if (terminal_ && desenhada_) out_ << "\r\033[K";
  desenhada_ = false;
}

void TPainelProgresso::Desenhar() {
  const auto agora = relogio_();
  // Feeds the throttle in Progresso.
  ultimoDesenho_ = agora;
  out_ << "\r" << TextoBarra(tipo_, nomeSite_, feito_, total_, agora - inicio_, colunas_) << "\033[K" << std::flush;
  desenhada_ = true;
}

void TPainelProgresso::Linha(const std::string& mensagem) {
  std::lock_guard<std::mutex> lock(mutex_);
  Apagar();
  out_ << mensagem << "\n";
  // The bar returns under the new line only during a step; otherwise the line is just flushed.
  if (terminal_ && ativa_) {
    Desenhar();
  } else {
    out_ << std::flush;
  }
}

void TPainelProgresso::Etapa(TEtapa tipo, const std::string& nomeSite) {
  std::lock_guard<std::mutex> lock(mutex_);
  ativa_ = true;
  tipo_ = tipo;
  nomeSite_ = nomeSite;
  feito_ = 0;
  total_ = 0;
  inicio_ = relogio_();
  // Off a terminal nothing is drawn, but the counters are still kept.
  if (terminal_) Desenhar();
}

void TPainelProgresso::Progresso(int64_t feito, int64_t total) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!ativa_) return;
  feito_ = feito;
  total_ = total;
  if (!terminal_) return;
  // Calls within kIntervaloMinimo of the last draw only store the counters; the next draw shows
  // the latest values.
  if (relogio_() - ultimoDesenho_ < kIntervaloMinimo) return;
  Desenhar();
}

void TPainelProgresso::FimEtapa() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!ativa_) return;
  ativa_ = false;
  Apagar();
  out_ << std::flush;
}

// The callbacks capture this, so the panel must outlive every cycle that uses them.
TAcompanhamento TPainelProgresso::Acompanhamento() {
  TAcompanhamento a;
  a.linha = [this](const std::string& m) { Linha(m); };
  a.etapa = [this](TEtapa t, const std::string& n) { Etapa(t, n); };
  a.progresso = [this](int64_t f, int64_t t) { Progresso(f, t); };
  a.fimEtapa = [this] { FimEtapa(); };
  return a;
}

}  // namespace nuv
