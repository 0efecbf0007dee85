// A cache file written by the library of the previous schema version is brought up to date
// when the client opens it: every row it held is still there and reads as before, and the
// columns the new version adds take values.

#include "cache/cacheschema.h"
#include "client/twitter_p.h"
#include "clienttestsupport.h"
#include "twcache.h"
#include "twitter.h"

#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>
#include <QtSql/QSqlRecord>
#include <QtTest/QtTest>

using namespace Tw;

using Args = QMap<QString, QString>;
using ClientTest::Client;
using Tw::Twitter;

namespace {
const int kTimeout = 30000;
// Every helper below adds its connection under this one name and removes it again before it
// returns, so the next helper can add the same name without colliding with a connection still
// open.
const char kConnection[] = "upgrade-inspection";

// Every table's rows as text, each row its named columns in order; sorted, so that two
// readings of the same rows compare equal whatever order the file gives them in.
using Rows = QMap<QString, QStringList>;

// The columns each table has in the file at \a path.
QMap<QString, QStringList> columnsOf(const QString& path)
{
    // Keyed by table name, each entry lists that table's column names; the map is empty when the
    // file does not open.
    QMap<QString, QStringList> columns;
    {
        // The block ends the life of db before removeDatabase is called, since Qt warns that a
        // connection is still in use if a QSqlDatabase for it is alive at that point.
        QSqlDatabase db
            = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QLatin1String(kConnection));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            QStringList tables;
            query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"));
            while (query.next())
                tables << query.value(0).toString();
            for (const QString& table : tables) {
                query.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table));
                while (query.next())
                    columns[table] << query.value(1).toString();
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QLatin1String(kConnection));
    return columns;
}

// Reads every row of each table in \a columns, but only the listed columns, so columns that an
// upgrade adds do not change the text, and the same rows read before and after compare equal.
Rows rowsOf(const QString& path, const QMap<QString, QStringList>& columns)
{
    Rows rows;
    {
        QSqlDatabase db
            = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QLatin1String(kConnection));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            for (auto table = columns.constBegin(); table != columns.constEnd(); ++table) {
                // A table whose listed columns can no longer be selected gets a marker line
                // holding the failed query, so the comparison fails and names it. The query then
                // has no rows, and the loop below is skipped.
                if (!query.exec(QStringLiteral("SELECT %1 FROM %2")
                                    .arg(table.value().join(QLatin1String(", ")), table.key())))
                    rows[table.key()] << QStringLiteral("unreadable: ") + query.lastQuery();
                while (query.next()) {
                    QStringList values;
                    for (int i = 0; i < table.value().size(); ++i) {
                        const QVariant value = query.value(i);
                        // Each value is hex-encoded from its bytes, and a null becomes the word
                        // NULL, so a null and an empty string differ and a '|' inside a value
                        // cannot shift the fields. For example, a row of "12" and null reads
                        // "3132|NULL".
                        values << (value.isNull()
                                ? QStringLiteral("NULL")
                                : QString::fromLatin1(value.toByteArray().toHex()));
                    }
                    // The row's values are joined into one line, separated by '|'.
                    rows[table.key()] << values.join(QLatin1Char('|'));
                }
                // Sorting each table's lines is what makes two readings compare equal whatever
                // order SQLite returns the rows in.
                rows[table.key()].sort();
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QLatin1String(kConnection));
    return rows;
}

// Returns the first field of the first row. It is an invalid QVariant if the file does not open,
// the query fails or there are no rows, and toInt() then yields 0.
QVariant scalarOf(const QString& path, const QString& sql)
{
    QVariant value;
    {
        QSqlDatabase db
            = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QLatin1String(kConnection));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(sql) && query.next())
                value = query.value(0);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QLatin1String(kConnection));
    return value;
}

