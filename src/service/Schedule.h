#pragma once
#include <chrono>
#include <string>
#include <vector>

namespace nuv {

// The time of day as the schedule compares it: the local hour and minute, 24-hour, "HH:MM"
// ("08:05", "20:05"), whatever the process locale.
std::string HoraAgendamento(std::chrono::system_clock::time_point agora);

// True when one of the scheduled times equals hora exactly (case-sensitive, whole entry).
bool HorarioAgendado(const std::vector<std::string>& horarios, const std::string& hora);

// True when the entry can ever match: "HH:MM" within 00:00-23:59.
bool HorarioValido(const std::string& horario);

// The log line that warns about an entry of the settings file arquivo that can never match.
std::string AvisoHorarioInvalido(const std::string& arquivo, const std::string& horario);

// The next valid scheduled time after hora ("HH:MM"), wrapping to the next day; empty when no
// entry is valid.
std::string ProximoHorario(const std::vector<std::string>& horarios, const std::string& hora);

}  // namespace nuv
