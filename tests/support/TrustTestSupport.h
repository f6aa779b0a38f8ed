#pragma once
#include <memory>
#include <string>

#include "support/PythonServer.h"
#include "support/TempDir.h"

namespace nuv::test {

// Runs a shell command line; throws with the command when it does not exit with 0.
void RunCommand(const std::string& commandLine);
// The standard output of a shell command line.
std::string CommandOutput(const std::string& commandLine);
// The SHA-256 of some bytes as the system's sha256sum tool gives it (lower-case hex).
std::string Sha256Sum(const std::string& bytes);

// A minisign key pair made by the real minisign tool (no password), in a folder of its own.
class MinisignKey {
 public:
  MinisignKey();
  // The public key file as minisign writes it ("untrusted comment:" line and base64 line).
  std::string PublicKeyFile() const;
  // Its base64 line alone.
  std::string PublicKeyLine() const;
  // The ".minisig" text for `bytes`: prehashed ("ED", minisign's default) or, with `legacy`,
  // the pure form ("Ed").
  std::string Sign(const std::string& bytes, bool legacy = false,
                   const std::string& trustedComment = "lista de teste") const;

 private:
  TempDir dir_;
};

// A throwaway certificate authority and a server certificate it issued for the subject
// alternative names `san` (127.0.0.1 and localhost by default), made with the openssl command line.
class TestCa {
 public:
  explicit TestCa(const std::string& san = "IP:127.0.0.1,DNS:localhost");
  std::string caFile() const { return dir_.file("ca.pem"); }
  std::string certFile() const { return dir_.file("server.pem"); }
  std::string keyFile() const { return dir_.file("server.key"); }

 private:
  TempDir dir_;
};

// The files of a folder served over HTTPS on 127.0.0.1 with a certificate of `ca`
// (tests/support/https_server.py).
class HttpsTestServer {
 public:
  HttpsTestServer(const TestCa& ca, const std::string& root);
  int port() const { return server_->port(); }
  // "https://127.0.0.1:<port>" + path.
  std::string url(const std::string& path) const;

 private:
  std::unique_ptr<PythonServer> server_;
};

}  // namespace nuv::test
