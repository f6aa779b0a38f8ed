/*
 * Turns the program's arguments into one command and builds the usage and version texts. Each
 * argument is matched case-insensitively after a single leading '/' or '-'. Help beats version,
 * version beats an unknown argument, and an unknown argument beats the action keys, which are then
 * chosen in a fixed order. SILENT is recorded on its own and never chooses a command, so a list
 * holding only /SILENT, or nothing at all, keeps TLinhaComando's default command.
 */
#include "service/CommandLine.h"

#include "platform/Text.h"

namespace nuv {
namespace {

// The name after exactly one leading '/' or '-' is compared in ASCII lower case: "-install" and
// "/Install" match INSTALL, but "--install" does not, since "-install" is what gets compared. A
// bare "/" or "-" fails the size check.
bool EhChave(const std::string& arg, const std::string& name) {
  if (arg.size() < 2 || (arg[0] != '/' && arg[0] != '-')) return false;
  return platform::LowerAscii(std::string_view(arg).substr(1)) == platform::LowerAscii(name);
}

// "--help", "/?" and "-?" are listed because EhChave would compare "-help" or "?" and never match
// them.
bool PedeAjuda(const std::string& arg) {
  return arg == "--help" || arg == "/?" || arg == "-?" || EhChave(arg, "help");
}

// "--version" needs its own test for the same reason: EhChave would compare "-version".
bool PedeVersao(const std::string& arg) { return arg == "--version" || EhChave(arg, "version"); }

}  // namespace

bool TemChave(const std::vector<std::string>& args, const std::string& name) {
  for (const std::string& arg : args) {
    if (EhChave(arg, name)) return true;
  }
  return false;
}

TLinhaComando InterpretarLinhaComando(const std::vector<std::string>& args) {
  TLinhaComando out;
  // Read before any early return, so the flag is set even when help, version or an invalid
  // argument decides the command.
  out.silencioso = TemChave(args, "SILENT");
  // Help is searched across all arguments first: "/INSTALL foo /help" gives Ajuda, not Invalido.
  for (const std::string& arg : args) {
    if (PedeAjuda(arg)) {
      out.comando = TComando::Ajuda;
      return out;
    }
  }
  for (const std::string& arg : args) {
    if (PedeVersao(arg)) {
      out.comando = TComando::Versao;
      return out;
    }
  }
  // Every argument must be one of the five keys, and repeats are allowed. The first that is not
  // ends the parse with its text kept: "/ATUALIZAR foo" gives Invalido with "foo".
  for (const std::string& arg : args) {
    bool conhecido = false;
    for (const char* chave : {"INSTALL", "UNINSTALL", "SILENT", "ATUALIZAR", "VERIFICAR"}) {
      conhecido = conhecido || EhChave(arg, chave);
    }
    if (!conhecido) {
      out.comando = TComando::Invalido;
      out.invalido = arg;
      return out;
    }
  }
  // With several action keys, the first in this chain wins whatever their order on the line:
  // "/VERIFICAR /INSTALL" gives Instalar.
  if (TemChave(args, "INSTALL")) {
    out.comando = TComando::Instalar;
  } else if (TemChave(args, "UNINSTALL")) {
    out.comando = TComando::Desinstalar;
  } else if (TemChave(args, "ATUALIZAR")) {
    out.comando = TComando::Atualizar;
  } else if (TemChave(args, "VERIFICAR")) {
    out.comando = TComando::Verificar;
  }
  return out;
}

// The program name appears only in the first line; every other line of the text is fixed.
std::string TextoUso(const std::string& programa) {
  return "Uso: " + programa +
         " [/INSTALL | /UNINSTALL | /ATUALIZAR | /VERIFICAR] [/SILENT] | --version | --help\n"
         "  (sem opções)  executa como o serviço AtualizadorNUV (systemd, Type=notify)\n"
         "  /INSTALL      registra o serviço (unit AtualizadorNUV.service, partida automática)\n"
         "  /UNINSTALL    desativa e remove o serviço\n"
         "  /ATUALIZAR    executa agora um ciclo de atualização, em primeiro plano\n"
         "  /VERIFICAR    mostra o que um ciclo faria, módulo a módulo, sem baixar, instalar\n"
         "                nem gravar nada\n"
         "  /SILENT       com /INSTALL ou /UNINSTALL: nenhuma mensagem em caso de sucesso\n"
         "  --version     mostra o nome e a versão do programa\n"
         "As opções aceitam '/' ou '-' e qualquer caixa.\n"
         "\n"
         "Arquivos na pasta do executável:\n"
         "  Download.ini            configurações: [NUVDOW] download e proxy, SALVAR (pasta de\n"
         "                          download); [ATUALIZADOR] ATUALIZAR=0|1, HORARIOS=HH:MM;HH:MM\n"
         "  nuvcon.ini              localização do banco de dados do cliente\n"
         "  AtualizadorServico.log  log de atividades (também no journal: journalctl -u AtualizadorNUV)\n"
         "  AtualizadorNUV.lock     trava: um ciclo de atualização por vez\n"
         "  Download.pub            chave pública (minisign) que assina a lista de módulos\n"
         "\n"
         "Variáveis de ambiente (o serviço as lê de /etc/default/AtualizadorNUV):\n"
         "  NUV_URL_SITE            endereço do servidor de atualizações (http://host/Web)\n"
         "  NUV_CENTRAL_ENDPOINTS   os quatro endereços do servidor central, separados por \",\"\n"
         "  NUV_FTP_HOST            servidor FTP (host[:porta])\n"
         "  NUV_FILE_SERVER         pasta local das pastas de rede \\\\servidor\\compartilhamento\n"
         "  NUV_UNIT_DIR            pasta das units do systemd (/INSTALL, /UNINSTALL)\n"
         "  NUV_LIST_PUBLIC_KEY     chave pública da lista (linha base64; vale sobre Download.pub)\n"
         "  NUV_CA_FILE             certificado de AC adicional (PEM) para sites https://\n"
         "  NUV_LOW_SPEED_LIMIT     bytes/s abaixo dos quais uma transferência é abandonada (1024)\n"
         "  NUV_LOW_SPEED_TIME      segundos abaixo desse limite até abandoná-la (60)\n"
         "  NUV_MAX_MODULE_SIZE     tamanho máximo de um módulo, em bytes (4 GiB)\n"
         "  NUV_FB_CONNECT_TIMEOUT  segundos de espera pela conexão ao Firebird (30)\n"
         "\n"
         "Sinais do serviço: SIGTERM/SIGINT param (o módulo em andamento termina antes),\n"
         "SIGUSR1 pausa, SIGUSR2 continua.\n"
         "\n"
         "Códigos de saída:\n"
         "  0    todos os módulos atuais ou instalados (/VERIFICAR: nada a fazer)\n"
         "  1    /ATUALIZAR: ao menos um módulo falhou (o ciclo seguiu com os demais)\n"
         "  64   argumentos inválidos\n"
         "  69   a lista de módulos não pôde ser obtida ou foi recusada (assinatura)\n"
         "  70   outra falha (ao registrar o serviço, pasta com permissões inseguras)\n"
         "  75   outro ciclo de atualização está em andamento (trava ocupada)\n"
         "  100  /VERIFICAR: um ciclo baixaria ou instalaria algum módulo\n"
         "  130  interrompido por SIGINT; 143  interrompido por SIGTERM\n";
}

// One line, name and version separated by a blank and ended by a newline.
std::string TextoVersao(const std::string& programa, const std::string& versao) {
  return programa + " " + versao + "\n";
}

}  // namespace nuv
