#pragma once

namespace nuv::platform {

// True when the standard output is a terminal (progress is then drawn in place).
bool StdoutIsTerminal();

// Width of the terminal on the standard output; 80 when it cannot be told.
int TerminalColumns();

}  // namespace nuv::platform
