// A cache file of an older schema is brought up to date in place, in one transaction; a
// file of a later schema is never changed.

#include "cache/cachemigration.h"
#include "cache/cacheschema.h"
#include "cachetestsupport.h"

#include <QtCore/QCryptographicHash>

using namespace Tw;

using namespace CacheTest;

namespace {

bool addBody(QSqlQuery& query)
{
    return query.exec(QStringLiteral("ALTER TABLE note ADD COLUMN body TEXT"))
        && query.exec(QStringLiteral("UPDATE note SET body = 'filled'"));
}
// A step from version 2 that only creates an empty table, so a count of zero rows after a run
// shows that it ran.
bool addTags(QSqlQuery& query)
{
    return query.exec(QStringLiteral("CREATE TABLE tag (name TEXT)"));
}
// No database in these tests has a table named "missing", so this statement fails and lets a test
// watch the rollback.
bool fail(QSqlQuery& query)
{
    return query.exec(QStringLiteral("ALTER TABLE missing ADD COLUMN x TEXT"));
}
// Gives back the column that lowerToVersion32 drops, as a step from 32 would have to.
bool restoreModifiedDate(QSqlQuery& query)
{
    return query.exec(QStringLiteral("ALTER TABLE tweet ADD COLUMN modified_date INTEGER"));
}

// The first number of each step is the version it starts from. kFailing also starts from 2, so it
// takes kAddTags' place in a chain.
const CacheMigration::Step kAddBody { 1, "adds note.body", &addBody };
const CacheMigration::Step kAddTags { 2, "adds the tag table", &addTags };
const CacheMigration::Step kFailing { 2, "changes a table that is not there", &fail };

// A scratch database of version \a version with the table "note" and one row in it.
struct Scratch {
    // Declared before db, so the directory and its file outlive the connection when a Scratch is
    // destroyed.
    QTemporaryDir dir;
    QSqlDatabase db;
    explicit Scratch(int version)
    {
        // The fixed connection name keeps it apart from the cache's own connection and from
        // "inspect", but it allows only one Scratch at a time.
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("scratch"));
        db.setDatabaseName(dir.path() + QStringLiteral("/scratch.db"));
        db.open();
        QSqlQuery query(db);
        // The version table has the cache's layout: one row holding the schema version and an
        // empty crypt.
        query.exec(QStringLiteral("CREATE TABLE version (version INT PRIMARY KEY NOT NULL, "
                                  "crypt TEXT)"));
        query.exec(
            QStringLiteral("INSERT INTO version (version, crypt) VALUES (%1, '')").arg(version));
        query.exec(QStringLiteral("CREATE TABLE note (id TEXT)"));
        query.exec(QStringLiteral("INSERT INTO note (id) VALUES ('kept')"));
    }
    // The handle is closed and dropped before removeDatabase, because Qt still counts a live
    // QSqlDatabase as the connection being in use.
    ~Scratch()
    {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("scratch"));
    }
    // Returns the first column of the first row, or an invalid QVariant on error or no row. That
    // reads as 0 through toInt() and as an empty string through toString().
    QVariant value(const QString& sql)
    {
        QSqlQuery query(db);
        return query.exec(sql) && query.next() ? query.value(0) : QVariant();
    }
};

// The cache's file as schema version 32 had it: version row lowered, tweet.modified_date and
// the columns of version 34 gone.
void lowerToVersion32(const QString& path)
{
    // Each rows() call opens its own "inspect" connection, so the cache must already be closed.
    rows(path, QStringLiteral("UPDATE version SET version = 32"));
    for (const char* column : { "modified_date", "display_text_range", "is_quote_status",
             "quoted_status_id", "quoted_status_permalink", "extended_entities" })
        rows(path, QStringLiteral("ALTER TABLE tweet DROP COLUMN %1").arg(QLatin1String(column)));
    QCOMPARE(scalar(path, QStringLiteral("SELECT version FROM version")).toInt(), 32);
}

// Returns an empty array when the file cannot be opened, which is why callers check the first
// digest for emptiness.
QByteArray digest(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Puts a migration in place of the shipped one while it lives.
struct ActiveMigration {
    // Targets CacheSchema::Version, with the given steps appended to the shipped ones.
    CacheMigration migration;
    explicit ActiveMigration(const QVector<CacheMigration::Step>& steps)
        : migration(CacheSchema::Version, CacheMigration::shippedSteps() + steps)
    {
        // Any cache opened while this object lives uses this migration. The destructor passes
        // nullptr, so the object must outlive every open it is meant for.
        CacheMigration::setActive(&migration);
    }
    ~ActiveMigration() { CacheMigration::setActive(nullptr); }
};

} // namespace

