// Rate-limit windows per resource, requests that wait for a window, retries of failed reads,
// and the keys of every kind of failure map.
#include "api/twitterapi_p.h"
#include "client/streamkeeper.h"
#include "client/twitter_p.h"
#include "clienttestsupport.h"
#include "foundation/errorrecord.h"
#include "localservice.h"
#include "transport/twitterconnect_p.h"
#include "twitter.h"

#include <QtNetwork/QNetworkReply>
#include <QtTest/QtTest>

using Tw::ErrorRecord;
using Tw::Twitter;
using Args = QMap<QString, QString>;
using ClientTest::Recorder;

namespace {

// Paths as the service sees them, with the version prefix and ".json". The rate-limit table names
// resources without either, as in kHomeResource.
const QByteArray kHome = "/1.1/statuses/home_timeline.json";
const QByteArray kHelp = "/1.1/help/configuration.json";
const QByteArray kUpdate = "/1.1/statuses/update.json";
const QByteArray kFriendship = "/1.1/friendships/show.json";
const QString kHomeResource = QStringLiteral("/statuses/home_timeline");

// Reaches through the facade's private parts to the connection object of its API. The tests set
// retryBaseMs and limitWaitScale directly on it.
Tw::TwitterConnectPrivate* transportOf(Twitter& t)
{
    return Tw::TwitterConnectPrivate::get(
        &Tw::TwitterApiPrivate::get(Tw::TwitterPrivate::get(&t)->api)->connection);
}

// The OAuth nonce of every request to \a path, in order.
QByteArrayList noncesOf(const LocalService& service, const QByteArray& path)
{
    QByteArrayList nonces;
    // Captures the quoted value that follows oauth_nonce= in each request's Authorization header.
    const QRegularExpression nonce(QStringLiteral("oauth_nonce=\"([^\"]*)\""));
    // Distinct values count separate signings. A duplicate means the same signed request was sent
    // again.
    for (const LocalService::Request& r : service.requests()) {
        if (r.path == path)
            nonces << nonce.match(QString::fromLatin1(r.headers.value("authorization")))
                          .captured(1)
                          .toLatin1();
    }
    return nonces;
}

} // namespace

// Every test builds a fresh client against one service started once for the class. init() makes
// retries come without delay, and cleanup() puts the home timeline's window back to 15 calls.
class TestRateLimits : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void windowsFollowEveryAnswer();
    void exhaustedResourceWaitsUnsent();
    void waitingRequestIsCancelledAndTimedFromSending();
    void refusalFor429IsSentOnceMore_data();
    void refusalFor429IsSentOnceMore();
    void failedReadsAreRetried_data();
    void failedReadsAreRetried();
    void retryWaitIsCancelled();
    void writesAreNeverRetried();
    void failureMapsUseTheOneListOfKeys_data();
    void failureMapsUseTheOneListOfKeys();
    void streamEndsUseTheOneListOfKeys();

private:
    // Starts a five-tweet home timeline read from cache and network. It returns the query id, or
    // -1 when the facade refuses the call.
    int startHome();
    // The error map is the second argument of the first networkRequestError under queryId, or an
    // empty map if none was emitted.
    QVariantMap errorOf(int queryId);
    LocalService m_service;
    std::unique_ptr<ClientTest::Client> m_client;
};

void TestRateLimits::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    // Set once for the whole class; init() and cleanup() leave it alone.
    m_service.setKeepAliveInterval(0);
}

void TestRateLimits::init()
{
    m_service.clearFaults();
    // Empties the service's log, so requestCount() and noncesOf() see only this test's requests.
    m_service.clearRequests();
    // Per-endpoint windows stay off unless a test switches them on.
    m_service.setEndpointRateLimits(false);
    m_client.reset(new ClientTest::Client);
    QVERIFY(m_client->make(&m_service));
    QVERIFY(m_client->twitter->init());
    // Retries come at once: the schedule's shape is tested apart.
    transportOf(*m_client->twitter)->retryBaseMs = 0;
}

void TestRateLimits::cleanup()
{
    // The client goes first, so none of its queries is still running when the service's limits
    // change below.
    m_client.reset();
    m_service.clearFaults();
    m_service.setEndpointRateLimits(false);
    // Undoes any window a test set for the home timeline, leaving it at 15 calls.
    m_service.setEndpointRateLimit(kHomeResource, 15);
}

