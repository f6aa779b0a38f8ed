/*
 * Prepares, executes and reads SQL statements of a Database inside a Transaction, registering each
 * Statement::Impl with the Database so disconnect() can reach it. prepare() retypes every output
 * column that is not an integer, text or blob as a 64-byte nullable VARCHAR in NONE, so the server
 * renders it as text and one row buffer holds each fetched row. execute() and open() prepare again
 * from the stored SQL when needed, and open() fetches the first row at once. Column reads that
 * buffer by name, matched first on alias, then on field name.
 */
#include "firebird/Statement.h"

#include <charconv>
#include <cstring>
#include <limits>

#include "firebird/FbError.h"
#include "firebird/Internals.h"
#include "platform/Text.h"

namespace nuv::firebird {

using detail::Status;

namespace {

// Output columns are read as integers, text or blobs; everything else is converted to text
// by the server.
constexpr unsigned kRenderedLength = 64;

bool IsInteger(unsigned t) { return t == SQL_SHORT || t == SQL_LONG || t == SQL_INT64; }

// The code 0 left by unprepare(), and any unlisted code, give Other.
StatementType TypeOf(unsigned t) {
  switch (t) {
    case isc_info_sql_stmt_select: return StatementType::Select;
    case isc_info_sql_stmt_select_for_upd: return StatementType::SelectForUpdate;
    case isc_info_sql_stmt_insert: return StatementType::Insert;
    case isc_info_sql_stmt_update: return StatementType::Update;
    case isc_info_sql_stmt_delete: return StatementType::Delete;
    case isc_info_sql_stmt_ddl: return StatementType::Ddl;
    case isc_info_sql_stmt_exec_procedure: return StatementType::ExecProcedure;
    case isc_info_sql_stmt_start_trans: return StatementType::StartTransaction;
    case isc_info_sql_stmt_commit: return StatementType::Commit;
    case isc_info_sql_stmt_rollback: return StatementType::Rollback;
    case isc_info_sql_stmt_savepoint: return StatementType::Savepoint;
    case isc_info_sql_stmt_set_generator: return StatementType::SetGenerator;
    default: return StatementType::Other;
  }
}

// The magnitude is taken as unsigned so the lowest int64 still negates, and it is zero-padded to
// keep one digit before the point. Example: 5 at scale -3 gives "5", then "0005", then "0.005";
// -12345 at scale -2 gives "-123.45"; 7 at scale 2 gives "700".
std::string ScaledText(int64_t v, int scale) {
  std::string digits = std::to_string(v < 0 ? -static_cast<uint64_t>(v) : static_cast<uint64_t>(v));
  if (scale < 0) {
    std::size_t frac = static_cast<std::size_t>(-scale);
    if (digits.size() <= frac) digits.insert(0, frac - digits.size() + 1, '0');
    digits.insert(digits.size() - frac, ".");
  } else {
    digits.append(static_cast<std::size_t>(scale), '0');
  }
  return v < 0 ? "-" + digits : digits;
}

// The Database clears the pointer when it goes away, which turns every later read into this error.
Database::Impl& DbOf(const Statement::Impl& s) {
  if (!s.db) throw FbError("Banco de dados não conectado");
  return s.db->impl();
}

Transaction& TrOf(const Statement::Impl& s) {
  if (!s.tr) throw FbError("Comando sem transação");
  return *s.tr;
}

// Reads a column of the current row.
struct Column {
  // Values come from the current contents of s.row, so a Column is meaningful only while that row
  // stays fetched.
  const Statement::Impl& s;
  unsigned index;

  Firebird::IMessageMetadata* meta() const { return s.outMeta; }
  // Clears the low bit, which marks a nullable column, so comparisons use the bare type codes.
  unsigned type() const {
    Status st;
    return meta()->getType(&st, index) & ~1u;
  }
  const unsigned char* data() const {
    Status st;
    unsigned off = meta()->getOffset(&st, index);
    return s.row.data() + off;
  }
  // The null indicator is a 16-bit value at its own offset in the row; nonzero means NULL.
  bool isNull() const {
    Status st;
    unsigned off = meta()->getNullOffset(&st, index);
    int16_t n;
    std::memcpy(&n, s.row.data() + off, sizeof n);
    return n != 0;
  }
  int scale() const {
    Status st;
    return meta()->getScale(&st, index);
  }
  int charset() const {
    Status st;
    return static_cast<int>(meta()->getCharSet(&st, index));
  }
  int subType() const {
    Status st;
    return meta()->getSubType(&st, index);
  }
  unsigned length() const {
    Status st;
    return meta()->getLength(&st, index);
  }

