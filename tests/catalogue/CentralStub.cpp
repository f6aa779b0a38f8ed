/*
 * Runs a test HTTP server at port 5665 on a loopback address that answers every complete request
 * with the JSON body given at construction. A background thread polls the listening socket and a
 * pipe: an 'x' on the pipe ends the thread, and a 'd' makes it accept everything already queued
 * before conexoes reads its count, answering through a condition variable. Connections are served
 * one at a time on that thread.
 */
#include "CentralStub.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace nuv::test {

std::string CentralHost(int endpoint) {
  const int pid = static_cast<int>(getpid());
  // Derived from the pid so parallel test processes use different hosts on the same port: pid
  // 12345 with endpoint 1 gives 127.145.123.2.
  return "127." + std::to_string(100 + pid % 100) + "." + std::to_string((pid / 100) % 250) + "." +
         std::to_string(endpoint + 1);
}

void UseLoopbackCentralEndpoints() {
  const std::string eps = CentralHost(1) + "," + CentralHost(2) + "," + CentralHost(3) + "," + CentralHost(4);
  // Four such hosts, comma-separated, overwriting any earlier value.
  setenv("NUV_CENTRAL_ENDPOINTS", eps.c_str(), 1);
}

CentralStub::CentralStub(std::string host, std::string modulos) : modulos_(std::move(modulos)) {
  listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_ < 0) throw std::runtime_error("socket");
  int one = 1;
  // Lets a new stub bind the same address soon after an earlier one closed.
  setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(5665);
  if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1 ||
      bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(listen_, 16) != 0) {
    close(listen_);
    throw std::runtime_error("cannot listen on " + host + ":5665");
  }
  if (pipe2(stopPipe_, O_CLOEXEC) != 0) {
    close(listen_);
    throw std::runtime_error("pipe");
  }
  thread_ = std::thread([this] { Run(); });
}

CentralStub::~CentralStub() {
  char c = 'x';
  (void)!write(stopPipe_[1], &c, 1);
  // The 'x' written first ends the loop; the thread is joined before the descriptors it polls are
  // closed.
  thread_.join();
  close(listen_);
  close(stopPipe_[0]);
  close(stopPipe_[1]);
}

int CentralStub::conexoes() {
  // A completed connect sits in the accept queue until the thread takes it: have the
  // thread drain the queue before counting.
  std::unique_lock<std::mutex> lock(mutex_);
  // Each call takes a ticket and waits until the thread has drained at least up to it.
  const long wanted = ++drainRequests_;
  char c = 'd';
  (void)!write(stopPipe_[1], &c, 1);
  drained_.wait(lock, [&] { return drains_ >= wanted; });
  return conexoes_.load();
}

void CentralStub::AcceptPending() {
  for (;;) {
    int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    // The listening socket is non-blocking, so accept fails once the queue is empty.
    if (fd < 0) return;
    ++conexoes_;
    Serve(fd);
    close(fd);
  }
}

void CentralStub::Run() {
  for (;;) {
    pollfd fds[2] = {{listen_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[0].revents & POLLIN) AcceptPending();
    if (fds[1].revents != 0) {
      char c = 0;
      if (read(stopPipe_[0], &c, 1) != 1 || c == 'x') return;
      long target;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // Read before draining: every connection made before a request with a ticket up to target
        // is already queued, so this drain covers them all.
        target = drainRequests_;
      }
      AcceptPending();
      std::lock_guard<std::mutex> lock(mutex_);
      if (target > drains_) drains_ = target;
      drained_.notify_all();
    }
  }
}

void CentralStub::Serve(int fd) {
  std::string request;
  char buf[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    // Waits up to 2 s per read for the header; a client that never finishes one gets no reply.
    if (poll(&p, 1, 2000) <= 0) return;
    ssize_t n = read(fd, buf, sizeof(buf));
    if (n <= 0) return;  // closed without a request: a reachability test
    request.append(buf, static_cast<size_t>(n));
  }
  ++requisicoes_;
  // The body length in bytes, and "Connection: close" because the socket is closed after this one
  // reply.
  std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                      "Content-Length: " + std::to_string(modulos_.size()) + "\r\n\r\n" + modulos_;
  size_t off = 0;
  while (off < reply.size()) {
    ssize_t n = write(fd, reply.data() + off, reply.size() - off);
    if (n <= 0) return;
    off += static_cast<size_t>(n);
  }
}

}  // namespace nuv::test
