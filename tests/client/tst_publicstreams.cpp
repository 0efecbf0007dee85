// The filtered and sampled streams through the facade, end to end against the local service:
// the requests on the wire, the predicates refused before sending, objects delivered apart
// from the account's cache, the service's notices, and each stream's own state.

#include "clienttestsupport.h"

#include "client/streamkeeper.h"
#include "client/twitter_p.h"

using ClientTest::Client;
using Tw::Twitter;
using Args = QMap<QString, QString>;

namespace {

// Upper bound in milliseconds for every wait on the local service or on recorded signals. The
// streams connect and deliver asynchronously, so each check polls until this runs out.
constexpr int kTimeout = 15000;

// Joins count copies of item with commas and numbers each copy when item holds a %1 placeholder.
// For example, repeated("w%1", 3) gives "w0,w1,w2", while a box without %1 is simply repeated. The
// predicate rows use it to build lists exactly at a limit and one item past it.
QString repeated(const QString& item, int count)
{
    QStringList items;
    for (int i = 0; i < count; ++i)
        items << (item.contains(QLatin1String("%1")) ? item.arg(i) : item);
    return items.join(QLatin1Char(','));
}

// Builds the JSON of a minimal tweet with the id given both as a number and as id_str, the given
// text, and a fixed user 77. The text is spliced in unescaped, so callers pass text with no quotes
// or backslashes.
QByteArray tweetJson(const QString& id, const QString& text)
{
    return QStringLiteral(R"({"created_at":"Wed Aug 27 13:08:45 +0000 2008","id":%1,"id_str":"%1",)"
                          R"("text":"%2","user":{"id":77,"id_str":"77","screen_name":"someone"}})")
        .arg(id, text)
        .toUtf8();
}

} // namespace

// Every test runs against one LocalService started once for the class and a fresh Client built in
// init(). The facade's streamStateChanged() and publicStreamObject() emissions are recorded into
// m_states and m_objects, which the helpers below filter by stream name or query id.
class TestPublicStreams : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void requestsOnTheWire();
    void predicates_data();
    void predicates();
    void objectsStayOutOfTheCache();
    void serviceNotices();
    void eachStreamKeepsItsOwnState();
    void reconnectsAfterTheServiceEndsIt();

private:
    //! The publicStreamObject() emissions of \a queryId: type and object.
    QList<QPair<int, QVariantMap>> objectsOf(int queryId) const;
    //! The reasons of streamStateChanged() naming \a stream, with their states.
    QList<QPair<int, QVariantMap>> statesOf(const QString& stream) const;
    // Waits until the service counts exactly count open public streams, and returns false if
    // kTimeout passes first.
    bool waitForOpen(int count);

    // Shared by every test in the class; init() clears its faults before each one.
    LocalService m_service;
    // Rebuilt in init() and released in cleanup(), so no query or stream of one test outlives it.
    QScopedPointer<Client> m_client;
    //! streamStateChanged(): state and reason; publicStreamObject(): id, type and object.
    QList<QPair<int, QVariantMap>> m_states;
    // One publicStreamObject() emission: the query id it arrived under, its type as an int, and
    // the single map its list carried.
    struct Object {
        int queryId;
        int type;
        QVariantMap object;
    };
    // Kept in emission order; objectsOf() selects from it by query id.
    QList<Object> m_objects;
};

void TestPublicStreams::initTestCase()
{
    // If the service fails to start, the whole class fails, with the service's error as the
    // message.
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
}

