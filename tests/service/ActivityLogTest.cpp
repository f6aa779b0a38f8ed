#include "service/ActivityLog.h"

#include <gtest/gtest.h>

#include <thread>

#include "contracts/NUVException.h"
#include "platform/Text.h"
#include "service/ServiceTestSupport.h"
#include "support/TempDir.h"

namespace nuv {
namespace {

using Strings = std::vector<std::string>;

class ActivityLogTest : public ::testing::Test {
 protected:
  std::string Arquivo() const { return dir.file("AtualizadorServico.log"); }
  test::TempDir dir;
  std::shared_ptr<test::FixedClock> clock = std::make_shared<test::FixedClock>(test::LocalTime(7, 4, 3, 21));
};

TEST_F(ActivityLogTest, ANewFileIsWindows1252WithCrLfAndTheTimeStampPattern) {
  TActivityLog log(dir.path(), clock);
  EXPECT_EQ(log.ArqLog(), "");
  log.Write("Serviço Iniciado");
  log.Write("Horários");
  EXPECT_EQ(log.ArqLog(), Arquivo());
  const std::string bytes = test::ReadFile(Arquivo());
  std::time_t t = std::chrono::system_clock::to_time_t(clock->Now());
  std::tm tm{};
  localtime_r(&t, &tm);
  char data[16];
  std::strftime(data, sizeof(data), "%d/%m/%Y", &tm);
  const std::string stamp = std::string(data) + " 07:04:03:021 > ";
  EXPECT_EQ(bytes, stamp + "Servi\xE7o Iniciado\r\n" + stamp + "Hor\xE1rios\r\n");
}

// An existing file is read whole at the first write and extended in its own encoding; the
// lines it had keep their text, with CR LF ends.
TEST_F(ActivityLogTest, AnExistingFileKeepsItsEncodingAndIsExtended) {
  struct Caso {
    std::string antes;
    std::string depois;
  };
  const std::vector<Caso> casos = {
      {"antigo \xC3\xA9\r\n", "antigo \xC3\xA9\r\nXX > Ação\r\n"},            // UTF-8
      {"\xEF\xBB\xBF" "a\nb", "\xEF\xBB\xBF" "a\r\nb\r\nXX > Ação\r\n"},       // UTF-8 with BOM, LF ends
      {"caf\xE9\r\n", "caf\xE9\r\nXX > A\xE7\xE3o\r\n"},                       // Windows-1252
      {"", "XX > A\xE7\xE3o\r\n"},                                               // empty: plain text
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.antes);
    test::WriteFile(Arquivo(), c.antes);
    TActivityLog log(dir.path(), clock);
    log.Write("Ação");
    std::string bytes = test::ReadFile(Arquivo());
    const auto pos = bytes.find(" > ");
    ASSERT_NE(pos, std::string::npos);
    bytes.replace(pos - 23, 23, "XX");
    if (c.antes.empty()) {
      // An empty file is valid UTF-8: it keeps that encoding.
      EXPECT_EQ(bytes, "XX > Ação\r\n");
    } else {
      EXPECT_EQ(bytes, c.depois);
    }
  }
}

// A message with line breaks (a database error's text) stays one line of the file.
TEST_F(ActivityLogTest, LineBreaksInsideAMessageBecomeBlanks) {
  TActivityLog log(dir.path(), clock);
  log.Write("Script n\u00ba 105\rDynamic SQL Error\n-Table unknown\r\n\r\n-T Módulo: x\n");
  const std::string bytes = test::ReadFile(Arquivo());
  const auto pos = bytes.find(" > ");
  ASSERT_NE(pos, std::string::npos);
  EXPECT_EQ(bytes.substr(pos), platform::Utf8ToWindows1252(" > Script n\u00ba 105 Dynamic SQL Error -Table unknown -T Módulo: x\r\n"));
}

TEST_F(ActivityLogTest, Utf16FileStaysUtf16) {
  test::WriteFile(Arquivo(), std::string("\xFF\xFEo\0k\0\r\0\n\0", 10));
  TActivityLog log(dir.path(), clock);
  log.Write("é");
  const std::string bytes = test::ReadFile(Arquivo());
  ASSERT_GE(bytes.size(), 10u);
  EXPECT_EQ(bytes.substr(0, 10), std::string("\xFF\xFEo\0k\0\r\0\n\0", 10));
  EXPECT_EQ(bytes.substr(bytes.size() - 6), std::string("\xE9\0\r\0\n\0", 6));
  const std::string texto = platform::ReadTextFile(Arquivo()).text;
  EXPECT_EQ(texto.substr(0, 4), "ok\r\n");
  EXPECT_EQ(texto.substr(texto.size() - 7), " > é\r\n");
}

TEST_F(ActivityLogTest, TwoThreadsLoseNoLine) {
  TActivityLog log(dir.path(), clock);
  constexpr int kPorThread = 60;
  auto escrever = [&](const char* quem) {
    for (int i = 0; i < kPorThread; ++i) log.Write(std::string(quem) + " " + std::to_string(i));
  };
  std::thread a(escrever, "a");
  std::thread b(escrever, "b");
  a.join();
  b.join();
  const Strings linhas = test::LogMessages(Arquivo());
  ASSERT_EQ(linhas.size(), 2u * kPorThread);
  int proximo[2] = {0, 0};
  for (const std::string& l : linhas) {
    const int k = l[0] == 'a' ? 0 : 1;
    EXPECT_EQ(l.substr(2), std::to_string(proximo[k]++));
  }
}

// Bad places and bad files: a clear error, no crash, and the file is not damaged.
TEST_F(ActivityLogTest, UnusableLogsRaiseAndLeaveTheFileAlone) {
  test::WriteFile(dir.file("arquivo"), "x");
  {
    TActivityLog log(dir.file("arquivo"), clock);  // a file where the folder should be
    EXPECT_THROW(log.Write("a"), std::system_error);
    EXPECT_THROW(log.Write("b"), std::system_error);
  }
  {
    TActivityLog log(dir.file("nao/existe"), clock);
    EXPECT_THROW(log.Write("a"), std::system_error);
  }
  const std::string binario("\x7F" "ELF\x02\x01\x01\0\0\0\0\0", 12);
  test::WriteFile(Arquivo(), binario);
  {
    TActivityLog log(dir.path(), clock);
    EXPECT_THROW(log.Write("a"), TNUVException);
    EXPECT_EQ(test::ReadFile(Arquivo()), binario);
  }
}

// Past the memory bound the file is no longer held: lines are appended, nothing is lost.
TEST_F(ActivityLogTest, ALargeLogIsAppendedTo) {
  const std::string antigo(3000, 'x');
  test::WriteFile(Arquivo(), antigo + "\r\n");
  TActivityLog log(dir.path(), clock, 1024);
  log.Write("Ação um");
  log.Write("dois");
  const std::string bytes = test::ReadFile(Arquivo());
  EXPECT_EQ(bytes.substr(0, 3002), antigo + "\r\n");
  const std::string resto = bytes.substr(3002);
  ASSERT_EQ(resto.size(), 2 * 26 + std::string("Ação um\r\ndois\r\n").size());
  EXPECT_EQ(resto.substr(26, 11), "Ação um\r\n");
  EXPECT_EQ(resto.substr(26 + 11 + 26), "dois\r\n");
}

TEST_F(ActivityLogTest, GrowingPastTheBoundSwitchesToAppending) {
  TActivityLog log(dir.path(), clock, 200);
  for (int i = 0; i < 20; ++i) log.Write("linha " + std::to_string(i));
  const std::string bytes = test::ReadFile(Arquivo());
  size_t n = 0;
  for (size_t p = bytes.find("\r\n"); p != std::string::npos; p = bytes.find("\r\n", p + 2)) ++n;
  EXPECT_EQ(n, 20u);
  EXPECT_NE(bytes.find("linha 19\r\n"), std::string::npos);
  EXPECT_EQ(bytes.find("linha 0\r\n"), 26u);
}

}  // namespace
}  // namespace nuv
