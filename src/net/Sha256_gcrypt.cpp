// SHA-256 with libgcrypt (Windows, where OpenSSL has no build here).
#include <gcrypt.h>

#include <mutex>
#include <stdexcept>

#include "net/Sha256.h"

namespace nuv::net {
namespace {

// The library is set up once per process, unless another part of the program already did.
void GcryptInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    // If the program already finished libgcrypt's initialisation, its settings are left as they
    // are.
    if (gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) return;
    // gcry_check_version also initialises the library; a null result means it cannot be used.
    if (gcry_check_version(nullptr) == nullptr) throw std::runtime_error("libgcrypt indisponível");
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  });
}

}  // namespace

struct Sha256::State {
  gcry_md_hd_t handle = nullptr;
  ~State() {
    if (handle != nullptr) gcry_md_close(handle);
  }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  GcryptInit();
  // On failure the handle stays null, so State's destructor, run as state_ unwinds, skips the
  // close.
  if (gcry_md_open(&state_->handle, GCRY_MD_SHA256, 0) != 0) throw std::runtime_error("SHA-256 indisponível");
}

Sha256::~Sha256() = default;

void Sha256::Update(const void* data, std::size_t size) {
  if (done_) throw std::logic_error("Sha256 já finalizado");
  gcry_md_write(state_->handle, data, size);
}

std::string Sha256::HexFinal() {
  if (done_) throw std::logic_error("Sha256 já finalizado");
  // done_ is set before the read, so any second call throws even when this one failed.
  done_ = true;
  const unsigned char* digest = gcry_md_read(state_->handle, GCRY_MD_SHA256);
  if (digest == nullptr) throw std::runtime_error("SHA-256 falhou");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(64);
  // A SHA-256 digest is 32 bytes, each written as two digits, high nibble first: 0x3c gives "3c".
  for (unsigned int i = 0; i < 32; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

}  // namespace nuv::net