void TestPublicStreams::init()
{
    // Public-stream faults are switched off again because serviceNotices() turns them on.
    m_service.clearFaults();
    m_service.setPublicStreamFaults(false);
    m_client.reset(new Client);
    QVERIFY(m_client->make(&m_service));
    m_states.clear();
    m_objects.clear();
    // Both recorders are connected before the facade's init() below, and they are connected to
    // this object so they go away with the test object.
    connect(m_client->twitter.get(), &Twitter::streamStateChanged, this,
        [this](Twitter::StreamState state, const QVariantMap& reason) {
            m_states.append({ int(state), reason });
        });
    connect(m_client->twitter.get(), &Twitter::publicStreamObject, this,
        [this](int queryId, StreamObjectType::StreamObjectType type, const QVariantList& data) {
            // Each object must arrive alone in its list. A failing QCOMPARE here records the
            // failure and returns only from the lambda, so the object is not recorded.
            QCOMPARE(data.size(), 1);
            m_objects.append({ queryId, int(type), data.value(0).toMap() });
        });
    QVERIFY(m_client->twitter->init());
}

void TestPublicStreams::cleanup()
{
    // Stops both public streams and the user stream while the client still exists. The check
    // covers an init() that failed before the facade was made.
    if (m_client && m_client->twitter) {
        m_client->twitter->stopFilterStream();
        m_client->twitter->stopSampleStream();
        m_client->twitter->stopStreaming();
    }
    m_client.reset();
    // Waits until the service has seen every public connection close, so a stream left by one test
    // cannot deliver into the next.
    QTRY_COMPARE_WITH_TIMEOUT(m_service.openPublicStreams(), 0, kTimeout);
}

// Keeps m_objects' order. For example, with objects under ids 3, 4 and 3, objectsOf(3) returns the
// first and the third.
QList<QPair<int, QVariantMap>> TestPublicStreams::objectsOf(int queryId) const
{
    QList<QPair<int, QVariantMap>> found;
    for (const Object& o : m_objects) {
        if (o.queryId == queryId)
            found.append({ o.type, o.object });
    }
    return found;
}

// A state belongs to a stream when its reason's "stream" entry equals the name ("filter", "sample"
// or "user"). Reasons without that entry match none of those names.
QList<QPair<int, QVariantMap>> TestPublicStreams::statesOf(const QString& stream) const
{
    QList<QPair<int, QVariantMap>> found;
    for (const auto& state : m_states) {
        if (state.second.value(QStringLiteral("stream")).toString() == stream)
            found.append(state);
    }
    return found;
}

bool TestPublicStreams::waitForOpen(int count)
{
    // Polls the service's count of open public streams. A count that passes the target and falls
    // back still succeeds once it equals count.
    return QTest::qWaitFor([&] { return m_service.openPublicStreams() == count; }, kTimeout);
}

