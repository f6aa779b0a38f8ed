#pragma once
#include <cstdint>
#include <string>

namespace nuv {

enum class TNUVVersaoFase : int32_t { NO_VERSION = 0, ALFA = 1, BETA = 2, RELEASE_CANDIDATE = 3, RELEASE = 4 };

// Version information of executables and version comparison. All static.
class TNUVVersao {
 public:
  TNUVVersao() = delete;

  static std::string GetVersion(const std::string& aFile);      // "0.0.0.0" when unreadable
  static std::string GetFullVersion(const std::string& aFile);  // "0.0.0.0.0" when unreadable
  static std::string GetVersaoExe();
  static void SetFase(TNUVVersaoFase value);
  static TNUVVersaoFase GetFase();
  // True when the installed version differs from the available one.
  static bool checkVersoes(const std::string& versaoInstalada, const std::string& versaoDisponivel);

 private:
  static bool ReadVersionInfo(const std::string& sProgram, uint16_t& Major, uint16_t& Minor,
                              uint16_t& Release, uint16_t& Build);
};

}  // namespace nuv
