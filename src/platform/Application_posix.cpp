/*
 * Records an unhandled error box as one syslog error entry, title and text joined.
 */
#include <syslog.h>

#include "platform/ApplicationLog.h"

namespace nuv::platform {

void ReportDialogToSystemLog(const std::string& title, const std::string& text) {
  syslog(LOG_ERR, "%s: %s", title.c_str(), text.c_str());
}

}  // namespace nuv::platform
