// Archives written by real tools (Info-ZIP zip, 7-Zip, bsdtar, CMake, Python's zipfile), and
// entry names that differ from the installed files only in case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "installers/NuvAtualizaModuloAjuda.h"
#include "installers/NuvAtualizaModuloZip.h"
#include "support/TempDir.h"
#include "support/ZipWriter.h"

namespace nuv {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::WriteFile;

// Sorted so comparisons do not depend on directory iteration order.
std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool Shell(const std::string& folder, const std::string& command) {
  // The folder is wrapped in single quotes and all output is discarded; success means the shell
  // exited with status 0.
  const std::string line = "cd '" + folder + "' && { " + command + " ; } >/dev/null 2>&1";
  return std::system(line.c_str()) == 0;
}

// command -v succeeds only when the tool is found on PATH.
bool HaveTool(const std::string& tool) { return Shell("/", "command -v " + tool); }

class RealArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pasta = tmp.path() + "down/";
    src = tmp.path() + "src/";
    fs::create_directory(pasta);
    fs::create_directory(src);
  }
  std::string Archive() const { return pasta + "modulo.zip"; }
  // Returns the exception message, or an empty string when the install succeeds; nome is reset on
  // every call.
  std::string Install() {
    modulo.nome = "modulo.zip";
    try {
      auto installer = std::make_shared<TNuvAtualizaModuloZip>(modulo, nullptr);
      installer->execute(pasta);
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }
  // Runs `command` in the source folder; the archive it writes is `out`.
  void Make(const std::string& tool, const std::string& command) {
    // A missing tool is a failure, not a skip, so absent dependencies cannot let the cases pass
    // unnoticed.
    if (!HaveTool(tool)) GTEST_FAIL() << tool << " is missing (scripts/install-deps.sh)";
    ASSERT_TRUE(Shell(src, command)) << command;
  }

  test::TempDir tmp;
  std::string pasta;
  std::string src;
  TNuvDownloadModulo modulo;
};

