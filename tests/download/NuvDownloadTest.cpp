#include "download/NuvDownload.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "contracts/NUVException.h"
#include "net/Ftp.h"
#include "net/Http.h"
#include "platform/StopRequest.h"
#include "platform/Text.h"
#include "support/FtpTestServer.h"
#include "support/HttpTestServer.h"
#include "support/TempDir.h"

namespace nuv {
namespace {

using nuv::test::FileExists;
using nuv::test::FtpTestServer;
using nuv::test::HttpReply;
using nuv::test::HttpRequestRecord;
using nuv::test::HttpTestServer;
using nuv::test::ReadFile;
using nuv::test::TempDir;
using nuv::test::WriteFile;

// The user domain is read once per process: this binary runs as the maker's own domain.
const bool kDominio = (::setenv("USERDOMAIN", "revaduvovoduz", 1), true);

std::string Bytes(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 31 + i / 256) & 0xFF);
  return s;
}

// The names in a folder, sorted; the engine's settings file left out.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().filename() != "Download.ini") names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs the test body in another current directory.
class CurrentDir {
 public:
  explicit CurrentDir(const std::string& path) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~CurrentDir() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) { ::setenv(name, value.c_str(), 1); }
  ~ScopedEnv() { ::unsetenv(name_); }

 private:
  const char* name_;
};

class DownloadTest : public ::testing::Test {
 protected:
  DownloadTest() {
    auto config = std::make_unique<TDownloadConfig>(dir.file("Download.ini"));
    cfg = config.get();
    engine = std::make_shared<TNuvDownload>(std::move(config));
  }

  void UseProxy(const HttpTestServer& proxy, const std::string& user, const std::string& password) {
    cfg->utilizaProxy(true);
    cfg->servidorProxy("127.0.0.1");
    cfg->portaProxy(" " + std::to_string(proxy.port()) + " ");
    cfg->usuarioProxy(user);
    cfg->senhaProxy(password);
  }

  // The failure text of a download, empty when it succeeded.
  std::string HttpFailure(const std::string& url, const std::string& arq) {
    try {
      EXPECT_TRUE(engine->DownloadHTTP(url, arq));
      return {};
    } catch (const TNUVException& e) {
      return e.what();
    }
  }

  HttpTestServer server;
  TempDir dir;
  TDownloadConfig* cfg = nullptr;
  std::shared_ptr<TNuvDownload> engine;
};

TEST_F(DownloadTest, PlainHttpStreamsTheFileAndReplacesAnOldOne) {
  const std::string body = Bytes(300000);
  server.Serve("/Web/NUV/versao/nuvweb.zip", body);
  WriteFile(dir.file("nuvweb.zip"), "older and longer content than nothing");
  EXPECT_TRUE(engine->DownloadHTTP(server.url("/Web/NUV/versao/nuvweb.zip"), dir.file("nuvweb.zip")));
  EXPECT_EQ(ReadFile(dir.file("nuvweb.zip")), body);
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_FALSE(server.Requests()[0].hasHeader("Proxy-Authorization"));
}

TEST_F(DownloadTest, FailuresCarryTheUrlAndLeaveThePreviousFile) {
  server.Serve("/404", "page", 404);
  server.Serve("/500", "page", 500);
  server.Redirect("/302", "/ok");
  server.ServeDropped("/drop", Bytes(10000), 100);
  server.Serve("/ok", "good");
  WriteFile(dir.file("m.zip"), "previous");
  for (const std::string path : {"/404", "/500", "/302", "/drop"}) {
    SCOPED_TRACE(path);
    const std::string url = server.url(path);
    EXPECT_EQ(HttpFailure(url, dir.file("m.zip")), "Falha ao realizar download do arquivo " + url);
    EXPECT_EQ(ReadFile(dir.file("m.zip")), "previous");
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"m.zip"}) << "no temporary file left";
  }
  EXPECT_EQ(HttpFailure(server.url("/ok"), dir.file("m.zip")), "");
  EXPECT_EQ(ReadFile(dir.file("m.zip")), "good");

  const std::string refused = "http://127.0.0.1:1/x.zip";
  EXPECT_EQ(HttpFailure(refused, dir.file("m.zip")), "Falha ao realizar download do arquivo " + refused);
  EXPECT_EQ(ReadFile(dir.file("m.zip")), "good");
  const std::string ok = server.url("/ok");
  EXPECT_EQ(HttpFailure(ok, dir.file("sem/pasta/m.zip")), "Falha ao realizar download do arquivo " + ok);
  std::filesystem::create_directories(dir.file("pasta.zip/dentro"));
  EXPECT_EQ(HttpFailure(ok, dir.file("pasta.zip")), "Falha ao realizar download do arquivo " + ok);
  EXPECT_TRUE(FileExists(dir.file("pasta.zip/dentro")));
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"m.zip", "pasta.zip"}));
}

