/*
 * Checks that ReadFileVersion, from a path, and ReadFileVersionFromBytes, from memory, return the
 * four-part file version of PE images from their version resource and of ELF images from a
 * ".nuv_version" section holding the same 52-byte fixed block, and nothing otherwise. Fixtures
 * give known answers; other tests derive damaged images from them by truncation, flipped bytes,
 * patched header fields or moved tables, accepting the right version or none but never another.
 * MakeElf builds small ELF images of both widths and byte orders so fields sit at known offsets.
 */
#include "platform/PeVersionReader.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace nuv::platform {
namespace {

using nuv::test::ReadFile;
using nuv::test::TempDir;
using nuv::test::WriteFile;

const std::string kFixtures = std::string(NUV_TEST_DATA_DIR) + "/pe/";

struct Fixture {
  const char* file;
  std::optional<FileVersion> expected;
};

const Fixture kFixturesTable[] = {
    {"module32-3.2.1.40.exe", FileVersion{3, 2, 1, 40}},  // PE32
    {"module64-1.2.3.4.exe", FileVersion{1, 2, 3, 4}},    // PE32+, product version 9.8.7.6
    {"noversion.exe", std::nullopt},                      // resources, none of them a version
    {"nores.exe", std::nullopt},                          // no resource section at all
    {"own32-5.6.7.8.elf", FileVersion{5, 6, 7, 8}},       // ELF32, ".nuv_version"
    {"own64-5.6.7.8.elf", FileVersion{5, 6, 7, 8}},       // ELF64, ".nuv_version"
};

// Compares through text so a failure prints dotted numbers, or "none" for no version.
std::string Describe(const std::optional<FileVersion>& v) {
  if (!v) return "none";
  return std::to_string(v->major) + "." + std::to_string(v->minor) + "." +
         std::to_string(v->release) + "." + std::to_string(v->build);
}

// Offset of the VS_FIXEDFILEINFO signature in an image (the first one).
size_t SignatureOffset(const std::string& image) {
  static const char kSig[] = {'\xBD', '\x04', '\xEF', '\xFE'};
  size_t at = image.find(std::string_view(kSig, 4));
  EXPECT_NE(at, std::string::npos);
  return at;
}

// Little-endian helpers, lowest byte first, matching the PE fixtures and the little-endian ELF
// images patched here.
void Put32(std::string& image, size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) image[offset + i] = static_cast<char>(value >> (8 * i));
}
void Put16(std::string& image, size_t offset, uint16_t value) {
  image[offset] = static_cast<char>(value);
  image[offset + 1] = static_cast<char>(value >> 8);
}
uint32_t Get32(const std::string& image, size_t offset) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t{static_cast<uint8_t>(image[offset + i])} << (8 * i);
  return v;
}

TEST(PeVersionReader, ReadsTheFileVersionOfEveryFixture) {
  for (const Fixture& f : kFixturesTable) {
    SCOPED_TRACE(f.file);
    const std::string path = kFixtures + f.file;
    EXPECT_EQ(Describe(ReadFileVersion(path)), Describe(f.expected));
    EXPECT_EQ(Describe(ReadFileVersionFromBytes(ReadFile(path))), Describe(f.expected));
  }
}

TEST(PeVersionReader, AnythingButAnImageGivesNoVersion) {
  TempDir dir;
  WriteFile(dir.file("empty.exe"), "");
  WriteFile(dir.file("text.exe"), "1.2.3.4\n");
  WriteFile(dir.file("mz.exe"), "MZ");
  WriteFile(dir.file("elf.exe"), "\x7F" "ELF");
#ifdef _WIN32
  const char* const device = "NUL";
#else
  ASSERT_EQ(::mkfifo(dir.file("pipe.exe").c_str(), 0600), 0);  // must not block
  const char* const device = "/dev/null";
#endif
  // A missing file, files too short to be images, a FIFO, the folder itself, an empty path, a
  // device, and a path with an embedded NUL that no file name can hold.
  const std::string paths[] = {
      dir.file("missing.exe"), dir.file("empty.exe"), dir.file("text.exe"), dir.file("mz.exe"),
      dir.file("elf.exe"),     dir.file("pipe.exe"),  dir.path(),           "",
      device,                  std::string("a\0b", 3),
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(ReadFileVersion(path).has_value());
  }
  EXPECT_FALSE(ReadFileVersionFromBytes({}).has_value());
}

