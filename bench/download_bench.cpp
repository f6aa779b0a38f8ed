// Wall time of one HTTP download by the engine against the curl command-line tool, from a
// loopback server running in a child process, and the engine's peak resident memory. The
// engine runs twice per round: as for a list line without a hash, and with the file's SHA-256
// in the list (checked as the bytes arrive); "hash cost" is the ratio of the two.
//
//   download_bench [rounds] [size-MiB ...]      (defaults: 3 rounds of 256, 1024 and 2048 MiB)
//
// Each round downloads the file once with each client, alternating which goes first.
#include <httplib.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/DownloadConfig.h"
#include "download/NuvDownload.h"
#include "net/Sha256.h"

namespace {

using Clock = std::chrono::steady_clock;

// Serves /file?size=N with N bytes of a fixed pattern; writes its port to `out` and serves
// until killed.
[[noreturn]] void RunServer(int out) {
  httplib::Server server;
  static std::string block(1 << 20, '\0');
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7);
  server.Get("/file", [](const httplib::Request& req, httplib::Response& res) {
    const size_t size = std::stoull(req.get_param_value("size"));
    res.set_content_provider(size, "application/octet-stream",
                             [](size_t offset, size_t length, httplib::DataSink& sink) {
                               const size_t start = offset % block.size();
                               const size_t n = std::min(length, block.size() - start);
                               return sink.write(block.data() + start, n);
                             });
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  if (write(out, &port, sizeof port) != static_cast<ssize_t>(sizeof port)) _exit(1);
  close(out);
  server.listen_after_bind();
  _exit(0);
}

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double RunCurl(const std::string& url, const std::string& dest) {
  const auto t0 = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execlp("curl", "curl", "-s", "-f", "-o", dest.c_str(), url.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const auto t1 = Clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "curl failed\n");
    std::exit(1);
  }
  return Seconds(t0, t1);
}

// CPU time (user + system, every thread) of this process so far.
double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Wall time; `cpu` receives the CPU time the engine spent.
double RunOurs(nuv::TNuvDownload& engine, const std::string& url, const std::string& dest, double& cpu,
               const std::string& sha256 = {}) {
  const double c0 = CpuSeconds();
  const auto t0 = Clock::now();
  engine.DownloadHTTPConferido(url, dest, sha256);
  const double wall = Seconds(t0, Clock::now());
  cpu = CpuSeconds() - c0;
  return wall;
}

// The SHA-256 of the server's first `size` bytes.
std::string ExpectedSha256(long long size) {
  std::string block(1 << 20, '\0');
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7);
  nuv::net::Sha256 hash;
  for (long long done = 0; done < size;) {
    const size_t n = static_cast<size_t>(std::min<long long>(size - done, static_cast<long long>(block.size())));
    hash.Update(block.data(), n);
    done += static_cast<long long>(n);
  }
  return hash.HexFinal();
}

off_t SizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  if (rounds < 1) rounds = 1;
  std::vector<long long> sizesMiB;
  for (int i = 2; i < argc; ++i) sizesMiB.push_back(std::atoll(argv[i]));
  if (sizesMiB.empty()) sizesMiB = {256, 1024, 2048};

  int fds[2];
  if (pipe(fds) != 0) return 1;
  const pid_t server = fork();
  if (server == 0) {
    close(fds[0]);
    RunServer(fds[1]);
  }
  close(fds[1]);
  int port = 0;
  if (read(fds[0], &port, sizeof port) != static_cast<ssize_t>(sizeof port)) return 1;
  close(fds[0]);

  char tmpl[] = "/tmp/nuvbench.XXXXXX";
  const std::string dir = mkdtemp(tmpl) ? std::string(tmpl) + "/" : std::string("/tmp/");
  const std::string dest = dir + "download.bin";
  auto config = std::make_unique<nuv::TDownloadConfig>(dir + "Download.ini");
  nuv::TNuvDownload engine(std::move(config));

  std::printf("%-8s %6s %10s %14s %10s %8s %13s %10s %14s\n", "size", "rounds", "ours (s)", "ours+sha (s)", "curl (s)",
              "ratio", "ratio w/ sha", "hash cost", "cpu w/ sha/w/o");
  for (const long long mib : sizesMiB) {
    const long long bytes = mib * 1024 * 1024;
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/file?size=" + std::to_string(bytes);
    const std::string sha256 = ExpectedSha256(bytes);
    std::vector<double> ours, oursSha, curl, ratios, ratiosSha, costs, cpuCosts;
    for (int r = 0; r < rounds; ++r) {
      double t[3] = {0, 0, 0};  // ours, ours with the hash, curl; the order turns every round
      double cpu[2] = {0, 0};
      for (int k = 0; k < 3; ++k) {
        const int who = (r + k) % 3;
        if (who == 0)
          t[0] = RunOurs(engine, url, dest, cpu[0]);
        else if (who == 1)
          t[1] = RunOurs(engine, url, dest, cpu[1], sha256);
        else
          t[2] = RunCurl(url, dest);
        if (SizeOf(dest) != bytes) {
          std::fprintf(stderr, "%s: wrong size\n", who == 2 ? "curl" : "ours");
          return 1;
        }
        std::remove(dest.c_str());
      }
      ours.push_back(t[0]);
      oursSha.push_back(t[1]);
      curl.push_back(t[2]);
      ratios.push_back(t[0] / t[2]);
      ratiosSha.push_back(t[1] / t[2]);
      costs.push_back(t[1] / t[0]);
      cpuCosts.push_back(cpu[1] / cpu[0]);
    }
    std::printf("%-8s %6d %10.3f %14.3f %10.3f %8.3f %13.3f %10.3f %14.3f\n", (std::to_string(mib) + "MiB").c_str(),
                rounds, Median(ours), Median(oursSha), Median(curl), Median(ratios), Median(ratiosSha), Median(costs),
                Median(cpuCosts));
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("peak RSS (engine process): %.1f MiB\n", usage.ru_maxrss / 1024.0);

  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  std::remove((dir + "Download.ini").c_str());
  rmdir(dir.c_str());
  return 0;
}
