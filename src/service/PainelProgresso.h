#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>

#include "service/AtualizadorNUV.h"

namespace nuv {

// What "/ATUALIZAR" shows while it works. On a terminal: each activity-log line as it is
// written and, below it, one bar redrawn in place for the download or install in progress
// (percentage, size, rate and time left), at most 10 times a second. Otherwise: the lines
// only, one per line, nothing redrawn.
class TPainelProgresso {
 public:
  using Relogio = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::milliseconds kIntervaloMinimo{100};

  TPainelProgresso(std::ostream& out, bool terminal, int colunas = 80, Relogio relogio = {});

  void Linha(const std::string& mensagem);
  void Etapa(TEtapa tipo, const std::string& nomeSite);
  void Progresso(int64_t feito, int64_t total);
  void FimEtapa();

  // The callbacks that feed this display from a cycle.
  TAcompanhamento Acompanhamento();

  // The text of the bar for the given state (no terminal control sequences).
  static std::string TextoBarra(TEtapa tipo, const std::string& nomeSite, int64_t feito, int64_t total,
                                std::chrono::steady_clock::duration decorrido, int colunas);

 private:
  void Desenhar();
  void Apagar();

  std::ostream& out_;
  bool terminal_;
  int colunas_;
  Relogio relogio_;
  std::mutex mutex_;
  bool ativa_ = false;
  bool desenhada_ = false;
  TEtapa tipo_ = TEtapa::Download;
  std::string nomeSite_;
  int64_t feito_ = 0;
  int64_t total_ = 0;
  std::chrono::steady_clock::time_point inicio_{};
  std::chrono::steady_clock::time_point ultimoDesenho_{};
};

// "1,5 MB", "320 B": a size with one decimal, in units of 1024.
std::string TextoTamanho(int64_t bytes);

}  // namespace nuv
