#include "net/Sha256.h"

#include <mutex>
#include <stdexcept>

namespace nuv::net {

void SodiumInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) throw std::runtime_error("sodium_init falhou");
  });
}

Sha256::Sha256() {
  SodiumInit();
  crypto_hash_sha256_init(&state_);
}

void Sha256::Update(const void* data, std::size_t size) {
  if (done_) throw std::logic_error("Sha256 já finalizado");
  crypto_hash_sha256_update(&state_, static_cast<const unsigned char*>(data), size);
}

std::string Sha256::HexFinal() {
  if (done_) throw std::logic_error("Sha256 já finalizado");
  done_ = true;
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state_, digest);
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return std::string(hex, crypto_hash_sha256_BYTES * 2);
}

bool IsSha256Hex(const std::string& text) {
  if (text.size() != crypto_hash_sha256_BYTES * 2) return false;
  for (const char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

}  // namespace nuv::net
