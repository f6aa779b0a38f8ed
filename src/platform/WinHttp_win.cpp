// WinHTTP in asynchronous mode: each network step (send, headers, data available, read) is
// started by the caller's thread, completed by WinHTTP's status callback, and waited for by the
// caller in short slices, between which the caller's watch runs. A request given up is closed;
// what the callback may still touch (the completion record and the read buffer) lives in an
// object shared with a process-wide table until WinHTTP reports that the handle is gone.
#include "platform/WinHttp.h"

#include <windows.h>
// After windows.h:
#include <wincrypt.h>
#include <winhttp.h>

#include <algorithm>
#include <map>
#include <new>
#include <mutex>
#include <vector>

#include "platform/WideText.h"
#include "platform/WinHandle.h"

namespace nuv::platform {
namespace {

// Each WaitForSingleObject in Wait blocks at most this long before the caller's watch runs again,
// so a step that takes one second lets the watch run about four times.
constexpr DWORD kWaitSliceMs = 250;
// Used when the options give no positive connect time-out; only the connect phase is bounded by
// WinHTTP itself.
constexpr DWORD kDefaultConnectTimeoutMs = 60000;
// Handed to WinHTTP as its cap on automatic redirects, and only when following redirects is on.
constexpr DWORD kMaxRedirects = 10;
// Size of the buffer each Exchange owns. Read asks for at most this many bytes per call, so a body
// of 1,200,000 bytes needs at least three reads even when all of it is available at once.
constexpr std::size_t kReadBuffer = 512 * 1024;

// Deleter for WinHTTP handles, so the session, connection and request close on scope exit,
// including when the constructor throws halfway.
struct InternetCloser {
  void operator()(HINTERNET h) const {
    if (h != nullptr) ::WinHttpCloseHandle(h);
  }
};
using Internet = std::unique_ptr<void, InternetCloser>;

// Frees the certificate context WinHTTP hands out for the server certificate.
struct CertCloser {
  void operator()(PCCERT_CONTEXT c) const {
    if (c != nullptr) ::CertFreeCertificateContext(c);
  }
};
// Frees the chain built in CheckServerCertificate.
struct ChainCloser {
  void operator()(PCCERT_CHAIN_CONTEXT c) const {
    if (c != nullptr) ::CertFreeCertificateChain(c);
  }
};
// Closes the in-memory store holding the certificate file's certificates.
struct StoreCloser {
  void operator()(HCERTSTORE s) const {
    if (s != nullptr) ::CertCloseStore(s, 0);
  }
};
using Store = std::unique_ptr<void, StoreCloser>;

// What a request shares with the status callback.
struct Exchange {
  // Guards completed, completion, error and count, which OnStatus writes on a WinHTTP thread while
  // the caller's thread reads them.
  std::mutex mutex;
  // Auto-reset and initially unset: each SetEvent wakes one wait. A stray signal only costs Wait
  // one extra pass, because Wait trusts `completed`, not the event.
  WinHandle event{::CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  // Cleared by Start before each step and set by OnStatus; Wait loops until it is true.
  bool completed = false;
  DWORD completion = 0;  // the WINHTTP_CALLBACK_STATUS_ value that completed the step
  DWORD error = 0;       // with WINHTTP_CALLBACK_STATUS_REQUEST_ERROR
  DWORD count = 0;       // bytes available or read
  // Lives here rather than in Impl, so a read still pending when the request is given up writes
  // into memory the table keeps alive.
  std::vector<char> buffer = std::vector<char>(kReadBuffer);
};

// A process-wide object that is never destroyed: WinHTTP may still call back for a request
// given up while the process ends.
template <class T>
class Immortal {
 public:
  // Placement new builds the value inside the union, which runs no constructor or destructor of
  // its own. With the empty destructor, the value's destructor never runs, so it stays usable
  // during static destruction at exit.
  Immortal() { ::new (static_cast<void*>(&value_)) T(); }
  ~Immortal() {}
  T& get() { return value_; }

