#pragma once
#include <string>
#include <vector>

namespace nuv {

// What the service executable was asked to do.
enum class TComando { Servico, Instalar, Desinstalar, Atualizar, Verificar, Ajuda, Versao, Invalido };

struct TLinhaComando {
  TComando comando = TComando::Servico;
  bool silencioso = false;  // "SILENT": no message on success
  std::string invalido;     // with TComando::Invalido: the first argument not understood
};

// Exit codes of the executable (sysexits.h where one fits).
constexpr int kCodigoSucesso = 0;          // every module current or installed
constexpr int kCodigoFalhaModulo = 1;      // at least one module failed (the cycle went on)
constexpr int kCodigoUso = 64;             // EX_USAGE: an argument not understood
constexpr int kCodigoSemLista = 69;        // EX_UNAVAILABLE: the module list could not be obtained
constexpr int kCodigoFalhaInterna = 70;    // EX_SOFTWARE: any other failure
constexpr int kCodigoEmAndamento = 75;     // EX_TEMPFAIL: another cycle holds the lock
constexpr int kCodigoPendente = 100;       // "/VERIFICAR": a cycle would download or install

// The switches "INSTALL", "UNINSTALL", "SILENT", "ATUALIZAR" and "VERIFICAR", each with a
// leading '/' or '-', in any case; "--help", "-help", "/help", "/?" and "-?" ask for the usage,
// "--version" (or "/VERSION", "-VERSION") for the version. INSTALL wins over UNINSTALL, which
// wins over ATUALIZAR, which wins over VERIFICAR. Any other argument makes the line invalid;
// no argument at all (or SILENT alone) runs the service.
TLinhaComando InterpretarLinhaComando(const std::vector<std::string>& args);

// True when one argument is the switch: '/' or '-' followed by name, in any case.
bool TemChave(const std::vector<std::string>& args, const std::string& name);

// The usage text: switches, files beside the executable, environment, log, signals, exit codes.
std::string TextoUso(const std::string& programa);

// "--version": the program name and its version.
std::string TextoVersao(const std::string& programa, const std::string& versao);

}  // namespace nuv