  // SQL_INT64 falls to the 8-byte read; callers reach this only after IsInteger().
  int64_t rawInt() const {
    const unsigned char* p = data();
    switch (type()) {
      case SQL_SHORT: { int16_t v; std::memcpy(&v, p, sizeof v); return v; }
      case SQL_LONG: { int32_t v; std::memcpy(&v, p, sizeof v); return v; }
      default: { int64_t v; std::memcpy(&v, p, sizeof v); return v; }
    }
  }

  // A VARYING value is a 2-byte length and then the bytes; the length is capped at the declared
  // length. TEXT returns its full declared length, padding included.
  std::string bytes() const {
    const unsigned char* p = data();
    unsigned t = type();
    if (t == SQL_VARYING) {
      uint16_t n;
      std::memcpy(&n, p, sizeof n);
      n = static_cast<uint16_t>(std::min<unsigned>(n, length()));
      return std::string(reinterpret_cast<const char*>(p + 2), n);
    }
    if (t == SQL_TEXT) return std::string(reinterpret_cast<const char*>(p), length());
    if (t == SQL_BLOB) return blob(p);
    throw FbError("Tipo de coluna não suportado");
  }

  // Opens the blob by the id stored in the row, in the statement's transaction (started when
  // needed), and reads it whole.
  std::string blob(const unsigned char* p) const {
    ISC_QUAD id;
    std::memcpy(&id, p, sizeof id);
    Database::Impl& d = DbOf(s);
    Firebird::ITransaction* tra = TrOf(s).impl().handle();
    Status st;
    Firebird::IBlob* b = d.attachment()->openBlob(&st, tra, &id, 0, nullptr);
    struct BlobGuard {
      Firebird::IBlob* b;
      // A close() that throws is caught and the interface released instead, so the destructor
      // never lets an error escape.
      ~BlobGuard() {
        if (!b) return;
        try {
          Status cs;
          b->close(&cs);
        } catch (...) {
          b->release();
        }
      }
    } guard{b};
    std::string out;
    // Segment lengths travel as 16-bit values: stay below 64 KiB.
    std::vector<char> seg(32 * 1024);
    // Zero-length segments are counted so a blob that keeps returning nothing ends in an error
    // after 1000 of them.
    unsigned emptyReads = 0;
    for (;;) {
      unsigned got = 0;
      int r = b->getSegment(&st, static_cast<unsigned>(seg.size()), seg.data(), &got);
      if (r == Firebird::IStatus::RESULT_NO_DATA) break;
      if (got == 0 && ++emptyReads > 1000) throw FbError("Leitura de blob sem progresso");
      // The room left is limit minus bytes read, with min() keeping it from wrapping: limit 100,
      // 90 read, a 20-byte segment exceeds the 10 left and throws.
      if (got > s.maxBlobBytes - std::min(out.size(), s.maxBlobBytes))
        throw FbError("Blob de texto maior que o limite de " + std::to_string(s.maxBlobBytes) +
                      " bytes");
      out.append(seg.data(), got);
    }
    return out;
  }

  // NULL gives an empty string, the same as empty text; isNull() tells them apart.
  std::string text() const {
    if (isNull()) return {};
    unsigned t = type();
    if (IsInteger(t)) return ScaledText(rawInt(), scale());
    int cs = charset();
    if (t == SQL_BLOB && subType() != 1) cs = detail::kCsNone;  // binary blob: raw bytes
    return detail::DecodeText(bytes(), cs, DbOf(s).connectionCs);
  }

