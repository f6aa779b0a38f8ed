/*
 * Implements the wait display over the download window's labels, lbMsg1 for the title and lbMsg2
 * for the message, checking for a null window before each read or write.
 */
#include "download/NuvdowAguardeBroker.h"

#include "download/NUVProgressBarADV.h"

namespace nuv {

TNuvdowAguardeBroker::TNuvdowAguardeBroker() : TNuvdowAguardeBroker(GetFDownload()) {}

TNuvdowAguardeBroker::TNuvdowAguardeBroker(std::shared_ptr<TfDownload> window)
    : window_(std::move(window)) {}

void TNuvdowAguardeBroker::HideNUVAguarde() {}

void TNuvdowAguardeBroker::ShowNUVAguarde() {}

std::string TNuvdowAguardeBroker::GetMensagem() {
  return window_ ? window_->lbMsg2.GetCaption() : std::string();
}

void TNuvdowAguardeBroker::SetMensagem(const std::string& value) {
  if (window_) window_->lbMsg2.SetCaption(value);
}

std::string TNuvdowAguardeBroker::GetTitulo() {
  return window_ ? window_->lbMsg1.GetCaption() : std::string();
}

void TNuvdowAguardeBroker::SetTitulo(const std::string& value) {
  if (window_) window_->lbMsg1.SetCaption(value);
}

// The adapter is built on the first call and the same one is returned afterwards. Without a window
// it wraps a null control, and it is always created with positionZeroOnMax set to true.
std::shared_ptr<INUVProgressBar> TNuvdowAguardeBroker::GetPgbr() {
  if (!pgbr) {
    pgbr = TNUVProgressBarNuvdownloadBroker::Create(window_ ? window_->progressbarModulo : nullptr, true);
  }
  return pgbr;
}

}  // namespace nuv
