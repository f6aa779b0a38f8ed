// Both zip readers against the same archives, written by real tools (tests/zipreader/data,
// made by make_fixtures.sh from data/content), and against real archives damaged on purpose.
// On Windows only our own reader (zlib) exists.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "contracts/NUVException.h"
#include "installers/zipreader/ZipReader.h"
#include "support/TempDir.h"

namespace nuv {
namespace {

using test::ReadFile;
using test::WriteFile;

// Fixture archives are read from this folder; its content/ subfolder holds the expected bytes of
// each entry.
const std::string kData = std::string(NUV_TEST_DATA_DIR) + "/";
// A non-ASCII name. Archives that hold it flagged as UTF-8, as unflagged UTF-8 or in code page 850
// must all give this same string.
const std::string kConfig = "Configuração.ini";

// Only the reader kinds available in this build take part, and the suite is instantiated once per
// kind returned here.
std::vector<TZipReaderKind> Kinds() {
  std::vector<TZipReaderKind> kinds;
  for (auto k : {TZipReaderKind::Zlib, TZipReaderKind::Libzip}) {
    if (ZipReaderAvailable(k)) kinds.push_back(k);
  }
  return kinds;
}

uint32_t Get32(const std::string& b, size_t at) {
  uint32_t v = 0;
  // Little-endian, with the highest byte shifted in first: bytes 01 02 03 04 at `at` give
  // 0x04030201.
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}
uint16_t Get16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
// These write little-endian, low byte first, with no bounds check: the offset plus the field width
// must lie inside the string.
void Put32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}
void Put16(std::string& b, size_t at, uint16_t v) {
  b[at] = static_cast<char>(v);
  b[at + 1] = static_cast<char>(v >> 8);
}

// Offsets in a (plain, not ZIP64) archive: its end record and each central header by name.
struct Layout {
  size_t end = 0;
  std::vector<std::pair<std::string, size_t>> central;
  // Throws when no central header carries the name, so a case that names a missing entry fails
  // loudly instead of patching a wrong offset.
  size_t Central(const std::string& name) const {
    for (const auto& [n, at] : central) {
      if (n == name) return at;
    }
    throw std::runtime_error("no entry " + name);
  }
};

Layout LayoutOf(const std::string& b) {
  Layout l;
  // The last end-of-central-directory signature in the file is taken as the end record.
  l.end = b.rfind(std::string("PK\x05\x06", 4));
  // The end record holds the directory's offset at +16 and its total entry count at +10. Each
  // central header is 46 fixed bytes followed by its name, extra field and comment, whose lengths
  // sit at +28, +30 and +32.
  size_t at = Get32(b, l.end + 16);
  for (uint16_t i = 0; i < Get16(b, l.end + 10); ++i) {
    const size_t n = Get16(b, at + 28);
    l.central.emplace_back(b.substr(at + 46, n), at);
    at += 46 + n + Get16(b, at + 30) + Get16(b, at + 32);
  }
  return l;
}

// The data of an entry: after its local header's name and extra field.
size_t DataOf(const std::string& b, const Layout& l, const std::string& name) {
  // A central header keeps its entry's local header offset at +42. The local header is 30 fixed
  // bytes followed by the name and extra field, whose lengths are at +26 and +28.
  const size_t local = Get32(b, l.Central(name) + 42);
  return local + 30 + Get16(b, local + 26) + Get16(b, local + 28);
}

class ZipReaderTest : public ::testing::TestWithParam<TZipReaderKind> {
 protected:
  // Opens with the reader kind that this test instance is parameterised on.
  std::unique_ptr<IZipReader> Open(const std::string& path, const TZipReaderLimits& limits = {}) {
    return OpenZipReader(GetParam(), path, limits);
  }
  // A fixture archive changed by `change`, written to a file of its own.
  std::string Damaged(const std::string& fixture, const std::function<void(std::string&)>& change) {
    std::string bytes = ReadFile(kData + fixture);
    change(bytes);
    // Every call writes the same file name, so a path from an earlier call holds the newer damage
    // once this runs again.
    const std::string path = tmp.file("danificado.zip");
    WriteFile(path, bytes);
    return path;
  }
  bool IsZlib() const { return GetParam() == TZipReaderKind::Zlib; }

