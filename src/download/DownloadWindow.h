#pragma once
#include <memory>
#include <mutex>
#include <string>

#include "download/ProgressBarControl.h"

namespace nuv {

// A text line of a display; its text may be read and written from any thread.
class TLabel {
 public:
  std::string GetCaption() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return caption_;
  }
  void SetCaption(const std::string& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    caption_ = value;
  }

 private:
  mutable std::mutex mutex_;
  std::string caption_;
};

// The download window of the desktop download tool: a title line, a message line and the
// module progress bar. The service has none.
struct TfDownload {
  TLabel lbMsg1;
  TLabel lbMsg2;
  std::shared_ptr<IProgressBarControl> progressbarModulo = std::make_shared<TProgressBarControl>();
};

// The process's download window; empty unless a display program set it.
std::shared_ptr<TfDownload> GetFDownload();
void SetFDownload(std::shared_ptr<TfDownload> window);

}  // namespace nuv