int TestRateLimits::startHome()
{
    int queryId = -1;
    QVariantList cached;
    const Twitter::ReturnCode rc = m_client->twitter->retrieveTimelineResources(&cached, &queryId,
        TimelineType::HomeTimeline, Args { { QStringLiteral("count"), QStringLiteral("5") } },
        Twitter::CacheAndNetwork);
    // Any code other than Ok becomes -1, which callers check with id >= 0.
    return rc == Twitter::Ok ? queryId : -1;
}

QVariantMap TestRateLimits::errorOf(int queryId)
{
    const QList<ClientTest::Emission> errors
        = m_client->recorder->of("networkRequestError", queryId);
    return errors.isEmpty() ? QVariantMap() : errors.first().args.value(1).toMap();
}

void TestRateLimits::windowsFollowEveryAnswer()
{
    Twitter& t = *m_client->twitter;
    Recorder& rec = *m_client->recorder;
    m_service.setEndpointRateLimits(true);
    // A window of four calls on the home timeline.
    m_service.setEndpointRateLimit(kHomeResource, 4);
    QSignalSpy changes(&t, &Twitter::rateLimitChanged);
    // Before any answer, the table has no entry for this resource.
    QVERIFY(t.rateLimit(kHomeResource).isEmpty());

    // Two reads use two of the four calls, so remaining is 4 - 2 = 2.
    for (int i = 0; i < 2; ++i) {
        const int id = startHome();
        QVERIFY(id >= 0);
        QTRY_COMPARE(rec.count("timelineUpdated", id), 1);
    }
    const QVariantMap home = t.rateLimit(kHomeResource);
    QCOMPARE(home.value(QStringLiteral("limit")).toInt(), 4);
    QCOMPARE(home.value(QStringLiteral("remaining")).toInt(), 2);
    const qint64 reset = home.value(QStringLiteral("reset")).toLongLong();
    // The reset is about 900 seconds from now. The 60 seconds of slack allow for the test's own
    // running time.
    QVERIFY(qAbs(reset - (QDateTime::currentSecsSinceEpoch() + 900)) < 60);
    // One rateLimitChanged() per answer, carrying the resource and the same map that rateLimit()
    // now returns.
    QCOMPARE(changes.count(), 2);
    QCOMPARE(changes.last().at(0).toString(), kHomeResource);
    QCOMPARE(changes.last().at(1).toMap(), home);

    // Another resource has a window of its own; the table holds both.
    int helpId = -1;
    QVariantMap help;
    QCOMPARE(t.retrieveHelp(
                 HelpType::HelpConfiguration, &help, Args(), &helpId, Twitter::CacheAndNetwork),
        Twitter::Ok);
    QTRY_COMPARE(rec.count("helpRetrieved", helpId), 1);
    // rateLimits() maps each resource to its window. A QVariantMap keeps keys sorted, so
    // "/help/configuration" comes before the home resource.
    const QVariantMap all = t.rateLimits();
    QCOMPARE(all.keys(), (QStringList { QStringLiteral("/help/configuration"), kHomeResource }));
    QCOMPARE(all.value(kHomeResource).toMap(), home);
    // One call to the help resource has left 14.
    QCOMPARE(t.rateLimit(QStringLiteral("/help/configuration"))
                 .value(QStringLiteral("remaining"))
                 .toInt(),
        14);
    // The last answer's values stay where they were read before.
    QCOMPARE(
        t.lastLimits().value(QStringLiteral("remaining_hits")).toString(), QStringLiteral("14"));
}

void TestRateLimits::exhaustedResourceWaitsUnsent()
{
    Twitter& t = *m_client->twitter;
    Recorder& rec = *m_client->recorder;
    m_service.setEndpointRateLimits(true);
    // One call per window, so the first read exhausts it.
    m_service.setEndpointRateLimit(kHomeResource, 1);
    t.setWaitOnRateLimit(true);
    QVERIFY(t.waitOnRateLimit());
    // The window's wait passes at once here.
    transportOf(t)->limitWaitScale = 0;

    const int first = startHome();
    QTRY_COMPARE(rec.count("timelineUpdated", first), 1);
    // With 0 remaining in the client's table, the next read of this resource is held back.
    QCOMPARE(t.rateLimit(kHomeResource).value(QStringLiteral("remaining")).toInt(), 0);

    // The service has a new window when the wait ends.
    m_service.setEndpointRateLimit(kHomeResource, 5);
    // The client holds the read: startHome() returns an id, yet the service has still seen only
    // the first request.
    const int second = startHome();
    QVERIFY(second > first);
    QCOMPARE(m_service.requestCount(kHome), 1); // not sent yet
    QTRY_COMPARE(rec.count("timelineUpdated", second), 1);
    QCOMPARE(rec.count("networkRequestError", second), 0);
    // When the wait ends, the held read goes out once and is answered without error.
    QCOMPARE(m_service.requestCount(kHome), 2);

    // Without waiting, an exhausted resource is asked at once and refused.
    t.setWaitOnRateLimit(false);
    m_service.setEndpointRateLimit(kHomeResource, 2);
    const int third = startHome();
    // Sending happens later, from the event loop, so the count is still 2 right after the call.
    QCOMPARE(m_service.requestCount(kHome), 2);
    QTRY_COMPARE(rec.count("networkRequestError", third), 1);
    // With waiting off, the service's refusal reaches the caller as an error with httpStatus
    // "429".
    QCOMPARE(errorOf(third).value(QStringLiteral("httpStatus")).toString(), QStringLiteral("429"));
    QCOMPARE(m_service.requestCount(kHome), 3);
}

