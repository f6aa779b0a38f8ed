#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace nuv::platform {

// Non-strict split of a delimited list: the delimiter and also blanks and control
// characters separate items, blanks around items are dropped, a double-quoted item may
// hold blanks and delimiters (a doubled quote inside stands for one quote), and a
// delimiter at the very end adds an empty item. An empty text gives an empty list.
std::vector<std::string> SplitDelimited(std::string_view text, char delimiter);

// The inverse: items joined with the delimiter; an item holding a blank, a control
// character, the delimiter or a double quote is quoted with inner quotes doubled; a list
// holding one empty item is written as two double quotes.
std::string JoinDelimited(const std::vector<std::string>& items, char delimiter);

}  // namespace nuv::platform
