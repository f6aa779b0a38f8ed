// Registration with the Windows service manager and the event log (Windows only; Wine's
// service manager keeps registrations in the prefix's registry).
#include "platform/WinServiceManager.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "platform/EventLog.h"

namespace nuv::platform {
namespace {

TEST(WinServiceManagerTest, RegisterDescribeAndRemove) {
  const std::string name = "NUVTesteServico" + std::to_string(std::random_device{}());
  ASSERT_FALSE(WindowsServiceExists(name));
  EXPECT_FALSE(SetWindowsServiceDescription(name, "nada"));  // nothing is created
  EXPECT_FALSE(WindowsServiceExists(name));

  RegisterWindowsService(name, "Atualizador NUV (teste)", NUV_TEST_CHILD);
  EXPECT_TRUE(WindowsServiceExists(name));
  EXPECT_THROW(RegisterWindowsService(name, "outro", NUV_TEST_CHILD), std::system_error);
  EXPECT_TRUE(SetWindowsServiceDescription(name, "Serviço do Atualizador do NUV 7.1.0.0/R"));
  EXPECT_EQ(WindowsServiceDescription(name), "Serviço do Atualizador do NUV 7.1.0.0/R");

  RemoveWindowsService(name);
  EXPECT_FALSE(WindowsServiceExists(name));
  EXPECT_THROW(RemoveWindowsService(name), std::system_error);
  EXPECT_EQ(WindowsServiceDescription(name), "");
}

TEST(EventLogTest, EntriesReachTheSinkOrTheSystemLog) {
  struct Entry {
    std::string source;
    TEventType type;
    std::string text;
  };
  std::vector<Entry> entries;
  SetEventLogSinkForTests([&](const std::string& source, TEventType type, const std::string& text) {
    entries.push_back({source, type, text});
  });
  WriteEventLog("AtualizadorNUV", TEventType::Information, "Serviço Instalado");
  ReportUnexpectedError("falhou", false);
  SetEventLogSinkForTests(nullptr);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].source, "AtualizadorNUV");
  EXPECT_EQ(entries[0].text, "Serviço Instalado");
  EXPECT_EQ(entries[1].type, TEventType::Error);
  EXPECT_EQ(entries[1].source, "test_platform.exe");
  // The system's own log (Wine accepts the entry and keeps nothing to read back).
  WriteEventLog("AtualizadorNUV", TEventType::Information, "Serviço Instalado");
  WriteEventLog("AtualizadorNUV", TEventType::Error, "texto com \xFF byte inválido", false);
}

}  // namespace
}  // namespace nuv::platform