 private:
  union {
    T value_;
  };
};

// The exchanges whose request handle WinHTTP has not yet closed.
std::mutex& TableMutex() {
  // Function-local static: built on first use, thread-safe to initialise, and never torn down.
  static Immortal<std::mutex> m;
  return m.get();
}
// Holds one owning shared_ptr per live exchange, keyed by the raw pointer WinHTTP carries as
// context. Only HANDLE_CLOSING removes an entry, so an Exchange outlives the Impl that made it for
// as long as WinHTTP may call back.
std::map<Exchange*, std::shared_ptr<Exchange>>& Table() {
  static Immortal<std::map<Exchange*, std::shared_ptr<Exchange>>> t;
  return t.get();
}

// Runs on WinHTTP's threads. The context is the Exchange pointer set as the handle's context value
// in the constructor and passed again to WinHttpSendRequest.
void CALLBACK OnStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  auto* exchange = reinterpret_cast<Exchange*>(context);
  if (exchange == nullptr) return;
  if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
    std::shared_ptr<Exchange> last;  // released outside the table's lock
    // The lock is taken after `last` exists, so the lock is released first and a final release of
    // the Exchange runs unlocked.
    std::lock_guard<std::mutex> lock(TableMutex());
    auto it = Table().find(exchange);
    if (it != Table().end()) {
      last = std::move(it->second);
      Table().erase(it);
    }
    // Closing completes no step, so no event is set and no field is touched.
    return;
  }
  {
    std::lock_guard<std::mutex> lock(exchange->mutex);
    // Only these four step completions are recorded. Any other notification returns without
    // setting completed, so a pending Wait keeps waiting.
    switch (status) {
      case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
      case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
        break;
      case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
        // For DATA_AVAILABLE, info points at a DWORD with the number of bytes ready; 0 means the
        // body has ended.
        exchange->count = info != nullptr ? *static_cast<DWORD*>(info) : 0;
        break;
      case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        // For READ_COMPLETE the byte count comes in length; 0 also marks the end.
        exchange->count = length;
        break;
      case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
        // A missing result structure still completes the step, as an internal error, so Wait never
        // hangs on it.
        exchange->error = info != nullptr ? static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError : ERROR_WINHTTP_INTERNAL_ERROR;
        break;
      default:
        return;
    }
    // Both fields are set under the lock, so Wait never sees completed paired with the previous
    // step's completion.
    exchange->completion = status;
    exchange->completed = true;
  }
  ::SetEvent(exchange->event.get());
}

// Lists the WinHTTP codes that set the TLS flag of WinHttpFailure; ReasonOf also uses it to choose
// between its two TLS wordings.
bool IsTlsError(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_FAILURE_PROXY:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED:
      return true;
    default:
      return false;
  }
}

// The reason in the words the transfers use on every system, with WinHTTP's code.
std::string ReasonOf(DWORD code) {
  const char* text = nullptr;
  // Example: ERROR_WINHTTP_TIMEOUT gives "Timeout was reached (WinHTTP " followed by the decimal
  // code and ")".
  switch (code) {
    case ERROR_WINHTTP_CANNOT_CONNECT:
      text = "Couldn't connect to server";
      break;
    case ERROR_WINHTTP_TIMEOUT:
      text = "Timeout was reached";
      break;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      text = "Couldn't resolve host name";
      break;
    case ERROR_WINHTTP_CONNECTION_ERROR:
      text = "Failure when receiving data from the peer";
      break;
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
    case ERROR_WINHTTP_HEADER_SIZE_OVERFLOW:
      text = "Weird server reply";
      break;
    case ERROR_WINHTTP_INVALID_URL:
      text = "URL using bad/illegal format or missing URL";
      break;
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      text = "Unsupported protocol";
      break;
    case ERROR_WINHTTP_REDIRECT_FAILED:
      text = "Number of redirects hit maximum amount";
      break;
    case ERROR_WINHTTP_OPERATION_CANCELLED:
      text = "Operation was aborted by an application callback";
      break;
    case ERROR_NOT_ENOUGH_MEMORY:
      text = "Out of memory";
      break;
    default:
      // Among TLS codes, only a channel failure and a missing client certificate read as a connect
      // error; the others read as a certificate problem. Any other unlisted code gets the generic
      // transfer message.
      if (IsTlsError(code))
        text = code == ERROR_WINHTTP_SECURE_CHANNEL_ERROR || code == ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED
                   ? "SSL connect error"
                   : "SSL peer certificate or SSH remote key was not OK";
      else
        text = "Failure in the HTTP transfer";
  }
  // The decimal code is always appended, so codes that share a text can still be told apart.
  return std::string(text) + " (WinHTTP " + std::to_string(code) + ")";
}

