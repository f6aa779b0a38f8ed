/*
 * SplitWindowsCommandLine and QuoteWindowsArgument apply the same backslash and quote rules in
 * opposite directions, so splitting the joined text gives the arguments back.
 */
#include "platform/WinCommandLine.h"

namespace nuv::platform {

std::vector<std::string> SplitWindowsCommandLine(std::string_view s) {
  std::vector<std::string> args;
  size_t i = 0;
  const size_t n = s.size();
  while (true) {
    while (i < n && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i >= n) break;
    std::string arg;
    bool inQuotes = false;
    while (i < n) {
      char c = s[i];
      if (!inQuotes && (c == ' ' || c == '\t')) break;
      if (c == '\\') {
        size_t slashes = 0;
        while (i < n && s[i] == '\\') {
          ++slashes;
          ++i;
        }
        // Example: three backslashes then a quote give one backslash and a literal quote; four
        // give two backslashes, and the quote is left for the quote branch to toggle grouping.
        if (i < n && s[i] == '"') {
          arg.append(slashes / 2, '\\');
          if (slashes % 2 == 1) {
            arg += '"';
            ++i;
          }
          // even count: the quote is handled by the next iteration
        } else {
          arg.append(slashes, '\\');
        }
        continue;
      }
      if (c == '"') {
        if (inQuotes && i + 1 < n && s[i + 1] == '"') {
          arg += '"';
          i += 2;
          continue;
        }
        inQuotes = !inQuotes;
        ++i;
        continue;
      }
      arg += c;
      ++i;
    }
    // An argument written only as "" is still pushed, as an empty string.
    args.push_back(std::move(arg));
  }
  return args;
}

std::string QuoteWindowsArgument(std::string_view arg) {
  // An empty argument falls through and becomes "".
  if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) return std::string(arg);
  std::string out = "\"";
  size_t i = 0;
  while (true) {
    size_t slashes = 0;
    while (i < arg.size() && arg[i] == '\\') {
      ++slashes;
      ++i;
    }
    // Example: `my dir\` becomes "my dir\\", so the closing quote is not read as escaped.
    if (i == arg.size()) {
      // Before the closing quote every backslash is doubled.
      out.append(slashes * 2, '\\');
      break;
    }
    if (arg[i] == '"') {
      // Example: a\"b becomes "a\\\"b", which the splitter reads back as one backslash and a
      // literal quote.
      out.append(slashes * 2 + 1, '\\');
    } else {
      out.append(slashes, '\\');
    }
    out += arg[i++];
  }
  out += '"';
  return out;
}

std::string JoinWindowsCommandLine(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& a : args) {
    if (!out.empty()) out += ' ';
    out += QuoteWindowsArgument(a);
  }
  return out;
}

}  // namespace nuv::platform
