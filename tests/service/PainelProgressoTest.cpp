/*
 * Tests the progress panel. TextoBarra must format bar, percentage, sizes, rate and time left. A
 * clock the test advances proves the redraw throttling and the erase-write-redraw order around a
 * line. Without a terminal, only lines may be written.
 */
#include "service/PainelProgresso.h"

#include <gtest/gtest.h>

#include <sstream>

namespace nuv {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(PainelProgresso, BarTextGivesPercentSizeRateAndTimeLeft) {
  struct Caso {
    TEtapa tipo;
    int64_t feito, total;
    Clock::duration decorrido;
    std::string esperado;
  };
  // Rows, worked: 1 MiB of 4 MiB after 2 s is 25%, so 10 of 40 marks. That is 512 kB/s, with 3 MiB
  // left, so 6 s remain. A zero total shows no percentage. Zero elapsed time shows no rate or time
  // left. Numbers use a decimal comma.
  const std::vector<Caso> casos = {
      {TEtapa::Download, 1 << 20, 4 << 20, 2s,
       "Baixando m.zip [##########------------------------------]  25%  1,0 MB de 4,0 MB  512,0 kB/s  restam 00:06"},
      {TEtapa::Download, 300, 0, 1s, "Baixando m.zip [----------------------------------------] 300 B  300 B/s"},
      {TEtapa::Download, 0, 0, 0s, "Baixando m.zip [----------------------------------------] 0 B"},
      {TEtapa::Instalacao, 50, 100, 30s,
       "Instalando m.zip [####################--------------------]  50%  restam 00:30"},
      {TEtapa::Download, 4 << 20, 4 << 20, 0s,
       "Baixando m.zip [########################################] 100%  4,0 MB de 4,0 MB"},
  };
  for (const Caso& c : casos) {
    EXPECT_EQ(TPainelProgresso::TextoBarra(c.tipo, "m.zip", c.feito, c.total, c.decorrido, 200), c.esperado);
  }
  // Never wider than the terminal (one column is kept free).
  const std::string estreita =
      TPainelProgresso::TextoBarra(TEtapa::Download, std::string(80, 'x') + ".zip", 1, 2, 1s, 60);
  // With a width of 60 the text is 59 characters, so the long file name must be shortened to fit.
  EXPECT_EQ(estreita.size(), 59u) << estreita;
}

TEST(PainelProgresso, RedrawsAtMostTenTimesASecondAndKeepsLinesAboveTheBar) {
  std::ostringstream out;
  Clock::time_point agora{};
  // agora is captured by reference, so advancing it in the loop moves the panel's clock.
  TPainelProgresso painel(out, true, 100, [&] { return agora; });
  painel.Etapa(TEtapa::Download, "m.zip");
  for (int i = 1; i <= 1000; ++i) {
    agora += 1ms;  // a thousand events within one second
    painel.Progresso(i, 1000);
  }
  const std::string texto = out.str();
  size_t desenhos = 0;
  // Each redraw starts with "\r" before the bar text, so counting that prefix counts draws.
  for (size_t p = texto.find("\rBaixando"); p != std::string::npos; p = texto.find("\rBaixando", p + 1)) ++desenhos;
  EXPECT_LE(desenhos, 11u);  // the first draw and at most ten in the second that followed
  EXPECT_GE(desenhos, 10u);

  out.str("");
  painel.Linha("Instalando Módulo m.zip");
  painel.FimEtapa();
  // The bar is erased, the line written, the bar drawn again below it; at the end, erased.
  EXPECT_EQ(out.str().rfind("\r\033[KInstalando Módulo m.zip\n\rBaixando m.zip [", 0), 0u) << out.str();
  EXPECT_EQ(out.str().substr(out.str().size() - 4), "\r\033[K");
}

TEST(PainelProgresso, WithoutATerminalOnlyTheLines) {
  std::ostringstream out;
  TPainelProgresso painel(out, false);
  painel.Linha("Realizando Download do Módulo m.zip");
  painel.Etapa(TEtapa::Download, "m.zip");
  painel.Progresso(5, 10);
  painel.Linha("Instalando Módulo m.zip");
  painel.FimEtapa();
  // Progress, the stage start and its end write nothing here; only the two lines appear, each
  // ending with a newline.
  EXPECT_EQ(out.str(), "Realizando Download do Módulo m.zip\nInstalando Módulo m.zip\n");
}

}  // namespace
}  // namespace nuv
