/*
 * Reads a zip archive's central directory from a file or from memory, and opens each entry's data
 * as a stored or raw-deflate stream. Open and OpenFromMemory wrap the bytes in an IZipByteSource
 * and build a TZlibZipReader, whose constructor runs ReadDirectory: it gathers end-record
 * candidates from the archive's tail, FindDirectory turns one into plain or ZIP64 bounds, and
 * ReadEntries walks the headers through a TWindow, filling entries_ and localOffsets_ in step.
 * OpenEntry later reads the entry's local header to find its data and wraps a raw stream in
 * TZipEntryStream, which checks the size and CRC. Every stream reads through the reader's source
 * by reference, so none may outlive the reader.
 */
#include "installers/zipreader/ZlibZipReader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <system_error>

#include "platform/RandomAccessFile.h"

namespace nuv {
namespace {

constexpr uint32_t kLocalSig = 0x04034b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint32_t kEnd64Sig = 0x06064b50;
constexpr uint32_t kEnd64LocatorSig = 0x07064b50;
constexpr size_t kEndSize = 22;
constexpr size_t kEnd64Size = 56;
constexpr size_t kEnd64LocatorSize = 20;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;
constexpr size_t kMaxComment = 65535;
// End records tried, from the last one in the file back: a comment may hold the signature.
constexpr size_t kEndCandidates = 4;
constexpr size_t kChunk = 256 * 1024;

// Zip stores integers low byte first: for example, the bytes 01 02 give U16 0x0201.
uint16_t U16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
// The low 32 bits come first, then the high 32 bits.
uint64_t U64(const unsigned char* p) { return U32(p) | static_cast<uint64_t>(U32(p + 4)) << 32; }

// A file read error reaches callers as TZipDataError, the same type a damaged archive raises, so
// ReadDirectory's candidate loop and the Open wrappers handle both alike.
class TFileSource final : public IZipByteSource {
 public:
  explicit TFileSource(const std::string& path) : file_(path) {}
  uint64_t Size() const override { return file_.Size(); }
  size_t ReadAt(uint64_t offset, void* buffer, size_t size) const override {
    try {
      return file_.ReadAt(offset, buffer, size);
    } catch (const std::system_error& e) {
      throw TZipDataError("erro de leitura: " + e.code().message() + ".");
    }
  }

 private:
  platform::TRandomAccessFile file_;
};

// Borrows the caller's buffer without copying it, so the buffer must outlive every reader and
// stream built on it.
class TMemorySource final : public IZipByteSource {
 public:
  TMemorySource(const void* data, size_t size) : data_(static_cast<const char*>(data)), size_(size) {}
  uint64_t Size() const override { return size_; }
  size_t ReadAt(uint64_t offset, void* buffer, size_t size) const override {
    // An offset at or past the end returns 0 rather than reading outside the buffer.
    if (offset >= size_ || size == 0) return 0;
    // Example: with size_ 100, offset 90 and size 32, only 10 bytes are copied.
    const size_t n = std::min<uint64_t>(size, size_ - offset);
    std::memcpy(buffer, data_ + offset, n);
    return n;
  }

 private:
  const char* data_;
  size_t size_;
};

// Exactly `size` bytes at `offset`, or TZipDataError saying what was being read.
void ReadExactly(const IZipByteSource& source, uint64_t offset, void* buffer, size_t size, const char* what) {
  // offset is tested against Size() first so that Size() - offset cannot wrap. The subtraction
  // form avoids overflow in offset + size. A short read is refused as well.
  if (offset > source.Size() || size > source.Size() - offset || source.ReadAt(offset, buffer, size) != size) {
    throw TZipDataError(std::string(what) + " está fora do arquivo.");
  }
}

// Sequential reads of the central directory through one buffer, confined to a range.
class TWindow {
 public:
  TWindow(const IZipByteSource& source, uint64_t begin, uint64_t end) : source_(source), begin_(begin), end_(end) {}

