// Installs a large module archive (about 300 MB in about 2,000 files, compressible and
// incompressible content) with the zip installer, once reading it with libzip and once with
// our own zlib reader, and extracts it with `unzip -o -q`, the three in turn (the order
// rotating from round to round), each into a folder that already holds an installed copy of
// every file (so every file is replaced: ours swaps each one for a staged copy, unzip
// overwrites it). Each run is a child process, so that its wall time and its peak resident
// memory are its own. Prints, for each reader, the median time ratio ours/unzip and our
// peak RSS.
//
// Usage: zip_install_bench [work folder] [rounds]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "contracts/NuvDownloadModulo.h"
#include "installers/NuvAtualizaModuloZip.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 2000;
constexpr uint64_t kTargetBytes = 420ull * 1024 * 1024;  // gives an archive of about 300 MB

// The module's content: every third file text-like, the others random bytes.
void WriteContent(const std::string& folder) {
  fs::create_directories(folder);
  std::mt19937_64 gen(42);
  const uint64_t average = kTargetBytes / kFiles;
  std::vector<char> buf;
  for (int i = 0; i < kFiles; ++i) {
    const uint64_t size = average / 4 + gen() % (average * 3 / 2 + 1);
    buf.resize(size);
    if (i % 3 != 0) {
      for (uint64_t p = 0; p < size; p += 8) {
        const uint64_t r = gen();
        const size_t n = std::min<uint64_t>(8, size - p);
        std::copy_n(reinterpret_cast<const char*>(&r), n, buf.data() + p);
      }
    } else {
      static const char* const words[] = {"modulo ", "versao ", "cliente ", "nota ", "fiscal ",
                                          "produto ", "estoque ", "\r\n", "valor=", "12345 "};
      uint64_t p = 0;
      while (p < size) {
        const char* w = words[gen() % 10];
        for (; *w && p < size; ++w) buf[p++] = *w;
      }
    }
    std::ofstream out(folder + "/arquivo" + std::to_string(i) + (i % 3 ? ".bin" : ".txt"), std::ios::binary);
    out.write(buf.data(), static_cast<std::streamsize>(size));
  }
}

void MakeArchive(const std::string& content, const std::string& archive) {
  int code = 0;
  zip_t* za = zip_open(archive.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!za) throw std::runtime_error("zip_open");
  for (const auto& e : fs::directory_iterator(content)) {
    zip_source_t* src = zip_source_file(za, e.path().c_str(), 0, -1);
    if (!src || zip_file_add(za, e.path().filename().c_str(), src, ZIP_FL_ENC_UTF_8) < 0) {
      throw std::runtime_error("zip_file_add");
    }
  }
  if (zip_close(za) != 0) throw std::runtime_error(zip_strerror(za));
}

struct Measure {
  double seconds = 0;
  long maxRssKiB = 0;
  int status = 0;
};

// Runs fn in a child process.
template <typename Fn>
Measure InChild(Fn fn) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) _exit(fn());
  Measure m;
  struct rusage ru {};
  wait4(pid, &m.status, 0, &ru);
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.maxRssKiB = ru.ru_maxrss;
  return m;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string work = argc > 1 ? argv[1] : "/tmp/nuv_zip_bench";
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  const std::string archive = work + "/modulo.zip";
  if (!fs::exists(archive)) {
    std::cout << "generating " << archive << " ..." << std::endl;
    WriteContent(work + "/content");
    MakeArchive(work + "/content", archive);
    fs::remove_all(work + "/content");
  }
  std::cout << "archive: " << fs::file_size(archive) / (1024 * 1024) << " MiB" << std::endl;
  // The installed module, linked into each round's folders (neither tool writes into an
  // installed file: ours renames it to ".old", unzip removes it before writing).
  const std::string installed = work + "/installed";
  if (!fs::exists(installed)) {
    const std::string cmd = "unzip -o -q '" + archive + "' -d '" + installed + "'";
    if (std::system(cmd.c_str()) != 0) {
      std::cerr << "cannot extract the installed copy" << std::endl;
      return 1;
    }
  }
  auto linkInstalled = [&](const std::string& folder) {
    for (const auto& e : fs::directory_iterator(installed)) {
      fs::create_hard_link(e.path(), folder + "/" + e.path().filename().string());
    }
  };

  const char* const kReaders[] = {"libzip", "zlib"};
  std::vector<double> ours[2], theirs, ratios[2];
  long peakRss[2] = {0, 0};
  for (int r = 0; r < rounds; ++r) {
    const std::string dirs[3] = {work + "/ours-libzip", work + "/ours-zlib", work + "/unzip"};
    for (const auto& d : dirs) {
      fs::remove_all(d);
      fs::create_directories(d);
      linkInstalled(d);
    }
    fs::create_hard_link(archive, dirs[0] + "/modulo.zip");
    fs::create_hard_link(archive, dirs[1] + "/modulo.zip");
    ::sync();
    auto runOurs = [&](int reader) {
      return InChild([&] {
        try {
          // The installer reads the archive with the reader the environment names.
          ::setenv("NUV_ZIP_READER", kReaders[reader], 1);
          nuv::TNuvDownloadModulo modulo;
          modulo.nome = "modulo.zip";
          nuv::TNuvAtualizaModuloZip installer(modulo, nullptr);
          installer.execute(dirs[reader] + "/");
          return 0;
        } catch (const std::exception& e) {
          std::cerr << e.what() << std::endl;
          return 1;
        }
      });
    };
    auto runUnzip = [&] {
      return InChild([&] {
        execlp("unzip", "unzip", "-o", "-q", archive.c_str(), "-d", dirs[2].c_str(), static_cast<char*>(nullptr));
        return 127;
      });
    };
    Measure m[3];
    for (int k = 0; k < 3; ++k) {
      const int which = (r + k) % 3;
      m[which] = which == 2 ? runUnzip() : runOurs(which);
      ::sync();
    }
    for (int k = 0; k < 3; ++k) {
      if (m[k].status != 0) {
        std::cerr << "round " << r << " failed: " << (k == 2 ? "unzip" : kReaders[k]) << " status " << m[k].status
                  << std::endl;
        return 1;
      }
    }
    theirs.push_back(m[2].seconds);
    for (int k = 0; k < 2; ++k) {
      ours[k].push_back(m[k].seconds);
      ratios[k].push_back(m[k].seconds / m[2].seconds);
      peakRss[k] = std::max(peakRss[k], m[k].maxRssKiB);
    }
    std::printf("round %d: libzip %.3f s (peak RSS %.1f MiB), zlib %.3f s (peak RSS %.1f MiB), unzip %.3f s "
                "(peak RSS %.1f MiB)\n",
                r, m[0].seconds, m[0].maxRssKiB / 1024.0, m[1].seconds, m[1].maxRssKiB / 1024.0, m[2].seconds,
                m[2].maxRssKiB / 1024.0);
  }
  for (const char* d : {"/ours-libzip", "/ours-zlib", "/unzip"}) fs::remove_all(work + d);
  std::printf("median unzip %.3f s\n", Median(theirs));
  for (int k = 0; k < 2; ++k) {
    std::printf("%-6s reader: median %.3f s, median ratio ours/unzip %.3f (target <= 1.0), peak RSS %.1f MiB "
                "(target < 32 MiB)\n",
                kReaders[k], Median(ours[k]), Median(ratios[k]), peakRss[k] / 1024.0);
  }
  return 0;
}
