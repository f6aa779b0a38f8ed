#pragma once
#include <string>

namespace nuv::net {

// The system's URL-to-file download: HTTP(S) GET following redirects into `path`. The body
// goes to a temporary file beside `path`, which replaces `path` only when the whole transfer
// succeeded; on failure nothing is left behind. False on any failure.
bool UrlDownloadToFile(const std::string& url, const std::string& path);

}  // namespace nuv::net
