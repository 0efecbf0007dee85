// The upkeep of a cache in steps between turns of the event loop: old tweets and users go,
// everything newer stays, the file gives its free pages back, and a run whose cache goes
// away ends quietly.

#include "../cache/cachetestsupport.h"
#include "client/upkeeprun.h"

using namespace CacheTest;
using Tw::UpkeepRun;

namespace {

// Builds one tweet as the service would send it. Tweet n gets id 5000000000000000000 + n and a
// user of its own with id 700 + n, so n = 3 gives tweet "5000000000000000003" by user "703". A
// 400-character description adds bulk to every user row, and one hashtag gives each tweet an
// entities row.
QVariantMap tweet(int n)
{
    const QString id = QString::number(5000000000000000000LL + n);
    const QString userId = QString::number(700 + n);
    return QVariantMap { { "id", id }, { "id_str", id }, { "text", "tweet " + id },
        { "created_at", "Wed Aug 27 13:08:45 +0000 2008" },
        { "user",
            QVariantMap { { "id", userId }, { "id_str", userId }, { "screen_name", "u" + userId },
                { "name", "User " + userId }, { "description", QString(400, 'd') } } },
        { "entities",
            QVariantMap { { "hashtags",
                QVariantList { QVariantMap {
                    { "text", "tag" }, { "indices", QVariantList { 0, 4 } } } } } } } };
}

// Stores tweets \a first to \a last (newest first) in the home timeline.
bool store(TwCache* cache, int first, int last)
{
    QVariantList page;
    // A higher n means a higher id, so counting down from last puts the largest id at the head of
    // the page.
    for (int n = last; n >= first; --n)
        page << tweet(n);
    // Any outcome other than UpdateFailed counts as stored.
    return cache->updateTimeline(page, TimelineType::HomeTimeline, {}) != TwCache::UpdateFailed;
}

// Runs one scalar query straight on the file at path; a result that is not a number reads as 0.
int count(const QString& path, const char* sql)
{
    return scalar(path, QString::fromLatin1(sql)).toInt();
}

// What runToTheEnd saw. ok means something only when finished is true.
struct Outcome {
    bool finished = false;
    bool ok = false;
    int turns = 0; // turns of the event loop the run took
};

// Starts the run and spins the event loop until the run reports finished or 60 seconds pass. A
// zero-interval timer fires about once per pass, which gives a count of the turns the run spread
// its steps over.
Outcome runToTheEnd(UpkeepRun* run)
{
    Outcome outcome;
    QObject::connect(run, &UpkeepRun::finished, [&](bool ok) {
        outcome.finished = true;
        outcome.ok = ok;
    });
    QTimer ticker;
    ticker.setInterval(0);
    // Each timeout marks one pass through the event loop, so a run done within a single pass
    // leaves turns near zero.
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++outcome.turns; });
    ticker.start();
    // The ticker is already running, so turns taken by the run's first step are counted too.
    run->start();
    QElapsedTimer clock;
    clock.start();
    // Each processEvents call waits at most 50 ms for events. The 60000 ms cap ends a run that
    // never finishes, leaving finished false for the caller to check.
    while (!outcome.finished && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return outcome;
}

} // namespace

class TestUpkeepRun : public QObject {
    Q_OBJECT
private slots:
    void removesWhatIsOldInSteps_data();
    void removesWhatIsOldInSteps();
    void laterRunsGiveFreePagesBackInSteps();
    void earlierFileIsCompactedOnAnotherThread();
    void endsWhenTheCacheGoesAway();
};

// The largest value is far above the 120 tweets stored, so that row removes everything in one
// step.
void TestUpkeepRun::removesWhatIsOldInSteps_data()
{
    QTest::addColumn<int>("rowsPerStep");
    QTest::newRow("one row a step") << 1;
    QTest::newRow("seven rows a step") << 7;
    QTest::newRow("everything in one step") << 100000;
}

