#pragma once
#include <string>

namespace nuv::net {

// The system's URL-to-file download: HTTP(S) GET following redirects into `path`. The body
// goes to a temporary file beside `path`, which replaces `path` only when the whole transfer
// succeeded; on failure nothing is left behind and `path` is as it was. False on any failure;
// a stop request throws TNUVOperacaoInterrompida.
bool UrlDownloadToFile(const std::string& url, const std::string& path);

}  // namespace nuv::net
