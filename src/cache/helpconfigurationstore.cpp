/*
 * Keeps the service's help configuration as one row of the help_configuration table. The update
 * checks and formats every number first, then deletes any existing row and inserts the new one
 * inside a CacheTransaction. The read copies that row into a map by column name. Both rely on the
 * column list taken from the cache schema, whose first column holds the time the row was written.
 */
#include "cache/helpconfigurationstore.h"

#include "cache/cachelog.h"
#include "cache/cacheschema.h"
#include "cache/cachetransaction.h"
#include "cache/twcache_p.h"

#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

namespace Tw {

const QStringList& HelpConfigurationStore::columns()
{
    // The column list is read from the schema once and kept for the life of the process; the
    // statements below index it up to at(5), so they expect at least six columns.
    static const QStringList list = CacheSchema::columns("help_configuration");
    return list;
}

TwCache::UpdateResult HelpConfigurationStore::updateHelpConfiguration(const QVariantList& data)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    // Only the first element of the page is read; an empty page gives an empty map, and every
    // number then fails to convert below.
    const QVariantMap config = data.value(0).toMap();
    const QStringList& columns = HelpConfigurationStore::columns();

    // The numbers are checked before the table is touched: a bad configuration must not
    // replace the good one.
    QString values = QStringLiteral("VALUES (%1,%2,%3,%4,%5,%6)")
                         .arg(QStringLiteral("datetime('now','localtime')"));
    // Each call to arg() fills the lowest placeholder still left, so the loop fills %2 to %6 in
    // column order after the time has taken %1: a value "23" becomes the literal 23, a missing or
    // non-numeric value stays as its text and clears allConverted.
    bool allConverted = true;
    for (int i = 1; i < columns.size(); ++i) {
        bool converted = false;
        const int number = config.value(columns.at(i)).toString().toInt(&converted, 10);
        allConverted = allConverted && converted;
        values = values.arg(
            converted ? QString::number(number) : config.value(columns.at(i)).toString());
    }
    // The failed statement text goes into the error, so the logged message shows which value did
    // not convert.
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
    // A failed probe is only logged; the insert is still tried, so a table that cannot be read
    // does not block the update.
    if (!query.exec(selectSql)) {
        TWCACHE_WARNING(logger, "updateHelpConfiguration",
            query.lastError().text() + QLatin1String(" : ") + selectSql);
    } else if (query.next()) {
        // The probe is finished before the DELETE runs on the same QSqlQuery; the delete runs only
        // when a row exists, which keeps the table at one row.
        query.finish();
        query.exec(QStringLiteral("DELETE FROM help_configuration"));
    }
    query.finish();

    const QString sql = QStringLiteral("INSERT INTO help_configuration (%1,%2,%3,%4,%5,%6) ")
                            .arg(columns.at(0), columns.at(1), columns.at(2), columns.at(3),
                                columns.at(4), columns.at(5))
        + values;
    TWCACHE_DEBUG(logger, "updateHelpConfiguration", sql);
    // The values are literals in the statement text, so there is nothing to bind; preparing and
    // running it are one check.
    if (!query.prepare(sql) || !query.exec()) {
        d->lastError = query.lastError().text();
        TWCACHE_WARNING(logger, "updateHelpConfiguration",
            QStringLiteral("Failed to prepare or exec query: ") + sql);
        // The explicit rollback undoes the DELETE above, so a failed insert leaves the previous
        // configuration in place.
        transaction.rollback();
        return TwCache::UpdateFailed;
    }
    return TwCache::Updated;
}

bool HelpConfigurationStore::getHelpConfiguration(QVariantMap& config)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    if (!d->isOpen())
        return false;
    const QStringList& columns = HelpConfigurationStore::columns();
    const QString sql = QStringLiteral("SELECT %1,%2,%3,%4,%5,%6 FROM help_configuration")
                            .arg(columns.at(0), columns.at(1), columns.at(2), columns.at(3),
                                columns.at(4), columns.at(5));
    TWCACHE_DEBUG(logger, "getHelpConfiguration", sql);
    bool ok = false;
    // The statement comes from the cache's own store of statements, so the same text is prepared
    // only once.
    QSqlQuery* query = d->statement(sql, &ok);
    if (!ok) {
        d->fail(logger, "getHelpConfiguration", *query);
        TWCACHE_WARNING(logger, "getHelpConfiguration", sql);
        return false;
    }
    // The map is filled only when a row is read; keys already in the map are overwritten and
    // others are kept. The method returns true whether or not a row was found.
    if (query->exec() && query->next()) {
        for (int i = 0; i < columns.size(); ++i)
            config.insert(columns.at(i), query->value(i));
    }
    query->finish();
    return true;
}

} // namespace Tw
