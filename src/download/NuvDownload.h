#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "config/DownloadConfig.h"
#include "contracts/INuvDownload.h"
#include "net/Http.h"

namespace nuv {

// The download engine: brings one published file to a local path over plain HTTP, through
// the accelerator plug-in, from the internal file share, over FTP or through the system's
// URL download.
class TNuvDownload : public INuvDownload {
 public:
  // Executable of the accelerator plug-in, looked up in the current directory.
  static constexpr const char* ACELERADOR_FILENAME = "download_pluguin.exe";
  // Destinations starting with this text never use the accelerator.
  static constexpr const char* PREFIXO_SEM_ACELERADOR = "NUVAliquotas";
  static constexpr long PORTA_PROXY_PADRAO = 80;
  // Built-in account of the maker's FTP server (the host is the NUV_FTP_HOST setting).
  static constexpr const char* FTP_USUARIO = "Rekon_Sultavemb";
  static constexpr const char* FTP_SENHA = "k#w8m%";
  static constexpr long FTP_PORTA = 21;
  // Connection time-out of every HTTP and FTP transfer.
  static constexpr long TEMPO_CONEXAO_MS = 30000;

  TNuvDownload();
  // With settings loaded elsewhere (tests, tools); the engine owns them.
  explicit TNuvDownload(std::unique_ptr<TDownloadConfig> config);
  ~TNuvDownload() override;
  TNuvDownload(const TNuvDownload&) = delete;
  TNuvDownload& operator=(const TNuvDownload&) = delete;

  TDownloadConfig& getConfig() override;
  bool DownloadHTTP(const std::string& url, const std::string& arq) override;
  bool DownloadHTTPConferido(const std::string& url, const std::string& arq, const std::string& sha256) override;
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

  // Fills the proxy parameters of an HTTP transfer from the settings. A port that is not a
  // number throws std::invalid_argument.
  void setupProxy(net::HttpOptions& http);
  // Size that the FTP server reported for the last file of DownloadFTP.
  int32_t getTamanho() const { return FTamanho; }
  // Local folder (with a trailing '/') that holds the internal share's copy of the files for
  // a user domain and a URL: \\server\share\folder\ is found as FileServerSetting()/share/folder/.
  static std::string PastaRede(const std::string& dominio, const std::string& url);

 private:
  bool DownloadHTTPNormal(const std::string& url, const std::string& arq);
  bool DownloadHTTPAcelerador(const std::string& url, const std::string& arq);
  bool DownloadRede(const std::string& url, const std::string& arq);
  net::HttpOptions NovasOpcoesHttp();
  // Ends a transfer whose file differs from the expected SHA-256: the file is deleted.
  void ConfereSha256(const std::string& obtido, const std::string& arq);

  std::unique_ptr<TDownloadConfig> FConfig;
  int32_t FTamanho = 0;
  bool FSilencio = false;
  TWorkEvent FEventoOnWork;
  TWorkEndEvent FEventoOnWorkEnd;
  TWorkBeginEvent FEventoOnWorkBegin;
  bool FCancelar = false;
  bool FParametroEquipe = false;
  // SHA-256 (lower-case hex) the file of the running transfer must have; empty: none.
  std::string FSha256Esperado;
};

}  // namespace nuv