  // Bytes [pos, pos + n), which must lie within the range.
  const unsigned char* At(uint64_t pos, size_t n) {
    // pos > end_ is tested before end_ - pos so the subtraction cannot wrap.
    if (pos < begin_ || pos > end_ || n > end_ - pos) throw TZipDataError("diretório central danificado.");
    // An empty request still gets a valid pointer without touching the source, for instance when a
    // name, its extras and its comment are all zero bytes long.
    static const unsigned char kNothing = 0;
    if (n == 0) return &kNothing;
    // The request is served from the current buffer when it lies wholly inside it.
    if (pos >= bufferAt_ && pos - bufferAt_ + n <= buffer_.size()) {
      return buffer_.data() + (pos - bufferAt_);
    }
    // At least a chunk is read, but never past end_. Example: pos 1000, end_ 1100, n 46 gives want
    // 100. A refill replaces the buffer, so a pointer from an earlier call is valid only until the
    // next call to At.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(std::max(n, kChunk), end_ - pos));
    buffer_.resize(want);
    bufferAt_ = pos;
    if (source_.ReadAt(pos, buffer_.data(), want) != want) {
      // The buffer is emptied so a later call cannot be served stale bytes recorded at bufferAt_.
      buffer_.clear();
      throw TZipDataError("o arquivo termina dentro do diretório central.");
    }
    return buffer_.data();
  }

 private:
  const IZipByteSource& source_;
  uint64_t begin_;
  uint64_t end_;
  std::vector<unsigned char> buffer_;
  uint64_t bufferAt_ = 0;
};

// The Info-ZIP Unicode path field (0x7075): the name in UTF-8, valid only while the stored
// name is the one it was made for (the CRC of the stored name).
bool UnicodePath(const unsigned char* data, size_t size, const std::string& raw, std::string& out) {
  // The field holds a version byte of 1, a 4-byte CRC and then the name; fewer than 5 bytes leaves
  // no room for the CRC.
  if (size < 5 || data[0] != 1) return false;
  // If the stored name was changed after the field was written, the CRCs differ and the field is
  // ignored.
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(raw.data()),
                          static_cast<uInt>(raw.size()));
  if (U32(data + 1) != static_cast<uint32_t>(crc)) return false;
  std::string name(reinterpret_cast<const char*>(data + 5), size - 5);
  // An empty name is also refused, so the stored name is used instead.
  if (name.empty() || DecodeZipEntryName(name, false) != name) return false;  // not valid UTF-8
  out = std::move(name);
  return true;
}

// Copies the entry's bytes as they are; left_ starts at the compressed size, which OpenEntry has
// checked ends before the central directory.
class TStoredStream final : public IZipRawStream {
 public:
  TStoredStream(const IZipByteSource& source, uint64_t offset, uint64_t size)
      : source_(source), at_(offset), left_(size) {}
  size_t Read(char* buffer, size_t size) override {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(size, left_));
    if (want == 0) return 0;
    const size_t n = source_.ReadAt(at_, buffer, want);
    if (n != want) throw TZipDataError("o arquivo compactado termina dentro dos dados da entrada.");
    at_ += n;
    left_ -= n;
    return n;
  }

 private:
  const IZipByteSource& source_;
  uint64_t at_;
  uint64_t left_;
};

