/*
 * Builds home-timeline pages in the shape the cache receives them and stores them with plain SQL,
 * as baselines for the cache benchmark. page() decodes generated JSON with the library's decoder,
 * unfolds it, then corrects the weekday of every "created_at" so the dates parse. SqlWay hides how
 * statements run: QtSqlPerCall prepares each statement on every call under autocommit, while
 * RawSqlite keeps prepared statements by their SQL text and can wrap the work in one transaction
 * through begin() and commit(). PlainWriter drives either way: storePage stores each tweet, and
 * each tweet first stores its retweeted and quoted tweets, then its own row, author, place and
 * entities. Column lists come from the library's schema, so both ways write the same columns.
 */
#ifndef CACHEBENCH_DATA_H
#define CACHEBENCH_DATA_H

// Data of the cache benchmark: generated home-timeline pages in the library's shape
// (numbers as digit texts, "_str" twins written over their members), and the baseline
// ways of storing and reading them with plain SQL.

#include "api/jsondecoder.h"
#include "cache/cacheschema.h"
#include "cache/fieldcipher.h"
#include "decoderbench_page.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QLocale>
#include <QtCore/QSet>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>
#include <QtSql/QSqlRecord>

#include <sqlite3.h>

namespace cachebench {

// The generator picks the weekday of its dates at random, which the service never does. A
// date whose weekday does not match its day does not parse, so the cache would store each
// author without an update time, after trying its slow general parser on every tweet.
// The weekday is set to the one of the date.
inline QString withTrueWeekday(const QString& text)
{
    // Indexed by QDate::dayOfWeek() minus one, since that returns 1 for Monday through 7 for
    // Sunday.
    static const char* const days[] = { "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun" };
    static const char* const months[]
        = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    // Only texts in the fixed 30-character form "Www Mmm dd hh:mm:ss +zzzz yyyy" are handled; the
    // month name sits at offset 4, the day at 8 and the year at 26.
    if (text.size() != 30)
        return text;
    int month = 0;
    // Leaves month at 12 when no name matches.
    while (month < 12 && text.midRef(4, 3) != QLatin1String(months[month]))
        ++month;
    const QDate date(text.midRef(26, 4).toInt(), month + 1, text.midRef(8, 2).toInt());
    // An unknown month, or a day or year that is not a number (toInt gives 0), leaves the text
    // unchanged.
    if (month == 12 || !date.isValid())
        return text;
    // Replaces only the first three characters, keeping everything from the space after the
    // weekday onward.
    return QLatin1String(days[date.dayOfWeek() - 1]) + text.mid(3);
}

// Gives every "created_at" of a decoded value, at any depth, its true weekday.
inline void fixWeekdays(QVariant& value)
{
    // QVariant hands out copies, so each list or map is copied, fixed and assigned back; without
    // the assignment the changes would be lost.
    if (value.userType() == QMetaType::QVariantList) {
        QVariantList list = value.toList();
        for (QVariant& item : list)
            fixWeekdays(item);
        value = list;
    } else if (value.userType() == QMetaType::QVariantMap) {
        QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            // A "created_at" value is rewritten but not descended into; every other value is
            // searched recursively.
            if (it.key() == QLatin1String("created_at"))
                it.value() = withTrueWeekday(it.value().toString());
            else
                fixWeekdays(it.value());
        }
        value = map;
    }
}

// Gives a page of the given number of tweets for a seed; extended pages come from the extended
// generator. A page that fails to decode stops the program through qFatal.
inline QVariantList page(uint32_t seed, int tweets = 200, bool extended = false)
{
    // The page in the shape the API layer delivers it to the cache: decoded and unfolded.
    const QByteArray json = extended ? decoderbench::extendedTimelinePage(tweets, seed)
                                     : decoderbench::homeTimelinePage(tweets, seed);
    QVariantList decoded;
    if (!Tw::JsonDecoder::decode(json, &decoded))
        qFatal("the generated page is not JSON");
    Tw::JsonDecoder::unfoldTweets(&decoded);
    // Wrapped in a QVariant so the recursive fix can start from the top-level list.
    QVariant fixed(decoded);
    fixWeekdays(fixed);
    return fixed.toList();
}

