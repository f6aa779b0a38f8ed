#pragma once
#include <memory>
#include <string>

#include "config/DownloadConfig.h"
#include "contracts/INuvDownload.h"

namespace nuv {

// The download engine.
class TNuvDownload : public INuvDownload {
 public:
  TNuvDownload();
  ~TNuvDownload() override;

  TDownloadConfig& getConfig() override;
  bool DownloadHTTP(const std::string& url, const std::string& arq) override;
  bool DownloadFTP(const std::string& url, const std::string& arq) override;
  bool DownloadISXDLL(const std::string& url, const std::string& arq) override;
  void getMetaData(const std::string& url, std::chrono::system_clock::time_point& data,
                   int32_t& size) override;
  void setSilencio(bool value) override;
  void cancelar() override;
  void setEventoOnWork(TWorkEvent handler) override;
  void setEventoOnWorkBegin(TWorkBeginEvent handler) override;
  void setEventoOnWorkEnd(TWorkEndEvent handler) override;
  void setParametroEquipe(bool value) override;

  // (Fields and internal operations are declared by the implementation.)
 private:
  std::unique_ptr<TDownloadConfig> FConfig;
};

}  // namespace nuv