TEST_F(DownloadTest, SilentModeRaisesNothing) {
  server.Serve("/404", "page", 404);
  engine->setSilencio(true);
  EXPECT_FALSE(engine->DownloadHTTP(server.url("/404"), dir.file("m.zip")));
  EXPECT_FALSE(FileExists(dir.file("m.zip")));
  EXPECT_TRUE(Names(dir.path()).empty());
}

TEST_F(DownloadTest, ProxyGetsBasicCredentialsWithTheFirstRequest) {
  HttpTestServer proxy;
  proxy.ActAsProxy("usuário", "s3nh@");
  proxy.Serve("/Web/NUV/versao/a.zip", "via proxy");
  UseProxy(proxy, "usuário", "s3nh@");
  EXPECT_TRUE(engine->DownloadHTTP("http://atualizacao.nuv.invalid/Web/NUV/versao/a.zip", dir.file("a.zip")));
  EXPECT_EQ(ReadFile(dir.file("a.zip")), "via proxy");
  ASSERT_EQ(proxy.Requests().size(), 1u);
  EXPECT_EQ(proxy.Requests()[0].target, "http://atualizacao.nuv.invalid/Web/NUV/versao/a.zip");
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(DownloadTest, ProxyPortDefaultsTo80AndMustBeANumber) {
  cfg->utilizaProxy(true);
  cfg->servidorProxy("proxy.local");
  cfg->usuarioProxy("u");
  cfg->senhaProxy("p");
  for (const std::string blank : {"", "   "}) {
    cfg->portaProxy(blank);
    net::HttpOptions http;
    engine->setupProxy(http);
    ASSERT_TRUE(http.proxy.has_value());
    EXPECT_EQ(http.proxy->port, 80);
    EXPECT_EQ(http.proxy->host, "proxy.local");
    EXPECT_EQ(http.proxy->user, "u");
    EXPECT_EQ(http.proxy->password, "p");
  }
  server.Serve("/a.zip", "x");
  engine->setSilencio(true);  // the conversion error is not silenced
  for (const std::string bad : {"abc", "80a", "99999", "0", "-3"}) {
    SCOPED_TRACE(bad);
    cfg->portaProxy(bad);
    EXPECT_THROW(engine->DownloadHTTP(server.url("/a.zip"), dir.file("a.zip")), std::invalid_argument);
    std::chrono::system_clock::time_point data;
    int32_t size = 0;
    EXPECT_THROW(engine->getMetaData(server.url("/a.zip"), data, size), std::invalid_argument);
  }
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_FALSE(FileExists(dir.file("a.zip")));
}

TEST_F(DownloadTest, ProgressHandlersStayForLaterTransfers) {
  server.Serve("/a.zip", Bytes(70000));
  server.Serve("/b.zip", Bytes(5));
  std::vector<std::string> events;
  engine->setEventoOnWorkBegin([&](const void*, TWorkMode m, int64_t max) {
    EXPECT_EQ(m, TWorkMode::wmRead);
    events.push_back("begin " + std::to_string(max));
  });
  int64_t last = 0;
  engine->setEventoOnWork([&](const void*, TWorkMode, int64_t n) { last = n; });
  engine->setEventoOnWorkEnd([&](const void*, TWorkMode) { events.push_back("end " + std::to_string(last)); });
  engine->DownloadHTTP(server.url("/a.zip"), dir.file("a.zip"));
  engine->DownloadHTTP(server.url("/b.zip"), dir.file("b.zip"));
  EXPECT_EQ(events, (std::vector<std::string>{"begin 70000", "end 70000", "begin 5", "end 5"}));
}

TEST_F(DownloadTest, MetaDataReportsLowBitsOfLengthAndTheDate) {
  const int64_t big = 5ll * 1024 * 1024 * 1024 + 7;
  server.ServeGenerated("/big.zip", big);
  server.Handle("/dated.zip", [](const HttpRequestRecord&, HttpReply& reply) {
    reply.body = "12345";
    reply.headers = {{"Last-Modified", "Mon, 01 Jul 2024 12:00:00 GMT"}};
  });
  std::chrono::system_clock::time_point data;
  int32_t size = 0;
  engine->getMetaData(server.url("/big.zip"), data, size);
  EXPECT_EQ(size, static_cast<int32_t>(big & 0xFFFFFFFF));
  engine->getMetaData(server.url("/dated.zip"), data, size);
  EXPECT_EQ(size, 5);
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(data.time_since_epoch()).count(), 1719835200);

  size = 99;
  EXPECT_THROW(engine->getMetaData(server.url("/missing"), data, size), net::HttpError);
  EXPECT_EQ(size, 99);
}

