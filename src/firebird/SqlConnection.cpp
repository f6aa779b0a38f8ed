/*
 * Maps a driver-neutral parameter list onto a Database and opens it. Parameter names match with
 * ASCII case folding, so every accessor finds "user_name" and "User_Name" alike; open() turns the
 * recognized names into the Database's "name=value" lines and passes the vendor library on as the
 * client library.
 */
#include "firebird/SqlConnection.h"

#include <algorithm>

#include "contracts/NUVException.h"
#include "platform/Text.h"

namespace nuv::firebird {

namespace {
bool SameName(std::string_view a, std::string_view b) {
  return platform::LowerAscii(a) == platform::LowerAscii(b);
}
}  // namespace

// Only the first matching entry is replaced, keeping its place and spelling; the loop returns
// after it.
void SqlConnection::setParam(std::string_view name, std::string value) {
  for (auto& [n, v] : params_)
    if (SameName(n, name)) {
      v = std::move(value);
      return;
    }
  params_.emplace_back(std::string(name), std::move(value));
}

std::string SqlConnection::param(std::string_view name) const {
  for (const auto& [n, v] : params_)
    if (SameName(n, name)) return v;
  return {};
}

bool SqlConnection::hasParam(std::string_view name) const {
  return std::any_of(params_.begin(), params_.end(),
                     [&](const auto& p) { return SameName(p.first, name); });
}

void SqlConnection::removeParam(std::string_view name) {
  std::erase_if(params_, [&](const auto& p) { return SameName(p.first, name); });
}

// Returns early when connected, so parameters changed since then take effect only after close()
// and a new open().
void SqlConnection::open() {
  if (db_.connected()) return;
  std::string driver = platform::LowerAscii(platform::Trim(driverName_));
  if (driver != "firebird" && driver != "interbase")
    throw TNUVException("Driver de banco de dados não suportado: " +
                        (driverName_.empty() ? std::string("(nenhum)") : driverName_));
  std::vector<std::string> lines;
  // Copies a parameter only when it is present; a present but empty value is still sent, as
  // "name=".
  auto add = [&](const char* param, const char* dpbName) {
    if (hasParam(param)) lines.push_back(std::string(dpbName) + "=" + this->param(param));
  };
  add("User_Name", "user_name");
  add("Password", "password");
  add("ServerCharset", "lc_ctype");
  // A blank dialect is left out so the Database keeps its default of 3.
  if (hasParam("SQLDialect") && !platform::Trim(param("SQLDialect")).empty())
    lines.push_back("sql_dialect=" + platform::Trim(param("SQLDialect")));
  add("RoleName", "sql_role_name");
  db_.setDatabaseName(param("Database"));
  db_.setParams(std::move(lines));
  db_.setClientLibrary(vendorLib_);
  db_.connect();
}

void SqlConnection::close() { db_.disconnect(); }

}  // namespace nuv::firebird
