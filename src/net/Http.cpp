/*
 * Carries out HTTP and HTTPS GET and HEAD requests over libcurl. Each public function first builds
 * a Request, which sets up the handle (HTTP/1.1, http and https only, redirects, certificate
 * checks, proxy) and installs a TransferGuard built from the environment's limits. The function
 * then adds a body sink where there is a body, runs curl_easy_perform and turns the outcome into
 * exceptions in a fixed order: a stop request, then what the sink refused, then curl's code, then
 * the status. HttpGetText is HttpGetBytes followed by DecodeHttpText.
 */
#include "net/Http.h"

#include <cstdlib>
#include <cstring>

#include "net/CurlSupport.h"
#include "net/Enderecos.h"
#include "net/HttpText.h"

namespace nuv::net {
namespace {

using detail::SetOpt;
using detail::SetOptFn;

// Passed as CURLOPT_MAXREDIRS; it only takes effect when options.followRedirects is set.
constexpr long kMaxRedirects = 10;

using detail::Base64;
using detail::IsSuccess;
using detail::kMaxTextBytes;

// The getinfo result is ignored, so both "no response yet" and a failed query give 0, which
// HttpError documents as "no response received".
long ResponseCode(CURL* handle) {
  long code = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

// One prepared request: the handle and what must outlive the transfer.
struct Request {
  detail::CurlPtr handle = detail::NewCurl();
  // Buffer that curl fills with its detailed reason; Fail reads it, so it must live as long as the
  // handle.
  char error[CURL_ERROR_SIZE] = {};
  detail::SlistPtr proxyHeaders;
  std::string url;
  TransferLimits limits = TransferLimits::FromEnvironment();
  // Built from limits, which is declared before it and is therefore already initialised here.
  detail::TransferGuard guard{limits};

  Request(const std::string& target, const HttpOptions& options) : url(target) {
    CURL* h = handle.get();
    detail::SetCommonOptions(h, error);
    guard.Install(h);
    SetOpt(h, CURLOPT_URL, url);
    SetOpt(h, CURLOPT_PROTOCOLS_STR, std::string("http,https"));
    SetOpt(h, CURLOPT_REDIR_PROTOCOLS_STR, std::string("http,https"));
    SetOpt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    SetOpt(h, CURLOPT_FOLLOWLOCATION, options.followRedirects ? 1L : 0L);
    SetOpt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
    if (options.connectTimeoutMs > 0) SetOpt(h, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
    SetOpt(h, CURLOPT_COOKIEFILE, std::string());  // accept cookies within the transfer
    SetOpt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    SetOpt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // The same PEM file checks the proxy's certificate as well as the server's.
    if (const char* ca = std::getenv(kCaFileVariable); ca != nullptr && *ca != '\0') {
      SetOpt(h, CURLOPT_CAINFO, std::string(ca));
      SetOpt(h, CURLOPT_PROXY_CAINFO, std::string(ca));
    }
    if (options.proxy) {
      const ProxySettings& p = *options.proxy;
      SetOpt(h, CURLOPT_PROXY, p.host);
      SetOpt(h, CURLOPT_PROXYPORT, p.port);
      SetOpt(h, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
      SetOpt(h, CURLOPT_PROXYUSERNAME, p.user);
      SetOpt(h, CURLOPT_PROXYPASSWORD, p.password);
      SetOpt(h, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
      // Credentials go with the very first request, not after a 407 challenge.
      const std::string header = "Proxy-Authorization: Basic " + Base64(p.user + ":" + p.password);
      // proxyHeaders owns the list and frees it with the Request, after the transfer; a null
      // return from curl_slist_append can only mean that allocation failed.
      proxyHeaders.reset(curl_slist_append(nullptr, header.c_str()));
      if (!proxyHeaders) throw std::bad_alloc();
      SetOpt(h, CURLOPT_PROXYHEADER, static_cast<const void*>(proxyHeaders.get()));
    } else {
      SetOpt(h, CURLOPT_PROXY, std::string());  // never a proxy from the environment
    }
  }

  // A stop request outranks any curl error. An abort from the callback that the guard caused by
  // slowness reports the guard's reason instead of curl's generic text. curl's buffer is appended
  // only when it says something different from that text, then the address without credentials.
  [[noreturn]] void Fail(CURLcode rc) const {
    guard.ThrowIfStopped();
    std::string text = curl_easy_strerror(rc);
    if (rc == CURLE_ABORTED_BY_CALLBACK && guard.slow()) text = guard.Reason();
    if (error[0] != '\0' && std::strcmp(error, text.c_str()) != 0) text += ": " + std::string(error);
    text += " (" + EnderecoSemCredenciais(url) + ")";
    // TlsError derives from HttpError, so callers catching HttpError still receive certificate
    // failures.
    if (IsTlsFailure(rc)) throw TlsError(text, ResponseCode(handle.get()));
    throw HttpError(text, ResponseCode(handle.get()));
  }

  [[noreturn]] void FailStatus(long status) const {
    throw HttpError(detail::StatusText(status, url), status);
  }

  static bool IsTlsFailure(CURLcode rc) {
    switch (rc) {
      case CURLE_PEER_FAILED_VERIFICATION:
      case CURLE_SSL_CONNECT_ERROR:
      case CURLE_SSL_CERTPROBLEM:
      case CURLE_SSL_CACERT_BADFILE:
      case CURLE_SSL_ISSUER_ERROR:
      case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      case CURLE_SSL_INVALIDCERTSTATUS:
        return true;
      default:
        return false;
    }
  }
};

// Text body bounded in size, refused on a non-2xx status.
struct TextSink {
  CURL* handle;
  std::string body;
  bool refused = false;
  bool tooLarge = false;

  static size_t OnWrite(char* data, size_t size, size_t count, void* self) {
    auto* sink = static_cast<TextSink*>(self);
    const size_t n = size * count;
    // The first write checks the status, so an error page stores nothing; refused lets the caller
    // report the status instead of curl's write error.
    if (sink->body.empty() && !IsSuccess(ResponseCode(sink->handle))) {
      sink->refused = true;
      return CURL_WRITEFUNC_ERROR;
    }
    if (sink->body.empty()) {
      // The announced length at once: no doubling of a large body while it grows.
      curl_off_t announced = -1;
      curl_easy_getinfo(sink->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
      // A larger announced length is not refused here; the check below refuses it as the bytes
      // arrive.
      if (announced > 0 && static_cast<size_t>(announced) <= kMaxTextBytes) {
        try {
          sink->body.reserve(static_cast<size_t>(announced));
        } catch (...) {
          // An allocation failure aborts as a write error, which the caller reports through Fail.
          return CURL_WRITEFUNC_ERROR;
        }
      }
    }
    // Example: with kMaxTextBytes minus 10 bytes stored, a 16-byte piece sets tooLarge and aborts
    // the transfer.
    if (sink->body.size() + n > kMaxTextBytes) {
      sink->tooLarge = true;
      return CURL_WRITEFUNC_ERROR;
    }
    try {
      sink->body.append(data, n);
    } catch (...) {
      return CURL_WRITEFUNC_ERROR;
    }
    return n;
  }
};

}  // namespace

void HttpGetToFile(const std::string& url, int fd, const HttpOptions& options) {
  Request request(url, options);
  CURL* h = request.handle.get();
  SetOpt(h, CURLOPT_HTTPGET, 1L);
  detail::FdSink sink(h, fd, options.onWorkBegin, options.onWork, options.onWorkEnd);
  // FdSink asks this before writing, so a non-2xx reply puts nothing in the file.
  sink.accept = [h] { return IsSuccess(ResponseCode(h)); };
  sink.limits = request.limits;
  sink.hash = options.hash;
  sink.Install();
  const CURLcode rc = curl_easy_perform(h);
  const long status = ResponseCode(h);
  const bool ok = rc == CURLE_OK && IsSuccess(status);
  // Called whatever happened, so the sink can close its progress reports before any exception
  // below leaves.
  sink.Finish(ok);
  request.guard.ThrowIfStopped();
  sink.RethrowHandlerError();
  if (sink.refused()) request.FailStatus(status);
  if (sink.tooLarge()) throw *sink.tooLarge();
  if (sink.writeErrno() != 0)
    throw HttpError("Erro ao gravar o arquivo: " + std::string(std::strerror(sink.writeErrno())) + " (" +
                        EnderecoSemCredenciais(url) + ")",
                    status);
  // Only reached when the sink neither refused nor failed, so curl's own code explains the
  // failure.
  if (rc != CURLE_OK) request.Fail(rc);
  // Example: with redirects off, a 302 with an empty body gives CURLE_OK and no refusal, and ends
  // here.
  if (!IsSuccess(status)) request.FailStatus(status);
}

std::string HttpGetBytes(const std::string& url, const HttpOptions& options, std::string* charset) {
  Request request(url, options);
  CURL* h = request.handle.get();
  SetOpt(h, CURLOPT_HTTPGET, 1L);
  TextSink sink{h, {}};
  SetOptFn(h, CURLOPT_WRITEFUNCTION, &TextSink::OnWrite);
  SetOpt(h, CURLOPT_WRITEDATA, static_cast<const void*>(&sink));
  const CURLcode rc = curl_easy_perform(h);
  const long status = ResponseCode(h);
  request.guard.ThrowIfStopped();
  if (sink.refused) request.FailStatus(status);
  if (sink.tooLarge)
    throw HttpError(detail::TextTooLargeText(url), status);
  if (rc != CURLE_OK) request.Fail(rc);
  if (!IsSuccess(status)) request.FailStatus(status);
  // The string belongs to the handle, so it is read while request is still alive.
  const char* contentType = nullptr;
  curl_easy_getinfo(h, CURLINFO_CONTENT_TYPE, &contentType);
  if (charset != nullptr) *charset = detail::CharsetOf(contentType != nullptr ? contentType : "");
  return std::move(sink.body);
}

std::string HttpGetText(const std::string& url, const HttpOptions& options) {
  std::string charset;
  std::string body = HttpGetBytes(url, options, &charset);
  return DecodeHttpText(std::move(body), charset);
}

HeadResult HttpHead(const std::string& url, const HttpOptions& options) {
  Request request(url, options);
  CURL* h = request.handle.get();
  SetOpt(h, CURLOPT_NOBODY, 1L);
  // Asks curl for the Last-Modified time; it reports -1 when the server gives none, which leaves
  // lastModified at its default.
  SetOpt(h, CURLOPT_FILETIME, 1L);
  const CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK) request.Fail(rc);
  const long status = ResponseCode(h);
  if (!IsSuccess(status)) request.FailStatus(status);
  HeadResult result;
  curl_off_t length = -1;
  // Stays -1 when the length is unknown, as curl reports -1 then too.
  if (curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK) result.contentLength = length;
  curl_off_t modified = -1;
  if (curl_easy_getinfo(h, CURLINFO_FILETIME_T, &modified) == CURLE_OK && modified >= 0)
    result.lastModified = std::chrono::system_clock::time_point(std::chrono::seconds(modified));
  return result;
}

}  // namespace nuv::net
