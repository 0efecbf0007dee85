#include "cache/cacheschema.h"

#include "cache/cachelog.h"
#include "twittertypes.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QVariant>
#include <QtCore/QVector>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

namespace {
// One column: its name, its SQL type with constraints, and how its value is stored.
struct Column {
    const char* name;
    const char* declaration;
    int flags;
};

// One table: its columns in file order and the table constraint that follows them.
struct Table {
    const char* name;
    QVector<Column> columns;
    const char* constraint;
};

// The cache's tables in creation order. This is the file format: the CREATE statements
// are built from it and kept in the file, so any change of a name or a declaration needs a
// new Version. The flags say how values are written into the declared columns; a flag that
// changes what a column holds must still read what older files hold there.
const QVector<Table>& definitions()
{
    static const QVector<Table> tables {
        { "version",
            {
                { "version", "INT PRIMARY KEY NOT NULL", CacheSchema::Plain },
                { "crypt", "TEXT", CacheSchema::Plain },
            },
            nullptr },
        { "tweet",
            {
                { "id", "TEXT PRIMARY KEY NOT NULL", CacheSchema::Plain },
                { "type", "TEXT", CacheSchema::Plain },
                { "text", "TEXT", CacheSchema::EncipheredInMessages },
                { "source", "TEXT", CacheSchema::Plain },
                { "truncated", "BOOLEAN", CacheSchema::ServiceBoolean },
                { "created_at", "TEXT", CacheSchema::Plain },
                { "coordinates", "TEXT", CacheSchema::Structured },
                { "geo", "TEXT", CacheSchema::Structured },
                { "place_id", "TEXT", CacheSchema::Plain },
                { "in_reply_to_status_id", "TEXT", CacheSchema::Plain },
                { "in_reply_to_user_id", "TEXT", CacheSchema::Plain },
                { "favorited", "BOOLEAN", CacheSchema::ServiceBoolean },
                { "in_reply_to_screen_name", "TEXT", CacheSchema::Plain },
                { "retweet_count", "TEXT", CacheSchema::Plain },
                { "retweeted", "BOOLEAN", CacheSchema::ServiceBoolean },
                { "retweet_id", "TEXT", CacheSchema::Plain },
                { "sender_screen_name", "TEXT", CacheSchema::Plain },
                { "contributors", "TEXT", CacheSchema::Structured },
                { "recipient_id", "TEXT", CacheSchema::Plain },
                { "recipient_screen_name", "TEXT", CacheSchema::Plain },
                { "current_user_retweet_id", "TEXT", CacheSchema::Plain },
                { "modified_date", "INTEGER", CacheSchema::Plain },
            },
            nullptr },
        { "timeline",
            {
                { "timeline", "TEXT NOT NULL", CacheSchema::Plain },
                { "tweet_id", "TEXT KEY NOT NULL", CacheSchema::Plain },
            },
            "FOREIGN KEY(tweet_id) REFERENCES tweet(id) ON DELETE CASCADE" },
        { "user",
            {
                { "id", "TEXT PRIMARY KEY NOT NULL", CacheSchema::Plain },
                { "screen_name", "TEXT KEY NOT NULL COLLATE NOCASE", CacheSchema::Plain },
                { "name", "BLOB", CacheSchema::Enciphered },
                { "statuses_count", "INTEGER", CacheSchema::Plain },
                { "followers_count", "INTEGER", CacheSchema::Plain },
                { "friends_count", "INTEGER", CacheSchema::Plain },
                { "location", "BLOB", CacheSchema::Enciphered },
                { "description", "BLOB", CacheSchema::Enciphered },
                { "image_url", "TEXT", CacheSchema::Plain },
                { "url", "TEXT", CacheSchema::Plain },
                { "created_at", "TEXT", CacheSchema::Plain },
                { "time_zone", "TEXT", CacheSchema::Plain },
                { "geoenabled", "BOOLEAN", CacheSchema::ServiceBoolean },
                { "latest_id", "TEXT", CacheSchema::Plain },
                { "friend", "BOOLEAN", CacheSchema::ServiceBoolean },
                { "contributors_enabled", "BOOLEAN", CacheSchema::ServiceBoolean },
                { "favourites_count", "INTEGER", CacheSchema::Plain },
                { "follow_request_sent", "TEXT", CacheSchema::ServiceBoolean },
                { "following", "BOOLEAN", CacheSchema::ServiceBoolean },
                { "geo_enabled", "BOOLEAN", CacheSchema::ServiceBoolean },
                { "is_translator", "BOOLEAN", CacheSchema::ServiceBoolean },
                { "lang", "TEXT", CacheSchema::Plain },
                { "listed_count", "INTEGER", CacheSchema::Plain },
                { "notifications", "BOOLEAN", CacheSchema::ServiceBoolean },
                { "profile_background_color", "TEXT", CacheSchema::Plain },
                { "profile_background_image_url", "TEXT", CacheSchema::Plain },
                { "profile_background_tile", "BOOLEAN", CacheSchema::ServiceBoolean },
                { "profile_image_url", "TEXT", CacheSchema::Plain },
                { "profile_link_color", "TEXT", CacheSchema::Plain },
                { "profile_sidebar_border_color", "TEXT", CacheSchema::Plain },
                { "profile_sidebar_fill_color", "TEXT", CacheSchema::Plain },
                { "profile_text_color", "TEXT", CacheSchema::Plain },
                { "profile_use_background_image", "BOOLEAN", CacheSchema::ServiceBoolean },
                { "protected", "BOOLEAN", CacheSchema::ServiceBoolean },
                { "show_all_inline_media", "BOOLEAN", CacheSchema::ServiceBoolean },
                { "utc_offset", "TEXT", CacheSchema::Plain },
                { "status_id", "TEXT", CacheSchema::Plain },
                { "verified", "BOOLEAN", CacheSchema::ServiceBoolean },
                { "updated_time", "TEXT", CacheSchema::Plain },
                { "modified_date", "INTEGER", CacheSchema::Plain },
            },
            nullptr },
        { "follow",
            {
                { "who", "BLOB KEY NOT NULL COLLATE NOCASE", CacheSchema::Enciphered },
                { "whom", "BLOB KEY NOT NULL COLLATE NOCASE", CacheSchema::Enciphered },
                { "follow", "BOOLEAN NOT NULL", CacheSchema::Plain },
            },
            nullptr },
        { "trend",
            {
                { "trendname", "VARCHAR(20)", CacheSchema::Plain },
                { "searchurl", "VARCHAR(40)", CacheSchema::Plain },
                { "asof", "TEXT", CacheSchema::Plain },
            },
            nullptr },
        { "search_history",
            {
                { "query_string", "VARCHAR(20)", CacheSchema::Plain },
                { "query_time", "TIMESTAMP", CacheSchema::Plain },
            },
            nullptr },
        { "place",
            {
                { "id", "TEXT PRIMARY KEY NOT NULL", CacheSchema::Plain },
                { "name", "TEXT", CacheSchema::Plain },
                { "country_code", "TEXT", CacheSchema::Plain },
                { "country", "TEXT", CacheSchema::Plain },
                { "attributes", "TEXT", CacheSchema::Structured },
                { "url", "TEXT", CacheSchema::Plain },
                { "bb_c0x", "FLOAT", CacheSchema::BoundingBox },
                { "bb_c0y", "FLOAT", CacheSchema::BoundingBox },
                { "bb_c1x", "FLOAT", CacheSchema::BoundingBox },
                { "bb_c1y", "FLOAT", CacheSchema::BoundingBox },
                { "bb_c2x", "FLOAT", CacheSchema::BoundingBox },
                { "bb_c2y", "FLOAT", CacheSchema::BoundingBox },
                { "bb_c3x", "FLOAT", CacheSchema::BoundingBox },
                { "bb_c3y", "FLOAT", CacheSchema::BoundingBox },
                { "bb_type", "TEXT", CacheSchema::BoundingBox },
                { "full_name", "TEXT", CacheSchema::Plain },
                { "contained_within_id", "TEXT", CacheSchema::Plain },
                { "place_type", "TEXT", CacheSchema::Plain },
            },
            nullptr },
        { "refresh_time",
            {
                { "view", "INTEGER", CacheSchema::Plain },
                { "screen_name", "TEXT", CacheSchema::Plain },
                { "refresh_time", "TIMESTAMP", CacheSchema::Plain },
            },
            nullptr },
        { "block",
            {
                { "id", "TEXT PRIMARY KEY NOT NULL", CacheSchema::Plain },
                { "screen_name", "TEXT KEY NOT NULL COLLATE NOCASE", CacheSchema::Plain },
                { "prev_id", "TEXT", CacheSchema::Plain },
                { "next_id", "TEXT", CacheSchema::Plain },
            },
            nullptr },
        { "entities",
            {
                { "tweetid", "TEXT KEY NOT NULL", CacheSchema::Plain },
                { "type", "TEXT NOT NULL", CacheSchema::Plain },
                { "indices", "TEXT NOT NULL", CacheSchema::Plain },
                { "id", "TEXT", CacheSchema::Plain },
                { "url", "TEXT", CacheSchema::Plain },
                { "media_url", "TEXT", CacheSchema::Plain },
                { "display_url", "TEXT", CacheSchema::Plain },
                { "expanded_url", "TEXT", CacheSchema::Plain },
                { "media_type", "TEXT", CacheSchema::Plain },
                { "screen_name", "TEXT", CacheSchema::Plain },
                { "name", "TEXT", CacheSchema::Plain },
                { "text", "TEXT", CacheSchema::Plain },
            },
            "FOREIGN KEY(tweetid) REFERENCES tweet(id) ON DELETE CASCADE" },
        { "help_configuration",
            {
                { "last_update_time", "TIMESTAMP", CacheSchema::Plain },
                { "characters_reserved_per_media", "INTEGER NOT NULL", CacheSchema::Plain },
                { "max_media_per_upload", "INTEGER NOT NULL", CacheSchema::Plain },
                { "photo_size_limit", "INTEGER NOT NULL", CacheSchema::Plain },
                { "short_url_length_https", "INTEGER NOT NULL", CacheSchema::Plain },
                { "short_url_length", "INTEGER NOT NULL", CacheSchema::Plain },
            },
            nullptr },
    };
    return tables;
}

const Table* findTable(const char* name)
{
    for (const Table& table : definitions()) {
        if (qstrcmp(table.name, name) == 0)
            return &table;
    }
    Q_ASSERT_X(false, "CacheSchema", name);
    return nullptr;
}

// The names of \a table's columns whose flags, masked by \a mask, equal \a wanted.
QStringList namesOf(const char* table, int mask, int wanted)
{
    QStringList names;
    const Table* found = findTable(table);
    if (!found)
        return names;
    for (const Column& column : found->columns) {
        if ((column.flags & mask) == wanted)
            names << QLatin1String(column.name);
    }
    return names;
}

QString tableStatement(const Table& table)
{
    QStringList parts;
    for (const Column& column : table.columns)
        parts << QLatin1String(column.name) + QLatin1Char(' ') + QLatin1String(column.declaration);
    if (table.constraint)
        parts << QLatin1String(table.constraint);
    return QLatin1String("CREATE TABLE IF NOT EXISTS ") + QLatin1String(table.name)
        + QLatin1String(" (") + parts.join(QLatin1String(", ")) + QLatin1String(")");
}

// The timeline kinds the cache keeps, indexed by their public number. The stored names
// are part of the file format.
const CacheSchema::TimelineKind kTimelineKinds[] = {
    { TimelineType::PublicTimeline, "public", false },
    { TimelineType::HomeTimeline, "home", false },
    { TimelineType::FriendsTimeline, "friends", false },
    { TimelineType::UserTimeline, "user", true },
    { TimelineType::MentionsTimeline, "mentions", false },
    { TimelineType::RetweetedByMe, "retweetedByMe", false },
    { TimelineType::RetweetedToMe, "retweetedToMe", false },
    { TimelineType::RetweetsOfMe, "retweetedOfMe", false },
    { TimelineType::TweetsSearch, "tweetsSearch", false },
    { TimelineType::Favorites, "favorites", true },
    { TimelineType::DmReceived, "dmReceived", false },
    { TimelineType::DmSent, "dmSent", false },
};
const int kTimelineKindCount = int(sizeof(kTimelineKinds) / sizeof(kTimelineKinds[0]));
static_assert(kTimelineKindCount == TimelineType::DmSent + 1,
    "every public timeline number has a stored kind");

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
        statements << tableStatement(table);
    return statements;
}

