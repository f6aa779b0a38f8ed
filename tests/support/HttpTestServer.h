#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace nuv::test {

// One request as the server received it.
struct HttpRequestRecord {
  std::string method;
  std::string target;  // as sent: "/a/b" or, to a proxy, "http://host:port/a/b"
  std::string path;    // path part of the target, without query
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // Value of the first header of that name (case-insensitive); empty when absent.
  std::string header(const std::string& name) const;
  bool hasHeader(const std::string& name) const;
};

// What a programmable route answers.
struct HttpReply {
  int status = 200;
  std::string body;
  std::string contentType = "application/octet-stream";
  std::vector<std::pair<std::string, std::string>> headers;
};

// A loopback HTTP/1.1 server on 127.0.0.1 with a free port, running in a background thread
// for the life of the object. Routes are matched on the exact path (no query); folders are
// matched on a path prefix. Everything unmatched answers 404. Every request is logged.
class HttpTestServer {
 public:
  using Handler = std::function<void(const HttpRequestRecord&, HttpReply&)>;

  HttpTestServer();
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  int port() const;
  // "http://127.0.0.1:<port>" + path.
  std::string url(const std::string& path) const;

  // GET/HEAD prefix + relative name -> the file folder + relative name, streamed from disk.
  void ServeFolder(const std::string& prefix, const std::string& folder);
  // A fixed answer.
  void Serve(const std::string& path, std::string body, int status = 200);
  void Redirect(const std::string& path, const std::string& location, int status = 302);
  // size bytes of GeneratedBytes content, produced on the fly (large bodies, no memory).
  void ServeGenerated(const std::string& path, int64_t size);
  // Announces the whole body, sends its first `after` bytes, then sends nothing more and keeps
  // the connection open until the server is destroyed.
  void ServeStalled(const std::string& path, std::string body, size_t after);
  // Announces the whole body, sends its first `after` bytes, then closes the connection.
  void ServeDropped(const std::string& path, std::string body, size_t after);
  // Announces the whole body, sends its first `after` bytes, then calls `hook` once (on the
  // server's thread, while the client waits for the rest), then sends the rest or, with
  // `stallAfterHook`, nothing more until the server is destroyed.
  void ServeWithHook(const std::string& path, std::string body, size_t after, std::function<void()> hook,
                     bool stallAfterHook = false);
  // Announces the whole body and sends it `chunk` bytes at a time, one chunk every
  // `intervalMs` milliseconds (a slow line).
  void ServeTrickle(const std::string& path, std::string body, size_t chunk, int intervalMs);
  // The body without a Content-Length (chunked transfer encoding), in pieces of `chunk` bytes.
  void ServeChunked(const std::string& path, std::string body, size_t chunk = 4096);
  // Anything else.
  void Handle(const std::string& path, Handler handler);

  // Forward-proxy behaviour: requests whose target is absolute ("http://host/path") are
  // answered from this server's own routes by their path. With credentials, such a request
  // without the matching "Proxy-Authorization: Basic ..." header gets 407.
  void ActAsProxy(const std::string& user = {}, const std::string& password = {});

  std::vector<HttpRequestRecord> Requests() const;
  void ClearRequests();

  // The deterministic content of ServeGenerated: byte at offset i is (i * 7 + i / 4096) & 0xFF.
  static std::string GeneratedBytes(int64_t offset, size_t count);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace nuv::test
