#pragma once
// A customer database on the loopback server with the bookkeeping tables, a scripts database
// beside it, and a wait sink that records what the update shows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "contracts/INUVAguarde.h"
#include "dbupdate/NUVAtualizaBDFirebird.h"
#include "support/FirebirdTestSupport.h"

namespace nuv::test {

class MessageSink : public INUVAguarde {
 public:
  void HideNUVAguarde() override {}
  void ShowNUVAguarde() override {}
  std::string GetMensagem() override { return messages.empty() ? "" : messages.back(); }
  void SetMensagem(const std::string& v) override { messages.push_back(v); }
  std::string GetTitulo() override { return titulo; }
  void SetTitulo(const std::string& v) override { titulo = v; }
  std::shared_ptr<INUVProgressBar> GetPgbr() override { return nullptr; }
  std::vector<std::string> messages;
  std::string titulo = "Atualizador";
};

// The executor with its steps reachable from the tests.
class TestExecutor : public TNUVAtualizaBD_Firebird {
 public:
  using TNUVAtualizaBD_Firebird::BreakOnError;
  using TNUVAtualizaBD_Firebird::ExecuteScript;
  using TNUVAtualizaBD_Firebird::GetConnectedUsersCount;
  using TNUVAtualizaBD_Firebird::GetLastScriptNumber;
  using TNUVAtualizaBD_Firebird::SetLockTimeout;
  using TNUVAtualizaBD_Firebird::TryConnectDatabase;
  void SetUsersQuery(std::string sql) { FSqlUsuarios = std::move(sql); }
};

class FirebirdUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs statements separated by ';' on the customer database, each committed.
  void Sql(const std::string& sql) { RunSql(FbServerPath(customer_), sql); }
  // First column of the first row of a query on the customer database (NULL: -1).
  int64_t Value(const std::string& sql);
  int32_t Ultimo() { return static_cast<int32_t>(Value("select ultimo from nuvdef where id = 1")); }
  void AddScript(int codigo, const std::string& script, bool demorado = false);

  // A full update of the customer database with the scripts numbered above the stored one.
  void Update(TNUVAtualizaBD_Firebird& exec);

  FbTestDir dir_;
  std::string customer_;
  std::string scripts_;
  std::shared_ptr<MessageSink> sink_ = std::make_shared<MessageSink>();
  std::vector<std::string> dialogs_;
};

}  // namespace nuv::test
