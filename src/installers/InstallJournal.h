#pragma once
#include <functional>
#include <string>
#include <vector>

namespace nuv {

// One planned replacement of an install: the staged temporary file becomes `final`; the
// installed file `instalado` (empty when there is none) first becomes `instalado` + ".old".
// All three are file names in the install's folder.
struct TTrocaPlanejada {
  std::string temporario;
  std::string instalado;
  std::string final;
};

// The install journal: a small file in the target folder that lists the planned
// replacements of the install under way. It is written and flushed before the first
// replacement and removed after the last, so a journal found later means that a process
// was stopped in the middle of the replacements.
//
// A journal is only ever written once every staged file is whole and on disk, so a stopped
// install is resolved by rolling it forward: every replacement not yet done is done (the
// installed file to ".old", the staged file to its name). The module then holds the new
// version whole. Staged files of an install stopped before its journal was written are
// simply removed: the module was never touched and stays old whole.
class TDiarioInstalacao {
 public:
  static constexpr const char* kNome = ".~nuvinst.diario";

  // Writes the journal atomically (temporary file, flush, rename, folder flush).
  static void Gravar(const std::string& pasta, const std::string& modulo, const std::vector<TTrocaPlanejada>& trocas);
  static void Remover(const std::string& pasta);

  // Resolves what a stopped install left in `pasta`: finishes the replacements of a journal
  // and removes stray temporary files. Returns one line saying what was recovered, empty
  // when there was nothing. Throws TNUVException when a replacement cannot be finished (the
  // journal is kept for a later attempt).
  static std::string Recuperar(const std::string& pasta);
};

// Called by the service at the start of each update cycle for the folder that installs
// write into; `log` receives the one line saying what was recovered, or the error.
void RecuperarInstalacoesInterrompidas(const std::string& pasta, const std::function<void(const std::string&)>& log);

}  // namespace nuv
