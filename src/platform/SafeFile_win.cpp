#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include "platform/SafeFile.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>

#include "platform/WinFileHandle.h"
#include "platform/WideText.h"

namespace nuv::platform {
namespace {

// Longest part of the destination's name kept in the temporary name (file names are limited
// to 255 characters; the suffix needs the rest).
constexpr std::size_t kMaxNamePart = 200;
constexpr int kNameAttempts = 100;

[[noreturn]] void ThrowErrno(int err, const std::string& what) {
  throw std::system_error(err, std::generic_category(), what);
}

std::string FolderOf(const std::string& path) {
  const auto sep = path.find_last_of("\\/");
  return sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
}

std::string NameOf(const std::string& path) {
  const auto sep = path.find_last_of("\\/");
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

bool IsHex8(const std::string& text) {
  if (text.size() != 8) return false;
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::filesystem::path U8(const std::string& path) {
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(path.data()), path.size()));
}

std::string FromU8(const std::filesystem::path& path) {
  const std::u8string s = path.u8string();
  return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

// Temporary files of this destination left by a process that was killed mid-transfer: only
// one cycle runs at a time, so none of them is still being written.
void RemoveLeftovers(const std::string& folder, const std::string& prefix) {
  std::error_code ec;
  std::filesystem::directory_iterator it(U8(folder.empty() ? std::string(".") : folder), ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::string name = FromU8(it->path().filename());
    if (name.size() != prefix.size() + 8 || name.compare(0, prefix.size(), prefix) != 0) continue;
    if (!IsHex8(name.substr(prefix.size()))) continue;
    const std::string path = folder + name;
    if (IsPlainFileAttributes(AttributesOf(path))) ::DeleteFileW(Widen(path).c_str());
  }
}

}  // namespace

ReplacementFile::ReplacementFile(std::string destination) : destination_(std::move(destination)) {
  const std::string folder = FolderOf(destination_);
  const std::string name = NameOf(destination_);
  if (name.empty()) ThrowErrno(EISDIR, "arquivo de destino sem nome: " + destination_);
  const std::string prefix = "." + name.substr(0, kMaxNamePart) + ".nuvdl-";
  RemoveLeftovers(folder, prefix);
  std::random_device random;
  std::uniform_int_distribution<unsigned long> digits(0, 0xFFFFFFFFul);
  DWORD err = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < kNameAttempts && !fd_.valid() && err == ERROR_FILE_EXISTS; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08lx", digits(random));
    temp_ = folder + prefix + suffix;
    // CREATE_NEW never opens an existing name, a symbolic link included.
    const HANDLE h = ::CreateFileW(Widen(temp_).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                   nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      err = ::GetLastError();
      continue;
    }
    fd_.reset(DescriptorOf(h, _O_WRONLY));
    if (!fd_.valid()) {
      ::DeleteFileW(Widen(temp_).c_str());
      ThrowErrno(EMFILE, "Não foi possível criar o arquivo temporário de " + destination_);
    }
  }
  if (!fd_.valid()) {
    temp_.clear();
    ThrowWin32(err, "Não foi possível criar o arquivo temporário de " + destination_);
  }
}

ReplacementFile::~ReplacementFile() { Discard(); }

void ReplacementFile::Discard() noexcept {
  fd_.reset();
  if (!committed_ && !temp_.empty()) {
    ::DeleteFileW(Widen(temp_).c_str());
    temp_.clear();
  }
}

void ReplacementFile::Write(const char* data, std::size_t size) {
  if (!fd_.valid()) ThrowErrno(EBADF, "Erro ao gravar o arquivo " + destination_);
  if (const int err = WriteAll(fd_.get(), data, size); err != 0) ThrowErrno(err, "Erro ao gravar o arquivo " + destination_);
}

void ReplacementFile::Commit() {
  if (!fd_.valid() || committed_) ThrowErrno(EBADF, "Erro ao gravar o arquivo " + destination_);
  DWORD err = 0;
  if (!::FlushFileBuffers(HandleOf(fd_.get()))) err = ::GetLastError();
  fd_.reset();
  // The rename replaces whatever name is at the destination; a link there is replaced, not
  // followed. WRITE_THROUGH: returns once the rename is on the disk.
  if (err == 0 && !::MoveFileExW(Widen(temp_).c_str(), Widen(destination_).c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    err = ::GetLastError();
  }
  if (err != 0) {
    Discard();
    ThrowWin32(err, "Erro ao gravar o arquivo " + destination_);
  }
  committed_ = true;
}

InputFile::InputFile(const std::string& path) : path_(path) {
  const HANDLE h = ::CreateFileW(Widen(path).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) ThrowWin32(::GetLastError(), "Não foi possível abrir o arquivo " + path_);
  fd_.reset(DescriptorOf(h, _O_RDONLY));
  if (!fd_.valid()) ThrowErrno(EMFILE, "Não foi possível abrir o arquivo " + path_);
}

InputFile::~InputFile() = default;

int64_t InputFile::size() const {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(HandleOf(fd_.get()), &size)) ThrowWin32(::GetLastError(), "Erro ao ler o arquivo " + path_);
  return size.QuadPart;
}

std::size_t InputFile::Read(char* data, std::size_t size) {
  std::size_t got = 0;
  if (const int err = ReadUpTo(fd_.get(), data, size, got); err != 0) ThrowErrno(err, "Erro ao ler o arquivo " + path_);
  return got;
}

int64_t FreeBytesOf(int fd) noexcept {
  const HANDLE h = HandleOf(fd);
  if (h == INVALID_HANDLE_VALUE) return -1;
  std::wstring path(MAX_PATH, L'\0');
  DWORD n = ::GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
  if (n >= path.size()) {
    path.resize(n + 1);
    n = ::GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
  }
  if (n == 0 || n >= path.size()) return -1;
  path.resize(n);
  const auto sep = path.find_last_of(L'\\');
  if (sep == std::wstring::npos) return -1;
  path.resize(sep + 1);  // the file's folder
  ULARGE_INTEGER available{};
  if (!::GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr)) return -1;
  return static_cast<int64_t>(std::min<ULONGLONG>(available.QuadPart, INT64_MAX));
}