void TestUpkeepRun::removesWhatIsOldInSteps()
{
    QFETCH(int, rowsPerStep);
    Fixture f;
    QVERIFY(f.open());
    // Tweets 1 to 120, each with its own user.
    QVERIFY(store(f.cache.data(), 1, 120));
    const int tweets = count(f.path(), "SELECT count(*) FROM tweet");
    const int users = count(f.path(), "SELECT count(*) FROM user");
    QCOMPARE(tweets, 120);
    // A third of the tweets and of the users were last changed ten days ago, one more
    // of each exactly on the cut-off day.
    const QDate cutOff = QDate::currentDate().addDays(-5);
    // rowid % 3 = 0 picks 40 of the 120 rows (3, 6, ..., 120) and ages them to ten days. These are
    // seven-digit Julian day numbers, so comparing them as text gives the same order as comparing
    // them as numbers.
    rows(f.path(),
        QStringLiteral("UPDATE tweet SET modified_date = '%1' WHERE rowid % 3 = 0")
            .arg(QDate::currentDate().addDays(-10).toJulianDay()));
    rows(f.path(),
        QStringLiteral("UPDATE user SET modified_date = '%1' WHERE rowid % 3 = 0")
            .arg(QDate::currentDate().addDays(-10).toJulianDay()));
    // Rowid 1 lands exactly on the cut-off. Because the queries below use <=, it counts as old,
    // which makes 40 + 1 = 41.
    rows(f.path(),
        QStringLiteral("UPDATE tweet SET modified_date = '%1' WHERE rowid = 1")
            .arg(cutOff.toJulianDay()));
    rows(f.path(),
        QStringLiteral("UPDATE user SET modified_date = '%1' WHERE rowid = 1")
            .arg(cutOff.toJulianDay()));
    const int oldTweets = count(f.path(),
        qPrintable(QStringLiteral("SELECT count(*) FROM tweet WHERE modified_date <= '%1'")
                       .arg(cutOff.toJulianDay())));
    // The user count is not compared with a fixed number; the later checks only need it to match
    // what the run leaves.
    const int oldUsers = count(f.path(),
        qPrintable(QStringLiteral("SELECT count(*) FROM user WHERE modified_date <= '%1'")
                       .arg(cutOff.toJulianDay())));
    QCOMPARE(oldTweets, 41);

    // rowsPerStep sets how many rows each step of the run handles.
    UpkeepRun run(f.cache.data(), cutOff, nullptr, rowsPerStep);
    const Outcome outcome = runToTheEnd(&run);
    QVERIFY(outcome.finished);
    QVERIFY(outcome.ok);
    QVERIFY(!run.isRunning());
    // Only one row a step is sure to need more than one turn; larger steps may finish within a
    // single pass.
    if (rowsPerStep == 1)
        QVERIFY2(outcome.turns > 1, qPrintable(QString::number(outcome.turns)));

    QCOMPARE(count(f.path(), "SELECT count(*) FROM tweet"), tweets - oldTweets);
    QCOMPARE(count(f.path(), "SELECT count(*) FROM user"), users - oldUsers);
    QCOMPARE(count(f.path(),
                 qPrintable(QStringLiteral("SELECT count(*) FROM tweet WHERE modified_date <= '%1'")
                                .arg(cutOff.toJulianDay()))),
        0);
    // The timeline and the entities of removed tweets went with them.
    QCOMPARE(count(f.path(), "SELECT count(*) FROM timeline"), tweets - oldTweets);
    QCOMPARE(count(f.path(),
                 "SELECT count(*) FROM entities WHERE tweetid NOT IN (SELECT id FROM tweet)"),
        0);
    QVariantList cached;
    // Reading back through the cache must agree with the raw row count.
    QVERIFY(f.cache->getTimeline(&cached, TimelineType::HomeTimeline, {}));
    QCOMPARE(cached.size(), tweets - oldTweets);
    // The file is compacted and set up to give free pages back step by step from now on.
    QCOMPARE(count(f.path(), "PRAGMA freelist_count"), 0);
    // In SQLite an auto_vacuum value of 2 is INCREMENTAL, and a freelist_count of 0 means no free
    // pages are left in the file.
    QCOMPARE(count(f.path(), "PRAGMA auto_vacuum"), 2);
}

