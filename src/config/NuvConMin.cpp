/*
 * Reads the server and port from [SERVIDOR] and the path from [NUV], joining server and port with
 * "/"; for example, "db01" and "3050" give "db01/3050".
 */
#include "config/NuvConMin.h"

#include "platform/ExePath.h"
#include "platform/IniFile.h"

namespace nuv {

TNuvConMin::TNuvConMin() : TNuvConMin(platform::ExeFolder() + "nuvcon.ini") {}

TNuvConMin::TNuvConMin(const std::string& arqIni) {
  platform::TIniFile ini(arqIni);
  std::string nome = ini.ReadString("SERVIDOR", "NOME", "localhost");
  std::string porta = ini.ReadString("SERVIDOR", "PORTA", "3055");
  FServidorComPorta = nome + "/" + porta;
  FCaminho = ini.ReadString("NUV", "CAMINHO", "");
}

}  // namespace nuv
