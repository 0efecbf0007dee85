// The user stream keeps itself alive when asked: the waits between attempts for each cause,
// the states the application sees, credentials that do not heal, and the home timeline that
// came while the stream was down.

#include "client/homecatchup.h"
#include "client/streambackoff.h"
#include "client/streamkeeper.h"
#include "client/twitter_p.h"
#include "clienttestsupport.h"
#include "localservice.h"
#include "servicemodel.h"
#include "twcache.h"
#include "twitter.h"
#include "twlogger.h"

#include <QtTest/QtTest>

using Tw::StreamBackoff;
using Tw::Twitter;
using Args = QMap<QString, QString>;
using ClientTest::Recorder;

namespace {

const QByteArray kStream = "/1.1/user.json";
const QString kFriendId = QStringLiteral("783214"); // @mira_k, followed by the account

// A tweet's id as text, from "id_str" where there is one.
QString idOf(const QVariant& tweet)
{
    const QVariantMap map = tweet.toMap();
    const QString exact = map.value(QStringLiteral("id_str")).toString();
    return exact.isEmpty() ? map.value(QStringLiteral("id")).toString() : exact;
}

struct StateChange {
    Twitter::StreamState state;
    QVariantMap reason;
};

// Counts the library's warnings while it lives, at the default log level.
struct WarningCount {
    WarningCount()
        : savedLevel(Tw::TwLogger::s_logLevel)
    {
        count() = 0;
        Tw::SetLoggingLevel(Tw::TwLogWarning);
        previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext& context, const QString&) {
                if (type == QtWarningMsg && context.category
                    && qstrcmp(context.category, Tw::TwLogger::category().categoryName()) == 0)
                    ++count();
            });
    }
    ~WarningCount()
    {
        qInstallMessageHandler(previous);
        Tw::SetLoggingLevel(Tw::TwLogLevel(savedLevel));
    }
    static int& count()
    {
        static int n = 0;
        return n;
    }
    int savedLevel;
    QtMessageHandler previous = nullptr;
};

QByteArray nonceOf(const LocalService::Request& request)
{
    const QByteArray header = request.headers.value("authorization");
    const int start = header.indexOf("oauth_nonce=\"");
    if (start < 0)
        return QByteArray();
    const int from = start + int(qstrlen("oauth_nonce=\""));
    return header.mid(from, header.indexOf('"', from) - from);
}

} // namespace

class TestStreamReconnect : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void backoffDelays_data();
    void backoffDelays();
    void causes_data();
    void causes();

    void offByDefault();
    void dropRestartAndCatchUp();
    void refusedCredentials_data();
    void refusedCredentials();
    void httpErrorsWaitLonger();
    void acceptedAndClosedAtOnceIsStillAnOutage();
    void newStartAfterStopStartsOver();
    void oneWarningPerOutage();
    void catchUpPagesWithinTheWindow_data();
    void catchUpPagesWithinTheWindow();
    void catchUpKeepsWhatTheReturningStreamStored();

private:
    void startStream(int* queryId = nullptr);
    void cacheHomeTimeline();
    QList<Twitter::StreamState> states() const;
    QList<int> waits() const;
    QString postWhileDown(const QString& text);
    bool staysStopped();

    LocalService m_service;
    std::unique_ptr<ClientTest::Client> m_client;
    QList<StateChange> m_changes;
};

void TestStreamReconnect::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
}

void TestStreamReconnect::init()
{
    m_service.clearFaults();
    m_service.clearRequests();
    m_changes.clear();
    m_client.reset(new ClientTest::Client);
    QVERIFY(m_client->make(&m_service));
    QVERIFY(m_client->twitter->init());
    // A thousandth: a minute of waiting passes in 60 ms.
    Tw::TwitterPrivate::get(m_client->twitter.get())->streams->setTimeScale(0.001);
    connect(m_client->twitter.get(), &Twitter::streamStateChanged, this,
        [this](Twitter::StreamState state, const QVariantMap& reason) {
            m_changes.append({ state, reason });
        });
}

void TestStreamReconnect::cleanup()
{
    m_client.reset();
    m_service.clearFaults();
    QTRY_COMPARE(m_service.openStreams(), 0);
}

void TestStreamReconnect::startStream(int* queryId)
{
    int id = -1;
    QCOMPARE(m_client->twitter->startStreaming(Args(), &id), Twitter::Ok);
    QVERIFY(id >= 0);
    if (queryId)
        *queryId = id;
}

