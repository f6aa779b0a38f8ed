#pragma once
#include <array>
#include <string>

namespace nuv {

enum class TNuvDownRepositorio { REPO_VERSAO = 0, REPO_BETA = 1, DEBUG = 2 };

// Repository folder names on the update web server.
inline constexpr std::array<const char*, 3> DIR_REPOSITORIO = {"versao", "beta", "debug"};

// The value's name as written in the enumeration ("REPO_VERSAO", "REPO_BETA", "DEBUG").
inline std::string RepositorioName(TNuvDownRepositorio r) {
  switch (r) {
    case TNuvDownRepositorio::REPO_VERSAO: return "REPO_VERSAO";
    case TNuvDownRepositorio::REPO_BETA: return "REPO_BETA";
    case TNuvDownRepositorio::DEBUG: return "DEBUG";
  }
  return "REPO_VERSAO";
}

}  // namespace nuv