void TestRateLimits::waitingRequestIsCancelledAndTimedFromSending()
{
    Twitter& t = *m_client->twitter;
    Recorder& rec = *m_client->recorder;
    m_service.setEndpointRateLimits(true);
    m_service.setEndpointRateLimit(kHomeResource, 1);
    t.setWaitOnRateLimit(true);
    const int first = startHome();
    QTRY_COMPARE(rec.count("timelineUpdated", first), 1);

    // This one waits for the window's end, a quarter of an hour away.
    t.setRequestTimeout(50);
    // Remaining is 0 after the first read, so this read is held until the window ends, about 900
    // seconds away.
    const int waiting = startHome();
    QVERIFY(waiting >= 0);

    // A request sent meanwhile with the same time limit runs out of it...
    m_service.hangNext(kHelp);
    int helpId = -1;
    QVariantMap help;
    QCOMPARE(t.retrieveHelp(
                 HelpType::HelpConfiguration, &help, Args(), &helpId, Twitter::CacheAndNetwork),
        Twitter::Ok);
    // The hung help request fails after the 50 ms limit with a timed-out error.
    QTRY_COMPARE(rec.count("networkRequestError", helpId), 1);
    QVERIFY(errorOf(helpId)
                .value(QStringLiteral("error"))
                .toString()
                .contains(QStringLiteral("timed out")));
    // Restored so the steps that follow are not cut short.
    t.setRequestTimeout(60000);
    // ... while the waiting one, unsent, has not started its own.
    QCOMPARE(rec.forQuery(waiting).size(), 0);
    // The service has still seen only one home request; the held read's time limit only counts
    // from sending.
    QCOMPARE(m_service.requestCount(kHome), 1);

    // Cancelling a held query emits its single "Cancelled" error during the call itself.
    QVERIFY(t.cancelQuery(waiting));
    QCOMPARE(rec.count("networkRequestError", waiting), 1);
    QCOMPARE(
        errorOf(waiting).value(QStringLiteral("error")).toString(), QStringLiteral("Cancelled"));
    // A second cancel finds no query and returns false.
    QVERIFY(!t.cancelQuery(waiting));
    QVERIFY(m_client->markerAnswered());
    // The cancelled read was never sent, and its query emitted exactly one signal.
    QCOMPARE(m_service.requestCount(kHome), 1);
    QCOMPARE(rec.forQuery(waiting).size(), 1);
}

// Columns: whether the client waits on rate limits, how many 429 answers come first, whether the
// read succeeds, and how many home requests the service sees. With waiting on, a 429 is sent once
// more, so one refusal is followed by an answer, while a second refusal reaches the caller after
// two sends.
void TestRateLimits::refusalFor429IsSentOnceMore_data()
{
    QTest::addColumn<bool>("wait");
    QTest::addColumn<int>("refusals");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<int>("sends");

    QTest::newRow("waiting: one refusal, then the answer") << true << 1 << true << 2;
    QTest::newRow("waiting: refused twice, the second reaches the caller")
        << true << 2 << false << 2;
    QTest::newRow("not waiting: the refusal reaches the caller") << false << 1 << false << 1;
}

