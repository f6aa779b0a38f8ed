#include "service/CommandLine.h"

#include "platform/Text.h"

namespace nuv {

bool TemChave(const std::vector<std::string>& args, const std::string& name) {
  const std::string wanted = platform::LowerAscii(name);
  for (const std::string& arg : args) {
    if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-')) continue;
    if (platform::LowerAscii(std::string_view(arg).substr(1)) == wanted) return true;
  }
  return false;
}

TLinhaComando InterpretarLinhaComando(const std::vector<std::string>& args) {
  TLinhaComando out;
  out.silencioso = TemChave(args, "SILENT");
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "/?" || arg == "-?" || platform::LowerAscii(arg) == "-help" ||
        platform::LowerAscii(arg) == "/help") {
      out.comando = TComando::Ajuda;
      return out;
    }
  }
  if (TemChave(args, "INSTALL")) {
    out.comando = TComando::Instalar;
  } else if (TemChave(args, "UNINSTALL")) {
    out.comando = TComando::Desinstalar;
  } else if (TemChave(args, "ATUALIZAR")) {
    out.comando = TComando::Atualizar;
  }
  return out;
}

std::string TextoUso(const std::string& programa) {
  return "Uso: " + programa +
         " [/INSTALL | /UNINSTALL | /ATUALIZAR] [/SILENT]\n"
         "  (sem opções)  executa como o serviço AtualizadorNUV (systemd, Type=notify)\n"
         "  /INSTALL      registra o serviço (unit AtualizadorNUV.service, partida automática)\n"
         "  /UNINSTALL    desativa e remove o serviço\n"
         "  /ATUALIZAR    executa agora um ciclo de atualização, em primeiro plano\n"
         "  /SILENT       com /INSTALL ou /UNINSTALL: nenhuma mensagem em caso de sucesso\n"
         "As opções aceitam '/' ou '-' e qualquer caixa.\n"
         "Sinais do serviço: SIGTERM/SIGINT param, SIGUSR1 pausa, SIGUSR2 continua.\n";
}

}  // namespace nuv
