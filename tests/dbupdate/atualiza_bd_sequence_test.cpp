// The update sequence driven through a recording executor: which steps run, in which order,
// with which messages, for each situation the database can be in.
#include <gtest/gtest.h>

#include <ostream>

#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "contracts/NUVException.h"
#include "dbupdate/NUVAtualizaBD.h"
#include "platform/Application.h"

namespace nuv {
namespace {

using Events = std::vector<std::string>;

// Logs only max, position and visibility changes; getters return fixed values and StepIt and
// marquee are silent. Expected event lists therefore show just those three kinds.
class RecordingBar : public INUVProgressBar {
 public:
  explicit RecordingBar(Events& ev) : ev_(ev) {}
  int32_t GetMax() override { return 0; }
  int32_t GetPosition() override { return 0; }
  void SetMax(int32_t v) override { ev_.push_back("max:" + std::to_string(v)); }
  void SetPosition(int32_t v) override { ev_.push_back("pos:" + std::to_string(v)); }
  bool GetMarquee() override { return false; }
  void SetMarquee(bool) override {}
  void SetVisible(bool v) override { ev_.push_back(v ? "visible" : "invisible"); }
  bool GetVisible() override { return false; }
  void StepIt() override {}

 private:
  // Refers to the test's list, which must outlive the bar held by the sink and executor.
  Events& ev_;
};

// Logs every message and title change into the same list as its bar, so bar, sink and step events
// appear in one true order.
class RecordingAguarde : public INUVAguarde {
 public:
  explicit RecordingAguarde(Events& ev) : ev_(ev), bar_(std::make_shared<RecordingBar>(ev)) {}
  void HideNUVAguarde() override {}
  void ShowNUVAguarde() override {}
  std::string GetMensagem() override { return {}; }
  void SetMensagem(const std::string& v) override { ev_.push_back("msg:" + v); }
  std::string GetTitulo() override { return titulo_; }
  // The value is stored before it is logged, so GetTitulo returns the latest title.
  void SetTitulo(const std::string& v) override {
    titulo_ = v;
    ev_.push_back("titulo:" + v);
  }
  std::shared_ptr<INUVProgressBar> GetPgbr() override { return bar_; }

 private:
  Events& ev_;
  // Starts as "Antes", so the executor restoring the sink's earlier title shows up as
  // "titulo:Antes".
  std::string titulo_ = "Antes";
  std::shared_ptr<RecordingBar> bar_;
};

// Owns copies of the given scripts. TemAtualizacao ignores its argument and reports true whenever
// the list is non-empty.
class ListSource : public INuvDefScripts {
 public:
  explicit ListSource(std::vector<TNuvDefScript> scripts) {
    for (auto& s : scripts) itens_.push_back(std::make_unique<TNuvDefScript>(s));
  }
  bool TemAtualizacao(int32_t) override { return !itens_.empty(); }
  const TNuvDefScriptList& GetItens() const override { return itens_; }
  // Returns null on an empty list instead of touching front().
  TNuvDefScript* GetPrimeiroScript() const override { return itens_.empty() ? nullptr : itens_.front().get(); }
  TNuvDefScript* GetUltimoScript() const override { return itens_.empty() ? nullptr : itens_.back().get(); }

 private:
  TNuvDefScriptList itens_;
};

// Scripted state of the fake database that RecordingExecutor answers from.
struct Db {
  bool connectFails = false;
  int32_t users = 0;
  bool usersFails = false;
  // 100 is the default last number, so the default cases take the plain path with no blank record
  // and no user scripts.
  int32_t last = 100;
  std::vector<std::pair<std::string, int32_t>> userScripts;
  std::set<std::string> returnsFalse;  // scripts whose run returns false
  std::string throwsOn;                // script whose run raises
};

// Lets a case set just the fields it needs inside an aggregate initializer.
Db MakeDb(const std::function<void(Db&)>& fill) {
  Db d;
  fill(d);
  return d;
}

// Overrides every database step to log an event and answer from Db. The base ExecutarAtualizacao
// then drives the order being checked.
class RecordingExecutor : public TNUVAtualizaBD {
 public:
  RecordingExecutor(Events& ev, Db db) : ev_(ev), db_(std::move(db)) {}

