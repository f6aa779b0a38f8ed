#pragma once
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <string>
#include <thread>

namespace nuv::test {

// A stand-in for one central-server endpoint: listens on host:5665 (a loopback address),
// counts accepted connections, and answers any HTTP request with 200 and the module table.
// A connection that sends nothing is simply closed again.
class CentralStub {
 public:
  CentralStub(std::string host, std::string modulos);
  ~CentralStub();
  CentralStub(const CentralStub&) = delete;
  CentralStub& operator=(const CentralStub&) = delete;

  // Connections completed so far, those still waiting in the accept queue included.
  int conexoes();
  int requisicoes() { return (conexoes(), requisicoes_.load()); }

 private:
  void Run();
  void AcceptPending();
  void Serve(int fd);

  std::string modulos_;
  int listen_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::atomic<int> conexoes_{0};
  std::atomic<int> requisicoes_{0};
  std::mutex mutex_;
  std::condition_variable drained_;
  long drainRequests_ = 0;
  long drains_ = 0;
  std::thread thread_;
};

// Four loopback addresses of this test process for the central-server endpoints
// (127.x.y.2 to 127.x.y.5, x.y taken from the process id so that parallel runs differ).
std::string CentralHost(int endpoint);
// Points NUV_CENTRAL_ENDPOINTS at those four addresses.
void UseLoopbackCentralEndpoints();

}  // namespace nuv::test
