#include "cache/cacheupkeep.h"

#include "cache/asidestop.h"
#include "cache/cachelog.h"
#include "cache/cacheschema.h"
#include "cache/cachetransaction.h"
#include "cache/twcache_p.h"

#include <QtCore/QAtomicInt>
#include <QtCore/QDebug>
#include <QtCore/QLoggingCategory>
#include <QtCore/QUrl>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

namespace Tw {

namespace {
    // Starts every line of the follow-relation dump, so that it can be picked out of a log.
    const char kDumpMarker[] = "TwCacheDump";

    // A null screen name is the empty one: bound as NULL it would match no row, and every
    // update would add another.
    QString nameKey(const QString& screenName)
    {
        return screenName.isNull() ? QString(QLatin1String("")) : screenName;
    }
} // namespace

const QStringList& CacheUpkeep::helpColumns()
{
    static const QStringList list = CacheSchema::columns("help_configuration");
    return list;
}

TwCache::UpdateResult CacheUpkeep::addSearchItem(const QString& query)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    if (!d->isOpen())
        return TwCache::UpdateFailed;
    if (query.isEmpty())
        return TwCache::NotModified;
    CacheTransaction transaction(d);
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(query));
    static const QString selectSql = QLatin1String("SELECT ") + QLatin1String("query_string")
        + QLatin1String(" FROM search_history")
        + QLatin1String(" WHERE query_string =:query_string");
    TWCACHE_DEBUG(logger, "addSearchItem", selectSql);
    bool ok = false;
    QSqlQuery* select = d->execute(selectSql, QStringLiteral(":query_string"), encoded, &ok);
    if (!ok) {
        d->fail(logger, "addSearchItem", *select);
        return TwCache::UpdateFailed;
    }
    const bool known = select->next();
    select->finish();
    const QString sql = known
        ? QStringLiteral("UPDATE search_history SET query_time = datetime('now','localtime') "
                         "WHERE query_string = :query_string")
        : QStringLiteral("INSERT INTO search_history (query_string, query_time) "
                         "VALUES (:query_string, datetime('now','localtime'))");
    TWCACHE_DEBUG(logger, "addSearchItem", sql);
    QSqlQuery* write = d->execute(sql, QStringLiteral(":query_string"), encoded, &ok);
    if (!ok) {
        d->fail(logger, "addSearchItem", *write);
        return TwCache::UpdateFailed;
    }
    return known ? TwCache::Updated : TwCache::Inserted;
}

bool CacheUpkeep::getSearchHistory(int count, QStringList* list)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    if (!list)
        return true;
    if (!d->isOpen())
        return false;
    static const QString sql = QLatin1String("SELECT DISTINCT ") + QLatin1String("query_string")
        + QLatin1String(" FROM search_history") + QLatin1String(" ORDER BY ")
        + QLatin1String("query_time") + QLatin1String(" ASC");
    TWCACHE_DEBUG(logger, "getSearchHistory", sql);
    bool ok = false;
    QSqlQuery* query = d->statement(sql, &ok);
    if (ok)
        ok = query->exec();
    if (!ok) {
        d->fail(logger, "getSearchHistory", *query, false);
        return false;
    }
    QStringList all;
    while (query->next())
        all << query->value(0).toString();
    query->finish();
    // Newest first; the newest query is always listed, whatever the count.
    int appended = 0;
    for (int i = all.size() - 1; i >= 0; --i) {
        if (appended > 0 && appended >= count)
            break;
        list->append(QUrl::fromPercentEncoding(all.at(i).toLatin1()));
        ++appended;
    }
    return true;
}

TwCache::UpdateResult CacheUpkeep::updateResfreshTime(int view, const QString& screenName)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    if (!d->isOpen())
        return TwCache::UpdateFailed;
    CacheTransaction transaction(d);
    static const QString selectSql = QLatin1String("SELECT ") + QLatin1String(" view, screen_name ")
        + QLatin1String(" FROM refresh_time")
        + QLatin1String(" WHERE view = :view AND screen_name = :screen_name");
    TWCACHE_DEBUG(logger, "updateResfreshTime", selectSql);
    bool ok = false;
    QSqlQuery* select = d->statement(selectSql, &ok);
    if (ok) {
        select->bindValue(QStringLiteral(":view"), view);
        select->bindValue(QStringLiteral(":screen_name"), nameKey(screenName));
        ok = select->exec();
    }
    if (!ok) {
        d->fail(logger, "updateResfreshTime", *select);
        return TwCache::UpdateFailed;
    }
    const bool known = select->next();
    select->finish();
    const QString sql = known
        ? QLatin1String("UPDATE refresh_time SET refresh_time = datetime('now','localtime')")
            + QLatin1String(" WHERE view = :view AND screen_name = :screen_name")
        : QLatin1String("INSERT INTO refresh_time (view, screen_name, refresh_time)")
            + QLatin1String(" VALUES (:view, :screen_name, datetime('now','localtime'))");
    TWCACHE_DEBUG(logger, "updateResfreshTime", sql);
    QSqlQuery* write = d->statement(sql, &ok);
    if (ok) {
        write->bindValue(QStringLiteral(":view"), view);
        write->bindValue(QStringLiteral(":screen_name"), nameKey(screenName));
        ok = write->exec();
    }
    if (!ok) {
        d->fail(logger, "updateResfreshTime", *write);
        return TwCache::UpdateFailed;
    }
    return known ? TwCache::Updated : TwCache::Inserted;
}