// Inflates an entry's raw deflate data. Its input is read in chunks from the source and cut off at
// the compressed size.
class TInflateStream final : public IZipRawStream {
 public:
  TInflateStream(const IZipByteSource& source, uint64_t offset, uint64_t size)
      : source_(source), at_(offset), left_(size), input_(static_cast<size_t>(std::min<uint64_t>(size, kChunk))) {
    // Raw deflate data, no zlib header: the window size given negated.
    if (inflateInit2(&z_, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
  }
  ~TInflateStream() override { inflateEnd(&z_); }
  TInflateStream(const TInflateStream&) = delete;
  TInflateStream& operator=(const TInflateStream&) = delete;

  size_t Read(char* buffer, size_t size) override {
    // After Z_STREAM_END every read returns 0, even if compressed bytes remain unread.
    if (ended_ || size == 0) return 0;
    z_.next_out = reinterpret_cast<Bytef*>(buffer);
    // zlib counts in 32 bits; a read asks for far less.
    z_.avail_out = static_cast<uInt>(std::min<size_t>(size, 1u << 30));
    const uInt asked = z_.avail_out;
    // The loop runs until the caller's buffer is full or the stream ends. Input is refilled only
    // once zlib has used all of the current chunk.
    while (z_.avail_out > 0) {
      if (z_.avail_in == 0 && left_ > 0) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(input_.size(), left_));
        if (source_.ReadAt(at_, input_.data(), want) != want) {
          throw TZipDataError("o arquivo compactado termina dentro dos dados da entrada.");
        }
        at_ += want;
        left_ -= want;
        z_.next_in = input_.data();
        z_.avail_in = static_cast<uInt>(want);
      }
      const int rc = inflate(&z_, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        ended_ = true;
        break;
      }
      // With all input used and no end reached, the data is cut short. Example: a deflated entry
      // announcing a compressed size of 0 and a nonzero size starts with an empty buffer and ends
      // here on the first read.
      if (rc == Z_BUF_ERROR && z_.avail_in == 0 && left_ == 0) {
        throw TZipDataError("os dados compactados terminam antes do fim da entrada.");
      }
      if (rc != Z_OK) {
        throw TZipDataError(std::string("dados compactados inválidos (") + (z_.msg ? z_.msg : "zlib") + ").");
      }
    }
    // This is the count produced by this call; it falls short of the request only when the stream
    // ends.
    return asked - z_.avail_out;
  }

 private:
  const IZipByteSource& source_;
  uint64_t at_;
  uint64_t left_;
  std::vector<Bytef> input_;
  z_stream z_{};
  bool ended_ = false;
};

}  // namespace

// Both steps put the file's name in their message. A failure to open the file and a damaged
// directory both become std::runtime_error.
std::unique_ptr<IZipReader> TZlibZipReader::Open(const std::string& path, const TZipReaderLimits& limits) {
  const std::string prefix = "Não foi possível abrir o arquivo compactado \"" + path + "\": ";
  std::unique_ptr<IZipByteSource> source;
  try {
    source = std::make_unique<TFileSource>(path);
  } catch (const std::system_error& e) {
    throw std::runtime_error(prefix + e.code().message());
  }
  try {
    return std::make_unique<TZlibZipReader>(std::move(source), path, limits);
  } catch (const TZipDataError& e) {
    // Only TZipDataError is converted. Other exceptions, such as those raised by the limit checks,
    // propagate as thrown.
    throw std::runtime_error(prefix + e.what());
  }
}

std::unique_ptr<IZipReader> TZlibZipReader::OpenFromMemory(const void* data, size_t size, const std::string& label,
                                                           const TZipReaderLimits& limits) {
  try {
    // The memory is borrowed, not copied.
    return std::make_unique<TZlibZipReader>(std::make_unique<TMemorySource>(data, size), label, limits);
  } catch (const TZipDataError& e) {
    throw std::runtime_error("Não foi possível abrir o arquivo compactado \"" + label + "\": " + e.what());
  }
}

TZlibZipReader::TZlibZipReader(std::unique_ptr<IZipByteSource> source, std::string label,
                               const TZipReaderLimits& limits)
    : source_(std::move(source)), label_(std::move(label)), limits_(limits) {
  // The directory is read during construction, so any reader that exists already has its entries.
  ReadDirectory();
}