  // NULL reads as 0. A negative scale divides, truncating toward zero: 12345 at scale -2 gives 123
  // and -12345 gives -123. A positive scale multiplies, checking each step for overflow.
  int64_t asInt64() const {
    if (isNull()) return 0;
    unsigned t = type();
    if (IsInteger(t)) {
      int64_t v = rawInt();
      for (int sc = scale(); sc < 0; ++sc) v /= 10;
      for (int sc = scale(); sc > 0; --sc) {
        if (v > std::numeric_limits<int64_t>::max() / 10 || v < std::numeric_limits<int64_t>::min() / 10)
          throw FbError("Valor inteiro fora do intervalo");
        v *= 10;
      }
      return v;
    }
    // Other columns must hold a whole decimal integer after trimming: "42" parses, "12.5" and ""
    // throw, since the parse must consume every character.
    std::string txt = platform::Trim(text());
    int64_t v = 0;
    auto [ptr, ec] = std::from_chars(txt.data(), txt.data() + txt.size(), v);
    if (txt.empty() || ec != std::errc() || ptr != txt.data() + txt.size())
      throw FbError("Valor não é um número inteiro: " + txt.substr(0, 64));
    return v;
  }
};

}  // namespace

// haveRow is cleared first so eof() holds even without a cursor; when close() throws, release()
// drops the result set instead.
void Statement::Impl::closeCursor() noexcept {
  haveRow = false;
  if (!rs) return;
  try {
    Status st;
    rs->close(&st);
  } catch (...) {
    rs->release();
  }
  rs = nullptr;
}

// Frees the cursor, then the output metadata, then the statement. The SQL text stays, so execute()
// and open() can prepare it again.
void Statement::Impl::unprepare() noexcept {
  closeCursor();
  if (outMeta) {
    outMeta->release();
    outMeta = nullptr;
  }
  if (stmt) {
    try {
      Status st;
      stmt->free(&st);
    } catch (...) {
      stmt->release();
    }
    stmt = nullptr;
  }
  row.clear();
  stmtType = 0;
}

// Registration lets the Database close the cursor on disconnect and clear db when it is destroyed
// first.
Statement::Statement(Database& db, Transaction& tr) : impl_(std::make_unique<Impl>()) {
  impl_->db = &db;
  impl_->tr = &tr;
  db.impl().statements.push_back(impl_.get());
}

Statement::~Statement() {
  impl_->unprepare();
  // Once the Database is gone db is null and there is no list to update.
  if (impl_->db) Unregister(impl_->db->impl().statements, impl_.get());
}

// A request above kMaxBlobBytes is lowered to it.
void Statement::setMaxBlobBytes(std::size_t bytes) { impl_->maxBlobBytes = std::min(bytes, kMaxBlobBytes); }

bool Statement::prepared() const { return impl_->stmt != nullptr; }
StatementType Statement::type() const { return TypeOf(impl_->stmtType); }
const std::string& Statement::sql() const { return impl_->sql; }

void Statement::prepare(std::string_view sql) {
  Impl& s = *impl_;
  // Drops any previous preparation first, so a failure below leaves the Statement unprepared with
  // the new SQL stored.
  s.unprepare();
  s.sql = std::string(sql);
  Database::Impl& d = DbOf(s);
  Firebird::IAttachment* att = d.attachment();
  Firebird::ITransaction* tra = TrOf(s).impl().handle();
  // WIN1252 connections turn characters they cannot hold into '?'; the length is then bounded
  // before it narrows to unsigned.
  std::string text = detail::EncodeText(sql, d.connectionCs);
  if (text.size() > std::numeric_limits<unsigned>::max() / 2) throw FbError("Comando SQL grande demais");
  Status st;
  Firebird::IStatement* stmt = att->prepare(&st, tra, static_cast<unsigned>(text.size()), text.c_str(),
                                            s.db->dialect(), Firebird::IStatement::PREPARE_PREFETCH_METADATA);
  // Stored before the further calls, so unprepare() frees it if one of them throws.
  s.stmt = stmt;
  s.stmtType = stmt->getType(&st);
  Firebird::IMessageMetadata* meta = stmt->getOutputMetadata(&st);
  struct MetaGuard {
    Firebird::IMessageMetadata* m;
    ~MetaGuard() { m->release(); }
  } mg{meta};
  unsigned count = meta->getCount(&st);
  // Without output columns outMeta stays null and row empty: open() refuses such a statement and
  // execute() passes no output buffer.
  if (count == 0) return;
  Firebird::IMetadataBuilder* b = meta->getBuilder(&st);
  struct BuilderGuard {
    Firebird::IMetadataBuilder* b;
    ~BuilderGuard() { b->release(); }
  } bg{b};
  for (unsigned i = 0; i < count; ++i) {
    unsigned t = meta->getType(&st, i) & ~1u;
    // Only types the Column reader decodes stay as they are; every other type is asked for as
    // nullable VARCHAR(64) in NONE, so the server converts it to text.
    if (IsInteger(t) || t == SQL_TEXT || t == SQL_VARYING || t == SQL_BLOB) continue;
    b->setType(&st, i, SQL_VARYING + 1);
    b->setLength(&st, i, kRenderedLength);
    b->setCharSet(&st, i, detail::kCsNone);
    b->setScale(&st, i, 0);
  }
  Firebird::IMessageMetadata* out = b->getMetadata(&st);
  s.outMeta = out;
  unsigned len = out->getMessageLength(&st);
  // One zero-filled buffer sized for the whole output message is reused for every fetched row.
  s.row.assign(len, 0);
}

void Statement::execute(std::string_view sql) {
  prepare(sql);
  execute();
}

// Statements with a cursor are opened as open() would do; others run once in the transaction,
// which is started when needed.
void Statement::execute() {
  Impl& s = *impl_;
  if (!s.stmt) {
    if (s.sql.empty()) throw FbError("Comando não preparado");
    prepare(std::string(s.sql));
  }
  s.closeCursor();
  Status st;
  unsigned flags = s.stmt->getFlags(&st);
  if (flags & Firebird::IStatement::FLAG_HAS_CURSOR) {
    open();
    return;
  }
  Firebird::ITransaction* tra = TrOf(s).impl().handle();
  s.stmt->execute(&st, tra, nullptr, nullptr, s.outMeta, s.outMeta ? s.row.data() : nullptr);
  // A statement that returns a single row (EXECUTE PROCEDURE) leaves it readable.
  s.haveRow = s.outMeta != nullptr;
}

void Statement::open() {
  Impl& s = *impl_;
  if (!s.stmt) {
    if (s.sql.empty()) throw FbError("Comando não preparado");
    prepare(std::string(s.sql));
  }
  s.closeCursor();
  // The previous cursor is closed before this check, so a refused open leaves none open.
  if (!s.outMeta) throw FbError("O comando não retorna linhas");
  Firebird::ITransaction* tra = TrOf(s).impl().handle();
  Status st;
  Firebird::IResultSet* rs = s.stmt->openCursor(&st, tra, nullptr, nullptr, s.outMeta, 0);
  s.rs = rs;
  // Fetching at once makes eof() true straight after opening an empty result.
  next();
}

void Statement::next() {
  Impl& s = *impl_;
  if (!s.rs) {
    s.haveRow = false;
    return;
  }
  // Cleared before fetching so a fetch that throws leaves no current row; any result but RESULT_OK
  // ends the rows.
  s.haveRow = false;
  Status st;
  s.haveRow = s.rs->fetchNext(&st, s.row.data()) == Firebird::IStatus::RESULT_OK;
}

bool Statement::eof() const { return !impl_->haveRow; }
bool Statement::isOpen() const { return impl_->rs != nullptr; }
void Statement::close() noexcept { impl_->closeCursor(); }

// The guard closes the cursor on every exit, including a throw. No row and a NULL value both give
// 0; a value outside int32 throws.
int32_t Statement::firstInt() {
  open();
  struct CloseGuard {
    Statement* st;
    ~CloseGuard() { st->close(); }
  } guard{this};
  if (eof()) return 0;
  Column c{*impl_, 0};
  int64_t v = c.asInt64();
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    throw FbError("Valor inteiro fora do intervalo");
  return static_cast<int32_t>(v);
}

std::size_t Statement::columnCount() const {
  if (!impl_->outMeta) return 0;
  Status st;
  return impl_->outMeta->getCount(&st);
}

std::string Statement::columnName(std::size_t index) const {
  if (index >= columnCount()) throw FbError("Coluna inexistente: " + std::to_string(index));
  Status st;
  const char* a = impl_->outMeta->getAlias(&st, static_cast<unsigned>(index));
  return a ? std::string(a) : std::string();
}

namespace {
// Aliases are searched in a first pass and field names only in a second, both with ASCII case
// folding; the first match wins, and -1 means none.
long FindColumn(const Statement::Impl& s, std::string_view name) {
  if (!s.outMeta) return -1;
  std::string want = platform::LowerAscii(name);
  Status st;
  unsigned n = s.outMeta->getCount(&st);
  for (int pass = 0; pass < 2; ++pass) {
    for (unsigned i = 0; i < n; ++i) {
      const char* a = pass == 0 ? s.outMeta->getAlias(&st, i) : s.outMeta->getField(&st, i);
      if (a && platform::LowerAscii(a) == want) return static_cast<long>(i);
    }
  }
  return -1;
}

// The name is checked before the row, so a wrong name reports "not found" even with no current
// row.
Column ColumnOf(const Statement::Impl& s, std::string_view name) {
  long i = FindColumn(s, name);
  if (i < 0) throw FbError("Coluna não encontrada: " + std::string(name.substr(0, 128)));
  if (!s.haveRow) throw FbError("Nenhuma linha atual");
  return Column{s, static_cast<unsigned>(i)};
}
}  // namespace

// Needs no current row: only the metadata is searched.
bool Statement::hasColumn(std::string_view name) const { return FindColumn(*impl_, name) >= 0; }
bool Statement::isNull(std::string_view name) const { return ColumnOf(*impl_, name).isNull(); }
int64_t Statement::asInt64(std::string_view name) const { return ColumnOf(*impl_, name).asInt64(); }

// Range check after the 64-bit read: a value of 3000000000 throws instead of wrapping.
int32_t Statement::asInt(std::string_view name) const {
  int64_t v = asInt64(name);
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    throw FbError("Valor inteiro fora do intervalo");
  return static_cast<int32_t>(v);
}

std::string Statement::asText(std::string_view name) const { return ColumnOf(*impl_, name).text(); }

}  // namespace nuv::firebird
