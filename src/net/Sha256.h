#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nuv::net {

// SHA-256 of a stream of bytes, fed as they arrive (OpenSSL's implementation on Linux,
// libgcrypt's on Windows; both use the processor's SHA instructions where there are some).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void Update(const void* data, std::size_t size);
  // The digest as 64 lower-case hexadecimal digits; the object is spent afterwards.
  std::string HexFinal();

 private:
  struct State;  // the library's context
  std::unique_ptr<State> state_;
  bool done_ = false;
};

// The same digest computed beside the caller: Update copies the bytes and returns while a
// thread of the object's own hashes them, so that hashing overlaps receiving and writing.
// The thread ends with HexFinal or with the object.
class Sha256Paralelo {
 public:
  Sha256Paralelo();
  ~Sha256Paralelo();
  Sha256Paralelo(const Sha256Paralelo&) = delete;
  Sha256Paralelo& operator=(const Sha256Paralelo&) = delete;

  // Waits only when every buffer is still queued for hashing.
  void Update(const void* data, std::size_t size);
  std::string HexFinal();

 private:
  void Trabalha();
  void Encerra();

  Sha256 hash_;
  std::mutex mutex_;
  std::condition_variable cond_;
  std::deque<std::vector<char>> fila_;    // waiting to be hashed, in order
  std::vector<std::vector<char>> livres_;  // buffers to reuse
  std::size_t emUso_ = 0;                  // buffers out of the free list
  bool fim_ = false;
  std::exception_ptr erro_;
  std::thread thread_;
};

// True for 64 hexadecimal digits, any case: the published form of a module's SHA-256.
bool IsSha256Hex(const std::string& text);

// Initialises libsodium once per process; throws when it cannot be used (Linux build only).
void SodiumInit();

}  // namespace nuv::net
