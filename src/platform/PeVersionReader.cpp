/*
 * Reads the four-number file version out of a PE or ELF image through an ImageSource, without
 * loading the image. ReadImage picks the format from the first bytes. For PE, PeImage loads the
 * headers and section table, maps resource addresses to file offsets and walks the three resource
 * directory levels to the version data; ParseVersionInfo then checks the VS_VERSIONINFO header
 * before ParseFixedInfo takes the numbers. For ELF, ElfImage loads the header and section table,
 * then finds the section named ".nuv_version" through the section-name table. In each class load()
 * comes first: the other methods use the state it fills in.
 */
#include "platform/PeVersionReader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/ImageSource.h"
#include "platform/OwnVersionResource.h"

namespace nuv::platform {
namespace {

// Bounds on what an image may make us read or walk.
constexpr uint32_t kMaxPeSections = 4096;
constexpr uint32_t kMaxResourceEntries = 4096;
constexpr uint32_t kMaxElfSections = 65536;
// The ELF section table may take at most 16 MiB, and the name table is cut at 1 MiB rather than
// rejected.
constexpr uint64_t kMaxElfSectionTable = uint64_t{16} << 20;
constexpr uint64_t kMaxElfNames = uint64_t{1} << 20;

constexpr size_t kFixedInfoSize = sizeof(VsFixedFileInfo);
// Type id of RT_VERSION, looked for only in the first level of the resource directory.
constexpr uint32_t kRtVersion = 16;
// In a resource entry this bit marks an offset that points to a subdirectory, and a name field
// that holds a string.
constexpr uint32_t kHighBit = 0x80000000u;

// Reads unsigned integers in either byte order; big comes from the ELF header, while PE always
// uses kLittle. For the bytes 01 02 03 04, u32 gives 0x04030201 little-endian and 0x01020304
// big-endian.
struct ByteOrder {
  bool big = false;
  uint16_t u16(const uint8_t* p) const {
    return big ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
  }
  uint32_t u32(const uint8_t* p) const {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t{p[big ? 3 - i : i]} << (8 * i);
    return v;
  }
  uint64_t u64(const uint8_t* p) const {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t{p[big ? 7 - i : i]} << (8 * i);
    return v;
  }
};
constexpr ByteOrder kLittle{false};

// The file version of a VS_FIXEDFILEINFO block of kFixedInfoSize bytes.
std::optional<FileVersion> ParseFixedInfo(const uint8_t* p, ByteOrder order) {
  // The signature word comes first; without it the bytes are no fixed info block. Bytes 8 and 12
  // hold dwFileVersionMS and LS: MS 0x00020007 and LS 0x00010003 give 2.7.1.3.
  if (order.u32(p) != kVsFixedFileInfoSignature) return std::nullopt;
  uint32_t ms = order.u32(p + 8);
  uint32_t ls = order.u32(p + 12);
  return FileVersion{static_cast<uint16_t>(ms >> 16), static_cast<uint16_t>(ms & 0xFFFF),
                     static_cast<uint16_t>(ls >> 16), static_cast<uint16_t>(ls & 0xFFFF)};
}

// ---- PE ----------------------------------------------------------------------------------

struct PeSection {
  uint32_t virtualAddress;
  uint32_t mappedSize;  // bytes of the section that come from the file
  uint32_t rawPointer;
};

class PeImage {
 public:
  explicit PeImage(const ImageSource& src) : src_(src) {}

