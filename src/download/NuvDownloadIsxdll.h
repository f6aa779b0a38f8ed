#pragma once
#include <string>

namespace nuv {

// The system's URL-to-file download.
class INUVDownload_ISXDLL {
 public:
  virtual ~INUVDownload_ISXDLL() = default;
  virtual bool Download(const std::string& url, const std::string& arq) = 0;
};

class TNUVDownload_ISXDLL : public INUVDownload_ISXDLL {
 public:
  // Always true: a failed download is not reported (and leaves no file).
  bool Download(const std::string& url, const std::string& arq) override;
};

}  // namespace nuv
