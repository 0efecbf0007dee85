/*
 * Keeps the cache file's format as one table of table and column definitions, and derives from it
 * everything that depends on that format: the CREATE statements, column lists chosen by flag, the
 * keys documented for each record, a canonical text with its fingerprint, and the stored timeline
 * names. inspect() compares an opened file's schema with the same definitions to tell an empty
 * file, a cache and a foreign file apart. build() then configures the connection and creates
 * whatever tables and indexes are missing. The error helpers sort SQLite failures by their primary
 * result code.
 */
#include "cache/cacheschema.h"

#include "cache/cachelog.h"
#include "twittertypes.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QVariant>
#include <QtCore/QVector>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

namespace Tw {

namespace {
    // One column: its name, its SQL type with constraints, and how its value is stored.
    struct Column {
        // The column name exactly as it appears in the CREATE statement and in the file.
        const char* name;
        // Pasted verbatim after the name, so it carries the SQL type together with every
        // constraint and collation.
        const char* declaration;
        // A mix of storage flags, which the fingerprint covers, and key flags, which only feed
        // documentedKeys() and the column lists.
        int flags;
    };

    // One table: its columns in file order and the table constraint that follows them.
    struct Table {
        const char* name;
        QVector<Column> columns;
        // Appended after the columns when set; nullptr when the table has no table constraint.
        const char* constraint;
    };

    // The cache's tables in creation order. This is the file format: the CREATE statements
    // are built from it and kept in the file, so any change of a name, a declaration or a
    // storage flag needs a new Version and a migration step that brings files of the version
    // before it up to date (CacheMigration). The storage flags say how values are written into
    // the declared columns; the key flags say which columns an application reads back as
    // documented keys of a record, and change nothing in the file.
    static_assert(
        (CacheSchema::Enciphered | CacheSchema::EncipheredInMessages | CacheSchema::ServiceBoolean
            | CacheSchema::BoundingBox | CacheSchema::Structured)
            == CacheSchema::StorageFlags,
        "the fingerprint covers every flag that decides what a column holds");