void TestStreamReconnect::cacheHomeTimeline()
{
    int homeId = -1;
    QVariantList cached;
    QCOMPARE(m_client->twitter->retrieveTimelineResources(
                 &cached, &homeId, TimelineType::HomeTimeline, Args(), Twitter::CacheAndNetwork),
        Twitter::Ok);
    QTRY_COMPARE(m_client->recorder->count("timelineUpdated", homeId), 1);
}

// The delays announced by the waits seen so far.
QList<int> TestStreamReconnect::waits() const
{
    QList<int> out;
    for (const StateChange& c : m_changes) {
        if (c.state == Twitter::StreamWaiting)
            out.append(c.reason.value(QStringLiteral("delay")).toInt());
    }
    return out;
}

QList<Twitter::StreamState> TestStreamReconnect::states() const
{
    QList<Twitter::StreamState> out;
    for (const StateChange& c : m_changes)
        out.append(c.state);
    return out;
}

// A reconnection is timed, so only waiting shows that none comes. Whatever the cause, the
// first wait is at most a minute: 60 ms at this test's time scale. Waiting five times that,
// a wait or an attempt would have shown as a state change, before any request reached the
// service.
bool TestStreamReconnect::staysStopped()
{
    QSignalSpy changed(m_client->twitter.get(), &Twitter::streamStateChanged);
    return !changed.wait(300) && m_client->twitter->streamState() == Twitter::StreamStopped;
}

QString TestStreamReconnect::postWhileDown(const QString& text)
{
    ServiceModel::Tweet tweet;
    tweet.authorId = kFriendId;
    tweet.text = text;
    tweet.createdAt = QDateTime::currentDateTimeUtc();
    ServiceModel::Error error;
    return m_service.model()->postTweet(tweet, &error);
}

void TestStreamReconnect::backoffDelays_data()
{
    QTest::addColumn<int>("cause");
    QTest::addColumn<QList<int>>("delays");
    QTest::newRow("network: 250 ms more each time")
        << int(StreamBackoff::NetworkFailure) << QList<int> { 250, 500, 750, 1000, 1250 };
    QTest::newRow("HTTP: 5 s, doubling")
        << int(StreamBackoff::HttpFailure) << QList<int> { 5000, 10000, 20000, 40000, 80000 };
    QTest::newRow("420/429: a minute, doubling")
        << int(StreamBackoff::RateLimited) << QList<int> { 60000, 120000, 240000, 480000 };
    QTest::newRow("403: never") << int(StreamBackoff::Refused) << QList<int> { -1, -1 };
    QTest::newRow("401: one fresh attempt after the HTTP wait, then never")
        << int(StreamBackoff::Unauthorized) << QList<int> { 5000, -1, -1 };
}

void TestStreamReconnect::backoffDelays()
{
    QFETCH(int, cause);
    QFETCH(QList<int>, delays);
    StreamBackoff backoff;
    const auto c = StreamBackoff::Cause(cause);
    for (int expected : delays)
        QCOMPARE(backoff.next(c), expected);
    // A successful connection starts over.
    backoff.reset();
    QCOMPARE(backoff.next(c), delays.first());
    // The ceilings: 16 s and 320 s; the rate-limited wait stops doubling at its bound.
    for (int i = 0; i < 200; ++i)
        backoff.next(c);
    const int ceiling = c == StreamBackoff::NetworkFailure ? 16000
        : c == StreamBackoff::HttpFailure                  ? 320000
        : c == StreamBackoff::RateLimited                  ? StreamBackoff::MaxRateLimitedDelay
                                                           : -1;
    // The one fresh attempt after a 401 is counted among the HTTP errors.
    StreamBackoff mixed;
    QCOMPARE(mixed.next(StreamBackoff::HttpFailure), 5000);
    QCOMPARE(mixed.next(StreamBackoff::Unauthorized), 10000);
    QCOMPARE(backoff.next(c), ceiling);
}

