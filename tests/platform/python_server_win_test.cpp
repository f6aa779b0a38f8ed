// The Linux loopback servers are reachable from a test running under Wine.
#include <gtest/gtest.h>
#include <winsock2.h>

#include "support/PythonServer.h"
#include "support/TempDir.h"

namespace nuv::test {
namespace {

TEST(PythonServerUnderWine, AnFtpServerStartsAndGreetsOverLoopback) {
  TempDir home;
  ServerLog log;
  // The message shows both the Windows path and the Linux path from UnixPathOf, which is the form
  // the Python server is given.
  ASSERT_TRUE(FileExists(home.path())) << home.path() << " " << UnixPathOf(home.path());
  PythonServer server("ftp_server.py", {"--user", "u", "--password", "p", "--home", UnixPathOf(home.path()),
                                        "--log", UnixPathOf(log.path())});
  ASSERT_GT(server.port(), 0);
  WSADATA wsa;
  // Winsock must be started, here at version 2.2, before socket is called and cleaned up
  // afterwards.
  ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &wsa), 0);
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(server.port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  char buf[64] = {};
  // One recv of at most 63 bytes is enough for the greeting's start. buf is zeroed, so reading 4
  // bytes stays within it even if n is less than 4.
  const int n = ::recv(s, buf, sizeof buf - 1, 0);
  ::closesocket(s);
  ::WSACleanup();
  ASSERT_GT(n, 0);
  // "220 " opens the FTP server's ready reply.
  EXPECT_EQ(std::string(buf, 4), "220 ");
}

}  // namespace
}  // namespace nuv::test
