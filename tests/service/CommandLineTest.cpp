#include "service/CommandLine.h"

#include <gtest/gtest.h>

namespace nuv {
namespace {

TEST(CommandLine, SwitchesWithSlashOrDashInAnyCase) {
  struct Caso {
    std::vector<std::string> args;
    TComando comando;
    bool silencioso;
  };
  const std::vector<Caso> casos = {
      {{}, TComando::Servico, false},
      {{"/INSTALL"}, TComando::Instalar, false},
      {{"-install", "/silent"}, TComando::Instalar, true},
      {{"-Silent", "/InStAlL"}, TComando::Instalar, true},
      {{"/UNINSTALL"}, TComando::Desinstalar, false},
      {{"-uninstall", "-SILENT"}, TComando::Desinstalar, true},
      {{"/uninstall", "/install"}, TComando::Instalar, false},
      {{"/atualizar"}, TComando::Atualizar, false},
      {{"-ATUALIZAR"}, TComando::Atualizar, false},
      {{"--help"}, TComando::Ajuda, false},
      {{"/?"}, TComando::Ajuda, false},
      {{"/install", "--help"}, TComando::Ajuda, false},
      {{"INSTALL"}, TComando::Servico, false},        // no switch character
      {{"--install"}, TComando::Servico, false},
      {{"/installx"}, TComando::Servico, false},
      {{"/"}, TComando::Servico, false},
      {{"arquivo.ini"}, TComando::Servico, false},
      {{"/SILENT"}, TComando::Servico, true},
  };
  for (const Caso& c : casos) {
    std::string trace;
    for (const auto& a : c.args) trace += a + " ";
    SCOPED_TRACE(trace);
    const TLinhaComando l = InterpretarLinhaComando(c.args);
    EXPECT_EQ(l.comando, c.comando);
    EXPECT_EQ(l.silencioso, c.silencioso);
  }
}

TEST(CommandLine, UsageNamesEverySwitch) {
  const std::string uso = TextoUso("NUVDOWService");
  for (const char* s : {"/INSTALL", "/UNINSTALL", "/ATUALIZAR", "/SILENT", "SIGUSR1"}) {
    EXPECT_NE(uso.find(s), std::string::npos) << s;
  }
}

}  // namespace
}  // namespace nuv
