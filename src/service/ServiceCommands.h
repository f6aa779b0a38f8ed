#pragma once
#include <ostream>

#include "service/AtualizadorNUV.h"

namespace nuv {

// The short runs of the executable. Each returns the process exit code; success messages
// go to out unless silent, failures always to err.

// Registers the service (unit file, enabled), then ServiceAfterInstall; when that hook
// fails the registration is undone.
int ExecutarInstalacao(TAtualizadorNUV& host, bool silencioso, std::ostream& out, std::ostream& err);

// Disables and removes the service, then ServiceAfterUninstall.
int ExecutarDesinstalacao(TAtualizadorNUV& host, bool silencioso, std::ostream& out, std::ostream& err);

// One update cycle in the foreground. A module list that cannot be obtained goes to err and
// to the event log, and gives a non-zero code. A cycle already running in another process:
// one line to err, code 75 (EX_TEMPFAIL), nothing touched. A stop request (SIGTERM, SIGINT)
// ends the cycle between two modules: one line to err, code 143 or 130 (128 + signal).
constexpr int kCodigoEmAndamento = 75;
int ExecutarAtualizacao(TAtualizadorNUV& host, std::ostream& err);

}  // namespace nuv