void TestStreamReconnect::causes_data()
{
    QTest::addColumn<QVariantMap>("err");
    QTest::addColumn<int>("cause");
    const auto status = [](const char* s) {
        return QVariantMap { { "httpStatus", QString::fromLatin1(s) } };
    };
    QTest::newRow("no answer (refused, cut, stall)")
        << QVariantMap() << int(StreamBackoff::NetworkFailure);
    QTest::newRow("ended by the service after 200")
        << status("200") << int(StreamBackoff::NetworkFailure);
    QTest::newRow("503") << status("503") << int(StreamBackoff::HttpFailure);
    QTest::newRow("404") << status("404") << int(StreamBackoff::HttpFailure);
    QTest::newRow("420") << status("420") << int(StreamBackoff::RateLimited);
    QTest::newRow("429") << status("429") << int(StreamBackoff::RateLimited);
    QTest::newRow("401") << status("401") << int(StreamBackoff::Unauthorized);
    QTest::newRow("403") << status("403") << int(StreamBackoff::Refused);
    QVariantMap clock = status("401");
    clock.insert(QStringLiteral("errors"),
        QVariantList { QVariantMap { { QStringLiteral("code"), QStringLiteral("135") } } });
    QTest::newRow("401 for the timestamp: the clock is set right now")
        << clock << int(StreamBackoff::HttpFailure);
}

void TestStreamReconnect::causes()
{
    QFETCH(QVariantMap, err);
    QFETCH(int, cause);
    QCOMPARE(int(StreamBackoff::causeOf(err)), cause);
}

void TestStreamReconnect::offByDefault()
{
    Twitter& t = *m_client->twitter;
    QVERIFY(!t.streamReconnect());
    QCOMPARE(t.streamState(), Twitter::StreamStopped);
    startStream();
    QTRY_COMPARE(t.streamState(), Twitter::StreamConnected);
    m_service.streamAbort();
    QTRY_COMPARE(t.streamState(), Twitter::StreamStopped);
    QVERIFY(staysStopped());
    QCOMPARE(m_service.requestCount(kStream), 1);
    QCOMPARE(states(),
        (QList<Twitter::StreamState> {
            Twitter::StreamConnecting, Twitter::StreamConnected, Twitter::StreamStopped }));
    // The end says why: the stream had been accepted (200), then the network failed.
    QCOMPARE(m_changes.last().reason.value(QStringLiteral("httpStatus")).toInt(), 200);
    QVERIFY(!m_changes.last().reason.value(QStringLiteral("error")).toString().isEmpty());
    QCOMPARE(m_client->recorder->count("networkRequestError"), 1);
}