void TestRateLimits::refusalFor429IsSentOnceMore()
{
    QFETCH(bool, wait);
    QFETCH(int, refusals);
    QFETCH(bool, answered);
    QFETCH(int, sends);
    Twitter& t = *m_client->twitter;
    Recorder& rec = *m_client->recorder;
    t.setWaitOnRateLimit(wait);
    // The wait after a 429 passes at once.
    transportOf(t)->limitWaitScale = 0;
    // The next refusals home requests are answered with 429.
    m_service.failNextTimes(kHome, 429, refusals);

    const int id = startHome();
    if (answered) {
        QTRY_COMPARE(rec.count("timelineUpdated", id), 1);
        QCOMPARE(rec.count("networkRequestError", id), 0);
    } else {
        QTRY_COMPARE(rec.count("networkRequestError", id), 1);
        const QVariantMap err = errorOf(id);
        QCOMPARE(err.value(QStringLiteral("httpStatus")).toString(), QStringLiteral("429"));
        // The refusal's map carries the window: 0 remaining and a reset time still in the future.
        QCOMPARE(err.value(QStringLiteral("rateLimitRemaining")).toString(), QStringLiteral("0"));
        QVERIFY(err.value(QStringLiteral("rateLimitReset")).toLongLong()
            > QDateTime::currentSecsSinceEpoch());
    }
    QCOMPARE(m_service.requestCount(kHome), sends);
    // Sent again, signed again.
    const QByteArrayList nonces = noncesOf(m_service, kHome);
    // Two sends give two distinct nonces, because the resend was signed anew.
    QCOMPARE(QSet<QByteArray>(nonces.begin(), nonces.end()).size(), sends);
}

// Each row sets how the home read fails, how many times, the retry count, and the outcome. For
// example, "503 three times, two retries" makes three attempts, the first plus two retries, and
// reports attempts 3. A 404 gets no retry and no attempts key.
void TestRateLimits::failedReadsAreRetried_data()
{
    QTest::addColumn<int>("status"); // 0: the connection is dropped; -1: no answer in time
    QTest::addColumn<int>("failures");
    QTest::addColumn<int>("retries");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<int>("attempts"); // in the error map; 0: none there

    // Each 5xx status fails once and is answered on the single retry.
    for (int status : { 500, 502, 503, 504 })
        QTest::addRow("%d once, one retry", status) << status << 1 << 1 << true << 0;
    QTest::newRow("dropped connection, one retry") << 0 << 1 << 1 << true << 0;
    QTest::newRow("past the time limit, one retry") << -1 << 1 << 1 << true << 0;
    QTest::newRow("503 three times, two retries: gives up") << 503 << 3 << 2 << false << 3;
    QTest::newRow("dropped twice, one retry: gives up") << 0 << 2 << 1 << false << 2;
    QTest::newRow("404 is not retried") << 404 << 1 << 3 << false << 0;
    // A retry count of 0 makes the first failure final, with no attempts key.
    QTest::newRow("retries off") << 503 << 1 << 0 << false << 0;
}

void TestRateLimits::failedReadsAreRetried()
{
    QFETCH(int, status);
    QFETCH(int, failures);
    QFETCH(int, retries);
    QFETCH(bool, answered);
    QFETCH(int, attempts);
    Twitter& t = *m_client->twitter;
    Recorder& rec = *m_client->recorder;
    t.setRetryCount(retries);
    QCOMPARE(t.retryCount(), retries);
    // A hung request only ends by timing out, and 200 ms keeps that well within QTRY_COMPARE's
    // wait.
    if (status < 0)
        t.setRequestTimeout(200);
    // Queues one fault per failure, each taken by the next home request in turn.
    for (int i = 0; i < failures; ++i) {
        if (status == 0)
            m_service.dropNext(kHome);
        else if (status < 0)
            m_service.hangNext(kHome);
        else
            m_service.failNextTimes(kHome, status);
    }

    const int id = startHome();
    if (answered) {
        QTRY_COMPARE(rec.count("timelineUpdated", id), 1);
        QCOMPARE(rec.count("networkRequestError", id), 0);
        // Restores the limit that the hung rows lowered.
        t.setRequestTimeout(60000);
    } else {
        QTRY_COMPARE(rec.count("networkRequestError", id), 1);
        const QVariantMap err = errorOf(id);
        // attempts appears only when retries were used up and the client gave up. Rows that fail
        // without retrying leave it out.
        QCOMPARE(err.contains(QStringLiteral("attempts")), attempts > 0);
        if (attempts > 0)
            QCOMPARE(err.value(QStringLiteral("attempts")).toInt(), attempts);
        if (status > 0)
            QCOMPARE(err.value(QStringLiteral("httpStatus")).toString(), QString::number(status));
    }
    QVERIFY(m_client->markerAnswered());
    // A query ends with exactly one signal, whether it was answered or failed.
    QCOMPARE(rec.forQuery(id).size(), 1);
    // Each attempt was signed afresh (a dropped request may also be resent by the network
    // layer itself, with the same signature).
    const QByteArrayList nonces = noncesOf(m_service, kHome);
    // Attempts are the first send plus at most retries more. For example, 503 three times with two
    // retries gives min(3, 2) + 1 = 3 nonces, while a 404 is never retried and gives one.
    const int tries = qMin(failures, retries) + 1;
    QCOMPARE(QSet<QByteArray>(nonces.begin(), nonces.end()).size(), status == 404 ? 1 : tries);
}

