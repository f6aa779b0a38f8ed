/*
 * Holds what every archive reader shares. Stored names are decoded to UTF-8. Directory limits are
 * reported as TNUVException. TZipEntryStream checks an entry's size and CRC while the content is
 * read. The backend is chosen from the build and the environment, and opening is dispatched to the
 * matching reader class.
 */
#include "installers/zipreader/ZipReader.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "contracts/NUVException.h"
#include "installers/zipreader/ZlibZipReader.h"
#include "platform/Text.h"
#if NUV_WITH_LIBZIP
#include "installers/zipreader/LibzipZipReader.h"
#endif

namespace nuv {
namespace {

// Code page 850, bytes 0x80 to 0xFF.
constexpr char16_t kCp850High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C,
    0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580, 0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6,
    0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

// Each byte below 0x80 stays as it is, each higher byte goes through the table, and the result is
// encoded from UTF-16 to UTF-8.
std::string Cp850ToUtf8(const std::string& raw) {
  std::u16string wide;
  wide.reserve(raw.size());
  for (unsigned char c : raw) wide.push_back(c < 0x80 ? static_cast<char16_t>(c) : kCp850High[c - 0x80]);
  return platform::Utf16ToUtf8(wide);
}

}  // namespace

// A name flagged as UTF-8 or already valid UTF-8 is kept as it is; any other name is taken as code
// page 850, so a name with a lone byte of 0x80 or above is converted.
std::string DecodeZipEntryName(const std::string& raw, bool flaggedUtf8) {
  if (flaggedUtf8 || platform::IsValidUtf8(raw)) return raw;
  return Cp850ToUtf8(raw);
}

void ThrowTooManyZipEntries(const std::string& archive, uint64_t count) {
  throw TNUVException("O arquivo compactado \"" + archive + "\" tem entradas demais (" + std::to_string(count) +
                      ").");
}

void ThrowZipNameTooLong(const std::string& archive, uint64_t length, size_t limit) {
  throw TNUVException("O arquivo compactado \"" + archive + "\" tem uma entrada com um nome de " +
                      std::to_string(length) + " bytes, acima do limite de " + std::to_string(limit) + ".");
}

// The CRC starts from zlib's initial value, and checkCrc_ is false when the directory gave no CRC.
TZipEntryStream::TZipEntryStream(std::unique_ptr<IZipRawStream> raw, const TZipReaderEntry& entry)
    : raw_(std::move(raw)),
      announced_(entry.size),
      announcedCrc_(entry.crc),
      checkCrc_(entry.hasCrc),
      crc_(crc32(0L, Z_NULL, 0)) {}

// Raises TZipDataError when the content runs past or stops short of the announced size, or when
// the CRC differs at the end.
size_t TZipEntryStream::Read(char* buffer, size_t size) {
  // Once the end was reached, later calls return 0 without touching the raw stream; a zero-size
  // request does not end the stream.
  if (ended_ || size == 0) return 0;
  // One byte more than is left is asked for, so that content beyond the announced size is
  // seen without decoding any further.
  const uint64_t left = announced_ - read_;
  // With 10 bytes announced, 8 already read and a 256-byte buffer, left is 2 and 3 bytes are asked
  // for; getting 3 throws.
  const size_t ask = left < size ? static_cast<size_t>(left) + 1 : size;
  const size_t n = raw_->Read(buffer, ask);
  if (n > left) {
    throw TZipDataError("o conteúdo é maior que o tamanho anunciado (" + std::to_string(announced_) + " bytes).");
  }
  // A zero-byte read is the end of the raw data, and only there are the total size and the CRC
  // compared.
  if (n == 0) {
    ended_ = true;
    if (read_ != announced_) {
      throw TZipDataError("o conteúdo tem " + std::to_string(read_) + " bytes e o tamanho anunciado é " +
                          std::to_string(announced_) + ".");
    }
    if (checkCrc_ && static_cast<uint32_t>(crc_) != announcedCrc_) {
      // In libzip's words, which the log has always carried.
      throw TZipDataError("CRC error");
    }
    return 0;
  }
  // zlib's crc32 takes at most 4 GiB a call; the reads here are far smaller.
  crc_ = crc32(crc_, reinterpret_cast<const Bytef*>(buffer), static_cast<uInt>(n));
  read_ += n;
  return n;
}

// With libzip built, libzip is used unless NUV_ZIP_READER is exactly "zlib"; without it, zlib is
// the only choice.
TZipReaderKind DefaultZipReaderKind() {
#if NUV_WITH_LIBZIP
  const char* chosen = std::getenv("NUV_ZIP_READER");
  if (chosen != nullptr && std::strcmp(chosen, "zlib") == 0) return TZipReaderKind::Zlib;
  return TZipReaderKind::Libzip;
#else
  return TZipReaderKind::Zlib;
#endif
}

bool ZipReaderAvailable(TZipReaderKind kind) {
#if NUV_WITH_LIBZIP
  (void)kind;
  return true;
#else
  return kind == TZipReaderKind::Zlib;
#endif
}

// Any kind other than Zlib is named libzip.
const char* ZipReaderName(TZipReaderKind kind) { return kind == TZipReaderKind::Zlib ? "zlib" : "libzip"; }

// Asking for libzip in a build without it reaches the logic_error, because only the Zlib kind
// falls through.
std::unique_ptr<IZipReader> OpenZipReader(TZipReaderKind kind, const std::string& path,
                                          const TZipReaderLimits& limits) {
#if NUV_WITH_LIBZIP
  if (kind == TZipReaderKind::Libzip) return TLibzipZipReader::Open(path, limits);
#endif
  if (kind != TZipReaderKind::Zlib) throw std::logic_error("zip reader not built");
  return TZlibZipReader::Open(path, limits);
}

std::unique_ptr<IZipReader> OpenZipReaderFromMemory(TZipReaderKind kind, const void* data, size_t size,
                                                    const std::string& label, const TZipReaderLimits& limits) {
#if NUV_WITH_LIBZIP
  if (kind == TZipReaderKind::Libzip) return TLibzipZipReader::OpenFromMemory(data, size, label, limits);
#endif
  if (kind != TZipReaderKind::Zlib) throw std::logic_error("zip reader not built");
  return TZlibZipReader::OpenFromMemory(data, size, label, limits);
}

}  // namespace nuv
