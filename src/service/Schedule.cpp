#include "service/Schedule.h"

#include <algorithm>

#include "platform/Clock.h"

namespace nuv {

std::string HoraAgendamento(std::chrono::system_clock::time_point agora) {
  return platform::LocaleLongTimeText(agora).substr(0, 5);
}

bool HorarioAgendado(const std::vector<std::string>& horarios, const std::string& hora) {
  return std::find(horarios.begin(), horarios.end(), hora) != horarios.end();
}

}  // namespace nuv
