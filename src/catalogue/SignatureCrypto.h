#pragma once
// The two primitives of minisign signatures, from whichever cryptographic library the
// build uses (libsodium on Linux, libgcrypt on Windows).
#include <array>
#include <cstddef>
#include <span>

namespace nuv::crypto {

inline constexpr std::size_t kEd25519PublicKeyBytes = 32;
inline constexpr std::size_t kEd25519SignatureBytes = 64;
inline constexpr std::size_t kBlake2b512Bytes = 64;

// True when `signature` is the Ed25519 signature (RFC 8032, pure) of `message` under
// `publicKey`. A malformed key or signature is false, never an error.
bool Ed25519Verify(std::span<const unsigned char, kEd25519SignatureBytes> signature,
                   std::span<const unsigned char> message,
                   std::span<const unsigned char, kEd25519PublicKeyBytes> publicKey);

// BLAKE2b with a 64-byte digest and no key.
std::array<unsigned char, kBlake2b512Bytes> Blake2b512(std::span<const unsigned char> data);

}  // namespace nuv::crypto
