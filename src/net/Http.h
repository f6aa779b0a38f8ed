#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "contracts/INuvDownload.h"
#include "net/Sha256.h"
#include "net/TransferLimits.h"

namespace nuv::net {

// An HTTP proxy with Basic authentication sent with the first request.
struct ProxySettings {
  std::string host;
  long port = 80;
  std::string user;
  std::string password;
};

struct HttpOptions {
  std::optional<ProxySettings> proxy;
  long connectTimeoutMs = 0;  // 0: library default
  bool followRedirects = false;
  // Progress, reported on the calling thread.
  TWorkBeginEvent onWorkBegin;
  TWorkEvent onWork;
  TWorkEndEvent onWorkEnd;
  // When set, HttpGetToFile feeds every byte of the body to it as the byte is written.
  Sha256Paralelo* hash = nullptr;
};

// HTTPS: the server's certificate and host name are always checked, also through the proxy,
// against the system's certificate authorities, or those of the PEM file named by the
// environment variable NUV_CA_FILE when it is set.
inline constexpr const char* kCaFileVariable = "NUV_CA_FILE";

// A failed transfer (addresses in its message are shown without credentials): no connection, a non-2xx status, a broken or stalled body.
class HttpError : public std::runtime_error {
 public:
  HttpError(const std::string& message, long status) : std::runtime_error(message), status_(status) {}
  long status() const { return status_; }  // 0 when no response was received

 private:
  long status_;
};

// A transfer refused because the server's certificate or host name did not verify (or the
// secure connection could not be set up); the message carries curl's reason.
class TlsError : public HttpError {
 public:
  using HttpError::HttpError;
};

// Every request runs under the low-speed bound of TransferLimits and ends when a stop is
// requested for the process (nuv::platform::StopRequested): it then throws
// TNUVOperacaoInterrompida.

// GET into a file that the caller created; the body goes straight to disk.
// A non-2xx reply writes nothing and throws. A body over the size bound or the free disk
// throws TransferTooLarge, by its announced length before anything is written, else as it
// arrives.
void HttpGetToFile(const std::string& url, int fd, const HttpOptions& options);
// GET the body as bytes, as sent; `charset` (optional) receives the declared charset.
std::string HttpGetBytes(const std::string& url, const HttpOptions& options, std::string* charset = nullptr);
// A body decoded to UTF-8 text by its declared charset (UTF-8 by default).
std::string DecodeHttpText(std::string body, const std::string& charset);
// GET the body as text (decoded by the declared charset; UTF-8 by default).
std::string HttpGetText(const std::string& url, const HttpOptions& options);

struct HeadResult {
  int64_t contentLength = -1;
  std::chrono::system_clock::time_point lastModified{};
};
HeadResult HttpHead(const std::string& url, const HttpOptions& options);

}  // namespace nuv::net