// Every failure leaves as WinHttpFailure carrying the reason text, the raw code and the TLS flag.
[[noreturn]] void Fail(DWORD code) { throw WinHttpFailure(ReasonOf(code), code, IsTlsError(code)); }
// Must run right after the failing API call, before anything else can overwrite the thread's last
// error.
[[noreturn]] void FailLast() { Fail(::GetLastError()); }

// For options whose failure must abort the request. Options set with a bare WinHttpSetOption in
// the constructor do not check the result.
void SetDword(HINTERNET h, DWORD option, DWORD value) {
  if (!::WinHttpSetOption(h, option, &value, sizeof value)) FailLast();
}

// An unopenable file is thrown with the TLS flag set, because the file is read only for the
// certificate check.
std::string ReadWholeFile(const std::string& path) {
  WinHandle file(::CreateFileW(Widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE)
    throw WinHttpFailure("error setting certificate file: " + path, ::GetLastError(), true);
  std::string bytes;
  // Reads 16 KiB at a time until ReadFile fails or reports zero bytes at end of file.
  char chunk[16384];
  DWORD got = 0;
  while (::ReadFile(file.get(), chunk, sizeof chunk, &got, nullptr) && got > 0) bytes.append(chunk, got);
  return bytes;
}

// The certificates of a PEM file in a store of their own.
Store LoadPemCertificates(const std::string& path) {
  // The whole file is read into memory before any parsing.
  const std::string pem = ReadWholeFile(path);
  // An in-memory store owned by the returned Store; nothing is added to any system store.
  Store store(::CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr));
  if (!store) FailLast();
  static constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  static constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  int added = 0;
  // Each pass takes one BEGIN…END block and then moves `at` just past END, so the next search
  // starts after that block. A BEGIN with no END after it stops the loop.
  for (std::size_t at = pem.find(kBegin); at != std::string::npos; at = pem.find(kBegin, at)) {
    const std::size_t end = pem.find(kEnd, at);
    if (end == std::string::npos) break;
    const std::size_t stop = end + kEnd.size();
    // The span includes both marker lines, which CRYPT_STRING_BASE64HEADER expects and strips.
    const DWORD textSize = static_cast<DWORD>(stop - at);
    DWORD size = 0;
    // The first call, with a null buffer, only reports the decoded size; the second call decodes.
    // A block that fails to decode or to be added is skipped silently.
    if (::CryptStringToBinaryA(pem.data() + at, textSize, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
      std::vector<BYTE> der(size);
      if (::CryptStringToBinaryA(pem.data() + at, textSize, CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr,
                                 nullptr) &&
          ::CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, der.data(), size, CERT_STORE_ADD_ALWAYS,
                                             nullptr))
        ++added;
    }
    at = stop;
  }
  // A file with no usable certificate is an error, so the chain check never runs against an empty
  // store.
  if (added == 0) throw WinHttpFailure("error setting certificate file: " + path + " holds no certificate", 0, true);
  return store;
}

// Uses the same size-then-fill pattern. NOCRLF keeps the output on one line, as a header value
// needs; for example, 9 input bytes give 12 characters.
std::string Base64(const std::string& in) {
  DWORD size = 0;
  const auto* bytes = reinterpret_cast<const BYTE*>(in.data());
  const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  if (!::CryptBinaryToStringA(bytes, static_cast<DWORD>(in.size()), flags, nullptr, &size)) FailLast();
  std::string out(size, '\0');
  if (!::CryptBinaryToStringA(bytes, static_cast<DWORD>(in.size()), flags, out.data(), &size)) FailLast();
  // The second call reports the length without the terminating null, so this trims it.
  out.resize(size);
  return out;
}

}  // namespace

// Per-request state behind WinHttpRequest. Only `exchange` is shared with the callback; the other
// fields are used only from the caller's thread.
struct WinHttpRequest::Impl {
  WinHttpOptions options;
  // Non-empty only for an HTTPS URL given a certificate file; its presence turns on the manual
  // chain check in Send.
  std::string caFile;
  bool secure = false;
  bool head = false;
  Internet session;
  Internet connection;
  Internet request;
  std::shared_ptr<Exchange> exchange;
  bool ended = false;
  // Stays -1 unless Send parses a valid Content-Length; Read compares received against it to
  // detect a short body.
  int64_t announced = -1;
  int64_t received = 0;

