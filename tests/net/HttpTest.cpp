/*
 * Tests HttpGetToFile, HttpGetText and HttpHead against a local HttpTestServer, including one
 * acting as a proxy. Downloads stream into a file descriptor the test owns, so the test reads
 * directly what a failed transfer leaves in the file. It also checks the begin, work and end
 * events that Progress records. Failures surface as HttpError carrying the HTTP status, 0 when no
 * response arrived, while exceptions from a progress callback pass through unchanged. POSIX socket
 * calls, setenv and /dev/full tie these tests to Linux-like systems.
 */
#include "net/Http.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include "net/ProgressRecorder.h"
#include "support/HttpTestServer.h"
#include "support/TempDir.h"

namespace nuv::net {
namespace {

using nuv::test::HttpReply;
using nuv::test::HttpRequestRecord;
using nuv::test::HttpTestServer;
using nuv::test::ReadFile;
using nuv::test::TempDir;

// A file descriptor closed at scope end.
class Fd {
 public:
  // Defaults to creating or truncating for writing with mode 0644. A failed open throws, so the
  // destructor only closes a descriptor that was opened.
  explicit Fd(const std::string& path, int flags = O_WRONLY | O_CREAT | O_TRUNC) : fd_(::open(path.c_str(), flags, 0644)) {
    if (fd_ < 0) throw std::runtime_error("open " + path);
  }
  ~Fd() { ::close(fd_); }
  int get() const { return fd_; }

