#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "contracts/NUVException.h"

namespace nuv {

class TDownloadConfig;

enum class TWorkMode { wmRead, wmWrite };

// Progress handlers: (sender, direction, bytes so far / expected total).
using TWorkEvent = std::function<void(const void* sender, TWorkMode mode, int64_t workCount)>;
using TWorkBeginEvent = std::function<void(const void* sender, TWorkMode mode, int64_t workCountMax)>;
using TWorkEndEvent = std::function<void(const void* sender, TWorkMode mode)>;

// The download engine.
class INuvDownload {
 public:
  virtual ~INuvDownload() = default;
  // The settings, owned by the engine; the same object on every call.
  virtual TDownloadConfig& getConfig() = 0;
  virtual bool DownloadHTTP(const std::string& url, const std::string& arq) = 0;
  // DownloadHTTP, with the file checked against its published SHA-256 (64 hexadecimal digits)
  // as it arrives: a file that differs is deleted and the transfer fails with "Arquivo
  // Corrompido: Inicie a Atualização Novamente.". An empty sha256 checks nothing.
  virtual bool DownloadHTTPConferido(const std::string& url, const std::string& arq, const std::string& sha256) {
    if (!sha256.empty()) throw TNUVException("Conferência do arquivo baixado não suportada: " + arq);
    return DownloadHTTP(url, arq);
  }
  virtual bool DownloadFTP(const std::string& url, const std::string& arq) = 0;
  virtual bool DownloadISXDLL(const std::string& url, const std::string& arq) = 0;
  virtual void getMetaData(const std::string& url, std::chrono::system_clock::time_point& data,
                           int32_t& size) = 0;
  virtual void setSilencio(bool value) = 0;
  virtual void cancelar() = 0;
  virtual void setEventoOnWork(TWorkEvent handler) = 0;
  virtual void setEventoOnWorkBegin(TWorkBeginEvent handler) = 0;
  virtual void setEventoOnWorkEnd(TWorkEndEvent handler) = 0;
  virtual void setParametroEquipe(bool value) = 0;
};

}  // namespace nuv
