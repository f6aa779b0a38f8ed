/*
 * Matches the local "HH:MM" time against the configured times and finds the next one to run,
 * skipping entries that can never match.
 */
#include "service/Schedule.h"

#include <algorithm>

#include "platform/Clock.h"

namespace nuv {

std::string HoraAgendamento(std::chrono::system_clock::time_point agora) { return platform::LocalHourMinute(agora); }

bool HorarioAgendado(const std::vector<std::string>& horarios, const std::string& hora) {
  return std::find(horarios.begin(), horarios.end(), hora) != horarios.end();
}

bool HorarioValido(const std::string& h) {
  auto digito = [](char c) { return c >= '0' && c <= '9'; };
  // Exactly five characters, a colon at index 2 and digits elsewhere: "8:05" fails on length,
  // "24:00" on range.
  if (h.size() != 5 || h[2] != ':' || !digito(h[0]) || !digito(h[1]) || !digito(h[3]) || !digito(h[4])) return false;
  const int hora = (h[0] - '0') * 10 + (h[1] - '0');
  const int minuto = (h[3] - '0') * 10 + (h[4] - '0');
  return hora <= 23 && minuto <= 59;
}

std::string AvisoHorarioInvalido(const std::string& arquivo, const std::string& horario) {
  return "Aviso: " + arquivo + ": [ATUALIZADOR] HORARIOS: o horário agendado \"" + horario +
         "\" nunca será atendido (use HH:MM, de 00:00 a 23:59)";
}

std::string ProximoHorario(const std::vector<std::string>& horarios, const std::string& hora) {
  std::string primeiro;
  std::string proximo;
  for (const std::string& h : horarios) {
    if (!HorarioValido(h)) continue;
    if (primeiro.empty() || h < primeiro) primeiro = h;
    // Plain string order works because the format is fixed-width. Only times strictly after hora
    // count: with {"08:00","20:00"} at "21:00" nothing is later, so the earliest, "08:00", is
    // returned for the next day.
    if (h > hora && (proximo.empty() || h < proximo)) proximo = h;
  }
  return proximo.empty() ? primeiro : proximo;
}

}  // namespace nuv
