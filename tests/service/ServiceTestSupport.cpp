#include "service/ServiceTestSupport.h"

#include <gtest/gtest.h>

#include <regex>

#include "platform/Text.h"

namespace nuv::test {

std::vector<std::string> LogMessages(const std::string& path) {
  const std::string text = platform::ReadTextFile(path).text;
  static const std::regex stamp(R"(^\d{2}/\d{2}/\d{4} \d{2}:\d{2}:\d{2}:\d{3} > )");
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    const size_t end = text.find("\r\n", i);
    if (end == std::string::npos) {
      ADD_FAILURE() << "line without CR LF at the end of " << path;
      break;
    }
    const std::string line = text.substr(i, end - i);
    std::smatch m;
    if (std::regex_search(line, m, stamp)) {
      out.push_back(line.substr(m.length(0)));
    } else {
      ADD_FAILURE() << "line without time stamp: " << line;
    }
    i = end + 2;
  }
  return out;
}

}  // namespace nuv::test