// A tweet map without an id_str gives an empty string in its place.
QStringList idsOf(const QVariantList& tweets)
{
    QStringList ids;
    for (const QVariant& tweet : tweets)
        ids << tweet.toMap().value(QStringLiteral("id_str")).toString();
    return ids;
}
} // namespace

// The local service is started once for the whole case, while init builds a fresh client before
// every test, so each test places its own copy of the fixture.
class TestCacheUpgrade : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void keepsEveryRow();
    void readsBackThroughTheClient();
    void newColumnsTakeValues();

private:
    // Copies the version-33 fixture to where the client keeps its cache; the path of the copy.
    QString placeFixture();

    LocalService m_service;
    QScopedPointer<Client> m_client;
};

void TestCacheUpgrade::initTestCase()
{
    // If the service does not start, the whole case stops, with the service's reason as the
    // message.
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
}

void TestCacheUpgrade::init()
{
    m_client.reset(new Client);
    // Every test works on a new client, so no cache opened by an earlier test is carried over.
    QVERIFY(m_client->make(&m_service));
}

void TestCacheUpgrade::cleanup()
{
    m_client.reset();
}

QString TestCacheUpgrade::placeFixture()
{
    // The copy must sit at the path the client opens for this account, or init would create a new
    // file and there would be nothing to upgrade. For an account id of 12 the path is
    // cacheDir/twcache12.db.
    const QString path = m_client->cacheDir() + QStringLiteral("/twcache")
        + LocalService::accountId() + QStringLiteral(".db");
    // QFile::copy neither creates the folder nor overwrites an existing file; either case makes it
    // fail and the empty path returned.
    QDir().mkpath(m_client->cacheDir());
    if (!QFile::copy(QStringLiteral(QN_FIXTURES_DIR "/cache/version33.db"), path))
        return QString();
    // The copy keeps the fixture's permissions, which may be read-only, and the upgrade has to
    // write to the file.
    QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return path;
}

void TestCacheUpgrade::keepsEveryRow()
{
    const QString path = placeFixture();
    QVERIFY(!path.isEmpty());
    // Before the client touches the copy, the file still says it is version 33.
    QCOMPARE(scalarOf(path, QStringLiteral("SELECT version FROM version")).toInt(), 33);
    // The old column list is read once and reused after the upgrade, so only the columns the old
    // file had are compared.
    const QMap<QString, QStringList> columns = columnsOf(path);
    const Rows before = rowsOf(path, columns);
    // Each of these tables must hold rows in the fixture. An empty table would compare equal after
    // any upgrade and prove nothing.
    for (const char* table : { "tweet", "user", "timeline", "entities", "block", "follow",
             "search_history", "refresh_time", "help_configuration" })
        QVERIFY2(!before.value(QLatin1String(table)).isEmpty(), table);

    // init opens the placed file, which is where the upgrade runs.
    QVERIFY(m_client->twitter->init());
    m_client->twitter.reset(); // closes the file

    // After the upgrade the version row holds the current schema version.
    QCOMPARE(scalarOf(path, QStringLiteral("SELECT version FROM version")).toInt(),
        int(CacheSchema::Version));
    const Rows after = rowsOf(path, columns);
    // Every old table is compared through its old columns, row for row.
    for (auto table = before.constBegin(); table != before.constEnd(); ++table) {
        if (table.key() != QLatin1String("version")) // its row holds the new version
            QCOMPARE(after.value(table.key()), table.value());
    }
    // The key's fingerprint stays: the enciphered fields still read.
    QCOMPARE(after.value(QStringLiteral("version")).value(0).section(QLatin1Char('|'), 1),
        before.value(QStringLiteral("version")).value(0).section(QLatin1Char('|'), 1));
    // The file now has every column a new file has, the added ones empty on the old rows.
    const QMap<QString, QStringList> upgraded = columnsOf(path);
    // Each table a new file would create must exist in the upgraded file. The name is taken as
    // word 5 of the statement: in "CREATE TABLE IF NOT EXISTS tweet (", word 5 is tweet.
    for (const QString& statement : CacheSchema::tableStatements()) {
        const QString table = statement.section(QLatin1Char(' '), 5, 5);
        QVERIFY2(upgraded.contains(table), qPrintable(table));
    }
    // This column is one that the upgrade adds to tweet.
    QVERIFY(upgraded.value(QStringLiteral("tweet")).contains(QStringLiteral("quoted_status_id")));
    // No old row gets a value in the added column.
    QCOMPARE(scalarOf(path,
                 QStringLiteral("SELECT COUNT(*) FROM tweet WHERE quoted_status_id IS NOT NULL"))
                 .toInt(),
        0);
}

