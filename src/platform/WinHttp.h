#pragma once
// HTTP and HTTPS requests through the Windows HTTP service (WinHTTP), one request per object.
// Built on Windows only (WinHttp_win.cpp); the header itself is portable so that the
// transfer code above the platform layer holds no system header.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace nuv::platform {

struct WinHttpProxy {
  std::string host;
  long port = 80;
  std::string user;  // Basic credentials, sent with the first request; empty: none
  std::string password;
};

struct WinHttpOptions {
  std::string method = "GET";
  // Without a proxy the request goes straight to the server: the system's proxy settings are
  // never used.
  std::optional<WinHttpProxy> proxy;
  long connectTimeoutMs = 0;  // 0: WinHTTP's default
  bool followRedirects = false;
  // PEM file of the certificate authorities that https:// servers are checked against instead
  // of the Windows certificate store; empty: the store.
  std::string caFile;
};

// A request that failed: WinHTTP's error code (0 for a malformed reply that WinHTTP took) and
// a text that names the reason. `tls` when the secure connection or the server's certificate
// was the cause.
class WinHttpFailure : public std::runtime_error {
 public:
  WinHttpFailure(const std::string& text, unsigned long code, bool tls)
      : std::runtime_error(text), code_(code), tls_(tls) {}
  unsigned long code() const { return code_; }
  bool tls() const { return tls_; }

 private:
  unsigned long code_;
  bool tls_;
};

// Called about every quarter of a second while a request waits for the network; it may throw
// to give the request up (the exception then leaves Send or Read, and the request is
// abandoned: WinHTTP stops it in the background).
using WinHttpWatch = std::function<void()>;

// One request. Its network operations run asynchronously inside WinHTTP while the calling
// thread waits for them, so a stalled server never holds the caller beyond its watch.
class WinHttpRequest {
 public:
  // Throws WinHttpFailure for an address that is not http:// or https://.
  WinHttpRequest(const std::string& url, const WinHttpOptions& options);
  ~WinHttpRequest();
  WinHttpRequest(const WinHttpRequest&) = delete;
  WinHttpRequest& operator=(const WinHttpRequest&) = delete;

  // Sends the request and waits for the headers of the response (of the last one when
  // redirects are followed). Throws WinHttpFailure.
  void Send(const WinHttpWatch& watch);

  long Status() const;
  // Content-Length of the response; -1 when it announces none.
  int64_t ContentLength() const;
  // A response header's value; empty when absent.
  std::string Header(const std::string& name) const;
  std::optional<std::chrono::system_clock::time_point> LastModified() const;

  // The next piece of the body, valid until the next call; empty at the end of the body.
  // A connection that breaks before the announced length is a WinHttpFailure.
  std::string_view Read(const WinHttpWatch& watch);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace nuv::platform