// Each case clears the folder, puts an old prog.exe there and builds out.zip in the temporary
// folder from the same two source files, so every tool must yield the same installed result with
// one .old copy.
TEST_F(RealArchiveTest, ArchivesOfCommonToolsInstall) {
  const std::string big(300 * 1024, 'q');
  WriteFile(src + "prog.exe", "programa novo");
  WriteFile(src + "dados.bin", big);
  struct Case {
    const char* tool;
    std::string command;  // writes ../out.zip from prog.exe and dados.bin
  };
  const std::vector<Case> cases = {
      {"zip", "zip -q - prog.exe dados.bin > ../out.zip"},  // to a pipe: data descriptors
      {"zip", "zip -q -fd ../out.zip prog.exe dados.bin"},
      {"zip", "zip -q -fz ../out.zip prog.exe dados.bin"},
      {"bsdtar", "bsdtar --format zip -cf ../out.zip prog.exe dados.bin"},
      {"cmake", "cmake -E tar cf ../out.zip --format=zip prog.exe dados.bin"},
      {"7z", "7z a -tzip ../out.zip prog.exe dados.bin"},
      {"python3",
       "python3 -c \"import zipfile as z; f=z.ZipFile('../out.zip','w',z.ZIP_DEFLATED); "
       "f.write('prog.exe'); f.write('dados.bin'); f.close()\""},
      // A self-extractor: a program in front of the archive, offsets adjusted by zip -A.
      {"zip", "zip -q ../a.zip prog.exe dados.bin && head -c 70000 /bin/sh > ../out.zip && "
              "cat ../a.zip >> ../out.zip && zip -q -A ../out.zip && rm ../a.zip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // The previous case's output is removed so a tool that fails to write cannot leave a stale
    // archive to install.
    fs::remove(tmp.path() + "out.zip");
    for (const auto& f : Listing(pasta)) fs::remove(pasta + f);
    WriteFile(pasta + "prog.exe", "programa antigo");
    Make(c.tool, c.command);
    fs::copy_file(tmp.path() + "out.zip", Archive());
    EXPECT_EQ(Install(), "");
    EXPECT_EQ(ReadFile(pasta + "prog.exe"), "programa novo");
    EXPECT_EQ(ReadFile(pasta + "prog.exe.old"), "programa antigo");
    EXPECT_EQ(ReadFile(pasta + "dados.bin"), big);
    EXPECT_EQ(Listing(pasta), (std::vector<std::string>{"dados.bin", "modulo.zip", "prog.exe", "prog.exe.old"}));
  }
}

// Unsupported methods and encryption must be refused before anything is written, naming leia.txt,
// the first entry; prog.exe keeps its old content and no .old copy appears.
TEST_F(RealArchiveTest, EntriesThatCannotBeReadAreRefusedUpFront) {
  // Compressible, so that every method is really used (7-Zip stores what does not shrink).
  const std::string novo = "programa novo " + std::string(20000, 'p');
  WriteFile(src + "prog.exe", novo);
  WriteFile(src + "leia.txt", std::string(20000, 'l'));
  struct Case {
    const char* tool;
    std::string command;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"7z", "7z a -tzip -mm=Deflate64 ../out.zip leia.txt prog.exe", "(Deflate64)"},
      {"7z", "7z a -tzip -mm=PPMd ../out.zip leia.txt prog.exe", "(PPMd)"},
      {"7z", "7z a -tzip -mm=LZMA ../out.zip leia.txt prog.exe", "(LZMA)"},
      {"zip", "zip -q -P senha ../out.zip leia.txt prog.exe", "protegida por senha"},
      {"7z", "7z a -tzip -psenha -mem=AES256 ../out.zip leia.txt prog.exe", "protegida por senha"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    fs::remove(tmp.path() + "out.zip");
    for (const auto& f : Listing(pasta)) fs::remove(pasta + f);
    WriteFile(pasta + "prog.exe", "programa antigo");
    Make(c.tool, c.command);
    fs::copy_file(tmp.path() + "out.zip", Archive(), fs::copy_options::overwrite_existing);
    const std::string error = Install();
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    EXPECT_NE(error.find("\"leia.txt\""), std::string::npos) << error;  // the first entry is named
    EXPECT_EQ(Listing(pasta), (std::vector<std::string>{"modulo.zip", "prog.exe"}));
    EXPECT_EQ(ReadFile(pasta + "prog.exe"), "programa antigo");
  }
}

TEST_F(RealArchiveTest, EntryNamesAreDecodedAsTheirToolWroteThem) {
  const std::string nome = "Configuração.ini";  // UTF-8 here
  WriteFile(src + nome, "novo");
  struct Case {
    const char* tool;
    std::string command;
  };
  const std::vector<Case> cases = {
      {"zip", "zip -q ../out.zip '" + nome + "'"},                        // UTF-8 bytes, unflagged
      {"bsdtar", "bsdtar --format zip -cf ../out.zip '" + nome + "'"},    // UTF-8 bytes
      {"python3", "python3 -c \"import zipfile as z; f=z.ZipFile('../out.zip','w'); f.write('" + nome +
                      "'); f.close()\""},                                  // flagged UTF-8
      {"7z", "7z a -tzip -mcp=850 ../out.zip '" + nome + "'"},            // code page 850
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    fs::remove(tmp.path() + "out.zip");
    for (const auto& f : Listing(pasta)) fs::remove(pasta + f);
    WriteFile(pasta + nome, "antigo");
    Make(c.tool, c.command);
    fs::copy_file(tmp.path() + "out.zip", Archive());
    EXPECT_EQ(Install(), "");
    EXPECT_EQ(Listing(pasta), (std::vector<std::string>{nome, nome + ".old", "modulo.zip"}));
    EXPECT_EQ(ReadFile(pasta + nome), "novo");
  }
}

TEST_F(RealArchiveTest, NameTooLongForTheFolderIsRefusedUpFront) {
  // 252 bytes fit alone but not with ".old"; 300 do not fit at all.
  for (const size_t size : {252u, 300u}) {
    SCOPED_TRACE(size);
    WriteFile(pasta + "prog.exe", "antigo");
    // The long entry follows prog.exe, so the refusal must come before any extraction: prog.exe
    // stays "antigo" and gets no .old copy.
    test::MakeZip(Archive(), {{"prog.exe", "novo"}, {"sub/" + std::string(size, 'n'), "longo"}});
    const std::string error = Install();
    EXPECT_NE(error.find("com um nome longo demais para a pasta"), std::string::npos) << error;
    EXPECT_EQ(Listing(pasta), (std::vector<std::string>{"modulo.zip", "prog.exe"}));
    EXPECT_EQ(ReadFile(pasta + "prog.exe"), "antigo");
  }
}

// A file differing only in case is replaced and renamed to .old; an exact match is preferred over
// other cases; two files that match only ignoring case are ambiguous and refused with nothing
// changed.
TEST_F(RealArchiveTest, InstalledFilesAreFoundIgnoringCase) {
  struct Case {
    const char* what;
    std::vector<std::string> installed;
    std::string entry;
    std::vector<std::string> after;  // listing besides the archive
    std::string error;               // part of the error; empty: installs
  };
  const std::vector<Case> cases = {
      {"other case replaced, not left beside", {"NUVDADOS.exe"}, "nuvdados.exe",
       {"NUVDADOS.exe.old", "nuvdados.exe"}, ""},
      {"exact name preferred", {"nuvdados.exe", "NUVDADOS.EXE"}, "nuvdados.exe",
       {"NUVDADOS.EXE", "nuvdados.exe", "nuvdados.exe.old"}, ""},
      {"two that match only ignoring case", {"NUVDADOS.exe", "NuvDados.exe"}, "nuvdados.exe",
       {"NUVDADOS.exe", "NuvDados.exe"}, "diferentes só em maiúsculas e minúsculas"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& f : Listing(pasta)) fs::remove(pasta + f);
    for (const auto& f : c.installed) WriteFile(pasta + f, "antigo " + f);
    test::MakeZip(Archive(), {{c.entry, "novo"}});
    const std::string error = Install();
    if (c.error.empty()) {
      EXPECT_EQ(error, "");
      EXPECT_EQ(ReadFile(pasta + c.entry), "novo");
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    auto after = c.after;
    after.push_back("modulo.zip");
    std::sort(after.begin(), after.end());
    EXPECT_EQ(Listing(pasta), after);
  }
}

// TNuvAtualizaModuloAjuda installs and then runs the setup program; the script writes its own $0
// into rodou.txt, so the content shows which file ran: the one in pasta under the name stored in
// the archive, whatever its case.
TEST_F(RealArchiveTest, SetupProgramIsTheFileTheInstallWrote) {
  // The help package's setup program, named in another case, writes a mark beside itself.
  const char* const setup = "#!/bin/sh\necho \"$0\" > \"$(dirname \"$0\")/rodou.txt\"\n";
  for (const std::string nome : {"nuvajuda.exe", "NUVAJUDA.EXE", "NUVAjuda.exe"}) {
    SCOPED_TRACE(nome);
    for (const auto& f : Listing(pasta)) fs::remove(pasta + f);
    test::MakeZip(pasta + "nuvajuda.zip", {{nome, setup, 0755}});
    modulo.nome = "nuvajuda.zip";
    TNuvAtualizaModuloAjuda(modulo, nullptr, nullptr).execute(pasta);
    ASSERT_TRUE(test::FileExists(pasta + "rodou.txt"));
    EXPECT_EQ(ReadFile(pasta + "rodou.txt"), pasta + nome + "\n");
  }
}

TEST_F(RealArchiveTest, SetupProgramOutsideTheArchiveIsFoundIgnoringCase) {
  const char* const setup = "#!/bin/sh\necho \"$0\" > \"$(dirname \"$0\")/rodou.txt\"\n";
  WriteFile(pasta + "nuvajuda.exe", setup);
  // owner_all makes the script executable, since it is not extracted with a mode here.
  fs::permissions(pasta + "nuvajuda.exe", fs::perms::owner_all);
  test::MakeZip(pasta + "nuvajuda.zip", {{"ajuda.chm", "paginas"}});
  modulo.nome = "nuvajuda.zip";
  TNuvAtualizaModuloAjuda(modulo, nullptr, nullptr).execute(pasta);
  ASSERT_TRUE(test::FileExists(pasta + "rodou.txt"));
  EXPECT_EQ(ReadFile(pasta + "rodou.txt"), pasta + "nuvajuda.exe\n");

  // Two that differ only in case: a clear error, nothing run.
  fs::remove(pasta + "rodou.txt");
  // A second file matching nuvajuda.exe only ignoring case makes the choice ambiguous, so execute
  // must throw and no setup program runs.
  WriteFile(pasta + "NuvAjuda.EXE", setup);
  try {
    TNuvAtualizaModuloAjuda(modulo, nullptr, nullptr).execute(pasta);
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("diferentes só em maiúsculas e minúsculas"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(test::FileExists(pasta + "rodou.txt"));
}

}  // namespace
}  // namespace nuv
