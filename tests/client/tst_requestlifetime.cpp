// Every request ends: time limits, cancelling (also between picture redirects), and the one
// resend after the service refused a timestamp of a device whose clock is off.

#include "clienttestsupport.h"
#include "localservice.h"
#include "twitter.h"

#include <QtNetwork/QNetworkReply>
#include <QtTest/QtTest>

using Tw::Twitter;
using Args = QMap<QString, QString>;
using ClientTest::Recorder;

namespace {

const QByteArray kHome = "/1.1/statuses/home_timeline.json";
const QByteArray kHelp = "/1.1/help/configuration.json";
const QByteArray kFirstHop = "/pictures/lifetime-first.png";
const QByteArray kLastHop = "/cdn/lifetime-last.png";

} // namespace

class TestRequestLifetime : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void endsOnce_data();
    void endsOnce();
    void cancelReturnsFalseWhenNothingIsInFlight();
    void timeoutZeroWaitsForTheAnswer();
    void clockSkewIsCorrectedWithOneResend();
    void secondTimestampRefusalReachesTheApplication();
    void otherAuthenticationErrorsAreNotResent();
    void errorMapsCarryStatusAndRateLimits();

private:
    int startHome();
    int startPicture();

    LocalService m_service;
    std::unique_ptr<ClientTest::Client> m_client;
};

void TestRequestLifetime::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
}

void TestRequestLifetime::init()
{
    m_service.clearFaults();
    m_service.setClockOffset(0);
    m_client.reset(new ClientTest::Client);
    QVERIFY(m_client->make(&m_service));
    QVERIFY(m_client->twitter->init());
}

void TestRequestLifetime::cleanup()
{
    m_client.reset();
    m_service.clearFaults();
    m_service.setClockOffset(0);
}

int TestRequestLifetime::startHome()
{
    int queryId = -1;
    QVariantList cached;
    const Twitter::ReturnCode rc = m_client->twitter->retrieveTimelineResources(&cached, &queryId,
        TimelineType::HomeTimeline, Args { { QStringLiteral("count"), QStringLiteral("5") } },
        Twitter::CacheAndNetwork);
    return rc == Twitter::Ok ? queryId : -1;
}

int TestRequestLifetime::startPicture()
{
    // A direct picture whose address redirects once to a second address.
    m_service.setRedirect(kFirstHop, 302, kLastHop);
    const Args args { { QStringLiteral("image_url"),
                          m_service.httpOrigin().toString() + QString::fromLatin1(kFirstHop) },
        { QStringLiteral("direct_url"), QStringLiteral("1") },
        { QStringLiteral("image_id"), QStringLiteral("lifetime") } };
    QString fileName;
    int queryId = -1;
    const Twitter::ReturnCode rc
        = m_client->twitter->retrieveTinyUrlImage(args, &fileName, &queryId);
    return rc == Twitter::Ok ? queryId : -1;
}

void TestRequestLifetime::endsOnce_data()
{
    QTest::addColumn<bool>("picture");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("error");

    QTest::newRow("timeline, no answer, time limit") << false << false << "timed out";
    QTest::newRow("timeline, cancelled") << false << true << "Cancelled";
    QTest::newRow("picture after a redirect, no answer, time limit")
        << true << false << "timed out";
    QTest::newRow("picture between redirects, cancelled") << true << true << "Cancelled";
}

