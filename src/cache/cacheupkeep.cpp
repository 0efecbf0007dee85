#include "cache/cacheupkeep.h"

#include "cache/asidestop.h"
#include "cache/cachelog.h"
#include "cache/cachetransaction.h"
#include "cache/twcache_p.h"

#include <QtCore/QAtomicInt>
#include <QtCore/QDebug>
#include <QtCore/QLoggingCategory>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

namespace Tw {

bool CacheUpkeep::vacuum()
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    qCDebug(Tw::TwLogger::category) << "bool TwCache::vacuum()";
    if (!d->isOpen())
        return false;
    // VACUUM fails while any statement of the connection is still active.
    d->statements.finishAll();
    const QString sql = QStringLiteral("VACUUM");
    TWCACHE_DEBUG(logger, "vacuum", sql);
    QSqlQuery query(d->db);
    bool ok = query.prepare(sql);
    if (ok) {
        qCDebug(Tw::TwLogger::category) << "Num rows affected:" << query.numRowsAffected();
        ok = query.exec();
    }
    // Under a write-ahead log the compacted pages are still in the log: copying them back
    // is what gives the disk space back.
    if (ok && !query.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")))
        ok = false;
    if (!ok) {
        d->fail(logger, "vacuum", query);
        return false;
    }
    return true;
}

bool CacheUpkeep::lastRowId(const QString& table, qint64* rowId)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    if (!d->isOpen())
        return false;
    bool ok = false;
    QSqlQuery* query
        = d->statement(QLatin1String("SELECT coalesce(max(rowid), 0) FROM ") + table, &ok);
    if (ok)
        ok = query->exec() && query->next();
    if (!ok) {
        d->fail(logger, "lastRowId", *query);
        return false;
    }
    *rowId = query->value(0).toLongLong();
    query->finish();
    return true;
}

bool CacheUpkeep::removeOldRows(const QString& table, const QDate& date, qint64 from, qint64 to)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    if (!d->isOpen())
        return false;
    // A range of row ids is read through the table's own order, so every step costs the
    // same however much of the table is left.
    const QString sql = QLatin1String("DELETE FROM ") + table
        + QLatin1String(" WHERE rowid BETWEEN :from AND :to AND modified_date <= :modified_date");
    TWCACHE_DEBUG(logger, "removeOldRows", sql);
    CacheTransaction transaction(d);
    bool ok = false;
    QSqlQuery* query = d->statement(sql, &ok);
    if (ok) {
        query->bindValue(QStringLiteral(":from"), from);
        query->bindValue(QStringLiteral(":to"), to);
        query->bindValue(QStringLiteral(":modified_date"), QString::number(date.toJulianDay()));
        ok = query->exec();
    }
    if (!ok) {
        d->fail(logger, "removeOldRows", *query, false);
        return false;
    }
    return true;
}

bool CacheUpkeep::vacuumStep(int pages, bool* done)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    *done = true;
    if (!d->isOpen())
        return false;
    QSqlQuery query(d->db);
    if (!query.exec(QStringLiteral("PRAGMA incremental_vacuum(%1)").arg(pages))) {
        d->fail(logger, "vacuumStep", query);
        return false;
    }
    while (query.next()) { }
    query.finish();
    if (!query.exec(QStringLiteral("PRAGMA freelist_count")) || !query.next()) {
        d->fail(logger, "vacuumStep", query);
        return false;
    }
    *done = query.value(0).toInt() == 0;
    return true;
}

bool CacheUpkeep::isIncremental(bool* incremental)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    if (!d->isOpen())
        return false;
    QSqlQuery query(d->db);
    if (!query.exec(QStringLiteral("PRAGMA auto_vacuum")) || !query.next()) {
        d->fail(logger, "isIncremental", query);
        return false;
    }
    *incremental = query.value(0).toInt() == 2;
    return true;
}

QString CacheUpkeep::filePath() const
{
    return d->dbPath;
}

int CacheUpkeep::busyTimeoutMs() const
{
    return TwCachePrivate::s_busyTimeoutMs;
}

void CacheUpkeep::finishStatements()
{
    d->statements.finishAll();
}

namespace {

    // Runs \a statements on the file at \a path through a connection of its own, which
    // lives only on the calling thread.
    bool runOnOwnConnection(const QString& path, int busyTimeoutMs, const QStringList& statements,
        const QString& lastOptional, AsideStop* stop, QString* error)
    {
        static QAtomicInt s_connections;
        const QString name
            = QStringLiteral("quillnest-aside-%1").arg(s_connections.fetchAndAddRelaxed(1));
        bool ok = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path);
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
            if (db.open()) {
                QSqlQuery query(db);
                ok = !stop || stop->attach(db, busyTimeoutMs);
                for (const QString& statement : statements) {
                    if (!ok)
                        break;
                    ok = query.exec(statement);
                }
                if (!ok)
                    *error = stop && stop->isRequested() ? QStringLiteral("Stopped")
                                                         : query.lastError().text();
                else if (!lastOptional.isEmpty())
                    query.exec(lastOptional);
                query = QSqlQuery();
                if (stop)
                    stop->detach();
                db.close();
            } else {
                *error = db.lastError().text();
            }
        }
        QSqlDatabase::removeDatabase(name);
        return ok;
    }

} // namespace

bool CacheUpkeep::compactFile(
    const QString& path, int busyTimeoutMs, AsideStop* stop, QString* error)
{
    // The mode takes effect with the compaction; the log is copied back at the end so
    // that the file shrinks (a reader may still keep that copy from finishing).
    return runOnOwnConnection(path, busyTimeoutMs,
        { QStringLiteral("PRAGMA auto_vacuum = INCREMENTAL"), QStringLiteral("VACUUM") },
        QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"), stop, error);
}

bool CacheUpkeep::checkpointFile(
    const QString& path, int busyTimeoutMs, AsideStop* stop, QString* error)
{
    // Passive: it copies what it can without waiting for, or holding back, anyone.
    return runOnOwnConnection(path, busyTimeoutMs,
        { QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)") }, QString(), stop, error);
}

} // namespace Tw
