/*
 * Writes the follow table to the debug output, one marked line per relation with both user blobs
 * deciphered for a developer to read; any cache type other than FriendsCache is ignored.
 */
#include "cache/cachedump.h"

#include "cache/twcache_p.h"

#include <QtCore/QDebug>
#include <QtCore/QLoggingCategory>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

namespace Tw {

namespace {
    // Starts every line of the follow-relation dump, so that it can be picked out of a log.
    const char kDumpMarker[] = "TwCacheDump";
} // namespace

void CacheDump::logContent(TwCache::CacheType type)
{
    if (type != TwCache::FriendsCache)
        return;
    // Runs on the cache's own connection held by d, so it sees whatever that connection has
    // written.
    QSqlQuery query(d->db);
    if (!query.exec(QStringLiteral("SELECT who, whom, follow FROM follow"))) {
        qCDebug(Tw::TwLogger::category).noquote()
            << kDumpMarker << "DB Error:" << query.lastError().text();
        return;
    }
    // Stays true only when no row came back, so an empty table still leaves one marked line in the
    // log.
    bool empty = true;
    while (query.next()) {
        empty = false;
        // The follow flag is printed as stored; only the two user columns are deciphered.
        qCDebug(Tw::TwLogger::category).noquote().nospace()
            << kDumpMarker << " who: '" << d->decryptBlob(query.value(0).toByteArray())
            << "', whom: '" << d->decryptBlob(query.value(1).toByteArray()) << "'"
            << ", following: " << query.value(2).toString();
    }
    if (empty)
        qCDebug(Tw::TwLogger::category).noquote()
            << kDumpMarker << "logContent: Friends cache is empty";
}

} // namespace Tw