// Every prefix of an image either still holds the version or gives none.
TEST(PeVersionReader, TruncatedImagesNeverGiveAWrongVersion) {
  TempDir dir;
  for (const Fixture& f : kFixturesTable) {
    SCOPED_TRACE(f.file);
    const std::string image = ReadFile(kFixtures + f.file);
    // Every length from 0 to one byte short of the whole image is tried in memory.
    for (size_t len = 0; len < image.size(); ++len) {
      const auto got = ReadFileVersionFromBytes(std::string_view(image).substr(0, len));
      if (got) {
        ASSERT_EQ(Describe(got), Describe(f.expected)) << "prefix " << len;
      }
    }
    // The same through files, at a coarser step.
    for (size_t len = 0; len < image.size(); len += 127) {
      WriteFile(dir.file("cut.exe"), image.substr(0, len));
      const auto got = ReadFileVersion(dir.file("cut.exe"));
      if (got) {
        ASSERT_EQ(Describe(got), Describe(f.expected)) << "prefix " << len;
      }
    }
    // Cut just before the end of the fixed version block: gone.
    if (f.expected) {
      // The block is thirteen 32-bit words, 52 bytes from its signature; one byte short gives none
      // even though the file version at signature + 8 to + 15 is present.
      const size_t end = SignatureOffset(image) + 52;
      EXPECT_FALSE(ReadFileVersionFromBytes(std::string_view(image).substr(0, end - 1)));
    }
  }
}

// A damaged byte outside the version numbers gives the right version or none.
TEST(PeVersionReader, DamagedBytesNeverCrashOrGiveAWrongVersion) {
  for (const Fixture& f : kFixturesTable) {
    SCOPED_TRACE(f.file);
    const std::string image = ReadFile(kFixtures + f.file);
    // The file version's 8 bytes start at signature + 8; flipping them may rightly give another
    // version, so they are excluded. Without a version there is no such range, so any version
    // found fails.
    const size_t numbers = f.expected ? SignatureOffset(image) + 8 : image.size();
    for (uint8_t mask : {0xFF, 0x80, 0x01}) {
      for (size_t at = 0; at < image.size(); ++at) {
        std::string damaged = image;
        damaged[at] = static_cast<char>(damaged[at] ^ mask);
        const auto got = ReadFileVersionFromBytes(damaged);
        if (got && (at < numbers || at >= numbers + 8)) {
          ASSERT_EQ(Describe(got), Describe(f.expected)) << "byte " << at << " mask " << int{mask};
        }
      }
    }
    // Many bytes at once, from a fixed seed.
    std::mt19937 random(12345);
    // Only crashes are looked for here; results are discarded.
    for (int round = 0; round < 2000; ++round) {
      std::string damaged = image;
      for (int n = 0; n < 8; ++n)
        damaged[random() % damaged.size()] = static_cast<char>(random());
      (void)ReadFileVersionFromBytes(damaged);
    }
  }
}

