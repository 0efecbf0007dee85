// The rate-limit windows by resource, and the schedule of retries.
#include "transport/ratelimittable.h"
#include "transport/retryschedule.h"

#include <QtTest/QtTest>

using Tw::RateLimitTable;
using Tw::RetrySchedule;

// Checks how request paths map to resource names, how long a call waits for an exhausted window,
// and how retry delays grow with their jitter.
class tst_RateLimitTable : public QObject {
    Q_OBJECT
private slots:
    void resourceNames_data();
    void resourceNames();
    void waitUntilTheWindowEnds_data();
    void waitUntilTheWindowEnds();
    void changesAreReportedOnce();
    void retryWaitsDouble_data();
    void retryWaitsDouble();
    void randomJitterStaysWithinAQuarter();
};

// Each row pairs a request path with the resource name that resourceOf must return. The version
// prefix, ".json" and any query are dropped, and ids become placeholders. Paths with no resource
// expect a null QString.
void tst_RateLimitTable::resourceNames_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("resource");

    QTest::newRow("timeline") << "/1.1/statuses/home_timeline.json"
                              << "/statuses/home_timeline";
    // The placeholder ":id" is expected here although the path itself holds no id.
    QTest::newRow("user by argument") << "/1.1/users/show.json"
                                      << "/users/show/:id";
    QTest::newRow("tweet by id") << "/1.1/statuses/show/20.json"
                                 << "/statuses/show/:id";
    QTest::newRow("retweets by id") << "/1.1/statuses/retweets/21.json"
                                    << "/statuses/retweets/:id";
    QTest::newRow("list tweets") << "/1.1/lists/statuses.json"
                                 << "/lists/statuses";
    QTest::newRow("place") << "/1.1/geo/id/df51dec6f4ee2b2c.json"
                           << "/geo/id/:place_id";
    QTest::newRow("query left out") << "/1.1/search/tweets.json?q=x"
                                    << "/search/tweets";
    QTest::newRow("under an origin") << "https://127.0.0.1:4443/1.1/friends/ids.json"
                                     << "/friends/ids";
    // "show" inside a longer name is kept as it is and not turned into ":id".
    QTest::newRow("an id inside another name") << "/1.1/lists/members/show.json"
                                               << "/lists/members/show";
    QTest::newRow("a picture") << "/pictures/a.png" << QString();
    QTest::newRow("the bare version") << "/1.1/" << QString();
}

void tst_RateLimitTable::resourceNames()
{
    QFETCH(QString, path);
    QFETCH(QString, resource);
    QCOMPARE(RateLimitTable::resourceOf(path), resource);
}

// reset is in seconds and the expected wait in milliseconds. With no calls left, the wait is
// (reset − now + 1) × 1000, so reset now + 10 gives 11000 and reset now gives 1000. A past reset,
// or any call left, gives 0.
void tst_RateLimitTable::waitUntilTheWindowEnds_data()
{
    QTest::addColumn<int>("remaining");
    QTest::addColumn<qint64>("reset");
    QTest::addColumn<qint64>("wait");

    const qint64 now = 1700000000;
    QTest::newRow("no calls left: until the reset and a second") << 0 << now + 10 << qint64(11000);
    QTest::newRow("ends this second") << 0 << now << qint64(1000);
    QTest::newRow("ended already") << 0 << now - 5 << qint64(0);
    QTest::newRow("calls left") << 1 << now + 600 << qint64(0);
}

void tst_RateLimitTable::waitUntilTheWindowEnds()
{
    QFETCH(int, remaining);
    QFETCH(qint64, reset);
    QFETCH(qint64, wait);
    RateLimitTable table;
    const QString home = QStringLiteral("/statuses/home_timeline");
    // Before any update the resource is unknown, and an unknown resource never waits.
    QCOMPARE(table.waitFor(home, 1700000000), qint64(0)); // nothing known: no wait
    table.update(home, RateLimitTable::Window { 15, remaining, reset });
    QCOMPARE(table.waitFor(home, 1700000000), wait);
    // A window stored for one resource does not hold back another.
    QCOMPARE(table.waitFor(QStringLiteral("/users/show/:id"), 1700000000), qint64(0));
}

// update returns true only when the stored window changes, so an identical second update reports
// nothing.
void tst_RateLimitTable::changesAreReportedOnce()
{
    RateLimitTable table;
    const QString home = QStringLiteral("/statuses/home_timeline");
    QVERIFY(table.update(home, RateLimitTable::Window { 15, 14, 1700000900 }));
    QVERIFY(!table.update(home, RateLimitTable::Window { 15, 14, 1700000900 }));
    QVERIFY(table.update(home, RateLimitTable::Window { 15, 13, 1700000900 }));
    // An empty resource with a null reply changes nothing and reports no change.
    QVERIFY(!table.update(QString(), static_cast<const QNetworkReply*>(nullptr)));
    const QVariantMap expected { { QStringLiteral("limit"), 15 },
        { QStringLiteral("remaining"), 13 }, { QStringLiteral("reset"), qint64(1700000900) } };
    QCOMPARE(table.window(home).toMap(), expected);
    QCOMPARE(table.toMap(), (QVariantMap { { home, expected } }));
}

// The rows expect base × 2^(retry − 1), raised by up to a quarter as jitter goes from 0 to 1. A
// jitter of 7 gives the same 1250 as 1. A base of 0 gives 0 at every retry.
void tst_RateLimitTable::retryWaitsDouble_data()
{
    QTest::addColumn<int>("base");
    QTest::addColumn<double>("jitter");
    QTest::addColumn<QList<int>>("waits");

    QTest::newRow("one second, no jitter") << 1000 << 0.0 << QList<int> { 1000, 2000, 4000, 8000 };
    QTest::newRow("one second, the most jitter")
        << 1000 << 1.0 << QList<int> { 1250, 2500, 5000, 10000 };
    QTest::newRow("a jitter out of range is bounded")
        << 1000 << 7.0 << QList<int> { 1250, 2500, 5000, 10000 };
    QTest::newRow("a short base for tests") << 2 << 0.0 << QList<int> { 2, 4, 8, 16 };
    QTest::newRow("no base: at once") << 0 << 0.5 << QList<int> { 0, 0, 0, 0 };
}

void tst_RateLimitTable::retryWaitsDouble()
{
    QFETCH(int, base);
    QFETCH(double, jitter);
    QFETCH(QList<int>, waits);
    for (int retry = 1; retry <= waits.size(); ++retry)
        QCOMPARE(RetrySchedule::delayMs(retry, base, jitter), waits.at(retry - 1));
    // Retry 0 never waits.
    QCOMPARE(RetrySchedule::delayMs(0, base, jitter), 0);
    // Late retries stop growing instead of overflowing.
    QVERIFY(RetrySchedule::delayMs(40, base, jitter) <= RetrySchedule::MaxDelayMs);
    QVERIFY(RetrySchedule::delayMs(40, base, jitter) >= 0);
}

// The rows expect randomDelayMs(2, 1000) to fall between the doubled 2000 and a quarter more than
// that, 2500.
void tst_RateLimitTable::randomJitterStaysWithinAQuarter()
{
    QSet<int> seen;
    for (int i = 0; i < 200; ++i) {
        const int wait = RetrySchedule::randomDelayMs(2, 1000);
        QVERIFY2(wait >= 2000 && wait <= 2500, qPrintable(QString::number(wait)));
        seen.insert(wait);
    }
    QVERIFY(seen.size() > 1); // clients that failed together do not come back together
}

QTEST_GUILESS_MAIN(tst_RateLimitTable)
#include "tst_ratelimittable.moc"