void TestStreamReconnect::dropRestartAndCatchUp()
{
    Twitter& t = *m_client->twitter;
    Recorder& rec = *m_client->recorder;
    // The home timeline is in the cache: the catch-up starts from its newest tweet.
    int homeId = -1;
    QVariantList cached;
    QCOMPARE(t.retrieveTimelineResources(
                 &cached, &homeId, TimelineType::HomeTimeline, Args(), Twitter::CacheAndNetwork),
        Twitter::Ok);
    QTRY_COMPARE(rec.count("timelineUpdated", homeId), 1);

    t.setStreamReconnect(true);
    startStream();
    QTRY_COMPARE(t.streamState(), Twitter::StreamConnected);
    QTRY_VERIFY(rec.count("streamObject") >= 1); // the friends list

    // Down for a while: refused connections, and a friend tweets meanwhile.
    m_changes.clear();
    QSignalSpy back(&m_service, &LocalService::listeningAgain);
    m_service.refuseConnectionsFor(400);
    const QString missed = postWhileDown(QStringLiteral("posted while the stream was down"));
    QVERIFY(!missed.isEmpty());
    QVERIFY(back.wait(5000));
    QCOMPARE(back.first().first().toBool(), true);
    QTRY_COMPARE(t.streamState(), Twitter::StreamConnected);

    // Waiting and connecting alternate, each wait 250 ms longer, until it connects.
    const QList<Twitter::StreamState> seen = states();
    QVERIFY(seen.size() >= 3);
    QCOMPARE(seen.first(), Twitter::StreamWaiting);
    QCOMPARE(seen.last(), Twitter::StreamConnected);
    int waits = 0;
    for (int i = 0; i < seen.size() - 1; ++i) {
        const StateChange& c = m_changes.at(i);
        QCOMPARE(c.state, i % 2 == 0 ? Twitter::StreamWaiting : Twitter::StreamConnecting);
        if (c.state == Twitter::StreamWaiting) {
            ++waits;
            QCOMPARE(c.reason.value(QStringLiteral("delay")).toInt(), 250 * waits);
            // The open stream was cut (after its 200); then connections were refused.
            QCOMPARE(c.reason.value(QStringLiteral("httpStatus")).toInt(), waits == 1 ? 200 : 0);
            QVERIFY(!c.reason.value(QStringLiteral("error")).toString().isEmpty());
        }
    }

    // The tweet posted while it was down arrives as a home timeline result, and is cached.
    QTRY_VERIFY(!rec.of("timelineUpdated").isEmpty() && [&] {
        for (const auto& e : rec.of("timelineUpdated")) {
            for (const QVariant& tweet : e.args.at(1).toList()) {
                if (idOf(tweet) == missed)
                    return e.args.at(0).toInt() == int(TimelineType::HomeTimeline);
            }
        }
        return false;
    }());
    QVariantList stored;
    QCOMPARE(t.retrieveTimelineResources(
                 &stored, nullptr, TimelineType::HomeTimeline, Args(), Twitter::CacheOnly),
        Twitter::Ok);
    QCOMPARE(idOf(stored.first()), missed);
    // The page asked only for what came after the cache.
    const LocalService::Request page = m_service.lastRequest("/1.1/statuses/home_timeline.json");
    QVERIFY(!page.queryItem(QStringLiteral("since_id")).isEmpty());

    // A restart of the service: one short wait (the count started over), then back.
    m_changes.clear();
    QVERIFY(m_service.restart());
    // Every stream was cut; the client has none open while this is posted.
    const QString second = postWhileDown(QStringLiteral("posted during the restart"));
    QTRY_VERIFY(!m_changes.isEmpty());
    QTRY_COMPARE(t.streamState(), Twitter::StreamConnected);
    QVERIFY(states().size() >= 3);
    QCOMPARE(m_changes.first().state, Twitter::StreamWaiting);
    QCOMPARE(m_changes.first().reason.value(QStringLiteral("delay")).toInt(), 250);
    QTRY_VERIFY([&] {
        QVariantList now;
        t.retrieveTimelineResources(
            &now, nullptr, TimelineType::HomeTimeline, Args(), Twitter::CacheOnly);
        return !now.isEmpty() && idOf(now.first()) == second;
    }());

    // Stopping ends it for good.
    t.stopStreaming();
    QCOMPARE(t.streamState(), Twitter::StreamStopped);
    const int attempts = m_service.requestCount(kStream);
    QVERIFY(staysStopped());
    QCOMPARE(m_service.requestCount(kStream), attempts);
}

void TestStreamReconnect::refusedCredentials_data()
{
    QTest::addColumn<QList<int>>("refusals");
    QTest::addColumn<int>("attempts");
    QTest::addColumn<bool>("connects");
    // The service answers a request that Qt sent a second time by itself (on a fresh
    // connection, with the nonce it spent already) as it answers wrong credentials.
    QTest::newRow("401 once: a freshly signed attempt connects") << QList<int> { 401 } << 2 << true;
    QTest::newRow("401 to the fresh attempt too: credentials refused")
        << QList<int> { 401, 401 } << 2 << false;
    QTest::newRow("403: at once") << QList<int> { 403 } << 1 << false;
}

void TestStreamReconnect::refusedCredentials()
{
    QFETCH(QList<int>, refusals);
    QFETCH(int, attempts);
    QFETCH(bool, connects);
    Twitter& t = *m_client->twitter;
    t.setStreamReconnect(true);
    for (int status : refusals)
        m_service.failNext(kStream, status,
            "{\"errors\":[{\"message\":\"Could not authenticate you.\",\"code\":32}]}");
    int appId = -1;
    startStream(&appId);
    if (connects) {
        QTRY_COMPARE(t.streamState(), Twitter::StreamConnected);
        QCOMPARE(waits(), QList<int> { 5000 });
    } else {
        QTRY_COMPARE(t.streamState(), Twitter::StreamStopped);
        QVERIFY(staysStopped());
        // What the application receives when reconnection stops: the state, with the cause.
        const QVariantMap reason = m_changes.last().reason;
        QCOMPARE(reason.value(QStringLiteral("httpStatus")).toInt(), refusals.last());
        QCOMPARE(reason.value(QStringLiteral("errorMap"))
                     .toMap()
                     .value(QStringLiteral("errors"))
                     .toList()
                     .first()
                     .toMap()
                     .value("code")
                     .toString(),
            QStringLiteral("32"));
    }
    QCOMPARE(m_service.requestCount(kStream), attempts);
    // Every attempt was signed afresh: a nonce never comes twice.
    const QList<LocalService::Request> sent = m_service.requests();
    QSet<QByteArray> nonces;
    for (const LocalService::Request& r : sent) {
        if (r.path == kStream) {
            QVERIFY(!nonceOf(r).isEmpty());
            nonces.insert(nonceOf(r));
        }
    }
    QCOMPARE(nonces.size(), attempts);
    // Only the stream whose id the application holds ends with networkRequestError; the
    // error map carries the real cause, the status and the service's body.
    const auto errors = m_client->recorder->of("networkRequestError");
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().args.at(0).toInt(), appId);
    const QVariantMap map = errors.first().args.at(1).toMap();
    QCOMPARE(map.value(QStringLiteral("httpStatus")).toInt(), refusals.first());
    QCOMPARE(map.value(QStringLiteral("errors")).toList().first().toMap().value("code").toString(),
        QStringLiteral("32"));
}

