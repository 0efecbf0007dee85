/*
 * Caches the prepared statements of one connection, keyed by their SQL text, so that each
 * statement is prepared only once. The destructor and clear() delete them all.
 */
#include "cache/cachestatements.h"

namespace Tw {

CacheStatements::~CacheStatements()
{
    clear();
}

QSqlQuery* CacheStatements::statement(const QSqlDatabase& db, const QString& sql, bool* ok)
{
    auto it = m_statements.constFind(sql);
    if (it != m_statements.constEnd()) {
        *ok = true;
        return *it;
    }
    QSqlQuery* query = new QSqlQuery(db);
    query->setForwardOnly(true);
    *ok = query->prepare(sql);
    if (!*ok) {
        // A query that failed to prepare is kept only until the next failure or clear(), so the
        // caller can read its error without owning it.
        delete m_failed;
        m_failed = query;
        return query;
    }
    m_statements.insert(sql, query);
    return query;
}

void CacheStatements::clear()
{
    qDeleteAll(m_statements);
    m_statements.clear();
    delete m_failed;
    m_failed = nullptr;
}

void CacheStatements::finishAll()
{
    for (QSqlQuery* query : qAsConst(m_statements))
        query->finish();
}

} // namespace Tw