bool CacheUpkeep::getResfreshTime(QDateTime& time, int view, const QString& screenName)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    if (!d->isOpen())
        return false;
    static const QString sql = QLatin1String("SELECT ") + QLatin1String(" refresh_time ")
        + QLatin1String(" FROM refresh_time")
        + QLatin1String(" WHERE view = :view AND screen_name = :screen_name");
    TWCACHE_DEBUG(logger, "getResfreshTime", sql);
    bool ok = false;
    QSqlQuery* query = d->statement(sql, &ok);
    if (ok) {
        query->bindValue(QStringLiteral(":view"), view);
        query->bindValue(QStringLiteral(":screen_name"), nameKey(screenName));
        ok = query->exec();
    }
    if (!ok || !query->next()) {
        // No row is not an error: the text is then empty.
        d->lastError = query->lastError().text();
        query->finish();
        return false;
    }
    const QString stored = query->value(0).toString();
    query->finish();
    QDateTime parsed = QDateTime::fromString(stored, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!parsed.isValid())
        parsed = QVariant(stored).toDateTime();
    time = parsed;
    return true;
}

TwCache::UpdateResult CacheUpkeep::updateHelpConfiguration(const QVariantList& data)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    const QVariantMap config = data.value(0).toMap();
    const QStringList& columns = helpColumns();

    // The numbers are checked before the table is touched: a bad configuration must not
    // replace the good one.
    QString values = QStringLiteral("VALUES (%1,%2,%3,%4,%5,%6)")
                         .arg(QStringLiteral("datetime('now','localtime')"));
    bool allConverted = true;
    for (int i = 1; i < columns.size(); ++i) {
        bool converted = false;
        const int number = config.value(columns.at(i)).toString().toInt(&converted, 10);
        allConverted = allConverted && converted;
        values = values.arg(
            converted ? QString::number(number) : config.value(columns.at(i)).toString());
    }
    if (!allConverted) {
        d->lastError = QStringLiteral("Could not convert one or more values in query: ") + values;
        TWCACHE_WARNING(logger, "updateHelpConfiguration", d->lastError);
        return TwCache::UpdateFailed;
    }
    if (!d->isOpen()) {
        d->lastError = QStringLiteral("The cache is not open");
        TWCACHE_WARNING(logger, "updateHelpConfiguration", d->lastError);
        return TwCache::UpdateFailed;
    }

    CacheTransaction transaction(d);
    const QString selectSql
        = QLatin1String("SELECT ") + columns.first() + QLatin1String(" FROM help_configuration");
    QSqlQuery query(d->db);
    if (!query.exec(selectSql)) {
        TWCACHE_WARNING(logger, "updateHelpConfiguration",
            query.lastError().text() + QLatin1String(" : ") + selectSql);
    } else if (query.next()) {
        query.finish();
        query.exec(QStringLiteral("DELETE FROM help_configuration"));
    }
    query.finish();

    const QString sql = QStringLiteral("INSERT INTO help_configuration (%1,%2,%3,%4,%5,%6) ")
                            .arg(columns.at(0), columns.at(1), columns.at(2), columns.at(3),
                                columns.at(4), columns.at(5))
        + values;
    TWCACHE_DEBUG(logger, "updateHelpConfiguration", sql);
    if (!query.prepare(sql) || !query.exec()) {
        d->lastError = query.lastError().text();
        TWCACHE_WARNING(logger, "updateHelpConfiguration",
            QStringLiteral("Failed to prepare or exec query: ") + sql);
        transaction.rollback();
        return TwCache::UpdateFailed;
    }
    return TwCache::Updated;
}

bool CacheUpkeep::getHelpConfiguration(QVariantMap& config)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    if (!d->isOpen())
        return false;
    const QStringList& columns = helpColumns();
    const QString sql = QStringLiteral("SELECT %1,%2,%3,%4,%5,%6 FROM help_configuration")
                            .arg(columns.at(0), columns.at(1), columns.at(2), columns.at(3),
                                columns.at(4), columns.at(5));
    TWCACHE_DEBUG(logger, "getHelpConfiguration", sql);
    bool ok = false;
    QSqlQuery* query = d->statement(sql, &ok);
    if (!ok) {
        d->fail(logger, "getHelpConfiguration", *query);
        TWCACHE_WARNING(logger, "getHelpConfiguration", sql);
        return false;
    }
    if (query->exec() && query->next()) {
        for (int i = 0; i < columns.size(); ++i)
            config.insert(columns.at(i), query->value(i));
    }
    query->finish();
    return true;
}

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

void CacheUpkeep::logContent(TwCache::CacheType type)
{
    if (type != TwCache::FriendsCache)
        return;
    QSqlQuery query(d->db);
    if (!query.exec(QStringLiteral("SELECT who, whom, follow FROM follow"))) {
        qCDebug(Tw::TwLogger::category).noquote()
            << kDumpMarker << "DB Error:" << query.lastError().text();
        return;
    }
    bool empty = true;
    while (query.next()) {
        empty = false;
        qCDebug(Tw::TwLogger::category).noquote().nospace()
            << kDumpMarker << " who: '" << d->decryptBlob(query.value(0).toByteArray())
            << "', whom: '" << d->decryptBlob(query.value(1).toByteArray()) << "'"
            << ", following: " << query.value(2).toString();
    }
    if (empty)
        qCDebug(Tw::TwLogger::category).noquote()
            << kDumpMarker << "logContent: Friends cache is empty";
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