// The baselines read and write every column the library's schema declares, in its order.
const QStringList kTweetColumns = Tw::CacheSchema::columns("tweet");
const QStringList kUserColumns = Tw::CacheSchema::columns("user");
const QStringList kEntityColumns = Tw::CacheSchema::columns("entities");
// The user columns the writer passes through the cipher before storing them.
const QStringList kEncipheredUserColumns
    = Tw::CacheSchema::columns("user", Tw::CacheSchema::Enciphered);

// Structured values (coordinates, ranges, media) are kept as JSON text, as the library does.
inline QVariant scalar(const QVariant& v)
{
    // Booleans become the text "true" or "false"; maps and lists become compact JSON text; any
    // other value is passed through unchanged.
    if (v.userType() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (v.userType() == QMetaType::QVariantMap)
        return QString::fromUtf8(
            QJsonDocument(QJsonObject::fromVariantMap(v.toMap())).toJson(QJsonDocument::Compact));
    if (v.userType() == QMetaType::QVariantList)
        return QString::fromUtf8(
            QJsonDocument(QJsonArray::fromVariantList(v.toList())).toJson(QJsonDocument::Compact));
    return v;
}

const QStringList kStructuredTweetColumns
    = Tw::CacheSchema::columns("tweet", Tw::CacheSchema::Structured);

// A stored value read back: JSON text of a structured column parsed again.
inline QVariant readBack(const QString& column, const QVariant& stored)
{
    const QString text = stored.toString();
    // Empty values and non-structured columns come back as plain text, so numbers read back as
    // strings.
    if (text.isEmpty() || !kStructuredTweetColumns.contains(column))
        return text;
    return QJsonDocument::fromJson(text.toUtf8()).toVariant();
}

// One way of running statements: positional "?" parameters, rows as variant lists.
class SqlWay {
public:
    // run returns false when a statement fails to prepare or execute; rows, when given, receives
    // one list per result row.
    virtual ~SqlWay() = default;
    virtual bool run(
        const QString& sql, const QVariantList& binds, QList<QVariantList>* rows = nullptr)
        = 0;
    // The default no-ops let autocommit ways ignore transaction calls.
    virtual void begin() { }
    virtual void commit() { }
};

// QtSql, each statement prepared for its call, autocommit.
class QtSqlPerCall : public SqlWay {
public:
    explicit QtSqlPerCall(const QString& path)
    {
        // A fixed connection name, so only one instance can be open at a time.
        m_db = QSqlDatabase::addDatabase(
            QStringLiteral("QSQLITE"), QStringLiteral("bench-per-call"));
        m_db.setDatabaseName(path);
        m_db.open();
        // Durability is turned off for both ways, so the timings compare statement handling rather
        // than disk syncs.
        QSqlQuery(m_db).exec(QStringLiteral("PRAGMA synchronous = OFF"));
        QSqlQuery(m_db).exec(QStringLiteral("PRAGMA foreign_keys = true;"));
    }
    ~QtSqlPerCall() override
    {
        m_db.close();
        // The handle is released before removeDatabase, which expects no open copy of the
        // connection to remain.
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("bench-per-call"));
    }
    bool run(const QString& sql, const QVariantList& binds, QList<QVariantList>* rows) override
    {
        QSqlQuery query(m_db);
        // Forward-only results keep QtSql from buffering rows it would never revisit.
        query.setForwardOnly(true);
        if (!query.prepare(sql))
            return false;
        for (const QVariant& v : binds)
            query.addBindValue(v);
        if (!query.exec())
            return false;
        // Without a rows pointer, result rows are not fetched at all.
        while (rows && query.next()) {
            QVariantList row;
            const int n = query.record().count();
            for (int i = 0; i < n; ++i)
                row << query.value(i);
            rows->append(row);
        }
        return true;
    }

private:
    QSqlDatabase m_db;
};

