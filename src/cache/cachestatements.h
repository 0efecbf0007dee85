// This file is not part of the public API of QuillNest. It may change without notice.

#ifndef CACHE_CACHESTATEMENTS_H
#define CACHE_CACHESTATEMENTS_H

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

namespace Tw {

//! \brief Prepared statements of one connection, kept for reuse across operations.
//!
//! Preparing a statement costs more than running it, and the cache runs the same few
//! dozen statements over and over. A statement is looked up by its text; one that fails
//! to prepare is not kept. Users read a statement's rows completely and call finish()
//! before running anything that may reuse the same text.
class CacheStatements {
public:
    CacheStatements() = default;
    ~CacheStatements();
    Q_DISABLE_COPY(CacheStatements)

    //! The prepared, forward-only statement \a sql on \a db. \a ok tells whether it
    //! prepared; when not, the returned query carries the error.
    QSqlQuery* statement(const QSqlDatabase& db, const QString& sql, bool* ok);
    //! Releases every statement (before the connection closes).
    void clear();
    //! Resets every statement so that none holds a lock or blocks VACUUM.
    void finishAll();

private:
    QHash<QString, QSqlQuery*> m_statements;
    QSqlQuery* m_failed = nullptr;
};

} // namespace Tw

#endif // CACHE_CACHESTATEMENTS_H
