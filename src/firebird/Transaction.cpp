#include "firebird/Transaction.h"

#include "firebird/FbError.h"
#include "firebird/Internals.h"

namespace nuv::firebird {

using detail::Status;

namespace {
constexpr int kLockTimeoutSeconds = 60;

Database::Impl& DbOf(const Transaction::Impl& t) {
  if (!t.db) throw FbError("Banco de dados não conectado");
  return t.db->impl();
}
}  // namespace

Transaction::Transaction(Database& db) : impl_(std::make_unique<Impl>()) {
  impl_->db = &db;
  db.impl().transactions.push_back(impl_.get());
}

Transaction::~Transaction() {
  impl_->releaseHandle();
  if (impl_->db) {
    Database::Impl& d = impl_->db->impl();
    for (Statement::Impl* s : d.statements)
      if (s->tr == this) s->tr = nullptr;
    Unregister(d.transactions, impl_.get());
  }
}

Database* Transaction::database() const { return impl_->db; }

bool Transaction::active() const { return impl_->tra != nullptr; }

Firebird::ITransaction* Transaction::Impl::handle() {
  if (tra) return tra;
  Firebird::IAttachment* att = DbOf(*this).attachment();
  Status st;
  Firebird::IXpbBuilder* tpb =
      detail::Util()->getXpbBuilder(&st, Firebird::IXpbBuilder::TPB, nullptr, 0);
  st.check();
  struct BuilderGuard {
    Firebird::IXpbBuilder* b;
    ~BuilderGuard() { b->dispose(); }
  } guard{tpb};
  tpb->insertTag(&st, isc_tpb_write);
  tpb->insertTag(&st, isc_tpb_read_committed);
  tpb->insertTag(&st, isc_tpb_rec_version);
  tpb->insertTag(&st, isc_tpb_wait);
  tpb->insertInt(&st, isc_tpb_lock_timeout, kLockTimeoutSeconds);
  st.check();
  unsigned len = tpb->getBufferLength(&st);
  const unsigned char* buf = tpb->getBuffer(&st);
  st.check();
  Firebird::ITransaction* t = att->startTransaction(&st, len, buf);
  st.check();
  tra = t;
  return tra;
}

void Transaction::Impl::closeCursors() noexcept {
  if (!db) return;
  for (Statement::Impl* s : db->impl().statements)
    if (s->tr && &s->tr->impl() == this) s->closeCursor();
}

void Transaction::Impl::releaseHandle() noexcept {
  if (!tra) return;
  closeCursors();
  try {
    Status st;
    tra->rollback(&st);
    if (st.failed()) tra->release();
  } catch (...) {
    tra->release();
  }
  tra = nullptr;
}

void Transaction::start() { impl_->handle(); }

void Transaction::commit() {
  if (!impl_->tra) throw FbError("Transação não está ativa");
  impl_->closeCursors();
  Status st;
  impl_->tra->commit(&st);
  st.check();
  impl_->tra = nullptr;
}

void Transaction::commitRetaining() {
  if (!impl_->tra) throw FbError("Transação não está ativa");
  Status st;
  impl_->tra->commitRetaining(&st);
  st.check();
}

void Transaction::rollback() {
  if (!impl_->tra) throw FbError("Transação não está ativa");
  impl_->closeCursors();
  Status st;
  impl_->tra->rollback(&st);
  st.check();
  impl_->tra = nullptr;
}

void Transaction::rollbackRetaining() {
  if (!impl_->tra) throw FbError("Transação não está ativa");
  Status st;
  impl_->tra->rollbackRetaining(&st);
  st.check();
}

}  // namespace nuv::firebird
