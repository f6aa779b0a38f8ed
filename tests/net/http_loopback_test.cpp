// HTTP transfers against a real loopback server (tests/support/http_server.py) with its faults:
// the same cases for the libcurl transfers on Linux and the WinHTTP transfers on Windows (run
// under Wine, where the server is a Linux process).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "contracts/NUVException.h"
#include "net/Http.h"
#include "net/Sha256.h"
#include "net/ProgressRecorder.h"
#include "net/UrlDownload.h"
#include "platform/SafeFile.h"
#include "platform/StopRequest.h"
#include "support/PythonServer.h"
#include "support/TempDir.h"

namespace nuv::net {
namespace {

using test::PythonServer;
using test::ReadFile;
using test::ServerLog;
using test::TempDir;

const std::string kTls = std::string(NUV_TEST_DATA_DIR) + "/tls/";

// A path handed to a server script (a Linux process, also under Wine).
std::string ForServer(const std::string& path) {
#ifdef _WIN32
  return test::UnixPathOf(path);
#else
  return path;
#endif
}

void SetEnv(const char* name, const char* value) {
#ifdef _WIN32
  ::_putenv_s(name, value != nullptr ? value : "");
#else
  if (value != nullptr)
    ::setenv(name, value, 1);
  else
    ::unsetenv(name);
#endif
}

// An environment variable set for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) { SetEnv(name, value); }
  ~ScopedEnv() { SetEnv(name_, nullptr); }

 private:
  const char* name_;
};

// The server's generated body: byte i is i % 251.
std::string Generated(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i % 251);
  return s;
}

size_t EntriesIn(const std::string& folder) {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(std::filesystem::u8path(folder)), {}));
}

class HttpLoopback : public ::testing::Test {
 protected:
  ServerLog log;
  PythonServer server{"http_server.py", {"--log", ForServer(log.path())}};
  TempDir dir;

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(server.port()) + path; }
};

// GET into the file that the callers use: a temporary file beside the destination, put in
// place only when whole.
TEST_F(HttpLoopback, GetToFileOutcomes) {
  struct Case {
    const char* path;
    const char* lowSpeedTime;  // NUV_LOW_SPEED_TIME, or none
    long status;               // of the HttpError; -1: success
    size_t written;            // bytes in the temporary file afterwards
    const char* text;          // in the error's message
  };
  const Case cases[] = {
      {"/body/1000000", nullptr, -1, 1000000, ""},
      {"/body/0", nullptr, -1, 0, ""},
      {"/status/404", nullptr, 404, 0, "Resposta HTTP 404"},
      {"/status/500", nullptr, 500, 0, "Resposta HTTP 500"},
      {"/redirect/302", nullptr, 302, 0, "Resposta HTTP 302"},  // never followed
      {"/redirect/301", nullptr, 301, 0, "Resposta HTTP 301"},
      {"/drop/25600/5000", nullptr, 200, 5000, ""},
      {"/stall/25600/1000", "2", 200, 1000, "transferência abaixo de 1024 bytes/s por 2 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ScopedEnv lowSpeed("NUV_LOW_SPEED_TIME", c.lowSpeedTime);
    const std::string dest = dir.file("m.zip");
    test::WriteFile(dest, "installed");
    const size_t before = log.Lines().size();
    HttpOptions options;
    Progress progress;
    progress.Attach(options);
    {
      platform::ReplacementFile file(dest);
      try {
        HttpGetToFile(url(c.path), file.fd(), options);
        EXPECT_EQ(c.status, -1) << "no error";
        EXPECT_EQ(progress.begins, 1);
        EXPECT_EQ(progress.ends, 1);
        EXPECT_EQ(progress.expected, static_cast<int64_t>(c.written));
        EXPECT_EQ(progress.last, static_cast<int64_t>(c.written));
        EXPECT_TRUE(progress.increasing);
      } catch (const HttpError& e) {
        EXPECT_EQ(e.status(), c.status) << e.what();
        EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
        EXPECT_EQ(progress.begins, progress.ends) << "an end for every begin";
      }
      EXPECT_EQ(ReadFile(file.temporaryPath()), Generated(c.written));
      if (c.status == -1) file.Commit();
    }
    EXPECT_EQ(ReadFile(dest), c.status == -1 ? Generated(c.written) : "installed");
    EXPECT_EQ(EntriesIn(dir.path()), 1u) << "no temporary file is left";
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), before + 1) << "one request, no redirect followed";
    EXPECT_EQ(lines.back(), std::string("GET ") + c.path + "|");
  }
}

TEST_F(HttpLoopback, UnreachableOrForeignAddressesFailWithoutStatus) {
  int closedPort = 0;
  {
    PythonServer gone("http_server.py", {});
    closedPort = gone.port();
  }
  const std::string dest = dir.file("x");
  for (const std::string& address : {"http://127.0.0.1:" + std::to_string(closedPort) + "/body/1",
                                     std::string("ftp://127.0.0.1/x"), std::string("file:///etc/hostname"),
                                     std::string("not a url")}) {
    SCOPED_TRACE(address);
    platform::ReplacementFile file(dest);
    try {
      HttpGetToFile(address, file.fd(), {});
      ADD_FAILURE() << "no error";
    } catch (const HttpError& e) {
      EXPECT_EQ(e.status(), 0) << e.what();
    }
    EXPECT_EQ(ReadFile(file.temporaryPath()), "");
  }
}