void TestPublicStreams::requestsOnTheWire()
{
    Twitter& t = *m_client->twitter;
    QList<LocalService::Request> requests;
    // Owns the connection below. It is destroyed when the test returns, which disconnects the
    // lambda that captures requests by reference.
    QObject watching;
    connect(
        &m_service, &LocalService::requestReceived, &watching, [&](const LocalService::Request& r) {
            // Only requests to the two public-stream paths are kept; anything else the client
            // sends meanwhile is ignored.
            if (r.path.startsWith("/1.1/statuses/filter")
                || r.path.startsWith("/1.1/statuses/sample"))
                requests.append(r);
        });
    int filterId = -1;
    int sampleId = -1;
    // Reserved characters and UTF-8 in a form body must be signed as they are sent.
    const Args filter { { QStringLiteral("track"), QStringLiteral("café au lait,a+b&c") },
        { QStringLiteral("language"), QStringLiteral("fr") },
        { QStringLiteral("stall_warnings"), QStringLiteral("true") } };
    // The filter stream is started first, so its query id must be the lower of the two.
    QCOMPARE(t.startFilterStream(filter, &filterId), Twitter::Ok);
    QCOMPARE(t.startSampleStream(
                 Args { { QStringLiteral("language"), QStringLiteral("en") } }, &sampleId),
        Twitter::Ok);
    QVERIFY(filterId >= 0 && sampleId > filterId);
    // Both connections must be open on the service before their requests are inspected; otherwise
    // requests could still hold fewer than two entries.
    QVERIFY(waitForOpen(2));
    QCOMPARE(requests.size(), 2);
    // The two connections race: the requests are told apart by their paths.
    if (requests.at(0).path.endsWith("sample.json"))
        requests.swapItemsAt(0, 1);

    // The filter stream is a POST with its predicates in the form body, while delimited=length
    // stays in the query string.
    const LocalService::Request& post = requests.at(0);
    QCOMPARE(post.method, QByteArray("POST"));
    QCOMPARE(post.path, QByteArray("/1.1/statuses/filter.json"));
    QCOMPARE(post.rawQuery, QByteArray("delimited=length"));
    QVERIFY(post.headers.value("content-type").startsWith("application/x-www-form-urlencoded"));
    // The service checks the signature against the body as it was received. A body encoded
    // differently from the one that was signed fails here, along with the reason.
    QVERIFY2(post.signatureValid, qPrintable(post.signatureProblem));
    // The value is compared fully decoded, so the "+" and "&" in the track value must come back as
    // literal characters, not as a space or a separator.
    QUrlQuery body(QString::fromLatin1(post.body));
    QCOMPARE(body.queryItemValue(QStringLiteral("track"), QUrl::FullyDecoded),
        QStringLiteral("café au lait,a+b&c"));
    QCOMPARE(body.queryItemValue(QStringLiteral("language")), QStringLiteral("fr"));
    QCOMPARE(body.queryItemValue(QStringLiteral("stall_warnings")), QStringLiteral("true"));

    // The sample stream is a GET: every parameter, delimited=length included, is in the query
    // string, and the body is empty.
    const LocalService::Request& get = requests.at(1);
    QCOMPARE(get.method, QByteArray("GET"));
    QCOMPARE(get.path, QByteArray("/1.1/statuses/sample.json"));
    QVERIFY(get.body.isEmpty());
    QCOMPARE(get.queryItem(QStringLiteral("language")), QStringLiteral("en"));
    QCOMPARE(get.queryItem(QStringLiteral("delimited")), QStringLiteral("length"));
    QVERIFY2(get.signatureValid, qPrintable(get.signatureProblem));

    // Each runs once; the user stream runs beside them.
    int again = 0;
    // Starting a public stream that is already running returns StreamRunning and writes -2 as the
    // id, not a new query id.
    QCOMPARE(t.startFilterStream(filter, &again), Twitter::StreamRunning);
    QCOMPARE(again, -2);
    QCOMPARE(t.startSampleStream(Args(), &again), Twitter::StreamRunning);
    // The user stream is separate: it still starts, and the service counts its connection apart
    // from the two public ones.
    QCOMPARE(t.startStreaming(Args(), &again), Twitter::Ok);
    QTRY_COMPARE_WITH_TIMEOUT(m_service.openStreams(), 1, kTimeout);
    QCOMPARE(m_service.openPublicStreams(), 2);
}

