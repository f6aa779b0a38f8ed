#pragma once
#include <ostream>

#include "service/AtualizadorNUV.h"
#include "service/CommandLine.h"

namespace nuv {

// The short runs of the executable. Each returns the process exit code; success messages
// go to out unless silent, failures always to err.

// Registers the service (unit file, enabled), then ServiceAfterInstall; when that hook
// fails the registration is undone.
int ExecutarInstalacao(TAtualizadorNUV& host, bool silencioso, std::ostream& out, std::ostream& err);

// Disables and removes the service, then ServiceAfterUninstall.
int ExecutarDesinstalacao(TAtualizadorNUV& host, bool silencioso, std::ostream& out, std::ostream& err);

// One update cycle in the foreground. Every module current or installed: 0; at least one
// failed (the cycle still went through all of them): kCodigoFalhaModulo. A module list that
// cannot be obtained goes to err and to the event log: kCodigoSemLista. A cycle already
// running in another process: one line to err, kCodigoEmAndamento, nothing touched. A stop
// request (SIGTERM, SIGINT) ends the cycle between two modules: one line to err, code 143 or
// 130 (128 + signal).
int ExecutarAtualizacao(TAtualizadorNUV& host, std::ostream& err);

// "/VERIFICAR": the table of what a cycle would do, to out. kCodigoPendente when a module
// would be downloaded or installed, else 0; kCodigoSemLista when the list cannot be obtained.
int ExecutarVerificacao(TAtualizadorNUV& host, std::ostream& out, std::ostream& err);

// The table that ExecutarVerificacao prints.
std::string TabelaVerificacao(const std::vector<TLinhaVerificacao>& linhas);

}  // namespace nuv