// --- Channel choice and the accelerator plug-in -------------------------------------------

class AcceleratorTest : public DownloadTest {
 protected:
  AcceleratorTest() : cwd(dir.path()) {
    std::filesystem::create_directories(dir.file("upd"));
    cfg->acelerador(true);
  }

  // A plug-in that records its arguments and leaves `leaves` (relative to the current folder).
  void InstallPlugin(const std::string& leaves = "") {
    std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > args.txt\n";
    if (!leaves.empty()) script += "printf plugin > '" + leaves + "'\n";
    WriteFile(dir.file(TNuvDownload::ACELERADOR_FILENAME), script);
    ::chmod(dir.file(TNuvDownload::ACELERADOR_FILENAME).c_str(), 0755);
  }

  std::vector<std::string> PluginArgs() const {
    std::vector<std::string> lines;
    std::string text = ReadFile(dir.file("args.txt"));
    for (size_t start = 0; start < text.size();) {
      const size_t end = text.find('\n', start);
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    return lines;
  }

  CurrentDir cwd;
};

TEST_F(AcceleratorTest, PluginGetsSevenArgumentsAndIsAwaited) {
  InstallPlugin("upd/nuvweb.zip");
  const std::string url = server.url("/Web/Versao/NuvWeb.ZIP");
  EXPECT_TRUE(engine->DownloadHTTP(url, "upd/NuvWeb.zip"));
  EXPECT_EQ(PluginArgs(), (std::vector<std::string>{platform::LowerAscii(url), "upd/", "upd/nuvweb.zip", "", "",
                                                    "", ""}));
  EXPECT_TRUE(server.Requests().empty());

  cfg->usuarioProxy("Ana");
  cfg->senhaProxy("Se nha");
  cfg->servidorProxy("Proxy.Local");
  cfg->portaProxy("8080");
  EXPECT_TRUE(engine->DownloadHTTP(url, " upd/NuvWeb.zip "));
  EXPECT_EQ(PluginArgs(), (std::vector<std::string>{platform::LowerAscii(url), " upd/", "upd/nuvweb.zip", "Ana",
                                                    "Se nha", "Proxy.Local", "8080"}));
}

TEST_F(AcceleratorTest, FileIsRenamedWhenExtensionsDiffer) {
  struct Case {
    const char* urlName;
    const char* arq;
    const char* leaves;
    const char* endsAt;
  };
  const std::vector<Case> cases = {
      {"pacote.exe", "upd/pacote.zip", "upd/pacote.exe", "upd/pacote.zip"},
      {"NuvWeb.ZIP", "upd/NuvWeb.zip", "upd/NuvWeb.ZIP", "upd/NuvWeb.zip"},  // case matters
      {"pacote.zip", "upd/outro.zip", "upd/pacote.zip", "upd/pacote.zip"},    // same extension: no rename
      {"", "upd/x.zip", "upd/y.zip", "upd/y.zip"},                              // no file name in the URL
      {"..", "upd/x.zip", "upd/z.zip", "upd/z.zip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.urlName);
    std::filesystem::remove_all(dir.file("upd"));
    std::filesystem::create_directories(dir.file("upd"));
    InstallPlugin(c.leaves);
    EXPECT_TRUE(engine->DownloadHTTP(server.url("/Web/") + c.urlName, c.arq));
    EXPECT_EQ(ReadFile(dir.file(c.endsAt)), "plugin");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("upd")), {}), 1);
  }
  EXPECT_TRUE(FileExists(dir.file("upd")));
}