  test::TempDir tmp;
};

// Gives -1 when no entry has the name; callers assert a non-negative index before reading.
int IndexOf(const IZipReader& reader, const std::string& name) {
  const auto& all = reader.Entries();
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

// An entry's whole content, read `chunk` bytes at a time.
std::string ReadEntry(IZipReader& reader, size_t index, size_t chunk = 64 * 1024) {
  auto in = reader.OpenEntry(index);
  std::string out;
  std::vector<char> buffer(chunk);
  // Read returning 0 ends the entry, so an empty entry gives an empty string after one call.
  for (size_t n; (n = in->Read(buffer.data(), buffer.size())) > 0;) out.append(buffer.data(), n);
  return out;
}

// The expected bytes of an entry, found by its name in the archive: sub/fundo.txt reads
// content/sub/fundo.txt.
std::string Content(const std::string& name) { return ReadFile(kData + "content/" + name); }

TEST_P(ZipReaderTest, ArchivesOfCommonToolsAreReadWhole) {
  const std::vector<std::string> four = {"prog.exe", "leia.txt", "vazio.txt", "sub/fundo.txt"};
  const std::vector<std::string> five = {"prog.exe", "leia.txt", "vazio.txt", "sub/fundo.txt", kConfig};
  struct Case {
    const char* file;
    std::vector<std::string> names;  // in archive order
    bool unixModes = true;           // the entries carry a Unix file type and mode
  };
  const std::vector<Case> cases = {
      {"infozip.zip", four},
      {"infozip-stored.zip", four},
      {"infozip-pipe.zip", four},    // sizes and CRCs in data descriptors
      {"infozip-zip64.zip", four},   // ZIP64 fields and end records
      {"infozip-sfx.zip", four},     // a program in front
      {"infozip-comment.zip", {"prog.exe", "leia.txt"}},
      {"infozip-utf8-name.zip", {kConfig}},       // flagged UTF-8
      {"infozip-cp850-name.zip", {kConfig}},      // code page 850, no flag
      {"7z-cp850-name.zip", {kConfig}},           // code page 850, no flag
      {"7z-utf8-name.zip", {kConfig}},            // flagged UTF-8
      {"bsdtar-utf8-unflagged.zip", {kConfig}},   // UTF-8 bytes, no flag
      {"7z.zip", {"leia.txt", "prog.exe", "sub/fundo.txt", "vazio.txt"}},
      {"bsdtar.zip", four},
      {"bsdtar-zip64.zip", four},
      {"cmake.zip", four},
      {"python.zip", five},
      {"python-zip64.zip", five, false},  // written as streams: no attributes
      {"python-tricky-comment.zip", {"leia.txt"}},  // its comment holds a false end record
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::unique_ptr<IZipReader> reader;
    // A failed open ends the whole test function, so the archives after it in the list are not
    // checked.
    ASSERT_NO_THROW(reader = Open(kData + c.file));
    std::vector<std::string> names;
    for (const auto& e : reader->Entries()) names.push_back(e.name);
    EXPECT_EQ(names, c.names);
    for (size_t i = 0; i < names.size(); ++i) {
      SCOPED_TRACE(names[i]);
      const auto& e = reader->Entries()[i];
      const std::string expected = Content(names[i]);
      EXPECT_EQ(e.size, expected.size());
      EXPECT_FALSE(e.encrypted);
      EXPECT_TRUE(reader->CanDecode(e.method));
      EXPECT_EQ(e.hostSystem, 3);  // written on Unix
      if (c.unixModes) {
        // The file type sits in the top 16 bits of the external attributes. Masked with 0170000,
        // it must equal 0100000, a regular file.
        EXPECT_EQ(e.externalAttributes >> 16 & 0170000, 0100000u);  // a regular file
      }
      EXPECT_EQ(ReadEntry(*reader, i), expected);
    }
  }
}

TEST_P(ZipReaderTest, ReadsOfAnySizeGiveTheSameContent) {
  auto reader = Open(kData + "infozip.zip");
  // Chunks from a single byte up to 1 MiB must all give identical bytes.
  for (const size_t chunk : {1u, 7u, 4096u, 1u << 20}) {
    SCOPED_TRACE(chunk);
    EXPECT_EQ(ReadEntry(*reader, 0, chunk), Content("prog.exe"));  // stored
    EXPECT_EQ(ReadEntry(*reader, 1, chunk), Content("leia.txt"));  // deflated
    // The third entry is vazio.txt, which must read as empty.
    EXPECT_EQ(ReadEntry(*reader, 2, chunk), "");
  }
}

TEST_P(ZipReaderTest, EntriesNotDecodedAreDescribedAndRefusedWhenRead) {
  struct Case {
    const char* file;
    uint16_t method;
    bool encrypted;
    bool libzipDecodes;  // ours decodes Store and Deflate only
  };
  const std::vector<Case> cases = {
      {"7z-bzip2.zip", 12, false, true},
      {"7z-deflate64.zip", 9, false, false},
      {"7z-lzma.zip", 14, false, false},
      {"7z-aes.zip", 8, true, false},  // WinZip AES (99) over Deflate
      {"infozip-encrypted.zip", 0, true, false},  // traditional encryption, first entry stored
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto reader = Open(kData + c.file);
    // The first entry carries the method and the encryption being tested.
    ASSERT_FALSE(reader->Entries().empty());
    const auto& e = reader->Entries().front();
    EXPECT_EQ(e.method, c.method);
    EXPECT_EQ(e.encrypted, c.encrypted);
    // Zlib decodes none of these methods, and encrypted entries count as undecodable for either
    // reader. For 7z-bzip2.zip this gives false with Zlib and true with Libzip.
    const bool decodes = !c.encrypted && (IsZlib() ? false : c.libzipDecodes);
    // Encrypted entries skip the CanDecode check, because the method alone (Store for
    // infozip-encrypted.zip) is one that both readers decode.
    if (!c.encrypted) {
      EXPECT_EQ(reader->CanDecode(e.method), decodes);
    }
    if (decodes) {
      EXPECT_EQ(ReadEntry(*reader, 0), Content(e.name));
    } else {
      EXPECT_THROW(ReadEntry(*reader, 0), TZipDataError);
    }
  }
}

// Opening fails with the reason, as an error that is not the system's own (the installer
// then deletes the archive as corrupted).
void ExpectOpeningError(const std::function<void()>& open, const std::string& path) {
  // A TNUVException is caught ahead of std::runtime_error, so a refusal counts as a failure rather
  // than as the wanted opening error.
  try {
    open();
    ADD_FAILURE() << "opened";
  } catch (const TNUVException& e) {
    ADD_FAILURE() << "refused instead of failing: " << e.what();
  } catch (const std::runtime_error& e) {
    // The opening error must name the file: the archive path, or the in-memory name.
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
  }
}

TEST_P(ZipReaderTest, DamagedArchivesDoNotOpen) {
  struct Case {
    const char* what;
    std::function<void(std::string&)> change;
  };
  const std::vector<Case> cases = {
      {"not a zip at all", [](std::string& b) { b = std::string(5000, 'x'); }},
      {"empty file", [](std::string& b) { b.clear(); }},
      {"end record cut", [](std::string& b) { b.resize(b.size() - 10); }},
      {"directory offset wrong", [](std::string& b) { Put32(b, LayoutOf(b).end + 16, 7); }},
      {"directory beyond the end", [](std::string& b) { Put32(b, LayoutOf(b).end + 16, 0x7ffffff0); }},
      {"directory larger than the file", [](std::string& b) { Put32(b, LayoutOf(b).end + 12, 0x7ffffff0); }},
      {"more entries than the directory holds",
       [](std::string& b) {
         const size_t end = LayoutOf(b).end;
         // Both the entries on this disk (+8) and the total entries (+10) are raised to 5, one
         // more than the four headers the directory holds.
         Put16(b, end + 8, 5);
         Put16(b, end + 10, 5);
       }},
      {"a second volume", [](std::string& b) { Put16(b, LayoutOf(b).end + 4, 1); }},
      {"central header signature broken", [](std::string& b) { b[LayoutOf(b).Central("leia.txt")] = 'X'; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Damaged("infozip.zip", c.change);
    ExpectOpeningError([&] { Open(path); }, path);
  }
}

TEST_P(ZipReaderTest, TruncatedArchiveNeverOpens) {
  const std::string whole = ReadFile(kData + "infozip.zip");
  // An end record is at least 22 bytes. Cuts at 21, 22 and 23 bytes, and at 23, 22 and 1 bytes
  // short of the end, probe that boundary; every 331st offset covers the rest.
  std::vector<size_t> cuts = {0, 1, 21, 22, 23, whole.size() - 23, whole.size() - 22, whole.size() - 1};
  for (size_t n = 0; n < whole.size(); n += 331) cuts.push_back(n);
  for (const size_t n : cuts) {
    SCOPED_TRACE(n);
    const std::string path = Damaged("infozip.zip", [n](std::string& b) { b.resize(n); });
    ExpectOpeningError([&] { Open(path); }, path);
  }
}

TEST_P(ZipReaderTest, DamagedEntriesFailWhenRead) {
  struct Case {
    const char* what;
    const char* file;
    std::string entry;
    std::function<void(std::string&)> change;
    // libzip takes the local header at its word and reads a deflated entry to the end of
    // its stream: it reads these entries whole; ours refuses them.
    bool libzipReads = false;
  };
  const std::vector<Case> cases = {
      {"stored data changed (CRC)", "infozip-stored.zip", "prog.exe",
       [](std::string& b) { b[DataOf(b, LayoutOf(b), "prog.exe") + 5000] ^= 0x55; }},
      {"deflated data overwritten", "infozip.zip", "leia.txt",
       [](std::string& b) {
         const size_t at = DataOf(b, LayoutOf(b), "leia.txt");
         // Sixty bytes, starting 100 bytes into leia.txt's data, become 0xff and corrupt its
         // deflate stream.
         for (size_t i = at + 100; i < at + 160; ++i) b[i] = static_cast<char>(0xff);
       }},
      {"deflated data cut short", "infozip.zip", "leia.txt",
       [](std::string& b) {
         const size_t at = LayoutOf(b).Central("leia.txt");
         // +20 is the compressed size; halving it ends the data halfway through the deflate
         // stream.
         Put32(b, at + 20, Get32(b, at + 20) / 2);
       }},
      {"announced smaller (stored)", "infozip.zip", "prog.exe",
       [](std::string& b) {
         const size_t at = LayoutOf(b).Central("prog.exe");
         // +24 is the uncompressed size. prog.exe is stored, so its data no longer matches the
         // announced length.
         Put32(b, at + 24, Get32(b, at + 24) - 100);
       }},
      {"announced larger (stored)", "infozip.zip", "prog.exe",
       [](std::string& b) {
         const size_t at = LayoutOf(b).Central("prog.exe");
         Put32(b, at + 24, Get32(b, at + 24) + 100);
       }},
      {"announced smaller (deflated)", "infozip.zip", "leia.txt",
       [](std::string& b) {
         const size_t at = LayoutOf(b).Central("leia.txt");
         // The reader must catch an announced size that is one byte fewer or more than the deflate
         // stream yields.
         Put32(b, at + 24, Get32(b, at + 24) - 1);
       }},
      {"announced larger (deflated)", "infozip.zip", "leia.txt",
       [](std::string& b) {
         const size_t at = LayoutOf(b).Central("leia.txt");
         Put32(b, at + 24, Get32(b, at + 24) + 1);
       }},
      {"announced empty (deflated)", "infozip.zip", "leia.txt",
       [](std::string& b) { Put32(b, LayoutOf(b).Central("leia.txt") + 24, 0); }},
      {"CRC announced wrong", "infozip.zip", "leia.txt",
       [](std::string& b) { b[LayoutOf(b).Central("leia.txt") + 16] ^= 1; }},
      {"local header signature broken", "infozip.zip", "leia.txt",
       [](std::string& b) { b[Get32(b, LayoutOf(b).Central("leia.txt") + 42)] = 'X'; }, true},
      {"local header elsewhere", "infozip.zip", "leia.txt",
       [](std::string& b) {
         const size_t at = LayoutOf(b).Central("leia.txt");
         // The local header offset moves three bytes on, so no local header signature is found
         // there.
         Put32(b, at + 42, Get32(b, at + 42) + 3);
       }},
      {"data beyond the file", "infozip.zip", "sub/fundo.txt",
       [](std::string& b) { Put32(b, LayoutOf(b).Central("sub/fundo.txt") + 20, 0x7ffffff0); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Damaged(c.file, c.change);
    std::unique_ptr<IZipReader> reader;
    // The damage touches only one entry's data, sizes or local header, so opening must still
    // succeed.
    ASSERT_NO_THROW(reader = Open(path));
    const int index = IndexOf(*reader, c.entry);
    ASSERT_GE(index, 0);
    // Only the cases flagged libzipReads expect libzip to return the full original content.
    if (c.libzipReads && !IsZlib()) {
      EXPECT_EQ(ReadEntry(*reader, static_cast<size_t>(index)), Content(c.entry));
    } else {
      EXPECT_THROW(ReadEntry(*reader, static_cast<size_t>(index)), TZipDataError);
    }
    // The other entries are still whole.
    for (size_t i = 0; i < reader->Entries().size(); ++i) {
      // The damaged entry is skipped; the remaining entries share the file and must read as their
      // originals.
      if (static_cast<int>(i) == index) continue;
      EXPECT_EQ(ReadEntry(*reader, i), Content(reader->Entries()[i].name)) << reader->Entries()[i].name;
    }
  }
}

TEST_P(ZipReaderTest, ArchivesBeyondTheLimitsAreRefused) {
  struct Case {
    const char* what;
    TZipReaderLimits limits;
    std::string error;  // part of the refusal; empty: opens
  };
  const std::vector<Case> cases = {
      {"entries at the limit", {4, 1024}, ""},
      {"one entry too many", {3, 1024}, "tem entradas demais (4)"},
      {"name at the limit", {100, 13}, ""},  // "sub/fundo.txt"
      {"name one byte too long", {100, 12}, "com um nome de 13 bytes, acima do limite de 12"},
  };
  // infozip.zip holds four entries, the longest name being sub/fundo.txt at 13 bytes, so limits of
  // 4 entries and 13 bytes are met exactly.
  const std::string path = kData + "infozip.zip";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      auto reader = Open(path, c.limits);
      // Reaching this line means the archive opened, which only the cases with an empty error
      // expect.
      EXPECT_EQ(c.error, "");
      EXPECT_EQ(reader->Entries().size(), 4u);
    } catch (const TNUVException& e) {
      EXPECT_NE(c.error, "");
      EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
      // The refusal must also name the archive.
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
    }
  }
}

TEST_P(ZipReaderTest, ArchiveOfMoreThan65535Entries) {
  // A fixture of 100,001 entries, more than the 16-bit count of a plain end record can hold.
  const std::string path = NUV_MANY_ENTRIES_ZIP;
  try {
    Open(path);
    ADD_FAILURE() << "100,001 entries opened with the default limit";
  } catch (const TNUVException& e) {
    EXPECT_NE(std::string(e.what()).find("tem entradas demais (100001)"), std::string::npos) << e.what();
  }
  // Raising the entry limit to exactly 100001 lets it open.
  auto reader = Open(path, {100001, 1024});
  ASSERT_EQ(reader->Entries().size(), 100001u);
  // Indices 65535 and 65536 check entries on both sides of the 16-bit count, along with the first
  // and last entries.
  for (const size_t i : {0u, 65535u, 65536u, 100000u}) {
    SCOPED_TRACE(i);
    char name[16];
    // The name of entry i is padded to six digits: 65536 gives f065536.txt.
    std::snprintf(name, sizeof name, "f%06zu.txt", i);
    EXPECT_EQ(reader->Entries()[i].name, name);
    // Entries whose index is a multiple of 1000 hold the number and an LF (100000 gives
    // "100000\n"); the others are empty.
    EXPECT_EQ(ReadEntry(*reader, i), i % 1000 == 0 ? std::to_string(i) + "\n" : "");
  }
}

TEST_P(ZipReaderTest, MissingArchiveOrFolderGivesTheOpeningError) {
  const std::string missing = tmp.file("nao-existe.zip");
  ExpectOpeningError([&] { Open(missing); }, missing);
  // The TempDir path, a folder, must fail the same way as a missing file.
  const std::string folder = tmp.path();
  ExpectOpeningError([&] { Open(folder); }, folder);
}

TEST_P(ZipReaderTest, ArchiveInMemoryReadsLikeTheFile) {
  const std::string bytes = ReadFile(kData + "python-zip64.zip");
  // The same bytes as the file, opened from memory with "memoria" as the name used in errors.
  auto reader = OpenZipReaderFromMemory(GetParam(), bytes.data(), bytes.size(), "memoria");
  ASSERT_EQ(reader->Entries().size(), 5u);
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(ReadEntry(*reader, i), Content(reader->Entries()[i].name));
  // Only the first half of the bytes, without the archive's end records.
  const std::string cut = bytes.substr(0, bytes.size() / 2);
  ExpectOpeningError([&] { OpenZipReaderFromMemory(GetParam(), cut.data(), cut.size(), "memoria"); }, "memoria");
}

INSTANTIATE_TEST_SUITE_P(Readers, ZipReaderTest, ::testing::ValuesIn(Kinds()),
                         [](const ::testing::TestParamInfo<TZipReaderKind>& info) {
                           // Test names carry the reader's own name rather than an index.
                           return std::string(ZipReaderName(info.param));
                         });

}  // namespace
}  // namespace nuv