void TZlibZipReader::ReadDirectory() {
  const uint64_t size = source_->Size();
  // 22 bytes is the smallest end record, the one with an empty comment.
  if (size < kEndSize) throw TZipDataError("não é um arquivo zip (pequeno demais).");
  // The tail covers the largest possible comment plus the record. For a 1 MB file that is the last
  // 65557 bytes; a 100-byte file is read whole.
  const size_t tailSize = static_cast<size_t>(std::min<uint64_t>(size, kEndSize + kMaxComment));
  const uint64_t tailAt = size - tailSize;
  std::vector<unsigned char> tail(tailSize);
  ReadExactly(*source_, tailAt, tail.data(), tailSize, "o fim do arquivo");

  // The end record is searched from the end: the archive's comment follows it. A record
  // whose comment ends where the file ends is tried first (a comment may hold the signature
  // itself), then those followed by other bytes.
  std::vector<size_t> exact, other;
  // p starts at tailSize - 22 and counts down to 0; the p-- > 0 test stops at 0 without wrapping.
  // A candidate whose comment length runs past the file's end is dropped.
  for (size_t p = tailSize - kEndSize + 1; p-- > 0;) {
    if (U32(tail.data() + p) != kEndSig) continue;
    // Example: with tailSize 65557, a record at 65535 with comment length 0 ends at 65557 and
    // counts as exact.
    const size_t end = p + kEndSize + U16(tail.data() + p + 20);
    if (end == tailSize) {
      exact.push_back(p);
    } else if (end < tailSize) {
      other.push_back(p);
    }
  }
  // Exact candidates come before the others, and within each group the one nearest the end comes
  // first.
  exact.insert(exact.end(), other.begin(), other.end());
  if (exact.empty()) throw TZipDataError("não é um arquivo zip (fim do diretório central não encontrado).");
  // At most four candidates are tried, which limits the work on a comment filled with signatures.
  if (exact.size() > kEndCandidates) exact.resize(kEndCandidates);
  std::string firstError;
  for (const size_t p : exact) {
    try {
      const Directory dir = FindDirectory(tailAt + p);
      ReadEntries(dir);
      return;
    } catch (const TZipDataError& e) {
      // The error reported is that of the best-ranked candidate, not the last one tried.
      if (firstError.empty()) firstError = e.what();
      // A failed attempt may have stored some entries; they are cleared so the next candidate
      // starts empty.
      entries_.clear();
      localOffsets_.clear();
    }
  }
  throw TZipDataError(firstError);
}

TZlibZipReader::Directory TZlibZipReader::FindDirectory(uint64_t eocd) const {
  unsigned char e[kEndSize];
  ReadExactly(*source_, eocd, e, kEndSize, "o fim do diretório central");
  const uint16_t disk = U16(e + 4), cdDisk = U16(e + 6);
  const uint16_t countHere = U16(e + 8), count = U16(e + 10);
  const uint32_t cdSize = U32(e + 12), cdOffset = U32(e + 16);
  // The fields are given in Directory's order: count, offset, size.
  Directory dir{count, cdOffset, cdSize};
  uint64_t limit = eocd;  // the directory ends before this

  unsigned char loc[kEnd64LocatorSize];
  // loc is filled only when there is room before the record; the next test checks eocd again
  // before reading loc.
  if (eocd >= kEnd64LocatorSize) {
    ReadExactly(*source_, eocd - kEnd64LocatorSize, loc, kEnd64LocatorSize, "o localizador ZIP64");
  }
  if (eocd >= kEnd64LocatorSize && U32(loc) == kEnd64LocatorSig) {
    const uint64_t at = U64(loc + 8);
    // The disk holding the ZIP64 record must be 0 and the total number of disks at most 1.
    if (U32(loc + 4) != 0 || U32(loc + 16) > 1) throw TZipDataError("arquivo em vários volumes.");
    const uint64_t locator = eocd - kEnd64LocatorSize;
    // The ZIP64 record must fit entirely before the locator.
    if (at > locator || locator - at < kEnd64Size) throw TZipDataError("fim ZIP64 do diretório central danificado.");
    unsigned char z[kEnd64Size];
    ReadExactly(*source_, at, z, kEnd64Size, "o fim ZIP64 do diretório central");
    if (U32(z) != kEnd64Sig) throw TZipDataError("fim ZIP64 do diretório central danificado.");
    if (U32(z + 16) != 0 || U32(z + 20) != 0 || U64(z + 24) != U64(z + 32)) {
      throw TZipDataError("arquivo em vários volumes.");
    }
    // Directory is filled from count at byte 32, offset at 48 and size at 40.
    const Directory dir64{U64(z + 32), U64(z + 48), U64(z + 40)};
    // The plain record holds either the same values or its "see ZIP64" marks.
    if ((count != 0xFFFF && count != dir64.count) || (cdSize != 0xFFFFFFFF && cdSize != dir64.size) ||
        (cdOffset != 0xFFFFFFFF && cdOffset != dir64.offset)) {
      throw TZipDataError("os dois fins do diretório central não conferem.");
    }
    dir = dir64;
    // With ZIP64, the directory must end before the ZIP64 record instead of the plain one.
    limit = at;
  } else if (disk != 0 || cdDisk != 0 || countHere != count) {
    throw TZipDataError("arquivo em vários volumes.");
  }
  // The bounds are tested with subtraction so a huge offset cannot overflow.
  if (dir.offset > limit || dir.size > limit - dir.offset) {
    throw TZipDataError("diretório central fora do arquivo.");
  }
  // Each central header is at least 46 bytes, so a 460-byte directory holds at most 10 entries.
  // This also bounds the reserve calls in ReadEntries.
  if (dir.count > dir.size / kCentralSize) throw TZipDataError("diretório central menor que o número de entradas.");
  return dir;
}

