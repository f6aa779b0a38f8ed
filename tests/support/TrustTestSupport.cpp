/*
 * Test helpers that drive real command-line tools through the shell: sha256sum for digests,
 * minisign for key pairs and signatures, and openssl for a small certificate authority. Each key
 * or certificate set lives in its own TempDir, so its files go when the object does.
 * HttpsTestServer ties a TestCa to the https_server.py script through PythonServer, passing the
 * served root and the server certificate and key that the CA issued.
 */
#include "support/TrustTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

namespace nuv::test {
namespace {

std::string Quote(const std::string& s) {
  std::string out = "'";
  // A single quote closes the quoted string, adds an escaped quote and reopens it, so it's becomes
  // 'it'\''s'.
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

void RunCommand(const std::string& commandLine) {
  // The subshell makes the redirections cover a whole chain of && commands. Reading stdin from
  // /dev/null keeps a tool from waiting for input.
  const int rc = std::system(("( " + commandLine + " ) >/dev/null 2>&1 </dev/null").c_str());
  if (rc != 0) throw std::runtime_error("command failed (" + std::to_string(rc) + "): " + commandLine);
}

std::string CommandOutput(const std::string& commandLine) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(commandLine.c_str(), "r"), pclose);
  if (!pipe) throw std::runtime_error("cannot run: " + commandLine);
  std::string out;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, pipe.get())) > 0;) out.append(buf, n);
  return out;
}

std::string Sha256Sum(const std::string& bytes) {
  TempDir d;
  WriteFile(d.file("f"), bytes);
  // sha256sum prints the 64 hex digits of the 256-bit digest before the file name, so the first 64
  // characters are the digest.
  return CommandOutput("sha256sum " + Quote(d.file("f"))).substr(0, 64);
}

MinisignKey::MinisignKey() {
  RunCommand("minisign -G -W -p " + Quote(dir_.file("key.pub")) + " -s " + Quote(dir_.file("key.sec")));
}

std::string MinisignKey::PublicKeyFile() const { return ReadFile(dir_.file("key.pub")); }

std::string MinisignKey::PublicKeyLine() const {
  const std::string text = PublicKeyFile();
  // The base64 key is the second line of the file, after the untrusted comment line.
  const auto start = text.find('\n') + 1;
  const auto end = text.find('\n', start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string MinisignKey::Sign(const std::string& bytes, bool legacy, const std::string& trustedComment) const {
  const std::string file = dir_.file("signed");
  WriteFile(file, bytes);
  RunCommand("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + Quote(dir_.file("key.sec")) + " -m " +
             Quote(file) + " -x " + Quote(file + ".minisig") + " -t " + Quote(trustedComment));
  return ReadFile(file + ".minisig");
}

TestCa::TestCa(const std::string& san) {
  const std::string d = dir_.path();
  RunCommand("cd " + Quote(d) +
             " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj '/CN=NUV Teste CA'"
             " && openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj '/CN=127.0.0.1'"
             " && printf 'subjectAltName=" + san + "\\n' > ext.cnf"
             " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2"
             " -extfile ext.cnf");
}

HttpsTestServer::HttpsTestServer(const TestCa& ca, const std::string& root)
    : server_(std::make_unique<PythonServer>(
          "https_server.py",
          std::vector<std::string>{"--root", root, "--cert", ca.certFile(), "--key", ca.keyFile()})) {}

std::string HttpsTestServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port()) + path;
}

}  // namespace nuv::test