// Lets a QTest data column hold a Verdict, as addColumn and QFETCH need.
Q_DECLARE_METATYPE(CacheMigration::Verdict)

class TestCacheMigration : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void judgesEveryVersion_data();
    void judgesEveryVersion();
    void runsEveryStepInOneTransaction_data();
    void runsEveryStepInOneTransaction();
    void failingStepLeavesTheFileAsItWas();
    void olderCacheFileIsBroughtUpToDate_data();
    void olderCacheFileIsBroughtUpToDate();
    void laterCacheFileIsLeftAlone_data();
    void laterCacheFileIsLeftAlone();
    void version33FileGainsTheMuteTable();
};

// The file is closed, stripped back to version 33 (mute table and version-34 tweet columns gone),
// then reopened so the shipped steps run from 33.
void TestCacheMigration::version33FileGainsTheMuteTable()
{
    // The shipped step: a file written before muted users were kept is opened in place,
    // every row kept, and a muted author's tweets read back marked.
    Fixture f;
    QVERIFY(f.open());
    const QVariantMap author { { "id", "42" }, { "id_str", "42" }, { "screen_name", "loud" } };
    QVERIFY(f.cache->updateTweet(QVariantMap { { "id", "700" }, { "id_str", "700" },
                                     { "text", "stored before" }, { "user", author } },
                false)
        != TwCache::UpdateFailed);
    // Closing the cache lets the test's own connection rewrite the file underneath it.
    f.cache.reset();
    // Back to what a version-33 file holds: no muted users, no whole-tweet columns.
    rows(f.path(), QStringLiteral("DROP TABLE mute"));
    for (const char* column : { "display_text_range", "is_quote_status", "quoted_status_id",
             "quoted_status_permalink", "extended_entities" })
        rows(f.path(), QStringLiteral("ALTER TABLE tweet DROP COLUMN ") + QLatin1String(column));
    rows(f.path(), QStringLiteral("UPDATE version SET version = 33"));

    QVERIFY(f.open());
    QCOMPARE(f.cache->lastErrorDescription(), QString());
    QCOMPARE(scalar(f.path(), QStringLiteral("SELECT version FROM version")).toInt(),
        CacheSchema::Version);
    QVariantMap tweet;
    QVERIFY(f.cache->getTweet(QStringLiteral("700"), &tweet, true, false));
    QCOMPARE(tweet.value("text").toString(), QStringLiteral("stored before"));
    // Right after migration the new mute table is empty, so the stored tweet reads back unmuted.
    QCOMPARE(tweet.value("muted"), QVariant(false));

    QCOMPARE(f.cache->updateMute(QVariantList { author }, true), TwCache::Updated);
    QVERIFY(f.cache->getTweet(QStringLiteral("700"), &tweet, true, false));
    QCOMPARE(tweet.value("muted"), QVariant(true));
}

// The target is 3. Without a gap the steps start from 2 and 1, so 1 and 2 are migratable, 3 is
// current, 4 is newer and 0 is too old. With a gap they start from 0 and 2.
void TestCacheMigration::judgesEveryVersion_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("gap");
    QTest::addColumn<CacheMigration::Verdict>("verdict");
    QTest::newRow("current") << 3 << false << CacheMigration::Current;
    QTest::newRow("one step back") << 2 << false << CacheMigration::Migratable;
    QTest::newRow("first step") << 1 << false << CacheMigration::Migratable;
    QTest::newRow("before the first step") << 0 << false << CacheMigration::TooOld;
    QTest::newRow("later") << 4 << false << CacheMigration::Newer;
    // Without a step from 1, the step from 0 cannot reach the target.
    QTest::newRow("behind a gap") << 0 << true << CacheMigration::TooOld;
    QTest::newRow("after a gap") << 2 << true << CacheMigration::Migratable;
}

void TestCacheMigration::judgesEveryVersion()
{
    QFETCH(int, version);
    QFETCH(bool, gap);
    QFETCH(CacheMigration::Verdict, verdict);
    const CacheMigration::Step fromZero { 0, "from zero", &addTags };
    // The steps are listed with the later start first, so a verdict cannot come from list order
    // alone.
    const CacheMigration migration(3,
        gap ? QVector<CacheMigration::Step> { fromZero, kAddTags }
            : QVector<CacheMigration::Step> { kAddTags, kAddBody });
    QCOMPARE(migration.judge(version), verdict);
    // The lowest version with an unbroken chain of steps up to 3: 1 without the gap, 2 with it,
    // since nothing starts from 1.
    QCOMPARE(migration.firstMigratable(), gap ? 2 : 1);
}

