#pragma once
#include <chrono>
#include <string>
#include <vector>

namespace nuv {

// The time of day as the schedule compares it: the first five characters of the current
// local time in the locale's long time format ("08:05" with a 24-hour locale).
std::string HoraAgendamento(std::chrono::system_clock::time_point agora);

// True when one of the scheduled times equals hora exactly (case-sensitive, whole entry).
bool HorarioAgendado(const std::vector<std::string>& horarios, const std::string& hora);

}  // namespace nuv