void TestRequestLifetime::endsOnce()
{
    QFETCH(bool, picture);
    QFETCH(bool, cancel);
    QFETCH(QString, error);
    Twitter& t = *m_client->twitter;
    Recorder& rec = *m_client->recorder;
    QCOMPARE(t.requestTimeout(), 60000);
    if (!cancel)
        t.setRequestTimeout(1000);

    // The last hop (or the timeline) is accepted and never answered.
    m_service.hangNext(picture ? kLastHop : kHome);
    const int queryId = picture ? startPicture() : startHome();
    QVERIFY(queryId >= 0);
    QTRY_COMPARE(m_service.requestCount(picture ? kLastHop : kHome), 1);
    if (picture)
        QCOMPARE(m_service.requestCount(kFirstHop), 1);
    // Later requests get the default limit again; the one sent keeps its own.
    t.setRequestTimeout(60000);

    // A request that hangs holds no other back.
    int helpId = -1;
    QVariantMap help;
    QCOMPARE(t.retrieveHelp(
                 HelpType::HelpConfiguration, &help, Args(), &helpId, Twitter::CacheAndNetwork),
        Twitter::Ok);
    QTRY_COMPARE(rec.count("helpRetrieved", helpId), 1);

    if (cancel) {
        QVERIFY(t.cancelQuery(queryId));
        QCOMPARE(rec.count("networkRequestError", queryId), 1); // before cancelQuery returned
        QVERIFY(!t.cancelQuery(queryId)); // once ended, nothing to cancel
    }
    QTRY_COMPARE(rec.count("networkRequestError", queryId), 1);
    const QVariantMap map = rec.of("networkRequestError", queryId).first().args.at(1).toMap();
    QVERIFY2(map.value(QStringLiteral("error")).toString().contains(error),
        qPrintable(map.value(QStringLiteral("error")).toString()));
    QCOMPARE(map.value(QStringLiteral("errorCode")).toInt(),
        int(cancel ? QNetworkReply::OperationCanceledError : QNetworkReply::TimeoutError));
    QVERIFY(!map.contains(QStringLiteral("httpStatus"))); // no answer came

    // Exactly once, and nothing else under that id, ever: not before a later request's answer.
    QVERIFY(m_client->markerAnswered());
    QCOMPARE(rec.forQuery(queryId).size(), 1);
    QVERIFY(!QFile::exists(m_client->cacheDir() + QStringLiteral("/direct/lifetime")));
}

void TestRequestLifetime::cancelReturnsFalseWhenNothingIsInFlight()
{
    Twitter& t = *m_client->twitter;
    Recorder& rec = *m_client->recorder;
    QVERIFY(!t.cancelQuery(-1));
    QVERIFY(!t.cancelQuery(12345));
    const int queryId = startHome();
    QTRY_COMPARE(rec.count("timelineUpdated", queryId), 1);
    QVERIFY(!t.cancelQuery(queryId));
    QCOMPARE(rec.count("networkRequestError"), 0);

    // A cancelled timeline page never reaches the cache, even when its answer was on the way.
    m_service.delayNext(kHome, 200);
    const int slow = startHome();
    QVERIFY(t.cancelQuery(slow));
    // Held as long and sent later, the marker is answered after the page (if it got there).
    m_service.delayNext(kHelp, 200);
    QVERIFY(m_client->markerAnswered());
    QCOMPARE(rec.forQuery(slow).size(), 1);
    QCOMPARE(rec.count("timelineUpdated", slow), 0);
}

void TestRequestLifetime::timeoutZeroWaitsForTheAnswer()
{
    Twitter& t = *m_client->twitter;
    Recorder& rec = *m_client->recorder;
    t.setRequestTimeout(0);
    QCOMPARE(t.requestTimeout(), 0);
    m_service.delayNext(kHome, 500);
    const int queryId = startHome();
    QTRY_COMPARE(rec.count("timelineUpdated", queryId), 1);
    QCOMPARE(rec.count("networkRequestError", queryId), 0);
}

void TestRequestLifetime::clockSkewIsCorrectedWithOneResend()
{
    // The service's clock runs 40 minutes ahead: the device's own timestamps are refused.
    m_service.setClockOffset(40 * 60);
    Twitter& t = *m_client->twitter;
    Recorder& rec = *m_client->recorder;
    m_service.clearRequests();
    const int queryId = startHome();
    QTRY_COMPARE(rec.forQuery(queryId).size(), 1);
    QCOMPARE(rec.count("timelineUpdated", queryId), 1);
    const QList<LocalService::Request> sent = m_service.requests();
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent.at(0).signatureProblem, QStringLiteral("timestamp out of bounds"));
    QVERIFY(sent.at(1).signatureValid);
    QVERIFY(qAbs(t.lastTimeDiff() - 40 * 60) <= 2);

    // From now on the first attempt carries the service's time.
    m_service.clearRequests();
    const int next = startHome();
    QTRY_COMPARE(rec.count("timelineUpdated", next), 1);
    QCOMPARE(m_service.requests().size(), 1);
}

