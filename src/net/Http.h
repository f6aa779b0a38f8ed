#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "contracts/INuvDownload.h"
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
};

// A failed transfer: no connection, a non-2xx status, a broken or stalled body.
class HttpError : public std::runtime_error {
 public:
  HttpError(const std::string& message, long status) : std::runtime_error(message), status_(status) {}
  long status() const { return status_; }  // 0 when no response was received

 private:
  long status_;
};

// Every request runs under the low-speed bound of TransferLimits and ends when a stop is
// requested for the process (nuv::platform::StopRequested): it then throws
// TNUVOperacaoInterrompida.

// GET into a file that the caller created; the body goes straight to disk.
// A non-2xx reply writes nothing and throws. A body over the size bound or the free disk
// throws TransferTooLarge, by its announced length before anything is written, else as it
// arrives.
void HttpGetToFile(const std::string& url, int fd, const HttpOptions& options);
// GET the body as text (decoded by the declared charset; UTF-8 by default).
std::string HttpGetText(const std::string& url, const HttpOptions& options);

struct HeadResult {
  int64_t contentLength = -1;
  std::chrono::system_clock::time_point lastModified{};
};
HeadResult HttpHead(const std::string& url, const HttpOptions& options);

}  // namespace nuv::net