TEST_F(AcceleratorTest, PluginThatLeavesNothingIsStillSuccess) {
  WriteFile(dir.file(TNuvDownload::ACELERADOR_FILENAME), "#!/bin/sh\nexit 3\n");
  ::chmod(dir.file(TNuvDownload::ACELERADOR_FILENAME).c_str(), 0755);
  EXPECT_TRUE(engine->DownloadHTTP(server.url("/Web/a.exe"), "upd/a.zip"));
  EXPECT_FALSE(FileExists(dir.file("upd/a.zip")));
}

TEST_F(AcceleratorTest, ChannelChoice) {
  server.Serve("/Web/a.zip", "plain");
  const std::string url = server.url("/Web/a.zip");
  InstallPlugin();
  struct Case {
    const char* what;
    bool acelerador;
    bool proxy;
    bool equipe;
    std::string arq;
    bool expectPlugin;
  };
  const std::vector<Case> cases = {
      {"accelerator", true, false, false, "upd/a.zip", true},
      {"accelerator off", false, false, false, "upd/a.zip", false},
      {"proxy on", true, true, false, "upd/a.zip", false},
      {"excluded prefix", true, false, false, "NUVAliquotas2024.zip", false},
      {"prefix further in", true, false, false, dir.file("NUVAliquotas.zip"), true},
      {"prefix in other case", true, false, false, "nuvaliquotas.zip", true},
  };
  HttpTestServer proxy;
  proxy.ActAsProxy();
  proxy.Serve("/Web/a.zip", "proxied");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir.file("args.txt"));
    server.ClearRequests();
    cfg->acelerador(c.acelerador);
    if (c.proxy)
      UseProxy(proxy, "", "");
    else
      cfg->utilizaProxy(false);
    EXPECT_TRUE(engine->DownloadHTTP(url, c.arq));
    EXPECT_EQ(FileExists(dir.file("args.txt")), c.expectPlugin);
    EXPECT_EQ(server.Requests().size() + proxy.Requests().size() > 0, !c.expectPlugin);
    proxy.ClearRequests();
  }
  std::filesystem::remove(dir.file(TNuvDownload::ACELERADOR_FILENAME));
  std::filesystem::remove(dir.file("args.txt"));
  cfg->utilizaProxy(false);
  EXPECT_TRUE(engine->DownloadHTTP(url, "upd/a.zip"));
  EXPECT_EQ(ReadFile(dir.file("upd/a.zip")), "plain");
}

// --- Internal file share ------------------------------------------------------------------

TEST(DownloadRedeFolderTest, FolderByDomainAndBeta) {
  ScopedEnv root("NUV_FILE_SERVER", "/srv/fs");
  struct Case {
    const char* dominio;
    const char* url;
    const char* pasta;
  };
  const std::vector<Case> cases = {
      {"REVADUVOVODUZ", "http://h/Web/NUV/versao/a.zip", "/srv/fs/nuv/NUV7/NUV_ARQ/Site/"},
      {"REVADUVOVODUZ", "http://h/Web/BETA/nuvweb.zip", "/srv/fs/nuv/NUV7/NUV_ARQ/Teste/"},
      {"OUTRO", "http://h/Web/NUV/versao/a.zip", "/srv/fs/Suporte dos Sistemas/NUV/NUV7/NUV_ARQ/Site/"},
      {"OUTRO", "http://h/Web/BETA/nuvweb.zip", "/srv/fs/Suporte dos Sistemas/NUV/NUV7/NUV_ARQ/Teste/"},
      {"", "http://h/Web/betas/a.zip", "/srv/fs/Suporte dos Sistemas/NUV/NUV7/NUV_ARQ/Site/"},
      {"REVADUVOVODUZ", "http://h/Web/beta", "/srv/fs/nuv/NUV7/NUV_ARQ/Site/"},
      {"revaduvovoduz", "http://h/beta/a", "/srv/fs/Suporte dos Sistemas/NUV/NUV7/NUV_ARQ/Teste/"},
  };
  for (const Case& c : cases) EXPECT_EQ(TNuvDownload::PastaRede(c.dominio, c.url), c.pasta) << c.dominio << c.url;
}