  // Loads the headers; false when the image is not a PE image we can walk.
  bool load() {
    uint8_t dos[64];
    // The DOS header must start with MZ; its word at 0x3C is the file offset of the PE signature.
    if (!src_.read(0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return false;
    const uint64_t peOffset = kLittle.u32(dos + 0x3C);

    uint8_t fileHeader[24];  // signature + COFF file header
    if (!src_.read(peOffset, fileHeader, sizeof fileHeader) ||
        std::memcmp(fileHeader, "PE\0\0", 4) != 0)
      return false;
    // Section count and optional header size sit at offsets 6 and 20 of these 24 bytes, which
    // begin with the 4-byte signature.
    const uint32_t sectionCount = kLittle.u16(fileHeader + 6);
    const uint32_t optionalSize = kLittle.u16(fileHeader + 20);
    const uint64_t optionalOffset = peOffset + sizeof fileHeader;

    uint8_t magic[2];
    if (!src_.read(optionalOffset, magic, sizeof magic)) return false;
    size_t countOffset = 0;
    size_t directoriesOffset = 0;
    // The optional header magic decides where NumberOfRvaAndSizes and the data directories sit;
    // PE32+ puts them 16 bytes later.
    switch (kLittle.u16(magic)) {
      case 0x10B: countOffset = 92; directoriesOffset = 96; break;    // PE32
      case 0x20B: countOffset = 108; directoriesOffset = 112; break;  // PE32+
      default: return false;
    }
    constexpr size_t kResourceDirectory = 2;
    // Directory 2 is the resource directory, at 8 bytes per directory: PE32 needs 96 + 3 * 8 = 120
    // bytes of optional header.
    const size_t needed = directoriesOffset + (kResourceDirectory + 1) * 8;
    if (optionalSize < needed) return false;
    std::vector<uint8_t> optional(needed);
    if (!src_.read(optionalOffset, optional.data(), needed)) return false;
    // The image must declare at least three directories, or entry 2 is not there.
    if (kLittle.u32(optional.data() + countOffset) <= kResourceDirectory) return false;
    resourceRva_ = kLittle.u32(optional.data() + directoriesOffset + kResourceDirectory * 8);
    // A resource RVA of zero means the image has no resources and so no version.
    if (resourceRva_ == 0) return false;

    // Section headers are 40 bytes each and follow the optional header directly.
    if (sectionCount == 0 || sectionCount > kMaxPeSections) return false;
    std::vector<uint8_t> table(size_t{sectionCount} * 40);
    if (!src_.read(optionalOffset + optionalSize, table.data(), table.size())) return false;
    sections_.reserve(sectionCount);
    for (uint32_t i = 0; i < sectionCount; ++i) {
      const uint8_t* s = table.data() + size_t{i} * 40;
      const uint32_t virtualSize = kLittle.u32(s + 8);
      const uint32_t rawSize = kLittle.u32(s + 16);
      // Only the part that is both in memory and in the file is mapped, and a virtual size of zero
      // falls back to the raw size: virtual 0x1200 with raw 0x1000 maps 0x1000 bytes.
      const uint32_t mapped = virtualSize != 0 ? std::min(virtualSize, rawSize) : rawSize;
      sections_.push_back({kLittle.u32(s + 12), mapped, kLittle.u32(s + 20)});
    }
    return true;
  }

  // Reads len bytes at an address relative to the image base; all of them must lie in the
  // file data of one section.
  bool readRva(uint64_t rva, void* dst, size_t len) const {
    for (const PeSection& s : sections_) {
      // The first section whose mapped range holds rva answers; a read that crosses its end fails,
      // even when the next section would continue it.
      if (rva < s.virtualAddress || rva - s.virtualAddress >= s.mappedSize) continue;
      const uint64_t delta = rva - s.virtualAddress;
      if (len > s.mappedSize - delta) return false;
      // The file offset is built in 64 bits, so raw pointer plus delta cannot wrap.
      return src_.read(uint64_t{s.rawPointer} + delta, dst, len);
    }
    return false;
  }

  // The resource data entry of the first language of the first RT_VERSION resource.
  bool findVersionResource(uint32_t& dataRva, uint32_t& dataSize) const {
    uint32_t directory = 0;  // offsets are relative to the start of the resource section
    // Level 1: the type RT_VERSION; level 2: its first name; level 3: its first language.
    for (int level = 1; level <= 3; ++level) {
      uint8_t header[16];
      // Each directory has a 16-byte header whose last two words count the named and the id
      // entries; the 8-byte entries follow it.
      if (!readRva(uint64_t{resourceRva_} + directory, header, sizeof header)) return false;
      // With the cap, at most 4096 * 8 = 32 KiB of entries are read per level.
      const uint32_t count = std::min<uint32_t>(
          uint32_t{kLittle.u16(header + 12)} + kLittle.u16(header + 14), kMaxResourceEntries);
      if (count == 0) return false;
      // Only level 1 is searched; at levels 2 and 3 the first entry is taken, whatever its name or
      // language.
      const size_t scan = level == 1 ? count : 1;
      std::vector<uint8_t> entries(scan * 8);
      if (!readRva(uint64_t{resourceRva_} + directory + sizeof header, entries.data(), entries.size()))
        return false;
      const uint8_t* chosen = nullptr;
      for (size_t i = 0; i < scan && chosen == nullptr; ++i) {
        const uint8_t* e = entries.data() + i * 8;
        const uint32_t id = kLittle.u32(e);
        if (level > 1 || id == kRtVersion) chosen = e;  // a named type never matches (high bit)
      }
      if (chosen == nullptr) return false;
      const uint32_t target = kLittle.u32(chosen + 4);
      const bool isDirectory = (target & kHighBit) != 0;
      // Levels 1 and 2 must lead to subdirectories and level 3 to a data entry; any other shape
      // ends the search.
      if (isDirectory != (level < 3)) return false;
      // With the high bit cleared, what remains is the offset from the start of the resource
      // section.
      directory = target & ~kHighBit;
    }
    uint8_t data[16];
    if (!readRva(uint64_t{resourceRva_} + directory, data, sizeof data)) return false;
    // The data entry holds an image-relative RVA, not a section offset, and the size of the data.
    dataRva = kLittle.u32(data);
    dataSize = kLittle.u32(data + 4);
    return true;
  }

 private:
  const ImageSource& src_;
  uint32_t resourceRva_ = 0;
  std::vector<PeSection> sections_;
};

// The fixed info of a VS_VERSIONINFO block: lengths, the UTF-16 key "VS_VERSION_INFO", the
// value aligned to 32 bits after the key.
std::optional<FileVersion> ParseVersionInfo(const uint8_t* block, size_t size) {
  static constexpr std::u16string_view kKey = u"VS_VERSION_INFO";
  constexpr size_t kKeyOffset = 6;
  constexpr size_t kKeyBytes = (kKey.size() + 1) * 2;
  // The key follows three 16-bit words; its 15 units plus the terminator take 32 bytes and end at
  // 38, so the value is aligned up to 40.
  constexpr size_t kValueOffset = (kKeyOffset + kKeyBytes + 3) & ~size_t{3};
  // The buffer must reach past the fixed info (40 + 52 = 92 bytes), and the block's own length
  // must lie between that and the buffer size.
  if (size < kValueOffset + kFixedInfoSize) return std::nullopt;
  const size_t length = kLittle.u16(block);
  const size_t valueLength = kLittle.u16(block + 2);
  if (length > size || length < kValueOffset + kFixedInfoSize) return std::nullopt;
  if (valueLength < kFixedInfoSize) return std::nullopt;
  // The terminating zero unit is checked as well, so a longer key with the same start fails.
  for (size_t i = 0; i <= kKey.size(); ++i) {
    const char16_t expected = i < kKey.size() ? kKey[i] : u'\0';
    if (kLittle.u16(block + kKeyOffset + 2 * i) != expected) return std::nullopt;
  }
  return ParseFixedInfo(block + kValueOffset, kLittle);
}

std::optional<FileVersion> ReadPe(const ImageSource& src) {
  PeImage image(src);
  if (!image.load()) return std::nullopt;
  uint32_t dataRva = 0;
  uint32_t dataSize = 0;
  if (!image.findVersionResource(dataRva, dataSize)) return std::nullopt;
  // The block's own length is a 16-bit number: nothing past 64 KiB belongs to it.
  const size_t size = std::min<uint32_t>(dataSize, 0xFFFF);
  std::vector<uint8_t> block(size);
  if (!image.readRva(dataRva, block.data(), size)) return std::nullopt;
  return ParseVersionInfo(block.data(), size);
}

// ---- ELF ---------------------------------------------------------------------------------

struct ElfSection {
  uint32_t name;
  uint32_t type;
  uint64_t offset;
  uint64_t size;
  uint32_t link;
};

// Section type that takes no space in the file; its offset has nothing to read.
constexpr uint32_t kShtNobits = 8;

class ElfImage {
 public:
  explicit ElfImage(const ImageSource& src) : src_(src) {}

  bool load() {
    uint8_t header[64];
    // Only the 16-byte identification is read at first, because its class byte decides whether the
    // header is 52 or 64 bytes.
    if (!src_.read(0, header, 16) || std::memcmp(header, "\x7F" "ELF", 4) != 0) return false;
    switch (header[4]) {
      case 1: wide_ = false; break;
      case 2: wide_ = true; break;
      default: return false;
    }
    switch (header[5]) {
      case 1: order_.big = false; break;
      case 2: order_.big = true; break;
      default: return false;
    }
    if (!src_.read(0, header, wide_ ? 64 : 52)) return false;
    // The section table offset, entry size, entry count and names index sit at different offsets
    // in ELF32 and ELF64.
    tableOffset_ = wide_ ? order_.u64(header + 0x28) : order_.u32(header + 0x20);
    entrySize_ = order_.u16(header + (wide_ ? 0x3A : 0x2E));
    count_ = order_.u16(header + (wide_ ? 0x3C : 0x30));
    namesIndex_ = order_.u16(header + (wide_ ? 0x3E : 0x32));
    // An entry smaller than the format's section header would make parse read past it; a larger
    // entry is allowed and its tail skipped.
    if (tableOffset_ == 0 || entrySize_ < (wide_ ? 64u : 40u)) return false;

    // Large section counts are kept in the first section header.
    ElfSection first{};
    if (!section(0, first)) return false;
    // A count above kMaxElfSections becomes 0 here, which the next check rejects.
    if (count_ == 0) count_ = first.size > kMaxElfSections ? 0 : static_cast<uint32_t>(first.size);
    // A names index of 0xFFFF means the real index is in the link field of section 0.
    if (namesIndex_ == 0xFFFF) namesIndex_ = first.link;
    if (count_ == 0 || count_ > kMaxElfSections) return false;
    // This keeps the one table read within 16 MiB; for example, 65536 entries of 64 bytes take 4
    // MiB.
    if (uint64_t{count_} * entrySize_ > kMaxElfSectionTable) return false;
    return namesIndex_ < count_;
  }

  std::optional<FileVersion> readVersionSection() const {
    ElfSection names{};
    if (!section(namesIndex_, names) || names.type == kShtNobits) return std::nullopt;
    const uint64_t namesSize = std::min(names.size, kMaxElfNames);
    std::vector<char> table(namesSize);
    if (!src_.read(names.offset, table.data(), table.size())) return std::nullopt;
    // The wanted name includes its terminating zero, so ".nuv_version2" does not match.
    const std::string_view wanted(kOwnVersionSectionName, std::strlen(kOwnVersionSectionName) + 1);

    std::vector<uint8_t> headers(size_t{count_} * entrySize_);
    if (!src_.read(tableOffset_, headers.data(), headers.size())) return std::nullopt;
    for (uint32_t i = 0; i < count_; ++i) {
      const ElfSection s = parse(headers.data() + size_t{i} * entrySize_);
      // Skips a name offset past the table, or one too close to its end to hold the whole name and
      // its zero.
      if (s.name >= table.size() || table.size() - s.name < wanted.size()) continue;
      if (std::string_view(table.data() + s.name, wanted.size()) != wanted) continue;
      // The first section with the name decides: if it is empty or too small, no later section is
      // tried.
      if (s.type == kShtNobits || s.size < kFixedInfoSize) return std::nullopt;
      uint8_t info[kFixedInfoSize];
      if (!src_.read(s.offset, info, sizeof info)) return std::nullopt;
      return ParseFixedInfo(info, order_);
    }
    return std::nullopt;
  }

 private:
  // Offsets of name, type, offset, size and link inside an ELF64 and an ELF32 section header.
  ElfSection parse(const uint8_t* p) const {
    if (wide_)
      return {order_.u32(p), order_.u32(p + 4), order_.u64(p + 24), order_.u64(p + 32), order_.u32(p + 40)};
    return {order_.u32(p), order_.u32(p + 4), order_.u32(p + 16), order_.u32(p + 20), order_.u32(p + 24)};
  }

  bool section(uint32_t index, ElfSection& out) const {
    uint8_t raw[64];
    const size_t used = wide_ ? 64 : 40;
    // Rejects an index whose entry offset would wrap past 64 bits.
    if (tableOffset_ > UINT64_MAX - uint64_t{index} * entrySize_) return false;
    if (!src_.read(tableOffset_ + uint64_t{index} * entrySize_, raw, used)) return false;
    out = parse(raw);
    return true;
  }

  const ImageSource& src_;
  bool wide_ = false;
  ByteOrder order_;
  uint64_t tableOffset_ = 0;
  uint32_t entrySize_ = 0;
  uint32_t count_ = 0;
  uint32_t namesIndex_ = 0;
};

std::optional<FileVersion> ReadElf(const ImageSource& src) {
  ElfImage image(src);
  if (!image.load()) return std::nullopt;
  return image.readVersionSection();
}

// MZ in the first two bytes leads to the PE reader and the four-byte ELF magic to the ELF reader;
// anything else has no version.
std::optional<FileVersion> ReadImage(const ImageSource& src) {
  uint8_t magic[4];
  if (!src.read(0, magic, sizeof magic)) return std::nullopt;
  if (magic[0] == 'M' && magic[1] == 'Z') return ReadPe(src);
  if (std::memcmp(magic, "\x7F" "ELF", 4) == 0) return ReadElf(src);
  return std::nullopt;
}

}  // namespace

// The source gets kMaxVersionImageSize as its bound; a file that cannot be opened gives nullopt.
std::optional<FileVersion> ReadFileVersion(const std::string& path) {
  FileImageSource src(path, kMaxVersionImageSize);
  if (!src.isOpen()) return std::nullopt;
  return ReadImage(src);
}

std::optional<FileVersion> ReadFileVersionFromBytes(std::string_view image) {
  return ReadImage(MemoryImageSource(image, kMaxVersionImageSize));
}

}  // namespace nuv::platform
