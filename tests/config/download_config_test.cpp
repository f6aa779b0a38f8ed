/*
 * Tests TDownloadConfig. It loads the [NUVDOW] and [ATUALIZADOR] sections of a Download.ini file
 * into getters and setters, writes them back with Salvar and rereads them with Atualizar. The
 * fixture writes each test's text into a fresh temporary folder and builds the object from that
 * path, so every test starts from a file it controls or from no file at all. The cases cover
 * defaults, the parsing rules for folders, flags and schedule lists, and round trips of the
 * ciphered proxy password through each file encoding. They also cover failures when the path can't
 * be read and, outside Windows, file modes and symbolic links.
 */
#include "config/DownloadConfig.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "platform/ExePath.h"
#include "platform/IniFile.h"
#include "platform/Text.h"
#include "support/TempDir.h"

namespace nuv {
namespace {

using test::FileExists;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;
using Items = std::vector<std::string>;

class DownloadConfigTest : public ::testing::Test {
 protected:
  // Writes the text byte for byte, so line endings and encoding are exactly what the test gives,
  // then builds the object, whose constructor reads the file.
  TDownloadConfig Load(const std::string& contents) {
    WriteFile(path_, contents);
    return TDownloadConfig(path_);
  }

  TempDir dir_;
  // Members are initialised in declaration order, so this must stay below dir_; above it, file
  // would be called on a TempDir not yet constructed.
  std::string path_ = dir_.file("Download.ini");
};

TEST_F(DownloadConfigTest, MissingFileGivesDefaults) {
  const TDownloadConfig cfg(path_);
  // ArqIni returns the path given even when no file exists there.
  EXPECT_EQ(cfg.ArqIni(), path_);
  // With no SALVAR value the folder falls back to the executable's folder, which ends in the
  // separator as the next line checks.
  EXPECT_EQ(cfg.GetSalvarEm(), platform::ExeFolder());
  EXPECT_EQ(cfg.salvarEm().back(), platform::kFolderSeparator);
  EXPECT_FALSE(cfg.atualizadorAutomatico());
  EXPECT_TRUE(cfg.horariosAgendados().empty());
  EXPECT_FALSE(cfg.utilizaProxy());
  EXPECT_EQ(cfg.servidorProxy(), "");
  EXPECT_EQ(cfg.portaProxy(), "");
  EXPECT_EQ(cfg.usuarioProxy(), "");
  EXPECT_EQ(cfg.senhaProxy(), "");
  EXPECT_FALSE(cfg.ftp());
  EXPECT_EQ(cfg.ftpTipo(), 0);
  EXPECT_EQ(cfg.uf(), "");
  EXPECT_FALSE(cfg.acelerador());
  EXPECT_FALSE(FileExists(path_));  // reading never creates the file
}

TEST_F(DownloadConfigTest, DefaultFileIsBesideTheExecutable) {
  const TDownloadConfig cfg;
  // ExeFolder already ends in the separator, so appending the file name gives a full path.
  EXPECT_EQ(cfg.ArqIni(), platform::ExeFolder() + "Download.ini");
}

TEST_F(DownloadConfigTest, ReadsEveryValue) {
  // The section is spelled in lower case and one key in mixed case, so the reader must match
  // section and key names without regard to case.
  const std::string contents =
      "[nuvdow]\r\n"
      "UsaProxy=1\r\n"
      "SENHAPROXY=\xC3\xB3\xC3\xA5\xC3\xAE\xC3\xA8\xC3\xA1\r\n"  // "senha" ciphered
      "USUARIOPROXY=joao\r\n"
      "PORTAPROXY=3128\r\n"
      "SERVIDORPROXY=proxy.local\r\n"
      "SALVAR=/var/nuv/down/\r\n"
      "FTP=1\r\n"
      "FTPTIPOPROXY=3\r\n"
      "UF=SP\r\n"
      "[ATUALIZADOR]\r\n"
      "ATUALIZAR=1\r\n"
      "HORARIOS=08:00;12:30\r\n";
  const TDownloadConfig cfg = Load(contents);
  EXPECT_TRUE(cfg.utilizaProxy());
  // SenhaProxyCifrada returns the stored cipher text as read, while GetSenhaProxy deciphers it.
  EXPECT_EQ(cfg.SenhaProxyCifrada(), "óåîèá");
  EXPECT_EQ(cfg.GetSenhaProxy(), "senha");
  EXPECT_EQ(cfg.usuarioProxy(), "joao");
  EXPECT_EQ(cfg.portaProxy(), "3128");
  EXPECT_EQ(cfg.servidorProxy(), "proxy.local");
  EXPECT_EQ(cfg.GetSalvarEm(), "/var/nuv/down/");
  EXPECT_TRUE(cfg.ftp());
  EXPECT_EQ(cfg.ftpTipo(), 3);
  EXPECT_EQ(cfg.uf(), "SP");
  EXPECT_TRUE(cfg.atualizadorAutomatico());
  EXPECT_EQ(cfg.horariosAgendados(), (Items{"08:00", "12:30"}));
  EXPECT_EQ(ReadFile(path_), contents);  // nothing read is modified
}

TEST_F(DownloadConfigTest, LoadRules) {
  struct Case {
    std::string body;  // lines of both sections
    std::string salvar;
    Items horarios;
    bool proxy;
    int32_t ftpTipo;
  };
  const std::string exe = platform::ExeFolder();
  // Each row gives a body and the expected folder, schedule, proxy flag and FTP type. A folder
  // without a trailing separator gets one, and an empty or blank one falls back to the
  // executable's folder. USAPROXY is true for any nonzero integer and false for text. A
  // non-numeric FTPTIPOPROXY gives 0 while a negative one is kept. HORARIOS splits on ';' or a
  // space, trims items, keeps an empty item after a trailing ';', and honours double quotes, where
  // a doubled quote stands for one quote character.
  const Case cases[] = {
      {"[NUVDOW]\nSALVAR=/d/x\n", std::string("/d/x") + platform::kFolderSeparator, {}, false, 0},
      {"[NUVDOW]\nSALVAR=/d/y/\n", "/d/y/", {}, false, 0},
      {"[NUVDOW]\nSALVAR=\n", exe, {}, false, 0},
      {"[NUVDOW]\nSALVAR=   \n", exe, {}, false, 0},
      {"[NUVDOW]\nUSAPROXY=2\n", exe, {}, true, 0},
      {"[NUVDOW]\nUSAPROXY=sim\n", exe, {}, false, 0},
      {"[NUVDOW]\nUSAPROXY=0\n", exe, {}, false, 0},
      {"[NUVDOW]\nFTPTIPOPROXY=x\n", exe, {}, false, 0},
      {"[NUVDOW]\nFTPTIPOPROXY=-2\n", exe, {}, false, -2},
      {"[ATUALIZADOR]\nHORARIOS= 08:00 ; 12:30 \n", exe, {"08:00", "12:30"}, false, 0},
      {"[ATUALIZADOR]\nHORARIOS=08:00 12:30\n", exe, {"08:00", "12:30"}, false, 0},
      {"[ATUALIZADOR]\nHORARIOS=\n", exe, {}, false, 0},
      {"[ATUALIZADOR]\nHORARIOS=08:00;\n", exe, {"08:00", ""}, false, 0},
      {"[ATUALIZADOR]\nHORARIOS=\"08:00 x\";\"\"\"q\"\n", exe, {"08:00 x", "\"q"}, false, 0},
  };
  for (const Case& c : cases) {
    // Tags each failure with the row's body so the failing case can be told apart.
    SCOPED_TRACE(c.body);
    const TDownloadConfig cfg = Load(c.body);
    EXPECT_EQ(cfg.GetSalvarEm(), c.salvar);
    EXPECT_EQ(cfg.horariosAgendados(), c.horarios);
    EXPECT_EQ(cfg.utilizaProxy(), c.proxy);
    EXPECT_EQ(cfg.ftpTipo(), c.ftpTipo);
  }
}

TEST_F(DownloadConfigTest, AceleradorIsNeverRead) {
  // A value in the file does not reach acelerador, which stays false after loading.
  EXPECT_FALSE(Load("[NUVDOW]\nACELERADOR=1\n").acelerador());
}

TEST_F(DownloadConfigTest, AtualizarReloadsInPlace) {
  TDownloadConfig cfg = Load("[ATUALIZADOR]\nHORARIOS=08:00\n");
  // The address is taken before the reload to show that Atualizar refills the same vector object
  // instead of replacing it.
  std::vector<std::string>* list = &cfg.horariosAgendados();
  cfg.acelerador(true);
  cfg.salvarEm("/no/slash");
  WriteFile(path_, "[ATUALIZADOR]\nHORARIOS=09:00;10:00\n");
  // Atualizar rereads the file and resets values that the file doesn't hold to their defaults. The
  // acelerador flag set in memory goes back to false and the unsaved folder becomes the
  // executable's folder, while ArqIni keeps the path.
  cfg.Atualizar();
  EXPECT_EQ(&cfg.horariosAgendados(), list);
  EXPECT_EQ(*list, (Items{"09:00", "10:00"}));
  EXPECT_FALSE(cfg.acelerador());
  EXPECT_EQ(cfg.GetSalvarEm(), platform::ExeFolder());
  EXPECT_EQ(cfg.ArqIni(), path_);
}

TEST_F(DownloadConfigTest, SalvarAfterCreateOnMissingFile) {
  TDownloadConfig(path_).Salvar();
  // Saving the defaults creates the file with CRLF endings and only SALVAR; false and empty values
  // are not written.
  EXPECT_EQ(ReadFile(path_), "[NUVDOW]\r\nSALVAR=" + platform::ExeFolder() + "\r\n");
}

TEST_F(DownloadConfigTest, SalvarWithEverythingClearedRemovesBothSections) {
  WriteFile(path_,
            "; kept\r\n[NUVDOW]\r\nSALVAR=/x/\r\nUF=SP\r\n[ATUALIZADOR]\r\nATUALIZAR=1\r\n"
            "HORARIOS=08:00\r\n[OUTRO]\r\nk=v\r\n");
  TDownloadConfig cfg(path_);
  cfg.salvarEm("");
  cfg.uf("");
  cfg.atualizadorAutomatico(false);
  cfg.horariosAgendados().clear();
  // With every value in both sections empty or false, Salvar drops both sections, while the
  // comment line before them and the unrelated section stay.
  cfg.Salvar();
  EXPECT_EQ(ReadFile(path_), "; kept\r\n[OUTRO]\r\nk=v\r\n");
}

TEST_F(DownloadConfigTest, SalvarWritesEveryValueAndReadsBack) {
  // The existing comment and key sit inside the section, so the expected output shows how Salvar
  // treats lines already there.
  WriteFile(path_, "[NUVDOW]\r\n; proxy da filial\r\nUSUARIOPROXY=antigo\r\nACELERADOR=1\r\n");
  TDownloadConfig cfg(path_);
  cfg.utilizaProxy(true);
  cfg.SetSenhaProxy("p@ss word;\"x\"");
  cfg.usuarioProxy("joão");
  cfg.portaProxy("8080");
  cfg.servidorProxy("10.0.0.1");
  cfg.salvarEm("/dl/");
  cfg.ftp(true);
  cfg.ftpTipo(4);
  cfg.uf("MG");
  cfg.acelerador(false);
  cfg.atualizadorAutomatico(true);
  cfg.horariosAgendados() = {"08:00", "12 30", ""};
  // In the expected text, the existing key keeps its place after the comment and takes its new
  // value, and new keys follow in a fixed order. ACELERADOR, set false, is removed. Schedule items
  // with a space are quoted, and the empty last item leaves a trailing ';'.
  cfg.Salvar();

  // The cipher text is taken from the object rather than spelled out, so the expected file doesn't
  // depend on how it is ciphered.
  const std::string senha = cfg.SenhaProxyCifrada();
  EXPECT_EQ(ReadFile(path_),
            "[NUVDOW]\r\n"
            "; proxy da filial\r\n"
            "USUARIOPROXY=joão\r\n"
            "USAPROXY=1\r\n"
            "SENHAPROXY=" + senha + "\r\n"
            "PORTAPROXY=8080\r\n"
            "SERVIDORPROXY=10.0.0.1\r\n"
            "SALVAR=/dl/\r\n"
            "FTP=1\r\n"
            "FTPTIPOPROXY=4\r\n"
            "UF=MG\r\n"
            "[ATUALIZADOR]\r\n"
            "ATUALIZAR=1\r\n"
            "HORARIOS=08:00;\"12 30\";\r\n");

  const TDownloadConfig back(path_);
  EXPECT_TRUE(back.utilizaProxy());
  EXPECT_EQ(back.GetSenhaProxy(), "p@ss word;\"x\"");
  EXPECT_EQ(back.usuarioProxy(), "joão");
  EXPECT_EQ(back.ftpTipo(), 4);
  // Reading back undoes the quoting and keeps the empty last item.
  EXPECT_EQ(back.horariosAgendados(), (Items{"08:00", "12 30", ""}));
}

TEST_F(DownloadConfigTest, ScheduleWithOneEmptyItemIsWrittenAsTwoQuotes) {
  TDownloadConfig cfg(path_);
  cfg.horariosAgendados() = {""};
  cfg.Salvar();
  // A lone empty item is written as two quotes, because an empty value would read back as an empty
  // list rather than a list of one empty item.
  EXPECT_EQ(platform::TIniFile(path_).ReadString("ATUALIZADOR", "HORARIOS", "-"), "\"\"");
  EXPECT_EQ(TDownloadConfig(path_).horariosAgendados(), (Items{""}));
}

TEST_F(DownloadConfigTest, PasswordSurvivesEveryFileEncoding) {
  // Every printable ASCII character, as a password.
  std::string clear;
  // Characters 0x21 to 0x7E, so the space is left out.
  for (char c = 0x21; c < 0x7F; ++c) clear += c;
  for (platform::TextEncoding enc :
       {platform::TextEncoding::Utf8, platform::TextEncoding::Utf8Bom, platform::TextEncoding::Utf16LE,
        platform::TextEncoding::Utf16BE, platform::TextEncoding::Windows1252}) {
    SCOPED_TRACE(static_cast<int>(enc));
    platform::WriteTextFileAtomic(path_, "; São Paulo\r\n[NUVDOW]\r\nUF=SP\r\n", enc);
    // Checks that the reader sees the encoding the file was written in before the password goes
    // through it.
    ASSERT_EQ(platform::TIniFile(path_).Encoding(), enc);
    TDownloadConfig cfg(path_);
    cfg.SetSenhaProxy(clear);
    cfg.Salvar();
    EXPECT_EQ(TDownloadConfig(path_).GetSenhaProxy(), clear);
  }
}

// Passwords with characters outside Windows-1252 (Cyrillic, Polish, CJK, an emoji), and ones
// whose cipher text's UTF-8 bytes read as a Windows-1252 cipher ("б" -> U+04B1 -> D2 B1),
// saved into a file of every encoding and read back by a new object.
TEST_F(DownloadConfigTest, ANonAsciiPasswordRoundTripsInEveryFileEncoding) {
  for (const std::string clear : {"пароль", "бб", "Łódź", "密码", "snha\U0001F511", "São Paulo €"}) {
    for (platform::TextEncoding enc :
         {platform::TextEncoding::Utf8, platform::TextEncoding::Utf8Bom, platform::TextEncoding::Utf16LE,
          platform::TextEncoding::Utf16BE, platform::TextEncoding::Windows1252}) {
      SCOPED_TRACE(clear + " / " + std::to_string(static_cast<int>(enc)));
      // Removed first so each pair of password and encoding starts from a newly written file.
      std::filesystem::remove(path_);
      platform::WriteTextFileAtomic(path_, "; São Paulo\r\n[NUVDOW]\r\nUF=SP\r\n", enc);
      TDownloadConfig cfg(path_);
      cfg.SetSenhaProxy(clear);
      cfg.Salvar();
      const TDownloadConfig lido(path_);
      EXPECT_EQ(lido.GetSenhaProxy(), clear);
      EXPECT_EQ(lido.uf(), "SP");
      // Saved again unchanged, it still reads back the same.
      TDownloadConfig(path_).Salvar();
      EXPECT_EQ(TDownloadConfig(path_).GetSenhaProxy(), clear);
    }
  }
}

// A settings file that exists but cannot be read: the defaults, and one line saying why.
TEST_F(DownloadConfigTest, AnUnreadableFileGivesTheDefaultsAndAWarning) {
  {
    // A readable file gives no warning.
    const TDownloadConfig cfg = Load("[ATUALIZADOR]\r\nATUALIZAR=1\r\n");
    EXPECT_EQ(cfg.AvisoLeitura(), "");
  }
  std::filesystem::remove(path_);
  EXPECT_EQ(TDownloadConfig(path_).AvisoLeitura(), "");  // missing: no warning
  // A directory in the file's place exists but can't be read as a file.
  std::filesystem::create_directory(path_);
  const TDownloadConfig cfg(path_);
  EXPECT_FALSE(cfg.atualizadorAutomatico());
  EXPECT_TRUE(cfg.horariosAgendados().empty());
  // rfind with position 0 is a prefix test: the warning must start with the message followed by
  // the path.
  EXPECT_EQ(cfg.AvisoLeitura().rfind("Não foi possível ler o arquivo de configurações " + path_, 0), 0u)
      << cfg.AvisoLeitura();
  // The warning must fit on one line.
  EXPECT_EQ(cfg.AvisoLeitura().find('\n'), std::string::npos);
}

TEST_F(DownloadConfigTest, PasswordFromAWindows1252FileMadeElsewhere) {
  // Single bytes: each character with bit 7 set. Some pairs ("P1" -> D0 B1) are also
  // well-formed UTF-8, which must not change the password.
  for (const std::string clear : {"senha", "P1", "Pa$$w0rd", "Q1R2S3"}) {
    SCOPED_TRACE(clear);
    std::string bytes;
    // Sets bit 7 of each byte, giving the single-byte cipher a Windows-1252 file would hold; the
    // test needs the password to come out unchanged even when those bytes also form valid UTF-8.
    for (char c : clear) bytes += static_cast<char>(static_cast<unsigned char>(c) | 0x80);
    const TDownloadConfig cfg = Load("[NUVDOW]\r\nSENHAPROXY=" + bytes + "\r\n");
    EXPECT_EQ(cfg.GetSenhaProxy(), clear);
  }
}

TEST_F(DownloadConfigTest, SalvarOnUnreadableFileFailsAndKeepsIt) {
  std::filesystem::create_directory(path_);
  TDownloadConfig cfg(path_);
  cfg.uf("SP");
  // Salvar throws, and both the directory on disk and the value in memory stay as they were.
  EXPECT_THROW(cfg.Salvar(), std::system_error);
  EXPECT_TRUE(std::filesystem::is_directory(path_));
  EXPECT_EQ(cfg.uf(), "SP");
}

TEST_F(DownloadConfigTest, SetSenhaProxyStoresEachCharacterWithBitSevenFlipped) {
  TDownloadConfig cfg(path_);
  cfg.senhaProxy("abc");
  // The senhaProxy setter takes clear text and stores it ciphered: 'a', 'b' and 'c' (U+0061 to
  // U+0063) become U+00E1 to U+00E3, while the getter gives the clear text back.
  EXPECT_EQ(cfg.SenhaProxyCifrada(), "áâã");
  EXPECT_EQ(cfg.senhaProxy(), "abc");
}

}  // namespace
}  // namespace nuv

