/*
 * Keeps a Firebird transaction handle that is started lazily on the first handle() call and
 * dropped on commit, rollback or destruction. Each Transaction registers its Impl in the
 * Database's list, and statements point back to it through their tr member. Ending the transaction
 * therefore first closes the cursors of every statement bound to it, and destroying it also clears
 * those back pointers. The retaining forms keep the handle as it is.
 */
#include "firebird/Transaction.h"

#include "firebird/FbError.h"
#include "firebird/Internals.h"

namespace nuv::firebird {

using detail::Status;

namespace {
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
    // Statements bound to this transaction are detached so they do not keep a dangling pointer
    // after it is destroyed.
    for (Statement::Impl* s : d.statements)
      if (s->tr == this) s->tr = nullptr;
    Unregister(d.transactions, impl_.get());
  }
}

Database* Transaction::database() const { return impl_->db; }

bool Transaction::active() const { return impl_->tra != nullptr; }

// Returns the running handle, or starts one with a read-committed, record-version, waiting,
// read-write parameter block. The lock timeout is read here, so setLockTimeout only takes effect
// at the next start.
Firebird::ITransaction* Transaction::Impl::handle() {
  if (tra) return tra;
  Firebird::IAttachment* att = DbOf(*this).attachment();
  Status st;
  Firebird::IXpbBuilder* tpb =
      detail::Util()->getXpbBuilder(&st, Firebird::IXpbBuilder::TPB, nullptr, 0);
  struct BuilderGuard {
    Firebird::IXpbBuilder* b;
    ~BuilderGuard() { b->dispose(); }
  } guard{tpb};
  tpb->insertTag(&st, isc_tpb_write);
  tpb->insertTag(&st, isc_tpb_read_committed);
  tpb->insertTag(&st, isc_tpb_rec_version);
  tpb->insertTag(&st, isc_tpb_wait);
  tpb->insertInt(&st, isc_tpb_lock_timeout, lockTimeout);
  tra = att->startTransaction(&st, tpb->getBufferLength(&st), tpb->getBuffer(&st));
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
  // When the rollback throws, the handle is released instead; either way tra is cleared.
  try {
    Status st;
    tra->rollback(&st);
  } catch (...) {
    tra->release();
  }
  tra = nullptr;
}

Firebird::ITransaction* Transaction::Impl::active() {
  if (!tra) throw FbError("Transação não está ativa");
  return tra;
}

void Transaction::start() { impl_->handle(); }

void Transaction::commit() {
  Firebird::ITransaction* t = impl_->active();
  impl_->closeCursors();
  Status st;
  t->commit(&st);
  impl_->tra = nullptr;
}

void Transaction::commitRetaining() {
  Status st;
  impl_->active()->commitRetaining(&st);
}

void Transaction::rollback() {
  Firebird::ITransaction* t = impl_->active();
  impl_->closeCursors();
  Status st;
  t->rollback(&st);
  impl_->tra = nullptr;
}

void Transaction::rollbackRetaining() {
  Status st;
  impl_->active()->rollbackRetaining(&st);
}

void Transaction::setLockTimeout(int seconds) { impl_->lockTimeout = seconds < 1 ? 1 : seconds; }

}  // namespace nuv::firebird