TEST(PeVersionReader, NumbersAreTheFourHalvesOfTheFileVersion) {
  struct Case {
    uint32_t ms, ls;
    FileVersion expected;
  };
  // ms holds major in its high 16 bits and minor in its low 16, ls holds release and build:
  // 0xFFFF0000 and 0x000AFFFE give 65535.0.10.65534.
  const Case cases[] = {
      {0xFFFF0000u, 0x000AFFFEu, {65535, 0, 10, 65534}},
      {0x00000000u, 0x00000000u, {0, 0, 0, 0}},
      {0x00070001u, 0x00000000u, {7, 1, 0, 0}},
  };
  for (const char* file : {"module32-3.2.1.40.exe", "module64-1.2.3.4.exe", "own64-5.6.7.8.elf"}) {
    const std::string image = ReadFile(kFixtures + file);
    const size_t sig = SignatureOffset(image);
    for (const Case& c : cases) {
      std::string patched = image;
      Put32(patched, sig + 8, c.ms);
      Put32(patched, sig + 12, c.ls);
      EXPECT_EQ(Describe(ReadFileVersionFromBytes(patched)), Describe(c.expected)) << file;
    }
    std::string unsigned_ = image;
    // Clearing the signature's lowest bit is enough for the block to be rejected.
    Put32(unsigned_, sig, 0xFEEF04BCu);
    EXPECT_FALSE(ReadFileVersionFromBytes(unsigned_)) << file;
  }
}

// Header fields that point far away, loop or count too much.
TEST(PeVersionReader, HostileHeaderFieldsGiveNoVersion) {
  const std::string image = ReadFile(kFixtures + "module64-1.2.3.4.exe");
  // The offset at 0x3C locates the PE signature; the file header follows with the section count at
  // +6 and the optional header size at +20, and the optional header starts at +24.
  const uint32_t pe = Get32(image, 0x3C);
  const size_t optional = pe + 24;
  const size_t sections = optional + static_cast<uint8_t>(image[pe + 20]) +
                          (static_cast<uint8_t>(image[pe + 21]) << 8);
  // PE32+ data directories start at 112, eight bytes each, so +16 is the resource directory's RVA;
  // the count of directories sits at 108.
  const uint32_t resourceRva = Get32(image, optional + 112 + 16);
  // The section holding the resources, to find the root directory in the file.
  size_t resourceFile = 0;
  size_t resourceHeader = 0;
  const size_t sectionCount = static_cast<uint8_t>(image[pe + 6]);
  // Section headers are 40 bytes, with virtual address at +12, raw size at +16 and raw data offset
  // at +20; the resource RVA maps to a file offset through the section holding it.
  for (size_t s = sections; s < sections + 40 * sectionCount; s += 40) {
    const uint32_t va = Get32(image, s + 12);
    if (resourceRva >= va && resourceRva < va + Get32(image, s + 16)) {
      resourceFile = Get32(image, s + 20) + (resourceRva - va);
      resourceHeader = s;
      break;
    }
  }
  ASSERT_NE(resourceFile, 0u);

  struct Patch {
    const char* what;
    size_t offset;
    uint32_t value;
    int width;
  };
  // Each patch goes into a fresh copy. In the resource root the named and ID entry counts are at
  // +12 and +14 and the first entry at +16; a high bit in its name means a string name, in its
  // offset a subdirectory, here offset 0, the root itself.
  const Patch patches[] = {
      {"PE header far away", 0x3C, 0xFFFFFFF0u, 4},
      {"unknown optional header magic", optional, 0x1234, 2},
      {"optional header too short", pe + 20, 16, 2},
      {"no sections", pe + 6, 0, 2},
      {"too many sections", pe + 6, 0xFFFF, 2},
      {"no resource directory", optional + 112 + 16, 0, 4},
      {"resource directory outside every section", optional + 112 + 16, 0x7FFFFFF0u, 4},
      {"too few data directories", optional + 108, 2, 4},
      {"resource section's data far away", resourceHeader + 20, 0xFFFFFF00u, 4},
      {"resource section without file data", resourceHeader + 16, 0, 4},
      {"root directory points to itself", resourceFile + 16 + 4, 0x80000000u, 4},
      {"root entry names a type by string", resourceFile + 16, 0x80000010u, 4},
      {"root lists more entries than it holds", resourceFile + 12, 0xFFFFFFFFu, 4},
      {"root lists no entries", resourceFile + 12, 0, 4},
  };
  for (const Patch& p : patches) {
    SCOPED_TRACE(p.what);
    std::string patched = image;
    if (p.width == 4)
      Put32(patched, p.offset, p.value);
    else
      Put16(patched, p.offset, static_cast<uint16_t>(p.value));
    EXPECT_FALSE(ReadFileVersionFromBytes(patched).has_value());
  }
}

