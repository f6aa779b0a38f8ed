/*
 * Adapts libzip to the IZipReader interface. Open and OpenFromMemory open the archive read-only
 * and read its whole directory into TZipReaderEntry records before returning. OpenEntry wraps a
 * libzip file handle in a TLibzipStream. A TZipEntryStream on top of it checks each entry's size
 * and CRC against that directory record. Directory and I/O failures become std::runtime_error and
 * TZipDataError, and the directory limits go through the shared throwers.
 */
#include "installers/zipreader/LibzipZipReader.h"

#include <zip.h>

namespace nuv {
namespace {

// Turns a libzip error code into libzip's own message; the zip_error_t is finished before
// returning so it holds nothing afterwards.
std::string LibzipError(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string reason = zip_error_strerror(&error);
  zip_error_fini(&error);
  return reason;
}

// Raw, already decoded bytes of one entry; the size and CRC checks belong to the TZipEntryStream
// that owns it.
class TLibzipStream final : public IZipRawStream {
 public:
  explicit TLibzipStream(zip_file_t* file) : file_(file) {}
  ~TLibzipStream() override { zip_fclose(file_); }
  TLibzipStream(const TLibzipStream&) = delete;
  TLibzipStream& operator=(const TLibzipStream&) = delete;

  size_t Read(char* buffer, size_t size) override {
    const zip_int64_t n = zip_fread(file_, buffer, size);
    // A negative count is a libzip read error; zero means the entry's data ended.
    if (n < 0) throw TZipDataError(zip_file_strerror(file_));
    return static_cast<size_t>(n);
  }

 private:
  zip_file_t* file_;
};

}  // namespace

std::unique_ptr<IZipReader> TLibzipZipReader::Open(const std::string& path, const TZipReaderLimits& limits) {
  int code = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!za) throw std::runtime_error("Não foi possível abrir o arquivo compactado \"" + path + "\": " + LibzipError(code));
  // The constructor is private, hence new instead of make_unique; if ReadDirectory then throws,
  // the unique_ptr destroys the reader and the archive is discarded with it.
  std::unique_ptr<TLibzipZipReader> reader(new TLibzipZipReader(za, path));
  reader->ReadDirectory(limits);
  return reader;
}

std::unique_ptr<IZipReader> TLibzipZipReader::OpenFromMemory(const void* data, size_t size, const std::string& label,
                                                             const TZipReaderLimits& limits) {
  zip_error_t error;
  zip_error_init(&error);
  // A freep of 0 leaves the caller's bytes unfreed, so they must outlive the reader.
  zip_source_t* src = zip_source_buffer_create(data, size, 0, &error);
  zip_t* za = src ? zip_open_from_source(src, ZIP_RDONLY, &error) : nullptr;
  if (!za) {
    // When zip_open_from_source fails, the source is still owned here and must be freed; when
    // buffer creation failed there is no source.
    if (src) zip_source_free(src);
    const std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw std::runtime_error("Não foi possível abrir o arquivo compactado \"" + label + "\": " + reason);
  }
  zip_error_fini(&error);
  std::unique_ptr<TLibzipZipReader> reader(new TLibzipZipReader(za, label));
  reader->ReadDirectory(limits);
  return reader;
}

TLibzipZipReader::TLibzipZipReader(zip* archive, std::string label) : archive_(archive), label_(std::move(label)) {}

TLibzipZipReader::~TLibzipZipReader() { zip_discard(archive_); }

bool TLibzipZipReader::CanDecode(uint16_t method) const { return zip_compression_method_supported(method, 0) != 0; }

void TLibzipZipReader::ReadDirectory(const TZipReaderLimits& limits) {
  const zip_int64_t count = zip_get_num_entries(archive_, 0);
  // Both a failed count and one above limits.maxEntries are reported as too many entries.
  if (count < 0 || static_cast<uint64_t>(count) > limits.maxEntries) {
    ThrowTooManyZipEntries(label_, static_cast<uint64_t>(count));
  }
  entries_.reserve(static_cast<size_t>(count));
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    const char* strict = zip_get_name(archive_, i, ZIP_FL_ENC_STRICT);
    // The stat is taken with ZIP_FL_ENC_RAW so st.name holds the name's bytes as stored, to
    // compare with the strictly read name.
    if (zip_stat_index(archive_, i, ZIP_FL_ENC_RAW, &st) != 0 || !(st.valid & ZIP_STAT_NAME) || !strict) {
      throw std::runtime_error("Não foi possível ler o arquivo compactado \"" + label_ + "\": " +
                               zip_strerror(archive_));
    }
    const std::string raw = st.name;
    // The limit applies to the stored bytes, before any decoding lengthens them.
    if (raw.size() > limits.maxNameLength) ThrowZipNameTooLong(label_, raw.size(), limits.maxNameLength);
    TZipReaderEntry e;
    // Read strictly, a name comes back unchanged only when it is flagged as UTF-8 (or is
    // plain ASCII); otherwise libzip converts it from code page 437.
    e.name = DecodeZipEntryName(raw, raw == strict);
    // Fields libzip does not mark valid become 0, so such an entry is announced as empty, and any
    // content then fails the size check while staging.
    e.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    e.compressedSize = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
    e.method = (st.valid & ZIP_STAT_COMP_METHOD) ? static_cast<uint16_t>(st.comp_method) : 0;
    e.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
    e.hasCrc = (st.valid & ZIP_STAT_CRC) != 0;
    e.crc = st.crc;
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    // Unreadable attributes count as DOS with none set, which EntryMode treats as a regular,
    // writable file.
    if (zip_file_get_external_attributes(archive_, i, 0, &opsys, &attributes) != 0) {
      opsys = ZIP_OPSYS_DOS;
      attributes = 0;
    }
    e.hostSystem = opsys;
    e.externalAttributes = attributes;
    entries_.push_back(std::move(e));
  }
}

std::unique_ptr<TZipEntryStream> TLibzipZipReader::OpenEntry(size_t index) {
  const TZipReaderEntry& e = entries_.at(index);
  // The index is the same in libzip and in entries_, because ReadDirectory fills entries_ in
  // libzip's order from 0.
  zip_file_t* file = zip_fopen_index(archive_, index, 0);
  if (!file) throw TZipDataError(zip_strerror(archive_));
  return std::make_unique<TZipEntryStream>(std::make_unique<TLibzipStream>(file), e);
}

}  // namespace nuv
