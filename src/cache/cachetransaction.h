// This file is not part of the public API of QuillNest. It may change without notice.

#ifndef CACHE_CACHETRANSACTION_H
#define CACHE_CACHETRANSACTION_H

#include <QtCore/QtGlobal>

class TwCachePrivate;

namespace Tw {

//! \brief Runs the statements of one cache operation in one transaction.
//!
//! Nested operations (a tweet stores its users, a timeline its tweets) join the outermost
//! transaction. What was written is committed even when the operation fails part way, so
//! rows written before a failure stay written; rollback() is for operations that must
//! replace a record all or nothing.
//!
//! The transaction takes the write lock when it begins (BEGIN IMMEDIATE): a transaction
//! that first reads and later writes could not wait for another writer at that point, and
//! would fail at once. A commit that fails is recorded in TwCachePrivate::commitError,
//! so that the operation is not reported as stored.
//!
//! A read that needs one snapshot for several statements begins a deferred transaction
//! instead (Read): it takes no write lock, so it neither waits for another connection's
//! writer (a compaction on the upkeep's thread) nor holds one back.
class CacheTransaction {
public:
    enum Kind { Write, Read };
    explicit CacheTransaction(TwCachePrivate* d, Kind kind = Write);
    ~CacheTransaction();
    Q_DISABLE_COPY(CacheTransaction)

    //! Undoes the outermost transaction's writes so far (only when this guard began it).
    //! \return true when the writes were undone.
    bool rollback();

private:
    void commit();

    TwCachePrivate* m_d;
    bool m_began = false;
    bool m_impatient = false;
};

} // namespace Tw

#endif // CACHE_CACHETRANSACTION_H
