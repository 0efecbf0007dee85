#include "cache/cacheschema.h"

#include "cache/cachelog.h"

#include <QtCore/QHash>
#include <QtCore/QPair>
#include <QtCore/QSet>
#include <QtCore/QVariant>
#include <QtCore/QVector>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

namespace {
using Table = QPair<QString, QStringList>;

Table table(const char* name, const QStringList& columns)
{
    return Table(QLatin1String(name), columns);
}

// The tables with their column definitions, in creation order.
const QVector<Table>& definitions()
{
    static const QVector<Table> tables {
        table("version",
            { QStringLiteral("version INT PRIMARY KEY NOT NULL"), QStringLiteral("crypt TEXT") }),
        table("tweet",
            { QStringLiteral("id TEXT PRIMARY KEY NOT NULL"), QStringLiteral("type TEXT"),
                QStringLiteral("text TEXT"), QStringLiteral("source TEXT"),
                QStringLiteral("truncated BOOLEAN"), QStringLiteral("created_at TEXT"),
                QStringLiteral("coordinates TEXT"), QStringLiteral("geo TEXT"),
                QStringLiteral("place_id TEXT"), QStringLiteral("in_reply_to_status_id TEXT"),
                QStringLiteral("in_reply_to_user_id TEXT"), QStringLiteral("favorited BOOLEAN"),
                QStringLiteral("in_reply_to_screen_name TEXT"),
                QStringLiteral("retweet_count TEXT"), QStringLiteral("retweeted BOOLEAN"),
                QStringLiteral("retweet_id TEXT"), QStringLiteral("sender_screen_name TEXT"),
                QStringLiteral("contributors TEXT"), QStringLiteral("recipient_id TEXT"),
                QStringLiteral("recipient_screen_name TEXT"),
                QStringLiteral("current_user_retweet_id TEXT"),
                QStringLiteral("modified_date INTEGER") }),
        table("timeline",
            { QStringLiteral("timeline TEXT NOT NULL"),
                QStringLiteral("tweet_id TEXT KEY NOT NULL"),
                QStringLiteral("FOREIGN KEY(tweet_id) REFERENCES tweet(id) ON DELETE CASCADE") }),
        table("user",
            { QStringLiteral("id TEXT PRIMARY KEY NOT NULL"),
                QStringLiteral("screen_name TEXT KEY NOT NULL COLLATE NOCASE"),
                QStringLiteral("name BLOB"), QStringLiteral("statuses_count INTEGER"),
                QStringLiteral("followers_count INTEGER"), QStringLiteral("friends_count INTEGER"),
                QStringLiteral("location BLOB"), QStringLiteral("description BLOB"),
                QStringLiteral("image_url TEXT"), QStringLiteral("url TEXT"),
                QStringLiteral("created_at TEXT"), QStringLiteral("time_zone TEXT"),
                QStringLiteral("geoenabled BOOLEAN"), QStringLiteral("latest_id TEXT"),
                QStringLiteral("friend BOOLEAN"), QStringLiteral("contributors_enabled BOOLEAN"),
                QStringLiteral("favourites_count INTEGER"),
                QStringLiteral("follow_request_sent TEXT"), QStringLiteral("following BOOLEAN"),
                QStringLiteral("geo_enabled BOOLEAN"), QStringLiteral("is_translator BOOLEAN"),
                QStringLiteral("lang TEXT"), QStringLiteral("listed_count INTEGER"),
                QStringLiteral("notifications BOOLEAN"),
                QStringLiteral("profile_background_color TEXT"),
                QStringLiteral("profile_background_image_url TEXT"),
                QStringLiteral("profile_background_tile BOOLEAN"),
                QStringLiteral("profile_image_url TEXT"), QStringLiteral("profile_link_color TEXT"),
                QStringLiteral("profile_sidebar_border_color TEXT"),
                QStringLiteral("profile_sidebar_fill_color TEXT"),
                QStringLiteral("profile_text_color TEXT"),
                QStringLiteral("profile_use_background_image BOOLEAN"),
                QStringLiteral("protected BOOLEAN"),
                QStringLiteral("show_all_inline_media BOOLEAN"), QStringLiteral("utc_offset TEXT"),
                QStringLiteral("status_id TEXT"), QStringLiteral("verified BOOLEAN"),
                QStringLiteral("updated_time TEXT"), QStringLiteral("modified_date INTEGER") }),
        table("follow",
            { QStringLiteral("who BLOB KEY NOT NULL COLLATE NOCASE"),
                QStringLiteral("whom BLOB KEY NOT NULL COLLATE NOCASE"),
                QStringLiteral("follow BOOLEAN NOT NULL") }),
        table("trend",
            { QStringLiteral("trendname VARCHAR(20)"), QStringLiteral("searchurl VARCHAR(40)"),
                QStringLiteral("asof TEXT") }),
        table("search_history",
            { QStringLiteral("query_string VARCHAR(20)"), QStringLiteral("query_time TIMESTAMP") }),
        table("place",
            { QStringLiteral("id TEXT PRIMARY KEY NOT NULL"), QStringLiteral("name TEXT"),
                QStringLiteral("country_code TEXT"), QStringLiteral("country TEXT"),
                QStringLiteral("attributes TEXT"), QStringLiteral("url TEXT"),
                QStringLiteral("bb_c0x FLOAT"), QStringLiteral("bb_c0y FLOAT"),
                QStringLiteral("bb_c1x FLOAT"), QStringLiteral("bb_c1y FLOAT"),
                QStringLiteral("bb_c2x FLOAT"), QStringLiteral("bb_c2y FLOAT"),
                QStringLiteral("bb_c3x FLOAT"), QStringLiteral("bb_c3y FLOAT"),
                QStringLiteral("bb_type TEXT"), QStringLiteral("full_name TEXT"),
                QStringLiteral("contained_within_id TEXT"), QStringLiteral("place_type TEXT") }),
        table("refresh_time",
            { QStringLiteral("view INTEGER"), QStringLiteral("screen_name TEXT"),
                QStringLiteral("refresh_time TIMESTAMP") }),
        table("block",
            { QStringLiteral("id TEXT PRIMARY KEY NOT NULL"),
                QStringLiteral("screen_name TEXT KEY NOT NULL COLLATE NOCASE"),
                QStringLiteral("prev_id TEXT"), QStringLiteral("next_id TEXT") }),
        table("entities",
            { QStringLiteral("tweetid TEXT KEY NOT NULL"), QStringLiteral("type TEXT NOT NULL"),
                QStringLiteral("indices TEXT NOT NULL"), QStringLiteral("id TEXT"),
                QStringLiteral("url TEXT"), QStringLiteral("media_url TEXT"),
                QStringLiteral("display_url TEXT"), QStringLiteral("expanded_url TEXT"),
                QStringLiteral("media_type TEXT"), QStringLiteral("screen_name TEXT"),
                QStringLiteral("name TEXT"), QStringLiteral("text TEXT"),
                QStringLiteral("FOREIGN KEY(tweetid) REFERENCES tweet(id) ON DELETE CASCADE") }),
        table("help_configuration",
            { QStringLiteral("last_update_time TIMESTAMP"),
                QStringLiteral("characters_reserved_per_media INTEGER NOT NULL"),
                QStringLiteral("max_media_per_upload INTEGER NOT NULL"),
                QStringLiteral("photo_size_limit INTEGER NOT NULL"),
                QStringLiteral("short_url_length_https INTEGER NOT NULL"),
                QStringLiteral("short_url_length INTEGER NOT NULL") }),
    };
    return tables;
}

// The names of the columns of \a definitions (table constraints are not columns).
QStringList columnNames(const QStringList& definitions)
{
    QStringList names;
    for (const QString& definition : definitions) {
        const QString name = definition.section(QLatin1Char(' '), 0, 0);
        if (name != QLatin1String("FOREIGN"))
            names << name;
    }
    return names;
}

// The name each index statement creates ("CREATE INDEX IF NOT EXISTS <name> ON ...").
QString indexName(const QString& statement)
{
    return statement.section(QLatin1Char(' '), 5, 5);
}

// What stands in the file's schema under each name: "table", "index", "view" or "trigger".
bool readObjects(QSqlQuery& query, QHash<QString, QString>* objects)
{
    if (!query.exec(QStringLiteral("SELECT name, type FROM sqlite_master")))
        return false;
    while (query.next())
        objects->insert(query.value(0).toString(), query.value(1).toString());
    query.finish();
    return true;
}

bool readColumns(QSqlQuery& query, const QString& tableName, QSet<QString>* columns)
{
    if (!query.exec(QLatin1String("PRAGMA table_info(") + tableName + QLatin1Char(')')))
        return false;
    while (query.next())
        columns->insert(query.value(1).toString());
    query.finish();
    return true;
}
} // namespace

