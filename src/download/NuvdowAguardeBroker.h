#pragma once
#include <memory>
#include <string>

#include "contracts/INUVAguarde.h"
#include "download/DownloadWindow.h"

namespace nuv {

// Wait display over the download window: title, message and module progress bar. When the
// process has no download window (the service), reads give empty texts, writes are dropped
// and the progress bar does nothing; nothing fails or blocks.
class TNuvdowAguardeBroker : public INUVAguarde {
 public:
  // Over the process's download window (GetFDownload()).
  TNuvdowAguardeBroker();
  explicit TNuvdowAguardeBroker(std::shared_ptr<TfDownload> window);

  void HideNUVAguarde() override;
  void ShowNUVAguarde() override;
  std::string GetMensagem() override;
  void SetMensagem(const std::string& value) override;
  std::string GetTitulo() override;
  void SetTitulo(const std::string& value) override;
  std::shared_ptr<INUVProgressBar> GetPgbr() override;

 private:
  std::shared_ptr<TfDownload> window_;
  std::shared_ptr<INUVProgressBar> pgbr;
};

}  // namespace nuv
