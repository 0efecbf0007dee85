/*
 * Records each search query, percent-encoded, with the local time it was last made, and reads the
 * queries back newest first. Both methods work through the reusable statements and the transaction
 * helper of the shared private cache object.
 */
#include "cache/searchhistorystore.h"

#include "cache/cachelog.h"
#include "cache/cachetransaction.h"
#include "cache/twcache_p.h"

#include <QtCore/QUrl>
#include <QtSql/QSqlQuery>

namespace Tw {

TwCache::UpdateResult SearchHistoryStore::addSearchItem(const QString& query)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    if (!d->isOpen())
        return TwCache::UpdateFailed;
    if (query.isEmpty())
        return TwCache::NotModified;
    CacheTransaction transaction(d);
    // Percent-encoding leaves only ASCII characters, so neither this Latin-1 conversion nor the
    // decoding in getSearchHistory loses anything. For example, "a b" is stored as "a%20b".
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
    // A repeated query keeps its single row and only has its time moved forward, which brings it
    // back to the newest place in the history.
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
    // Updated means the query was made before; Inserted means it is new.
    return known ? TwCache::Updated : TwCache::Inserted;
}

bool SearchHistoryStore::getSearchHistory(int count, QStringList* list)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    // Having no list to fill is not a failure.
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
    // Walks back from the latest time. Because appended > 0 is tested first, a count of zero or
    // below still yields one entry, and a count of 3 over five stored queries yields the three
    // newest. Entries go after whatever the list already holds.
    for (int i = all.size() - 1; i >= 0; --i) {
        if (appended > 0 && appended >= count)
            break;
        list->append(QUrl::fromPercentEncoding(all.at(i).toLatin1()));
        ++appended;
    }
    return true;
}

} // namespace Tw