// Raw sqlite3: statements prepared once and reused, one transaction around the work.
class RawSqlite : public SqlWay {
public:
    explicit RawSqlite(const QString& path)
    {
        sqlite3_open(path.toUtf8().constData(), &m_db);
        sqlite3_exec(m_db, "PRAGMA synchronous = OFF; PRAGMA foreign_keys = true;", nullptr,
            nullptr, nullptr);
    }
    ~RawSqlite() override
    {
        for (sqlite3_stmt* s : qAsConst(m_statements))
            sqlite3_finalize(s);
        sqlite3_close(m_db);
    }
    void begin() override { sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr); }
    void commit() override { sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr); }
    bool run(const QString& sql, const QVariantList& binds, QList<QVariantList>* rows) override
    {
        // Statements are cached by exact SQL text, so each distinct column list built by the
        // writer gets and keeps its own statement.
        sqlite3_stmt* s = m_statements.value(sql);
        if (!s) {
            const QByteArray text = sql.toUtf8();
            if (sqlite3_prepare_v2(m_db, text.constData(), text.size(), &s, nullptr) != SQLITE_OK)
                return false;
            m_statements.insert(sql, s);
        }
        // Reset and cleared before reuse, so no leftover state or bound value from the previous
        // call reaches this one.
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        for (int i = 0; i < binds.size(); ++i)
            bind(s, i + 1, binds.at(i));
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            if (rows)
                rows->append(row(s));
        }
        // Reset again after stepping, so the cached statement does not stay active between calls.
        sqlite3_reset(s);
        return rc == SQLITE_DONE;
    }
    sqlite3* handle() const { return m_db; }

    static void bind(sqlite3_stmt* s, int i, const QVariant& v)
    {
        // Nulls bind as NULL, byte arrays as blobs and every other value as UTF-8 text, numbers
        // included; SQLITE_TRANSIENT makes SQLite copy the local buffer before it goes out of
        // scope.
        if (v.isNull()) {
            sqlite3_bind_null(s, i);
        } else if (v.userType() == QMetaType::QByteArray) {
            const QByteArray b = v.toByteArray();
            sqlite3_bind_blob(s, i, b.constData(), b.size(), SQLITE_TRANSIENT);
        } else {
            const QByteArray t = v.toString().toUtf8();
            sqlite3_bind_text(s, i, t.constData(), t.size(), SQLITE_TRANSIENT);
        }
    }
    static QVariant column(sqlite3_stmt* s, int i)
    {
        switch (sqlite3_column_type(s, i)) {
        case SQLITE_INTEGER:
            return qint64(sqlite3_column_int64(s, i));
        case SQLITE_FLOAT:
            return sqlite3_column_double(s, i);
        case SQLITE_BLOB:
            return QByteArray(
                static_cast<const char*>(sqlite3_column_blob(s, i)), sqlite3_column_bytes(s, i));
        case SQLITE_NULL:
            // A NULL column reads back as a null string variant, so toString() on it gives an
            // empty string.
            return QVariant(QVariant::String);
        default:
            return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, i)),
                sqlite3_column_bytes(s, i));
        }
    }
    static QVariantList row(sqlite3_stmt* s)
    {
        QVariantList out;
        const int n = sqlite3_column_count(s);
        out.reserve(n);
        for (int i = 0; i < n; ++i)
            out << column(s, i);
        return out;
    }

private:
    sqlite3* m_db = nullptr;
    QHash<QString, sqlite3_stmt*> m_statements;
};

// Prefers the "id_str" twin and falls back to "id".
inline QString idOf(const QVariantMap& m)
{
    return m.contains("id_str") ? m.value("id_str").toString() : m.value("id").toString();
}

