/*
 * Holds the process-wide download window pointer behind a mutex; the getter returns a shared copy
 * that keeps the window alive for its holder.
 */
#include "download/DownloadWindow.h"

namespace nuv {
namespace {
std::mutex g_mutex;
std::shared_ptr<TfDownload> g_fDownload;
}  // namespace

std::shared_ptr<TfDownload> GetFDownload() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_fDownload;
}

void SetFDownload(std::shared_ptr<TfDownload> window) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_fDownload = std::move(window);
}

}  // namespace nuv