 private:
  int fd_;
};

// A loopback port nothing listens on.
int RefusedPort() {
  // Binding to port 0 lets the system pick a free port, which getsockname reads back. The socket
  // never listens and is closed before the port is returned.
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

// repeat rounds of all 256 byte values plus four bytes of mixed line endings; AllBytes(4000) is
// 1024004 bytes.
std::string AllBytes(int repeat) {
  std::string s;
  for (int r = 0; r < repeat; ++r)
    for (int i = 0; i < 256; ++i) s += static_cast<char>(i);
  return s + "\r\n\n\r";
}

class HttpGetToFileTest : public ::testing::Test {
 protected:
  HttpTestServer server;
  TempDir dir;
  // Members initialise in declaration order, so dir exists before dest asks it for a path.
  std::string dest = dir.file("out.bin");
};

TEST_F(HttpGetToFileTest, StreamsTheBodyExactlyAndReportsProgress) {
  const std::string body = AllBytes(4000);  // about 1 MiB, several write callbacks
  server.Serve("/f.zip", body);
  HttpOptions options;
  Progress progress;
  progress.Attach(options);
  {
    // The scope closes the descriptor before the file is read back.
    Fd fd(dest);
    HttpGetToFile(server.url("/f.zip"), fd.get(), options);
  }
  EXPECT_EQ(ReadFile(dest), body);
  EXPECT_EQ(progress.begins, 1);
  EXPECT_EQ(progress.ends, 1);
  EXPECT_EQ(progress.expected, static_cast<int64_t>(body.size()));
  EXPECT_EQ(progress.last, static_cast<int64_t>(body.size()));
  // increasing stays true only if every reported position exceeded the one before.
  EXPECT_TRUE(progress.increasing);
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
}

TEST_F(HttpGetToFileTest, EmptyBodyGivesEmptyFileWithBeginAndEnd) {
  server.Serve("/empty", "");
  HttpOptions options;
  Progress progress;
  progress.Attach(options);
  {
    Fd fd(dest);
    HttpGetToFile(server.url("/empty"), fd.get(), options);
  }
  EXPECT_EQ(ReadFile(dest), "");
  EXPECT_EQ(progress.begins, 1);
  EXPECT_EQ(progress.ends, 1);
}

TEST_F(HttpGetToFileTest, NonSuccessStatusThrowsAndWritesNothing) {
  struct Case {
    const char* path;
    int status;
  };
  // 304 and 302 count as failures too. The 302 points at a path that is served, so a followed
  // redirect would show up as a second request.
  for (const Case c : {Case{"/missing", 404}, Case{"/boom", 500}, Case{"/moved", 302}, Case{"/gone", 410},
                       Case{"/cached", 304}}) {
    SCOPED_TRACE(c.path);
    if (c.status == 302)
      server.Redirect(c.path, server.url("/elsewhere"));
    else
      server.Serve(c.path, "error page body", c.status);
    server.Serve("/elsewhere", "should not be fetched");
    // Requests are cleared per case, so the count below covers only this fetch.
    server.ClearRequests();
    Fd fd(dest);
    try {
      HttpGetToFile(server.url(c.path), fd.get(), {});
      ADD_FAILURE() << "no error";
    } catch (const HttpError& e) {
      EXPECT_EQ(e.status(), c.status);
    }
    // Neither the error page nor the redirect target may reach the file.
    EXPECT_EQ(ReadFile(dest), "");
    EXPECT_EQ(server.Requests().size(), 1u) << "redirects are not followed";
  }
}

TEST_F(HttpGetToFileTest, StalledTransferEndsByLowSpeedTimeout) {
  ::setenv("NUV_LOW_SPEED_TIME", "2", 1);
  const std::string body = AllBytes(100);
  // The server sends 1000 bytes and then stops sending; with a two-second low-speed window the
  // transfer must give up.
  server.ServeStalled("/stall", body, 1000);
  Fd fd(dest);
  EXPECT_THROW(HttpGetToFile(server.url("/stall"), fd.get(), {}), HttpError);
  ::unsetenv("NUV_LOW_SPEED_TIME");
  // A failed transfer does not truncate: the bytes that arrived stay in the file.
  EXPECT_EQ(ReadFile(dest), body.substr(0, 1000));
}

TEST_F(HttpGetToFileTest, DroppedConnectionIsAnErrorAndKeepsWhatArrived) {
  const std::string body = AllBytes(100);
  server.ServeDropped("/drop", body, 5000);
  Fd fd(dest);
  EXPECT_THROW(HttpGetToFile(server.url("/drop"), fd.get(), {}), HttpError);
  EXPECT_EQ(ReadFile(dest), body.substr(0, 5000));
}

TEST_F(HttpGetToFileTest, RefusedConnectionHasNoStatus) {
  Fd fd(dest);
  try {
    HttpGetToFile("http://127.0.0.1:" + std::to_string(RefusedPort()) + "/x", fd.get(), {});
    ADD_FAILURE() << "no error";
  } catch (const HttpError& e) {
    // No response means status 0.
    EXPECT_EQ(e.status(), 0);
  }
}

TEST_F(HttpGetToFileTest, FullDiskIsAnError) {
  server.Serve("/f", AllBytes(10));
  // Writes to /dev/full fail with ENOSPC, and the error text must carry the system's "No space"
  // message.
  Fd full("/dev/full", O_WRONLY);
  try {
    HttpGetToFile(server.url("/f"), full.get(), {});
    ADD_FAILURE() << "no error";
  } catch (const HttpError& e) {
    EXPECT_NE(std::string(e.what()).find("No space"), std::string::npos) << e.what();
  }
}

TEST_F(HttpGetToFileTest, OnlyHttpSchemesAreFetched) {
  dir.file("secret");
  nuv::test::WriteFile(dir.file("secret"), "local");
  Fd fd(dest);
  for (const std::string& url : {"file://" + dir.file("secret"), std::string("ftp://127.0.0.1/x"),
                                std::string("gopher://127.0.0.1/x"), std::string("not a url")}) {
    SCOPED_TRACE(url);
    // Non-HTTP schemes and malformed URLs throw, and the readable local file is never copied into
    // dest.
    EXPECT_THROW(HttpGetToFile(url, fd.get(), {}), HttpError);
  }
  EXPECT_EQ(ReadFile(dest), "");
}

TEST_F(HttpGetToFileTest, HandlerErrorsReachTheCaller) {
  server.Serve("/f", AllBytes(10));
  HttpOptions options;
  // A callback that throws stops the download, and the caller gets that exception's own type, not
  // HttpError.
  options.onWork = [](const void*, TWorkMode, int64_t) { throw std::domain_error("stop"); };
  Fd fd(dest);
  EXPECT_THROW(HttpGetToFile(server.url("/f"), fd.get(), options), std::domain_error);
}

TEST(HttpProxyTest, BasicCredentialsGoWithTheFirstRequest) {
  HttpTestServer proxy;
  // A non-ASCII user name and a colon in the password exercise how Basic credentials are built.
  proxy.ActAsProxy("joão", "s3nha:x");
  proxy.Serve("/Web/NUV/versao/a.zip", "through the proxy");
  TempDir dir;
  HttpOptions options;
  options.proxy = ProxySettings{"127.0.0.1", proxy.port(), "joão", "s3nha:x"};
  {
    Fd fd(dir.file("a.zip"));
    HttpGetToFile("http://updates.nuv.invalid/Web/NUV/versao/a.zip", fd.get(), options);
  }
  EXPECT_EQ(ReadFile(dir.file("a.zip")), "through the proxy");
  const auto requests = proxy.Requests();
  // One request means the credentials went with the first attempt, not after a 407 challenge. The
  // target is the absolute URL, as a proxy request needs.
  ASSERT_EQ(requests.size(), 1u) << "no 407 round trip";
  EXPECT_EQ(requests[0].target, "http://updates.nuv.invalid/Web/NUV/versao/a.zip");
  int authHeaders = 0;
  for (const auto& [name, value] : requests[0].headers)
    if (name == "Proxy-Authorization") ++authHeaders;
  EXPECT_EQ(authHeaders, 1);
}

TEST(HttpProxyTest, WrongCredentialsAreA407Error) {
  HttpTestServer proxy;
  proxy.ActAsProxy("user", "right");
  proxy.Serve("/a", "x");
  HttpOptions options;
  options.proxy = ProxySettings{"127.0.0.1", proxy.port(), "user", "wrong"};
  try {
    HttpGetText("http://updates.nuv.invalid/a", options);
    ADD_FAILURE() << "no error";
  } catch (const HttpError& e) {
    EXPECT_EQ(e.status(), 407);
  }
}

TEST(HttpProxyTest, EnvironmentProxyIsIgnoredWithoutSettings) {
  HttpTestServer server;
  server.Serve("/a", "direct");
  ::setenv("http_proxy", "http://127.0.0.1:1", 1);
  // Port 1 in http_proxy would fail the fetch if the variable were used.
  const std::string text = HttpGetText(server.url("/a"), {});
  ::unsetenv("http_proxy");
  EXPECT_EQ(text, "direct");
}

TEST(HttpGetTextTest, DecodesByDeclaredCharset) {
  HttpTestServer server;
  struct Case {
    const char* contentType;
    std::string bytes;
    std::string text;
  };
  // Charsets are read with or without quotes and spaces. ISO-8859-1 and windows-1252 bytes are
  // converted to UTF-8, and a leading UTF-8 byte-order mark is dropped.
  const std::vector<Case> cases = {
      {"text/plain", "Sistema Atualizado", "Sistema Atualizado"},
      {"text/csv; charset=utf-8", "M\xC3\xB3" "dulo", "M\xC3\xB3" "dulo"},
      {"text/csv; charset=ISO-8859-1", "M\xF3" "dulo", "M\xC3\xB3" "dulo"},
      {"text/csv;charset=\"windows-1252\"", "\x80", "\xE2\x82\xAC"},
      {"text/plain", "\xEF\xBB\xBF" "abc", "abc"},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.contentType);
    // Each case gets its own path, so earlier handlers stay registered without interfering.
    const std::string path = "/t" + std::to_string(i);
    server.Handle(path, [c](const HttpRequestRecord&, HttpReply& reply) {
      reply.body = c.bytes;
      reply.contentType = c.contentType;
    });
    EXPECT_EQ(HttpGetText(server.url(path), {}), c.text);
  }
}

TEST(HttpGetTextTest, FollowsRedirectsWhenAskedAndKeepsCookies) {
  HttpTestServer server;
  server.Handle("/login", [&](const HttpRequestRecord&, HttpReply& reply) {
    reply.status = 302;
    reply.headers = {{"Location", "/data"}, {"Set-Cookie", "sessao=42; Path=/"}};
  });
  server.Handle("/data", [](const HttpRequestRecord& req, HttpReply& reply) { reply.body = req.header("Cookie"); });
  HttpOptions options;
  options.followRedirects = true;
  // The cookie set by the 302 must be sent on the followed request, which echoes it back as its
  // body.
  EXPECT_EQ(HttpGetText(server.url("/login"), options), "sessao=42");
}

TEST(HttpGetTextTest, OversizedBodyIsRefused) {
  HttpTestServer server;
  // One byte above 64 MiB is enough to be refused.
  server.ServeGenerated("/huge", 64ll * 1024 * 1024 + 1);
  EXPECT_THROW(HttpGetText(server.url("/huge"), {}), HttpError);
}

TEST(HttpHeadTest, ReportsLengthAndLastModified) {
  HttpTestServer server;
  server.Handle("/m.zip", [](const HttpRequestRecord&, HttpReply& reply) {
    reply.body = std::string(12345, 'z');
    reply.headers = {{"Last-Modified", "Tue, 02 Jan 2024 03:04:05 GMT"}};
  });
  const HeadResult r = HttpHead(server.url("/m.zip"), {});
  EXPECT_EQ(r.contentLength, 12345);
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(r.lastModified.time_since_epoch()).count(),
            1704164645);
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].method, "HEAD");
}

TEST(HttpHeadTest, LengthsBeyond4GiBAreKept) {
  HttpTestServer server;
  server.ServeGenerated("/big", 5ll * 1024 * 1024 * 1024 + 7);
  // A length of 5 GiB + 7 must survive without 32-bit truncation.
  EXPECT_EQ(HttpHead(server.url("/big"), {}).contentLength, 5ll * 1024 * 1024 * 1024 + 7);
}

TEST(HttpHeadTest, FailuresThrow) {
  HttpTestServer server;
  // An unserved path and a refused port both throw.
  EXPECT_THROW(HttpHead(server.url("/nothing"), {}), HttpError);
  EXPECT_THROW(HttpHead("http://127.0.0.1:" + std::to_string(RefusedPort()) + "/", {}), HttpError);
}

}  // namespace
}  // namespace nuv::net