  ~Impl() {
    // The request first: WinHTTP ends what it still does for it in the background.
    request.reset();
    // Children close before their parents: connection, then session.
    connection.reset();
    session.reset();
  }

  // Must precede every asynchronous call, so that Wait cannot return on the previous step's
  // result. completion is left alone because the next completion overwrites it.
  void Start() {
    std::lock_guard<std::mutex> lock(exchange->mutex);
    exchange->completed = false;
    exchange->error = 0;
    exchange->count = 0;
  }

  // Waits for the step started last; throws its error.
  void Wait(const WinHttpWatch& watch) {
    // On each signal or time-out the flag is read and the watch runs, so the watch also gets one
    // call after completion. An exception from the watch leaves with the step still pending; the
    // table keeps the Exchange alive for the callback.
    for (;;) {
      const DWORD rc = ::WaitForSingleObject(exchange->event.get(), kWaitSliceMs);
      // WAIT_FAILED or WAIT_ABANDONED ends the wait with the thread's last error.
      if (rc != WAIT_OBJECT_0 && rc != WAIT_TIMEOUT) FailLast();
      bool done = false;
      {
        std::lock_guard<std::mutex> lock(exchange->mutex);
        done = exchange->completed;
      }
      if (watch) watch();
      if (done) break;
    }
    std::lock_guard<std::mutex> lock(exchange->mutex);
    // An error reported for this step becomes WinHttpFailure here, on the caller's thread.
    if (exchange->completion == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR) Fail(exchange->error);
  }

  // With a certificate file, the server's chain must lead to one of its certificates; the
  // host name and the validity dates are still WinHTTP's to check.
  void CheckServerCertificate() {
    PCCERT_CONTEXT raw = nullptr;
    DWORD size = sizeof raw;
    // The context WinHTTP returns is the caller's to free, hence the CertCloser owner below.
    if (!::WinHttpQueryOption(request.get(), WINHTTP_OPTION_SERVER_CERT_CONTEXT, &raw, &size) || raw == nullptr)
      throw WinHttpFailure(ReasonOf(ERROR_WINHTTP_SECURE_FAILURE) + ": no server certificate", ::GetLastError(), true);
    std::unique_ptr<const CERT_CONTEXT, CertCloser> cert(raw);
    // The file is read and parsed again on each call.
    Store trusted = LoadPemCertificates(caFile);
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof para;
    PCCERT_CHAIN_CONTEXT rawChain = nullptr;
    // The file's store is an additional store, so intermediates and roots from the file can
    // complete the chain.
    if (!::CertGetCertificateChain(nullptr, cert.get(), nullptr, trusted.get(), &para, 0, nullptr, &rawChain))
      FailLast();
    std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainCloser> chain(rawChain);
    // Only an untrusted root is forgiven (the file's authorities are not in the Windows store),
    // and only when the chain reaches a certificate of the file.
    const DWORD errors = chain->TrustStatus.dwErrorStatus & ~static_cast<DWORD>(CERT_TRUST_IS_UNTRUSTED_ROOT);
    bool anchored = false;
    // Only the first simple chain is searched. Each of its elements, from the server's certificate
    // up to the root, is looked up in the file's store, and a match at any level anchors the
    // chain.
    if (errors == CERT_TRUST_NO_ERROR && chain->cChain > 0) {
      const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
      for (DWORD i = 0; i < simple->cElement && !anchored; ++i) {
        PCCERT_CONTEXT inFile = ::CertFindCertificateInStore(trusted.get(), X509_ASN_ENCODING, 0, CERT_FIND_EXISTING,
                                                             simple->rgpElement[i]->pCertContext, nullptr);
        if (inFile != nullptr) {
          anchored = true;
          ::CertFreeCertificateContext(inFile);
        }
      }
    }
    // The full chain status goes into the message, including the untrusted-root bit that was
    // masked out above.
    if (!anchored)
      throw WinHttpFailure(ReasonOf(ERROR_WINHTTP_SECURE_INVALID_CA) +
                               ": the server's certificate was not issued by an authority of " + caFile +
                               " (chain status " + std::to_string(chain->TrustStatus.dwErrorStatus) + ")",
                           ERROR_WINHTTP_SECURE_INVALID_CA, true);
  }
};

