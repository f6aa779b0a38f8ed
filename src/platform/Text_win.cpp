#include <windows.h>

#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "platform/Text.h"
#include "platform/WideText.h"
#include "platform/WinHandle.h"

namespace nuv::platform {
namespace {

[[noreturn]] void ThrowError(DWORD err, const std::string& what) {
  throw std::system_error(static_cast<int>(err), std::system_category(), what);
}

// The error is taken before the message is built, which may call into the heap.
#define NUV_THROW_LAST_ERROR(what)           \
  do {                                       \
    const DWORD nuvErr_ = ::GetLastError();  \
    ThrowError(nuvErr_, what);               \
  } while (false)

bool Valid(const WinHandle& h) { return h != nullptr && h.get() != INVALID_HANDLE_VALUE; }

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

TextFile ReadTextFile(const std::string& path) {
  const std::wstring wpath = Widen(path);
  // A folder cannot be opened as a file at all; say what it is rather than "access denied".
  const DWORD attrs = ::GetFileAttributesW(wpath.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0)
    throw std::system_error(std::make_error_code(std::errc::is_a_directory), "read " + path);
  const WinHandle file(::CreateFileW(wpath.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!Valid(file)) NUV_THROW_LAST_ERROR("open " + path);
  if (::GetFileType(file.get()) != FILE_TYPE_DISK)  // a device or a pipe has no end to rely on
    throw std::system_error(std::make_error_code(std::errc::invalid_argument), "read " + path);
  std::string bytes;
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(file.get(), &size) && size.QuadPart > 0)
    bytes.reserve(static_cast<size_t>(size.QuadPart));
  if (const DWORD err = ReadAll(file.get(), bytes); err != 0) ThrowError(err, "read " + path);
  return DecodeText(bytes);
}

namespace {

// The access list of a file, as security attributes for a file created in its place; none
// (the folder's inherited entries) when the file has none or it cannot be read.
class ExistingAccessList {
 public:
  explicit ExistingAccessList(const std::wstring& path) {
    if (path.empty()) return;
    DWORD needed = 0;
    ::GetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
    if (needed == 0) return;
    descriptor_.resize(needed);
    if (!::GetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, descriptor_.data(), needed, &needed)) {
      descriptor_.clear();
      return;
    }
    attributes_ = SECURITY_ATTRIBUTES{sizeof(SECURITY_ATTRIBUTES), descriptor_.data(), FALSE};
  }
  SECURITY_ATTRIBUTES* get() { return descriptor_.empty() ? nullptr : &attributes_; }

 private:
  std::vector<unsigned char> descriptor_;
  SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace

void WriteFileAtomic(const std::string& path, std::string_view bytes) {
  // Never through a symbolic link or junction, never over a folder: only a regular file is
  // replaced.
  const std::wstring target = Widen(path);
  const DWORD attrs = ::GetFileAttributesW(target.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES) {
    if ((attrs & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
      throw std::system_error(std::make_error_code(std::errc::too_many_symbolic_link_levels), "write " + path);
    if ((attrs & FILE_ATTRIBUTE_DIRECTORY) != 0)
      throw std::system_error(std::make_error_code(std::errc::is_a_directory), "write " + path);
  }

  // The file that replaces an existing one gets its access list (as a file replaced on Linux
  // keeps its mode); a new one gets the folder's.
  ExistingAccessList keep(attrs != INVALID_FILE_ATTRIBUTES ? target : std::wstring());

  // A fresh name beside the target; CREATE_NEW makes sure no other file is taken over.
  std::random_device rd;
  std::wstring temp;
  WinHandle file;
  for (int attempt = 0; attempt < 100 && !Valid(file); ++attempt) {
    temp = target + Widen(".tmp" + std::to_string(::GetCurrentProcessId()) + "_" + std::to_string(rd()));
    HANDLE h = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, keep.get(), CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD err = ::GetLastError();
      if (err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) ThrowError(err, "create " + Narrow(temp));
      continue;
    }
    file.reset(h);
  }
  if (!Valid(file)) ThrowError(ERROR_FILE_EXISTS, "create " + Narrow(temp));

  auto fail = [&](DWORD err, const char* what) {
    file.reset();
    ::DeleteFileW(temp.c_str());
    ThrowError(err, std::string(what) + " " + Narrow(temp));
  };

  if (const DWORD err = WriteAll(file.get(), bytes.data(), bytes.size()); err != 0) fail(err, "write");
  if (!::FlushFileBuffers(file.get())) fail(::GetLastError(), "flush");
  if (!::CloseHandle(file.release())) fail(::GetLastError(), "close");
  if (!::MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    fail(::GetLastError(), "rename");
}

TextEncoding NewTextFileEncoding() {
  // Windows-1252 is the single-byte code page this program can write; under any other ANSI
  // code page (or UTF-8 as the ANSI code page) a new file is UTF-8, which keeps every text.
  return ::GetACP() == 1252 ? TextEncoding::Windows1252 : TextEncoding::Utf8;
}

FileStatus StatFile(const std::string& path, std::error_code& ec) {
  ec.clear();
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(Widen(path).c_str(), GetFileExInfoStandard, &data)) {
    const DWORD err = ::GetLastError();
    if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND && err != ERROR_INVALID_NAME)
      ec = std::error_code(static_cast<int>(err), std::system_category());
    return {};
  }
  FileStatus s;
  s.kind = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::Directory
           : (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0  ? FileKind::Other
                                                                    : FileKind::Regular;
  s.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return s;
}

}  // namespace nuv::platform
