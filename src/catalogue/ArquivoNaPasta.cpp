#include "catalogue/ArquivoNaPasta.h"

#include <filesystem>
#include <system_error>

#include "platform/Text.h"

namespace nuv {

std::string ArquivoNaPasta(const std::string& pasta, const std::string& nome) {
  namespace fs = std::filesystem;
  const std::string exato = pasta + nome;
  std::error_code ec;
  if (fs::exists(exato, ec)) return exato;

  const std::string procurado = platform::LowerAscii(nome);
  fs::directory_iterator it(pasta, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string candidato = it->path().filename().string();
    if (platform::LowerAscii(candidato) == procurado) return pasta + candidato;
  }
  return exato;
}

}  // namespace nuv
