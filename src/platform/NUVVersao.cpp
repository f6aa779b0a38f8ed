#include "platform/NUVVersao.h"

#include <fmt/format.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "platform/DelimitedText.h"
#include "platform/ExePath.h"
#include "platform/OwnVersionResource.h"
#include "platform/PeVersionReader.h"

namespace nuv {
namespace {

constexpr std::array<const char*, 5> FASE_NAMES = {"", "A", "B", "RC", "R"};

// Class variables: the release phase and the executable's full version as last computed.
std::atomic<TNUVVersaoFase> FFase{TNUVVersaoFase::NO_VERSION};
std::mutex FVersaoExeLock;
std::string FVersaoExe;

#ifndef _WIN32
// Keeps the own version block in every executable that asks for its own version: the
// linker would otherwise drop the object that holds it. (A Windows executable carries its
// version as a VERSIONINFO resource instead.)
[[gnu::used]] const void* const KeepOwnVersionResource = &platform::kOwnVersionResource;
#endif

std::string VersionText(uint16_t major, uint16_t minor, uint16_t release, uint16_t build) {
  return fmt::format("{}.{}.{}.{}", major, minor, release, build);
}

// An item of a version text as an integer: optional sign, decimal digits, signed 32 bits.
std::optional<int32_t> ItemValue(const std::string& item) {
  std::string_view digits(item);
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    if (value > int64_t{INT32_MAX} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

// True when some item of `a` has no equal integer item at the same position of `b`.
bool AnyItemDiffers(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (size_t p = 0; p < a.size(); ++p) {
    if (p >= b.size()) return true;
    const auto left = ItemValue(a[p]);
    const auto right = ItemValue(b[p]);
    if (!left || !right || *left != *right) return true;
  }
  return false;
}

}  // namespace

bool TNUVVersao::ReadVersionInfo(const std::string& sProgram, uint16_t& Major, uint16_t& Minor,
                                 uint16_t& Release, uint16_t& Build) {
  std::optional<platform::FileVersion> version;
  try {
    version = platform::ReadFileVersion(sProgram);
  } catch (const std::exception&) {
    return false;  // only an exhausted allocator gets here: treat as unreadable
  }
  if (!version) return false;
  Major = version->major;
  Minor = version->minor;
  Release = version->release;
  Build = version->build;
  return true;
}

std::string TNUVVersao::GetVersion(const std::string& aFile) {
  uint16_t major = 0, minor = 0, release = 0, build = 0;
  if (!ReadVersionInfo(aFile, major, minor, release, build)) return "0.0.0.0";
  return VersionText(major, minor, release, build);
}

std::string TNUVVersao::GetFullVersion(const std::string& aFile) {
  uint16_t major = 0, minor = 0, release = 0, build = 0;
  if (!ReadVersionInfo(aFile, major, minor, release, build)) return "0.0.0.0.0";
  std::string text = VersionText(major, minor, release, build);
  const auto phase = static_cast<size_t>(FFase.load());
  // A phase outside the table (only reachable by a cast) shows no suffix.
  if (phase != static_cast<size_t>(TNUVVersaoFase::NO_VERSION) && phase < FASE_NAMES.size())
    text += fmt::format("/{}", FASE_NAMES[phase]);
  return text;
}

std::string TNUVVersao::GetVersaoExe() {
  std::string version = GetFullVersion(platform::ExePath());
  std::lock_guard lock(FVersaoExeLock);
  FVersaoExe = version;
  return version;
}

void TNUVVersao::SetFase(TNUVVersaoFase value) { FFase.store(value); }

TNUVVersaoFase TNUVVersao::GetFase() { return FFase.load(); }

bool TNUVVersao::checkVersoes(const std::string& versaoInstalada, const std::string& versaoDisponivel) {
  const auto disponivel = platform::SplitDelimited(versaoDisponivel, '.');
  const auto instalada = platform::SplitDelimited(versaoInstalada, '.');
  return AnyItemDiffers(disponivel, instalada) || AnyItemDiffers(instalada, disponivel);
}

}  // namespace nuv
