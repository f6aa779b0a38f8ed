// SHA-256 with OpenSSL, and libsodium's set-up (Linux).
#include <openssl/evp.h>
#include <sodium.h>

#include <mutex>
#include <stdexcept>

#include "net/Sha256.h"

namespace nuv::net {

void SodiumInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    // If this throws, call_once leaves the flag unset, so the next call tries again.
    if (sodium_init() < 0) throw std::runtime_error("sodium_init falhou");
  });
}

struct Sha256::State {
  struct CtxDeleter {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
  };
  // EVP_MD_CTX_new can return null; the constructor checks for it before use.
  std::unique_ptr<EVP_MD_CTX, CtxDeleter> ctx{EVP_MD_CTX_new()};
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  if (!state_->ctx || EVP_DigestInit_ex(state_->ctx.get(), EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 indisponível");
}

Sha256::~Sha256() = default;

void Sha256::Update(const void* data, std::size_t size) {
  if (done_) throw std::logic_error("Sha256 já finalizado");
  if (EVP_DigestUpdate(state_->ctx.get(), data, size) != 1) throw std::runtime_error("SHA-256 falhou");
}

std::string Sha256::HexFinal() {
  if (done_) throw std::logic_error("Sha256 já finalizado");
  // Marking the object spent first makes a repeated call throw even after a failed finalisation.
  done_ = true;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(state_->ctx.get(), digest, &size) != 1) throw std::runtime_error("SHA-256 falhou");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  // For SHA-256 size is 32, so 64 hex digits are reserved.
  hex.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

}  // namespace nuv::net
