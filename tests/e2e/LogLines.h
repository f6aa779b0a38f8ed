#pragma once
// The activity log's lines of a cycle, as the end-to-end tests expect them.
#include <string>

namespace nuv::test {

inline std::string DownloadLine(const std::string& nomeSite) { return "Realizando Download do Módulo " + nomeSite; }
inline std::string InstallLine(const std::string& nomeSite) { return "Instalando Módulo " + nomeSite; }
inline std::string ErrorLine(const std::string& message, const std::string& nomeSite) {
  return "Erro ao instalar: " + message + " Módulo: " + nomeSite;
}

}  // namespace nuv::test