// POSIX modes and symbolic links; the Windows access list: download_config_win_test.cpp.
#ifndef _WIN32
namespace nuv {
namespace {

// The file holds the proxy password, which ROT128 only hides: a new file is the owner's alone,
// an existing one keeps the access its administrator gave it.
TEST(DownloadConfigPermissions, ANewFileIsCreatedForTheOwnerOnly) {
  namespace fs = std::filesystem;
  test::TempDir dir;
  const std::string novo = dir.file("Download.ini");
  TDownloadConfig cfg(novo);
  cfg.SetSenhaProxy("segredo");
  cfg.Salvar();
  // Masked with perms::all so only the nine permission bits are compared.
  EXPECT_EQ(fs::status(novo).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  const std::string existente = dir.file("Existente.ini");
  test::WriteFile(existente, "[NUVDOW]\r\nUF=SP\r\n");
  // The existing file is given group read before saving, so the check shows Salvar keeps the mode
  // it found.
  fs::permissions(existente, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  TDownloadConfig outro(existente);
  outro.SetSenhaProxy("segredo");
  outro.Salvar();
  EXPECT_EQ(fs::status(existente).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// A link named "Download.ini" that points nowhere: saving refuses it and creates nothing where
// it points (the service runs as root; the link's target could be any file).
TEST(DownloadConfigPermissions, ALinkInThePlaceOfTheFileCreatesNothingWhereItPoints) {
  namespace fs = std::filesystem;
  test::TempDir dir;
  const std::string alvo = dir.file("alvo.txt");
  const std::string link = dir.file("Download.ini");
  // alvo is never created, so the link dangles.
  fs::create_symlink(alvo, link);
  TDownloadConfig cfg(link);
  cfg.SetSenhaProxy("segredo");
  EXPECT_ANY_THROW(cfg.Salvar());
  // Nothing may exist at the target path after the failed save.
  EXPECT_FALSE(fs::exists(fs::symlink_status(alvo)));
  EXPECT_TRUE(fs::is_symlink(link));
}

}  // namespace
}  // namespace nuv
#endif  // _WIN32