// Each row pairs a set of filter parameters with whether filterStreamProblem() accepts it. The
// sizes sit on either side of a limit: 400 track phrases, 60 bytes of UTF-8 per phrase, 5000
// follow ids, and 25 location boxes.
void TestPublicStreams::predicates_data()
{
    QTest::addColumn<Args>("args");
    QTest::addColumn<bool>("accepted");

    const QString track = QStringLiteral("track");
    const QString follow = QStringLiteral("follow");
    const QString locations = QStringLiteral("locations");
    // One box is four comma-separated numbers, so repeated(box, 25) joins 100 numbers.
    const QString box = QStringLiteral("-122.75,36.8,-121.75,37.8");
    // 60 bytes of UTF-8 in 30 characters, and one character more.
    const QString sixtyBytes = QString(30, QChar(0xe9));

    // The rows show that a set without track, follow or locations is refused, even when it has a
    // language.
    QTest::newRow("nothing to filter") << Args {} << false;
    QTest::newRow("only a language")
        << Args { { QStringLiteral("language"), QStringLiteral("en") } } << false;
    QTest::newRow("empty track") << Args { { track, QString() } } << false;
    // One blank phrase between commas spoils the set, even though the other phrases are valid.
    QTest::newRow("blank phrase") << Args { { track, QStringLiteral("a, ,b") } } << false;
    QTest::newRow("400 phrases") << Args { { track, repeated(QStringLiteral("w%1"), 400) } }
                                 << true;
    QTest::newRow("401 phrases") << Args { { track, repeated(QStringLiteral("w%1"), 401) } }
                                 << false;
    QTest::newRow("phrase of 60 bytes") << Args { { track, sixtyBytes } } << true;
    QTest::newRow("phrase of 62 bytes in 31 characters")
        << Args { { track, sixtyBytes + QChar(0xe9) } } << false;
    // repeated("1%1", n) yields all-digit ids "10", "11", and so on, unlike "someone" in the row
    // below.
    QTest::newRow("5000 ids") << Args { { follow, repeated(QStringLiteral("1%1"), 5000) } } << true;
    QTest::newRow("5001 ids") << Args { { follow, repeated(QStringLiteral("1%1"), 5001) } }
                              << false;
    QTest::newRow("id that is a name")
        << Args { { follow, QStringLiteral("12,someone") } } << false;
    QTest::newRow("25 boxes") << Args { { locations, repeated(box, 25) } } << true;
    QTest::newRow("26 boxes") << Args { { locations, repeated(box, 26) } } << false;
    QTest::newRow("box of three numbers")
        << Args { { locations, QStringLiteral("1,2,3") } } << false;
    // An empty follow is refused even next to a valid track.
    QTest::newRow("track and an empty follow")
        << Args { { track, QStringLiteral("x") }, { follow, QString() } } << false;
}

void TestPublicStreams::predicates()
{
    QFETCH(Args, args);
    QFETCH(bool, accepted);
    Twitter& t = *m_client->twitter;
    // Counts filter requests that reach the service; a refused set must produce none.
    int sent = 0;
    QObject watching;
    connect(&m_service, &LocalService::requestReceived, &watching,
        [&](const LocalService::Request& r) { sent += r.path == "/1.1/statuses/filter.json"; });

    // Starts as 42 so a refusal is seen to overwrite it with -1.
    int queryId = 42;
    const Twitter::ReturnCode code = t.startFilterStream(args, &queryId);
    // The static check and startFilterStream() agree: the problem text is empty exactly for the
    // accepted rows.
    QCOMPARE(Twitter::filterStreamProblem(args).isEmpty(), accepted);
    if (!accepted) {
        QCOMPARE(code, Twitter::InvalidArguments);
        QCOMPARE(queryId, -1);
        QCOMPARE(t.streamState(), Twitter::StreamStopped);
        QVERIFY(m_client->markerAnswered());
        QCOMPARE(sent, 0);
        // A refused set is rejected before any state change, so no "filter" state was emitted.
        QVERIFY(statesOf(QStringLiteral("filter")).isEmpty());
        return;
    }
    QCOMPARE(code, Twitter::Ok);
    QVERIFY(queryId >= 0);
    // An accepted set goes out as exactly one request.
    QVERIFY(waitForOpen(1));
    QCOMPARE(sent, 1);
}