QStringList CacheSchema::tableStatements()
{
    QStringList statements;
    for (const Table& table : definitions())
        statements << QLatin1String("CREATE TABLE IF NOT EXISTS ") + table.first
                + QLatin1String(" (") + table.second.join(QLatin1String(", ")) + QLatin1String(")");
    return statements;
}

QStringList CacheSchema::indexStatements()
{
    // The tables themselves stay exactly as they always were; indexes only add speed
    // and are created on older files too. Only columns whose lookups return one row or
    // an explicitly ordered result are indexed, so every result keeps its order.
    return {
        // Serves the newest-first order of one timeline without sorting it.
        QStringLiteral("CREATE INDEX IF NOT EXISTS timeline_order_idx ON timeline (timeline, "
                       "length(tweet_id), tweet_id)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS timeline_tweet_idx ON timeline (tweet_id)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS entities_tweet_idx ON entities (tweetid)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS user_screen_name_idx ON user (screen_name)"),
        // The retweet check of the stream and the clean-up after a deleted tweet look
        // tweets up by what they retweet.
        QStringLiteral("CREATE INDEX IF NOT EXISTS tweet_retweet_idx ON tweet (retweet_id)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS tweet_current_user_retweet_idx ON tweet "
                       "(current_user_retweet_id)"),
    };
}