void TestCacheUpgrade::readsBackThroughTheClient()
{
    const QString path = placeFixture();
    QVERIFY(!path.isEmpty());
    Twitter& t = *m_client->twitter;
    // init opens and upgrades the placed file before anything is read.
    QVERIFY(t.init());

    // The timelines, messages, search history, blocks and refresh times the old file held.
    QVariantList home;
    int queryId = -1;
    // CacheOnly makes the page come from the upgraded file and not from the service.
    QCOMPARE(t.retrieveTimelineResources(
                 &home, &queryId, TimelineType::HomeTimeline, Args(), Twitter::CacheOnly),
        Twitter::Ok);
    QVERIFY(!home.isEmpty());
    bool retweetRead = false;
    for (const QVariant& tweet : home) {
        const QVariantMap map = tweet.toMap();
        QVERIFY(!map.value(QStringLiteral("text")).toString().isEmpty());
        // For old rows, full_text is read back equal to text.
        QCOMPARE(map.value(QStringLiteral("full_text")), map.value(QStringLiteral("text")));
        QVERIFY(!map.value(QStringLiteral("user")).toMap().isEmpty());
        // The flag takes the outcome of the last retweet in the page: it is true if that retweet's
        // inner text is not empty.
        if (map.contains(QStringLiteral("retweeted_status")))
            retweetRead = !map.value(QStringLiteral("retweeted_status"))
                               .toMap()
                               .value(QStringLiteral("text"))
                               .toString()
                               .isEmpty();
    }
    QVERIFY(retweetRead);
    // Each tweet the client returned must also have a row in the file's timeline table.
    for (const QString& id : idsOf(home))
        QCOMPARE(scalarOf(path,
                     QStringLiteral("SELECT COUNT(*) FROM timeline WHERE tweet_id = '%1'").arg(id))
                     .toInt()
                > 0,
            true);

    QVariantList sent;
    QCOMPARE(t.retrieveDirectMessages(&sent, &queryId, DirectMessageType::DirectMessagesSent,
                 Args(), Twitter::CacheOnly),
        Twitter::Ok);
    QStringList texts;
    for (const QVariant& message : sent)
        texts << message.toMap().value(QStringLiteral("text")).toString();
    // On failure, the message lists the texts that were read, joined with '/'.
    QVERIFY2(texts.contains(QStringLiteral("a fixture message")),
        qPrintable(texts.join(QLatin1Char('/'))));

    QStringList history;
    QCOMPARE(t.getSearchHistory(5, &history), Twitter::Ok);
    QVERIFY(history.contains(QStringLiteral("fixture search")));
    QVariantList blocked;
    QCOMPARE(t.retrieveBlockedIdsList(&blocked, &queryId, Twitter::CacheOnly), Twitter::Ok);
    QVERIFY(!blocked.isEmpty());
    QDateTime refreshed;
    // The screen name stored with view 3 is read straight from the file, then the same pair is
    // asked of the client.
    const QString refreshedName
        = scalarOf(path, QStringLiteral("SELECT screen_name FROM refresh_time WHERE view = 3"))
              .toString();
    QVERIFY(!refreshedName.isEmpty());
    QVERIFY(t.getResfreshTime(refreshed, 3, refreshedName));
}

