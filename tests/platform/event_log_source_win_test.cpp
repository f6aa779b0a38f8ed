// The event log source in the registry and the message table inside the program (Windows only;
// Wine keeps the registry in the prefix and reads message tables as Windows does).
#include "platform/WinEventLogSource.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <system_error>

namespace nuv::platform {
namespace {

constexpr std::uint32_t kErrorAndInformation = 0x1 | 0x4;  // EVENTLOG_ERROR_TYPE | EVENTLOG_INFORMATION_TYPE

TEST(EventLogSourceTest, RegisteredAtInstallAndGoneAtUninstall) {
  const std::string source = "AtualizadorNUVTeste" + std::to_string(std::random_device{}());
  const std::string exe = NUV_TEST_PLATFORM_EXE;
  ASSERT_FALSE(EventLogSourceRegistration(source));
  EXPECT_FALSE(RemoveEventLogSource(source));

  RegisterEventLogSource(source, "C:\\antigo\\NUVDOWService.exe");
  RegisterEventLogSource(source, exe);  // again: the values are replaced
  auto registration = EventLogSourceRegistration(source);
  ASSERT_TRUE(registration);
  EXPECT_EQ(registration->messageFile, exe);
  EXPECT_EQ(registration->typesSupported, kErrorAndInformation);

  EXPECT_TRUE(RemoveEventLogSource(source));
  EXPECT_FALSE(EventLogSourceRegistration(source));
  EXPECT_FALSE(RemoveEventLogSource(source));
}

TEST(EventLogSourceTest, TheProgramCarriesTheMessageTable) {
  // What the Event Viewer shows for an entry: the entry's own text, accents included.
  for (const std::string text : {"Serviço Instalado", "", "100% concluído; %2 não é expandido"}) {
    EXPECT_EQ(EventMessageText(NUV_TEST_PLATFORM_EXE, text), text);
  }
  // A program without the table (the test child has none).
  EXPECT_THROW(EventMessageText(NUV_TEST_CHILD, "x"), std::system_error);
}

}  // namespace
}  // namespace nuv::platform
