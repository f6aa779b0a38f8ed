#include "download/NuvDownload.h"

#include <cerrno>
#include <climits>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "contracts/NUVException.h"
#include "download/NuvDownloadIsxdll.h"
#include "net/Enderecos.h"
#include "net/Ftp.h"
#include "platform/Paths.h"
#include "net/Sha256.h"
#include "platform/NUVFuncoes.h"
#include "platform/NUVFuncoesAPI.h"
#include "platform/SafeFile.h"
#include "platform/Settings.h"
#include "platform/StopRequest.h"
#include "platform/Text.h"

namespace nuv {
namespace {

constexpr size_t kBufferRede = 8194;
constexpr const char* kDominioInterno = "REVADUVOVODUZ";

// A file that does not match its published SHA-256: nothing is installed from it.
class TArquivoCorrompido : public TNUVException {
 public:
  TArquivoCorrompido() : TNUVException("Arquivo Corrompido: Inicie a Atualização Novamente.") {}
};

// Integer value of a text, as the settings hold numbers: blanks around it, an optional sign
// and decimal digits; anything else is a conversion error.
long Inteiro(const std::string& texto) {
  const std::string t = platform::Trim(texto);
  size_t i = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
  if (i == t.size()) throw std::invalid_argument("'" + texto + "' não é um valor inteiro válido");
  long long value = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9' || value > INT_MAX) throw std::invalid_argument("'" + texto + "' não é um valor inteiro válido");
    value = value * 10 + (t[i] - '0');
  }
  if (t[0] == '-') value = -value;
  if (value > INT_MAX || value < INT_MIN) throw std::invalid_argument("'" + texto + "' não é um valor inteiro válido");
  return static_cast<long>(value);
}

long Porta(const std::string& texto) {
  const long porta = Inteiro(texto);
  if (porta < 1 || porta > 65535) throw std::invalid_argument("'" + texto + "' não é uma porta válida");
  return porta;
}

// Folder part of a path, with its trailing separator; empty when there is none.
std::string PastaDe(const std::string& path) {
  const auto pos = path.find_last_of('/');
  return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

std::string NomeDe(const std::string& path) {
  const auto pos = path.find_last_of('/');
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

// Extension from the last "." of the file-name part on; empty when there is none.
std::string ExtensaoDe(const std::string& path) {
  const std::string nome = NomeDe(path);
  const auto pos = nome.find_last_of('.');
  return pos == std::string::npos ? std::string() : nome.substr(pos);
}

std::string Aspas(const std::string& texto) { return "\"" + texto + "\""; }

// A quote inside a URL would end its argument early; URLs carry it escaped.
std::string UrlSemAspas(const std::string& url) {
  std::string out;
  for (const char c : url) out += c == '"' ? std::string("%22") : std::string(1, c);
  return out;
}

bool ArquivoExiste(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(platform::PathOf(path), ec) && !std::filesystem::is_directory(platform::PathOf(path), ec);
}

bool PastaExiste(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(platform::PathOf(path), ec);
}

void PararSePedido() {
  if (platform::StopRequested()) throw TNUVOperacaoInterrompida();
}

int32_t Baixos32Bits(int64_t value) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value) & 0xFFFFFFFFu));
}

}  // namespace

TNuvDownload::TNuvDownload() = default;
TNuvDownload::TNuvDownload(std::unique_ptr<TDownloadConfig> config) : FConfig(std::move(config)) {}
TNuvDownload::~TNuvDownload() = default;

TDownloadConfig& TNuvDownload::getConfig() {
  if (!FConfig) FConfig = std::make_unique<TDownloadConfig>();
  return *FConfig;
}

bool TNuvDownload::DownloadHTTP(const std::string& url, const std::string& arq) {
  if (FParametroEquipe) return DownloadRede(url, arq);
  TDownloadConfig& config = getConfig();
  if (ArquivoExiste(ACELERADOR_FILENAME) && config.acelerador() && !config.utilizaProxy() &&
      arq.compare(0, 12, PREFIXO_SEM_ACELERADOR) != 0)
    return DownloadHTTPAcelerador(url, arq);
  return DownloadHTTPNormal(url, arq);
}

