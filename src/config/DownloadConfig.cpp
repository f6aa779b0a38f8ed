#include "config/DownloadConfig.h"

#include <system_error>

#include "config/NUVFactoryCryptografy.h"
#include "platform/DelimitedText.h"
#include "platform/ExePath.h"
#include "platform/IniFile.h"
#include "platform/PrivateFile.h"
#include "platform/Text.h"

namespace nuv {
namespace {

constexpr char kNuvdow[] = "NUVDOW";
constexpr char kAtualizador[] = "ATUALIZADOR";
constexpr char kHorariosDelimiter = ';';

// A ciphered password holds the characters U+00A0..U+00FE (printable ASCII with bit 7
// flipped); a Windows-1252 file holds them as single bytes. Some such byte pairs are also
// well-formed UTF-8 (0xD0 0xB1 reads as U+0431), and a file holding nothing else non-ASCII
// is then read as UTF-8. Such a value is turned back into its Windows-1252 reading when that
// reading consists of cipher characters only.
std::string CipheredFromLegacyBytes(const std::string& value) {
  bool wide = false;
  for (char16_t u : platform::Utf8ToUtf16(value)) {
    if (u > 0xFF) wide = true;
  }
  if (!wide) return value;
  const std::string asAnsi = platform::Windows1252ToUtf8(value);
  for (char16_t u : platform::Utf8ToUtf16(asAnsi)) {
    if (u < 0xA0 || u > 0xFE) return value;
  }
  return asAnsi;
}

}  // namespace

TDownloadConfig::TDownloadConfig() : TDownloadConfig(platform::ExeFolder() + "Download.ini") {}

TDownloadConfig::TDownloadConfig(std::string arqIni) : FArqIni(std::move(arqIni)) { Atualizar(); }

void TDownloadConfig::Atualizar() {
  const platform::TIniFile ini(FArqIni);
  FAvisoLeitura.clear();
  if (ini.ReadError()) {
    FAvisoLeitura = "Não foi possível ler o arquivo de configurações " + FArqIni + " (" +
                    ini.ReadError().message() + "): usando os valores padrão";
  }
  FUtilizaProxy = ini.ReadBool(kNuvdow, "USAPROXY", false);
  FSenhaProxy = ini.ReadString(kNuvdow, "SENHAPROXY", "");
  // Only a file without a byte-order mark can be a Windows-1252 file taken for UTF-8.
  if (ini.Encoding() == platform::TextEncoding::Utf8) FSenhaProxy = CipheredFromLegacyBytes(FSenhaProxy);
  FUsuarioProxy = ini.ReadString(kNuvdow, "USUARIOPROXY", "");
  FPortaProxy = ini.ReadString(kNuvdow, "PORTAPROXY", "");
  FServidorProxy = ini.ReadString(kNuvdow, "SERVIDORPROXY", "");
  FFTP = ini.ReadBool(kNuvdow, "FTP", false);
  FFTPTipo = ini.ReadInteger(kNuvdow, "FTPTIPOPROXY", 0);
  FSalvarEm = ini.ReadString(kNuvdow, "SALVAR", "");
  if (FSalvarEm.empty()) FSalvarEm = platform::ExeFolder();
  FUF = ini.ReadString(kNuvdow, "UF", "");
  FAcelerador = false;  // never taken from the file
  FAtualizadorAutomatico = ini.ReadBool(kAtualizador, "ATUALIZAR", false);
  FHorariosAgendados.clear();
  for (std::string& h : platform::SplitDelimited(ini.ReadString(kAtualizador, "HORARIOS", ""),
                                                  kHorariosDelimiter)) {
    FHorariosAgendados.push_back(std::move(h));
  }
  if (!FSalvarEm.empty() && FSalvarEm.back() != '/' && FSalvarEm.back() != platform::kFolderSeparator)
    FSalvarEm += platform::kFolderSeparator;
}

void TDownloadConfig::Salvar() {
  platform::TIniFile ini(FArqIni);
  auto text = [&](const char* key, const std::string& value) {
    if (value.empty()) {
      ini.DeleteKey(kNuvdow, key);
    } else {
      ini.WriteString(kNuvdow, key, value);
    }
  };
  auto flag = [&](const char* key, bool value) {
    if (value) {
      ini.WriteString(kNuvdow, key, "1");
    } else {
      ini.DeleteKey(kNuvdow, key);
    }
  };
  flag("USAPROXY", FUtilizaProxy);
  text("SENHAPROXY", FSenhaProxy);
  text("USUARIOPROXY", FUsuarioProxy);
  text("PORTAPROXY", FPortaProxy);
  text("SERVIDORPROXY", FServidorProxy);
  text("SALVAR", FSalvarEm);
  flag("FTP", FFTP);
  text("FTPTIPOPROXY", FFTPTipo != 0 ? std::to_string(FFTPTipo) : std::string());
  text("UF", FUF);
  flag("ACELERADOR", FAcelerador);

  ini.WriteBool(kAtualizador, "ATUALIZAR", FAtualizadorAutomatico);
  if (!FHorariosAgendados.empty()) {
    ini.WriteString(kAtualizador, "HORARIOS", HorariosText());
  } else {
    ini.DeleteKey(kAtualizador, "HORARIOS");
  }

  if (!FUtilizaProxy && FSenhaProxy.empty() && FUsuarioProxy.empty() && FPortaProxy.empty() &&
      FServidorProxy.empty() && FSalvarEm.empty() && !FFTP && FFTPTipo == 0 && FUF.empty() &&
      !FAcelerador) {
    ini.EraseSection(kNuvdow);
  }
  if (!FAtualizadorAutomatico && FHorariosAgendados.empty()) ini.EraseSection(kAtualizador);
  // The file holds the proxy password (ROT128 only hides it): a new file is the owner's alone
  // before anything is written to it; an existing file keeps the access it was given.
  // A link named like the file is not followed (and the write below refuses it).
  platform::CreatePrivateFileIfMissing(FArqIni);
  // A password whose UTF-8 bytes read as a Windows-1252 cipher text would come back altered
  // from a UTF-8 file without a byte-order mark: such a file is written with one.
  const platform::TextEncoding enc = ini.Encoding();
  if (enc != platform::TextEncoding::Utf16LE && enc != platform::TextEncoding::Utf16BE &&
      CipheredFromLegacyBytes(FSenhaProxy) != FSenhaProxy) {
    ini.SetEncoding(platform::TextEncoding::Utf8Bom);
  }
  ini.UpdateFile();
}

std::string TDownloadConfig::GetSenhaProxy() const {
  const auto cipher = NUVFactoryCryptografy::getNewROT128Cipher();
  cipher->setEncryptedText(FSenhaProxy);
  return cipher->getClearText();
}

void TDownloadConfig::SetSenhaProxy(const std::string& value) {
  const auto cipher = NUVFactoryCryptografy::getNewROT128Cipher();
  cipher->setClearText(value);
  FSenhaProxy = cipher->getEncryptedText();
}

std::string TDownloadConfig::HorariosText() const {
  return platform::JoinDelimited(FHorariosAgendados, kHorariosDelimiter);
}

}  // namespace nuv
