/*
 * Checks the folders in list order and returns the first non-empty reason from the single-folder
 * overload.
 */
#include "platform/SafeFile.h"

namespace nuv::platform {

std::string UnsafeFolderReason(std::initializer_list<std::string> folders) {
  for (const std::string& folder : folders)
    if (std::string reason = UnsafeFolderReason(folder); !reason.empty()) return reason;
  return {};
}

}  // namespace nuv::platform
