/*
 * Attaches to or creates a Firebird database through the client's dispatcher, building the
 * parameter block from "name=value" lines. The Impl keeps the attachment and registers live
 * transactions and statements. Disconnecting releases their handles before detaching, and the
 * destructor then clears their back pointers. userNames sends an information request and parses
 * its tagged reply.
 */
#include "firebird/Database.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "firebird/FbError.h"
#include "firebird/Internals.h"
#include "platform/Text.h"

namespace nuv::firebird {

using detail::Status;

namespace {

// Information buffers travel with 16-bit lengths.
constexpr std::size_t kMaxInfoBytes = 65535;

// Seconds an attachment waits for the server to take the connection and answer.
constexpr int kDefaultConnectTimeoutSeconds = 30;
constexpr int kMaxConnectTimeoutSeconds = 3600;

// A number of seconds within 1..kMaxConnectTimeoutSeconds, or -1.
int Seconds(std::string_view text) {
  // For example, " 45 " gives 45, while "0", "3601", "12s" and a blank text each give -1.
  std::string v = platform::Trim(text);
  int n = 0;
  auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (v.empty() || ec != std::errc() || ptr != v.data() + v.size() || n < 1 || n > kMaxConnectTimeoutSeconds)
    return -1;
  return n;
}

// NUV_FB_CONNECT_TIMEOUT (seconds) replaces the default, e.g. for tests; an unusable value
// is ignored.
int DefaultConnectTimeout() {
  const char* env = std::getenv("NUV_FB_CONNECT_TIMEOUT");
  // A missing or unusable variable falls back to 30 seconds.
  int n = env ? Seconds(env) : -1;
  return n > 0 ? n : kDefaultConnectTimeoutSeconds;
}

struct ConnectParams {
  std::string user, password, role;
  std::string charset = "NONE";
  unsigned dialect = 3;
  // This default is evaluated each time a ConnectParams is built, so the environment variable is
  // read again on every attach.
  int connectTimeout = DefaultConnectTimeout();
};

// Blank lines are skipped. Names are trimmed, lower-cased and lose an "isc_dpb_" prefix, so
// "ISC_DPB_USER_NAME=x" sets user. User, password and role values keep their blanks. A line
// without '=' gives an empty value, a repeated name overwrites the earlier one, and an unknown
// name throws.
ConnectParams ParseParams(const std::vector<std::string>& lines) {
  ConnectParams p;
  for (const std::string& raw : lines) {
    std::string line = platform::Trim(raw);
    if (line.empty()) continue;
    auto eq = line.find('=');
    std::string name = platform::LowerAscii(platform::Trim(line.substr(0, eq)));
    std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
    if (name.rfind("isc_dpb_", 0) == 0) name.erase(0, 8);
    if (name == "user_name") {
      p.user = value;
    } else if (name == "password") {
      p.password = value;
    } else if (name == "lc_ctype") {
      std::string cs = platform::Trim(value);
      // Only ASCII letters are upper-cased, so " win1252 " becomes "WIN1252". A blank value gives
      // "NONE".
      std::transform(cs.begin(), cs.end(), cs.begin(),
                     [](unsigned char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : char(c); });
      p.charset = cs.empty() ? "NONE" : cs;
    } else if (name == "sql_dialect") {
      std::string v = platform::Trim(value);
      unsigned d = 0;
      auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
      // Only 1 to 3 are accepted: "3 " passes after trimming, while "4" or "3a" throws.
      if (ec != std::errc() || ptr != v.data() + v.size() || d < 1 || d > 3)
        throw FbError("Dialeto SQL inválido: " + v);
      p.dialect = d;
    } else if (name == "connect_timeout") {
      // Unlike the environment variable, a bad value here throws instead of falling back. For
      // example, "0" is rejected.
      p.connectTimeout = Seconds(value);
      if (p.connectTimeout < 0) throw FbError("Tempo limite de conexão inválido: " + platform::Trim(value));
    } else if (name == "sql_role_name") {
      p.role = value;
    } else {
      throw FbError("Parâmetro de conexão desconhecido: " + name);
    }
  }
  return p;
}

}  // namespace

bool IsEmbeddedClientLibrary(std::string_view libraryName) {
  // The check is case-insensitive and ignores blanks, so " FBEmbed.DLL " counts as embedded.
  return platform::LowerAscii(platform::Trim(libraryName)) == "fbembed.dll";
}

void Unregister(std::vector<Transaction::Impl*>& v, Transaction::Impl* p) {
  // Removes every occurrence of p. A pointer that is not in the vector leaves it unchanged.
  v.erase(std::remove(v.begin(), v.end(), p), v.end());
}
void Unregister(std::vector<Statement::Impl*>& v, Statement::Impl* p) {
  v.erase(std::remove(v.begin(), v.end(), p), v.end());
}

Firebird::IAttachment* Database::Impl::attachment() {
  if (!att) throw FbError("Banco de dados não conectado");
  return att;
}

// Impl holds a pointer back to its owner.
Database::Database() : impl_(std::make_unique<Impl>()) { impl_->owner = this; }

Database::Database(std::string databaseName, std::vector<std::string> params,
                   std::string clientLibrary)
    : databaseName_(std::move(databaseName)),
      params_(std::move(params)),
      clientLibrary_(std::move(clientLibrary)),
      impl_(std::make_unique<Impl>()) {
  impl_->owner = this;
}

Database::~Database() {
  // Closing first unprepares statements and releases transactions while the attachment still
  // exists. Nulling the back pointers then keeps objects that outlive this Database from reaching
  // it.
  forceClose();
  for (Statement::Impl* s : impl_->statements) s->db = nullptr;
  for (Transaction::Impl* t : impl_->transactions) t->db = nullptr;
}

bool Database::connected() const { return impl_->att != nullptr; }

// Calling this while attached does nothing, because attach returns early. create throws instead.
void Database::connect() { attach(false, 0, {}); }

void Database::create(unsigned pageSize, std::string_view defaultCharset) {
  if (impl_->att) throw FbError("Banco de dados já conectado");
  attach(true, pageSize, defaultCharset);
}

void Database::attach(bool create, unsigned pageSize, std::string_view defaultCharset) {
  if (impl_->att) return;
  ConnectParams p = ParseParams(params_);
  // The connection's own client library first: statuses then come from it when it is the
  // only one installed.
  Firebird::IMaster* master = detail::Master(clientLibrary_);
  Status st;
  Firebird::IXpbBuilder* dpb =
      detail::Util()->getXpbBuilder(&st, Firebird::IXpbBuilder::DPB, nullptr, 0);
  // The builder is disposed on every exit from attach, including a throw.
  struct BuilderGuard {
    Firebird::IXpbBuilder* b;
    ~BuilderGuard() { b->dispose(); }
  } guard{dpb};
  // Marks the database file name as UTF-8.
  dpb->insertTag(&st, isc_dpb_utf8_filename);
  if (!p.user.empty()) dpb->insertString(&st, isc_dpb_user_name, p.user.c_str());
  if (!p.password.empty()) dpb->insertString(&st, isc_dpb_password, p.password.c_str());
  if (!p.role.empty()) dpb->insertString(&st, isc_dpb_sql_role_name, p.role.c_str());
  dpb->insertString(&st, isc_dpb_lc_ctype, p.charset.c_str());
  dpb->insertInt(&st, isc_dpb_sql_dialect, static_cast<int>(p.dialect));
  dpb->insertInt(&st, isc_dpb_connect_timeout, p.connectTimeout);
  // The embedded library gets the "Providers=Engine12" configuration.
  if (IsEmbeddedClientLibrary(clientLibrary_))
    dpb->insertString(&st, isc_dpb_config, "Providers=Engine12");
  // Page size and default character set are sent only when creating.
  if (create) {
    dpb->insertInt(&st, isc_dpb_page_size, static_cast<int>(pageSize));
    if (!defaultCharset.empty())
      dpb->insertString(&st, isc_dpb_set_db_charset, std::string(defaultCharset).c_str());
  }
  // The buffer belongs to the builder. The guard disposes the builder only when attach ends, after
  // the attach or create call has used the buffer.
  unsigned len = dpb->getBufferLength(&st);
  const unsigned char* buf = dpb->getBuffer(&st);

  Firebird::IProvider* prov = master->getDispatcher();
  struct ProviderGuard {
    Firebird::IProvider* p;
    ~ProviderGuard() { p->release(); }
  } provGuard{prov};
  Firebird::IAttachment* att =
      create ? prov->createDatabase(&st, databaseName_.c_str(), len, buf)
             : prov->attachDatabase(&st, databaseName_.c_str(), len, buf);
  // The charset and dialect are recorded only after the call returns, so they describe the current
  // attachment.
  impl_->att = att;
  impl_->connectionCs = detail::CharsetId(p.charset);
  charset_ = p.charset;
  dialect_ = p.dialect;
}

// Statements are unprepared and transactions released before the detach, so no handle outlives its
// attachment.
void Database::disconnect() {
  if (!impl_->att) return;
  for (Statement::Impl* s : impl_->statements) s->unprepare();
  for (Transaction::Impl* t : impl_->transactions) t->releaseHandle();
  Status st;
  impl_->att->detach(&st);
  impl_->att = nullptr;
}

void Database::forceClose() noexcept {
  if (!impl_->att) return;
  for (Statement::Impl* s : impl_->statements) s->unprepare();
  for (Transaction::Impl* t : impl_->transactions) t->releaseHandle();
  try {
    Status st;
    impl_->att->detach(&st);
  } catch (...) {
    impl_->att->release();
  }
  impl_->att = nullptr;
}

std::vector<std::string> Database::userNames() {
  Firebird::IAttachment* att = impl_->attachment();
  const unsigned char items[] = {isc_info_user_names, isc_info_end};
  // The first request uses 16 KiB. A truncated reply triggers one retry at 65535 bytes, and a
  // second truncation throws.
  std::vector<unsigned char> buf(16 * 1024);
  for (;;) {
    Status st;
    att->getInfo(&st, sizeof items, items, static_cast<unsigned>(buf.size()), buf.data());
    std::string_view reply(reinterpret_cast<const char*>(buf.data()), buf.size());
    // A reply that did not fit ends with isc_info_truncated somewhere before isc_info_end.
    bool truncated = false;
    std::size_t i = 0;
    while (i < reply.size()) {
      unsigned char tag = static_cast<unsigned char>(reply[i]);
      if (tag == isc_info_end) break;
      if (tag == isc_info_truncated) {
        truncated = true;
        break;
      }
      // An incomplete header stops the scan here, and ParseUserNamesInfo then reports it as
      // malformed.
      if (i + 3 > reply.size()) break;
      // Each item is one tag byte followed by a 16-bit little-endian length and a body. For
      // example, low byte 5 and high byte 0 give length 5, and i advances by 8.
      std::size_t len = static_cast<unsigned char>(reply[i + 1]) |
                        (static_cast<std::size_t>(static_cast<unsigned char>(reply[i + 2])) << 8);
      i += 3 + len;
    }
    if (!truncated) return ParseUserNamesInfo(reply);
    if (buf.size() >= kMaxInfoBytes) throw FbError("Lista de usuários conectados grande demais");
    buf.resize(kMaxInfoBytes);
  }
}

// Items with other tags are skipped. A reply without an end tag ends at its last byte. Each name
// is decoded with kCsNone as both source and target.
std::vector<std::string> ParseUserNamesInfo(std::string_view reply) {
  std::vector<std::string> names;
  std::size_t i = 0;
  while (i < reply.size()) {
    unsigned char tag = static_cast<unsigned char>(reply[i]);
    if (tag == isc_info_end) break;
    if (tag == isc_info_truncated) throw FbError("Resposta de informação truncada");
    if (i + 3 > reply.size()) throw FbError("Resposta de informação malformada");
    std::size_t len = static_cast<unsigned char>(reply[i + 1]) |
                      (static_cast<std::size_t>(static_cast<unsigned char>(reply[i + 2])) << 8);
    std::size_t body = i + 3;
    // The length is checked against the remaining bytes before the body is read.
    if (len > reply.size() - body) throw FbError("Resposta de informação malformada");
    if (tag == isc_info_user_names) {
      if (len < 1) throw FbError("Resposta de informação malformada");
      // The body starts with the name's own length byte. For example, a 6-byte body whose first
      // byte is 5 yields a 5-byte name.
      std::size_t nameLen = static_cast<unsigned char>(reply[body]);
      if (nameLen > len - 1) throw FbError("Resposta de informação malformada");
      names.push_back(detail::DecodeText(reply.substr(body + 1, nameLen), detail::kCsNone,
                                         detail::kCsNone));
    }
    i = body + len;
  }
  return names;
}

}  // namespace nuv::firebird
