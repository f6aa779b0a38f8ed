// Download.ini on Windows: a new file in the ANSI code page, an existing one in its own
// encoding, and the proxy password's file readable by its owner (and the administrators) only.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/DownloadConfig.h"
#include "platform/ExePath.h"
#include "support/TempDir.h"

namespace nuv {
namespace {

std::wstring Wide(const std::string& utf8) {
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
  return w;
}

TEST(DownloadConfigWindows, ANewFileIsInTheAnsiCodePageAndAnExistingOneKeepsItsEncoding) {
  test::TempDir dir;
  const std::string pasta = "C:\\Downloads\\Ação\\";
  {
    TDownloadConfig cfg(dir.file("Novo.ini"));
    cfg.salvarEm(pasta);
    cfg.Salvar();
  }
  const std::string novo = test::ReadFile(dir.file("Novo.ini"));
  if (::GetACP() == 1252) {
    EXPECT_NE(novo.find("SALVAR=C:\\Downloads\\A\xE7\xE3o\\\r\n"), std::string::npos) << novo;
  } else {
    EXPECT_NE(novo.find("SALVAR=" + pasta + "\r\n"), std::string::npos) << novo;
  }
  EXPECT_EQ(TDownloadConfig(dir.file("Novo.ini")).GetSalvarEm(), pasta);

  // UTF-8 without a byte-order mark, made elsewhere: it stays UTF-8.
  test::WriteFile(dir.file("Utf8.ini"), "[NUVDOW]\r\nUF=São Paulo\r\n");
  {
    TDownloadConfig cfg(dir.file("Utf8.ini"));
    cfg.salvarEm(pasta);
    cfg.Salvar();
  }
  const std::string utf8 = test::ReadFile(dir.file("Utf8.ini"));
  EXPECT_NE(utf8.find("UF=São Paulo\r\n"), std::string::npos) << utf8;
  EXPECT_NE(utf8.find("SALVAR=" + pasta + "\r\n"), std::string::npos) << utf8;
}

TEST(DownloadConfigWindows, TheDownloadFolderEndsWithABackslash) {
  test::TempDir dir;
  test::WriteFile(dir.file("Download.ini"), "[NUVDOW]\r\nSALVAR=D:\\Atualizacoes\r\n");
  EXPECT_EQ(TDownloadConfig(dir.file("Download.ini")).GetSalvarEm(), "D:\\Atualizacoes\\");
  EXPECT_EQ(TDownloadConfig(dir.file("Nenhum.ini")).GetSalvarEm(), platform::ExeFolder());
  EXPECT_EQ(platform::ExeFolder().back(), '\\');
}

// The SIDs that the file's access list lets in, as text ("S-1-5-18", ...), and whether the list
// is protected from the folder's inherited entries. False when the list cannot be read.
bool AccessList(const std::string& path, std::vector<std::string>& sids, bool& protegida) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  std::wstring wpath = Wide(path);
  if (::GetNamedSecurityInfoW(wpath.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &sd) != ERROR_SUCCESS)
    return false;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ::GetSecurityDescriptorControl(sd, &control, &revision);
  protegida = (control & SE_DACL_PROTECTED) != 0;
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(dacl, i, &ace)) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    wchar_t* text = nullptr;
    if (::ConvertSidToStringSidW(reinterpret_cast<PSID>(&allowed->SidStart), &text)) {
      sids.emplace_back(text, text + wcslen(text));
      ::LocalFree(text);
    }
  }
  ::LocalFree(sd);
  return dacl != nullptr;
}

bool UnderWine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

TEST(DownloadConfigWindows, ANewFileIsForItsOwnerAndTheAdministratorsOnly) {
  test::TempDir dir;
  const std::string novo = dir.file("Download.ini");
  TDownloadConfig cfg(novo);
  cfg.SetSenhaProxy("segredo");
  cfg.Salvar();
  EXPECT_EQ(TDownloadConfig(novo).GetSenhaProxy(), "segredo");
  std::vector<std::string> sids;
  bool protegida = false;
  ASSERT_TRUE(AccessList(novo, sids, protegida));
  // Wine keeps no access list of a file: it answers with one made from the Unix mode
  // (Everyone included, not protected). Windows keeps the list the file was created with.
  if (UnderWine()) GTEST_SKIP() << "Wine keeps no access list of a file (Windows does)";
  EXPECT_TRUE(protegida);
  for (const std::string& sid : sids) {
    SCOPED_TRACE(sid);
    EXPECT_NE(sid, "S-1-1-0");       // Everyone
    EXPECT_NE(sid, "S-1-5-32-545");  // Users
    EXPECT_NE(sid, "S-1-5-11");      // Authenticated Users
  }
  // Saved again, the file keeps that list (it is replaced, not made anew).
  cfg.SetSenhaProxy("outro segredo");
  cfg.Salvar();
  std::vector<std::string> depois;
  bool protegidaDepois = false;
  ASSERT_TRUE(AccessList(novo, depois, protegidaDepois));
  EXPECT_EQ(depois, sids);
  EXPECT_TRUE(protegidaDepois);
}

}  // namespace
}  // namespace nuv