TEST_F(HttpLoopback, HashIsFedWithEveryByteWritten) {
  const std::string body = Generated(3 * 1024 * 1024 + 17);
  Sha256 expected;
  expected.Update(body.data(), body.size());
  Sha256Paralelo hash;
  HttpOptions options;
  options.hash = &hash;
  platform::ReplacementFile file(dir.file("g"));
  HttpGetToFile(url("/body/" + std::to_string(body.size())), file.fd(), options);
  EXPECT_EQ(hash.HexFinal(), expected.HexFinal());
}

TEST_F(HttpLoopback, StopRequestEndsAStalledTransfer) {
  HttpOptions options;
  options.onWork = [](const void*, TWorkMode, int64_t) { platform::RequestStop(15); };
  platform::ReplacementFile file(dir.file("s"));
  EXPECT_THROW(HttpGetToFile(url("/stall/25600/1000"), file.fd(), options), TNUVOperacaoInterrompida);
  platform::ResetStopRequest();
}

TEST_F(HttpLoopback, HandlerErrorsReachTheCaller) {
  HttpOptions options;
  options.onWork = [](const void*, TWorkMode, int64_t) { throw std::domain_error("stop"); };
  platform::ReplacementFile file(dir.file("h"));
  EXPECT_THROW(HttpGetToFile(url("/body/100"), file.fd(), options), std::domain_error);
}

TEST_F(HttpLoopback, HeadReportsLengthAndLastModified) {
  const HeadResult r = HttpHead(url("/body/12345"), {});
  EXPECT_EQ(r.contentLength, 12345);
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(r.lastModified.time_since_epoch()).count(), 1704164645);
  EXPECT_EQ(HttpHead(url("/length/5368709127"), {}).contentLength, 5368709127LL);
  EXPECT_THROW(HttpHead(url("/status/404"), {}), HttpError);
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "HEAD /body/12345|");
}

TEST_F(HttpLoopback, TextIsDecodedByItsCharset) {
  std::string charset;
  EXPECT_EQ(HttpGetBytes(url("/text/ISO-8859-1"), {}, &charset), "m\xF3" "dulo");
  EXPECT_EQ(charset, "iso-8859-1");
  EXPECT_EQ(HttpGetText(url("/text/ISO-8859-1"), {}), "módulo");
  EXPECT_EQ(HttpGetText(url("/text/utf-8"), {}), "módulo");
  try {
    HttpGetText(url("/status/404"), {});
    ADD_FAILURE() << "no error";
  } catch (const HttpError& e) {
    EXPECT_EQ(e.status(), 404);
  }
}

TEST_F(HttpLoopback, RedirectsAreFollowedOnlyWhenAskedAndKeepCookies) {
  HttpOptions follow;
  follow.followRedirects = true;
  EXPECT_EQ(HttpGetText(url("/cookie/set"), follow), "sessao=42");
  EXPECT_THROW(HttpGetText(url("/cookie/set"), {}), HttpError);
}

// The system's URL download: redirects followed, the status checked, nothing left on failure.
TEST_F(HttpLoopback, UrlDownloadKeepsTheDestinationUnlessWhole) {
  const std::string dest = dir.file("m.zip");
  EXPECT_TRUE(UrlDownloadToFile(url("/redirect/301"), dest));
  EXPECT_EQ(ReadFile(dest), Generated(10));
  for (const char* path : {"/status/404", "/drop/25600/5000"}) {
    SCOPED_TRACE(path);
    test::WriteFile(dest, "installed");
    EXPECT_FALSE(UrlDownloadToFile(url(path), dest));
    EXPECT_EQ(ReadFile(dest), "installed") << "never an error page as the file";
    EXPECT_EQ(EntriesIn(dir.path()), 1u);
  }
  EXPECT_FALSE(UrlDownloadToFile(url("/body/1"), dir.file("no/such/folder/m.zip")));
}

// Through an HTTP proxy with Basic credentials, sent with the first request. The origin is
// "localhost": with the proxy and the origin both "127.0.0.1", Wine's WinHTTP sends the
// request in origin form to the proxy (Windows does not).
TEST(HttpProxyLoopback, BasicCredentialsGoWithTheFirstRequest) {
  ServerLog log;
  PythonServer proxy("http_server.py",
                     {"--proxy-user", "joão", "--proxy-password", "s3nha:x", "--log", ForServer(log.path())});
  const std::string origin = "http://localhost:" + std::to_string(proxy.port()) + "/body/100";
  HttpOptions options;
  options.proxy = ProxySettings{"127.0.0.1", proxy.port(), "joão", "s3nha:x"};
  TempDir dir;
  platform::ReplacementFile file(dir.file("a.zip"));
  HttpGetToFile(origin, file.fd(), options);
  EXPECT_EQ(ReadFile(file.temporaryPath()), Generated(100));
  const auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u) << "no 407 round trip";
  EXPECT_EQ(lines[0], "GET " + origin + "|Basic am/Do286czNuaGE6eA==");

  options.proxy->password = "wrong";
  try {
    HttpGetText(origin, options);
    ADD_FAILURE() << "no error";
  } catch (const HttpError& e) {
    EXPECT_EQ(e.status(), 407);
  }
}

