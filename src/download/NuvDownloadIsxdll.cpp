/*
 * Passes the URL and destination path straight to net::UrlDownloadToFile.
 */
#include "download/NuvDownloadIsxdll.h"

#include "net/UrlDownload.h"

namespace nuv {

bool TNUVDownload_ISXDLL::Download(const std::string& url, const std::string& arq) {
  net::UrlDownloadToFile(url, arq);
  return true;
}

}  // namespace nuv