bool TNuvDownload::DownloadHTTPConferido(const std::string& url, const std::string& arq, const std::string& sha256) {
  if (!sha256.empty() && !net::IsSha256Hex(sha256)) throw TNUVException("SHA-256 inválido para " + arq + ": " + sha256);
  struct Esperado {
    std::string& campo;
    ~Esperado() { campo.clear(); }
  } esperado{FSha256Esperado};
  FSha256Esperado = platform::LowerAscii(sha256);
  return DownloadHTTP(url, arq);
}

void TNuvDownload::ConfereSha256(const std::string& obtido, const std::string& arq) {
  if (FSha256Esperado.empty() || obtido == FSha256Esperado) return;
  std::error_code ec;
  std::filesystem::remove(platform::PathOf(arq), ec);  // an earlier copy under that name is not the published file either
  throw TArquivoCorrompido();
}

net::HttpOptions TNuvDownload::NovasOpcoesHttp() {
  net::HttpOptions http;
  http.onWorkBegin = FEventoOnWorkBegin;
  http.onWork = FEventoOnWork;
  http.onWorkEnd = FEventoOnWorkEnd;
  http.followRedirects = false;
  http.connectTimeoutMs = TEMPO_CONEXAO_MS;
  return http;
}

void TNuvDownload::setupProxy(net::HttpOptions& http) {
  TDownloadConfig& config = getConfig();
  net::ProxySettings proxy;
  proxy.port = platform::Trim(config.portaProxy()).empty() ? PORTA_PROXY_PADRAO : Porta(config.portaProxy());
  proxy.host = config.servidorProxy();
  proxy.user = config.usuarioProxy();
  proxy.password = config.senhaProxy();
  http.proxy = std::move(proxy);
}

bool TNuvDownload::DownloadHTTPNormal(const std::string& url, const std::string& arq) {
  bool result = true;
  net::HttpOptions http = NovasOpcoesHttp();
  if (getConfig().utilizaProxy()) setupProxy(http);  // its errors reach the caller as they are
  try {
    // The installed file of that name stays as it is until the whole body is on disk.
    platform::ReplacementFile destino(arq);
    // Hashed as it arrives: the file is never read a second time.
    std::optional<net::Sha256Paralelo> hash;
    if (!FSha256Esperado.empty()) http.hash = &hash.emplace();
    net::HttpGetToFile(url, destino.fd(), http);
    if (hash) {
      const std::string obtido = hash->HexFinal();
      if (obtido != FSha256Esperado) destino.Discard();
      ConfereSha256(obtido, arq);
    }
    destino.Commit();
  } catch (const TNUVOperacaoInterrompida&) {
    throw;  // a stop ends the cycle, silent or not
  } catch (const TArquivoCorrompido&) {
    if (!FSilencio) throw;
    result = false;
  } catch (const net::TransferTooLarge& e) {
    if (!FSilencio) throw TNUVException("Falha ao realizar download do arquivo " + net::EnderecoSemCredenciais(url) + ": " + e.what());
    result = false;
  } catch (const net::TlsError& e) {
    // Why the secure connection was refused is worth the log line.
    if (!FSilencio) throw TNUVException("Falha ao realizar download do arquivo " + net::EnderecoSemCredenciais(url) + ": " + e.what());
    result = false;
  } catch (...) {
    if (!FSilencio) throw TNUVException("Falha ao realizar download do arquivo " + net::EnderecoSemCredenciais(url));
    result = false;
  }
  return result;
}