// HTTPS is checked against the authorities of NUV_CA_FILE when it is set.
TEST(HttpsLoopback, ServerCertificateIsChecked) {
  struct Case {
    const char* serverCert;
    const char* caFile;  // NUV_CA_FILE, or none: the system's authorities
    const char* host;
    bool accepted;
  };
  const Case cases[] = {
      {"server", "ca.pem", "127.0.0.1", true},
      {"server", "ca.pem", "localhost", true},
      {"server", "other-ca.pem", "localhost", false},
      {"server", nullptr, "localhost", false},
      {"wrong-name", "ca.pem", "localhost", false},
  };
  for (const Case& c : cases) {
#ifdef _WIN32
    // Wine's WinHTTP compares the host with the certificate's DNS names only, never with an
    // IP address (12038): the server's 127.0.0.1 is refused there, unlike on Windows.
    if (c.accepted && std::string(c.host) == "127.0.0.1") continue;
#endif
    SCOPED_TRACE(std::string(c.serverCert) + " " + (c.caFile ? c.caFile : "system") + " " + c.host);
    PythonServer server("http_server.py", {"--cert", kTls + c.serverCert + ".pem", "--key", kTls + c.serverCert + ".key"});
    const std::string ca = c.caFile != nullptr ? kTls + c.caFile : std::string();
    ScopedEnv env(kCaFileVariable, c.caFile != nullptr ? ca.c_str() : nullptr);
    const std::string address = std::string("https://") + c.host + ":" + std::to_string(server.port()) + "/body/64";
    if (c.accepted) {
      EXPECT_EQ(HttpGetBytes(address, {}), Generated(64));
    } else {
      EXPECT_THROW(HttpGetBytes(address, {}), TlsError);
    }
  }
}

// HTTPS through the proxy: a CONNECT tunnel that carries the credentials (with the first
// CONNECT), the certificate still checked end to end.
TEST(HttpsLoopback, ThroughTheProxyTunnel) {
  PythonServer server("http_server.py", {"--cert", kTls + "server.pem", "--key", kTls + "server.key"});
  const std::string ca = kTls + "ca.pem";
  ScopedEnv env(kCaFileVariable, ca.c_str());
  const std::string address = "https://localhost:" + std::to_string(server.port()) + "/body/64";
  struct Case {
    std::string user, password, authorization;  // without a user, what goes is the library's
  };
  for (const Case& c : {Case{"", "", ""}, Case{"u", "p", "Basic dTpw"}}) {
    SCOPED_TRACE(c.user);
#ifdef _WIN32
    // Wine's WinHTTP sends the tunnel's CONNECT without the credentials set for the proxy,
    // and then fails on the 407; WinHTTP on Windows sends Basic credentials set before the
    // request. Checked without credentials here, with them on Linux.
    if (!c.user.empty()) continue;
#endif
    ServerLog log;
    std::vector<std::string> args = {"--log", ForServer(log.path())};
    if (!c.user.empty()) args.insert(args.end(), {"--user", c.user, "--password", c.password});
    PythonServer proxy("connect_proxy.py", args);
    HttpOptions options;
    options.proxy = ProxySettings{"127.0.0.1", proxy.port(), c.user, c.password};
    EXPECT_EQ(HttpGetBytes(address, options), Generated(64));
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u) << "no 407 round trip";
    const std::string connect = "CONNECT localhost:" + std::to_string(server.port()) + " HTTP/1.1|";
    EXPECT_EQ(lines[0].substr(0, connect.size()), connect);
    if (!c.user.empty()) {
      EXPECT_EQ(lines[0], connect + c.authorization);
    }
  }
}

TEST(Sha256Vectors, KnownDigests) {
  struct Case {
    std::string input;
    size_t repeat;
    const char* digest;
  };
  const Case cases[] = {
      {"", 1, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", 1, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 1,
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"a", 1000000, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.substr(0, 8));
    Sha256 simple;
    Sha256Paralelo parallel;
    for (size_t i = 0; i < c.repeat; i += 4093) {
      std::string piece;
      for (size_t k = i; k < std::min(c.repeat, i + 4093); ++k) piece += c.input;
      simple.Update(piece.data(), piece.size());
      parallel.Update(piece.data(), piece.size());
    }
    EXPECT_EQ(simple.HexFinal(), c.digest);
    EXPECT_EQ(parallel.HexFinal(), c.digest);
  }
}

}  // namespace
}  // namespace nuv::net
