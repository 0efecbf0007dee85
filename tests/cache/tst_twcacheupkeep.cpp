/*
 * Tests for the cache's upkeep methods: search history, per-view refresh times, the stored help
 * configuration, vacuum, and the content dump. Each slot opens its own Fixture, drives the public
 * TwCache methods, and checks the results both through those methods and through direct SQL on the
 * file via scalar and rows. Where order depends on time, rows are rewritten with fixed times so
 * that results do not hinge on the clock.
 */
#include "cachetestsupport.h"

using namespace CacheTest;

class TestTwCacheUpkeep : public QObject {
    Q_OBJECT
private slots:
    void searchHistory();
    void refreshTimes();
    void helpConfiguration();
    void badHelpConfigurationKeepsTheGoodOne();
    void vacuumAndDump();
};

void TestTwCacheUpkeep::searchHistory()
{
    Fixture f;
    QVERIFY(f.open());
    // An empty query is not stored, and the call returns NotModified.
    QCOMPARE(f.cache->addSearchItem(QString()), TwCache::NotModified);
    // Queries with spaces, non-ASCII letters and URL symbols are stored percent-encoded, as the
    // two lookups below show, and read back as typed.
    const QStringList queries { "cats and dogs", "q2", "q3", "q4", "zoë?&" };
    for (const QString& query : queries)
        QCOMPARE(f.cache->addSearchItem(query), TwCache::Inserted);
    QCOMPARE(scalar(f.path(),
                 "SELECT count(*) FROM search_history WHERE query_string = 'cats%20and%20dogs'")
                 .toInt(),
        1);
    QCOMPARE(scalar(f.path(),
                 "SELECT count(*) FROM search_history WHERE query_string = 'zo%C3%AB%3F%26'")
                 .toInt(),
        1);
    // Distinct times, oldest first, so that the order does not hang on one second.
    for (int i = 0; i < queries.size(); ++i)
        rows(f.path(),
            QStringLiteral(
                "UPDATE search_history SET query_time = '2024-01-0%1 10:00:00' WHERE rowid = %2")
                .arg(i + 1)
                .arg(i + 1));
    QStringList last3;
    // History comes newest first and is cut to the requested count, so the three newest come back,
    // from the fifth query down.
    QVERIFY(f.cache->getSearchHistory(3, &last3));
    QCOMPARE(last3, (QStringList { "zoë?&", "q4", "q3" }));
    // Adding an existing query updates its row instead of adding one, and its fresh time moves it
    // to the front.
    QCOMPARE(f.cache->addSearchItem("q2"), TwCache::Updated);
    QStringList all;
    QVERIFY(f.cache->getSearchHistory(10, &all));
    QCOMPARE(all, (QStringList { "q2", "zoë?&", "q4", "q3", "cats and dogs" }));
    QStringList one;
    // A count of 0 still yields one item, the newest.
    QVERIFY(f.cache->getSearchHistory(0, &one));
    QCOMPARE(one, QStringList { "q2" });
    // A null output list is accepted.
    QVERIFY(f.cache->getSearchHistory(3, nullptr));
}

