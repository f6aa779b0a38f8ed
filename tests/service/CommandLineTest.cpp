/*
 * Checks InterpretarLinhaComando against a table of argument lists, each with its expected command
 * and silent flag. It also checks that the usage text names every switch, signal, file, variable
 * and exit code it should. One SCOPED_TRACE per case names the arguments of whichever row fails.
 */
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
  // Per the rows: no arguments runs the service. "/" or a single "-" starts a switch in any case,
  // while "--" is accepted for help and version. Help outranks version, and version outranks
  // install. One unknown word makes the whole line invalid. "/SILENT" alone still gives the
  // service, with silent set.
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
      {{"/verificar"}, TComando::Verificar, false},
      {{"-VERIFICAR", "/atualizar"}, TComando::Atualizar, false},
      {{"--version"}, TComando::Versao, false},
      {{"/VERSION", "/install"}, TComando::Versao, false},
      {{"--version", "-help"}, TComando::Ajuda, false},
      // Anything else is not understood, even beside a known switch: nothing is started.
      {{"INSTALL"}, TComando::Invalido, false},        // no switch character
      {{"ATUALIZAR"}, TComando::Invalido, false},
      {{"--install"}, TComando::Invalido, false},
      {{"/installx"}, TComando::Invalido, false},
      {{"/"}, TComando::Invalido, false},
      {{""}, TComando::Invalido, false},
      {{"arquivo.ini"}, TComando::Invalido, false},
      {{"/atualizar", "agora"}, TComando::Invalido, false},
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
  // The exit codes are written with spaces around them, so each matches as a separate number in
  // the text, not as digits inside a longer one.
  const std::string uso = TextoUso("NUVDOWService");
  for (const char* s : {"/INSTALL", "/UNINSTALL", "/ATUALIZAR", "/VERIFICAR", "/SILENT", "--version", "SIGUSR1",
                        "SIGTERM", "Download.ini", "AtualizadorServico.log", "NUV_URL_SITE",
                        "/etc/default/AtualizadorNUV", " 64 ", " 69 ", " 75 ", " 100 "}) {
    EXPECT_NE(uso.find(s), std::string::npos) << s;
  }
}

}  // namespace
}  // namespace nuv
