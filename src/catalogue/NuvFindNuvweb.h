#pragma once
#include <memory>
#include <string>

#include "firebird/SqlConnection.h"

namespace nuv {

// Finds the web module's base URL, recorded in the customer database.
class TNuvFindNuvweb {
 public:
  // The database location comes from "nuvcon.ini" in the executable's folder ...
  TNuvFindNuvweb();
  // ... or from the settings file given (tools and tests).
  explicit TNuvFindNuvweb(std::string arqNuvcon);
  virtual ~TNuvFindNuvweb() = default;

  // The base URL, looked up on the first successful call and kept afterwards. A failed
  // lookup keeps nothing: the next call looks up again.
  std::string getUrl();
  // Looks the base URL up: lower case, "http://" prefixed when it holds no "http".
  // Throws TNuvwebNotFoundException when it is missing or blank.
  std::string findUrl();
  // A new, not yet opened connection to the customer database; the caller owns it.
  virtual std::unique_ptr<firebird::SqlConnection> getNewConnection();

 private:
  std::string FUrl;
  bool FExecutou = false;
  std::string FArqNuvcon;
};

}  // namespace nuv