void TestCacheMigration::runsEveryStepInOneTransaction_data()
{
    QTest::addColumn<int>("from");
    QTest::newRow("two steps") << 1;
    QTest::newRow("the last step") << 2;
}

void TestCacheMigration::runsEveryStepInOneTransaction()
{
    QFETCH(int, from);
    Scratch scratch(from);
    // A file already at version 2 has the body column, so only addTags may run. The column then
    // stays NULL and reads as an empty string.
    if (from == 2)
        QSqlQuery(scratch.db).exec(QStringLiteral("ALTER TABLE note ADD COLUMN body TEXT"));
    const CacheMigration migration(3, { kAddBody, kAddTags });
    QSqlQuery query(scratch.db);
    QSqlError failure;
    QString error;
    // The query is bound to the scratch connection. The failure and error outputs are filled only
    // when the run fails.
    QVERIFY2(migration.run(query, from, &failure, &error), qPrintable(error));
    QCOMPARE(scratch.value(QStringLiteral("SELECT version FROM version")).toInt(), 3);
    QCOMPARE(
        scratch.value(QStringLiteral("SELECT id FROM note")).toString(), QStringLiteral("kept"));
    QCOMPARE(scratch.value(QStringLiteral("SELECT count(*) FROM tag")).toInt(), 0);
    // Only the steps from the file's own version ran.
    QCOMPARE(scratch.value(QStringLiteral("SELECT body FROM note")).toString(),
        from == 1 ? QStringLiteral("filled") : QString());
}

void TestCacheMigration::failingStepLeavesTheFileAsItWas()
{
    Scratch scratch(1);
    // The step from 1 succeeds and the step from 2 fails, so the test sees whether the first
    // step's change survives.
    const CacheMigration migration(3, { kAddBody, kFailing });
    QSqlQuery query(scratch.db);
    QSqlError failure;
    QString error;
    QVERIFY(!migration.run(query, 1, &failure, &error));
    // The message names the version the failing step starts from and its description.
    QVERIFY2(error.contains(QLatin1String("from schema version 2 (changes a table that is not "
                                          "there)")),
        qPrintable(error));
    QVERIFY(failure.isValid());
    // The first step's column went with the rollback, and the version stayed.
    QCOMPARE(scratch.value(QStringLiteral("SELECT version FROM version")).toInt(), 1);
    // Selecting the column fails because the ALTER from addBody was rolled back.
    QVERIFY(!QSqlQuery(scratch.db).exec(QStringLiteral("SELECT body FROM note")));
    // The connection is usable: no transaction was left open.
    QVERIFY(QSqlQuery(scratch.db).exec(QStringLiteral("BEGIN")));
    QVERIFY(QSqlQuery(scratch.db).exec(QStringLiteral("COMMIT")));
    // A version the steps do not start from is refused before anything runs.
    QVERIFY(!migration.run(query, 0, &failure, &error));
    QVERIFY(!migration.run(query, 3, &failure, &error));
}

void TestCacheMigration::olderCacheFileIsBroughtUpToDate_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<QString>("error");
    QTest::newRow("migrated") << "restoring" << true << "";
    // Without a step from its version, an older file is rebuilt, as it always was.
    QTest::newRow("no step") << "none" << false
                             << "is not a cache file: table tweet has no column modified_date";
    QTest::newRow("failing step") << "failing" << false
                                  << QStringLiteral(
                                         "could not be brought from cache schema 32 to %1")
                                         .arg(CacheSchema::Version);
}