class DownloadRedeTest : public DownloadTest {
 protected:
  DownloadRedeTest() : root("NUV_FILE_SERVER", dir.file("fs")) {
    std::filesystem::create_directories(dir.file("fs/nuv/NUV7/NUV_ARQ/Teste"));
    std::filesystem::create_directories(dir.file("fs/nuv/NUV7/NUV_ARQ/Site"));
    std::filesystem::create_directories(dir.file("local"));
    engine->setParametroEquipe(true);
    // Whatever the accelerator settings say, the share is used.
    cfg->acelerador(true);
  }
  ScopedEnv root;
};

TEST_F(DownloadRedeTest, CopiesTheLocalFileNameFromTheShare) {
  const std::string content = Bytes(20000);
  WriteFile(dir.file("fs/nuv/NUV7/NUV_ARQ/Teste/nuvweb.zip"), content);
  WriteFile(dir.file("fs/nuv/NUV7/NUV_ARQ/Site/nuvweb.zip"), "released");
  WriteFile(dir.file("fs/nuv/NUV7/NUV_ARQ/Site/vazio.zip"), "");
  EXPECT_TRUE(engine->DownloadHTTP(server.url("/Web/BETA/outro-nome.zip"), dir.file("local/nuvweb.zip")));
  EXPECT_EQ(ReadFile(dir.file("local/nuvweb.zip")), content);
  EXPECT_TRUE(engine->DownloadHTTP(server.url("/Web/NUV/versao/nuvweb.zip"), dir.file("local/nuvweb.zip")));
  EXPECT_EQ(ReadFile(dir.file("local/nuvweb.zip")), "released");
  EXPECT_TRUE(engine->DownloadHTTP(server.url("/Web/NUV/versao/vazio.zip"), dir.file("local/vazio.zip")));
  EXPECT_EQ(ReadFile(dir.file("local/vazio.zip")), "");
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(DownloadRedeTest, MissingSourceLeavesTheDestinationAlone) {
  WriteFile(dir.file("local/nuvweb.zip"), "keep me");
  engine->setSilencio(true);  // plays no part here
  EXPECT_THROW(engine->DownloadHTTP(server.url("/Web/nuvweb.zip"), dir.file("local/nuvweb.zip")),
               std::system_error);
  EXPECT_EQ(ReadFile(dir.file("local/nuvweb.zip")), "keep me");
}

TEST_F(DownloadRedeTest, UnwritableDestinationIsAnError) {
  WriteFile(dir.file("fs/nuv/NUV7/NUV_ARQ/Site/nuvweb.zip"), "x");
  EXPECT_THROW(engine->DownloadHTTP(server.url("/Web/nuvweb.zip"), dir.file("sem/pasta/nuvweb.zip")),
               std::system_error);
}

// --- FTP ----------------------------------------------------------------------------------

class DownloadFtpTest : public DownloadTest {
 protected:
  DownloadFtpTest()
      : ftp(TNuvDownload::FTP_USUARIO, TNuvDownload::FTP_SENHA, dir.path()),
        host("NUV_FTP_HOST", "127.0.0.1:" + std::to_string(ftp.port())) {
    std::filesystem::create_directories(dir.file("Rekon_Sultavemb/www/nuv"));
    WriteFile(dir.file("Rekon_Sultavemb/www/nuv/nuvweb.zip"), content);
    std::filesystem::create_directories(dir.file("local"));
  }

  const std::string content = Bytes(100000) + "\r\n\n\r\x1a";
  FtpTestServer ftp;
  ScopedEnv host;
};

TEST_F(DownloadFtpTest, ActiveWithoutProxyPassiveWithIt) {
  struct Case {
    bool proxy;
    const char* dataCommand;
    const char* otherCommand;
  };
  for (const Case c : {Case{false, "EPRT", "EPSV"}, Case{true, "EPSV", "EPRT"}}) {
    SCOPED_TRACE(c.dataCommand);
    cfg->utilizaProxy(c.proxy);
    cfg->ftpTipo(0);
    cfg->servidorProxy("proxy.invalid");
    const size_t before = ftp.Commands().size();
    EXPECT_TRUE(engine->DownloadFTP("nuvweb.zip", dir.file("local/nuvweb.zip")));
    EXPECT_EQ(ReadFile(dir.file("local/nuvweb.zip")), content);
    EXPECT_EQ(engine->getTamanho(), static_cast<int32_t>(content.size()));
    const auto all = ftp.Commands();
    const std::vector<std::string> session(all.begin() + static_cast<long>(before), all.end());
    auto has = [&](const std::string& verb) {
      for (const auto& line : session)
        if (line.compare(0, verb.size(), verb) == 0) return true;
      return false;
    };
    EXPECT_TRUE(has(c.dataCommand));
    EXPECT_FALSE(has(c.otherCommand));
    EXPECT_TRUE(has("USER Rekon_Sultavemb"));
    EXPECT_TRUE(has("CWD /Rekon_Sultavemb/www/nuv"));
    EXPECT_TRUE(has("TYPE I"));
    EXPECT_TRUE(has("SIZE nuvweb.zip"));
  }
}

TEST_F(DownloadFtpTest, ProgressIsReported) {
  int64_t expected = 0, last = 0;
  int ends = 0;
  engine->setEventoOnWorkBegin([&](const void*, TWorkMode, int64_t max) { expected = max; });
  engine->setEventoOnWork([&](const void*, TWorkMode, int64_t n) { last = n; });
  engine->setEventoOnWorkEnd([&](const void*, TWorkMode) { ++ends; });
  engine->DownloadFTP("nuvweb.zip", dir.file("local/nuvweb.zip"));
  EXPECT_EQ(expected, static_cast<int64_t>(content.size()));
  EXPECT_EQ(last, static_cast<int64_t>(content.size()));
  EXPECT_EQ(ends, 1);
}

TEST_F(DownloadFtpTest, DestinationThatCannotBeDeleted) {
  // A folder with something in it cannot be deleted like a file.
  std::filesystem::create_directories(dir.file("local/emuso.zip/x"));
  try {
    engine->DownloadFTP("nuvweb.zip", dir.file("local/emuso.zip"));
    ADD_FAILURE() << "no error";
  } catch (const TNUVException& e) {
    EXPECT_STREQ(e.what(), "O download não será iniciado enquanto o Programa estiver sendo Utilizado");
  }
  EXPECT_TRUE(ftp.Commands().empty()) << "nothing is sent to the server";

  engine->setSilencio(true);
  EXPECT_THROW(engine->DownloadFTP("nuvweb.zip", dir.file("local/emuso.zip")), std::system_error);
  EXPECT_TRUE(ftp.Received("SIZE nuvweb.zip"));
  EXPECT_FALSE(ftp.Received("RETR"));
}

TEST_F(DownloadFtpTest, ServerErrorsReachTheCallerUnchanged) {
  EXPECT_THROW(engine->DownloadFTP("ausente.zip", dir.file("local/a.zip")), net::FtpError);
  cfg->utilizaProxy(true);
  cfg->ftpTipo(7);  // Novell BorderManager: not supported
  EXPECT_THROW(engine->DownloadFTP("nuvweb.zip", dir.file("local/a.zip")), TNUVException);
  cfg->ftpTipo(0);
  cfg->portaProxy("abc");
  EXPECT_THROW(engine->DownloadFTP("nuvweb.zip", dir.file("local/a.zip")), std::invalid_argument);
}

// --- System URL download ------------------------------------------------------------------

TEST_F(DownloadTest, SystemDownloadIsAlwaysTrue) {
  server.Serve("/a.zip", "system");
  EXPECT_TRUE(engine->DownloadISXDLL(server.url("/a.zip"), dir.file("a.zip")));
  EXPECT_EQ(ReadFile(dir.file("a.zip")), "system");
  EXPECT_TRUE(engine->DownloadISXDLL("http://127.0.0.1:1/b.zip", dir.file("b.zip")));
  EXPECT_FALSE(FileExists(dir.file("b.zip")));
}

// --- Transfers that never lose the installed file ------------------------------------------

// A module that is not a zip archive, installed under the very name it is downloaded to.
class SafeTransferTest : public DownloadTest {
 protected:
  SafeTransferTest() { WriteFile(arq(), kInstalado); }
  ~SafeTransferTest() override { platform::ResetStopRequest(); }

  std::string arq() const { return dir.file("NUVRelatorio.exe"); }
  void ExpectUntouched() {
    EXPECT_EQ(ReadFile(arq()), kInstalado);
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"NUVRelatorio.exe"}) << "no temporary file left";
  }

  const std::string kInstalado = "installed executable";
  ScopedEnv lowSpeedTime{"NUV_LOW_SPEED_TIME", "1"};
};

