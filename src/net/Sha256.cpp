#include "net/Sha256.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <mutex>
#include <stdexcept>

namespace nuv::net {

void SodiumInit() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (sodium_init() < 0) throw std::runtime_error("sodium_init falhou");
  });
}

void Sha256::CtxDeleter::operator()(evp_md_ctx_st* ctx) const { EVP_MD_CTX_free(ctx); }

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1) throw std::runtime_error("SHA-256 indisponível");
}

Sha256::~Sha256() = default;

void Sha256::Update(const void* data, std::size_t size) {
  if (done_) throw std::logic_error("Sha256 já finalizado");
  if (EVP_DigestUpdate(ctx_.get(), data, size) != 1) throw std::runtime_error("SHA-256 falhou");
}

std::string Sha256::HexFinal() {
  if (done_) throw std::logic_error("Sha256 já finalizado");
  done_ = true;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(ctx_.get(), digest, &size) != 1) throw std::runtime_error("SHA-256 falhou");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

namespace {
// Buffers in flight between the caller and the hashing thread.
constexpr std::size_t kBuffers = 8;
}  // namespace

Sha256Paralelo::Sha256Paralelo() : thread_([this] { Trabalha(); }) {}

Sha256Paralelo::~Sha256Paralelo() { Encerra(); }

void Sha256Paralelo::Encerra() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    fim_ = true;
  }
  cond_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void Sha256Paralelo::Update(const void* data, std::size_t size) {
  if (size == 0) return;
  std::vector<char> buffer;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (fim_) throw std::logic_error("Sha256 já finalizado");
    cond_.wait(lock, [this] { return !livres_.empty() || emUso_ < kBuffers || erro_; });
    if (erro_) std::rethrow_exception(erro_);
    if (!livres_.empty()) {
      buffer = std::move(livres_.back());
      livres_.pop_back();
    } else {
      ++emUso_;
    }
  }
  const auto* bytes = static_cast<const char*>(data);
  buffer.assign(bytes, bytes + size);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    fila_.push_back(std::move(buffer));
  }
  cond_.notify_all();
}

void Sha256Paralelo::Trabalha() {
  for (;;) {
    std::vector<char> buffer;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      cond_.wait(lock, [this] { return !fila_.empty() || fim_; });
      if (fila_.empty()) return;  // ended, everything hashed
      buffer = std::move(fila_.front());
      fila_.pop_front();
    }
    try {
      hash_.Update(buffer.data(), buffer.size());
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      erro_ = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      livres_.push_back(std::move(buffer));
    }
    cond_.notify_all();
  }
}

std::string Sha256Paralelo::HexFinal() {
  Encerra();
  if (erro_) std::rethrow_exception(erro_);
  return hash_.HexFinal();
}

bool IsSha256Hex(const std::string& text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

}  // namespace nuv::net
