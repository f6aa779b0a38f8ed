#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace nuv {

// Download and schedule settings from "Download.ini" beside the executable.
// The proxy password is held ciphered (ROT128), exactly as stored in the file.
class TDownloadConfig {
 public:
  // Reads the executable folder's "Download.ini" (the file need not exist).
  TDownloadConfig();
  // Same, with the settings file given explicitly (tests, tools).
  explicit TDownloadConfig(std::string arqIni);

  void Atualizar();  // (re)load every value from the file
  void Salvar();     // write every value to the file

  std::string GetSalvarEm() const { return FSalvarEm; }
  std::string GetSenhaProxy() const;           // clear password
  void SetSenhaProxy(const std::string& value);  // stores it ciphered

  // Properties.
  bool utilizaProxy() const { return FUtilizaProxy; }
  void utilizaProxy(bool v) { FUtilizaProxy = v; }
  const std::string& servidorProxy() const { return FServidorProxy; }
  void servidorProxy(const std::string& v) { FServidorProxy = v; }
  const std::string& portaProxy() const { return FPortaProxy; }
  void portaProxy(const std::string& v) { FPortaProxy = v; }
  const std::string& usuarioProxy() const { return FUsuarioProxy; }
  void usuarioProxy(const std::string& v) { FUsuarioProxy = v; }
  std::string senhaProxy() const { return GetSenhaProxy(); }
  void senhaProxy(const std::string& v) { SetSenhaProxy(v); }
  std::string salvarEm() const { return GetSalvarEm(); }
  void salvarEm(const std::string& v) { FSalvarEm = v; }
  bool ftp() const { return FFTP; }
  void ftp(bool v) { FFTP = v; }
  int32_t ftpTipo() const { return FFTPTipo; }
  void ftpTipo(int32_t v) { FFTPTipo = v; }
  const std::string& uf() const { return FUF; }
  void uf(const std::string& v) { FUF = v; }
  bool acelerador() const { return FAcelerador; }
  void acelerador(bool v) { FAcelerador = v; }
  bool atualizadorAutomatico() const { return FAtualizadorAutomatico; }
  void atualizadorAutomatico(bool v) { FAtualizadorAutomatico = v; }
  // The settings' own list object; its address never changes.
  std::vector<std::string>& horariosAgendados() { return FHorariosAgendados; }
  const std::vector<std::string>& horariosAgendados() const { return FHorariosAgendados; }

  const std::string& ArqIni() const { return FArqIni; }
  // The schedule as the settings file holds it (joined with ";").
  std::string HorariosText() const;
  // The stored (ciphered) password.
  const std::string& SenhaProxyCifrada() const { return FSenhaProxy; }
  // One line for the log when the settings file exists but could not be read (the defaults
  // are then in use); empty otherwise.
  const std::string& AvisoLeitura() const { return FAvisoLeitura; }

 private:
  std::string FSenhaProxy;
  std::string FUsuarioProxy;
  std::string FPortaProxy;
  bool FUtilizaProxy = false;
  std::string FSalvarEm;
  std::string FServidorProxy;
  bool FFTP = false;
  int32_t FFTPTipo = 0;
  std::string FArqIni;
  std::string FUF;
  bool FAcelerador = false;
  bool FAtualizadorAutomatico = false;
  std::vector<std::string> FHorariosAgendados;
  std::string FAvisoLeitura;
};

}  // namespace nuv
