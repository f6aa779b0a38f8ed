#pragma once
#include <sodium.h>

#include <cstddef>
#include <string>

namespace nuv::net {

// SHA-256 of a stream of bytes, fed as they arrive.
class Sha256 {
 public:
  Sha256();
  void Update(const void* data, std::size_t size);
  // The digest as 64 lower-case hexadecimal digits; the object is spent afterwards.
  std::string HexFinal();

 private:
  crypto_hash_sha256_state state_;
  bool done_ = false;
};

// True for 64 hexadecimal digits, any case: the published form of a module's SHA-256.
bool IsSha256Hex(const std::string& text);

// Initialises libsodium once per process; throws when it cannot be used.
void SodiumInit();

}  // namespace nuv::net
