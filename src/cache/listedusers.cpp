/*
 * Turns the (id, screen name) rows of a user list into what callers ask for. readRows drains the
 * query first, so the user records can then be looked up by statements of their own. append then
 * emits either bare ids or one user map per row.
 */
#include "cache/listedusers.h"

#include "cache/twcache_p.h"
#include "twlogger.h"

#include <QtSql/QSqlQuery>

namespace Tw {

QVector<ListedUsers::Row> ListedUsers::readRows(QSqlQuery* query, int idColumn, int nameColumn)
{
    QVector<Row> rows;
    while (query->next())
        rows.append({ query->value(idColumn).toString(), query->value(nameColumn).toString() });
    query->finish();
    return rows;
}

void ListedUsers::append(const QVector<Row>& rows, const QMap<QString, QString>& args,
    const Reading& reading, const TwLogger& logger, const char* op, QVariantList* list)
{
    // Only the presence of "idlist" counts; its value is ignored.
    if (args.contains(QStringLiteral("idlist"))) {
        for (const Row& row : rows)
            list->append(row.id);
        return;
    }
    for (const Row& row : rows) {
        // Each entry gets its own map.
        QVariantMap user;
        // A name shorter than minNameLength skips the lookup: with a minimum of 1, an empty name
        // is never looked up and gets a record built from the row.
        if (row.screenName.size() >= reading.minNameLength
            && !d->users.getUser(row.screenName, &user, reading.withStatus)) {
            if (TwLogger::s_logLevel > 2)
                logger.logWarning(QLatin1String(op) + QLatin1String(": ") + d->lastError);
            // Without keepUnreadable, a row whose record cannot be read is left out entirely.
            if (!reading.keepUnreadable)
                continue;
        }
        // This map is empty when the lookup was skipped, or when it failed and the row was kept.
        if (user.isEmpty()) {
            user.insert(QStringLiteral("id"), row.id);
            if (reading.withIdText)
                user.insert(QStringLiteral("id_str"), row.id);
            user.insert(QStringLiteral("screen_name"), row.screenName);
        }
        list->append(user);
    }
}

} // namespace Tw
