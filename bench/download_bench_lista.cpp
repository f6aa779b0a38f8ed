// Memory and CPU time of building the module list from a large published "Download.csv",
// fetched from a loopback server running in a child process.
//
//   download_bench_lista [lines] [name-length]      (defaults: 1000000 lines, names of 50)
//
// Every line names a module that is not installed (the costly case: each one is looked for
// beside the executable). Prints the list size, the entries, the wall and CPU time and the
// peak resident memory of the process (the server child excluded).
#include <httplib.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "catalogue/NuvDown.h"

namespace {

[[noreturn]] void RunServer(int out, std::string body) {
  httplib::Server server;
  server.Get("/Web/NUV/versao/Download.csv", [&body](const httplib::Request&, httplib::Response& res) {
    res.set_content(body, "text/plain");
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  if (::write(out, &port, sizeof port) != sizeof port) _exit(1);
  ::close(out);
  server.listen_after_bind();
  _exit(0);
}

// The published list, made in the server child only: the measured process holds no copy.
std::string ListText(long lines, long nameLength) {
  std::string body;
  const std::string pad(static_cast<size_t>(nameLength > 12 ? nameLength - 12 : 0), 'x');
  char number[32];
  body.reserve(static_cast<size_t>(lines) * static_cast<size_t>(nameLength + 16));
  for (long i = 0; i < lines; ++i) {
    std::snprintf(number, sizeof number, "%08ld", i);
    body += "M" + pad + number + ".zip;1.2.3." + std::to_string(i % 1000) + "\r\n";
  }
  return body;
}

// Bytes of the list ListText makes.
size_t ListBytes(long lines, long nameLength) {
  size_t total = 0;
  const size_t fixed = 1 + static_cast<size_t>(nameLength > 12 ? nameLength - 12 : 0) + 8 + 5 + 6 + 2;
  for (long i = 0; i < lines; ++i) total += fixed + std::to_string(i % 1000).size();
  return total;
}

double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
  const long lines = argc > 1 ? std::atol(argv[1]) : 1000000;
  const long nameLength = argc > 2 ? std::atol(argv[2]) : 50;

  int fds[2];
  if (::pipe(fds) != 0) return 1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    RunServer(fds[1], ListText(lines, nameLength));
  }
  ::close(fds[1]);
  int port = 0;
  if (::read(fds[0], &port, sizeof port) != sizeof port) return 1;
  ::close(fds[0]);

  char folderTemplate[] = "/tmp/nuv-bench-lista-XXXXXX";
  if (::mkdtemp(folderTemplate) == nullptr) return 1;
  const std::string folder = folderTemplate;
  for (int i = 0; i < 200; ++i) std::ofstream(folder + "/Instalado" + std::to_string(i) + ".exe") << "x";
  ::setenv("NUV_URL_SITE", ("http://127.0.0.1:" + std::to_string(port) + "/Web").c_str(), 1);

  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  const auto start = std::chrono::steady_clock::now();
  size_t entries = 0;
  {
    nuv::TNuvDown catalogue(nuv::TNuvDownRepositorio::REPO_VERSAO, folder + "/");
    entries = catalogue.createModulosFromXml(nullptr, nullptr).size();
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage after{};
  ::getrusage(RUSAGE_SELF, &after);

  ::kill(child, SIGTERM);
  ::waitpid(child, nullptr, 0);
  std::filesystem::remove_all(folder);

  const double cpu = Seconds(after.ru_utime) + Seconds(after.ru_stime) - Seconds(before.ru_utime) - Seconds(before.ru_stime);
  const size_t listBytes = ListBytes(lines, nameLength);
  std::printf("list: %zu bytes, %ld lines; entries: %zu\n", listBytes, lines, entries);
  std::printf("wall: %.2f s  cpu: %.2f s  peak RSS: %.1f MiB\n", wall, cpu, static_cast<double>(after.ru_maxrss) / 1024.0);
  return 0;
}
