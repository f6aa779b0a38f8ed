/*
 * Standard output counts as a terminal when it has a console mode; a visible window narrower than
 * 20 columns falls back to 80.
 */
#include <windows.h>

#include "platform/Terminal.h"

namespace nuv::platform {

bool StdoutIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

int TerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) {
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns >= 20) return columns;
  }
  return 80;
}

}  // namespace nuv::platform
