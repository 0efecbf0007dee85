/*
 * Holds a stop flag and the SQLite handle of a worker's connection under one mutex, so another
 * thread can interrupt the running statement with sqlite3_interrupt. attach comes after the
 * connection opens and before the work, and detach comes before it closes. While attached, a busy
 * handler ends lock waits on a stop or after the timeout.
 */
#include "cache/asidestop.h"

#include <QtCore/QThread>
#include <QtCore/QVariant>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlDriver>

#include <sqlite3.h>

namespace Tw {

void AsideStop::request()
{
    QMutexLocker lock(&m_mutex);
    m_requested = true;
    if (m_handle)
        sqlite3_interrupt(m_handle);
}

bool AsideStop::isRequested() const
{
    QMutexLocker lock(&m_mutex);
    return m_requested;
}

bool AsideStop::attach(const QSqlDatabase& db, int busyTimeoutMs)
{
    const QVariant handle = db.driver()->handle();
    sqlite3* connection = handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0
        ? *static_cast<sqlite3* const*>(handle.constData())
        : nullptr;
    QMutexLocker lock(&m_mutex);
    if (m_requested || !connection)
        return false;
    m_handle = connection;
    m_busyTimeoutMs = busyTimeoutMs;
    // Replaces the plain busy timeout: a wait for a lock also ends when stopped.
    sqlite3_busy_handler(m_handle, &AsideStop::onBusy, this);
    return true;
}

void AsideStop::detach()
{
    QMutexLocker lock(&m_mutex);
    if (m_handle)
        sqlite3_busy_handler(m_handle, nullptr, nullptr);
    m_handle = nullptr;
}

// SQLite passes the retry count, which is 0 at the first wait for each lock. Returning 0 gives up,
// and the statement fails as busy. The sleeps grow by 1 ms per attempt, up to 10 ms.
int AsideStop::onBusy(void* self, int attempts)
{
    auto* stop = static_cast<AsideStop*>(self);
    if (attempts == 0)
        stop->m_waiting.start();
    if (stop->isRequested() || stop->m_waiting.elapsed() >= stop->m_busyTimeoutMs)
        return 0;
    QThread::msleep(qMin(attempts + 1, 10));
    return 1;
}

} // namespace Tw