bool CacheSchema::isBusy(const QSqlError& error)
{
    // SQLITE_BUSY (another connection holds a lock) or SQLITE_LOCKED (a table of a
    // connection sharing this one's cache is locked).
    const int code = error.nativeErrorCode().toInt() & 0xff;
    return code == 5 || code == 6;
}

bool CacheSchema::isDamage(const QSqlError& error)
{
    // SQLITE_CORRUPT or SQLITE_NOTADB.
    const int code = error.nativeErrorCode().toInt() & 0xff;
    return code == 11 || code == 26;
}

bool CacheSchema::inspect(QSqlQuery& query, Contents* contents, QString* problem)
{
    QHash<QString, QString> objects;
    if (!readObjects(query, &objects))
        return false;
    *contents = objects.isEmpty() ? Empty : Cache;
    if (objects.isEmpty())
        return true;
    auto foreign = [&](const QString& why) {
        *contents = Foreign;
        *problem = why;
        return true;
    };
    if (!objects.contains(QStringLiteral("version")))
        return foreign(QStringLiteral("it has no version table"));
    for (const QString& statement : indexStatements()) {
        const QString name = indexName(statement);
        if (objects.contains(name) && objects.value(name) != QLatin1String("index"))
            return foreign(
                QStringLiteral("%1 is a %2, not an index").arg(name, objects.value(name)));
    }
    for (const Table& table : definitions()) {
        if (!objects.contains(table.first))
            continue;
        if (objects.value(table.first) != QLatin1String("table"))
            return foreign(QStringLiteral("%1 is a %2, not a table")
                               .arg(table.first, objects.value(table.first)));
        QSet<QString> columns;
        if (!readColumns(query, table.first, &columns))
            return false;
        for (const QString& column : columnNames(table.second)) {
            if (!columns.contains(column))
                return foreign(
                    QStringLiteral("table %1 has no column %2").arg(table.first, column));
        }
    }
    return true;
}

bool CacheSchema::build(QSqlQuery& query)
{
    return configure(query) && create(query);
}

bool CacheSchema::configure(QSqlQuery& query)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    TWCACHE_DEBUG(logger, "initDb", QStringLiteral("PRAGMA sync off"));
    if (!query.exec(QStringLiteral("PRAGMA synchronous = OFF")))
        return false;
    TWCACHE_DEBUG(logger, "initDb", QStringLiteral("PRAGMA foreign_keys = true"));
    return query.exec(QStringLiteral("PRAGMA foreign_keys = true;"));
}

bool CacheSchema::create(QSqlQuery& query)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    const QStringList tables = tableStatements();
    for (const QString& statement : tables) {
        TWCACHE_DEBUG(logger, "initDb", QStringLiteral("Creating table: ") + statement);
        if (!query.exec(statement))
            return false;
    }
    const QStringList indexes = indexStatements();
    for (const QString& statement : indexes) {
        if (!query.exec(statement))
            return false;
    }
    return true;
}