// Turns an indices list such as [3, 10] into the text "3,10".
inline QString joinIndices(const QVariant& v)
{
    QStringList parts;
    for (const QVariant& i : v.toList())
        parts << i.toString();
    return parts.join(',');
}

// The same writes as the cache's timeline merge, statement by statement.
class PlainWriter {
public:
    // The writer does not own the way or the cipher; both must outlive it.
    PlainWriter(SqlWay* way, Tw::FieldCipher* cipher)
        : m_way(way)
        , m_cipher(cipher)
    {
    }

    // The lookup decides between INSERT and UPDATE; updated_time takes the tweet's created_at and
    // modified_date today's Julian day number.
    void storeUser(const QVariantMap& user, const QString& createdAt)
    {
        const QString id = idOf(user);
        QList<QVariantList> found;
        m_way->run("SELECT id, updated_time FROM user WHERE id = ?", { id }, &found);
        QStringList cols;
        QVariantList vals;
        for (const QString& c : kUserColumns) {
            if (c == "updated_time" || c == "modified_date") {
                cols << c;
                vals << (c == "updated_time" ? createdAt
                                             : QString::number(QDate::currentDate().toJulianDay()));
            } else if (kEncipheredUserColumns.contains(c)) {
                // Enciphered columns are written only when the user has them, encrypted as text.
                if (user.contains(c)) {
                    cols << c;
                    vals << m_cipher->encrypt(user.value(c).toString());
                }
            } else if (user.contains(c)) {
                cols << c;
                // The id column is written as idOf's result, so the "id_str" twin wins over the
                // number.
                vals << scalar(c == "id" ? QVariant(id) : user.value(c));
            }
        }
        write("user", cols, vals, found.isEmpty(), id);
    }

    void storeTweet(const QVariantMap& tweet)
    {
        QString retweetId;
        if (tweet.contains("retweeted_status")) {
            // Retweeted and quoted tweets are stored before the tweet that points at them,
            // recursively, so the rows they refer to exist first.
            storeTweet(tweet.value("retweeted_status").toMap());
            retweetId = idOf(tweet.value("retweeted_status").toMap());
        }
        QString quotedId;
        if (tweet.contains("quoted_status")) {
            storeTweet(tweet.value("quoted_status").toMap());
            quotedId = idOf(tweet.value("quoted_status").toMap());
        }
        const QString id = idOf(tweet);
        QList<QVariantList> found;
        m_way->run("SELECT id FROM tweet WHERE id = ?", { id }, &found);
        const QVariantMap author = tweet.value("user").toMap();
        const QVariantMap place = tweet.value("place").toMap();
        QStringList cols;
        QVariantList vals;
        for (const QString& c : kTweetColumns) {
            QVariant v;
            if (c == "id")
                v = id;
            else if (c == "sender_screen_name")
                v = author.value("screen_name");
            else if (c == "retweet_id" && retweetId.size() > 1)
                v = retweetId;
            else if (c == "quoted_status_id" && quotedId.size() > 1)
                v = quotedId;
            else if (c == "text" && tweet.contains("full_text"))
                v = tweet.value("full_text");
            else if (c == "place_id" && place.contains("id"))
                v = idOf(place);
            else if (c == "current_user_retweet_id")
                v = QString(QLatin1String(""));
            else if (c == "modified_date")
                v = QString::number(QDate::currentDate().toJulianDay());
            else if (tweet.contains(c))
                v = scalar(tweet.value(c));
            else
                continue;
            // Columns with no value are left out, so an UPDATE keeps what is already stored in
            // them.
            cols << c;
            vals << v;
        }
        write("tweet", cols, vals, found.isEmpty(), id);
        // The author is stored only when the embedded user has a screen name.
        if (author.contains("screen_name"))
            storeUser(author, tweet.value("created_at").toString());
        if (place.contains("id")) {
            QList<QVariantList> known;
            m_way->run("SELECT id FROM place WHERE id = ?", { idOf(place) }, &known);
            // A place is inserted the first time it is seen and is never updated afterwards.
            if (known.isEmpty())
                m_way->run("INSERT INTO place (id, name, country_code, country, full_name, "
                           "place_type, bb_type) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?)",
                    { idOf(place), place.value("name"), place.value("country_code"),
                        place.value("country"), place.value("full_name"), place.value("place_type"),
                        place.value("bounding_box").toMap().value("type") });
        }
        const QVariantMap entities = tweet.value("entities").toMap();
        if (entities.isEmpty())
            return;
        QList<QVariantList> stored;
        m_way->run("SELECT type, indices FROM entities WHERE tweetid = ?", { id }, &stored);
        // Entities are inserted in this order of kinds: media, urls, user mentions, hashtags.
        for (const QString kind : { "media", "urls", "user_mentions", "hashtags" }) {
            for (const QVariant& item : entities.value(kind).toList()) {
                const QVariantMap m = item.toMap();
                QStringList cols { "tweetid", "type" };
                QVariantList vals { id, kind };
                // The first two schema columns are skipped; they are filled from the tweet id and
                // the entity kind above.
                for (int i = 2; i < kEntityColumns.size(); ++i) {
                    const QString& c = kEntityColumns.at(i);
                    // media_type is taken from the entity's own "type" key.
                    if (c == "media_type") {
                        cols << c;
                        vals << m.value("type").toString();
                    } else if (m.contains(c)) {
                        cols << c;
                        vals << (c == "indices" ? joinIndices(m.value(c)) : m.value(c).toString());
                    }
                }
                insert("entities", cols, vals);
            }
        }
    }