bool TNuvDownload::DownloadHTTPAcelerador(const std::string& url, const std::string& arq) {
  TDownloadConfig& config = getConfig();
  PararSePedido();
  TNUVFuncoesAPI::terminaProcesso(ACELERADOR_FILENAME);
  const std::string arqPath = PastaDe(arq);
  const std::string parametros = Aspas(platform::LowerAscii(UrlSemAspas(url))) + " " +
                                 Aspas(platform::LowerAscii(arqPath)) + " " +
                                 Aspas(platform::LowerAscii(platform::Trim(arq))) + " " +
                                 Aspas(config.usuarioProxy()) + " " + Aspas(config.senhaProxy()) + " " +
                                 Aspas(config.servidorProxy()) + " " + Aspas(config.portaProxy());
  TNUVFuncoesAPI::abreExe(ACELERADOR_FILENAME, parametros, true, true);
  const std::string urlFileName = TNUVFuncoes::UrlToFileName(url);
  // A URL ending in "/", "." or ".." names no file: nothing to rename then.
  if (urlFileName.empty() || urlFileName == "." || urlFileName == "..") return true;
  // Only a regular file the plug-in left is moved; the rename replaces the name `arq` itself
  // and never writes through a link found there.
  if (ExtensaoDe(urlFileName) != ExtensaoDe(arq)) platform::RenameRegularFile(arqPath + urlFileName, arq);
  if (!FSha256Esperado.empty()) {
    // The plug-in wrote the file on its own: it can only be checked once it is there.
    net::Sha256 hash;
    platform::InputFile arquivo(arq);
    std::vector<char> buffer(1 << 16);
    for (size_t n; (n = arquivo.Read(buffer.data(), buffer.size())) > 0;) hash.Update(buffer.data(), n);
    ConfereSha256(hash.HexFinal(), arq);
  }
  return true;
}

std::string TNuvDownload::PastaRede(const std::string& dominio, const std::string& url) {
  const bool beta = platform::LowerAscii(url).find("/beta/") != std::string::npos;
  const std::string pasta = dominio == kDominioInterno ? "nuv/NUV7/NUV_ARQ/" : "Suporte dos Sistemas/NUV/NUV7/NUV_ARQ/";
  std::string raiz = platform::FileServerSetting();
  if (raiz.empty() || raiz.back() != '/') raiz += '/';
  return raiz + pasta + (beta ? "Teste/" : "Site/");
}

bool TNuvDownload::DownloadRede(const std::string& url, const std::string& arq) {
  const std::string origem = PastaRede(TNUVFuncoesAPI::GetUserDomain(), url) + NomeDe(arq);
  platform::InputFile fonte(origem);  // first: a missing source leaves the destination alone
  const net::TransferLimits limites = net::TransferLimits::FromEnvironment();
  platform::ReplacementFile destino(arq);
  int64_t restante = fonte.size();
  net::CheckAnnouncedSize(restante, destino.fd(), limites);
  std::vector<char> buffer(kBufferRede);
  std::optional<net::Sha256> hash;
  if (!FSha256Esperado.empty()) hash.emplace();
  int64_t copiados = 0;
  while (restante > 0) {
    PararSePedido();
    const size_t lidos = fonte.Read(buffer.data(), buffer.size());
    if (lidos == 0) break;
    restante -= static_cast<int64_t>(lidos);
    copiados += static_cast<int64_t>(lidos);
    if (copiados > limites.maxFileSize)  // a source that grows while it is copied
      throw net::TransferTooLarge("Arquivo maior que o limite de " + std::to_string(limites.maxFileSize) + " bytes");
    destino.Write(buffer.data(), lidos);
    if (hash) hash->Update(buffer.data(), lidos);
  }
  if (hash) {
    const std::string obtido = hash->HexFinal();
    if (obtido != FSha256Esperado) destino.Discard();
    ConfereSha256(obtido, arq);
  }
  destino.Commit();
  return true;
}

