#pragma once
#include <string>

namespace nuv {

// String helpers.
class TNUVFuncoes {
 public:
  TNUVFuncoes() = delete;

  // The last "/"-separated piece of a URL ("http://h/a/b.zip" gives "b.zip"); empty for an
  // empty URL or one ending with "/". A query part stays in the name.
  static std::string UrlToFileName(const std::string& url);
  // Every NUL, line feed and carriage return becomes a blank, then runs of blanks shrink to
  // one (RetiraEspacosDuplos).
  static std::string RetiraEnter(const std::string& text);
  // Every run of two or more blanks becomes a single blank.
  static std::string RetiraEspacosDuplos(const std::string& text);
};

}  // namespace nuv