void TestPublicStreams::objectsStayOutOfTheCache()
{
    Twitter& t = *m_client->twitter;
    int filterId = -1;
    int sampleId = -1;
    QCOMPARE(t.startFilterStream(
                 Args { { QStringLiteral("track"), QStringLiteral("kiwi") } }, &filterId),
        Twitter::Ok);
    QCOMPARE(t.startSampleStream(Args(), &sampleId), Twitter::Ok);
    // Both connections must be open before the service is told to send on them.
    QVERIFY(waitForOpen(2));

    // A tweet of the world, on the sampled stream only.
    m_service.publicStreamSendMessage(
        tweetJson(QStringLiteral("9100000000000000001"), QStringLiteral("from afar")),
        QStringLiteral("sample"));
    // The sampled stranger's tweet arrives under the sample stream's query id. The filter count of
    // 1 checked below shows it never reached the filter.
    QTRY_COMPARE_WITH_TIMEOUT(objectsOf(sampleId).size(), 1, kTimeout);
    QCOMPARE(objectsOf(sampleId).first().first, int(StreamObjectType::Tweet));
    QCOMPARE(objectsOf(sampleId).first().second.value(QStringLiteral("id_str")).toString(),
        QStringLiteral("9100000000000000001"));

    // A status the account writes matches the filter and reaches both.
    int writeId = -1;
    // The millisecond time makes the text different on every run, so the status matched below is
    // the one written now.
    const QString text = QStringLiteral("A kiwi at %1").arg(QDateTime::currentMSecsSinceEpoch());
    QCOMPARE(t.writeStatus(Args { { QStringLiteral("status"), text } }, &writeId), Twitter::Ok);
    // The status contains "kiwi", which matches the filter's track.
    QTRY_COMPARE_WITH_TIMEOUT(objectsOf(filterId).size(), 1, kTimeout);
    // On the sample stream it follows the stranger's tweet as the second object.
    QTRY_COMPARE_WITH_TIMEOUT(objectsOf(sampleId).size(), 2, kTimeout);
    QCOMPARE(objectsOf(filterId).first().second.value(QStringLiteral("text")).toString(), text);

    // Nothing of the stranger's tweet reached the account's cache or the user-stream signal.
    QVERIFY(m_client->markerAnswered());
    // Public objects travel only on publicStreamObject(); the user-stream signal, recorded as
    // "streamObject", fired zero times.
    QCOMPARE(m_client->recorder->count("streamObject"), 0);
    QVariantList cached;
    int unused = -1;
    // CacheOnly reads the stored home timeline without a request. Any copy of the stranger's tweet
    // in the cache would therefore show up in cached.
    t.retrieveTimelineResources(
        &cached, &unused, TimelineType::HomeTimeline, Args(), Twitter::CacheOnly);
    for (const QVariant& tweet : qAsConst(cached))
        QVERIFY(tweet.toMap().value(QStringLiteral("id_str")).toString()
            != QLatin1String("9100000000000000001"));
}