void TestCacheMigration::olderCacheFileIsBroughtUpToDate()
{
    QFETCH(QString, steps);
    QFETCH(bool, kept);
    QFETCH(QString, error);
    Fixture f;
    QVERIFY(f.open());
    // Data stored before the file is lowered. It survives only if the migration keeps the file.
    QCOMPARE(f.cache->addSearchItem(QStringLiteral("kept")), TwCache::Inserted);
    QVERIFY(
        f.cache->updateTweet(
            QVariantMap { { "id", "700" }, { "id_str", "700" }, { "text", "stored before" } }, true)
        != TwCache::UpdateFailed);
    f.cache.reset();
    // The cache was reset just above, so the file is closed while it is lowered.
    lowerToVersion32(f.path());

    const CacheMigration::Step restoring { 32, "adds tweet.modified_date", &restoreModifiedDate };
    const CacheMigration::Step failing { 32, "changes a table that is not there", &fail };
    // For "none" the list stays empty and only the shipped steps apply, which start from 33.
    QVector<CacheMigration::Step> chosen;
    // The shipped steps bring the file on from 33.
    if (steps == QLatin1String("restoring"))
        chosen << restoring << CacheMigration::shippedSteps();
    else if (steps == QLatin1String("failing"))
        chosen << failing << CacheMigration::shippedSteps();
    // Set up before the reopen, so that open uses this migration.
    ActiveMigration active(chosen);
    QVERIFY(f.open());

    QStringList history;
    QVERIFY(f.cache->getSearchHistory(5, &history));
    QVariantMap tweet;
    QVERIFY(f.cache->getTweet(QStringLiteral("700"), &tweet, true, false));
    if (kept) {
        QCOMPARE(f.cache->lastErrorDescription(), QString());
        QCOMPARE(history, QStringList { QStringLiteral("kept") });
        QCOMPARE(tweet.value("text").toString(), QStringLiteral("stored before"));
        // The column the step gave back is written again.
        QVERIFY(f.cache->updateTweet(QVariantMap { { "id", "701" }, { "id_str", "701" },
                                         { "text", "stored after" } },
                    true)
            != TwCache::UpdateFailed);
        QVERIFY(
            !scalar(f.path(), QStringLiteral("SELECT modified_date FROM tweet WHERE id = '701'"))
                 .isNull());
    } else {
        // A rebuilt file loses its rows, and the error carries both "was rebuilt: " and the cause
        // for the row.
        QVERIFY2(f.cache->lastErrorDescription().contains(QLatin1String("was rebuilt: "))
                && f.cache->lastErrorDescription().contains(error),
            qPrintable(f.cache->lastErrorDescription()));
        QVERIFY(history.isEmpty());
        QVERIFY(tweet.isEmpty());
    }
    // Whether migrated or rebuilt, the file ends at the current version.
    QCOMPARE(scalar(f.path(), QStringLiteral("SELECT version FROM version")).toInt(),
        CacheSchema::Version);
}

// Every row sets the version one past the current one. Some rows also alter the tables, to show
// the refusal depends on the version alone.
void TestCacheMigration::laterCacheFileIsLeftAlone_data()
{
    QTest::addColumn<QStringList>("changes");
    const QString later
        = QStringLiteral("UPDATE version SET version = %1").arg(CacheSchema::Version + 1);
    QTest::newRow("same tables") << QStringList { later };
    QTest::newRow("a column gone")
        << QStringList { later, QStringLiteral("ALTER TABLE user DROP COLUMN latest_id") };
    QTest::newRow("a table of its own")
        << QStringList { later, QStringLiteral("CREATE TABLE draft (id TEXT)") };
    QTest::newRow("a table gone") << QStringList { later, QStringLiteral("DROP TABLE trend") };
}

void TestCacheMigration::laterCacheFileIsLeftAlone()
{
    QFETCH(QStringList, changes);
    Fixture f;
    QVERIFY(f.open());
    QCOMPARE(f.cache->addSearchItem(QStringLiteral("kept")), TwCache::Inserted);
    f.cache.reset();
    for (const QString& change : changes)
        rows(f.path(), change);
    // Taken once before opening, then compared after each refused open.
    const QByteArray before = digest(f.path());
    QVERIFY(!before.isEmpty());

    // Refused every time, with the reason; nothing in the file changes.
    for (int open = 0; open < 2; ++open) {
        // Opened twice to show that a refused open leaves nothing behind that would change the
        // second attempt.
        QVERIFY(!f.open());
        QVERIFY(!f.cache->isInitialized());
        QVERIFY2(f.cache->lastErrorDescription().contains(
                     QStringLiteral("was written by a later version (cache schema %1; this one "
                                    "reads up to %2): the file is left as it is")
                         .arg(CacheSchema::Version + 1)
                         .arg(CacheSchema::Version)),
            qPrintable(f.cache->lastErrorDescription()));
        f.cache.reset();
        QCOMPARE(digest(f.path()), before);
    }
    // The row written before the version was raised is still there.
    QCOMPARE(scalar(f.path(), QStringLiteral("SELECT query_string FROM search_history")).toString(),
        QStringLiteral("kept"));
}

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestCacheMigration)
#include "tst_cachemigration.moc"
