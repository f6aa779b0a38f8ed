/*
 * Tests for the systemd unit text and its installation. ServiceUnitText is checked for each
 * expected directive, for escaping of '%' and for refusing paths systemd cannot take, and
 * systemd-analyze verifies the result when present. InstallServiceUnit and UninstallServiceUnit
 * run against a temporary folder named by NUV_UNIT_DIR, set by UnitDir for the test's scope.
 */
#include "platform/SystemdUnit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

#include "support/TempDir.h"

namespace nuv::platform {
namespace {

// Points NUV_UNIT_DIR at a test folder for its lifetime; install and uninstall then write and
// remove there.
class UnitDir {
 public:
  explicit UnitDir(const std::string& path) { setenv("NUV_UNIT_DIR", path.c_str(), 1); }
  ~UnitDir() { unsetenv("NUV_UNIT_DIR"); }
};

// Name, description, executable and writable paths, in that order; the name gives the unit file
// its name and the description its Description= line.
TServiceIdentity Id(const std::string& exe, std::vector<std::string> writable = {}) {
  return {"AtualizadorNUV", "Atualizador NUV", exe, std::move(writable)};
}

TEST(SystemdUnit, TextRunsTheExecutableAsAHardenedNotifyServiceStartedAtBoot) {
  // A writable path with a blank checks that ReadWritePaths= quotes each entry and marks it
  // optional with '-'.
  const std::string text = ServiceUnitText(Id("/opt/nuv/NUVDOWService", {"/srv/nuv dl"}));
  for (const char* linha :
       {"Description=Atualizador NUV\n", "Documentation=man:NUVDOWService(8)\n", "Wants=network-online.target\n",
        "After=network-online.target\n", "Type=notify\n", "EnvironmentFile=-/etc/default/AtualizadorNUV\n",
        "ExecStart=\"/opt/nuv/NUVDOWService\"\n", "WorkingDirectory=/opt/nuv\n", "Restart=on-failure\n",
        "TimeoutStopSec=60\n", "PrivateTmp=yes\n", "NoNewPrivileges=yes\n", "ProtectKernelTunables=yes\n",
        "ProtectKernelModules=yes\n", "ProtectControlGroups=yes\n", "RestrictRealtime=yes\n", "ProtectSystem=full\n",
        "ReadWritePaths=\"-/opt/nuv\" \"-/srv/nuv dl\"\n", "WantedBy=multi-user.target\n", "[Install]\n"}) {
    EXPECT_NE(text.find(linha), std::string::npos) << linha << "\n" << text;
  }
}

// What systemd cannot take in ExecStart= is refused with a message that says why.
TEST(SystemdUnit, PathsAreEscapedOrRefused) {
  const std::string text = ServiceUnitText(Id("/opt/a b/100%/prog"));
  // '%' starts a systemd specifier, so it is doubled in ExecStart= and WorkingDirectory=; blanks
  // are kept inside the quotes.
  EXPECT_NE(text.find("ExecStart=\"/opt/a b/100%%/prog\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("WorkingDirectory=/opt/a b/100%%\n"), std::string::npos) << text;
  // '$', '"' and '\' would be read by systemd as a variable or quoting, so such paths are refused
  // with a message naming ExecStart=.
  for (const char* caminho : {"/opt/$x/prog", "/opt/a\"b/prog", "/opt/a\\b/prog"}) {
    SCOPED_TRACE(caminho);
    try {
      ServiceUnitText(Id(caminho));
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find("ExecStart="), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(ServiceUnitText(Id("relativo/prog")), std::invalid_argument);
  // A newline would end the line and start a new directive, so it is refused.
  EXPECT_THROW(ServiceUnitText(Id("/opt/a\nExecStartPre=/bin/sh")), std::invalid_argument);
  EXPECT_THROW(ServiceUnitText(Id("")), std::invalid_argument);
  // Writable paths must be absolute too, not only the executable.
  EXPECT_THROW(ServiceUnitText(Id("/opt/nuv/prog", {"relativo"})), std::invalid_argument);
}

// systemd itself reads the unit without a complaint (the executable named in it must exist).
TEST(SystemdUnit, SystemdAnalyzeVerifiesTheUnit) {
  // Skipped where the tool is absent, so the test passes on machines without systemd.
  if (std::system("command -v systemd-analyze >/dev/null 2>&1") != 0) GTEST_SKIP() << "systemd-analyze missing";
  test::TempDir dir;
  test::TempDir pasta;  // a program folder with a blank in its name
  const std::string exe = pasta.file("com espaço/NUVDOWService");
  std::filesystem::create_directories(pasta.file("com espaço"));
  // verify checks that the executable named in the unit exists, so a real one is copied into the
  // folder with a blank.
  std::filesystem::copy_file(NUV_SERVICE_EXE, exe);
  test::WriteFile(dir.file("AtualizadorNUV.service"), ServiceUnitText(Id(exe, {pasta.file("baixados")})));
  const std::string saida = dir.file("saida");
  // Single quotes keep paths with blanks whole for the shell; all output goes to a file for the
  // failure message.
  const int rc = std::system(("systemd-analyze verify --man=no '" + dir.file("AtualizadorNUV.service") + "' >'" + saida +
                              "' 2>&1").c_str());
  EXPECT_EQ(rc, 0) << test::ReadFile(saida);
  // Any output, even with exit code 0, means a warning, which counts as a failure.
  EXPECT_EQ(test::ReadFile(saida), "");
}

TEST(SystemdUnit, InstallWritesAndEnablesUninstallRemoves) {
  test::TempDir dir;
  UnitDir env(dir.path());
  const TManagerResult instalado = InstallServiceUnit(Id("/opt/nuv/NUVDOWService"));
  const std::string unit = dir.file("AtualizadorNUV.service");
  ASSERT_TRUE(test::FileExists(unit));
  EXPECT_EQ(test::ReadFile(unit), ServiceUnitText(Id("/opt/nuv/NUVDOWService")));
  struct stat st {};
  ASSERT_EQ(stat(unit.c_str(), &st), 0);
  // Only the permission bits are compared: owner read-write, everyone else read-only.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  if (!instalado.told) {
    // Without a manager the unit is enabled the way systemctl does it offline.
    EXPECT_FALSE(instalado.error.empty());
    char alvo[PATH_MAX] = {};
    // readlink does not add a terminator; the zeroed buffer and size minus one leave one in place.
    ASSERT_GT(readlink(dir.file("multi-user.target.wants/AtualizadorNUV.service").c_str(), alvo, sizeof(alvo) - 1), 0);
    EXPECT_EQ(std::string(alvo), unit);
  }
  UninstallServiceUnit("AtualizadorNUV");
  EXPECT_FALSE(test::FileExists(unit));
  EXPECT_NE(access(dir.file("multi-user.target.wants/AtualizadorNUV.service").c_str(), F_OK), 0);
  // A second uninstall finds no unit and throws.
  EXPECT_THROW(UninstallServiceUnit("AtualizadorNUV"), std::system_error);
}

TEST(SystemdUnit, AMissingUnitFolderIsAnError) {
  test::TempDir dir;
  UnitDir env(dir.file("nao-existe"));
  EXPECT_THROW(InstallServiceUnit(Id("/opt/nuv/NUVDOWService")), std::system_error);
  // The missing folder is not created on the way to the error.
  EXPECT_FALSE(test::FileExists(dir.file("nao-existe")));
}

}  // namespace
}  // namespace nuv::platform