void TestPublicStreams::serviceNotices()
{
    Twitter& t = *m_client->twitter;
    int filterId = -1;
    int sampleId = -1;
    QCOMPARE(t.startFilterStream(
                 Args { { QStringLiteral("follow"), QStringLiteral("1,2") } }, &filterId),
        Twitter::Ok);
    QCOMPARE(t.startSampleStream(Args(), &sampleId), Twitter::Ok);
    QVERIFY(waitForOpen(2));

    // From here on, the service adds notices to its public streams. The expected list below shows
    // a limit notice and a stall warning after the written status.
    m_service.setPublicStreamFaults(true);
    // Sent without a stream name, unlike the call above that names "sample", so it reaches the
    // filter stream too.
    m_service.publicStreamSendMessage(
        "{\"delete\":{\"status\":{\"id\":1234,\"id_str\":\"1234\",\"user_id\":3,"
        "\"user_id_str\":\"3\"}}}");
    int writeId = -1;
    QCOMPARE(t.writeStatus(
                 Args { { QStringLiteral("status"), QStringLiteral("hello world") } }, &writeId),
        Twitter::Ok);
    // The expected arrival order on the sample stream: the deletion, the status written above,
    // then the two notices.
    const QList<int> expected { StreamObjectType::DeletedTweet, StreamObjectType::Tweet,
        StreamObjectType::Limit, StreamObjectType::StallWarning };
    // Recomputed on every poll, because objectsOf() copies m_objects as it is at the time of the
    // call.
    const auto types = [&] {
        QList<int> out;
        for (const auto& o : objectsOf(sampleId))
            out << o.first;
        return out;
    };
    // Polls until this exact sequence has arrived; an extra or reordered object keeps it failing
    // until kTimeout.
    QTRY_COMPARE_WITH_TIMEOUT(types(), expected, kTimeout);
    // Index 2 is the Limit notice in the expected order, and its limit.track count must be above
    // zero.
    const QVariantMap limit = objectsOf(sampleId).at(2).second;
    QVERIFY(
        limit.value(QStringLiteral("limit")).toMap().value(QStringLiteral("track")).toInt() > 0);
    const QVariantMap warning
        = objectsOf(sampleId).at(3).second.value(QStringLiteral("warning")).toMap();
    // Index 3 is the stall warning, with the code FALLING_BEHIND.
    QCOMPARE(warning.value(QStringLiteral("code")).toString(), QStringLiteral("FALLING_BEHIND"));
    // The deletion concerned a stranger's tweet: the account's bookkeeping is untouched.
    QCOMPARE(objectsOf(filterId).size(), 1);
    // The filter stream's only object is the deletion; the written status did not reach it.
    QCOMPARE(objectsOf(filterId).first().first, int(StreamObjectType::DeletedTweet));

    // A disconnect message arrives before the stream's end; only that stream ends.
    m_service.publicStreamDisconnect(7, QStringLiteral("admin logout"), QStringLiteral("sample"));
    // The disconnect with code 7 ends only the sample query, with one networkRequestError under
    // its id.
    QTRY_COMPARE_WITH_TIMEOUT(
        m_client->recorder->count("networkRequestError", sampleId), 1, kTimeout);
    // The disconnect notice itself was delivered as the stream's last object, and its code arrives
    // as the string "7".
    const auto last = objectsOf(sampleId).last();
    QCOMPARE(last.first, int(StreamObjectType::Disconnect));
    QCOMPARE(last.second.value(QStringLiteral("disconnect")).toMap().value(QStringLiteral("code")),
        QVariant(QStringLiteral("7")));
    // The sample stream's last state becomes StreamStopped; reconnecting is not switched on in
    // this test.
    QTRY_COMPARE_WITH_TIMEOUT(
        statesOf(QStringLiteral("sample")).last().first, int(Twitter::StreamStopped), kTimeout);
    // Only the filter connection stays open, still connected and with no error.
    QCOMPARE(m_service.openPublicStreams(), 1);
    QCOMPARE(statesOf(QStringLiteral("filter")).last().first, int(Twitter::StreamConnected));
    QCOMPARE(m_client->recorder->count("networkRequestError", filterId), 0);
}