void TestStreamReconnect::httpErrorsWaitLonger()
{
    Twitter& t = *m_client->twitter;
    t.setStreamReconnect(true);
    m_service.failNext(
        kStream, 420, "{\"errors\":[{\"message\":\"Enhance Your Calm\",\"code\":420}]}");
    m_service.failNext(kStream, 503, "Service Unavailable");
    m_service.failNext(kStream, 503, "Service Unavailable");
    startStream();
    QTRY_COMPARE(t.streamState(), Twitter::StreamConnected);
    QList<int> delays;
    QList<int> statuses;
    for (const StateChange& c : qAsConst(m_changes)) {
        if (c.state == Twitter::StreamWaiting) {
            delays.append(c.reason.value(QStringLiteral("delay")).toInt());
            statuses.append(c.reason.value(QStringLiteral("httpStatus")).toInt());
        }
    }
    QCOMPARE(statuses, (QList<int> { 420, 503, 503 }));
    QCOMPARE(delays, (QList<int> { 60000, 5000, 10000 }));
    QCOMPARE(m_service.requestCount(kStream), 4);
    // The attempts' own failures reached the application as states only.
    QCOMPARE(m_client->recorder->count("networkRequestError"), 1);
    const QVariantMap rateLimited
        = m_client->recorder->of("networkRequestError").first().args.at(1).toMap();
    QCOMPARE(rateLimited.value(QStringLiteral("httpStatus")).toString(), QStringLiteral("420"));
    QVERIFY(rateLimited.contains(QStringLiteral("rateLimitReset")));
}

void TestStreamReconnect::acceptedAndClosedAtOnceIsStillAnOutage()
{
    Twitter& t = *m_client->twitter;
    cacheHomeTimeline();
    t.setStreamReconnect(true);
    int appId = -1;
    startStream(&appId);
    QTRY_VERIFY(m_client->recorder->count("streamObject") >= 1); // the friends list
    QSignalSpy outagesEnded(Tw::TwitterPrivate::get(&t)->streams, &Tw::StreamKeeper::reconnected);
    m_service.clearRequests();
    m_changes.clear();
    // Three attempts are accepted and closed at once, before anything is delivered.
    for (int i = 0; i < 3; ++i)
        m_service.failNext(kStream, 200, "");
    m_service.streamAbort();
    QTRY_COMPARE(m_service.requestCount(kStream), 4);
    QTRY_COMPARE(t.streamState(), Twitter::StreamConnected);
    QTRY_COMPARE(outagesEnded.count(), 1);
    // The waits kept growing: an accepted stream that delivers nothing is no recovery.
    QCOMPARE(waits(), (QList<int> { 250, 500, 750, 1000 }));
    const Tw::HomeCatchUp* catchUp = Tw::TwitterPrivate::get(&t)->catchUp;
    QTRY_VERIFY(!catchUp->isRunning());
    QVERIFY(m_client->markerAnswered());
    // One catch-up for the one outage, and the attempts' ends were states only.
    QCOMPARE(outagesEnded.count(), 1);
    QCOMPARE(m_service.requestCount("/1.1/statuses/home_timeline.json"), 1);
    const auto errors = m_client->recorder->of("networkRequestError");
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().args.at(0).toInt(), appId);
}

