#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace nuv {

// One numbered update script of the scripts database.
class TNuvDefScript {
 public:
  TNuvDefScript(int32_t codigo, std::string script, bool demorado)
      : codigo(codigo), script(std::move(script)), demorado(demorado) {}
  int32_t codigo;
  std::string script;  // the whole SQL text, one or more statements
  bool demorado;       // long-running: column DEMORADO holds exactly "S"
};

using TNuvDefScriptList = std::vector<std::unique_ptr<TNuvDefScript>>;

// Source of the update scripts newer than a given number.
class INuvDefScripts {
 public:
  virtual ~INuvDefScripts() = default;
  // Loads every script numbered above CodigoUltimoScript (appending to the list); true when
  // the list holds at least one script.
  virtual bool TemAtualizacao(int32_t CodigoUltimoScript) = 0;
  // The loaded scripts, ascending by number; owned by the source.
  virtual const TNuvDefScriptList& GetItens() const = 0;
  // First and last script loaded, or nullptr. Valid while the source lives.
  virtual TNuvDefScript* GetPrimeiroScript() const = 0;
  virtual TNuvDefScript* GetUltimoScript() const = 0;
};

// Reads table SCRIPTS of "NUVDEF.FDB" in the current working directory, through the embedded
// engine first and the client library second (a file held open by a running server can only
// be read through it).
class TNuvDefScripts_FirebirdEmbed : public INuvDefScripts {
 public:
  TNuvDefScripts_FirebirdEmbed() = default;
  // Same, with another database file name (tools, tests); "NUVDEF.FDB" by default.
  explicit TNuvDefScripts_FirebirdEmbed(std::string arquivo) : FArquivo(std::move(arquivo)) {}

  bool TemAtualizacao(int32_t CodigoUltimoScript) override;
  const TNuvDefScriptList& GetItens() const override { return FItens; }
  TNuvDefScript* GetPrimeiroScript() const override { return FPrimeiroScript; }
  TNuvDefScript* GetUltimoScript() const override { return FUltimoScript; }

 private:
  TNuvDefScriptList FItens;
  TNuvDefScript* FPrimeiroScript = nullptr;
  TNuvDefScript* FUltimoScript = nullptr;
  std::string FArquivo = "NUVDEF.FDB";
};

}  // namespace nuv