// The first run on fresh tweets removes nothing but switches the file to incremental vacuum. The
// second run must then remove most rows and hand the pages they held back to the file system.
void TestUpkeepRun::laterRunsGiveFreePagesBackInSteps()
{
    Fixture f;
    QVERIFY(f.open());
    QVERIFY(store(f.cache.data(), 1, 10));
    const QDate cutOff = QDate::currentDate().addDays(-5);
    {
        // Scoped so the first run is destroyed before more tweets are stored.
        UpkeepRun first(f.cache.data(), cutOff);
        QVERIFY(runToTheEnd(&first).ok);
    }
    QCOMPARE(count(f.path(), "PRAGMA auto_vacuum"), 2);
    // Adds tweets 11 to 400, 400 in all.
    QVERIFY(store(f.cache.data(), 11, 400));
    // The stored size in pages: under a write-ahead log the newest pages may still be in
    // the log, not in the file.
    const qint64 full = count(f.path(), "PRAGMA page_count") * count(f.path(), "PRAGMA page_size");
    // Ages all but rowids 1 to 5. The second statement ages every user, so no user row may remain.
    rows(f.path(),
        QStringLiteral("UPDATE tweet SET modified_date = '%1' WHERE rowid > 5")
            .arg(QDate::currentDate().addDays(-10).toJulianDay()));
    rows(f.path(),
        QStringLiteral("UPDATE user SET modified_date = '%1'")
            .arg(QDate::currentDate().addDays(-10).toJulianDay()));

    UpkeepRun second(f.cache.data(), cutOff, nullptr, 16);
    const Outcome outcome = runToTheEnd(&second);
    QVERIFY(outcome.ok);
    QCOMPARE(count(f.path(), "SELECT count(*) FROM tweet"), 5);
    QCOMPARE(count(f.path(), "SELECT count(*) FROM user"), 0);
    QCOMPARE(count(f.path(), "PRAGMA freelist_count"), 0);
    // Without the page return, the file would stay near the size it had at its fullest.
    QVERIFY2(QFileInfo(f.path()).size() < full / 2,
        qPrintable(QStringLiteral("%1 of %2").arg(QFileInfo(f.path()).size()).arg(full)));
    QVariantList cached;
    QVERIFY(f.cache->getTimeline(&cached, TimelineType::HomeTimeline, {}));
    QCOMPARE(cached.size(), 5);
}

