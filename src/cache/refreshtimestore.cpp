/*
 * Records, per view and screen name, the local time a view was last refreshed, in the refresh_time
 * table. Every statement goes through run(), which binds the same view and name key. An update
 * first probes for the row and then either updates or inserts it. The read parses the stored text
 * back into a QDateTime.
 */
#include "cache/refreshtimestore.h"

#include "cache/cachelog.h"
#include "cache/cachetransaction.h"
#include "cache/twcache_p.h"

#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

namespace Tw {

namespace {
    // Every statement reads or writes the one row of a view and a screen name.
    const QLatin1String kRowWhere(" WHERE view = :view AND screen_name = :screen_name");

    // A null screen name is the empty one: bound as NULL it would match no row, and every
    // update would add another.
    QString nameKey(const QString& screenName)
    {
        // An empty QString built from a literal is not null, so it binds as an empty text.
        return screenName.isNull() ? QString(QLatin1String("")) : screenName;
    }
} // namespace

// Returns the query even when preparing or running fails, so the caller can log the query's own
// error; *ok says which case applies.
QSqlQuery* RefreshTimeStore::run(const QString& sql, int view, const QString& screenName, bool* ok)
{
    QSqlQuery* query = d->statement(sql, ok);
    if (*ok) {
        query->bindValue(QStringLiteral(":view"), view);
        query->bindValue(QStringLiteral(":screen_name"), nameKey(screenName));
        *ok = query->exec();
    }
    return query;
}

TwCache::UpdateResult RefreshTimeStore::updateResfreshTime(int view, const QString& screenName)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    if (!d->isOpen())
        return TwCache::UpdateFailed;
    CacheTransaction transaction(d);
    static const QString selectSql = QLatin1String("SELECT view FROM refresh_time") + kRowWhere;
    TWCACHE_DEBUG(logger, "updateResfreshTime", selectSql);
    bool ok = false;
    QSqlQuery* select = run(selectSql, view, screenName, &ok);
    if (!ok) {
        d->fail(logger, "updateResfreshTime", *select);
        return TwCache::UpdateFailed;
    }
    // The probe is finished before the write starts, so its read has ended before the row changes.
    const bool known = select->next();
    select->finish();
    const QString sql = known
        ? QLatin1String("UPDATE refresh_time SET refresh_time = datetime('now','localtime')")
            + kRowWhere
        : QLatin1String("INSERT INTO refresh_time (view, screen_name, refresh_time)")
            + QLatin1String(" VALUES (:view, :screen_name, datetime('now','localtime'))");
    TWCACHE_DEBUG(logger, "updateResfreshTime", sql);
    QSqlQuery* write = run(sql, view, screenName, &ok);
    if (!ok) {
        d->fail(logger, "updateResfreshTime", *write);
        return TwCache::UpdateFailed;
    }
    // Inserted tells the caller this view and name had no recorded refresh before this call.
    return known ? TwCache::Updated : TwCache::Inserted;
}

bool RefreshTimeStore::getResfreshTime(QDateTime& time, int view, const QString& screenName)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    if (!d->isOpen())
        return false;
    static const QString sql = QLatin1String("SELECT refresh_time FROM refresh_time") + kRowWhere;
    TWCACHE_DEBUG(logger, "getResfreshTime", sql);
    bool ok = false;
    QSqlQuery* query = run(sql, view, screenName, &ok);
    // A missing row and a failed read both give false and leave time unchanged.
    if (!ok || !query->next()) {
        // No row is not an error: the text is then empty.
        d->lastError = query->lastError().text();
        query->finish();
        return false;
    }
    const QString stored = query->value(0).toString();
    query->finish();
    // This format matches what datetime('now','localtime') stores; other stored forms fall back to
    // QVariant's own conversion. If that fails too, the result is an invalid QDateTime, but the
    // method still returns true.
    QDateTime parsed = QDateTime::fromString(stored, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!parsed.isValid())
        parsed = QVariant(stored).toDateTime();
    time = parsed;
    return true;
}

} // namespace Tw