// A minimal ELF image: null section, ".shstrtab", then one named section with 52 bytes.
std::string MakeElf(bool wide, bool big, const std::string& sectionName, uint32_t ms, uint32_t ls) {
  auto put = [big](std::string& out, size_t at, uint64_t value, int width) {
    if (out.size() < at + width) out.resize(at + width, '\0');
    for (int i = 0; i < width; ++i)
      out[at + (big ? width - 1 - i : i)] = static_cast<char>(value >> (8 * i));
  };
  const size_t headerSize = wide ? 64 : 52;
  const size_t entrySize = wide ? 64 : 40;
  const std::string names = std::string("\0.shstrtab\0", 11) + sectionName + std::string(1, '\0');
  const size_t namesAt = headerSize;
  const size_t dataAt = (namesAt + names.size() + 7) & ~size_t{7};
  const size_t tableAt = dataAt + 56;
  std::string out(tableAt + 3 * entrySize, '\0');
  out.replace(0, 4, "\x7F" "ELF");
  // Identification bytes: class 2 for 64-bit, data 2 for big-endian, version 1.
  out[4] = wide ? 2 : 1;
  out[5] = big ? 2 : 1;
  out[6] = 1;
  out.replace(namesAt, names.size(), names);
  // A fixed version block with ms and ls as the file version and a zero product version.
  const uint32_t words[13] = {0xFEEF04BDu, 0x10000u, ms, ls, 0, 0, 0x3F, 0, 0x40004u, 1, 0, 0, 0};
  for (int i = 0; i < 13; ++i) put(out, dataAt + 4 * i, words[i], 4);
  put(out, wide ? 0x28 : 0x20, tableAt, wide ? 8 : 4);           // e_shoff
  put(out, wide ? 0x3A : 0x2E, entrySize, 2);                     // e_shentsize
  put(out, wide ? 0x3C : 0x30, 3, 2);                             // e_shnum
  put(out, wide ? 0x3E : 0x32, 1, 2);                             // e_shstrndx
  auto section = [&](int index, uint32_t name, uint32_t type, uint64_t offset, uint64_t size) {
    const size_t at = tableAt + index * entrySize;
    put(out, at, name, 4);
    put(out, at + 4, type, 4);
    put(out, at + (wide ? 24 : 16), offset, wide ? 8 : 4);
    put(out, at + (wide ? 32 : 20), size, wide ? 8 : 4);
  };
  section(1, 1, 3, namesAt, names.size());
  section(2, 11, 1, dataAt, 52);
  return out;
}

TEST(PeVersionReader, ElfOfEitherWidthAndByteOrder) {
  for (bool wide : {false, true}) {
    for (bool big : {false, true}) {
      SCOPED_TRACE(std::string(wide ? "ELF64" : "ELF32") + (big ? " big-endian" : " little-endian"));
      EXPECT_EQ(Describe(ReadFileVersionFromBytes(MakeElf(wide, big, ".nuv_version", 0x00070001u,
                                                          0x0002000Au))),
                "7.1.2.10");
      // A prefix or extension of ".nuv_version" doesn't match; the name compares whole.
      EXPECT_FALSE(ReadFileVersionFromBytes(MakeElf(wide, big, ".nuv_versio", 0x00070001u, 0)));
      EXPECT_FALSE(ReadFileVersionFromBytes(MakeElf(wide, big, ".nuv_version2", 0x00070001u, 0)));
    }
  }
}

