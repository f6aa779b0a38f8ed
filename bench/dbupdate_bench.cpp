// Applies 2,000 one-statement scripts to a database on the loopback Firebird server three
// ways and prints the rates: through the update executor (one attachment per script, with the
// NUVDEF bookkeeping), with isql-fb started once per script, and with one isql-fb run over all
// statements; then, to show where the executor's time goes, the rate of bare attachments and
// of attachments with one committed insert. The executor must reach at least three times the per-script isql-fb rate.
//
//   NUV_FB_DIR=/tmp/nuv-fbtest bash scripts/firebird-test-server.sh start
//   build/bench/dbupdate_bench [scripts]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "contracts/INUVAguarde.h"
#include "dbupdate/NUVAtualizaBDFirebird.h"
#include "dbupdate/NuvDefScripts.h"
#include "firebird/Database.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"
#include "support/FirebirdTestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

class SilentSink : public nuv::INUVAguarde {
 public:
  void HideNUVAguarde() override {}
  void ShowNUVAguarde() override {}
  std::string GetMensagem() override { return {}; }
  void SetMensagem(const std::string&) override {}
  std::string GetTitulo() override { return {}; }
  void SetTitulo(const std::string&) override {}
  std::shared_ptr<nuv::INUVProgressBar> GetPgbr() override { return nullptr; }
};

class MemorySource : public nuv::INuvDefScripts {
 public:
  void Add(int32_t codigo, std::string script) {
    itens_.push_back(std::make_unique<nuv::TNuvDefScript>(codigo, std::move(script), false));
  }
  bool TemAtualizacao(int32_t) override { return !itens_.empty(); }
  const nuv::TNuvDefScriptList& GetItens() const override { return itens_; }
  nuv::TNuvDefScript* GetPrimeiroScript() const override { return itens_.empty() ? nullptr : itens_.front().get(); }
  nuv::TNuvDefScript* GetUltimoScript() const override { return itens_.empty() ? nullptr : itens_.back().get(); }

 private:
  nuv::TNuvDefScriptList itens_;
};

std::string Statement(const char* table, int i) {
  return "insert into " + std::string(table) + " (a, b) values (" + std::to_string(i) + ", 'linha " +
         std::to_string(i) + "');";
}

int Isql(const std::string& db, const std::string& file) {
  std::string cmd = "isql-fb -q -user MXIRMZ -password wzx -i '" + file + "' '" + db + "' >/dev/null 2>&1";
  return std::system(cmd.c_str());
}

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 2000;
  if (n <= 0) return 2;
  if (!nuv::test::FirebirdServerRunning()) {
    std::cerr << "Firebird test server not running on " << nuv::test::FbServer() << "\n";
    return 2;
  }
  nuv::test::FbTestDir dir;
  const std::string path = dir.file("bench.fdb");
  const std::string conn = nuv::test::FbServerPath(path);
  nuv::test::CreateCustomerDatabase(path);
  nuv::test::RunSql(conn,
                    "create table NUVDEF (ID integer not null primary key, ULTIMO integer, DTULTIMO date, "
                    "HRULTIMO time);"
                    "insert into NUVDEF (ID, ULTIMO) values (1, 1);"
                    "create table t_exec (a integer, b varchar(20));"
                    "create table t_isql (a integer, b varchar(20));"
                    "create table t_lote (a integer, b varchar(20))");

  // 1. and 2. in alternating rounds, so that a change of load on the machine weighs on both
  // alike. 1: the executor, one attachment per script, NUVDEF recorded after each. 2: isql-fb
  // started once per script.
  constexpr int kRounds = 5;
  Clock::duration execTime{}, isqlTime{};
  std::vector<double> ratios;  // executor rate / isql-fb rate, per round
  const std::string one = dir.file("one.sql");
  for (int round = 0, done = 0; round < kRounds; ++round) {
    const int upto = n * (round + 1) / kRounds;
    auto source = std::make_shared<MemorySource>();
    for (int i = done; i < upto; ++i) source->Add(i + 2, Statement("t_exec", i));
    auto a = Clock::now();
    {
      auto exec = std::make_shared<nuv::TNUVAtualizaBD_Firebird>();
      exec->SetNUVAguarde(std::make_shared<SilentSink>());
      exec->SetScripts(source);
      exec->SetCaminhoBD(path);
      exec->SetServidorComPorta(nuv::test::FbServer());
      exec->ExecutarAtualizacao();
      if (!exec->concluido()) {
        std::cerr << "update did not complete\n";
        return 1;
      }
    }
    auto b = Clock::now();
    for (int i = done; i < upto; ++i) {
      std::ofstream(one, std::ios::trunc) << Statement("t_isql", i) << "\ncommit;\n";
      if (Isql(conn, one) != 0) {
        std::cerr << "isql-fb failed\n";
        return 1;
      }
    }
    auto c = Clock::now();
    execTime += b - a;
    isqlTime += c - b;
    ratios.push_back(std::chrono::duration<double>(c - b).count() / std::chrono::duration<double>(b - a).count());
    done = upto;
  }

  // 3. One isql-fb run over every statement.
  const std::string all = dir.file("all.sql");
  {
    std::ofstream out(all, std::ios::trunc);
    for (int i = 0; i < n; ++i) out << Statement("t_lote", i) << "\n";
    out << "commit;\n";
  }
  auto t3 = Clock::now();
  if (Isql(conn, all) != 0) {
    std::cerr << "isql-fb failed\n";
    return 1;
  }
  auto t4 = Clock::now();

  // 4. Where the executor's time goes: an attachment alone, and an attachment with one
  //    committed insert, per script.
  auto t5 = Clock::now();
  for (int i = 0; i < n; ++i) {
    nuv::firebird::Database db(conn, {"user_name=MXIRMZ", "password=wzx", "lc_ctype=WIN1252"});
    db.connect();
    db.disconnect();
  }
  auto t6 = Clock::now();
  for (int i = 0; i < n; ++i) {
    nuv::firebird::Database db(conn, {"user_name=MXIRMZ", "password=wzx", "lc_ctype=WIN1252"});
    db.connect();
    nuv::firebird::Transaction tr(db);
    nuv::firebird::Statement q(db, tr);
    std::string sql = Statement("t_lote", i);
    sql.pop_back();  // no terminator outside a script
    q.execute(sql);
    tr.commit();
    db.disconnect();
  }
  auto t7 = Clock::now();

  const double exec = n / std::chrono::duration<double>(execTime).count();
  const double perScript = n / std::chrono::duration<double>(isqlTime).count();
  const double batch = n / Seconds(t3, t4);
  std::printf("scripts: %d\n", n);
  std::printf("executor, one attachment per script: %9.1f scripts/s\n", exec);
  std::printf("isql-fb, one run per script:         %9.1f scripts/s\n", perScript);
  std::printf("isql-fb, one run over all:           %9.1f statements/s\n", batch);
  std::printf("attach + detach alone:               %9.1f /s\n", n / Seconds(t5, t6));
  std::printf("attach, one insert, commit, detach:  %9.1f /s\n", n / Seconds(t6, t7));
  std::sort(ratios.begin(), ratios.end());
  const double median = ratios[ratios.size() / 2];
  std::printf("executor / isql-fb per script: %.2fx overall, median of %d rounds %.2fx (needs >= 3x)\n",
              exec / perScript, kRounds, median);
  return median >= 3 ? 0 : 1;
}