void TestStreamReconnect::newStartAfterStopStartsOver()
{
    Twitter& t = *m_client->twitter;
    // Real waits: the stream is stopped while waiting, so none of them passes.
    Tw::TwitterPrivate::get(&t)->streams->setTimeScale(1.0);
    t.setStreamReconnect(true);
    for (int i = 0; i < 2; ++i) {
        m_service.failNext(kStream, 503, "Service Unavailable");
        startStream();
        QTRY_COMPARE(t.streamState(), Twitter::StreamWaiting);
        QCOMPARE(m_changes.last().reason.value(QStringLiteral("delay")).toInt(), 5000);
        t.stopStreaming();
        QCOMPARE(t.streamState(), Twitter::StreamStopped);
        // Stopping is a change of state the application hears of.
        QCOMPARE(m_changes.last().state, Twitter::StreamStopped);
    }
    QCOMPARE(m_service.requestCount(kStream), 2);
}

void TestStreamReconnect::oneWarningPerOutage()
{
    Twitter& t = *m_client->twitter;
    WarningCount warnings;
    t.setStreamReconnect(true);
    startStream();
    QTRY_VERIFY(m_client->recorder->count("streamObject") >= 1);
    // Down long enough for several refused attempts.
    QSignalSpy back(&m_service, &LocalService::listeningAgain);
    m_service.refuseConnectionsFor(300);
    QVERIFY(back.wait(5000));
    QTRY_VERIFY(m_client->recorder->count("streamObject") >= 2); // delivering again
    QVERIFY(waits().size() >= 3);
    QCOMPARE(WarningCount::count(), 1);
    // A second outage is news again, once, whatever the attempts meet (the service's own
    // words included).
    m_service.failNext(
        kStream, 420, "{\"errors\":[{\"message\":\"Enhance Your Calm\",\"code\":420}]}");
    m_service.failNext(kStream, 503, "Service Unavailable");
    m_service.streamAbort();
    QTRY_VERIFY(m_client->recorder->count("streamObject") >= 3);
    QCOMPARE(WarningCount::count(), 2);
}

void TestStreamReconnect::catchUpPagesWithinTheWindow_data()
{
    QTest::addColumn<int>("posted");
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("delivered");
    QTest::newRow("a full page and a short one") << 250 << 2 << 250;
    QTest::newRow("more than the service keeps: 800 at most") << 1000 << 4 << 800;
}

void TestStreamReconnect::catchUpPagesWithinTheWindow()
{
    QFETCH(int, posted);
    QFETCH(int, pages);
    QFETCH(int, delivered);
    Twitter& t = *m_client->twitter;
    Recorder& rec = *m_client->recorder;
    int homeId = -1;
    QVariantList cached;
    QCOMPARE(t.retrieveTimelineResources(
                 &cached, &homeId, TimelineType::HomeTimeline, Args(), Twitter::CacheAndNetwork),
        Twitter::Ok);
    QTRY_COMPARE(rec.count("timelineUpdated", homeId), 1);
    QVariantList before;
    t.retrieveTimelineResources(&before, nullptr, TimelineType::HomeTimeline,
        Args { { QStringLiteral("count"), QStringLiteral("1") } }, Twitter::CacheOnly);
    const QString newestCached = idOf(before.first());
    QVariantList initial;
    t.retrieveTimelineResources(&initial, nullptr, TimelineType::HomeTimeline,
        Args { { QStringLiteral("count"), QStringLiteral("2000") } }, Twitter::CacheOnly);

    t.setStreamReconnect(true);
    startStream();
    QTRY_COMPARE(t.streamState(), Twitter::StreamConnected);
    QSignalSpy back(&m_service, &LocalService::listeningAgain);
    m_service.refuseConnectionsFor(200);
    QStringList ids;
    for (int i = 0; i < posted; ++i)
        ids.prepend(postWhileDown(QStringLiteral("missed %1 of %2").arg(i).arg(posted)));
    QVERIFY(!ids.contains(QString()));
    QVERIFY(back.wait(5000));
    m_service.clearRequests();
    const int before_ = rec.emissions.size();
    QTRY_COMPARE(m_service.requestCount("/1.1/statuses/home_timeline.json"), pages);
    // The catch-up asks for the next page as it takes one in: once it ends, no further page
    // comes.
    const Tw::HomeCatchUp* catchUp = Tw::TwitterPrivate::get(&t)->catchUp;
    QTRY_VERIFY_WITH_TIMEOUT(!catchUp->isRunning(), 30000);
    QCOMPARE(m_service.requestCount("/1.1/statuses/home_timeline.json"), pages);

    QStringList received;
    for (int i = before_; i < rec.emissions.size(); ++i) {
        const ClientTest::Emission& e = rec.emissions.at(i);
        if (e.signal != "timelineUpdated")
            continue;
        QCOMPARE(e.args.at(0).toInt(), int(TimelineType::HomeTimeline));
        for (const QVariant& tweet : e.args.at(1).toList())
            received.append(idOf(tweet));
    }
    // The newest first, no tweet twice, nothing at or below the cached one.
    QCOMPARE(received.size(), delivered);
    QCOMPARE(received, ids.mid(0, delivered));
    for (const LocalService::Request& r : m_service.requests()) {
        if (r.path == "/1.1/statuses/home_timeline.json")
            QCOMPARE(r.queryItem(QStringLiteral("since_id")), newestCached);
    }
    QVariantList stored;
    t.retrieveTimelineResources(&stored, nullptr, TimelineType::HomeTimeline,
        Args { { QStringLiteral("count"), QString::number(delivered) } }, Twitter::CacheOnly);
    QCOMPARE(idOf(stored.first()), ids.first());
    QCOMPARE(idOf(stored.last()), ids.at(delivered - 1));
    // When the window ran out before the cache, what was cached below the gap is gone; else
    // the cached tweets stay below the new ones.
    stored.clear();
    t.retrieveTimelineResources(&stored, nullptr, TimelineType::HomeTimeline,
        Args { { QStringLiteral("count"), QStringLiteral("2000") } }, Twitter::CacheOnly);
    const bool gap = posted > delivered;
    QCOMPARE(stored.size(), gap ? delivered : delivered + initial.size());
}