TEST(PeVersionReader, HostileElfHeaderFieldsGiveNoVersion) {
  const std::string image = MakeElf(true, false, ".nuv_version", 0x00010002u, 0x00030004u);
  ASSERT_EQ(Describe(ReadFileVersionFromBytes(image)), "1.2.3.4");
  // Entries here are 64 bytes, so table + 64 is section 1 and table + 128 section 2, each with
  // name at +0, type at +4, offset at +24, size at +32; type 8 means no file data.
  const size_t table = Get32(image, 0x28);
  struct Patch {
    const char* what;
    size_t offset;
    uint64_t value;
    int width;
  };
  const Patch patches[] = {
      {"unknown class", 4, 3, 1},
      {"unknown byte order", 5, 0, 1},
      {"section table at the end of the address space", 0x28, 0xFFFFFFFFFFFFFFF0ull, 8},
      {"no section table", 0x28, 0, 8},
      {"section headers too small", 0x3A, 32, 2},
      {"huge section headers", 0x3A, 0xFFFF, 2},
      {"name table index out of range", 0x3E, 3, 2},
      {"count kept in section 0, which is huge", 0x3C, 0, 2},
      {"name table offset far away", table + 64 + 24, 0xFFFFFFFFFFFF0000ull, 8},
      {"name offset past the name table", table + 128, 0xFFFFFFFFu, 4},
      {"version section without data", table + 128 + 4, 8, 4},
      {"version section too small", table + 128 + 32, 51, 8},
      {"version section data far away", table + 128 + 24, 0x7FFFFFFFFFFFFFFFull, 8},
  };
  for (const Patch& p : patches) {
    SCOPED_TRACE(p.what);
    std::string patched = image;
    for (int i = 0; i < p.width; ++i) patched[p.offset + i] = static_cast<char>(p.value >> (8 * i));
    // With e_shnum 0 the count comes from section 0's size at table + 32, set here to all ones.
    if (std::string(p.what) == "count kept in section 0, which is huge")
      for (int i = 0; i < 8; ++i) patched[table + 32 + i] = '\xFF';
    EXPECT_FALSE(ReadFileVersionFromBytes(patched).has_value());
  }
}

// Large images are read in parts; nothing beyond the first 256 MiB is looked at.
TEST(PeVersionReader, LargeFilesAreReadOnlyWhereNeeded) {
  TempDir dir;
  const std::string image = MakeElf(true, false, ".nuv_version", 0x00010002u, 0x00030004u);
  const std::string path = dir.file("large.elf");
  WriteFile(path, image);
  const std::filesystem::path fsPath(std::u8string(path.begin(), path.end()));
  // 300 MiB passes the 256 MiB limit, yet all the version needs lies at the start, so it is still
  // found.
  std::filesystem::resize_file(fsPath, uint64_t{300} << 20);  // sparse tail where the system can
  EXPECT_EQ(Describe(ReadFileVersion(path)), "1.2.3.4");

  // The same image with its section table moved past the limit.
  std::string moved = image;
  // Only e_shoff changes and the table is copied there, so the image stays valid and gives none
  // only because the reader won't look that far.
  const uint64_t far = (uint64_t{256} << 20) + 4096;
  const size_t table = Get32(image, 0x28);
  for (int i = 0; i < 8; ++i) moved[0x28 + i] = static_cast<char>(far >> (8 * i));
  WriteFile(path, moved);
  {
    std::fstream out(fsPath, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(out);
    const std::string tableBytes = image.substr(table);
    out.seekp(static_cast<std::streamoff>(far));
    out.write(tableBytes.data(), static_cast<std::streamsize>(tableBytes.size()));
    out.close();
    ASSERT_FALSE(out.fail());
  }
  EXPECT_FALSE(ReadFileVersion(path).has_value());
}

}  // namespace
}  // namespace nuv::platform