void TZlibZipReader::ReadEntries(const Directory& dir) {
  // The limit is checked before any per-entry memory is reserved.
  if (dir.count > limits_.maxEntries) ThrowTooManyZipEntries(label_, dir.count);
  // Local headers and their data must all lie before the central directory.
  dataEnd_ = dir.offset;
  entries_.reserve(static_cast<size_t>(dir.count));
  localOffsets_.reserve(static_cast<size_t>(dir.count));
  // The window is confined to the directory, so no header or name is read outside it.
  TWindow window(*source_, dir.offset, dir.offset + dir.size);
  uint64_t pos = dir.offset;
  for (uint64_t i = 0; i < dir.count; ++i) {
    const unsigned char* h = window.At(pos, kCentralSize);
    if (U32(h) != kCentralSig) throw TZipDataError("diretório central danificado.");
    const uint16_t flags = U16(h + 8);
    const size_t nameLength = U16(h + 28), extraLength = U16(h + 30), commentLength = U16(h + 32);
    if (nameLength > limits_.maxNameLength) ThrowZipNameTooLong(label_, nameLength, limits_.maxNameLength);
    TZipReaderEntry e;
    e.hostSystem = h[5];
    e.method = U16(h + 10);
    e.crc = U32(h + 16);
    e.compressedSize = U32(h + 20);
    e.size = U32(h + 24);
    e.externalAttributes = U32(h + 38);
    // Bit 0: traditional encryption; bit 6: strong encryption.
    e.encrypted = (flags & 0x41) != 0;
    // This is widened to 32 bits because a ZIP64 field replaces it with 4 bytes.
    uint32_t disk = U16(h + 34);
    uint64_t local = U32(h + 42);
    const size_t variable = nameLength + extraLength + commentLength;
    const unsigned char* v = window.At(pos + kCentralSize, variable);
    const std::string raw(reinterpret_cast<const char*>(v), nameLength);
    bool utf8 = (flags & 0x800) != 0;
    std::string unicode;
    // An all-ones value means the real value sits in the ZIP64 extra field.
    bool zip64Needed = e.size == 0xFFFFFFFF || e.compressedSize == 0xFFFFFFFF || local == 0xFFFFFFFF ||
                       disk == 0xFFFF;
    // Extra fields: a malformed tail (padding) ends the walk.
    for (size_t x = 0; x + 4 <= extraLength;) {
      const unsigned char* f = v + nameLength + x;
      const uint16_t id = U16(f);
      const size_t len = U16(f + 2);
      // Fields before a malformed one are kept.
      if (len > extraLength - x - 4) break;
      const unsigned char* d = f + 4;
      // Only the first ZIP64 field is used, because zip64Needed is then cleared. When no value is
      // marked, the field is skipped.
      if (id == 0x0001 && zip64Needed) {
        // Only the values marked in the fixed part are here, in this order.
        size_t at = 0;
        auto next64 = [&](uint64_t& value) {
          if (at + 8 > len) throw TZipDataError("campo ZIP64 de uma entrada danificado.");
          value = U64(d + at);
          at += 8;
        };
        // Example: if only the size and the offset are marked, the size is read from bytes 0-7 and
        // the offset from bytes 8-15.
        if (e.size == 0xFFFFFFFF) next64(e.size);
        if (e.compressedSize == 0xFFFFFFFF) next64(e.compressedSize);
        if (local == 0xFFFFFFFF) next64(local);
        if (disk == 0xFFFF) {
          if (at + 4 > len) throw TZipDataError("campo ZIP64 de uma entrada danificado.");
          disk = U32(d + at);
        }
        zip64Needed = false;
      } else if (id == 0x7075 && unicode.empty()) {
        if (UnicodePath(d, len, raw, unicode)) utf8 = true;
      } else if (id == 0x9901 && e.method == 99 && len >= 7) {
        e.method = U16(d + 5);  // WinZip AES: the method under the encryption
      }
      x += 4 + len;
    }
    // A marked value without its field would keep the placeholder, so the entry is refused.
    if (zip64Needed) throw TZipDataError("entrada sem o seu campo ZIP64.");
    if (disk != 0) throw TZipDataError("arquivo em vários volumes.");
    // The local header must fit before the directory. Example: with dataEnd_ 1000 and local 980,
    // only 20 of the 30 bytes fit, so the entry is refused.
    if (local > dataEnd_ || dataEnd_ - local < kLocalSize) {
      throw TZipDataError("entrada fora do arquivo.");
    }
    // A name taken from the Unicode field comes with utf8 set, so it is kept as UTF-8.
    e.name = DecodeZipEntryName(unicode.empty() ? raw : unicode, utf8);
    entries_.push_back(std::move(e));
    // localOffsets_ stays parallel to entries_, index for index.
    localOffsets_.push_back(local);
    pos += kCentralSize + variable;
  }
}

