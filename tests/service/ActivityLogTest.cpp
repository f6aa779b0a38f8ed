#include "service/ActivityLog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "platform/Text.h"
#include "service/ServiceTestSupport.h"
#include "support/TempDir.h"

namespace nuv {
namespace {

using Strings = std::vector<std::string>;

class ActivityLogTest : public ::testing::Test {
 protected:
  std::string Arquivo() const { return dir.file("AtualizadorServico.log"); }
  // The bytes after the first time stamp.
  std::string DepoisDoCarimbo() const {
    const std::string bytes = test::ReadFile(Arquivo());
    const auto pos = bytes.find(" > ");
    return pos == std::string::npos ? std::string() : bytes.substr(pos);
  }
  test::TempDir dir;
  std::shared_ptr<test::FixedClock> clock = std::make_shared<test::FixedClock>(test::LocalTime(7, 4, 3, 21));
};

TEST_F(ActivityLogTest, ANewFileIsUtf8WithCrLfTheTimeStampPatternAndMode0640) {
  const mode_t antes = umask(0);
  TActivityLog log(dir.path(), clock);
  EXPECT_EQ(log.ArqLog(), "");
  log.Write("Serviço Iniciado");
  log.Write("Horários");
  umask(antes);
  EXPECT_EQ(log.ArqLog(), Arquivo());
  const std::string bytes = test::ReadFile(Arquivo());
  std::time_t t = std::chrono::system_clock::to_time_t(clock->Now());
  std::tm tm{};
  localtime_r(&t, &tm);
  char data[16];
  std::strftime(data, sizeof(data), "%d/%m/%Y", &tm);
  const std::string stamp = std::string(data) + " 07:04:03:021 > ";
  EXPECT_EQ(bytes, stamp + "Serviço Iniciado\r\n" + stamp + "Horários\r\n");
  struct stat st {};
  ASSERT_EQ(stat(Arquivo().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A message with line breaks (a database error's text) stays one line of the file; bytes
// that are not UTF-8 are replaced, a NUL becomes a blank: the line is always well-formed in
// the file's encoding.
TEST_F(ActivityLogTest, EveryMessageBecomesOneWellFormedLine) {
  struct Caso {
    const char* nome;
    std::string existente;  // the file before
    std::string mensagem;
    std::string esperado;  // the bytes after the stamp
  };
  const std::vector<Caso> casos = {
      {"line breaks", "", "Script n\u00ba 105\rDynamic SQL Error\n-Table unknown\r\n\r\n-T Módulo: x\n",
       " > Script n\u00ba 105 Dynamic SQL Error -Table unknown -T Módulo: x\r\n"},
      {"ill-formed UTF-8, UTF-8 file", "", "a\xFF" "b\xC3", " > a\xEF\xBF\xBD" "b\xEF\xBF\xBD\r\n"},
      {"ill-formed UTF-8, Windows-1252 file", "caf\xE9\r\n", "a\xFF" "b é", " > a?b \xE9\r\n"},
      {"NUL", "", std::string("a\0b", 3), " > a b\r\n"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    std::filesystem::remove(Arquivo());
    if (!c.existente.empty()) test::WriteFile(Arquivo(), c.existente);
    TActivityLog log(dir.path(), clock);
    log.Write(c.mensagem);
    EXPECT_EQ(DepoisDoCarimbo(), c.esperado);
  }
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

// Two writers of one file (two processes) keep each other's lines: nothing is written
// back from memory. A file renamed away is followed by a new one.
TEST_F(ActivityLogTest, OtherWritersLinesAndARenamedFileAreKept) {
  TActivityLog a(dir.path(), clock);
  TActivityLog b(dir.path(), clock);
  a.Write("a1");
  b.Write("b1");
  a.Write("a2");
  EXPECT_EQ(test::LogMessages(Arquivo()), (Strings{"a1", "b1", "a2"}));
  std::filesystem::rename(Arquivo(), Arquivo() + ".1");
  b.Write("b2");
  EXPECT_EQ(test::LogMessages(Arquivo()), Strings{"b2"});
  EXPECT_EQ(test::LogMessages(Arquivo() + ".1"), (Strings{"a1", "b1", "a2"}));
}

// Bad places and bad files: a clear error, no crash, and nothing written anywhere else.
TEST_F(ActivityLogTest, UnusableLogsRaiseAndWriteNothing) {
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
  struct Caso {
    const char* nome;
    std::function<void()> criar;
  };
  test::TempDir outro;
  const std::string alvo = outro.file("alheio");
  const std::vector<Caso> casos = {
      {"symbolic link to another file", [&] { std::filesystem::create_symlink(alvo, Arquivo()); }},
      {"dangling symbolic link", [&] { std::filesystem::create_symlink(outro.file("nenhum"), Arquivo()); }},
      {"folder", [&] { std::filesystem::create_directory(Arquivo()); }},
      {"fifo", [&] { ASSERT_EQ(mkfifo(Arquivo().c_str(), 0600), 0); }},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    test::WriteFile(alvo, "root only\n");
    std::filesystem::remove_all(Arquivo());
    c.criar();
    TActivityLog log(dir.path(), clock);
    EXPECT_THROW(log.Write("a"), std::system_error);
    EXPECT_EQ(test::ReadFile(alvo), "root only\n");
    EXPECT_FALSE(std::filesystem::exists(outro.file("nenhum")));
  }
}

// Odd contents never stop the log: it is continued after them.
TEST_F(ActivityLogTest, OddContentsAreContinued) {
  const std::string binario("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16);
  test::WriteFile(Arquivo(), binario);
  TActivityLog log(dir.path(), clock);
  log.Write("Ação");
  const std::string bytes = test::ReadFile(Arquivo());
  ASSERT_EQ(bytes.substr(0, binario.size()), binario);
  // A line end first (the old bytes do not end with one), then the line in Windows-1252.
  EXPECT_EQ(bytes.substr(binario.size(), 2), "\r\n");
  EXPECT_EQ(bytes.substr(bytes.size() - 9), " > A\xE7\xE3o\r\n");
}

}  // namespace
}  // namespace nuv