 protected:
  void TryConnectDatabase() override {
    ev_.push_back("connect");
    // "recusada" is the text that appears in the ConnectionFails dialog.
    if (db_.connectFails) throw std::runtime_error("recusada");
  }
  int32_t GetConnectedUsersCount() override {
    ev_.push_back("users");
    // As UsersCountFails shows, this failure ends the run right after "users" and requests
    // termination, with no dialog.
    if (db_.usersFails) throw std::runtime_error("sem monitoramento");
    return db_.users;
  }
  int32_t GetLastScriptNumber() override {
    ev_.push_back("last");
    return db_.last;
  }
  void GetUserScripts() override {
    ev_.push_back("userscripts");
    // Hands each queued text and code to the base class, which later runs them and deletes each by
    // code.
    for (auto& [s, c] : db_.userScripts) AddUserScript(s, c);
  }
  void SetNuvdefUniqueRecord() override { ev_.push_back("record"); }
  bool ExecuteScript(const std::string& s) override {
    ev_.push_back("exec:" + s);
    // The exception propagates out of ExecutarAtualizacao before protection or the title restore.
    if (s == db_.throwsOn) throw TNUVException("falhou " + s);
    return db_.returnsFalse.count(s) == 0;
  }
  void UpdateLastScriptNumber(int32_t n) override {
    // Logs both the passed number and the active one. "update:101/101" shows they agree.
    ev_.push_back("update:" + std::to_string(n) + "/" + std::to_string(GetActiveScriptNumber()));
  }
  void ProtectCopyright() override { ev_.push_back("protect"); }