    void storePage(const QVariantList& page, const QString& timeline)
    {
        QList<QVariantList> stored;
        m_way->run("SELECT tweet_id FROM timeline WHERE timeline = ? ORDER BY length(tweet_id) "
                   "DESC, tweet_id DESC",
            { timeline }, &stored);
        // The ids already in the timeline are read once, before any tweet of the page is stored.
        QSet<QString> known;
        for (const QVariantList& row : qAsConst(stored))
            known.insert(row.value(0).toString());
        for (const QVariant& item : page) {
            const QVariantMap tweet = item.toMap();
            storeTweet(tweet);
            // A timeline row is added only for tweets that were not in the timeline at the start.
            if (!known.contains(idOf(tweet)))
                m_way->run("INSERT INTO timeline (timeline, tweet_id) VALUES (?, ?)",
                    { timeline, idOf(tweet) });
        }
    }

private:
    // Builds one "?" per column, for example "INSERT INTO place (id, name) VALUES (?, ?)" for two
    // columns.
    void insert(const QString& table, const QStringList& cols, const QVariantList& vals)
    {
        QStringList marks;
        for (int i = 0; i < cols.size(); ++i)
            marks << "?";
        m_way->run(
            "INSERT INTO " + table + " (" + cols.join(", ") + ") VALUES (" + marks.join(", ") + ")",
            vals);
    }
    void write(const QString& table, const QStringList& cols, const QVariantList& vals, bool isNew,
        const QString& id)
    {
        if (isNew) {
            insert(table, cols, vals);
            return;
        }
        QStringList items;
        for (const QString& c : cols)
            items << c + " = ?";
        // The id is appended after the column values to fill the final WHERE parameter, for
        // example columns {id, text} give "UPDATE tweet SET id = ?, text = ? WHERE id = ?" with
        // three binds.
        m_way->run("UPDATE " + table + " SET " + items.join(", ") + " WHERE id = ?",
            vals + QVariantList { id });
    }

    SqlWay* m_way;
    Tw::FieldCipher* m_cipher;
};

} // namespace cachebench

#endif // CACHEBENCH_DATA_H
