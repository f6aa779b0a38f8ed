/*
 * Exercises TNuvAtualizaModuloZip end to end: each test builds an archive in a download folder
 * with the ZipWriter helpers, often damages its bytes, calls execute on that folder and then
 * inspects the folder listing, file contents, thrown messages and progress-bar calls. The fixture
 * places the download folder one level inside a temporary folder so that anything written outside
 * it is visible. SmallDiskTest swaps that folder for a 1 MiB tmpfs mount to provoke disk-space
 * failures. Together the cases pin down the contract: a replaced file keeps one .old copy, a
 * refused or failed install leaves no new files, an unreadable archive is deleted, and entry names
 * reduce to their bare file name.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "contracts/NUVException.h"
#include "installers/NuvAtualizaModuloZip.h"
#include "platform/Spawn.h"
#include "support/TempDir.h"
#include "support/ZipWriter.h"

namespace nuv {
namespace {

namespace fs = std::filesystem;
using test::MakeZip;
using test::ReadFile;
using test::WriteFile;
using test::ZipItem;

// Exact text expected whenever the archive cannot be read as a zip; it is compared with EXPECT_EQ,
// so any change to the installer's wording must be mirrored here.
const char* const kCorrompido = "Arquivo Corrompido: Inicie a Atualização Novamente.";

// Records what the installer does with its progress bar.
class RecordingProgressBar : public INUVProgressBar {
 public:
  // Every SetMax and SetPosition is appended in call order as a (kind, value) pair, so a test can
  // assert the whole sequence, e.g. just {'M', 100} for an archive with no entries.
  std::vector<std::pair<char, int32_t>> calls;  // 'M' SetMax, 'P' SetPosition
  // Optional hook run after each recorded position; it lets a test act in the middle of an
  // extraction, as the disk-full case does on the first update.
  std::function<void(int32_t)> onPosition;
  int32_t GetMax() override { return max_; }
  int32_t GetPosition() override { return pos_; }
  void SetMax(int32_t v) override {
    max_ = v;
    calls.emplace_back('M', v);
  }
  void SetPosition(int32_t v) override {
    pos_ = v;
    calls.emplace_back('P', v);
    if (onPosition) onPosition(v);
  }
  // Marquee and visibility are neither stored nor recorded; only max and position matter to these
  // tests.
  bool GetMarquee() override { return false; }
  void SetMarquee(bool) override {}
  void SetVisible(bool) override {}
  bool GetVisible() override { return true; }
  // Routed through SetPosition so that steps are recorded and fire onPosition exactly like
  // explicit positions.
  void StepIt() override { SetPosition(pos_ + 1); }

 private:
  int32_t max_ = 0;
  int32_t pos_ = 0;
};

// Deterministic bytes: the same n and seed always give the same string, so expected contents need
// not be stored separately. The data is hard to compress, which keeps archives large and makes
// corruption land in real entry data.
std::string Random(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

// Names in the folder, sorted.
std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // Sorted so that comparisons with expected vectors do not depend on directory iteration order.
  std::sort(names.begin(), names.end());
  return names;
}

class ZipInstallerTest : public ::testing::Test {
 protected:
  // The download folder sits one level below the temporary folder, so that anything that
  // escaped it would show up beside it.
  void SetUp() override {
    // Names are appended without a separator, so tmp.path() ends with one, and pasta gets its own
    // trailing slash for Archive() and the file checks.
    pasta = tmp.path() + "down/";
    fs::create_directory(pasta);
    // nome is the archive's file name inside pasta; Archive() and the installer both resolve it
    // against that folder.
    modulo.nome = "modulo.zip";
    modulo.nomeSite = "modulo-1.0.0.0.zip";
  }
  std::string Archive() const { return pasta + modulo.nome; }
  // A fresh installer per call, so repeated installs within one test share no installer state; the
  // progress bar defaults to null.
  void Install(std::shared_ptr<INUVProgressBar> pgbr = nullptr) {
    auto installer = std::make_shared<TNuvAtualizaModuloZip>(modulo, std::move(pgbr));
    installer->execute(pasta);
  }
  // Turns any std::exception into its message and success into the sentinel "(no error)", so tests
  // can compare or search error text without their own try blocks.
  std::string InstallError() {
    try {
      Install();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(no error)";
  }
  // The archive with its only stored entry's data, local and central headers at hand.
  std::string StoredSingle(const std::string& data) {
    // The true flag makes MakeZip store the entry uncompressed, so the data appears verbatim in
    // the returned bytes.
    MakeZip(Archive(), {{"prog.exe", data, std::nullopt, true}});
    return ReadFile(Archive());
  }

  test::TempDir tmp;
  std::string pasta;
  TNuvDownloadModulo modulo;
};

TEST_F(ZipInstallerTest, NewFilesAreExtractedAndArchiveStays) {
  // 700 KiB of random data and an empty entry cover a large and a zero-length file; the listing
  // shows the archive is kept and nothing else is created.
  const std::string big = Random(700 * 1024, 1);
  MakeZip(Archive(), {{"prog.exe", "programa"}, {"dados.bin", big}, {"leia.txt", ""}});
  Install();
  EXPECT_EQ(ReadFile(pasta + "prog.exe"), "programa");
  EXPECT_EQ(ReadFile(pasta + "dados.bin"), big);
  EXPECT_EQ(ReadFile(pasta + "leia.txt"), "");
  EXPECT_EQ(Listing(pasta), (std::vector<std::string>{"dados.bin", "leia.txt", "modulo.zip", "prog.exe"}));
}

TEST_F(ZipInstallerTest, ReplacedFilesKeepOneOldCopy) {
  WriteFile(pasta + "prog.exe", "versao 1");
  WriteFile(pasta + "outro.dll", "fica");
  MakeZip(Archive(), {{"prog.exe", "versao 2"}});
  Install();
  EXPECT_EQ(ReadFile(pasta + "prog.exe"), "versao 2");
  EXPECT_EQ(ReadFile(pasta + "prog.exe.old"), "versao 1");
  EXPECT_EQ(ReadFile(pasta + "outro.dll"), "fica");

  // The second round shows only one backup generation: prog.exe.old is overwritten with version 2
  // and never pushed to .old.old.
  MakeZip(Archive(), {{"prog.exe", "versao 3"}});
  Install();
  EXPECT_EQ(ReadFile(pasta + "prog.exe"), "versao 3");
  EXPECT_EQ(ReadFile(pasta + "prog.exe.old"), "versao 2");
  EXPECT_FALSE(test::FileExists(pasta + "prog.exe.old.old"));
}

TEST_F(ZipInstallerTest, RunningProgramIsReplaced) {
  // A copy of /bin/sleep runs from the folder while it is replaced; the install must succeed with
  // the process still alive, and the process is killed and reaped before the files are read.
  fs::copy_file("/bin/sleep", pasta + "prog.exe");
  const pid_t pid = platform::SpawnProcess(pasta + "prog.exe", {"60"}, {});
  ASSERT_GT(pid, 0);
  MakeZip(Archive(), {{"prog.exe", "nova versao"}});
  EXPECT_NO_THROW(Install());
  kill(pid, SIGKILL);
  platform::WaitProcess(pid);
  EXPECT_EQ(ReadFile(pasta + "prog.exe"), "nova versao");
  EXPECT_EQ(ReadFile(pasta + "prog.exe.old"), ReadFile("/bin/sleep"));
}

// Each case rebuilds a valid archive and damages it; the installer must report kCorrompido, delete
// the archive and extract nothing.
TEST_F(ZipInstallerTest, DamagedArchiveIsDeleted) {
  struct Case {
    const char* what;
    std::function<std::string(std::string)> damage;
  };
  const std::vector<Case> cases = {
      {"not a zip at all", [](std::string) { return std::string(5000, 'x'); }},
      {"empty file", [](std::string) { return std::string(); }},
      {"central directory cut", [](std::string b) { return b.substr(0, b.size() - 30); }},
      {"central directory offset wrong",
       [](std::string b) {
         // back() takes the last signature match, the real end-of-central-directory record, in
         // case the same bytes also occur earlier in the file.
         const size_t eocd = test::FindAll(b, "PK\x05\x06").back();
         // Offset 16 of that record holds the central directory's start; 7 points into the first
         // local header instead.
         test::PutLE32(b, eocd + 16, 7);
         return b;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Rebuilt on every iteration because the previous case's install deleted the archive.
    MakeZip(Archive(), {{"prog.exe", Random(10000, 2)}, {"b.txt", "b"}});
    WriteFile(Archive(), c.damage(ReadFile(Archive())));
    EXPECT_EQ(InstallError(), kCorrompido);
    EXPECT_FALSE(test::FileExists(Archive()));
    EXPECT_FALSE(test::FileExists(pasta + "prog.exe"));
  }
}

// A missing archive must raise a plain std::runtime_error naming the archive path; the
// TNUVException clause comes first, so that type is told apart even if it derives from
// std::runtime_error.
TEST_F(ZipInstallerTest, MissingArchiveGivesTheOpeningError) {
  try {
    Install();
    FAIL() << "no error";
  } catch (const TNUVException& e) {
    FAIL() << "system error instead of the opening error: " << e.what();
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(Archive()), std::string::npos) << e.what();
  }
}

// fora.zip is not a zip, so if "../fora.zip" were ever opened, the corrupt-archive path would
// delete it; its survival shows each name is refused, with the quoted name in the message, before
// the file is touched.
TEST_F(ZipInstallerTest, ModuleNameLeadingOutOfTheFolderIsRefused) {
  const std::string outside = tmp.path() + "fora.zip";
  WriteFile(outside, "nao e um zip");
  for (const std::string nome : {"../fora.zip", "", "..", "sub\\..\\..\\fora.zip"}) {
    SCOPED_TRACE(nome);
    modulo.nome = nome;
    try {
      Install();
      FAIL() << "no error";
    } catch (const TNUVException& e) {
      EXPECT_EQ(std::string(e.what()), "Nome de arquivo de módulo inválido: \"" + nome + "\"");
    }
  }
  EXPECT_TRUE(test::FileExists(outside));
}

TEST_F(ZipInstallerTest, EntriesLandInTheFolderUnderTheirFileNameAlone) {
  struct Case {
    std::string stored;
    std::string expected;  // name in the download folder
  };
  const std::vector<Case> cases = {
      {"../fora1.txt", "fora1.txt"},
      {"../../fora2.txt", "fora2.txt"},
      {"/tmp/abs3.txt", "abs3.txt"},
      {"C:\\Windows\\win4.txt", "win4.txt"},
      {"a\\..\\..\\b5.txt", "b5.txt"},
      {"sub/dir/fundo6.txt", "fundo6.txt"},
      {"C:sete7.txt", "C:sete7.txt"},
  };
  std::vector<ZipItem> items;
  for (const auto& c : cases) items.push_back({c.stored, "conteudo de " + c.stored});
  MakeZip(Archive(), items);
  Install();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(ReadFile(pasta + c.expected), "conteudo de " + c.stored);
  }
  // Only "down" beside the folder and no "sub" inside it: no entry created a directory or escaped
  // upward.
  EXPECT_EQ(Listing(tmp.path()), std::vector<std::string>{"down"});
  // The absolute path may exist for other reasons, so only content matching the entry would show
  // that it escaped.
  EXPECT_FALSE(test::FileExists("/tmp/abs3.txt") && ReadFile("/tmp/abs3.txt") == "conteudo de /tmp/abs3.txt");
  EXPECT_FALSE(fs::exists(pasta + "sub"));
}

// Directory entries, symlink and FIFO modes, "..", a name with a newline and "fim/", whose last
// component is empty even though it carries data, are all skipped without an error; only ok.txt is
// written.
TEST_F(ZipInstallerTest, FoldersLinksAndUnusableNamesAreNotCreated) {
  MakeZip(Archive(), {
                         {"pasta/", "", std::nullopt, false, true},
                         {"link", "/etc/passwd", S_IFLNK | 0777},
                         {"sub/", "", S_IFDIR | 0755, false, true},
                         {"fim/", "dados de um nome vazio"},
                         {"..", "ponto ponto"},
                         {"linha\nnova.txt", "controle"},
                         {"fifo", "", S_IFIFO | 0644},
                         {"ok.txt", "ok"},
                     });
  Install();
  EXPECT_EQ(Listing(pasta), (std::vector<std::string>{"modulo.zip", "ok.txt"}));
  EXPECT_EQ(Listing(tmp.path()), std::vector<std::string>{"down"});
}

// Existing links at target names are renamed to .old as links, not written through: the outside
// target keeps its content, and the dangling solto.dll does not cause inexistente to be created.
TEST_F(ZipInstallerTest, ExistingLinkIsMovedAsideNotFollowed) {
  const std::string outside = tmp.path() + "alvo.txt";
  WriteFile(outside, "intocado");
  fs::create_symlink(outside, pasta + "prog.exe");
  fs::create_symlink(tmp.path() + "inexistente", pasta + "solto.dll");
  MakeZip(Archive(), {{"prog.exe", "novo"}, {"solto.dll", "dll"}});
  Install();
  EXPECT_EQ(ReadFile(outside), "intocado");
  EXPECT_FALSE(fs::is_symlink(pasta + "prog.exe"));
  EXPECT_EQ(ReadFile(pasta + "prog.exe"), "novo");
  EXPECT_TRUE(fs::is_symlink(pasta + "prog.exe.old"));
  EXPECT_EQ(ReadFile(pasta + "solto.dll"), "dll");
  EXPECT_FALSE(fs::exists(tmp.path() + "inexistente"));
}

// Each pair reduces to one file name, the third only when case is ignored; the install is refused
// before writing, naming the second entry, so outro.dll never appears and x.txt stays "instalado".
TEST_F(ZipInstallerTest, TwoEntriesWithOneFileNameAreRefused) {
  struct Case {
    std::string first, second;
  };
  const std::vector<Case> cases = {
      {"a/x.txt", "b/x.txt"},
      {"x.txt", "sub\\x.txt"},
      {"Leia.TXT", "doc/leia.txt"},  // one file on the systems the modules come from
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.second);
    WriteFile(pasta + "x.txt", "instalado");
    MakeZip(Archive(), {{"outro.dll", "novo"}, {c.first, "primeiro"}, {c.second, "segundo"}});
    const std::string error = InstallError();
    EXPECT_NE(error.find("tem duas entradas com o nome de arquivo"), std::string::npos) << error;
    EXPECT_NE(error.find(c.second), std::string::npos) << error;
    EXPECT_EQ(Listing(pasta), (std::vector<std::string>{"modulo.zip", "x.txt"}));
    EXPECT_EQ(ReadFile(pasta + "x.txt"), "instalado");
  }
}

TEST_F(ZipInstallerTest, CrcErrorLeavesNothingBehind) {
  // The entry is stored, so "INICIO" appears once verbatim and marks where the data starts.
  const std::string data = "INICIO" + Random(600 * 1024, 3);
  MakeZip(Archive(), {{"antes.txt", "antes"}, {"prog.exe", data, std::nullopt, true}});
  std::string bytes = ReadFile(Archive());
  const auto at = test::FindAll(bytes, "INICIO");
  ASSERT_EQ(at.size(), 1u);
  // The flipped byte lies 500 KiB into the stored data, so it is caught only by the CRC check; the
  // listing shows that antes.txt, an intact entry, must not remain either.
  bytes[at[0] + 500 * 1024] ^= 0x55;
  WriteFile(Archive(), bytes);
  const std::string error = InstallError();
  EXPECT_NE(error.find("prog.exe"), std::string::npos) << error;
  EXPECT_EQ(Listing(pasta), std::vector<std::string>{"modulo.zip"});  // all or nothing
}

TEST_F(ZipInstallerTest, DamagedCompressedDataLeavesNoPartialFile) {
  MakeZip(Archive(), {{"prog.exe", std::string(300000, 'a') + Random(300000, 4)}});
  std::string bytes = ReadFile(Archive());
  const size_t local = test::FindAll(bytes, "PK\x03\x04").front();
  // Sixty 0xff bytes start 200 bytes past the local header, well beyond its 30 fixed bytes and the
  // 8-byte name, so they corrupt the deflate stream itself; any error is accepted, but no partial
  // prog.exe may remain.
  for (size_t i = local + 200; i < local + 260; ++i) bytes[i] = static_cast<char>(0xff);
  WriteFile(Archive(), bytes);
  EXPECT_NE(InstallError(), "(no error)");
  EXPECT_FALSE(test::FileExists(pasta + "prog.exe"));
}

// Both headers get the same false uncompressed size, so neither can be trusted over the other and
// the mismatch must surface against the data actually produced.
TEST_F(ZipInstallerTest, AnnouncedSizeThatDoesNotMatchIsAnError) {
  struct Case {
    const char* what;
    bool stored;
    int64_t delta;  // added to the announced uncompressed size in both headers
  };
  const std::vector<Case> cases = {
      {"stored, announced larger", true, 1000},
      {"stored, announced smaller", true, -1000},
      {"deflated, announced larger", false, 1000},
      {"deflated, announced smaller", false, -1000},
      {"deflated, announced zero", false, -50000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(pasta + "prog.exe");
    MakeZip(Archive(), {{"prog.exe", std::string(50000, 'z'), std::nullopt, c.stored}});
    std::string bytes = ReadFile(Archive());
    // Computed in 64 bits before narrowing: 50000 + 1000 = 51000, 50000 - 1000 = 49000, and the
    // last case announces exactly 0.
    const auto size = static_cast<uint32_t>(50000 + c.delta);
    // Offset 22 of a local header and offset 24 of a central header hold the uncompressed size.
    test::PutLE32(bytes, test::FindAll(bytes, "PK\x03\x04").front() + 22, size);
    test::PutLE32(bytes, test::FindAll(bytes, "PK\x01\x02").front() + 24, size);
    WriteFile(Archive(), bytes);
    const std::string error = InstallError();
    // rfind with position 0 is a starts-with check on the entry-named message.
    EXPECT_EQ(error.rfind("Erro ao extrair \"prog.exe\": ", 0), 0u) << error;
    EXPECT_FALSE(test::FileExists(pasta + "prog.exe"));
  }
}

TEST_F(ZipInstallerTest, ArchiveWithoutEntriesInstallsNothing) {
  // An end record alone, signature plus zero fields: an archive with no entries and an empty
  // central directory.
  WriteFile(Archive(), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  auto pgbr = std::make_shared<RecordingProgressBar>();
  Install(pgbr);
  EXPECT_EQ(Listing(pasta), std::vector<std::string>{"modulo.zip"});
  // Only SetMax(100): with nothing to extract no position is ever reported.
  EXPECT_EQ(pgbr->calls, (std::vector<std::pair<char, int32_t>>{{'M', 100}}));
}

TEST_F(ZipInstallerTest, PermissionBitsAreRestoredWithoutSpecialBits) {
  // Fixed at 022 so the results are predictable, e.g. 02775 loses its setgid bit to give 0775, and
  // the umask then clears group write to give 0755.
  const mode_t old = umask(022);
  struct Case {
    const char* name;
    std::optional<uint32_t> stored;
    uint32_t expected;
  };
  const std::vector<Case> cases = {
      {"exec.sh", S_IFREG | 0755, 0755},     {"suid.exe", S_IFREG | 04755, 0755},
      {"sgid.exe", S_IFREG | 02775, 0755},   {"privado.key", S_IFREG | 0600, 0600},
      {"escrita.txt", S_IFREG | 0666, 0644}, {"windows.dll", std::nullopt, 0644},
      {"semtipo.bin", 0750, 0750},
  };
  std::vector<ZipItem> items;
  for (const auto& c : cases) items.push_back({c.name, "x", c.stored});
  MakeZip(Archive(), items);
  Install();
  // Restored right after the install, before any assertion can return early.
  umask(old);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    struct stat st;
    // lstat, so a link in place of the file cannot pass as regular.
    ASSERT_EQ(lstat((pasta + c.name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, c.expected);
  }
}

// Ten 100000-byte files; the sequence must be SetMax(100) followed only by strictly rising
// positions ending at 100, at least one step per file.
TEST_F(ZipInstallerTest, ProgressGoesToHundred) {
  std::vector<ZipItem> items;
  for (int i = 0; i < 10; ++i) items.push_back({"f" + std::to_string(i), Random(100000, 10 + i)});
  MakeZip(Archive(), items);
  auto pgbr = std::make_shared<RecordingProgressBar>();
  Install(pgbr);
  ASSERT_FALSE(pgbr->calls.empty());
  EXPECT_EQ(pgbr->calls.front(), std::make_pair('M', 100));
  int32_t last = -1;
  for (size_t i = 1; i < pgbr->calls.size(); ++i) {
    EXPECT_EQ(pgbr->calls[i].first, 'P');
    EXPECT_GT(pgbr->calls[i].second, last);
    last = pgbr->calls[i].second;
  }
  EXPECT_EQ(last, 100);
  EXPECT_GE(pgbr->calls.size(), 11u);  // at least one step per file
}

// A small file system of its own for the disk-space cases; mounting needs root.
class SmallDiskTest : public ZipInstallerTest {
 protected:
  // The base SetUp runs first; pasta is then pointed at the 1 MiB tmpfs, so Archive() and every
  // extracted file live there.
  void SetUp() override {
    ZipInstallerTest::SetUp();
    // GTEST_SKIP in SetUp skips the test body, and mounted stays false so TearDown does nothing.
    if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
    disk = tmp.path() + "disk/";
    fs::create_directory(disk);
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "cannot mount a tmpfs";
    mounted = true;
    pasta = disk;
  }
  void TearDown() override {
    // MNT_DETACH unmounts even if something still holds the mount, before the TempDir member is
    // destroyed and removes the folder.
    if (mounted) umount2(disk.c_str(), MNT_DETACH);
  }
  std::string disk;
  bool mounted = false;
};

TEST_F(SmallDiskTest, ArchiveLargerThanFreeSpaceChangesNothing) {
  WriteFile(pasta + "b.bin", "antigo");
  // The repeated bytes compress to an archive that fits on the disk, while its 1200 KiB of
  // contents do not, so the check must use announced sizes and refuse before writing a.bin or
  // touching b.bin.
  MakeZip(Archive(), {{"a.bin", std::string(600 * 1024, 'a')}, {"b.bin", std::string(600 * 1024, 'b')}});
  const std::string error = InstallError();
  EXPECT_NE(error.find("Espaço em disco insuficiente"), std::string::npos) << error;
  EXPECT_EQ(Listing(pasta), (std::vector<std::string>{"b.bin", "modulo.zip"}));
  EXPECT_EQ(ReadFile(pasta + "b.bin"), "antigo");
}

TEST_F(SmallDiskTest, DiskFillingUpDuringExtractionIsReported) {
  // 700 KiB fits at first; after the hook writes 600 KiB the rest cannot, so the failure comes
  // during extraction and partial files must be cleaned up, leaving only enche and the archive.
  MakeZip(Archive(), {{"a.bin", std::string(300 * 1024, 'a')}, {"b.bin", std::string(400 * 1024, 'b')}});
  auto pgbr = std::make_shared<RecordingProgressBar>();
  bool filled = false;
  pgbr->onPosition = [&](int32_t) {
    if (filled) return;
    filled = true;  // someone else takes the free space while the extraction runs
    WriteFile(pasta + "enche", std::string(600 * 1024, 'x'));
  };
  std::string error = "(no error)";
  try {
    // Only TNUVException is caught; any other exception type propagates and fails the test.
    Install(pgbr);
  } catch (const TNUVException& e) {
    error = e.what();
  }
  EXPECT_NE(error.find("Disco cheio"), std::string::npos) << error;
  EXPECT_EQ(Listing(pasta), (std::vector<std::string>{"enche", "modulo.zip"}));
}

}  // namespace
}  // namespace nuv