void TestPublicStreams::eachStreamKeepsItsOwnState()
{
    Twitter& t = *m_client->twitter;
    int filterId = -1;
    int sampleId = -1;
    int userId = -1;
    QCOMPARE(
        t.startFilterStream(Args { { QStringLiteral("track"), QStringLiteral("x") } }, &filterId),
        Twitter::Ok);
    QCOMPARE(t.startSampleStream(Args(), &sampleId), Twitter::Ok);
    QCOMPARE(t.startStreaming(Args(), &userId), Twitter::Ok);
    // The three streams' states are told apart by the "stream" entry of each reason.
    for (const QString& stream :
        { QStringLiteral("filter"), QStringLiteral("sample"), QStringLiteral("user") }) {
        // Waits until each stream's latest state is StreamConnected, then checks every reason it
        // emitted on the way up.
        QTRY_VERIFY_WITH_TIMEOUT(!statesOf(stream).isEmpty()
                && statesOf(stream).last().first == Twitter::StreamConnected,
            kTimeout);
        // On the way up a reason names the stream and nothing else.
        for (const auto& state : statesOf(stream))
            QCOMPARE(state.second.keys(), QStringList { QStringLiteral("stream") });
    }

    // Stopping one ends that one alone, quietly.
    t.stopSampleStream();
    // The stopped state is emitted during stopSampleStream() itself, so it is checked with no
    // wait.
    QCOMPARE(statesOf(QStringLiteral("sample")).last().first, int(Twitter::StreamStopped));
    QVERIFY(waitForOpen(1));
    // The facade's streamState() stays StreamConnected after the sample stream stops.
    QCOMPARE(t.streamState(), Twitter::StreamConnected);
    QCOMPARE(statesOf(QStringLiteral("filter")).last().first, int(Twitter::StreamConnected));
    // A stop that the application asks for emits no networkRequestError on any query.
    QCOMPARE(m_client->recorder->count("networkRequestError"), 0);

    // The user stream's end leaves the public one open, and its objects go their own way.
    t.stopStreaming();
    // The user stream's connection is counted by openStreams(), separately from
    // openPublicStreams().
    QTRY_COMPARE_WITH_TIMEOUT(m_service.openStreams(), 0, kTimeout);
    // Sent without a stream name. "x marks" matches the filter's track "x", and the sample
    // connection is already closed.
    m_service.publicStreamSendMessage(tweetJson(QStringLiteral("55"), QStringLiteral("x marks")));
    QTRY_COMPARE_WITH_TIMEOUT(objectsOf(filterId).size(), 1, kTimeout);
    QCOMPARE(objectsOf(sampleId).size(), 0);
}

void TestPublicStreams::reconnectsAfterTheServiceEndsIt()
{
    Twitter& t = *m_client->twitter;
    // Sets the filter streams' time scale to 0.001, so the wait before reconnecting ends well
    // within kTimeout.
    Tw::TwitterPrivate::get(&t)->filterStreams->setTimeScale(0.001);
    // Reconnecting must be on for the stream to come back after the service closes it.
    t.setStreamReconnect(true);
    int filterId = -1;
    QCOMPARE(
        t.startFilterStream(Args { { QStringLiteral("track"), QStringLiteral("x") } }, &filterId),
        Twitter::Ok);
    QVERIFY(waitForOpen(1));
    QTRY_COMPARE_WITH_TIMEOUT(
        statesOf(QStringLiteral("filter")).last().first, int(Twitter::StreamConnected), kTimeout);

    // The service closes the public connection. The client reports one error under filterId and
    // then connects again.
    m_service.publicStreamClose();
    QTRY_VERIFY_WITH_TIMEOUT(m_client->recorder->count("networkRequestError", filterId) == 1
            && statesOf(QStringLiteral("filter")).last().first == Twitter::StreamConnected,
        kTimeout);
    QList<int> seen;
    for (const auto& state : statesOf(QStringLiteral("filter")))
        seen << state.first;
    // The full sequence: connecting, connected, a wait after the close, then a second connection
    // that succeeds.
    QCOMPARE(seen,
        (QList<int> { Twitter::StreamConnecting, Twitter::StreamConnected, Twitter::StreamWaiting,
            Twitter::StreamConnecting, Twitter::StreamConnected }));
    // The third state is the wait, and its reason carries the delay before the next attempt.
    const QVariantMap waiting = statesOf(QStringLiteral("filter")).at(2).second;
    QVERIFY(waiting.contains(QStringLiteral("delay")));
    // The closed connection is gone and exactly one new one is open.
    QVERIFY(m_service.openPublicStreams() == 1);

    // The reopened stream delivers under the id the application never received.
    m_service.publicStreamSendMessage(tweetJson(QStringLiteral("56"), QStringLiteral("x again")));
    // Nothing had been delivered before this message, so it is the test's first object.
    QTRY_COMPARE_WITH_TIMEOUT(m_objects.size(), 1, kTimeout);
    // Its query id is greater than filterId, so the reconnect created a new query.
    QVERIFY(m_objects.first().queryId > filterId);
}

QTEST_GUILESS_MAIN(TestPublicStreams)
#include "tst_publicstreams.moc"