bool IsRegularFileNoFollow(const std::string& path) noexcept { return IsPlainFileAttributes(AttributesOf(path)); }

bool RenameRegularFile(const std::string& from, const std::string& to) noexcept {
  return IsRegularFileNoFollow(from) &&
         ::MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

// The rights on a Windows folder are its access-control list, set by the installer; owner
// and mode bits do not exist there, so nothing is refused here.
namespace {

struct LocalFreer {
  void operator()(void* p) const { ::LocalFree(p); }
};

// The groups that hold every interactive user: a right given to one of them is given to
// anyone who logs on.
constexpr WELL_KNOWN_SID_TYPE kEveryoneGroups[] = {WinWorldSid, WinBuiltinUsersSid, WinAuthenticatedUserSid,
                                                    WinInteractiveSid, WinBuiltinGuestsSid, WinAnonymousSid};

// Rights that let a holder put a file of theirs in the folder or take the folder over.
constexpr ACCESS_MASK kWriteRights =
    FILE_ADD_FILE | GENERIC_WRITE | GENERIC_ALL | WRITE_DAC | WRITE_OWNER | FILE_DELETE_CHILD;

// The name of a well-known group, as the system shows it (account lookup), or its SID text.
std::string GroupName(PSID sid) {
  wchar_t name[256];
  wchar_t domain[256];
  DWORD nameSize = 256;
  DWORD domainSize = 256;
  SID_NAME_USE use;
  if (::LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use)) return Narrow(name);
  wchar_t* text = nullptr;
  if (::ConvertSidToStringSidW(sid, &text)) {
    const std::unique_ptr<wchar_t, LocalFreer> owned(text);
    return Narrow(text);
  }
  return "?";
}

}  // namespace

std::string UnsafeFolderReason(const std::string& folder) {
  const std::wstring wide = Widen(folder);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return {};
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD error = ::GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                              nullptr, &dacl, nullptr, &descriptor);
  if (error != ERROR_SUCCESS) {
    return "Pasta " + folder + " não é segura: suas permissões não puderam ser lidas (" +
           std::system_error(static_cast<int>(error), std::system_category()).code().message() + ").";
  }
  const std::unique_ptr<void, LocalFreer> owned(descriptor);
  // No access list at all gives everyone every right.
  if (dacl == nullptr) {
    return "Pasta " + folder + " não é segura (sem lista de permissões): todos podem gravar nela.";
  }
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!::GetAce(dacl, i, &entry)) continue;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    if ((allowed->Mask & kWriteRights) == 0) continue;
    PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    for (WELL_KNOWN_SID_TYPE group : kEveryoneGroups) {
      if (::IsWellKnownSid(sid, group)) {
        return "Pasta " + folder + " não é segura (o grupo " + GroupName(sid) +
               " pode gravar nela): somente os administradores e o serviço podem ter permissão de gravação.";
      }
    }
  }
  return {};
}

// FlushFileBuffers has no asynchronous form; the write-back is left to the system.
void StartWriteBack(int, int64_t, int64_t) noexcept {}

}  // namespace nuv::platform
