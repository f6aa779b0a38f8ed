#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace nuv::platform {

// Splits a parameter text into arguments with the Windows command-line rules: blanks and
// tabs separate arguments; double quotes group; 2n backslashes before a quote give n
// backslashes and the quote toggles grouping; 2n+1 give n backslashes and a literal quote;
// other backslashes are literal; "" inside a quoted argument gives a literal quote.
std::vector<std::string> SplitWindowsCommandLine(std::string_view params);

// The reverse: one argument written so that the rules above give it back unchanged (quoted
// only when it is empty or holds a blank, tab, newline or double quote).
std::string QuoteWindowsArgument(std::string_view arg);

// The arguments quoted one by one and joined with single blanks.
std::string JoinWindowsCommandLine(const std::vector<std::string>& args);

}  // namespace nuv::platform
