/*
 * Runs a cpp-httplib server on a background thread and sends every request through Impl::Dispatch,
 * which logs it and then picks an exact-path route, a served folder or a 404. The route and folder
 * tables, the proxy settings, the log and the stop flag live in Impl under one mutex, so the
 * setters may be called while the server runs. Stalling and trickling content providers block on
 * stopCv. The destructor raises stopping before stopping the server, so those blocked calls return
 * false and their connections end.
 */
#include "support/HttpTestServer.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace nuv::test {
namespace {

// ASCII-only lowercasing, used for the case-insensitive header-name comparisons.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Base64 with padding, used for the Basic credential of ActAsProxy. Each full three-byte group
// gives four characters. One left-over byte gives two characters plus "==", and two left-over
// bytes give three characters plus "=". For example, a 4-byte input yields 8 characters ending in
// "==".
std::string Base64(const std::string& in) {
  static const char* const kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(in[i]) << 16) |
                       (static_cast<unsigned char>(in[i + 1]) << 8) | static_cast<unsigned char>(in[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (i + 1 == in.size()) {
    const unsigned v = static_cast<unsigned char>(in[i]) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    const unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// Path part of an absolute-form target ("http://host:port/p?q" -> "/p").
std::string PathOfAbsolute(const std::string& target) {
  // A target without "://" is returned unchanged, query included. With a scheme but no slash after
  // the host, the path is "/".
  const auto scheme = target.find("://");
  if (scheme == std::string::npos) return target;
  const auto slash = target.find('/', scheme + 3);
  std::string path = slash == std::string::npos ? "/" : target.substr(slash);
  const auto q = path.find('?');
  if (q != std::string::npos) path.resize(q);
  return path;
}

}  // namespace

// Scans the headers in order, so when a header is repeated the first value wins.
std::string HttpRequestRecord::header(const std::string& name) const {
  const std::string key = Lower(name);
  for (const auto& [k, v] : headers)
    if (Lower(k) == key) return v;
  return {};
}

bool HttpRequestRecord::hasHeader(const std::string& name) const {
  const std::string key = Lower(name);
  return std::any_of(headers.begin(), headers.end(), [&](const auto& kv) { return Lower(kv.first) == key; });
}

// Each byte depends only on its absolute offset, so any range can be produced on its own. For
// example, offset 1 gives 7, and offset 4096 gives (28672 + 1) & 0xFF = 1.
std::string HttpTestServer::GeneratedBytes(int64_t offset, size_t count) {
  std::string out(count, '\0');
  for (size_t k = 0; k < count; ++k) {
    const uint64_t i = static_cast<uint64_t>(offset) + k;
    out[k] = static_cast<char>((i * 7 + i / 4096) & 0xFF);
  }
  return out;
}

// State shared by the public setters, the listener thread and the content providers; every member
// from mutex onwards is guarded by mutex.
struct HttpTestServer::Impl {
  using Route = std::function<void(const httplib::Request&, httplib::Response&)>;

  httplib::Server server;
  std::thread thread;
  int port = 0;

  mutable std::mutex mutex;
  std::condition_variable stopCv;
  bool stopping = false;
  std::map<std::string, Route> routes;
  std::vector<std::pair<std::string, std::string>> folders;  // prefix, folder
  bool proxy = false;
  std::string proxyAuth;  // expected Proxy-Authorization value, empty: none required
  std::vector<HttpRequestRecord> log;

  void Add(const std::string& path, Route route) {
    std::lock_guard lock(mutex);
    routes[path] = std::move(route);
  }

  // Waits until the server goes down; false when it does.
  void WaitForStop() {
    std::unique_lock lock(mutex);
    stopCv.wait(lock, [this] { return stopping; });
  }

  // The target falls back to the path when httplib leaves it empty. For an absolute-form target,
  // the path is stripped of scheme, host and query, so proxy requests match the same routes as
  // direct ones.
  static HttpRequestRecord Record(const httplib::Request& req) {
    HttpRequestRecord r;
    r.method = req.method;
    r.target = req.target.empty() ? req.path : req.target;
    r.path = PathOfAbsolute(req.path);
    for (const auto& [k, v] : req.headers) r.headers.emplace_back(k, v);
    r.body = req.body;
    return r;
  }

  void Dispatch(const httplib::Request& req, httplib::Response& res) {
    HttpRequestRecord rec = Record(req);
    Route route;
    std::string file;
    {
      std::lock_guard lock(mutex);
      log.push_back(rec);
      const bool absolute = rec.target.find("://") != std::string::npos;
      // Absolute-form targets get 400 unless ActAsProxy was called. When credentials are set, the
      // Proxy-Authorization header must equal proxyAuth exactly.
      if (absolute && !proxy) {
        res.status = 400;
        return;
      }
      if (absolute && !proxyAuth.empty() && rec.header("Proxy-Authorization") != proxyAuth) {
        res.status = 407;
        res.set_header("Proxy-Authenticate", "Basic realm=\"nuv\"");
        res.set_content("proxy authentication required", "text/plain");
        return;
      }
      // An exact route wins over folders. Folders are tried in the order they were added, and the
      // first matching prefix ends the search, even when its relative part contains ".." and so
      // yields no file, which gives a 404.
      const auto it = routes.find(rec.path);
      if (it != routes.end()) {
        route = it->second;
      } else {
        for (const auto& [prefix, folder] : folders) {
          if (rec.path.compare(0, prefix.size(), prefix) == 0) {
            const std::string rel = rec.path.substr(prefix.size());
            if (rel.find("..") == std::string::npos) file = folder + rel;
            break;
          }
        }
      }
    }
    if (route) {
      route(req, res);
      return;
    }
    if (!file.empty()) {
      // The stream is shared with the provider lambda, which outlives this call. On each call the
      // provider seeks to the requested offset and reads at most 256 KiB. It returns false when
      // nothing was read or the write failed, which ends the response.
      auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
      // A file that cannot be opened falls through to the 404 below.
      if (*in) {
        in->seekg(0, std::ios::end);
        const auto size = static_cast<size_t>(in->tellg());
        in->seekg(0);
        res.set_content_provider(size, "application/octet-stream",
                                 [in](size_t offset, size_t length, httplib::DataSink& sink) {
                                   std::vector<char> buf(std::min<size_t>(length, 256 * 1024));
                                   in->seekg(static_cast<std::streamoff>(offset));
                                   in->read(buf.data(), static_cast<std::streamsize>(buf.size()));
                                   const auto got = static_cast<size_t>(in->gcount());
                                   return got > 0 && sink.write(buf.data(), got);
                                 });
        return;
      }
    }
    res.status = 404;
    res.set_content("not found", "text/plain");
  }
};

HttpTestServer::HttpTestServer() : impl_(std::make_unique<Impl>()) {
  Impl* impl = impl_.get();
  // The pre-routing handler answers every request, whatever its method, so httplib's own routing
  // table is never consulted.
  impl->server.set_pre_routing_handler([impl](const httplib::Request& req, httplib::Response& res) {
    impl->Dispatch(req, res);
    return httplib::Server::HandlerResponse::Handled;
  });
  // Binding happens here, before the thread starts, so port() is valid as soon as the constructor
  // returns.
  impl->port = impl->server.bind_to_any_port("127.0.0.1");
  if (impl->port <= 0) throw std::runtime_error("HttpTestServer: cannot bind");
  impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
  // Polls once a millisecond for about five seconds. On timeout the listener is stopped and joined
  // before the throw, so no thread is left running.
  for (int waited = 0; !impl->server.is_running(); ++waited) {
    if (waited == 5000) {
      impl->server.stop();
      impl->thread.join();
      throw std::runtime_error("HttpTestServer: the server did not start");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

HttpTestServer::~HttpTestServer() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->stopCv.notify_all();
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int HttpTestServer::port() const { return impl_->port; }

std::string HttpTestServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(impl_->port) + path;
}

void HttpTestServer::ServeFolder(const std::string& prefix, const std::string& folder) {
  std::string dir = folder;
  // A trailing '/' is added so that folder + relative name forms a path; the prefix is stored as
  // given.
  if (!dir.empty() && dir.back() != '/') dir += '/';
  std::lock_guard lock(impl_->mutex);
  impl_->folders.emplace_back(prefix, dir);
}

void HttpTestServer::Serve(const std::string& path, std::string body, int status) {
  impl_->Add(path, [body = std::move(body), status](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_content(body, "application/octet-stream");
  });
}

void HttpTestServer::Redirect(const std::string& path, const std::string& location, int status) {
  impl_->Add(path, [location, status](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    res.set_header("Location", location);
    res.set_content("moved", "text/plain");
  });
}

void HttpTestServer::ServeGenerated(const std::string& path, int64_t size) {
  impl_->Add(path, [size](const httplib::Request&, httplib::Response& res) {
    // Each call produces at most 256 KiB for the offset httplib asks for, so the full body is
    // never held in memory.
    res.set_content_provider(static_cast<size_t>(size), "application/octet-stream",
                             [](size_t offset, size_t length, httplib::DataSink& sink) {
                               const std::string chunk =
                                   GeneratedBytes(static_cast<int64_t>(offset), std::min<size_t>(length, 256 * 1024));
                               return sink.write(chunk.data(), chunk.size());
                             });
  });
}

void HttpTestServer::ServeStalled(const std::string& path, std::string body, size_t after) {
  Impl* impl = impl_.get();
  auto shared = std::make_shared<const std::string>(std::move(body));
  impl_->Add(path, [impl, shared, after](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(shared->size(), "application/octet-stream",
                             [impl, shared, after](size_t offset, size_t, httplib::DataSink& sink) {
                               // The first call, at offset 0, writes bytes up to after, capped at
                               // the body size. The next call comes at offset after, blocks until
                               // the server shuts down, then aborts. For example, with a 100-byte
                               // body and after 10, ten bytes go out and then nothing more.
                               if (offset < after)
                                 return sink.write(shared->data() + offset, std::min(after, shared->size()) - offset);
                               impl->WaitForStop();
                               return false;
                             });
  });
}

void HttpTestServer::ServeDropped(const std::string& path, std::string body, size_t after) {
  auto shared = std::make_shared<const std::string>(std::move(body));
  impl_->Add(path, [shared, after](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(shared->size(), "application/octet-stream",
                             [shared, after](size_t offset, size_t, httplib::DataSink& sink) {
                               // Same split as ServeStalled, but returning false at once ends the
                               // connection right after the first after bytes.
                               if (offset < after)
                                 return sink.write(shared->data() + offset, std::min(after, shared->size()) - offset);
                               return false;
                             });
  });
}

void HttpTestServer::ServeWithHook(const std::string& path, std::string body, size_t after,
                                   std::function<void()> hook, bool stallAfterHook) {
  Impl* impl = impl_.get();
  auto shared = std::make_shared<const std::string>(std::move(body));
  // The hook sits in one slot shared by all requests to this route. It is moved out and cleared
  // before it runs, so only the first request that reaches cut calls it.
  auto pending = std::make_shared<std::function<void()>>(std::move(hook));
  impl_->Add(path, [impl, shared, after, pending, stallAfterHook](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(
        shared->size(), "application/octet-stream",
        [impl, shared, after, pending, stallAfterHook](size_t offset, size_t, httplib::DataSink& sink) {
          const size_t cut = std::min(after, shared->size());
          if (offset < cut) return sink.write(shared->data() + offset, cut - offset);
          if (*pending) {
            auto hook = std::move(*pending);
            *pending = nullptr;
            hook();
          }
          if (stallAfterHook) {
            impl->WaitForStop();
            return false;
          }
          // Without stalling, everything after cut goes out in one write.
          return sink.write(shared->data() + offset, shared->size() - offset);
        });
  });
}

void HttpTestServer::ServeTrickle(const std::string& path, std::string body, size_t chunk, int intervalMs) {
  Impl* impl = impl_.get();
  auto shared = std::make_shared<const std::string>(std::move(body));
  impl_->Add(path, [impl, shared, chunk, intervalMs](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(shared->size(), "application/octet-stream",
                             [impl, shared, chunk, intervalMs](size_t offset, size_t, httplib::DataSink& sink) {
                               {
                                 std::unique_lock lock(impl->mutex);
                                 // Every chunk, the first included, is preceded by a wait of
                                 // intervalMs, and the provider returns false if the server starts
                                 // stopping during that wait. The lock is released before the
                                 // write.
                                 if (impl->stopCv.wait_for(lock, std::chrono::milliseconds(intervalMs),
                                                           [impl] { return impl->stopping; }))
                                   return false;
                               }
                               return sink.write(shared->data() + offset, std::min(chunk, shared->size() - offset));
                             });
  });
}

void HttpTestServer::ServeChunked(const std::string& path, std::string body, size_t chunk) {
  auto shared = std::make_shared<const std::string>(std::move(body));
  impl_->Add(path, [shared, chunk](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [shared, chunk](size_t offset, httplib::DataSink& sink) {
      // httplib passes the running total of written bytes as offset; at the end, done() closes the
      // chunked body.
      if (offset >= shared->size()) {
        sink.done();
        return true;
      }
      return sink.write(shared->data() + offset, std::min(chunk, shared->size() - offset));
    });
  });
}

void HttpTestServer::Handle(const std::string& path, Handler handler) {
  // The handler sees a fresh record of the request and a reply preset to 200 with an octet-stream
  // type. The reply's headers are copied onto the response.
  impl_->Add(path, [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
    HttpReply reply;
    handler(Impl::Record(req), reply);
    res.status = reply.status;
    for (const auto& [k, v] : reply.headers) res.set_header(k, v);
    res.set_content(reply.body, reply.contentType);
  });
}

void HttpTestServer::ActAsProxy(const std::string& user, const std::string& password) {
  std::lock_guard lock(impl_->mutex);
  impl_->proxy = true;
  // With both user and password empty, absolute targets need no credentials. Otherwise the
  // expected value is "Basic " plus the Base64 of "user:password", even when only one of the two
  // is given.
  impl_->proxyAuth = user.empty() && password.empty() ? std::string() : "Basic " + Base64(user + ":" + password);
}

std::vector<HttpRequestRecord> HttpTestServer::Requests() const {
  std::lock_guard lock(impl_->mutex);
  // Returns a copy, so the caller can inspect it while requests keep arriving.
  return impl_->log;
}

void HttpTestServer::ClearRequests() {
  std::lock_guard lock(impl_->mutex);
  impl_->log.clear();
}

}  // namespace nuv::test