QStringList CacheSchema::columns(const char* table, int flags)
{
    return namesOf(table, flags, flags);
}

QStringList CacheSchema::columnsWithout(const char* table, int flags)
{
    return namesOf(table, flags, Plain);
}

const CacheSchema::TimelineKind* CacheSchema::timelineKind(int type)
{
    if (type < 0 || type >= kTimelineKindCount)
        return nullptr;
    Q_ASSERT(kTimelineKinds[type].type == type);
    return &kTimelineKinds[type];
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
        const QString name = QLatin1String(table.name);
        if (!objects.contains(name))
            continue;
        if (objects.value(name) != QLatin1String("table"))
            return foreign(
                QStringLiteral("%1 is a %2, not a table").arg(name, objects.value(name)));
        QSet<QString> columns;
        if (!readColumns(query, name, &columns))
            return false;
        for (const Column& column : table.columns) {
            if (!columns.contains(QLatin1String(column.name)))
                return foreign(QStringLiteral("table %1 has no column %2")
                                   .arg(name, QLatin1String(column.name)));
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
    if (!query.exec(QStringLiteral("PRAGMA foreign_keys = true;")))
        return false;
    useWriteAheadLog(query);
    return true;
}

void CacheSchema::useWriteAheadLog(QSqlQuery& query)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    // A commit then appends to the log instead of creating, filling and deleting a
    // journal: a stream message costs a fraction of the file work, and readers never
    // hold a writer back. A file that cannot switch (read-only, or held by another
    // connection) keeps its journal and works as before.
    if (!query.exec(QStringLiteral("PRAGMA journal_mode = WAL")) || !query.next()) {
        TWCACHE_DEBUG(
            logger, "initDb", QStringLiteral("journal kept: ") + query.lastError().text());
        query.finish();
        return;
    }
    const QString mode = query.value(0).toString();
    query.finish();
    TWCACHE_DEBUG(logger, "initDb", QStringLiteral("journal mode: ") + mode);
    // Pages go back into the file a few hundred at a time, so that no single commit
    // carries a long copy.
    if (mode == QLatin1String("wal"))
        query.exec(QStringLiteral("PRAGMA wal_autocheckpoint = %1").arg(CheckpointPages));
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