TEST_F(SafeTransferTest, FailedTransfersLeaveTheInstalledFileAndNoTemporaryFile) {
  server.Serve("/404", "page", 404);
  server.ServeDropped("/reset", Bytes(50000), 20000);
  server.ServeStalled("/stall", Bytes(50000), 20000);
  for (const std::string path : {"/404", "/reset", "/stall"}) {
    SCOPED_TRACE(path);
    const std::string url = server.url(path);
    EXPECT_EQ(HttpFailure(url, arq()), "Falha ao realizar download do arquivo " + url);
    ExpectUntouched();
  }
  // The system's URL download: the same, without an error.
  for (const std::string path : {"/404", "/reset", "/stall"}) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(engine->DownloadISXDLL(server.url(path), arq()));
    ExpectUntouched();
  }
}

TEST_F(SafeTransferTest, ADestinationTurnedIntoALinkDuringTheTransferNeverHasItsTargetWritten) {
  TempDir outside;
  const std::string target = outside.file("root-only");
  WriteFile(target, "not to be written");
  const std::string body = Bytes(200000);
  server.ServeWithHook("/m", body, 1000, [&] {
    // Another process replaces the destination by a link while the body is on its way.
    std::filesystem::remove(arq());
    std::filesystem::create_symlink(target, arq());
  });
  EXPECT_TRUE(engine->DownloadHTTP(server.url("/m"), arq()));
  EXPECT_EQ(ReadFile(target), "not to be written");
  EXPECT_FALSE(std::filesystem::is_symlink(arq())) << "the link itself is replaced";
  EXPECT_EQ(ReadFile(arq()), body);
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"NUVRelatorio.exe"});
}

