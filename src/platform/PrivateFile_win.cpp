#include <windows.h>
#include <sddl.h>

#include "platform/PrivateFile.h"
#include "platform/WideText.h"
#include "platform/WinHandle.h"

namespace nuv::platform {

bool CreatePrivateFileIfMissing(const std::string& path) noexcept {
  try {
    // Protected (not inherited from the folder): full access for the file's owner, SYSTEM and
    // the Administrators, nobody else.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;OW)(A;;FA;;;SY)(A;;FA;;;BA)",
                                                                SDDL_REVISION_1, &descriptor, nullptr))
      return false;
    struct Freer {
      PSECURITY_DESCRIPTOR d;
      ~Freer() { ::LocalFree(d); }
    } freer{descriptor};
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    // CREATE_NEW: a name that exists, a link included, is never opened.
    const WinHandle file(::CreateFileW(Widen(path).c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
    return file.get() != INVALID_HANDLE_VALUE && file.get() != nullptr;
  } catch (...) {  // the conversion of the name
    return false;
  }
}

}  // namespace nuv::platform
