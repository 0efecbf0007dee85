#include "cache/cachetransaction.h"

#include "cache/cachelog.h"
#include "cache/twcache_p.h"

#include <QtSql/QSqlError>

CacheTransaction::CacheTransaction(TwCachePrivate* d)
    : m_d(d)
{
    if (m_d->transactionDepth++ == 0 && m_d->db.isOpen())
        m_began = m_d->db.transaction();
}

CacheTransaction::~CacheTransaction()
{
    --m_d->transactionDepth;
    if (!m_began)
        return;
    m_d->statements.finishAll();
    if (!m_d->db.commit()) {
        Tw::TwLogger logger(Q_FUNC_INFO);
        TWCACHE_WARNING(logger, "commit", m_d->db.lastError().text());
        m_d->db.rollback();
    }
}

bool CacheTransaction::rollback()
{
    if (!m_began)
        return false;
    m_began = false;
    m_d->statements.finishAll();
    return m_d->db.rollback();
}