void TestStreamReconnect::catchUpKeepsWhatTheReturningStreamStored()
{
    Twitter& t = *m_client->twitter;
    cacheHomeTimeline();
    QVariantList initial;
    t.retrieveTimelineResources(&initial, nullptr, TimelineType::HomeTimeline,
        Args { { QStringLiteral("count"), QStringLiteral("2000") } }, Twitter::CacheOnly);
    QVERIFY(initial.size() > 1);

    t.setStreamReconnect(true);
    startStream();
    QTRY_VERIFY(m_client->recorder->count("streamObject") >= 1);
    const QByteArray home = "/1.1/statuses/home_timeline.json";
    m_service.clearRequests();
    m_service.holdNext(home);
    QSignalSpy back(&m_service, &LocalService::listeningAgain);
    m_service.refuseConnectionsFor(200);
    const QString missed = postWhileDown(QStringLiteral("missed while the stream was down"));
    QVERIFY(back.wait(5000));
    // The catch-up's page is on its way; meanwhile the returning stream brings a new tweet
    // and stores it above the cached ones.
    QTRY_COMPARE(m_service.heldCount(), 1);
    const QString fresh = postWhileDown(QStringLiteral("sent on the returning stream"));
    QTRY_VERIFY([&] {
        QVariantList now;
        t.retrieveTimelineResources(&now, nullptr, TimelineType::HomeTimeline,
            Args { { QStringLiteral("count"), QStringLiteral("1") } }, Twitter::CacheOnly);
        return !now.isEmpty() && idOf(now.first()) == fresh;
    }());
    // The page holds both; it meets the stream's tweet, which is no gap.
    m_service.releaseHeld();
    const Tw::HomeCatchUp* catchUp = Tw::TwitterPrivate::get(&t)->catchUp;
    QTRY_VERIFY(m_client->recorder->count("timelineUpdated") >= 2);
    QTRY_VERIFY(!catchUp->isRunning());
    QVERIFY(m_client->markerAnswered());

    QVariantList stored;
    t.retrieveTimelineResources(&stored, nullptr, TimelineType::HomeTimeline,
        Args { { QStringLiteral("count"), QStringLiteral("2000") } }, Twitter::CacheOnly);
    QStringList ids;
    for (const QVariant& tweet : qAsConst(stored))
        ids.append(idOf(tweet));
    QStringList expected { fresh, missed };
    for (const QVariant& tweet : qAsConst(initial))
        expected.append(idOf(tweet));
    QCOMPARE(ids, expected);
}

QTEST_MAIN(TestStreamReconnect)
#include "tst_streamreconnect.moc"
