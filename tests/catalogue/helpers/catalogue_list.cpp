// Prints the module list of the release repository as the catalogue of this program sees
// it: one line "nome;versaoLocal;atualizar" per entry. Exit code 1 and the message on
// stderr when the list cannot be had.
#include <exception>
#include <iostream>

#include "catalogue/NuvDown.h"

int main() {
  try {
    nuv::TNuvDown catalogue(nuv::TNuvDownRepositorio::REPO_VERSAO);
    for (const auto& m : catalogue.createModulosFromXml(nullptr, nullptr)) {
      std::cout << m->nome << ";" << m->versaoLocal << ";" << (m->atualizar ? 1 : 0) << "\n";
    }
    return 0;
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
}
