// The service runs as LocalSystem and starts what lies in its folders: a folder any user may
// write into is refused, whatever else its access list says.
#include <gtest/gtest.h>
#include <windows.h>

#include <aclapi.h>

#include <string>
#include <vector>

#include "platform/SafeFile.h"
#include "platform/WideText.h"
#include "support/TempDir.h"

namespace nuv::platform {
namespace {

struct Ace {
  WELL_KNOWN_SID_TYPE who;
  DWORD rights;
  DWORD inheritance;  // 0, or e.g. INHERIT_ONLY_ACE | OBJECT_INHERIT_ACE
};

// Replaces the folder's access list (protected: nothing inherited) with the entries.
DWORD SetFolderAcl(const std::string& folder, const std::vector<Ace>& aces) {
  std::vector<std::vector<BYTE>> sids;
  std::vector<EXPLICIT_ACCESSW> entries;
  for (const Ace& a : aces) {
    DWORD size = SECURITY_MAX_SID_SIZE;
    sids.emplace_back(size);
    if (!::CreateWellKnownSid(a.who, nullptr, sids.back().data(), &size)) return ::GetLastError();
  }
  for (size_t i = 0; i < aces.size(); ++i) {
    EXPLICIT_ACCESSW e{};
    e.grfAccessPermissions = aces[i].rights;
    e.grfAccessMode = GRANT_ACCESS;
    e.grfInheritance = aces[i].inheritance;
    e.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    e.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    e.Trustee.ptstrName = reinterpret_cast<LPWSTR>(sids[i].data());
    entries.push_back(e);
  }
  PACL acl = nullptr;
  DWORD error = ::SetEntriesInAclW(static_cast<ULONG>(entries.size()), entries.data(), nullptr, &acl);
  if (error != ERROR_SUCCESS) return error;
  std::wstring path = Widen(folder);
  error = ::SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                  acl, nullptr);
  ::LocalFree(acl);
  return error;
}

// How many entries the folder's access list holds as read back; -1 when it cannot be read.
int AceCount(const std::string& folder) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (::GetNamedSecurityInfoW(Widen(folder).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &dacl, nullptr, &sd) != ERROR_SUCCESS) {
    return -1;
  }
  const int n = dacl == nullptr ? -1 : static_cast<int>(dacl->AceCount);
  ::LocalFree(sd);
  return n;
}

TEST(FolderAclTest, AFolderEveryUserCanWriteIntoIsRefused) {
  struct Case {
    const char* name;
    std::vector<Ace> aces;
    bool accepted;
  };
  const Ace admins{WinBuiltinAdministratorsSid, GENERIC_ALL, SUB_CONTAINERS_AND_OBJECTS_INHERIT};
  const Ace system{WinLocalSystemSid, GENERIC_ALL, SUB_CONTAINERS_AND_OBJECTS_INHERIT};
  const std::vector<Case> cases = {
      {"administrators and the system only", {admins, system}, true},
      {"users may read and run", {admins, system, {WinBuiltinUsersSid, GENERIC_READ | GENERIC_EXECUTE, 0}}, true},
      {"everyone may add files", {admins, system, {WinWorldSid, FILE_ADD_FILE, 0}}, false},
      {"authenticated users may modify", {admins, system, {WinAuthenticatedUserSid, GENERIC_WRITE, 0}}, false},
      {"users may change the permissions", {admins, {WinBuiltinUsersSid, WRITE_DAC, 0}}, false},
      // Given to what the folder will hold, not to the folder itself.
      {"inherit-only write for users", {admins, {WinBuiltinUsersSid, GENERIC_WRITE, INHERIT_ONLY_ACE | OBJECT_INHERIT_ACE}}, true},
  };
  test::TempDir dir;
  const std::string folder = dir.file("Módulos");
  ASSERT_TRUE(::CreateDirectoryW(Widen(folder).c_str(), nullptr));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(SetFolderAcl(folder, c.aces), static_cast<DWORD>(ERROR_SUCCESS));
    if (AceCount(folder) != static_cast<int>(c.aces.size())) {
      // Wine keeps no access lists on files where its file system cannot hold them.
      GTEST_SKIP() << "this system did not keep the folder's access list (Wine without extended attributes)";
    }
    const std::string reason = UnsafeFolderReason(folder);
    EXPECT_EQ(reason.empty(), c.accepted) << reason;
    if (!c.accepted) {
      EXPECT_NE(reason.find(folder), std::string::npos) << reason;
    }
  }
  // Back to an access list the temporary folder's removal can use.
  SetFolderAcl(folder, {{WinWorldSid, GENERIC_ALL, SUB_CONTAINERS_AND_OBJECTS_INHERIT}});
  EXPECT_EQ(UnsafeFolderReason(dir.file("não existe")), "");
}

}  // namespace
}  // namespace nuv::platform