void TNuvDownload::getMetaData(const std::string& url, std::chrono::system_clock::time_point& data, int32_t& size) {
  net::HttpOptions http;
  http.connectTimeoutMs = TEMPO_CONEXAO_MS;
  if (getConfig().utilizaProxy()) setupProxy(http);
  const net::HeadResult head = net::HttpHead(url, http);
  size = Baixos32Bits(head.contentLength);
  data = head.lastModified;
}

bool TNuvDownload::DownloadFTP(const std::string& url, const std::string& arq) {
  // The file is written beside the destination and replaces it when whole: a destination
  // that cannot be replaced (a folder there, a folder that takes no new file) is refused
  // before anything is sent, unless silent; silent, the transfer fails at the local file.
  std::optional<platform::ReplacementFile> destino;
  std::exception_ptr erroLocal;
  try {
    destino.emplace(arq);
    if (PastaExiste(arq)) throw std::system_error(EISDIR, std::generic_category(), "Erro ao gravar o arquivo " + arq);
  } catch (const std::system_error&) {
    destino.reset();
    if (!FSilencio && (ArquivoExiste(arq) || PastaExiste(arq)))
      throw TNUVException("O download não será iniciado enquanto o Programa estiver sendo Utilizado");
    erroLocal = std::current_exception();
  }
  if (erroLocal && !FSilencio) std::rethrow_exception(erroLocal);
  TDownloadConfig& config = getConfig();
  net::FtpOptions ftp;
  ftp.host = platform::FtpHostSetting();
  ftp.port = FTP_PORTA;
  if (const auto dois = ftp.host.find(':'); dois != std::string::npos) {
    ftp.port = Porta(ftp.host.substr(dois + 1));
    ftp.host.resize(dois);
  }
  ftp.user = FTP_USUARIO;
  ftp.password = FTP_SENHA;
  ftp.remoteDir = std::string("/") + FTP_USUARIO + "/www/nuv/";
  ftp.connectTimeoutMs = TEMPO_CONEXAO_MS;
  ftp.onWorkBegin = FEventoOnWorkBegin;
  ftp.onWork = FEventoOnWork;
  ftp.onWorkEnd = FEventoOnWorkEnd;
  ftp.passive = config.utilizaProxy();
  if (config.utilizaProxy()) {
    net::FtpProxy proxy;
    proxy.method = config.ftpTipo();
    proxy.port = platform::Trim(config.portaProxy()).empty() ? 0 : Porta(config.portaProxy());
    proxy.host = config.servidorProxy();
    proxy.user = config.usuarioProxy();
    proxy.password = config.senhaProxy();
    ftp.proxy = std::move(proxy);
  }
  net::FtpClient client(std::move(ftp));
  client.Connect();
  const int64_t tamanho = client.Size(url);
  FTamanho = Baixos32Bits(tamanho);
  if (erroLocal) std::rethrow_exception(erroLocal);
  net::CheckAnnouncedSize(tamanho, destino->fd(), net::TransferLimits::FromEnvironment());
  client.Retrieve(url, destino->fd());
  destino->Commit();
  return true;
}

bool TNuvDownload::DownloadISXDLL(const std::string& url, const std::string& arq) {
  const std::shared_ptr<INUVDownload_ISXDLL> isxdll = std::make_shared<TNUVDownload_ISXDLL>();
  return isxdll->Download(url, arq);
}

void TNuvDownload::setSilencio(bool value) { FSilencio = value; }
void TNuvDownload::cancelar() { FCancelar = true; }
void TNuvDownload::setEventoOnWork(TWorkEvent handler) { FEventoOnWork = std::move(handler); }
void TNuvDownload::setEventoOnWorkBegin(TWorkBeginEvent handler) { FEventoOnWorkBegin = std::move(handler); }
void TNuvDownload::setEventoOnWorkEnd(TWorkEndEvent handler) { FEventoOnWorkEnd = std::move(handler); }
void TNuvDownload::setParametroEquipe(bool value) { FParametroEquipe = value; }

}  // namespace nuv