void TestRequestLifetime::secondTimestampRefusalReachesTheApplication()
{
    const QByteArray refusal
        = "{\"errors\":[{\"message\":\"Timestamp out of bounds.\",\"code\":135}]}";
    m_service.failNext(kHome, 401, refusal);
    m_service.failNext(kHome, 401, refusal);
    Recorder& rec = *m_client->recorder;
    m_service.clearRequests();
    const int queryId = startHome();
    QTRY_COMPARE(rec.count("networkRequestError", queryId), 1);
    QVERIFY(m_client->markerAnswered()); // a third attempt would have reached the service
    QCOMPARE(m_service.requestCount(kHome), 2);
    QCOMPARE(rec.forQuery(queryId).size(), 1);
    const QVariantMap map = rec.of("networkRequestError", queryId).first().args.at(1).toMap();
    QCOMPARE(map.value(QStringLiteral("httpStatus")).toString(), QStringLiteral("401"));
    QCOMPARE(map.value(QStringLiteral("errors")).toList().first().toMap().value("code").toString(),
        QStringLiteral("135"));
}

void TestRequestLifetime::otherAuthenticationErrorsAreNotResent()
{
    m_service.failNext(
        kHome, 401, "{\"errors\":[{\"message\":\"Could not authenticate you.\",\"code\":32}]}");
    Recorder& rec = *m_client->recorder;
    m_service.clearRequests();
    const int queryId = startHome();
    QTRY_COMPARE(rec.count("networkRequestError", queryId), 1);
    QVERIFY(m_client->markerAnswered()); // a resend would have reached the service
    QCOMPARE(m_service.requestCount(kHome), 1);
}

void TestRequestLifetime::errorMapsCarryStatusAndRateLimits()
{
    Recorder& rec = *m_client->recorder;
    // The names API 1.1 sends, in any case; the older names lose to them.
    m_service.failNext(kHome, 429,
        "{\"errors\":[{\"message\":\"Rate limit exceeded\",\"code\":88}]}",
        { { "x-rate-limit-limit", "15" }, { "X-Rate-Limit-Remaining", "0" },
            { "x-rate-limit-reset", "1900000000" } });
    const int limited = startHome();
    QTRY_COMPARE(rec.count("networkRequestError", limited), 1);
    QVariantMap map = rec.of("networkRequestError", limited).first().args.at(1).toMap();
    QCOMPARE(map.value(QStringLiteral("httpStatus")).toString(), QStringLiteral("429"));
    QCOMPARE(map.value(QStringLiteral("rateLimitReset")).toString(), QStringLiteral("1900000000"));
    QCOMPARE(map.value(QStringLiteral("rateLimitRemaining")).toString(), QStringLiteral("0"));
    QCOMPARE(
        m_client->twitter->lastLimits().value(QStringLiteral("reset_time_in_seconds")).toString(),
        QStringLiteral("1900000000"));

    // Every error with an answer says its status; a 404 has no rate-limit members.
    m_service.failNext(kHome, 404, "{\"errors\":[{\"message\":\"Sorry\",\"code\":34}]}");
    const int missing = startHome();
    QTRY_COMPARE(rec.count("networkRequestError", missing), 1);
    map = rec.of("networkRequestError", missing).first().args.at(1).toMap();
    QCOMPARE(map.value(QStringLiteral("httpStatus")).toString(), QStringLiteral("404"));
    QVERIFY(!map.contains(QStringLiteral("rateLimitReset")));
}

QTEST_MAIN(TestRequestLifetime)
#include "tst_requestlifetime.moc"
