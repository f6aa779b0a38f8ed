/*
 * Computes SHA-256 on a background thread. Update copies the caller's bytes into a recycled buffer
 * and queues it. Trabalha feeds queued buffers in order to the inner Sha256 and puts them back on
 * the free list. HexFinal stops and joins the thread before reading the digest. The queue, free
 * list, counter, end flag and stored error are all guarded by mutex_ and waited on through one
 * condition variable; an exception thrown while hashing is kept and rethrown by a later Update or
 * by HexFinal.
 */
#include "net/Sha256.h"

#include <mutex>
#include <stdexcept>

namespace nuv::net {

namespace {
// Buffers in flight between the caller and the hashing thread.
constexpr std::size_t kBuffers = 8;
}  // namespace

// thread_ is declared last, so the worker starts only after the mutex, queue and hash it uses are
// built.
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
    // With kBuffers at 8, once eight buffers exist and all are queued, this blocks until the
    // worker returns one to livres_.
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
      // An empty queue here means fim_ woke the worker, so every byte queued before Encerra has
      // been hashed.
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
  // The worker is joined at this point, so erro_ holds its last failure.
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