TEST_F(SafeTransferTest, AStopRequestEndsATricklingTransferAndChangesNothing) {
  ScopedEnv longer("NUV_LOW_SPEED_TIME", "30");  // only the stop ends it quickly
  server.ServeWithHook("/m", Bytes(100000), 1000, [] { platform::RequestStop(SIGTERM); }, true);
  EXPECT_THROW(engine->DownloadHTTP(server.url("/m"), arq()), TNUVOperacaoInterrompida);
  ExpectUntouched();
  // Silent or not, through every transfer kind, a pending stop starts nothing.
  engine->setSilencio(true);
  server.Serve("/ok", "new");
  EXPECT_THROW(engine->DownloadHTTP(server.url("/ok"), arq()), TNUVOperacaoInterrompida);
  EXPECT_THROW(engine->DownloadISXDLL(server.url("/ok"), arq()), TNUVOperacaoInterrompida);
  ExpectUntouched();
  platform::ResetStopRequest();
  EXPECT_TRUE(engine->DownloadHTTP(server.url("/ok"), arq()));
  EXPECT_EQ(ReadFile(arq()), "new");
}

TEST_F(SafeTransferTest, TheLowSpeedLimitAndTimeMeanWhatTheySay) {
  // 50 bytes every 100 ms: about 500 bytes/s, under the default floor of 1 KiB/s.
  const std::string body = Bytes(1500);
  server.ServeTrickle("/m", body, 50, 100);
  ScopedEnv time("NUV_LOW_SPEED_TIME", "2");
  const std::string url = server.url("/m");
  EXPECT_EQ(HttpFailure(url, arq()), "Falha ao realizar download do arquivo " + url);
  ExpectUntouched();
  // A floor of 200 bytes/s lets the same line finish.
  ScopedEnv limit("NUV_LOW_SPEED_LIMIT", "200");
  EXPECT_EQ(HttpFailure(url, arq()), "");
  EXPECT_EQ(ReadFile(arq()), body);
}

TEST_F(SafeTransferTest, AModuleOverTheSizeBoundIsRefusedWithoutWritingIt) {
  ScopedEnv bound("NUV_MAX_MODULE_SIZE", "4096");
  server.Serve("/announced", Bytes(4097));
  server.ServeChunked("/unannounced", Bytes(50000), 1000);
  server.Serve("/fits", Bytes(4096));
  for (const std::string path : {"/announced", "/unannounced"}) {
    SCOPED_TRACE(path);
    const std::string url = server.url(path);
    const std::string failure = HttpFailure(url, arq());
    EXPECT_EQ(failure.rfind("Falha ao realizar download do arquivo " + url + ": ", 0), 0u) << failure;
    EXPECT_NE(failure.find("maior que o limite de 4096 bytes"), std::string::npos) << failure;
    ExpectUntouched();
  }
  EXPECT_EQ(HttpFailure(server.url("/fits"), arq()), "");
  EXPECT_EQ(ReadFile(arq()), Bytes(4096));
}

