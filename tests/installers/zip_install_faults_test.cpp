// An installed module of three files, then an update that fails in each way an install can
// fail, the process killed at each step, the disk full while staging: after each, every
// installed file is the old or the new version whole, and a second run without the fault
// installs the new version.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "installers/InstallJournal.h"
#include "installers/NuvAtualizaModuloZip.h"
#include "support/TempDir.h"
#include "support/ZipWriter.h"

// The process environment, which RunProbe copies into the child's.
extern char** environ;

namespace nuv {
namespace {

namespace fs = std::filesystem;
using test::MakeZip;
using test::ReadFile;
using test::WriteFile;

// prog.exe sits in the middle, so a fault there comes after a.dll and before c.txt.
const std::vector<std::string> kFiles = {"a.dll", "prog.exe", "c.txt"};

// Seeded generator: the same seed always gives the same bytes, so Version("prog.exe", 2) built
// twice is equal byte for byte.
std::string Random(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

std::string Version(const std::string& file, int v) {
  // The middle file is large enough for the staging to take several reads.
  if (file == "prog.exe") return "INICIO" + std::to_string(v) + Random(700 * 1024, static_cast<uint32_t>(v));
  return file + " versao " + std::to_string(v);
}

// Sorted, so two listings of the same folder compare equal whatever order the directory yields.
std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs a shell command line in `folder`; false when it failed.
bool Shell(const std::string& folder, const std::string& command) {
  // The folder is single-quoted, and all output is discarded; only the exit status counts.
  const std::string line = "cd '" + folder + "' && { " + command + " ; } >/dev/null 2>&1";
  return std::system(line.c_str()) == 0;
}

bool HaveTool(const std::string& tool) { return Shell("/", "command -v " + tool); }

struct ProbeResult {
  // Raw wait status from waitpid; stays -1 when posix_spawn fails.
  int status = -1;  // wait status
  std::string error;
};

// The installer in a child process, optionally killed at `killAt` or limited in file size.
ProbeResult RunProbe(const std::string& pasta, const std::string& killAt, const std::string& fileLimit,
                     const std::string& errFile) {
  std::vector<std::string> env;
  // Drops any inherited NUV_TEST_KILL_AT, so only the step asked for here applies and an empty
  // killAt means no kill.
  for (char** e = environ; *e; ++e) {
    if (std::string(*e).rfind("NUV_TEST_KILL_AT=", 0) != 0) env.emplace_back(*e);
  }
  if (!killAt.empty()) env.push_back("NUV_TEST_KILL_AT=" + killAt);
  std::vector<std::string> args = {ZIP_INSTALL_PROBE, pasta, "modulo.zip"};
  if (!fileLimit.empty()) args.push_back(fileLimit);
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stderr goes to errFile, truncated first, so each run's error is read alone.
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  ProbeResult r;
  if (posix_spawn(&pid, ZIP_INSTALL_PROBE, &actions, nullptr, argv.data(), envp.data()) == 0) {
    // Retries waitpid when a signal interrupts it, so the status is always that of the ended
    // child.
    while (waitpid(pid, &r.status, 0) < 0 && errno == EINTR) {
    }
  }
  posix_spawn_file_actions_destroy(&actions);
  // An error file that was never created gives an empty message.
  r.error = test::FileExists(errFile) ? ReadFile(errFile) : "";
  return r;
}

class ZipInstallFaultTest : public ::testing::Test {
 public:  // the cases of a table build their archives through it
  void SetUp() override { Reset(); }
  // A fresh download folder with version 1 installed and an older ".old" copy beside it.
  void Reset() {
    pasta = tmp.path() + "down" + std::to_string(++round) + "/";
    src = tmp.path() + "src" + std::to_string(round) + "/";
    fs::create_directory(pasta);
    fs::create_directory(src);
    for (const auto& f : kFiles) WriteFile(pasta + f, Version(f, 1));
    WriteFile(pasta + "a.dll.old", Version("a.dll", 0));
    for (const auto& f : kFiles) WriteFile(src + f, Version(f, 2));
  }
  std::string Archive() const { return pasta + "modulo.zip"; }
  void GoodArchive() {
    std::vector<test::ZipItem> items;
    for (const auto& f : kFiles) items.push_back({f, Version(f, 2)});
    MakeZip(Archive(), items);
  }
  // Returns the error message, or an empty string when the install succeeded.
  std::string Install() {
    TNuvDownloadModulo modulo;
    modulo.nome = "modulo.zip";
    try {
      auto installer = std::make_shared<TNuvAtualizaModuloZip>(modulo, nullptr);
      installer->execute(pasta);
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }
  // Every installed file is version v whole; nothing of the install is left over.
  void ExpectModule(int v) {
    for (const auto& f : kFiles) EXPECT_EQ(ReadFile(pasta + f), Version(f, v)) << f << " is not version " << v;
    // Files whose names start with ".~nuvinst" are the install's temporaries, and none may remain.
    for (const auto& name : Listing(pasta)) EXPECT_EQ(name.rfind(".~nuvinst", 0), std::string::npos) << name;
  }

  test::TempDir tmp;
  int round = 0;
  std::string pasta;
  std::string src;
};

TEST_F(ZipInstallFaultTest, FailedUpdateLeavesTheInstalledModuleAsItWas) {
  struct Case {
    const char* what;
    std::function<bool(ZipInstallFaultTest&)> make;  // false: the tool is missing
    std::string expected;                            // part of the error
    std::function<void(ZipInstallFaultTest&)> undo;  // removes the fault for the second run
  };
  const std::vector<Case> cases = {
      {"CRC error in the middle entry",
       [](ZipInstallFaultTest& t) {
         MakeZip(t.Archive(), {{"a.dll", Version("a.dll", 2)},
                               {"prog.exe", Version("prog.exe", 2), std::nullopt, true},
                               {"c.txt", Version("c.txt", 2)}});
         std::string bytes = ReadFile(t.Archive());
         // Flips bits of one byte 600 KiB after the first "INICIO2", inside the entry's random
         // part, so the stored checksum no longer matches.
         bytes[test::FindAll(bytes, "INICIO2").front() + 600 * 1024] ^= 0x55;
         WriteFile(t.Archive(), bytes);
         return true;
       },
       "Erro ao extrair \"prog.exe\": CRC error", nullptr},
      {"middle entry longer than announced",
       [](ZipInstallFaultTest& t) {
         MakeZip(t.Archive(), {{"a.dll", Version("a.dll", 2)},
                               {"prog.exe", Version("prog.exe", 2), std::nullopt, true},
                               {"c.txt", Version("c.txt", 2)}});
         std::string bytes = ReadFile(t.Archive());
         const auto size = static_cast<uint32_t>(Version("prog.exe", 2).size() - 1000);
         // Offset 22 in a zip local header and offset 24 in its central record hold the
         // uncompressed size. Both now announce 1000 bytes fewer than the data holds.
         test::PutLE32(bytes, test::FindAll(bytes, "PK\x03\x04")[1] + 22, size);
         test::PutLE32(bytes, test::FindAll(bytes, "PK\x01\x02")[1] + 24, size);
         WriteFile(t.Archive(), bytes);
         return true;
       },
       "Erro ao extrair \"prog.exe\"", nullptr},
      {"encrypted middle entry (Info-ZIP)",
       [](ZipInstallFaultTest& t) {
         // Each file is added by its own zip call, so only prog.exe gets the password.
         return HaveTool("zip") && Shell(t.src, "zip -q '" + t.Archive() + "' a.dll") &&
                Shell(t.src, "zip -q -P senha '" + t.Archive() + "' prog.exe") &&
                Shell(t.src, "zip -q '" + t.Archive() + "' c.txt");
       },
       "\"prog.exe\" protegida por senha", nullptr},
      {"unsupported method in the middle entry (Python, LZMA)",
       [](ZipInstallFaultTest& t) {
         return HaveTool("python3") &&
                Shell(t.src, "python3 -c \"import zipfile as z; f=z.ZipFile('" + t.Archive() +
                                 "','w'); f.write('a.dll',compress_type=z.ZIP_DEFLATED); "
                                 "f.write('prog.exe',compress_type=z.ZIP_LZMA); f.write('c.txt'); f.close()\"");
       },
       "\"prog.exe\" compactada por um método que não pode ser lido (LZMA)", nullptr},
      {"middle file cannot be renamed",
       [](ZipInstallFaultTest& t) {
         // Its ".old" slot is a folder with content: it can be neither removed nor replaced.
         fs::create_directory(t.pasta + "prog.exe.old");
         // The file inside keeps the folder from being removed as an empty directory.
         WriteFile(t.pasta + "prog.exe.old/x", "x");
         t.GoodArchive();
         return true;
       },
       "", [](ZipInstallFaultTest& t) { fs::remove_all(t.pasta + "prog.exe.old"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    // A missing tool fails the case instead of silently skipping it.
    if (!c.make(*this)) {
      ADD_FAILURE() << "the tool that writes this archive is missing (scripts/install-deps.sh)";
      continue;
    }
    const auto before = Listing(pasta);
    const std::string error = Install();
    const std::string expected =
        c.expected.empty() ? "Módulo Aberto: \"" + pasta +
                                 "prog.exe\r\nNão foi possível Instalar a atualização do módulo pois ele está sendo utilizado"
                           : c.expected;
    EXPECT_NE(error.find(expected), std::string::npos) << error;
    ExpectModule(1);
    EXPECT_EQ(ReadFile(pasta + "a.dll.old"), Version("a.dll", 0));
    // Same names before and after: no file was added or left behind, and none removed.
    EXPECT_EQ(Listing(pasta), before);

    if (c.undo) c.undo(*this);
    GoodArchive();
    EXPECT_EQ(Install(), "");
    ExpectModule(2);
    // After a successful install, each file's previous version is kept as .old, replacing the
    // version-0 a.dll.old.
    for (const auto& f : kFiles) EXPECT_EQ(ReadFile(pasta + f + ".old"), Version(f, 1));
  }
}

TEST_F(ZipInstallFaultTest, KilledInstallIsResolvedToOldOrNewWhole) {
  struct Case {
    const char* step;
    int after;  // version installed once the next cycle has resolved what was left
  };
  const std::vector<Case> cases = {
      {"antes-de-preparar", 1}, {"preparando", 1}, {"preparado", 1},
      {"diario", 2},            {"trocando", 2},   {"trocado", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    Reset();
    GoodArchive();
    const ProbeResult killed = RunProbe(pasta, c.step, "", tmp.path() + "err.txt");
    // The probe must die by SIGKILL at the step, not exit on its own.
    ASSERT_TRUE(WIFSIGNALED(killed.status) && WTERMSIG(killed.status) == SIGKILL)
        << "status " << killed.status << ": " << killed.error;

    std::vector<std::string> log;
    RecuperarInstalacoesInterrompidas(pasta, [&](const std::string& line) { log.push_back(line); });
    ExpectModule(c.after);
    EXPECT_FALSE(test::FileExists(pasta + TDiarioInstalacao::kNome));
    if (c.after == 2) {
      for (const auto& f : kFiles) EXPECT_EQ(ReadFile(pasta + f + ".old"), Version(f, 1));
      ASSERT_EQ(log.size(), 1u);
      EXPECT_EQ(log[0].rfind("Instalação interrompida do módulo modulo.zip concluída", 0), 0u) << log[0];
    } else if (std::string(c.step) != "antes-de-preparar") {
      EXPECT_EQ(ReadFile(pasta + "a.dll.old"), Version("a.dll", 0));
      ASSERT_EQ(log.size(), 1u);
      EXPECT_EQ(log[0].rfind("Instalação interrompida desfeita: ", 0), 0u) << log[0];
    } else {
      EXPECT_TRUE(log.empty());
    }

    // The next cycle installs the module again (its version carrier is still old, or the
    // install simply repeats).
    const ProbeResult again = RunProbe(pasta, "", "", tmp.path() + "err.txt");
    EXPECT_TRUE(WIFEXITED(again.status) && WEXITSTATUS(again.status) == 0) << again.error;
    ExpectModule(2);
  }
}

// No explicit recovery call here: execute of another module in the same folder completes the
// stopped install of modulo.zip first.
TEST_F(ZipInstallFaultTest, KilledInstallIsResolvedByTheNextInstall) {
  GoodArchive();
  const ProbeResult killed = RunProbe(pasta, "trocando", "", tmp.path() + "err.txt");
  ASSERT_TRUE(WIFSIGNALED(killed.status));
  // The next install in the folder (here of another module) finishes the stopped one first.
  MakeZip(pasta + "outro.zip", {{"outro.txt", "outro"}});
  TNuvDownloadModulo outro;
  outro.nome = "outro.zip";
  std::make_shared<TNuvAtualizaModuloZip>(outro, nullptr)->execute(pasta);
  ExpectModule(2);
  EXPECT_EQ(ReadFile(pasta + "outro.txt"), "outro");
  EXPECT_FALSE(test::FileExists(pasta + TDiarioInstalacao::kNome));
}

TEST_F(ZipInstallFaultTest, DiskFullWhileStagingChangesNothing) {
  GoodArchive();
  // The file size limit is reached inside the middle entry.
  const ProbeResult full = RunProbe(pasta, "", std::to_string(300 * 1024), tmp.path() + "err.txt");
  // Exit code 1 is the probe's code for an error raised by execute.
  EXPECT_TRUE(WIFEXITED(full.status) && WEXITSTATUS(full.status) == 1) << full.status;
  EXPECT_EQ(full.error.rfind("Disco cheio ao gravar \"" + pasta, 0), 0u) << full.error;
  ExpectModule(1);
  EXPECT_EQ(ReadFile(pasta + "a.dll.old"), Version("a.dll", 0));

  const ProbeResult again = RunProbe(pasta, "", "", tmp.path() + "err.txt");
  EXPECT_TRUE(WIFEXITED(again.status) && WEXITSTATUS(again.status) == 0) << again.error;
  ExpectModule(2);
}

TEST_F(ZipInstallFaultTest, JournalThatIsNotWholeOrLeadsElsewhereMovesNothing) {
  const std::string outside = tmp.path() + "fora.txt";
  struct Case {
    const char* what;
    std::string journal;
  };
  // Each journal is incomplete, points outside the folder or is not in the known format. None may
  // move a file, yet the temporary beside it is removed and the journal deleted.
  const std::vector<Case> cases = {
      {"no end line", "NUVINST 1\nMODULO\tmodulo.zip\nTROCA\t.~nuvinst-aaaaaa\ta.dll\ta.dll\n"},
      {"name leading out of the folder",
       "NUVINST 1\nMODULO\tmodulo.zip\nTROCA\t.~nuvinst-aaaaaa\ta.dll\t../fora.txt\nFIM\n"},
      {"unknown format", "outra coisa\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    WriteFile(pasta + ".~nuvinst-aaaaaa", "temporario");
    WriteFile(pasta + TDiarioInstalacao::kNome, c.journal);
    std::vector<std::string> log;
    RecuperarInstalacoesInterrompidas(pasta, [&](const std::string& line) { log.push_back(line); });
    ExpectModule(1);
    // The "../fora.txt" entry would land here, so its absence shows the name was not followed.
    EXPECT_FALSE(test::FileExists(outside));
    EXPECT_FALSE(test::FileExists(pasta + TDiarioInstalacao::kNome));
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("1 arquivo(s) temporário(s) removido(s)"), std::string::npos) << log[0];
  }
}

}  // namespace
}  // namespace nuv