    // Every lookup goes through this single list, so a table's order here is also its creation
    // order and its order in the canonical text.
    const QVector<Table>& definitions()
    {
        // A function-local static, built once on first use; findTable() hands out pointers into it
        // that stay valid for the life of the program.
        static const QVector<Table> tables {
            { "version",
                {
                    { "version", "INT PRIMARY KEY NOT NULL", CacheSchema::Plain },
                    { "crypt", "TEXT", CacheSchema::Plain },
                },
                nullptr },
            { "tweet",
                {
                    { "id", "TEXT PRIMARY KEY NOT NULL",
                        CacheSchema::Key | CacheSchema::MessageKey | CacheSchema::IdTwin },
                    { "type", "TEXT", CacheSchema::Plain },
                    { "text", "TEXT",
                        CacheSchema::EncipheredInMessages | CacheSchema::Key
                            | CacheSchema::MessageKey },
                    { "source", "TEXT", CacheSchema::Key },
                    { "truncated", "BOOLEAN", CacheSchema::ServiceBoolean | CacheSchema::Key },
                    { "created_at", "TEXT", CacheSchema::Key | CacheSchema::MessageKey },
                    { "coordinates", "TEXT", CacheSchema::Structured | CacheSchema::Key },
                    { "geo", "TEXT", CacheSchema::Structured | CacheSchema::Key },
                    { "place_id", "TEXT", CacheSchema::Plain },
                    { "in_reply_to_status_id", "TEXT", CacheSchema::Key | CacheSchema::IdTwin },
                    { "in_reply_to_user_id", "TEXT", CacheSchema::Key | CacheSchema::IdTwin },
                    { "favorited", "BOOLEAN", CacheSchema::ServiceBoolean | CacheSchema::Key },
                    { "in_reply_to_screen_name", "TEXT", CacheSchema::Key },
                    { "retweet_count", "TEXT", CacheSchema::Key },
                    { "retweeted", "BOOLEAN", CacheSchema::ServiceBoolean | CacheSchema::Key },
                    { "retweet_id", "TEXT", CacheSchema::Plain },
                    { "sender_screen_name", "TEXT", CacheSchema::MessageKey },
                    { "contributors", "TEXT", CacheSchema::Structured | CacheSchema::Key },
                    { "recipient_id", "TEXT", CacheSchema::MessageKey | CacheSchema::IdTwin },
                    { "recipient_screen_name", "TEXT", CacheSchema::MessageKey },
                    { "current_user_retweet_id", "TEXT", CacheSchema::Plain },
                    { "modified_date", "INTEGER", CacheSchema::Plain },
                    { "display_text_range", "TEXT", CacheSchema::Structured | CacheSchema::Key },
                    { "is_quote_status", "BOOLEAN",
                        CacheSchema::ServiceBoolean | CacheSchema::Key },
                    { "quoted_status_id", "TEXT", CacheSchema::Key | CacheSchema::IdTwin },
                    { "quoted_status_permalink", "TEXT",
                        CacheSchema::Structured | CacheSchema::Key },
                    { "extended_entities", "TEXT", CacheSchema::Structured | CacheSchema::Key },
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
                    { "id", "TEXT PRIMARY KEY NOT NULL", CacheSchema::Key | CacheSchema::IdTwin },
                    { "screen_name", "TEXT KEY NOT NULL COLLATE NOCASE", CacheSchema::Key },
                    { "name", "BLOB", CacheSchema::Enciphered | CacheSchema::Key },
                    { "statuses_count", "INTEGER", CacheSchema::Key },
                    { "followers_count", "INTEGER", CacheSchema::Key },
                    { "friends_count", "INTEGER", CacheSchema::Key },
                    { "location", "BLOB", CacheSchema::Enciphered | CacheSchema::Key },
                    { "description", "BLOB", CacheSchema::Enciphered | CacheSchema::Key },
                    { "image_url", "TEXT", CacheSchema::Plain },
                    { "url", "TEXT", CacheSchema::Key },
                    { "created_at", "TEXT", CacheSchema::Key },
                    { "time_zone", "TEXT", CacheSchema::Key },
                    { "geoenabled", "BOOLEAN", CacheSchema::ServiceBoolean },
                    { "latest_id", "TEXT", CacheSchema::Plain },
                    { "friend", "BOOLEAN", CacheSchema::ServiceBoolean },
                    { "contributors_enabled", "BOOLEAN",
                        CacheSchema::ServiceBoolean | CacheSchema::Key },
                    { "favourites_count", "INTEGER", CacheSchema::Key },
                    { "follow_request_sent", "TEXT",
                        CacheSchema::ServiceBoolean | CacheSchema::Key },
                    { "following", "BOOLEAN", CacheSchema::ServiceBoolean | CacheSchema::Key },
                    { "geo_enabled", "BOOLEAN", CacheSchema::ServiceBoolean | CacheSchema::Key },
                    { "is_translator", "BOOLEAN", CacheSchema::ServiceBoolean | CacheSchema::Key },
                    { "lang", "TEXT", CacheSchema::Key },
                    { "listed_count", "INTEGER", CacheSchema::Key },
                    { "notifications", "BOOLEAN", CacheSchema::ServiceBoolean | CacheSchema::Key },
                    { "profile_background_color", "TEXT", CacheSchema::Key },
                    { "profile_background_image_url", "TEXT", CacheSchema::Key },
                    { "profile_background_tile", "BOOLEAN",
                        CacheSchema::ServiceBoolean | CacheSchema::Key },
                    { "profile_image_url", "TEXT", CacheSchema::Key },
                    { "profile_link_color", "TEXT", CacheSchema::Key },
                    { "profile_sidebar_border_color", "TEXT", CacheSchema::Key },
                    { "profile_sidebar_fill_color", "TEXT", CacheSchema::Key },
                    { "profile_text_color", "TEXT", CacheSchema::Key },
                    { "profile_use_background_image", "BOOLEAN",
                        CacheSchema::ServiceBoolean | CacheSchema::Key },
                    { "protected", "BOOLEAN", CacheSchema::ServiceBoolean | CacheSchema::Key },
                    { "show_all_inline_media", "BOOLEAN", CacheSchema::ServiceBoolean },
                    { "utc_offset", "TEXT", CacheSchema::Key },
                    { "status_id", "TEXT", CacheSchema::Plain },
                    { "verified", "BOOLEAN", CacheSchema::ServiceBoolean | CacheSchema::Key },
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
                    { "id", "TEXT PRIMARY KEY NOT NULL", CacheSchema::Key },
                    { "name", "TEXT", CacheSchema::Key },
                    { "country_code", "TEXT", CacheSchema::Key },
                    { "country", "TEXT", CacheSchema::Key },
                    { "attributes", "TEXT", CacheSchema::Structured | CacheSchema::Key },
                    { "url", "TEXT", CacheSchema::Key },
                    { "bb_c0x", "FLOAT", CacheSchema::BoundingBox },
                    { "bb_c0y", "FLOAT", CacheSchema::BoundingBox },
                    { "bb_c1x", "FLOAT", CacheSchema::BoundingBox },
                    { "bb_c1y", "FLOAT", CacheSchema::BoundingBox },
                    { "bb_c2x", "FLOAT", CacheSchema::BoundingBox },
                    { "bb_c2y", "FLOAT", CacheSchema::BoundingBox },
                    { "bb_c3x", "FLOAT", CacheSchema::BoundingBox },
                    { "bb_c3y", "FLOAT", CacheSchema::BoundingBox },
                    { "bb_type", "TEXT", CacheSchema::BoundingBox },
                    { "full_name", "TEXT", CacheSchema::Key },
                    { "contained_within_id", "TEXT", CacheSchema::Plain },
                    { "place_type", "TEXT", CacheSchema::Key },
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
                    { "indices", "TEXT NOT NULL", CacheSchema::Key },
                    { "id", "TEXT", CacheSchema::Key | CacheSchema::IdTwin },
                    { "url", "TEXT", CacheSchema::Key },
                    { "media_url", "TEXT", CacheSchema::Key },
                    { "display_url", "TEXT", CacheSchema::Key },
                    { "expanded_url", "TEXT", CacheSchema::Key },
                    { "media_type", "TEXT", CacheSchema::Plain },
                    { "screen_name", "TEXT", CacheSchema::Key },
                    { "name", "TEXT", CacheSchema::Key },
                    { "text", "TEXT", CacheSchema::Key },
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
            { "mute",
                {
                    { "id", "TEXT PRIMARY KEY NOT NULL", CacheSchema::Plain },
                    { "screen_name", "TEXT COLLATE NOCASE", CacheSchema::Plain },
                },
                nullptr },
        };
        return tables;
    }

    // Matches the name byte for byte with qstrcmp, so the lookup is case sensitive.
    const Table* findTable(const char* name)
    {
        for (const Table& table : definitions()) {
            if (qstrcmp(table.name, name) == 0)
                return &table;
        }
        // An unknown name stops debug builds here; release builds return nullptr, which the
        // callers turn into an empty result or false.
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
            // Only the bits inside mask are compared, so any other flags a column carries are
            // ignored. For example, mask = wanted = Key|IdTwin on "tweet" yields id,
            // in_reply_to_status_id, in_reply_to_user_id and quoted_status_id.
            if ((column.flags & mask) == wanted)
                names << QLatin1String(column.name);
        }
        return names;
    }

    // For "timeline" this produces "CREATE TABLE IF NOT EXISTS timeline (timeline TEXT NOT NULL,
    // tweet_id TEXT KEY NOT NULL, FOREIGN KEY(tweet_id) REFERENCES tweet(id) ON DELETE CASCADE)".
    QString tableStatement(const Table& table)
    {
        QStringList parts;
        for (const Column& column : table.columns)
            parts << QLatin1String(column.name) + QLatin1Char(' ')
                    + QLatin1String(column.declaration);
        if (table.constraint)
            parts << QLatin1String(table.constraint);
        // IF NOT EXISTS lets the same statement run on every open without touching a table that is
        // already there.
        return QLatin1String("CREATE TABLE IF NOT EXISTS ") + QLatin1String(table.name)
            + QLatin1String(" (") + parts.join(QLatin1String(", ")) + QLatin1String(")");
    }

    // The keys of a record that no single column of its table holds: records it refers to,
    // twins and values put together from several columns. Listed after the columns' keys.
    struct ComposedKey {
        CacheSchema::Record record;
        const char* name;
        // documentedKeys() copies this into DocumentedKey's record; valueKeys() keeps only the
        // entries whose value is negative.
        int holds; // the Record the key holds, or -1 for a plain value
        int flags; // IdTwin, where the key comes with its twin
        const char* note;
    };
    // Entries are grouped by record, and within a record their order is the order in which
    // documentedKeys() appends them.
    const ComposedKey kComposedKeys[] = {
        { CacheSchema::TweetRecord, "user", CacheSchema::UserRecord, 0, "" },
        { CacheSchema::TweetRecord, "full_text", -1, 0, "the whole text, as \"text\" holds it" },
        { CacheSchema::TweetRecord, "retweeted_status", CacheSchema::TweetRecord, 0,
            "of a retweet" },
        { CacheSchema::TweetRecord, "quoted_status", CacheSchema::TweetRecord, 0, "of a quote" },
        { CacheSchema::TweetRecord, "place", CacheSchema::PlaceRecord, 0, "when it has one" },
        { CacheSchema::TweetRecord, "entities", CacheSchema::EntityRecord, 0,
            "on the tweets of a list" },
        { CacheSchema::UserRecord, "status", CacheSchema::TweetRecord, 0, "when known" },
        { CacheSchema::MessageRecord, "sender_id", -1, CacheSchema::IdTwin, "" },
        { CacheSchema::MessageRecord, "sender", CacheSchema::UserRecord, 0, "" },
        { CacheSchema::MessageRecord, "recipient", CacheSchema::UserRecord, 0, "" },
        { CacheSchema::MessageRecord, "entities", CacheSchema::EntityRecord, 0, "" },
        { CacheSchema::PlaceRecord, "bounding_box", -1, 0, "" },
        // The entity's own "type" column holds its kind; the media kind is kept as media_type.
        { CacheSchema::EntityRecord, "type", -1, 0, "of media" },
    };

    // The table a record's own keys come from, and the flag that marks them.
    struct RecordSource {
        const char* table;
        int flag;
    };
    // A message has no table of its own: its keys are the tweet columns marked MessageKey.
    RecordSource sourceOf(CacheSchema::Record record)
    {
        switch (record) {
        case CacheSchema::TweetRecord:
            return { "tweet", CacheSchema::Key };
        case CacheSchema::UserRecord:
            return { "user", CacheSchema::Key };
        case CacheSchema::MessageRecord:
            return { "tweet", CacheSchema::MessageKey };
        case CacheSchema::PlaceRecord:
            return { "place", CacheSchema::Key };
        case CacheSchema::EntityRecord:
            return { "entities", CacheSchema::Key };
        }
        // Reached only for a value outside the enum; such a value falls back to the tweet keys.
        return { "tweet", CacheSchema::Key };
    }

    // A key carrying IdTwin is followed by a "_str" twin, which holds a plain value and shares the
    // note, so "id" becomes "id" and then "id_str".
    void addKey(QVector<CacheSchema::DocumentedKey>* keys, const char* name, int holds, int flags,
        const char* note)
    {
        const QString key = QLatin1String(name);
        keys->append({ key, holds, QLatin1String(note) });
        if (flags & CacheSchema::IdTwin)
            keys->append({ key + QLatin1String("_str"), -1, QLatin1String(note) });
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
    // The number of entries, which is also one past the highest timeline number that
    // timelineKind() accepts.
    const int kTimelineKindCount = int(sizeof(kTimelineKinds) / sizeof(kTimelineKinds[0]));
    // This checks only the count; timelineKind() asserts in debug builds that each entry sits at
    // its own number.
    static_assert(kTimelineKindCount == TimelineType::DmSent + 1,
        "every public timeline number has a stored kind");

    // The name each index statement creates ("CREATE INDEX IF NOT EXISTS <name> ON ...").
    QString indexName(const QString& statement)
    {
        // Splits on single spaces and takes field 5: fields 0 to 4 are CREATE, INDEX, IF, NOT and
        // EXISTS, so the sixth word is the index name.
        return statement.section(QLatin1Char(' '), 5, 5);
    }

    // What stands in the file's schema under each name: "table", "index", "view" or "trigger".
    bool readObjects(QSqlQuery& query, QHash<QString, QString>* objects)
    {
        // sqlite_master lists every table, index, view and trigger, including SQLite's automatic
        // indexes, so the hash key is the object name and the value is its kind.
        if (!query.exec(QStringLiteral("SELECT name, type FROM sqlite_master")))
            return false;
        while (query.next())
            objects->insert(query.value(0).toString(), query.value(1).toString());
        query.finish();
        return true;
    }

    bool readColumns(QSqlQuery& query, const QString& tableName, QSet<QString>* columns)
    {
        // table_info returns one row per column, and its second field is the column name; extra
        // columns in the file are collected and never rejected.
        if (!query.exec(QLatin1String("PRAGMA table_info(") + tableName + QLatin1Char(')')))
            return false;
        while (query.next())
            columns->insert(query.value(1).toString());
        query.finish();
        return true;
    }
} // namespace

// One statement per table, in the order of definitions(), which create() runs one after another.
QStringList CacheSchema::tableStatements()
{
    QStringList statements;
    for (const Table& table : definitions())
        statements << tableStatement(table);
    return statements;
}

// Builds the statement from the current definition, so the upgrade step gives the mute table the
// same form a new file gets.
bool CacheSchema::createMuteTable(QSqlQuery& query)
{
    const Table* mute = findTable("mute");
    return mute && query.exec(tableStatement(*mute));
}

// Column keys come first, in file order, followed by the composed keys. For MessageRecord that
// gives id, id_str, text, created_at, sender_screen_name, recipient_id, recipient_id_str,
// recipient_screen_name, then sender_id, sender_id_str, sender, recipient and entities.
QVector<CacheSchema::DocumentedKey> CacheSchema::documentedKeys(Record record)
{
    QVector<DocumentedKey> keys;
    const RecordSource source = sourceOf(record);
    const Table* table = findTable(source.table);
    if (!table)
        return keys;
    for (const Column& column : table->columns) {
        // Any column with the record's flag is taken, whatever other flags it has; the IdTwin bit
        // is passed on so addKey can add the twin.
        if (column.flags & source.flag)
            addKey(&keys, column.name, -1, column.flags, "");
    }
    for (const ComposedKey& composed : kComposedKeys) {
        if (composed.record == record)
            addKey(&keys, composed.name, composed.holds, composed.flags, composed.note);
    }
    return keys;
}

QStringList CacheSchema::valueKeys(Record record)
{
    QStringList names;
    const QVector<DocumentedKey> keys = documentedKeys(record);
    for (const DocumentedKey& key : keys) {
        // Keeps the keys that hold plain values and drops those that hold a nested record, such as
        // "user" or "place" on a tweet.
        if (key.record < 0)
            names << key.name;
    }
    return names;
}

// The text has three parts, joined by newlines: the CREATE statements, one line per column with
// any storage flag, and one line per timeline kind.
QString CacheSchema::canonicalText()
{
    // Indexes are left out: they only add speed, and every open creates the missing ones.
    QStringList lines = tableStatements();
    for (const Table& table : definitions()) {
        for (const Column& column : table.columns) {
            // Key flags are masked out here, so marking a column as a documented key leaves the
            // fingerprint unchanged, while any change in how a value is stored alters it.
            if (column.flags & StorageFlags)
                lines << QStringLiteral("%1.%2 stored as %3")
                             .arg(QLatin1String(table.name), QLatin1String(column.name))
                             .arg(column.flags & StorageFlags);
        }
    }
    // For example, the user timeline gives "timeline 3 stored as user + owner", because its entry
    // is per user.
    for (const TimelineKind& kind : kTimelineKinds)
        lines << QStringLiteral("timeline %1 stored as %2%3")
                     .arg(kind.type)
                     .arg(QLatin1String(kind.storedName),
                         kind.perUser ? QStringLiteral(" + owner") : QString());
    // The trailing newline makes the last line end the same way as every other.
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString CacheSchema::fingerprint()
{
    // Keeps the first 16 hex digits of the SHA-256, that is the first 8 bytes of the hash; any
    // change to the canonical text produces a different value.
    return QString::fromLatin1(
        QCryptographicHash::hash(canonicalText().toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .left(16));
}

// A column qualifies only when it carries every bit in flags.
QStringList CacheSchema::columns(const char* table, int flags)
{
    return namesOf(table, flags, flags);
}

QStringList CacheSchema::columnsWithout(const char* table, int flags)
{
    // The same mask, compared with Plain, so a column qualifies only when its bits within flags
    // equal Plain's.
    return namesOf(table, flags, Plain);
}

const CacheSchema::TimelineKind* CacheSchema::timelineKind(int type)
{
    // Numbers below 0 or from kTimelineKindCount upward give nullptr, so 12 returns nullptr while
    // 11 returns dmSent.
    if (type < 0 || type >= kTimelineKindCount)
        return nullptr;
    Q_ASSERT(kTimelineKinds[type].type == type);
    return &kTimelineKinds[type];
}

// These run after every table exists, and IF NOT EXISTS makes them cost nothing when the index is
// already present.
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

// The native code arrives as text; masking with 0xff turns an extended result code into its
// primary code, and text that is not a number reads as 0, which matches nothing.
bool CacheSchema::isBusy(const QSqlError& error)
{
    // SQLITE_BUSY (another connection holds a lock) or SQLITE_LOCKED (a table of a
    // connection sharing this one's cache is locked).
    const int code = error.nativeErrorCode().toInt() & 0xff;
    return code == 5 || code == 6;
}

// Same masking as isBusy, so any extended read-only code counts too.
bool CacheSchema::isReadOnly(const QSqlError& error)
{
    // SQLITE_READONLY.
    return (error.nativeErrorCode().toInt() & 0xff) == 8;
}

// Lets the caller tell a damaged or non-database file apart from a locked or read-only one.
bool CacheSchema::isDamage(const QSqlError& error)
{
    // SQLITE_CORRUPT or SQLITE_NOTADB.
    const int code = error.nativeErrorCode().toInt() & 0xff;
    return code == 11 || code == 26;
}

// Returns false only when reading the schema fails, with the error left in the query; in every
// other case it returns true with contents set, and problem is filled only for Foreign.
bool CacheSchema::inspect(QSqlQuery& query, Contents* contents, QString* problem)
{
    QHash<QString, QString> objects;
    if (!readObjects(query, &objects))
        return false;
    *contents = objects.isEmpty() ? Empty : Cache;
    // A file with no objects at all is taken as new and empty, so there is nothing more to
    // compare.
    if (objects.isEmpty())
        return true;
    // Marks the file Foreign with a reason but still returns true, because the schema itself was
    // read successfully.
    auto foreign = [&](const QString& why) {
        *contents = Foreign;
        *problem = why;
        return true;
    };
    if (!objects.contains(QStringLiteral("version")))
        return foreign(QStringLiteral("it has no version table"));
    for (const QString& statement : indexStatements()) {
        const QString name = indexName(statement);
        // An index name already taken by a table, view or trigger would make create() fail, so the
        // file is rejected here instead.
        if (objects.contains(name) && objects.value(name) != QLatin1String("index"))
            return foreign(
                QStringLiteral("%1 is a %2, not an index").arg(name, objects.value(name)));
    }
    for (const Table& table : definitions()) {
        const QString name = QLatin1String(table.name);
        // A missing table is allowed, since create() adds it later; this lets an older file
        // without the mute table still count as a cache.
        if (!objects.contains(name))
            continue;
        if (objects.value(name) != QLatin1String("table"))
            return foreign(
                QStringLiteral("%1 is a %2, not a table").arg(name, objects.value(name)));
        QSet<QString> columns;
        if (!readColumns(query, name, &columns))
            return false;
        // Every defined column must be present, while extra columns are ignored, so a column added
        // to the definitions without a migration makes older files Foreign.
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
    // Commits do not wait for the data to reach the disk; the cache accepts losing its newest
    // writes after a crash in return for faster writes.
    if (!query.exec(QStringLiteral("PRAGMA synchronous = OFF")))
        return false;
    TWCACHE_DEBUG(logger, "initDb", QStringLiteral("PRAGMA foreign_keys = true"));
    // From here on, deleting a tweet also deletes its timeline rows and entities through the ON
    // DELETE CASCADE constraints.
    if (!query.exec(QStringLiteral("PRAGMA foreign_keys = true;")))
        return false;
    // Its outcome is not checked: the file works with either journal mode.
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

// Stops at the first failing statement, with its error left in the query; the statements run
// without a transaction, so tables created before the failure stay in place.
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

} // namespace Tw
