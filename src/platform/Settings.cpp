/*
 * Reads the installation settings: each getter takes its environment variable, or the build-time
 * default when the variable is unset or empty; the site URL and the central endpoints are
 * normalized before they are returned.
 */
#include "platform/Settings.h"

#include <cstdlib>


#ifndef NUV_DEFAULT_URL_SITE
#define NUV_DEFAULT_URL_SITE "http://atualizacao.nuv.com.br/Web"
#endif
#ifndef NUV_DEFAULT_CENTRAL_ENDPOINTS
#define NUV_DEFAULT_CENTRAL_ENDPOINTS \
  "central.nuv.com.br,central2.nuv.com.br,200.150.10.20,200.150.10.21"
#endif
#ifndef NUV_DEFAULT_FTP_HOST
#define NUV_DEFAULT_FTP_HOST "ftp.nuv.com.br"
#endif
#ifndef NUV_DEFAULT_FILE_SERVER
#define NUV_DEFAULT_FILE_SERVER "/mnt/nuv-fileserver"
#endif
#ifndef NUV_DEFAULT_UNIT_DIR
#define NUV_DEFAULT_UNIT_DIR "/etc/systemd/system"
#endif

namespace nuv::platform {
namespace {
// An empty variable counts as unset, so it cannot blank out a default.
std::string EnvOr(const char* name, const char* def) {
  const char* v = std::getenv(name);
  return (v != nullptr && *v != '\0') ? std::string(v) : std::string(def);
}
}  // namespace

std::string UrlSiteSetting() {
  std::string url = EnvOr("NUV_URL_SITE", NUV_DEFAULT_URL_SITE);
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

std::vector<std::string> CentralEndpointsSetting() {
  std::string text = EnvOr("NUV_CENTRAL_ENDPOINTS", NUV_DEFAULT_CENTRAL_ENDPOINTS);
  std::vector<std::string> out;
  std::string cur;
  // Commas split and spaces or tabs are dropped anywhere: "a, b,,c" gives "a", "b", "", "c".
  // Entries past the fourth are cut off, and an empty text gives four empty entries.
  for (char c : text) {
    if (c == ',') {
      out.push_back(cur);
      cur.clear();
    } else if (c != ' ' && c != '\t') {
      cur += c;
    }
  }
  out.push_back(cur);
  out.resize(4);  // always four endpoints; missing ones are empty and never answer
  return out;
}

std::string FtpHostSetting() { return EnvOr("NUV_FTP_HOST", NUV_DEFAULT_FTP_HOST); }
std::string FileServerSetting() { return EnvOr("NUV_FILE_SERVER", NUV_DEFAULT_FILE_SERVER); }
std::string UnitDirSetting() { return EnvOr("NUV_UNIT_DIR", NUV_DEFAULT_UNIT_DIR); }

}  // namespace nuv::platform
