#pragma once
#include <string>
#include <vector>

namespace nuv {

// What the service executable was asked to do.
enum class TComando { Servico, Instalar, Desinstalar, Atualizar, Ajuda };

struct TLinhaComando {
  TComando comando = TComando::Servico;
  bool silencioso = false;  // "SILENT": no message on success
};

// The switches "INSTALL", "UNINSTALL", "SILENT" and "ATUALIZAR", each with a leading '/' or
// '-', in any case, anywhere on the line; "--help", "/?" and "-?" ask for the usage. INSTALL
// wins over UNINSTALL, which wins over ATUALIZAR. Other arguments are left alone.
TLinhaComando InterpretarLinhaComando(const std::vector<std::string>& args);

// True when one argument is the switch: '/' or '-' followed by name, in any case.
bool TemChave(const std::vector<std::string>& args, const std::string& name);

// The usage text.
std::string TextoUso(const std::string& programa);

}  // namespace nuv