void TestCacheUpgrade::newColumnsTakeValues()
{
    QVERIFY(!placeFixture().isEmpty());
    Twitter& t = *m_client->twitter;
    QVERIFY(t.init());
    // The test reaches the client's private cache so it can write a tweet directly, without the
    // service.
    TwCache* cache = Tw::TwitterPrivate::get(&t)->cache;
    QVariantList home;
    int queryId = -1;
    QCOMPARE(t.retrieveTimelineResources(
                 &home, &queryId, TimelineType::HomeTimeline, Args(), Twitter::CacheOnly),
        Twitter::Ok);
    QVERIFY(!home.isEmpty());
    // An old row becomes the quoted tweet of a new one with a picture.
    QVariantMap quoted = home.first().toMap();
    // Without its retweet, the old row can serve as a plain quoted tweet.
    quoted.remove(QStringLiteral("retweeted_status"));
    const QString quotedId = quoted.value(QStringLiteral("id_str")).toString();
    QVariantMap photo { { QStringLiteral("id_str"), QStringLiteral("700") },
        { QStringLiteral("type"), QStringLiteral("photo") },
        { QStringLiteral("media_url_https"), QStringLiteral("https://127.0.0.1/p.jpg") },
        { QStringLiteral("ext_alt_text"), QStringLiteral("a picture") },
        { QStringLiteral("indices"), QVariantList { QStringLiteral("6"), QStringLiteral("29") } } };
    QVariantMap tweet { { QStringLiteral("id_str"), QStringLiteral("9000000000000000001") },
        { QStringLiteral("id"), QStringLiteral("9000000000000000001") },
        { QStringLiteral("created_at"), QStringLiteral("Wed Aug 27 13:08:45 +0000 2025") },
        { QStringLiteral("full_text"), QStringLiteral("Quote https://t.co/abcdefghij") },
        { QStringLiteral("display_text_range"),
            QVariantList { QStringLiteral("0"), QStringLiteral("5") } },
        { QStringLiteral("user"), quoted.value(QStringLiteral("user")) },
        { QStringLiteral("is_quote_status"), true },
        { QStringLiteral("quoted_status_id_str"), quotedId },
        { QStringLiteral("quoted_status"), quoted },
        { QStringLiteral("extended_entities"),
            QVariantMap { { QStringLiteral("media"), QVariantList { photo } } } } };
    // The new tweet fills the added quote columns and the media alt text, none of which the old
    // rows have.
    QVERIFY(cache->updateTweet(tweet, false) != TwCache::UpdateFailed);
    QVariantMap read;
    QVERIFY(cache->getTweet(QStringLiteral("9000000000000000001"), &read, true, true));
    QCOMPARE(read.value(QStringLiteral("full_text")).toString(),
        QStringLiteral("Quote https://t.co/abcdefghij"));
    // On a newly written row, text mirrors full_text just as it does on the upgraded rows.
    QCOMPARE(read.value(QStringLiteral("text")), read.value(QStringLiteral("full_text")));
    QCOMPARE(read.value(QStringLiteral("is_quote_status")).toBool(), true);
    QCOMPARE(read.value(QStringLiteral("quoted_status_id_str")).toString(), quotedId);
    QCOMPARE(read.value(QStringLiteral("quoted_status"))
                 .toMap()
                 .value(QStringLiteral("id_str"))
                 .toString(),
        quotedId);
    // The one photo comes back with its alt text, which was stored in the added column.
    const QVariantList media = read.value(QStringLiteral("extended_entities"))
                                   .toMap()
                                   .value(QStringLiteral("media"))
                                   .toList();
    QCOMPARE(media.size(), 1);
    QCOMPARE(media.first().toMap().value(QStringLiteral("ext_alt_text")).toString(),
        QStringLiteral("a picture"));
}

QTEST_MAIN(TestCacheUpgrade)
#include "tst_cacheupgrade.moc"