 private:
  Events& ev_;
  Db db_;
};

struct ProcessEnded {
  int code;
};

// expected covers the events after the "visible" that SetNUVAguarde produces. endedWith stays -1
// when the process never ends; raises is null when nothing is thrown.
struct Case {
  const char* name;
  Db db;
  std::vector<TNuvDefScript> scripts;
  bool noSource = false;
  Events expected;  // after SetNUVAguarde's "visible", up to the end of ExecutarAtualizacao
  bool concluido = true;
  bool terminateRequested = false;
  const char* raises = nullptr;
  int endedWith = -1;
};
// Test names show the case, not its bytes.
[[maybe_unused]] void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The steps common to every case that gets as far as counting users.
const Events kStart = {"titulo:Aguarde NUVDEF...",
                       "msg:Atualizando Base de Dados",
                       "msg:Conectando ao banco de dados",
                       "connect",
                       "msg:Conexão realizada com sucesso",
                       "msg:Obtendo Quantidade de Usuários Conectados",
                       "users"};
const Events kLast = {"msg:Obtendo dados da última atualização", "last"};

Events Join(std::initializer_list<Events> parts) {
  Events out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// In TwoScripts, max is the script count and the positions run from 2 to n + 1, here 2 and 3.
// Protection and the restored title close the run.
std::vector<Case> Cases() {
  std::vector<Case> c;
  c.push_back({"TwoScripts",
               Db{},
               {{101, "s101", false}, {102, "s102", false}},
               false,
               Join({kStart, kLast,
                     {"max:2", "msg:Atualizando Base de Dados", "msg:Atualizando Base de Dados 101", "pos:2",
                      "exec:s101", "update:101/101", "msg:Atualizando Base de Dados 102", "pos:3", "exec:s102",
                      "update:102/102", "protect", "titulo:Antes"}})});
  // The connection failure shows the path and error in a dialog and ends the process with 0. Users
  // are never counted.
  c.push_back({"ConnectionFails", MakeDb([](Db& d) { d.connectFails = true; }), {{101, "s101", false}}, false,
               {"titulo:Aguarde NUVDEF...", "msg:Atualizando Base de Dados", "msg:Conectando ao banco de dados",
                "connect", "msg:Falha na tentativa de conexão",
                "dialog:Ocorreram problemas ao conectar com o banco de dados a ser atualizado\r\rConexão: "
                "/dados/NUV.FDB\r\rInformações sobre o erro: \rrecusada\r\rA atualização será cancelada."},
               false, false, nullptr, 0});
  // A single user gets the singular wording. Termination is requested, but the process is not
  // ended and the run is not concluded.
  c.push_back({"OneUserConnected", MakeDb([](Db& d) { d.users = 1; }), {{101, "s101", false}}, false,
               Join({kStart,
                     {"msg:Quantidade de Usuários Conectados: 1",
                      "dialog:Existe um usuário conectado. A atualização será cancelada."}}),
               false, true});
  // Two or more users get the plural wording with their count.
  c.push_back({"ThreeUsersConnected", MakeDb([](Db& d) { d.users = 3; }), {{101, "s101", false}}, false,
               Join({kStart,
                     {"msg:Quantidade de Usuários Conectados: 3",
                      "dialog:Existem 3 usuários conectados. A atualização será cancelada."}}),
               false, true});
  c.push_back({"UsersCountFails", MakeDb([](Db& d) { d.usersFails = true; }), {{101, "s101", false}}, false, kStart, false, true});
  // A last number of 0 inserts the blank nuvdef record before the progress bar is set.
  c.push_back({"FirstUpdate", MakeDb([](Db& d) { d.last = 0; }), {{1, "s1", false}}, false,
               Join({kStart, kLast,
                     {"msg:Nenhuma atualização anterior foi encontrada", "msg:Incluindo registro em branco",
                      "record", "max:1", "msg:Atualizando Base de Dados", "msg:Atualizando Base de Dados 1",
                      "pos:2", "exec:s1", "update:1/1", "protect", "titulo:Antes"}})});
  // At 5507 the user scripts are never read. An empty list still sets max to 0 and runs
  // protection.
  c.push_back({"UserScriptsNotReadAt5507", MakeDb([](Db& d) { d.last = 5507; d.userScripts = {{"u1", 7}}; }), {}, false,
               Join({kStart, kLast, {"max:0", "msg:Atualizando Base de Dados", "protect", "titulo:Antes"}})});
  // At 5508 the queue is read and max counts the two user scripts. Each run is followed by
  // deleting its queue row by code, and only the first code is announced.
  c.push_back({"UserScriptsReadAt5508", MakeDb([](Db& d) { d.last = 5508; d.userScripts = {{"u1", 7}, {"u2", 9}}; }), {}, false,
               Join({kStart, kLast,
                     {"userscripts", "max:2", "msg:Atualizando Base de Dados", "msg:Executando Campos do Usuário: 7",
                      "pos:2", "exec:u1", "exec:delete from NUVCAMPOSUSUARIOSCRIPTS where CODIGO = 7", "pos:3",
                      "exec:u2", "exec:delete from NUVCAMPOSUSUARIOSCRIPTS where CODIGO = 9", "protect",
                      "titulo:Antes"}})});
  // Without a source, max and the "Atualizando" message are skipped and positions start at 1, but
  // user scripts and protection still run.
  c.push_back({"NoSourceStillRunsUserScriptsAndProtection", MakeDb([](Db& d) { d.last = 6000; d.userScripts = {{"u1", 7}}; }), {}, true,
               Join({kStart, kLast,
                     {"userscripts", "msg:Executando Campos do Usuário: 7", "pos:1", "exec:u1",
                      "exec:delete from NUVCAMPOSUSUARIOSCRIPTS where CODIGO = 7", "protect", "titulo:Antes"}})});
  // A long-running script adds its warning after the per-script message and before the position.
  c.push_back({"LongRunningScript", Db{}, {{4321, "s", true}}, false,
               Join({kStart, kLast,
                     {"max:1", "msg:Atualizando Base de Dados", "msg:Atualizando Base de Dados 4321",
                      "msg:4321: ATUALIZAÇÃO DEMORADA... Não feche o sistema", "pos:2", "exec:s", "update:4321/4321",
                      "protect", "titulo:Antes"}})});
  // A false result ends the loop without recording 102, so 103 never runs. Protection and the
  // title restore still happen and concluido stays true.
  c.push_back({"ScriptReturningFalseEndsTheLoopUnrecorded", MakeDb([](Db& d) { d.returnsFalse = {"s102"}; }),
               {{101, "s101", false}, {102, "s102", false}, {103, "s103", false}}, false,
               Join({kStart, kLast,
                     {"max:3", "msg:Atualizando Base de Dados", "msg:Atualizando Base de Dados 101", "pos:2",
                      "exec:s101", "update:101/101", "msg:Atualizando Base de Dados 102", "pos:3", "exec:s102",
                      "protect", "titulo:Antes"}})});
  // A user script returning false is not deleted and ends the user-script loop, so u2 never runs.
  c.push_back({"UserScriptReturningFalseIsNotDeleted",
               MakeDb([](Db& d) { d.last = 6000; d.userScripts = {{"u1", 7}, {"u2", 9}}; d.returnsFalse = {"u1"}; }), {}, false,
               Join({kStart, kLast,
                     {"userscripts", "max:2", "msg:Atualizando Base de Dados", "msg:Executando Campos do Usuário: 7",
                      "pos:2", "exec:u1", "protect", "titulo:Antes"}})});
  // The exception stops the run before protection and the title restore, leaving concluido false.
  c.push_back({"FailingScriptStopsTheUpdate", MakeDb([](Db& d) { d.throwsOn = "s102"; }),
               {{101, "s101", false}, {102, "s102", false}, {103, "s103", false}}, false,
               Join({kStart, kLast,
                     {"max:3", "msg:Atualizando Base de Dados", "msg:Atualizando Base de Dados 101", "pos:2",
                      "exec:s101", "update:101/101", "msg:Atualizando Base de Dados 102", "pos:3", "exec:s102"}}),
               false, false, "falhou s102"});
  return c;
}

// SetUp routes dialogs into the event list, checking their title, and turns a process end into
// ProcessEnded. TearDown undoes all of it for later tests.
class UpdateSequence : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    platform::ResetApplicationTerminateForTests();
    platform::SetDialogHandler([this](const std::string& title, const std::string& text) {
      EXPECT_EQ(title, "NUVDEF");
      events_.push_back("dialog:" + text);
    });
    platform::SetEndProcessHookForTests([](int code) { throw ProcessEnded{code}; });
  }
  void TearDown() override {
    platform::SetDialogHandler(nullptr);
    platform::SetEndProcessHookForTests(nullptr);
    platform::ResetApplicationTerminateForTests();
  }
  Events events_;
};

// The inner block destroys the executor before the final check, because releasing it logs the hide
// and the title restore.
TEST_P(UpdateSequence, RunsTheStepsInOrder) {
  const Case& c = GetParam();
  {
    auto exec = std::make_shared<RecordingExecutor>(events_, c.db);
    std::shared_ptr<INUVAtualizaBD> bd = exec;
    bd->SetNUVAguarde(std::make_shared<RecordingAguarde>(events_));
    if (!c.noSource) bd->SetScripts(std::make_shared<ListSource>(c.scripts));
    bd->SetCaminhoBD("/dados/NUV.FDB");
    bd->SetServidorComPorta("localhost/3055");
    // SetNUVAguarde shows the bar immediately, before any run.
    ASSERT_EQ(events_, Events{"visible"});
    events_.clear();
    int ended = -1;
    std::string raised;
    try {
      bd->ExecutarAtualizacao();
    } catch (const ProcessEnded& e) {
      ended = e.code;
    } catch (const TNUVException& e) {
      raised = e.what();
    }
    EXPECT_EQ(events_, c.expected);
    EXPECT_EQ(bd->concluido(), c.concluido);
    EXPECT_EQ(platform::ApplicationTerminateRequested(), c.terminateRequested);
    EXPECT_EQ(raised, c.raises ? c.raises : "");
    EXPECT_EQ(ended, c.endedWith);
    events_.clear();
  }
  // Releasing the update hides the bar and gives the sink back its title.
  EXPECT_EQ(events_, (Events{"invisible", "titulo:Antes"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdateSequence, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs each action inline and counts it, proving that every sink call and dialog passes through
// Synchronize.
class CountingThread : public TNUVThread {
 public:
  void Synchronize(const std::function<void()>& action) override {
    ++calls;
    action();
  }
  int calls = 0;
};

// With two users the run stops at the dialog. That is 8 synchronized calls, and releasing the
// executor adds 2 more.
TEST(UpdateSequenceThread, EverySinkCallAndDialogGoesThroughTheThread) {
  Events ev;
  CountingThread thread;
  platform::SetDialogHandler([&](const std::string&, const std::string& text) {
    EXPECT_GT(thread.calls, 0);
    ev.push_back("dialog:" + text);
  });
  {
    auto exec = std::make_shared<RecordingExecutor>(ev, MakeDb([](Db& d) { d.users = 2; }));
    exec->SetThread(&thread);
    exec->SetNUVAguarde(std::make_shared<RecordingAguarde>(ev));
    exec->ExecutarAtualizacao();
    // visible, title, 4 messages, users message, dialog
    EXPECT_EQ(thread.calls, 8);
    // mensagem keeps the last sink message, not the dialog text.
    EXPECT_EQ(exec->mensagem(), "Quantidade de Usuários Conectados: 2");
  }
  EXPECT_EQ(thread.calls, 10);  // bar hidden and title restored
  platform::SetDialogHandler(nullptr);
  platform::ResetApplicationTerminateForTests();
}

// Released before ever running, the executor never saved the sink's "Antes", so it writes back an
// empty title.
TEST(UpdateSequenceThread, ReleasedBeforeRunningGivesAnEmptyTitleBack) {
  Events ev;
  {
    auto exec = std::make_shared<RecordingExecutor>(ev, Db{});
    exec->SetNUVAguarde(std::make_shared<RecordingAguarde>(ev));
  }
  EXPECT_EQ(ev, (Events{"visible", "invisible", "titulo:"}));
}

// Two scripts take positions 2 and 3, so script() ends at 3, one above the maximum of 2.
TEST(UpdateSequenceThread, ProgressPositionEndsOneAboveTheMaximum) {
  Events ev;
  auto exec = std::make_shared<RecordingExecutor>(ev, Db{});
  exec->SetNUVAguarde(std::make_shared<RecordingAguarde>(ev));
  exec->SetScripts(std::make_shared<ListSource>(std::vector<TNuvDefScript>{{1, "a", false}, {2, "b", false}}));
  exec->ExecutarAtualizacao();
  EXPECT_EQ(exec->script(), 3);
  EXPECT_TRUE(exec->concluido());
}

}  // namespace
}  // namespace nuv
