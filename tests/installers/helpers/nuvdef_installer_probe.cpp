// Runs the definitions installer on the download folder given as argument, in a process of
// its own, so that its settings file and setup folder are those beside this program. Prints
// the installer's log lines and dialogs; "FIM" when execute returned, "TERMINAR" when the host
// was asked to terminate. An error goes to stdout as "ERRO: " + message, exit code 3.
#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include "contracts/INUVVerbose.h"
#include "installers/NuvAtualizaModuloNuvdef.h"
#include "platform/Application.h"
#include "platform/ExePath.h"

namespace {

class StdoutLog : public nuv::INUVVerbose {
 public:
  void Add(const std::string& text) override { std::cout << "LOG: " << text << "\n"; }
  void Add(const std::string& text, nuv::TLog4NuvLevel) override { Add(text); }
  std::string Text() override { return {}; }
  void SaveToFile(const std::string&) override {}
  void LoadFromFile(const std::string&) override {}
  int32_t Count() override { return 0; }
  void Delete(int32_t) override {}
  void CurrentLine(const std::string&) override {}
  void Clear() override {}
};

}  // namespace

int main(int argc, char** argv) {
  nuv::platform::SetProgramArgs(argc, argv);
  if (argc < 2) return 2;
  nuv::platform::SetDialogHandler(
      [](const std::string& title, const std::string& text) { std::cout << "DIALOG " << title << ": " << text << "\n"; });
  nuv::TNuvDownloadModulo modulo;
  modulo.nome = "nuvdef7.zip";
  modulo.nomeSite = "nuvdef7.zip";
  std::shared_ptr<nuv::INUVVerbose> log;
  if (argc < 3 || std::string(argv[2]) != "--sem-log") log = std::make_shared<StdoutLog>();
  try {
    nuv::TNuvAtualizaModuloNuvdef installer(modulo, log, nullptr);
    installer.execute(argv[1]);
  } catch (const std::exception& e) {
    std::cout << "ERRO: " << e.what() << std::endl;
    return 3;
  }
  if (nuv::platform::ApplicationTerminateRequested()) std::cout << "TERMINAR\n";
  std::cout << "FIM" << std::endl;
  return 0;
}
