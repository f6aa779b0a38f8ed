// A program the service starts (a setup program, the self-update program) gets the service's
// environment, but not systemd's notification socket: it must not speak in the service's name.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/Spawn.h"
#include "support/TempDir.h"

namespace nuv {
namespace {

TEST(ChildEnvironment, ChildrenGetTheEnvironmentWithoutNotifySocket) {
  test::TempDir dir;
  setenv("NOTIFY_SOCKET", "/run/systemd/notify", 1);
  setenv("NUV_URL_SITE", "http://127.0.0.1:9/Web", 1);
  platform::SpawnOptions options;
  options.workingDir = dir.path();
  const pid_t pid = platform::SpawnProcess("/bin/sh", {"-c", "env > ambiente"}, options);
  unsetenv("NOTIFY_SOCKET");
  unsetenv("NUV_URL_SITE");
  ASSERT_GT(pid, 0);
  EXPECT_EQ(platform::WaitProcess(pid), 0);
  const std::string env = test::ReadFile(dir.file("ambiente"));
  EXPECT_NE(env.find("NUV_URL_SITE=http://127.0.0.1:9/Web\n"), std::string::npos) << env;
  EXPECT_EQ(env.find("NOTIFY_SOCKET"), std::string::npos) << env;
}

}  // namespace
}  // namespace nuv