// Rewrites the file without incremental vacuum and checks that the run converts it. The conversion
// runs while the cache keeps answering reads on the main thread, and it ends with one compacted
// signal.
void TestUpkeepRun::earlierFileIsCompactedOnAnotherThread()
{
    Fixture f;
    QVERIFY(f.open());
    QVERIFY(store(f.cache.data(), 1, 300));
    // The cache's connection is closed before a second connection rewrites the file.
    f.cache.reset();
    // A file as earlier versions made it: no stepwise page return.
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "earlier");
        db.setDatabaseName(f.path());
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("PRAGMA auto_vacuum = NONE")));
        // In SQLite, a change to auto_vacuum between NONE and another mode takes effect only when
        // the file is vacuumed.
        QVERIFY(query.exec(QStringLiteral("VACUUM")));
        // Releases the statement before closing, so the connection is no longer in use when it is
        // removed.
        query = QSqlQuery();
        db.close();
    }
    // Called after the block, once no QSqlDatabase handle to the "earlier" connection is left.
    QSqlDatabase::removeDatabase("earlier");
    QCOMPARE(count(f.path(), "PRAGMA auto_vacuum"), 0);
    QVERIFY(f.open());
    // Ages rowids above 10 in both tables, which leaves 10 tweets current.
    for (const char* table : { "tweet", "user" })
        rows(f.path(),
            QStringLiteral("UPDATE %1 SET modified_date = '%2' WHERE rowid > 10")
                .arg(QLatin1String(table))
                .arg(QDate::currentDate().addDays(-10).toJulianDay()));
    const qint64 full = count(f.path(), "PRAGMA page_count");

    // No step size is given here, so the run uses its default.
    UpkeepRun run(f.cache.data(), QDate::currentDate().addDays(-5));
    // While the other thread compacts, the cache still answers reads.
    int readsWhileCompacting = 0;
    bool readFailed = false;
    QTimer reader;
    reader.setInterval(0);
    // Reads only while the run reports compacting, so readsWhileCompacting counts just the reads
    // that overlap the compaction, and readFailed records whether any of them failed.
    connect(&reader, &QTimer::timeout, this, [&] {
        if (!run.isCompacting())
            return;
        QVariantList cached;
        readFailed |= !f.cache->getTimeline(&cached, TimelineType::HomeTimeline, {});
        ++readsWhileCompacting;
    });
    int compactions = 0;
    connect(&run, &UpkeepRun::compacted, this, [&] {
        ++compactions;
        // A failing QVERIFY here returns only from the lambda, but QtTest still records the
        // failure.
        QVERIFY(!run.isCompacting());
    });
    reader.start();
    const Outcome outcome = runToTheEnd(&run);
    QVERIFY(outcome.ok);
    QCOMPARE(compactions, 1);
    QVERIFY(!readFailed);

    QCOMPARE(count(f.path(), "PRAGMA auto_vacuum"), 2);
    QCOMPARE(count(f.path(), "PRAGMA freelist_count"), 0);
    QVERIFY2(count(f.path(), "PRAGMA page_count") < full / 2,
        qPrintable(
            QStringLiteral("%1 of %2 pages").arg(count(f.path(), "PRAGMA page_count")).arg(full)));
    QVariantList cached;
    QVERIFY(f.cache->getTimeline(&cached, TimelineType::HomeTimeline, {}));
    // The 10 tweets with rowid 1 to 10 survive.
    QCOMPARE(cached.size(), 10);
    // Writes go on once it is done.
    QVERIFY(store(f.cache.data(), 301, 310));
    // Ten new tweets plus the 10 that were kept.
    QCOMPARE(count(f.path(), "SELECT count(*) FROM tweet"), 20);
}

// Every tweet is old and the run takes one row a step. The cache is dropped before the first step
// can run, so the run must end with false and remove nothing.
void TestUpkeepRun::endsWhenTheCacheGoesAway()
{
    Fixture f;
    QVERIFY(f.open());
    QVERIFY(store(f.cache.data(), 1, 50));
    rows(f.path(),
        QStringLiteral("UPDATE tweet SET modified_date = '%1'")
            .arg(QDate::currentDate().addDays(-10).toJulianDay()));
    UpkeepRun run(f.cache.data(), QDate::currentDate().addDays(-5), nullptr, 1);
    bool ended = false;
    bool endedOk = true;
    connect(&run, &UpkeepRun::finished, this, [&](bool ok) {
        ended = true;
        endedOk = ok;
    });
    // The cache closes between the call and the run's first step.
    run.start();
    // Reset before control returns to the event loop, so the run's first step finds no cache.
    f.cache.reset();
    // Spins the event loop until ended is true or the macro's own timeout passes.
    QTRY_VERIFY(ended);
    QVERIFY(!endedOk);
    QVERIFY(!run.isRunning());
    // The file stays as it was.
    QCOMPARE(count(f.path(), "SELECT count(*) FROM tweet"), 50);
}

// GUILESS: the test runs under a QCoreApplication.
QTEST_GUILESS_MAIN(TestUpkeepRun)
#include "tst_upkeeprun.moc"