std::unique_ptr<TZipEntryStream> TZlibZipReader::OpenEntry(size_t index) {
  // at() throws std::out_of_range for an index past the entries.
  const TZipReaderEntry& e = entries_.at(index);
  if (e.encrypted) throw TZipDataError("entrada protegida por senha.");
  const uint64_t local = localOffsets_[index];
  unsigned char h[kLocalSize];
  ReadExactly(*source_, local, h, kLocalSize, "o cabeçalho local");
  if (U32(h) != kLocalSig) throw TZipDataError("cabeçalho local danificado.");
  // The local header's own name and extra field lengths lead to the data.
  const uint64_t data = local + kLocalSize + U16(h + 26) + U16(h + 28);
  // The data, at its compressed size, must end at or before the start of the central directory.
  if (data > dataEnd_ || e.compressedSize > dataEnd_ - data) {
    throw TZipDataError("os dados da entrada passam do início do diretório central.");
  }
  std::unique_ptr<IZipRawStream> raw;
  // Example: a method 8 entry with both sizes 0 gets a stored stream of 0 bytes, and its first
  // read returns 0.
  if (e.method == 0 || (e.method == 8 && e.compressedSize == 0 && e.size == 0)) {
    // Some archivers mark an empty file as deflated without writing a deflate stream.
    raw = std::make_unique<TStoredStream>(*source_, data, e.compressedSize);
  } else if (e.method == 8) {
    raw = std::make_unique<TInflateStream>(*source_, data, e.compressedSize);
  } else {
    throw TZipDataError("método de compactação " + std::to_string(e.method) + " não suportado.");
  }
  // Size and CRC checks happen in TZipEntryStream; the raw streams do no checking of their own.
  return std::make_unique<TZipEntryStream>(std::move(raw), e);
}

}  // namespace nuv
