#pragma once
#include <string>
#include <vector>

namespace nuv::platform {

// Installation settings that the updater does not keep in its own files: build-time
// defaults, each overridable by an environment variable (documented in the README).

// NUV_URL_SITE: "http://" + update web server host + "/Web" (no final "/").
std::string UrlSiteSetting();
// NUV_CENTRAL_ENDPOINTS: the four central-server endpoints, in order, separated by ",".
std::vector<std::string> CentralEndpointsSetting();
// NUV_FTP_HOST: host, optionally ":port".
std::string FtpHostSetting();
// NUV_FILE_SERVER: local folder under which \\server\share\folder paths are found.
std::string FileServerSetting();
// NUV_UNIT_DIR: the systemd unit folder.
std::string UnitDirSetting();

}  // namespace nuv::platform
