#pragma once

namespace nuv::platform {

// Sets the process up before anything else runs (no thread may exist yet): the control
// signals are left to the service's control thread, a closed pipe is an error rather than the
// end of the process, times follow the user's locale, text is UTF-8 (the console too, on
// Windows), and the command-line arguments are kept as UTF-8 (ProgramArgs()).
void PrepareProcess(int argc, char** argv);

}  // namespace nuv::platform
