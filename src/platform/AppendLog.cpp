#include "platform/AppendLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace nuv::platform {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

[[noreturn]] void Throw(int err, const std::string& what) { throw std::system_error(err, std::generic_category(), what); }

// Opens the log for appending and reading its head; creates it (0640) when missing.
Fd OpenLog(const std::string& path, bool& created) {
  constexpr int kFlags = O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  for (int attempt = 0; attempt < 8; ++attempt) {
    int fd = ::open(path.c_str(), kFlags);
    if (fd >= 0) {
      created = false;
      return Fd(fd);
    }
    if (errno != ENOENT) Throw(errno, path);
    fd = ::open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0640);
    if (fd >= 0) {
      created = true;
      // The process umask could have taken more; it never adds any.
      ::fchmod(fd, 0640);
      return Fd(fd);
    }
    if (errno != EEXIST) Throw(errno, path);
    // Created by someone else in between: open it as it is.
  }
  Throw(EAGAIN, path);
}

ssize_t ReadAt(int fd, char* buf, size_t size, off_t offset) {
  for (;;) {
    const ssize_t n = ::pread(fd, buf, size, offset);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// True when bytes is valid UTF-8 but for a sequence cut at its very end.
bool Utf8WithCutEnd(std::string_view bytes) {
  size_t keep = bytes.size();
  // Step back over at most three continuation bytes and their lead byte.
  for (size_t back = 1; back <= 4 && back <= bytes.size(); ++back) {
    const auto b = static_cast<unsigned char>(bytes[bytes.size() - back]);
    if ((b & 0xC0) == 0x80) continue;
    if (b >= 0xC0) keep = bytes.size() - back;
    break;
  }
  return IsValidUtf8(bytes.substr(0, keep));
}

std::string Encoded(std::string_view utf8, TextEncoding encoding) {
  std::string bytes = EncodeText(utf8, encoding);
  // The byte-order mark belongs only at the start of the file.
  if (encoding == TextEncoding::Utf8Bom) bytes.erase(0, 3);
  if (encoding == TextEncoding::Utf16LE || encoding == TextEncoding::Utf16BE) bytes.erase(0, 2);
  return bytes;
}

}  // namespace

TextEncoding LogEncodingOfHead(std::string_view head, bool whole) {
  if (head.substr(0, 2) == "\xFF\xFE") return TextEncoding::Utf16LE;
  if (head.substr(0, 2) == "\xFE\xFF") return TextEncoding::Utf16BE;
  if (head.substr(0, 3) == "\xEF\xBB\xBF") return TextEncoding::Utf8Bom;
  const bool utf8 = whole ? IsValidUtf8(head) : Utf8WithCutEnd(head);
  return utf8 ? TextEncoding::Utf8 : TextEncoding::Windows1252;
}

void AppendLogLine(const std::string& path, std::string_view line) {
  bool created = false;
  Fd fd = OpenLog(path, created);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) Throw(errno, path);
  if (!S_ISREG(st.st_mode)) Throw(S_ISDIR(st.st_mode) ? EISDIR : EINVAL, path);

  TextEncoding encoding = TextEncoding::Utf8;
  std::string bytes;
  if (!created && st.st_size > 0) {
    char head[kLogHeadBytes];
    const ssize_t n = ReadAt(fd.get(), head, sizeof head, 0);
    if (n < 0) Throw(errno, path);
    encoding = LogEncodingOfHead(std::string_view(head, static_cast<size_t>(n)),
                                 static_cast<off_t>(n) >= st.st_size);
    const bool wide = encoding == TextEncoding::Utf16LE || encoding == TextEncoding::Utf16BE;
    // A UTF-16 file cut at an odd length: one byte realigns the characters that follow,
    // and the cut line is ended.
    if (wide && st.st_size % 2 != 0) bytes += '\0' + Encoded("\r\n", encoding);
    // A last line without its end gets one, so that the new line starts a line.
    char tail[2] = {0, 0};
    const size_t unit = wide ? 2 : 1;
    if (st.st_size >= static_cast<off_t>(unit) && st.st_size % static_cast<off_t>(unit) == 0 &&
        ReadAt(fd.get(), tail, unit, st.st_size - static_cast<off_t>(unit)) == static_cast<ssize_t>(unit)) {
      const bool endsLine = wide ? ((encoding == TextEncoding::Utf16LE ? tail[0] : tail[1]) == '\n' &&
                                    (encoding == TextEncoding::Utf16LE ? tail[1] : tail[0]) == '\0')
                                 : tail[0] == '\n';
      if (!endsLine) bytes += Encoded("\r\n", encoding);
    }
  }

  std::string text = RepairUtf8(line);
  for (char& c : text) {
    if (c == '\0') c = ' ';
  }
  text += "\r\n";
  bytes += Encoded(text, encoding);

  // One write: lines of other writers never land inside this one.
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Throw(errno, path);
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd.release()) != 0) Throw(errno, path);
}

}  // namespace nuv::platform