void TestRateLimits::retryWaitIsCancelled()
{
    Twitter& t = *m_client->twitter;
    Recorder& rec = *m_client->recorder;
    t.setRetryCount(3);
    // The wait before the retry outlasts the test: only cancelling ends the query.
    transportOf(t)->retryBaseMs = 600000;
    m_service.failNextTimes(kHome, 503);
    const int id = startHome();
    // The first attempt fails with 503, and the retry is then held for 600 seconds.
    QTRY_COMPARE(m_service.requestCount(kHome), 1);
    QVERIFY(m_client->markerAnswered());
    QCOMPARE(rec.forQuery(id).size(), 0); // waiting to be sent again
    // Cancelling during the retry wait ends the query at once, and the retry is never sent.
    QVERIFY(t.cancelQuery(id));
    QCOMPARE(rec.count("networkRequestError", id), 1);
    QCOMPARE(errorOf(id).value(QStringLiteral("error")).toString(), QStringLiteral("Cancelled"));
    QVERIFY(m_client->markerAnswered());
    QCOMPARE(m_service.requestCount(kHome), 1);
    QCOMPARE(rec.forQuery(id).size(), 1);
}

void TestRateLimits::writesAreNeverRetried()
{
    Twitter& t = *m_client->twitter;
    Recorder& rec = *m_client->recorder;
    // Even with three retries allowed and two 503s queued, the status write goes out once and its
    // map has no attempts key.
    t.setRetryCount(3);
    m_service.failNextTimes(kUpdate, 503, 2);
    int id = -1;
    QCOMPARE(t.writeStatus(Args { { QStringLiteral("status"), QStringLiteral("once only") } }, &id),
        Twitter::Ok);
    QTRY_COMPARE(rec.count("networkRequestError", id), 1);
    QVERIFY(!errorOf(id).contains(QStringLiteral("attempts")));
    QVERIFY(m_client->markerAnswered());
    QCOMPARE(m_service.requestCount(kUpdate), 1);
}

// Each kind of failure lists the keys its error map must at least contain. The test also requires
// every key to come from ErrorRecord::names().
void TestRateLimits::failureMapsUseTheOneListOfKeys_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("present");

    // The keys of an answered failure whose body is not the service's error JSON.
    const QStringList answered { "error", "errorCode", "errorHeaders", "httpStatus" };
    // A service error body also brings its own "errors" member, which the check below allows.
    QTest::newRow("service error body")
        << "body" << QStringList { "errorCode", "errorHeaders", "httpStatus" };
    QTest::newRow("plain text body") << "text" << answered;
    QTest::newRow("rate limited") << "429"
                                  << QStringList { "httpStatus", "rateLimitLimit",
                                         "rateLimitRemaining", "rateLimitReset" };
    QTest::newRow("undecodable answer") << "undecodable" << answered;
    QTest::newRow("retries given up") << "retries" << QStringList { "attempts", "httpStatus" };
    QTest::newRow("cancelled") << "cancel" << QStringList { "error", "errorCode", "networkError" };
    QTest::newRow("too many redirects") << "redirects" << QStringList { "error" };
    QTest::newRow("incomplete friendship") << "friendship" << QStringList { "error" };
}

