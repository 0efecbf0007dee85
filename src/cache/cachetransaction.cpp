#include "cache/cachetransaction.h"

#include "cache/cachelog.h"
#include "cache/cacheschema.h"
#include "cache/twcache_p.h"

#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

namespace Tw {

namespace {
    void setBusyTimeout(const QSqlDatabase& db, int ms)
    {
        QSqlQuery(db).exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(ms));
    }
} // namespace

CacheTransaction::CacheTransaction(TwCachePrivate* d, Kind kind)
    : m_d(d)
{
    if (m_d->transactionDepth++ != 0 || !m_d->db.isOpen())
        return;
    QSqlQuery begin(m_d->db);
    m_began
        = begin.exec(kind == Read ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"));
    if (!m_began && CacheSchema::isBusy(begin.lastError())) {
        // Another writer kept the lock for the whole busy timeout. The operation's
        // statements then fail at once with the cause instead of each waiting it out again.
        setBusyTimeout(m_d->db, 0);
        m_impatient = true;
        ++m_d->failures;
    }
}

CacheTransaction::~CacheTransaction()
{
    --m_d->transactionDepth;
    if (m_impatient)
        setBusyTimeout(m_d->db, TwCachePrivate::s_busyTimeoutMs);
    if (m_began)
        commit();
}

void CacheTransaction::commit()
{
    m_began = false;
    m_d->statements.finishAll();
    if (m_d->db.commit())
        return;
    // Nothing of the transaction is stored (a full disk, a reader that kept its lock
    // through the busy timeout): the operation must fail, saying why.
    const QString error = m_d->db.lastError().text();
    Tw::TwLogger logger(Q_FUNC_INFO);
    TWCACHE_WARNING(logger, "commit", error);
    ++m_d->failures;
    if (m_d->commitError.isEmpty())
        m_d->commitError = error;
    m_d->db.rollback();
}

bool CacheTransaction::rollback()
{
    if (!m_began)
        return false;
    m_began = false;
    m_d->statements.finishAll();
    return m_d->db.rollback();
}

} // namespace Tw