TEST_F(SafeTransferTest, AModuleLargerThanTheFreeDiskIsRefusedBeforeItIsWritten) {
  ScopedEnv bound("NUV_MAX_MODULE_SIZE", std::to_string(int64_t{1} << 60));
  server.ServeGenerated("/huge", int64_t{1} << 50);  // announced, never sent whole
  const std::string url = server.url("/huge");
  const std::string failure = HttpFailure(url, arq());
  EXPECT_NE(failure.find("Espaço em disco insuficiente"), std::string::npos) << failure;
  ExpectUntouched();
}

class SafeShareCopyTest : public DownloadRedeTest {
 protected:
  ~SafeShareCopyTest() override { platform::ResetStopRequest(); }
};

TEST_F(SafeShareCopyTest, StopAndSizeBoundLeaveTheDestinationAsItWas) {
  WriteFile(dir.file("fs/nuv/NUV7/NUV_ARQ/Site/nuvweb.zip"), Bytes(5000));
  WriteFile(dir.file("local/nuvweb.zip"), "keep me");
  {
    ScopedEnv bound("NUV_MAX_MODULE_SIZE", "4999");
    EXPECT_THROW(engine->DownloadHTTP(server.url("/Web/nuvweb.zip"), dir.file("local/nuvweb.zip")),
                 net::TransferTooLarge);
  }
  platform::RequestStop(SIGTERM);
  EXPECT_THROW(engine->DownloadHTTP(server.url("/Web/nuvweb.zip"), dir.file("local/nuvweb.zip")),
               TNUVOperacaoInterrompida);
  EXPECT_EQ(ReadFile(dir.file("local/nuvweb.zip")), "keep me");
  EXPECT_EQ(Names(dir.file("local")), std::vector<std::string>{"nuvweb.zip"});
  platform::ResetStopRequest();
  EXPECT_TRUE(engine->DownloadHTTP(server.url("/Web/nuvweb.zip"), dir.file("local/nuvweb.zip")));
  EXPECT_EQ(ReadFile(dir.file("local/nuvweb.zip")), Bytes(5000));
}

TEST_F(DownloadFtpTest, FailuresStopsAndTheSizeBoundLeaveThePreviousFile) {
  WriteFile(dir.file("local/nuvweb.zip"), "previous");
  auto expectPrevious = [&] {
    EXPECT_EQ(ReadFile(dir.file("local/nuvweb.zip")), "previous");
    EXPECT_EQ(Names(dir.file("local")), std::vector<std::string>{"nuvweb.zip"});
  };
  // A file the server does not have.
  std::filesystem::rename(dir.file("Rekon_Sultavemb/www/nuv/nuvweb.zip"), dir.file("Rekon_Sultavemb/www/nuv/outro.zip"));
  EXPECT_THROW(engine->DownloadFTP("nuvweb.zip", dir.file("local/nuvweb.zip")), net::FtpError);
  expectPrevious();
  std::filesystem::rename(dir.file("Rekon_Sultavemb/www/nuv/outro.zip"), dir.file("Rekon_Sultavemb/www/nuv/nuvweb.zip"));
  {
    ScopedEnv bound("NUV_MAX_MODULE_SIZE", "1000");
    EXPECT_THROW(engine->DownloadFTP("nuvweb.zip", dir.file("local/nuvweb.zip")), net::TransferTooLarge);
    EXPECT_TRUE(ftp.Received("SIZE nuvweb.zip"));
    EXPECT_FALSE(ftp.Received("RETR")) << "refused by its announced size";
    expectPrevious();
  }
  platform::RequestStop(SIGTERM);
  EXPECT_THROW(engine->DownloadFTP("nuvweb.zip", dir.file("local/nuvweb.zip")), TNUVOperacaoInterrompida);
  platform::ResetStopRequest();
  expectPrevious();
  EXPECT_TRUE(engine->DownloadFTP("nuvweb.zip", dir.file("local/nuvweb.zip")));
  EXPECT_EQ(ReadFile(dir.file("local/nuvweb.zip")), content);
}

}  // namespace
}  // namespace nuv