void TestTwCacheUpkeep::refreshTimes()
{
    Fixture f;
    QVERIFY(f.open());
    QDateTime time(QDate(2000, 1, 1), QTime(0, 0));
    // A miss returns false and leaves the passed time untouched.
    QVERIFY(!f.cache->getResfreshTime(time, 1, "alice"));
    QCOMPARE(time, QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
    QCOMPARE(f.cache->updateResfreshTime(1, "alice"), TwCache::Inserted);
    QCOMPARE(f.cache->updateResfreshTime(1, "alice"), TwCache::Updated);
    QVERIFY(f.cache->getResfreshTime(time, 1, "alice"));
    // The stored time is the time of the update, checked within a two-minute window.
    QVERIFY(qAbs(time.secsTo(QDateTime::currentDateTime())) < 120);
    // Times are kept per view, so view 2 has none.
    QVERIFY(!f.cache->getResfreshTime(time, 2, "alice"));

    // A null screen name is the empty one: it is found again and keeps one row.
    QCOMPARE(f.cache->updateResfreshTime(3, QString()), TwCache::Inserted);
    QCOMPARE(f.cache->updateResfreshTime(3, QString()), TwCache::Updated);
    QCOMPARE(f.cache->updateResfreshTime(3, QStringLiteral("")), TwCache::Updated);
    QVERIFY(f.cache->getResfreshTime(time, 3, QString()));
    QCOMPARE(scalar(f.path(), "SELECT count(*) FROM refresh_time WHERE view = 3").toInt(), 1);
}

void TestTwCacheUpkeep::helpConfiguration()
{
    Fixture f;
    QVERIFY(f.open());
    QVariantMap config { { "untouched", 1 } };
    // With nothing stored, the call succeeds and leaves the caller's map as it was.
    QVERIFY(f.cache->getHelpConfiguration(config));
    QCOMPARE(config, (QVariantMap { { "untouched", 1 } }));
    const QVariantList data = fixtureList("get_help_configuration.json");
    QCOMPARE(f.cache->updateHelpConfiguration(data), TwCache::Updated);
    // Each write returns Updated, and the table keeps one row rather than growing.
    QCOMPARE(f.cache->updateHelpConfiguration(data), TwCache::Updated);
    QCOMPARE(scalar(f.path(), "SELECT count(*) FROM help_configuration").toInt(), 1);
    config.clear();
    QVERIFY(f.cache->getHelpConfiguration(config));
    const QVariantMap original = data.first().toMap();
    for (const QString key : { "characters_reserved_per_media", "max_media_per_upload",
             "photo_size_limit", "short_url_length_https", "short_url_length" })
        QCOMPARE(config.value(key).toString(), original.value(key).toString());
    // The reader adds last_update_time, which the fixture does not have, as a valid date-time.
    QVERIFY(config.value("last_update_time").toDateTime().isValid());
}

void TestTwCacheUpkeep::badHelpConfigurationKeepsTheGoodOne()
{
    Fixture f;
    QVERIFY(f.open());
    QVariantMap good = fixtureList("get_help_configuration.json").first().toMap();
    QCOMPARE(f.cache->updateHelpConfiguration({ good }), TwCache::Updated);
    QVariantMap bad = good;
    // A non-numeric size limit makes the write fail as a whole, with the conversion warning
    // logged, and the earlier row stays as it was.
    bad.insert("photo_size_limit", "lots");
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression("Could not convert one or more values in query: VALUES"));
    QCOMPARE(f.cache->updateHelpConfiguration({ bad }), TwCache::UpdateFailed);
    QVariantMap config;
    QVERIFY(f.cache->getHelpConfiguration(config));
    QCOMPARE(
        config.value("photo_size_limit").toString(), good.value("photo_size_limit").toString());
    QCOMPARE(scalar(f.path(), "SELECT count(*) FROM help_configuration").toInt(), 1);
}

void TestTwCacheUpkeep::vacuumAndDump()
{
    Fixture f;
    QVERIFY(f.open());
    QCOMPARE(f.cache->updateTimeline(
                 fixtureList("get_home_timeline.json"), TimelineType::HomeTimeline, {}),
        TwCache::Updated);
    // Removing tweets older than today comes before the vacuum, so it has pages to give back.
    QVERIFY(f.cache->removeOldTweets(QDate::currentDate()));
    QVariantList read;
    QVERIFY(f.cache->getTimeline(&read, TimelineType::HomeTimeline, {}));
    // Pages, not file sizes, before the vacuum: under a write-ahead log the deletions may
    // still be in the log, not in the file.
    const qint64 before = scalar(f.path(), "PRAGMA page_count").toLongLong();
    QVERIFY(f.cache->vacuum());
    const qint64 after = scalar(f.path(), "PRAGMA page_count").toLongLong();
    // The vacuum must shrink the page count.
    QVERIFY2(after < before, qPrintable(QStringLiteral("%1 -> %2 pages").arg(before).arg(after)));
    // After the vacuum, the file size is exactly pages times page size.
    QCOMPARE(QFileInfo(f.path()).size(), after * scalar(f.path(), "PRAGMA page_size").toLongLong());
    // An empty friends cache logs a single line saying so.
    QTest::ignoreMessage(
        QtDebugMsg, QRegularExpression("TwCacheDump logContent: Friends cache is empty"));
    f.cache->logContent(TwCache::FriendsCache);
    // After one friend is added, the dump lists it as a single line naming who, whom and whether
    // they follow.
    QCOMPARE(f.cache->addFriend("me", "bea", true), TwCache::Inserted);
    QTest::ignoreMessage(
        QtDebugMsg, QRegularExpression("TwCacheDump who: 'me', whom: 'bea', following: true"));
    f.cache->logContent(TwCache::FriendsCache);
    f.cache->logContent(TwCache::CacheType(1));
    {
        // The dump is the only output: no entry trace line breaks into it.
        LogCapture capture(Tw::TwLogTrace);
        f.cache->logContent(TwCache::FriendsCache);
    }
    // Even at trace level, the dump is the only line captured.
    QCOMPARE(LogCapture::lines().size(), 1);
    QVERIFY(LogCapture::lines().first().startsWith("TwCacheDump"));
    f.cache->close();
    // After close, vacuum returns false.
    QVERIFY(!f.cache->vacuum());
}

QTEST_GUILESS_MAIN(TestTwCacheUpkeep)
#include "tst_twcacheupkeep.moc"
