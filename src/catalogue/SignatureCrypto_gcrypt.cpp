/*
 * Implements the two signature primitives on libgcrypt. Init runs the library's start-up once per
 * process. Build wraps gcry_sexp_build in an owning pointer that is null on failure. Ed25519Verify
 * packs the key, the signature and the message into S-expressions for gcry_pk_verify.
 */
#include <gcrypt.h>

#include <memory>
#include <mutex>
#include <stdexcept>

#include "catalogue/SignatureCrypto.h"

namespace nuv::crypto {
namespace {

void Init() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Another part of the program may have initialised the library already.
    if (gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) return;
    // This fails when the linked library is older than the headers compiled against. An exception
    // leaves the once_flag unset, so the next call tries again.
    if (gcry_check_version(GCRYPT_VERSION) == nullptr) throw std::runtime_error("libgcrypt antiga demais");
    // Public keys and digests only: no secure memory needed.
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  });
}

struct SexpDeleter {
  void operator()(gcry_sexp_t s) const { gcry_sexp_release(s); }
};
using Sexp = std::unique_ptr<std::remove_pointer_t<gcry_sexp_t>, SexpDeleter>;

Sexp Build(const char* format, auto... args) {
  gcry_sexp_t s = nullptr;
  if (gcry_sexp_build(&s, nullptr, format, args...) != 0) return nullptr;
  return Sexp(s);
}

}  // namespace

bool Ed25519Verify(std::span<const unsigned char, kEd25519SignatureBytes> signature,
                   std::span<const unsigned char> message,
                   std::span<const unsigned char, kEd25519PublicKeyBytes> publicKey) {
  Init();
  // The 64-byte signature is split in two: the first 32 bytes are r and the last 32 bytes are s.
  const int half = static_cast<int>(kEd25519SignatureBytes / 2);
  const Sexp key = Build("(public-key(ecc(curve Ed25519)(flags eddsa)(q %b)))",
                         static_cast<int>(publicKey.size()), publicKey.data());
  const Sexp sig = Build("(sig-val(eddsa(r %b)(s %b)))", half, signature.data(), half, signature.data() + half);
  // An empty message still needs a buffer to point at.
  static const unsigned char kNothing = 0;
  const Sexp data = Build("(data(flags eddsa)(hash-algo sha512)(value %b))", static_cast<int>(message.size()),
                          message.empty() ? &kNothing : message.data());
  // A failed build returns false, which keeps malformed input a false result and not an error.
  if (!key || !sig || !data) return false;
  return gcry_pk_verify(sig.get(), data.get(), key.get()) == 0;
}

std::array<unsigned char, kBlake2b512Bytes> Blake2b512(std::span<const unsigned char> data) {
  Init();
  std::array<unsigned char, kBlake2b512Bytes> digest{};
  // The digest array is exactly the 64 bytes that BLAKE2b-512 writes.
  gcry_md_hash_buffer(GCRY_MD_BLAKE2B_512, digest.data(), data.data(), data.size());
  return digest;
}

}  // namespace nuv::crypto