// All setup happens here; no network traffic starts until Send.
WinHttpRequest::WinHttpRequest(const std::string& url, const WinHttpOptions& options) : impl_(std::make_unique<Impl>()) {
  Impl& d = *impl_;
  d.options = options;
  d.head = options.method == "HEAD";
  const std::wstring wideUrl = Widen(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // Lengths of -1 make WinHttpCrackUrl return pointers into wideUrl instead of copies, so the
  // parts are valid only while wideUrl lives.
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  parts.dwUserNameLength = parts.dwPasswordLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(wideUrl.c_str(), 0, 0, &parts)) {
    const DWORD code = ::GetLastError();
    // Any cracking error other than an unknown scheme is reported as a bad URL.
    Fail(code == ERROR_WINHTTP_UNRECOGNIZED_SCHEME ? code : ERROR_WINHTTP_INVALID_URL);
  }
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
    Fail(ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
  d.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  // An absent component has a null pointer and becomes an empty string.
  const auto part = [](const wchar_t* at, DWORD length) { return at != nullptr ? std::wstring(at, length) : std::wstring(); };
  const std::wstring host = part(parts.lpszHostName, parts.dwHostNameLength);
  if (host.empty()) Fail(ERROR_WINHTTP_INVALID_URL);
  std::wstring path = part(parts.lpszUrlPath, parts.dwUrlPathLength);
  std::wstring extra = part(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (const auto hash = extra.find(L'#'); hash != std::wstring::npos) extra.resize(hash);  // never sent
  path += extra;
  if (path.empty()) path = L"/";
  // A certificate file given for a plain http URL is ignored.
  if (d.secure && !options.caFile.empty()) d.caFile = options.caFile;

  std::wstring proxyName;
  // Example: host "p" and port 8080 become L"p:8080".
  if (options.proxy) proxyName = Widen(options.proxy->host + ":" + std::to_string(options.proxy->port));
  // An asynchronous session: every send, receive, query and read on this request completes through
  // OnStatus.
  d.session.reset(::WinHttpOpen(L"AtualizadorNUV", options.proxy ? WINHTTP_ACCESS_TYPE_NAMED_PROXY : WINHTTP_ACCESS_TYPE_NO_PROXY,
                                options.proxy ? proxyName.c_str() : WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                                WINHTTP_FLAG_ASYNC));
  if (!d.session) FailLast();
  // No time-out of WinHTTP's own after the connection: the caller's watch judges a slow or
  // stalled transfer.
  const int connectMs = options.connectTimeoutMs > 0 ? static_cast<int>(options.connectTimeoutMs)
                                                      : static_cast<int>(kDefaultConnectTimeoutMs);
  // The arguments are resolve, connect, send and receive; only connect gets a limit.
  if (!::WinHttpSetTimeouts(d.session.get(), 0, connectMs, 0, 0)) FailLast();
  // nPort comes from the URL, or from the scheme's default when the URL has no port.
  d.connection.reset(::WinHttpConnect(d.session.get(), host.c_str(), parts.nPort, 0));
  if (!d.connection) FailLast();
  d.request.reset(::WinHttpOpenRequest(d.connection.get(), Widen(options.method).c_str(), path.c_str(), nullptr,
                                       WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                       d.secure ? WINHTTP_FLAG_SECURE : 0));
  if (!d.request) FailLast();
  HINTERNET h = d.request.get();
  // Waiting for the headers is bounded by the caller's watch too.
  DWORD infinite = 0;
  ::WinHttpSetOption(h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &infinite, sizeof infinite);
  // With redirects disabled, a 3xx response comes back to the caller as it is.
  if (!options.followRedirects) {
    SetDword(h, WINHTTP_OPTION_DISABLE_FEATURE, WINHTTP_DISABLE_REDIRECTS);
  } else {
    DWORD most = kMaxRedirects;
    ::WinHttpSetOption(h, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &most, sizeof most);
  }
  // Lets a root unknown to Windows pass WinHTTP's own check, so that CheckServerCertificate can
  // judge the chain against the file instead.
  if (!d.caFile.empty()) SetDword(h, WINHTTP_OPTION_SECURITY_FLAGS, SECURITY_FLAG_IGNORE_UNKNOWN_CA);
  if (options.proxy && (!options.proxy->user.empty() || !options.proxy->password.empty())) {
    if (d.secure) {
      // The tunnel's CONNECT carries them; the request inside the tunnel never sees them.
      if (!::WinHttpSetCredentials(h, WINHTTP_AUTH_TARGET_PROXY, WINHTTP_AUTH_SCHEME_BASIC,
                                   Widen(options.proxy->user).c_str(), Widen(options.proxy->password).c_str(), nullptr))
        FailLast();
    } else {
      // A plain request goes to the proxy itself: the header makes the credentials go with the
      // first request instead of after a 407 challenge. The UTF-8 bytes of the name and
      // password are encoded, as the other systems do.
      const std::wstring header =
          L"Proxy-Authorization: Basic " + Widen(Base64(options.proxy->user + ":" + options.proxy->password));
      // A length of -1 lets WinHTTP measure the null-terminated header itself.
      if (!::WinHttpAddRequestHeaders(h, header.c_str(), static_cast<DWORD>(-1L), WINHTTP_ADDREQ_FLAG_ADD))
        FailLast();
    }
  }
  // Credentials in the URL go to the server as Basic; a user name with no password sends an empty
  // password.
  if (parts.dwUserNameLength > 0) {
    const std::wstring user = part(parts.lpszUserName, parts.dwUserNameLength);
    const std::wstring password = part(parts.lpszPassword, parts.dwPasswordLength);
    if (!::WinHttpSetCredentials(h, WINHTTP_AUTH_TARGET_SERVER, WINHTTP_AUTH_SCHEME_BASIC, user.c_str(),
                                 password.c_str(), nullptr))
      FailLast();
  }

  // Until it enters the table, a throw here just frees it.
  auto exchange = std::make_shared<Exchange>();
  if (!exchange->event) FailLast();
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(exchange.get());
  // The context value is what OnStatus receives for notifications not tied to a send, such as
  // HANDLE_CLOSING.
  if (!::WinHttpSetOption(h, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context)) FailLast();
  {
    std::lock_guard<std::mutex> lock(TableMutex());
    // Registered before the callback is installed, so a HANDLE_CLOSING can always find it. From
    // here on the table, not d.exchange, decides its lifetime.
    Table().emplace(exchange.get(), exchange);
  }
  d.exchange = exchange;
  // Installed after the context value, so every notification sees a valid Exchange. The HANDLES
  // flag brings the HANDLE_CLOSING that removes the table entry.
  if (::WinHttpSetStatusCallback(h, &OnStatus, WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES, 0) ==
      WINHTTP_INVALID_STATUS_CALLBACK) {
    // Without a callback no HANDLE_CLOSING will arrive, so the entry is removed here.
    const DWORD code = ::GetLastError();
    std::lock_guard<std::mutex> lock(TableMutex());
    Table().erase(exchange.get());
    Fail(code);
  }
}

// Destroys Impl, whose destructor closes the handles. The Exchange stays alive in the table until
// WinHTTP reports the request handle closing.
WinHttpRequest::~WinHttpRequest() = default;

// Runs send, wait, the optional certificate check, receive, wait, then the Content-Length parse.
// Status, Header and LastModified have a response to read only after this returns.
void WinHttpRequest::Send(const WinHttpWatch& watch) {
  Impl& d = *impl_;
  d.Start();
  // The last argument passes the Exchange pointer again as the context for this send's
  // notifications.
  if (!::WinHttpSendRequest(d.request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                            reinterpret_cast<DWORD_PTR>(d.exchange.get())))
    FailLast();
  d.Wait(watch);
  // Runs after the handshake and send have completed, before any of the response is read.
  if (!d.caFile.empty()) d.CheckServerCertificate();
  d.Start();
  if (!::WinHttpReceiveResponse(d.request.get(), nullptr)) FailLast();
  d.Wait(watch);
  // Example: "1024" sets announced to 1024, while "12abc", "-5" or an out-of-range value leaves it
  // at -1.
  const std::string length = Header("Content-Length");
  if (!length.empty()) {
    try {
      std::size_t used = 0;
      const long long value = std::stoll(length, &used);
      if (used == length.size() && value >= 0) d.announced = value;
    } catch (const std::exception&) {
    }
  }
}

// Returns 0 when there is no status yet or the query fails.
long WinHttpRequest::Status() const {
  DWORD status = 0;
  DWORD size = sizeof status;
  if (!::WinHttpQueryHeaders(impl_->request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
    return 0;
  return static_cast<long>(status);
}

// Returns -1 when no usable Content-Length was sent.
int64_t WinHttpRequest::ContentLength() const { return impl_->announced; }

// The first call has no buffer and only reports the byte size through ERROR_INSUFFICIENT_BUFFER.
// Any other error, such as a missing header, gives an empty result. Only the first header of that
// name is read.
std::string WinHttpRequest::Header(const std::string& name) const {
  const std::wstring wideName = Widen(name);
  DWORD size = 0;
  ::WinHttpQueryHeaders(impl_->request.get(), WINHTTP_QUERY_CUSTOM, wideName.c_str(), WINHTTP_NO_OUTPUT_BUFFER, &size,
                        WINHTTP_NO_HEADER_INDEX);
  if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
  // One spare wchar_t is allowed beyond the reported bytes; the second call reports the bytes
  // written without the terminator, so the resize trims the spare room.
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (!::WinHttpQueryHeaders(impl_->request.get(), WINHTTP_QUERY_CUSTOM, wideName.c_str(), value.data(), &size,
                             WINHTTP_NO_HEADER_INDEX))
    return {};
  value.resize(size / sizeof(wchar_t));
  return Narrow(value);
}

std::optional<std::chrono::system_clock::time_point> WinHttpRequest::LastModified() const {
  SYSTEMTIME when{};
  DWORD size = sizeof when;
  // WinHTTP parses the header's date into a SYSTEMTIME; a missing or unparsable header gives
  // nullopt.
  if (!::WinHttpQueryHeaders(impl_->request.get(), WINHTTP_QUERY_LAST_MODIFIED | WINHTTP_QUERY_FLAG_SYSTEMTIME,
                             WINHTTP_HEADER_NAME_BY_INDEX, &when, &size, WINHTTP_NO_HEADER_INDEX))
    return std::nullopt;
  FILETIME file{};
  if (!::SystemTimeToFileTime(&when, &file)) return std::nullopt;
  // 100-nanosecond steps since 1601-01-01 to seconds since 1970-01-01.
  const uint64_t ticks = (static_cast<uint64_t>(file.dwHighDateTime) << 32) | file.dwLowDateTime;
  constexpr uint64_t kEpochTicks = 116444736000000000ULL;
  // Dates before 1970 are reported as absent.
  if (ticks < kEpochTicks) return std::nullopt;
  // Dividing by 10,000,000 turns 100-nanosecond ticks into whole seconds, so sub-second parts are
  // dropped.
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::seconds((ticks - kEpochTicks) / 10000000)));
}

// Returns an empty view at the end of the body, for HEAD, and on every call after the end. The
// view points into the Exchange buffer, which the next Read overwrites.
std::string_view WinHttpRequest::Read(const WinHttpWatch& watch) {
  Impl& d = *impl_;
  if (d.ended || d.head) return {};
  d.Start();
  // Asks how many bytes are ready; OnStatus stores the count.
  if (!::WinHttpQueryDataAvailable(d.request.get(), nullptr)) FailLast();
  d.Wait(watch);
  DWORD available = 0;
  {
    std::lock_guard<std::mutex> lock(d.exchange->mutex);
    available = d.exchange->count;
  }
  DWORD got = 0;
  if (available > 0) {
    // Example: with 800,000 bytes available, want is 524,288, and the rest comes with later calls.
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(available, d.exchange->buffer.size()));
    d.Start();
    if (!::WinHttpReadData(d.request.get(), d.exchange->buffer.data(), want, nullptr)) FailLast();
    d.Wait(watch);
    std::lock_guard<std::mutex> lock(d.exchange->mutex);
    got = d.exchange->count;
  }
  // Zero bytes available or read marks the end of the body, and ended keeps later calls from
  // touching the network.
  if (got == 0) {
    d.ended = true;
    // A connection closed before the announced length is a broken transfer, not the end.
    if (d.announced >= 0 && d.received < d.announced)
      throw WinHttpFailure("Transferred a partial file: " + std::to_string(d.received) + " of " +
                               std::to_string(d.announced) + " bytes",
                           ERROR_WINHTTP_CONNECTION_ERROR, false);
    return {};
  }
  // Counted only from real data, for the partial-transfer check above.
  d.received += got;
  return std::string_view(d.exchange->buffer.data(), got);
}

}  // namespace nuv::platform
