#pragma once
#include <cstdint>
#include <string>

namespace nuv {

// Operating-system helpers. Never instantiated; process-wide cached values only.
class TNUVFuncoesAPI {
 public:
  TNUVFuncoesAPI() = delete;

  // Sets the description the service manager shows, only when the service is registered.
  static void setServiceDescription(const std::string& ServiceName, const std::string& Description);
  // Writes a resource compiled into the program to a file; writes nothing when the program
  // carries no resource of that name.
  static void saveResourceToFile(const std::string& ResourceId, const std::string& NomeArquivoDestino,
                                 const std::string& ResourceType);
  // Starts exe with params (split with the Windows command-line rules); hidden when !mostrar;
  // waits for the end when esperar. False when the program cannot be started.
  static bool abreExe(const std::string& exe, const std::string& params, bool mostrar, bool esperar);
  // Ends every process whose executable matches sfile (full path, or file name alone).
  static bool terminaProcesso(const std::string& sfile);
  // The first process whose executable matches processname; 0 when none.
  static uint32_t findProcess(const std::string& processname);
  // Asks the service manager to stop a service and waits (bounded) for it to stop.
  static bool serviceStop(const std::string& sMachine, const std::string& sService);
  // USERDOMAIN in upper case, cached after the first call.
  static std::string GetUserDomain();
  static std::string GetEnvVar(const std::string& name);

  // The update web server's base address: "http://" + host + "/Web", no final "/".
  static std::string urlSite();
  // The reachable central-server endpoint, cached; empty when none answers.
  static std::string GetIPValdranoOnline();
  static void ResetIPValdranoOnlineForTests();
};

}  // namespace nuv
