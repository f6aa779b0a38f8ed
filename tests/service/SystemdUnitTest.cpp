#include "platform/SystemdUnit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "support/TempDir.h"

namespace nuv::platform {
namespace {

class UnitDir {
 public:
  explicit UnitDir(const std::string& path) { setenv("NUV_UNIT_DIR", path.c_str(), 1); }
  ~UnitDir() { unsetenv("NUV_UNIT_DIR"); }
};

TEST(SystemdUnit, TextRunsTheExecutableAsANotifyServiceStartedAtBoot) {
  const std::string text = ServiceUnitText({"AtualizadorNUV", "Atualizador NUV", "/opt/nuv/NUVDOWService"});
  for (const char* linha : {"Description=Atualizador NUV\n", "Type=notify\n", "ExecStart=\"/opt/nuv/NUVDOWService\"\n",
                            "WorkingDirectory=/opt/nuv\n", "TimeoutStopSec=60\n", "WantedBy=multi-user.target\n", "[Install]\n"}) {
    EXPECT_NE(text.find(linha), std::string::npos) << linha << "\n" << text;
  }
}

TEST(SystemdUnit, PathsAreEscapedOrRefused) {
  const std::string text = ServiceUnitText({"S", "S", "/opt/a b/100%/$x\"y\\/prog"});
  EXPECT_NE(text.find("ExecStart=\"/opt/a b/100%%/$$x\\\"y\\\\/prog\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("WorkingDirectory=/opt/a b/100%%/$x\"y\\\n"), std::string::npos) << text;
  EXPECT_THROW(ServiceUnitText({"S", "S", "relativo/prog"}), std::invalid_argument);
  EXPECT_THROW(ServiceUnitText({"S", "S", "/opt/a\nExecStartPre=/bin/sh"}), std::invalid_argument);
  EXPECT_THROW(ServiceUnitText({"S", "S", ""}), std::invalid_argument);
}

TEST(SystemdUnit, InstallWritesAndEnablesUninstallRemoves) {
  test::TempDir dir;
  UnitDir env(dir.path());
  const TManagerResult instalado = InstallServiceUnit({"AtualizadorNUV", "Atualizador NUV", "/opt/nuv/NUVDOWService"});
  const std::string unit = dir.file("AtualizadorNUV.service");
  ASSERT_TRUE(test::FileExists(unit));
  EXPECT_EQ(test::ReadFile(unit), ServiceUnitText({"AtualizadorNUV", "Atualizador NUV", "/opt/nuv/NUVDOWService"}));
  struct stat st {};
  ASSERT_EQ(stat(unit.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  if (!instalado.told) {
    // Without a manager the unit is enabled the way systemctl does it offline.
    EXPECT_FALSE(instalado.error.empty());
    char alvo[PATH_MAX] = {};
    ASSERT_GT(readlink(dir.file("multi-user.target.wants/AtualizadorNUV.service").c_str(), alvo, sizeof(alvo) - 1), 0);
    EXPECT_EQ(std::string(alvo), unit);
  }
  UninstallServiceUnit("AtualizadorNUV");
  EXPECT_FALSE(test::FileExists(unit));
  EXPECT_NE(access(dir.file("multi-user.target.wants/AtualizadorNUV.service").c_str(), F_OK), 0);
  EXPECT_THROW(UninstallServiceUnit("AtualizadorNUV"), std::system_error);
}

TEST(SystemdUnit, AMissingUnitFolderIsAnError) {
  test::TempDir dir;
  UnitDir env(dir.file("nao-existe"));
  EXPECT_THROW(InstallServiceUnit({"AtualizadorNUV", "Atualizador NUV", "/opt/nuv/NUVDOWService"}), std::system_error);
  EXPECT_FALSE(test::FileExists(dir.file("nao-existe")));
}

}  // namespace
}  // namespace nuv::platform
