// Any bytes as an INI file: reading, writing and reading back must not crash, and a value
// written must read back.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/IniFile.h"

namespace {
// Naming the file by process id keeps parallel fuzzing processes from sharing it. TMPDIR is used
// only when it is set and non-empty.
std::string ScratchFile() {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/fuzz_ini." +
         std::to_string(::getpid()) + ".ini";
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The path is computed once per process, and each input overwrites that same file.
  static const std::string path = ScratchFile();
  {
    // The inner scope closes the stream, so the bytes are on disk before TIniFile reads them.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  using nuv::platform::TIniFile;
  TIniFile ini(path);
  ini.ReadString("NUVDOW", "SALVAR", "");
  ini.ReadInteger("NUVDOW", "FTPTIPOPROXY", 0);
  ini.ReadBool("ATUALIZADOR", "ATUALIZAR", false);
  ini.SectionExists("ATUALIZADOR");
  ini.DeleteKey("NUVDOW", "UF");
  ini.WriteString("NUVDOW", "SENHAPROXY", "\xC3\xA1\xC3\xA2");
  ini.EraseSection("ATUALIZADOR");
  ini.UpdateFile();
  // A new TIniFile reads the file back using lowercase section and key names. This requires
  // case-insensitive lookup, that UpdateFile wrote the value, and that its UTF-8 bytes survive
  // unchanged.
  if (TIniFile(path).ReadString("nuvdow", "senhaproxy", "") != "\xC3\xA1\xC3\xA2") std::abort();
  return 0;
}