void TestRateLimits::failureMapsUseTheOneListOfKeys()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, present);
    Twitter& t = *m_client->twitter;
    Recorder& rec = *m_client->recorder;
    int id = -1;
    if (kind == QLatin1String("body")) {
        m_service.failNextTimes(kHome, 500);
        id = startHome();
    } else if (kind == QLatin1String("text")) {
        m_service.failNext(kHome, 502, "Bad gateway, try later");
        id = startHome();
    } else if (kind == QLatin1String("429")) {
        m_service.failNextTimes(kHome, 429);
        id = startHome();
    } else if (kind == QLatin1String("undecodable")) {
        // An answer body the client cannot decode.
        m_service.hostileNext(kHome, LocalService::HostileBody::Script);
        id = startHome();
    } else if (kind == QLatin1String("retries")) {
        t.setRetryCount(1);
        // Two 503s against one retry: the retry fails too, so the map reports attempts.
        m_service.failNextTimes(kHome, 503, 2);
        id = startHome();
    } else if (kind == QLatin1String("cancel")) {
        m_service.hangNext(kHome);
        id = startHome();
        // Cancelled only after the request has reached the service, so the map includes a
        // networkError.
        QTRY_COMPARE(m_service.requestCount(kHome), 1);
        QVERIFY(t.cancelQuery(id));
    } else if (kind == QLatin1String("redirects")) {
        // A picture URL that redirects to itself, so redirects never end.
        const QByteArray loop = "/pictures/keys-loop.png";
        m_service.setRedirect(loop, 302, loop);
        QString fileName;
        QCOMPARE(t.retrieveTinyUrlImage(
                     Args { { QStringLiteral("image_url"),
                                m_service.httpOrigin().toString() + QString::fromLatin1(loop) },
                         { QStringLiteral("direct_url"), QStringLiteral("1") },
                         { QStringLiteral("image_id"), QStringLiteral("keys") } },
                     &fileName, &id),
            Twitter::Ok);
    } else if (kind == QLatin1String("friendship")) {
        // A relationship with an empty source is answered, but friendshipExists() fails on it, and
        // the warning it logs is expected.
        m_service.rawNext(kFriendship, R"({"relationship":{"source":{}}})");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no relationship")));
        QCOMPARE(t.friendshipExists(nullptr,
                     Args { { QStringLiteral("source_screen_name"), LocalService::screenName() },
                         { QStringLiteral("target_screen_name"), QStringLiteral("keys_target") } },
                     &id),
            Twitter::Ok);
    }
    QVERIFY(id >= 0);
    QTRY_COMPARE(rec.count("networkRequestError", id), 1);
    const QVariantMap err = errorOf(id);

    const QStringList names = ErrorRecord::names();
    for (const QString& key : present)
        QVERIFY2(err.contains(key) && names.contains(key), qPrintable(key));
    // Every key is one of the list, but for the members of the service's own error body.
    for (const QString& key : err.keys())
        QVERIFY2(names.contains(key) || key == QLatin1String("errors"), qPrintable(key));
    // names() has exactly KeyCount entries, with no repeats.
    QCOMPARE(names.size(), int(ErrorRecord::KeyCount));
    QCOMPARE(names.size(), QSet<QString>(names.begin(), names.end()).size());
}

void TestRateLimits::streamEndsUseTheOneListOfKeys()
{
    Twitter& t = *m_client->twitter;
    t.setStreamReconnect(true);
    // Shrinks the user streams' time scale to 0.001 so the wait after the cut comes quickly.
    Tw::TwitterPrivate::get(&t)->streams->setTimeScale(0.001);
    QList<QVariantMap> reasons;
    connect(&t, &Twitter::streamStateChanged, this,
        [&](Twitter::StreamState state, const QVariantMap& reason) {
            // Only waiting states are kept, because their reasons explain why the connection
            // ended.
            if (state == Twitter::StreamWaiting)
                reasons << reason;
        });
    int id = -1;
    QCOMPARE(t.startStreaming(Args(), &id), Twitter::Ok);
    QTRY_COMPARE(t.streamState(), Twitter::StreamConnected);
    // Cut: the stream waits before its next attempt, with the reason why.
    m_service.streamAbort();
    QTRY_VERIFY(!reasons.isEmpty());
    // Stopped once a reason exists; the checks below need only the recorded map.
    t.stopStreaming();

    const QStringList names = ErrorRecord::names();
    const QVariantMap reason = reasons.first();
    // A waiting reason holds the HTTP status, the error text, the full error map, the delay and
    // the stream's name.
    for (const char* key : { "httpStatus", "error", "errorMap", "delay", "stream" })
        QVERIFY2(reason.contains(QLatin1String(key)), key);
    for (const QString& key : reason.keys())
        QVERIFY2(names.contains(key), qPrintable(key));
    // The nested error map follows the same list, again allowing the service's own "errors".
    for (const QString& key : reason.value(QStringLiteral("errorMap")).toMap().keys())
        QVERIFY2(names.contains(key) || key == QLatin1String("errors"), qPrintable(key));
}

QTEST_MAIN(TestRateLimits)
#include "tst_ratelimits.moc"
