#pragma once
#include <string>

namespace nuv {

// Location of the customer database, read from "nuvcon.ini" in the executable's folder:
// [SERVIDOR] NOME (default "localhost"), PORTA (default "3055"); [NUV] CAMINHO (default
// empty). A key present with an empty value reads as empty. The file is read once, at
// construction; a missing file gives the defaults. It is never written.
class TNuvConMin {
 public:
  TNuvConMin();
  // Same, with the settings file given explicitly (tests, tools).
  explicit TNuvConMin(const std::string& arqIni);

  // Server name, "/" and port, e.g. "localhost/3055".
  std::string getServidorComPorta() const { return FServidorComPorta; }
  // Database path on the server.
  std::string getCaminho() const { return FCaminho; }
  // Server/port ":" path.
  std::string getConnectionString() const { return FServidorComPorta + ":" + FCaminho; }

 private:
  std::string FServidorComPorta;
  std::string FCaminho;
};

}  // namespace nuv
