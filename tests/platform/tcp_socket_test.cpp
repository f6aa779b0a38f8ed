// The TCP socket over loopback: both ends are this process's own sockets.
#include "platform/TcpSocket.h"

#include <string>
#include <thread>
#include <vector>
#include <gtest/gtest.h>

#include "platform/TcpConnect.h"

namespace nuv::platform {
namespace {

std::string ReceiveAll(TcpSocket& s, size_t size) {
  std::string out;
  char buffer[4096];
  while (out.size() < size) {
    // A result of 0 ends the stream and a negative one is a timeout or failure; either way what
    // has arrived is returned, so a short read shows up in the comparison instead of a hang.
    const long n = s.Receive(buffer, sizeof buffer, 5000);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  return out;
}

TEST(TcpSocket, ConnectsAcceptsAndCarriesBytesBothWays) {
  // No port is given, so the system picks a free one, read back through LocalAddress.
  TcpSocket listener = TcpSocket::Listen("127.0.0.1");
  const SocketAddress at = listener.LocalAddress();
  EXPECT_EQ(at.ip, "127.0.0.1");
  ASSERT_GT(at.port, 0);
  TcpSocket client = TcpSocket::Connect("localhost", at.port, 5000);
  // The connection waits in the listener's backlog until Accept takes it.
  TcpSocket server = listener.Accept(5000);
  EXPECT_EQ(client.PeerAddress().port, at.port);
  // Each end's peer address is the other end's local address.
  EXPECT_EQ(server.PeerAddress().port, client.LocalAddress().port);

  std::string big(1 << 20, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  client.SendAll("hello");
  EXPECT_EQ(ReceiveAll(server, 5), "hello");
  server.SendAll(big.data(), 4096);
  EXPECT_EQ(ReceiveAll(client, 4096), big.substr(0, 4096));
  // More than the socket buffers hold: sending waits while the other end reads.
  std::string received;
  // Asks for one byte more than is sent, so the reader stops only at the end of stream that
  // ShutdownSend causes rather than at a 5 s timeout.
  std::thread reader([&] { received = ReceiveAll(server, big.size() + 1); });
  client.SendAll(big.data(), big.size());
  client.ShutdownSend();
  reader.join();
  EXPECT_EQ(received, big);
  char c;
  // After the peer's ShutdownSend, a receive gives 0.
  EXPECT_EQ(server.Receive(&c, 1, 1000), 0) << "the end of the stream";
}

TEST(TcpSocket, ReceiveAndAcceptWaitNoLongerThanTheirTimeOut) {
  TcpSocket listener = TcpSocket::Listen("127.0.0.1");
  try {
    // No client connects, so Accept gives up after 50 ms with a SocketError.
    listener.Accept(50);
    ADD_FAILURE() << "accepted";
  } catch (const SocketError& e) {
    EXPECT_EQ(e.failure(), SocketFailure::kTimeout);
  }
  TcpSocket client = TcpSocket::Connect("127.0.0.1", listener.LocalAddress().port, 5000);
  TcpSocket server = listener.Accept(5000);
  char c;
  // -1 means the 50 ms ran out with nothing to read.
  EXPECT_EQ(client.Receive(&c, 1, 50), -1);
  server.Close();
  EXPECT_FALSE(server.open());
  // After the peer's Close, the read sees the end of the stream and gives 0.
  EXPECT_EQ(client.Receive(&c, 1, 5000), 0);
}

TEST(TcpSocket, FailuresAreClassified) {
  int closedPort = 0;
  {
    TcpSocket listener = TcpSocket::Listen("127.0.0.1");
    closedPort = listener.LocalAddress().port;
  }
  struct Case {
    std::string host;
    int port;
    SocketFailure failure;
  };
  for (const Case& c : std::vector<Case>{{"127.0.0.1", closedPort, SocketFailure::kRefused},
                                         {"nao-existe.invalid", 21, SocketFailure::kResolve}}) {
    SCOPED_TRACE(c.host);
    try {
      TcpSocket::Connect(c.host, c.port, 5000);
      ADD_FAILURE() << "connected";
    } catch (const SocketError& e) {
      EXPECT_EQ(e.failure(), c.failure) << e.what();
    }
  }
  EXPECT_THROW(TcpSocket::Listen("not an address"), SocketError);
}

TEST(TcpSocket, ConnectTestSaysWhetherAConnectionCompletes) {
  TcpSocket listener = TcpSocket::Listen("127.0.0.1");
  const int port = listener.LocalAddress().port;
  EXPECT_TRUE(TcpConnectTest("127.0.0.1", port, 5000));
  listener.Close();
  // The listener is closed, so the connection cannot complete.
  EXPECT_FALSE(TcpConnectTest("127.0.0.1", port, 5000));
  // An empty host and port 0 both give false.
  EXPECT_FALSE(TcpConnectTest("", port, 5000));
  EXPECT_FALSE(TcpConnectTest("127.0.0.1", 0, 5000));
}

TEST(TcpSocket, MovingHandsTheSocketOver) {
  TcpSocket listener = TcpSocket::Listen("127.0.0.1");
  const int port = listener.LocalAddress().port;
  TcpSocket moved = std::move(listener);
  // Moving leaves the source closed and hands its port to the target; move assignment does the
  // same below.
  EXPECT_FALSE(listener.open());  // NOLINT(bugprone-use-after-move): the moved-from state is part of the contract
  ASSERT_TRUE(moved.open());
  EXPECT_EQ(moved.LocalAddress().port, port);
  TcpSocket other;
  other = std::move(moved);
  EXPECT_TRUE(other.open());
  EXPECT_FALSE(moved.open());  // NOLINT(bugprone-use-after-move)
}

}  // namespace
}  // namespace nuv::platform
