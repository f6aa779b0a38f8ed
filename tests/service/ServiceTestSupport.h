#pragma once
// Doubles of the contracts the host drives, and helpers to read its logs.
#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config/DownloadConfig.h"
#include "contracts/INuvAtualizaModulo.h"
#include "contracts/INuvDown.h"
#include "contracts/INuvDownload.h"
#include "contracts/NUVException.h"
#include "platform/Clock.h"
#include "platform/EventLog.h"

namespace nuv::test {

// Local wall time of today at h:m:s.ms.
inline std::chrono::system_clock::time_point LocalTime(int h, int m, int s = 0, int ms = 0) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  tm.tm_hour = h;
  tm.tm_min = m;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(ms);
}

class FixedClock : public platform::IClock {
 public:
  explicit FixedClock(std::chrono::system_clock::time_point t) : t_(t) {}
  std::chrono::system_clock::time_point Now() const override {
    std::lock_guard<std::mutex> lock(m_);
    return t_;
  }
  void Set(std::chrono::system_clock::time_point t) {
    std::lock_guard<std::mutex> lock(m_);
    t_ = t;
  }

 private:
  mutable std::mutex m_;
  std::chrono::system_clock::time_point t_;
};

// What the doubles saw, in order.
struct Journal {
  std::mutex m;
  std::vector<std::string> events;
  void Add(const std::string& e) {
    std::lock_guard<std::mutex> lock(m);
    events.push_back(e);
  }
  std::vector<std::string> Get() {
    std::lock_guard<std::mutex> lock(m);
    return events;
  }
};

struct ModuloSpec {
  std::string nome;
  std::string nomeSite;
  bool atualizar = true;
};

class FakeNuvDown : public INuvDown {
 public:
  FakeNuvDown(std::shared_ptr<Journal> j, std::vector<ModuloSpec> modulos) : j_(std::move(j)), modulos_(std::move(modulos)) {}
  TNuvDownloadModuloList createModulosFromXml(std::shared_ptr<INUVVerbose> log,
                                              std::shared_ptr<INUVProgressBar> pgbr) override {
    j_->Add(std::string("lista") + (log || pgbr ? " com sinks" : ""));
    if (falhas > 0) {
      --falhas;
      throw TNUVException("Download.csv indisponível");
    }
    TNuvDownloadModuloList out;
    for (const auto& s : modulos_) {
      auto m = std::make_unique<TNuvDownloadModulo>();
      m->nome = s.nome;
      m->nomeSite = s.nomeSite;
      m->atualizar = s.atualizar;
      out.push_back(std::move(m));
    }
    return out;
  }
  std::unique_ptr<TNuvDownloadModulo> createModuloFromXml(std::shared_ptr<INUVVerbose>, const std::string&) override {
    return nullptr;
  }
  std::string getURL() override { return "http://repo/NUV/versao/"; }

  int falhas = 0;

 private:
  std::shared_ptr<Journal> j_;
  std::vector<ModuloSpec> modulos_;
};

class FakeDownload : public INuvDownload {
 public:
  FakeDownload(std::shared_ptr<Journal> j, const std::string& ini) : j_(std::move(j)), config_(ini) {}
  TDownloadConfig& getConfig() override { return config_; }
  bool DownloadHTTP(const std::string& url, const std::string& arq) override {
    j_->Add("download " + url + " -> " + arq);
    if (url.find("falha") != std::string::npos) throw TNUVException("Erro HTTP 404");
    return true;
  }
  bool DownloadFTP(const std::string&, const std::string&) override { return false; }
  bool DownloadISXDLL(const std::string&, const std::string&) override { return false; }
  void getMetaData(const std::string&, std::chrono::system_clock::time_point&, int32_t&) override {}
  void setSilencio(bool) override {}
  void cancelar() override {}
  void setEventoOnWork(TWorkEvent) override {}
  void setEventoOnWorkBegin(TWorkBeginEvent) override {}
  void setEventoOnWorkEnd(TWorkEndEvent) override {}
  void setParametroEquipe(bool) override {}

 private:
  std::shared_ptr<Journal> j_;
  TDownloadConfig config_;
};

class FakeInstalador : public INuvAtualizaModulo {
 public:
  FakeInstalador(std::shared_ptr<Journal> j, std::string tipo, std::string nome)
      : j_(std::move(j)), tipo_(std::move(tipo)), nome_(std::move(nome)) {}
  void execute(const std::string& pasta) override {
    j_->Add(tipo_ + " " + nome_ + " em " + pasta);
    if (nome_.find("quebrado") != std::string::npos) throw TNUVException("arquivo zip corrompido");
  }

 private:
  std::shared_ptr<Journal> j_;
  std::string tipo_;
  std::string nome_;
};

// Collects the event-log entries for the life of the object.
class EventCapture {
 public:
  struct Entry {
    std::string source;
    platform::TEventType type;
    std::string text;
  };
  EventCapture() {
    platform::SetEventLogSinkForTests([this](const std::string& s, platform::TEventType t, const std::string& x) {
      std::lock_guard<std::mutex> lock(m_);
      entries_.push_back({s, t, x});
    });
  }
  ~EventCapture() { platform::SetEventLogSinkForTests(nullptr); }
  std::vector<Entry> Entries() {
    std::lock_guard<std::mutex> lock(m_);
    return entries_;
  }
  std::vector<std::string> Errors() {
    std::vector<std::string> out;
    for (const auto& e : Entries()) {
      if (e.type == platform::TEventType::Error) out.push_back(e.text);
    }
    return out;
  }

 private:
  std::mutex m_;
  std::vector<Entry> entries_;
};

// A datagram socket standing in for systemd's notification socket (NOTIFY_SOCKET).
class NotifySocket {
 public:
  // With setEnv the variable is set in this process for the life of the object.
  explicit NotifySocket(const std::string& path, bool setEnv = true);
  ~NotifySocket();
  NotifySocket(const NotifySocket&) = delete;
  NotifySocket& operator=(const NotifySocket&) = delete;
  const std::string& path() const { return path_; }
  // Every message received so far (and not yet returned).
  std::vector<std::string> Messages();
  // Waits for a message equal to text; the messages before it are consumed.
  bool WaitFor(const std::string& text, std::chrono::seconds limit = std::chrono::seconds(60));
  // Waits for a message that starts with prefix and returns it (empty when none came).
  std::string WaitForPrefix(const std::string& prefix, std::chrono::seconds limit = std::chrono::seconds(60));

 private:
  std::string path_;
  int fd_ = -1;
  bool setEnv_;
};

// A program run to its end on a pseudo-terminal of `columns` columns: its exit code and
// everything it wrote to the terminal (stdout and stderr), control sequences included.
struct TerminalRun {
  int code = -1;
  std::string output;
};
TerminalRun RunInTerminal(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                          const std::map<std::string, std::string>& env, int columns = 100);

// The messages of the activity log file, without time stamps; the file's lines must all be
// ended with CR LF and carry the time stamp pattern.
std::vector<std::string> LogMessages(const std::string& path);

}  // namespace nuv::test
