#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

namespace nuv::firebird {

// An error of the Firebird access layer. For errors reported by Firebird the message is the
// complete status text as the client library formats it (one line per status item, items
// after the first prefixed with '-'), unchanged; sqlCode() and gdsCode() are the SQL code
// and the first GDS error code of the status. Errors the layer detects itself (a column name
// that does not exist, a blob over the size limit, misuse) carry gdsCode() 0.
class FbError : public std::runtime_error {
 public:
  FbError(const std::string& message, int sqlCode = 0, intptr_t gdsCode = 0)
      : std::runtime_error(message), sqlCode_(sqlCode), gdsCode_(gdsCode) {}
  int sqlCode() const { return sqlCode_; }
  intptr_t gdsCode() const { return gdsCode_; }

 private:
  int sqlCode_;
  intptr_t gdsCode_;
};

}  // namespace nuv::firebird
