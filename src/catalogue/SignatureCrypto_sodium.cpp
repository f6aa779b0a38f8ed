/*
 * Implements the two primitives on libsodium. The static_assert ties the header's sizes to
 * libsodium's constants, so a mismatch fails to compile. Each call starts with Init.
 */
#include <sodium.h>

#include <stdexcept>

#include "catalogue/SignatureCrypto.h"

namespace nuv::crypto {
namespace {

static_assert(crypto_sign_PUBLICKEYBYTES == kEd25519PublicKeyBytes && crypto_sign_BYTES == kEd25519SignatureBytes &&
              crypto_generichash_BYTES_MAX == kBlake2b512Bytes);

void Init() {
  // Safe to call from several threads and more than once.
  if (sodium_init() < 0) throw std::runtime_error("libsodium não pôde ser iniciada");
}

}  // namespace

bool Ed25519Verify(std::span<const unsigned char, kEd25519SignatureBytes> signature,
                   std::span<const unsigned char> message,
                   std::span<const unsigned char, kEd25519PublicKeyBytes> publicKey) {
  Init();
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), publicKey.data()) == 0;
}

std::array<unsigned char, kBlake2b512Bytes> Blake2b512(std::span<const unsigned char> data) {
  Init();
  std::array<unsigned char, kBlake2b512Bytes> digest{};
  // The output length 64 is libsodium's maximum, and a null key of length 0 means unkeyed hashing.
  crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
  return digest;
}

}  // namespace nuv::crypto
