/*
 * String helpers that work byte by byte on their input.
 */
#include "platform/NUVFuncoes.h"

namespace nuv {

std::string TNUVFuncoes::UrlToFileName(const std::string& url) {
  const auto slash = url.rfind('/');
  return slash == std::string::npos ? url : url.substr(slash + 1);
}

std::string TNUVFuncoes::RetiraEnter(const std::string& text) {
  std::string flat = text;
  for (char& c : flat) {
    if (c == '\0' || c == '\n' || c == '\r') c = ' ';
  }
  return RetiraEspacosDuplos(flat);
}

std::string TNUVFuncoes::RetiraEspacosDuplos(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Only ' ' counts: tabs stay, and "a   b" becomes "a b".
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  return out;
}

}  // namespace nuv
