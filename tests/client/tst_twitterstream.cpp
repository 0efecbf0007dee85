// The user stream through the facade, end to end against the local service: starting and
// stopping, the cache kept in step with what the stream reports, every object delivered, and
// the end of a stream reported with its query id.

#include "clienttestsupport.h"

using ClientTest::Client;
using Tw::Twitter;
using Args = QMap<QString, QString>;

namespace {

// Milliseconds each QTRY wait allows, 15 seconds, for the stream and the cache to catch up.
constexpr int kTimeout = 15000;

// Builds a minimal tweet; %1 fills both id and id_str so they agree, and extra is pasted after the
// user object, before the closing brace, so it must begin with a comma, as in
// ,"retweeted_status":{...}.
QByteArray tweetJson(const QString& id, const QString& text, const QString& userId,
    const QString& screenName, const QByteArray& extra = QByteArray())
{
    return QStringLiteral(
        R"({"created_at":"Wed Aug 27 13:08:45 +0000 2008","id":%1,"id_str":"%1","text":"%2",)"
        R"("favorited":false,"user":{"id":%3,"id_str":"%3","screen_name":"%4","name":"%4",)"
        R"("created_at":"Wed Aug 27 13:08:45 +0000 2008"}%5})")
        .arg(id, text, userId, screenName, QString::fromUtf8(extra))
        .toUtf8();
}

// Keeps the order of the list, so a comparison with it also checks the order of the timeline.
QStringList ids(const QVariantList& tweets)
{
    QStringList result;
    for (const QVariant& t : tweets)
        result.append(t.toMap().value(QStringLiteral("id")).toString());
    return result;
}

} // namespace

class TestTwitterStream : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void startStopRestart();
    void postedTweetArrivesAndEntersHomeTimeline();
    void streamMessagesChangeCache();
    void compatibleTweetsUnfolded();
    void endOfStreamReported();

private:
    int startAndWaitForFriends();
    QVariantList homeTimeline();
    int streamCount(int kind) const;

    LocalService m_service;
    QScopedPointer<Client> m_client;
};

void TestTwitterStream::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
}

void TestTwitterStream::init()
{
    // Faults set for one test, such as a failNext not yet consumed, must not reach the next.
    m_service.clearFaults();
    m_client.reset(new Client);
    QVERIFY(m_client->make(&m_service));
}

// Streaming is stopped before the client is destroyed, then the wait for zero open streams on the
// service side keeps one test's stream from showing up in the next; the twitter check covers an
// init() whose make() failed.
void TestTwitterStream::cleanup()
{
    if (m_client && m_client->twitter)
        m_client->twitter->stopStreaming();
    m_client.reset();
    QTRY_COMPARE_WITH_TIMEOUT(m_service.openStreams(), 0, kTimeout);
}

// Counts recorded streamObject emissions whose first argument, the object kind, equals kind.
int TestTwitterStream::streamCount(int kind) const
{
    int n = 0;
    for (const auto& e : m_client->recorder->of("streamObject")) {
        if (e.args.value(0).toInt() == kind)
            ++n;
    }
    return n;
}

// Returns the stream's query id once a Friends object has arrived, the sign that the stream is
// open and delivering; returns -1 if the start is refused or nothing arrives within kTimeout.
int TestTwitterStream::startAndWaitForFriends()
{
    int queryId = -1;
    if (m_client->twitter->startStreaming(Args(), &queryId) != Twitter::Ok)
        return -1;
    // QTRY macros return from the enclosing function on failure, which needs a void function; the
    // lambda supplies one, and the recheck below turns a timeout into -1.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(streamCount(StreamObjectType::Friends) > 0, kTimeout); }();
    return streamCount(StreamObjectType::Friends) > 0 ? queryId : -1;
}

// A CacheOnly read, so the list holds only what the client has stored; the query id it hands out
// is not used.
QVariantList TestTwitterStream::homeTimeline()
{
    QVariantList list;
    int unused = -1;
    m_client->twitter->retrieveTimelineResources(
        &list, &unused, TimelineType::HomeTimeline, Args(), Twitter::CacheOnly);
    return list;
}

void TestTwitterStream::startStopRestart()
{
    Twitter& t = *m_client->twitter;
    int queryId = 17;
    // Before init() a start is refused with NotReady and the query id is left as it was, 17
    // staying 17.
    QCOMPARE(t.startStreaming(Args(), &queryId), Twitter::NotReady);
    QCOMPARE(queryId, 17);
    t.stopStreaming(); // harmless before init()
    QVERIFY(t.init());

    Client anonymous;
    QVERIFY(anonymous.make(&m_service, true));
    QVERIFY(anonymous.twitter->init());
    // The client made with make(..., true) initialises but is still refused streaming with
    // NotReady.
    QCOMPARE(anonymous.twitter->startStreaming(Args(), &queryId), Twitter::NotReady);

    const int first = startAndWaitForFriends();
    QVERIFY(first >= 0);
    QCOMPARE(m_service.openStreams(), 1);
    // A second start while a stream runs returns StreamRunning and writes -2 into the query id.
    QCOMPARE(t.startStreaming(Args(), &queryId), Twitter::StreamRunning);
    QCOMPARE(queryId, -2);

    // Stopping is a change of state the application hears of, once; the reason names the
    // stream and nothing else.
    QList<Twitter::StreamState> states;
    const QMetaObject::Connection watch = connect(&t, &Twitter::streamStateChanged, this,
        [&](Twitter::StreamState state, const QVariantMap& reason) {
            QCOMPARE(
                reason, (QVariantMap { { QStringLiteral("stream"), QStringLiteral("user") } }));
            states.append(state);
        });
    // Stopping twice in a row: the comparison below expects exactly one StreamStopped, so the
    // second stop emits nothing.
    t.stopStreaming();
    t.stopStreaming();
    disconnect(watch);
    QCOMPARE(states, QList<Twitter::StreamState> { Twitter::StreamStopped });
    QTRY_COMPARE_WITH_TIMEOUT(m_service.openStreams(), 0, kTimeout);
    int second = -1;
    // After a stop a new start is accepted and gets an id greater than the first stream's.
    QCOMPARE(t.startStreaming(Args(), &second), Twitter::Ok);
    QVERIFY(second > first);
    QTRY_COMPARE_WITH_TIMEOUT(m_service.openStreams(), 1, kTimeout);
}

void TestTwitterStream::postedTweetArrivesAndEntersHomeTimeline()
{
    Twitter& t = *m_client->twitter;
    QVERIFY(t.init());
    QVERIFY(startAndWaitForFriends() >= 0);

    // The timestamp makes the text unique, so no tweet streamed in an earlier run can match it.
    const QString text = QStringLiteral("Streamed at %1").arg(QDateTime::currentMSecsSinceEpoch());
    int queryId = -1;
    QCOMPARE(t.writeStatus(Args { { QStringLiteral("status"), text } }, &queryId), Twitter::Ok);
    // The status must be written, seen through statusWritten for this query id, before its arrival
    // on the stream is awaited.
    QTRY_VERIFY_WITH_TIMEOUT(m_client->recorder->count("statusWritten", queryId) == 1, kTimeout);

    auto streamed = [&] {
        for (const auto& e : m_client->recorder->of("streamObject")) {
            // A streamObject's first argument is its kind and its second a list whose first
            // element is the tweet map.
            if (e.args.value(0).toInt() == StreamObjectType::Tweet
                && e.args.value(1)
                        .toList()
                        .value(0)
                        .toMap()
                        .value(QStringLiteral("text"))
                        .toString()
                    == text)
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(streamed(), kTimeout);
    // Once the stream has delivered the tweet, the cached home timeline begins with it.
    const QVariantList home = homeTimeline();
    QVERIFY(!home.isEmpty());
    QCOMPARE(home.first().toMap().value(QStringLiteral("text")).toString(), text);
}

void TestTwitterStream::streamMessagesChangeCache()
{
    Twitter& t = *m_client->twitter;
    QVERIFY(t.init());
    QVERIFY(startAndWaitForFriends() >= 0);
    // Counts the objects already delivered, friends among them, so the wait below counts only the
    // two tweets sent here.
    const int before = m_client->recorder->count("streamObject");

    // A tweet from a friend, then a retweet of it: one home entry, marked with the retweet.
    m_service.streamSendMessage(tweetJson(QStringLiteral("9000000000000000001"),
        QStringLiteral("original"), QStringLiteral("501"), QStringLiteral("streamfriend")));
    QTRY_COMPARE_WITH_TIMEOUT(
        ids(homeTimeline()), QStringList(QStringLiteral("9000000000000000001")), kTimeout);
    // The retweet is by the account itself and nests the original; the home timeline must still
    // hold only the original id, with current_user_retweet naming 9000000000000000002.
    m_service.streamSendMessage(tweetJson(QStringLiteral("9000000000000000002"),
        QStringLiteral("RT original"), LocalService::accountId(), LocalService::screenName(),
        ",\"retweeted_status\":"
            + tweetJson(QStringLiteral("9000000000000000001"), QStringLiteral("original"),
                QStringLiteral("501"), QStringLiteral("streamfriend"))));
    QTRY_COMPARE_WITH_TIMEOUT(m_client->recorder->count("streamObject"), before + 2, kTimeout);
    QVariantList home = homeTimeline();
    QCOMPARE(ids(home), QStringList(QStringLiteral("9000000000000000001")));
    QCOMPARE(home.first()
                 .toMap()
                 .value(QStringLiteral("current_user_retweet"))
                 .toMap()
                 .value(QStringLiteral("id"))
                 .toString(),
        QStringLiteral("9000000000000000002"));

    // Favourite and unfavourite events carry the tweet; the cache follows them.
    const QByteArray liked = tweetJson(QStringLiteral("9000000000000000001"),
        QStringLiteral("original"), QStringLiteral("501"), QStringLiteral("streamfriend"))
                                 .replace("\"favorited\":false", "\"favorited\":true");
    const QByteArray source = R"({"id":1,"id_str":"1","screen_name":"quillnest"})";
    const QByteArray target = R"({"id":501,"id_str":"501","screen_name":"streamfriend"})";
    // The favourite event carries the tweet with favorited true as its target_object; the cached
    // entry's flag follows it, and toString() of a bool gives "true" or "false".
    m_service.streamSendMessage("{\"event\":\"favorite\",\"source\":" + source
        + ",\"target\":" + target + ",\"target_object\":" + liked + "}");
    QTRY_COMPARE_WITH_TIMEOUT(
        homeTimeline().value(0).toMap().value(QStringLiteral("favorited")).toString(),
        QStringLiteral("true"), kTimeout);
    m_service.streamSendMessage("{\"event\":\"unfavorite\",\"source\":" + source
        + ",\"target\":" + target + ",\"target_object\":" + liked + "}");
    QTRY_COMPARE_WITH_TIMEOUT(
        homeTimeline().value(0).toMap().value(QStringLiteral("favorited")).toString(),
        QStringLiteral("false"), kTimeout);

    // A follow event records the new follower.
    m_service.streamSendMessage(
        "{\"event\":\"follow\",\"source\":" + target + ",\"target\":" + source + "}");
    QTRY_COMPARE_WITH_TIMEOUT(streamCount(StreamObjectType::Follow), 1, kTimeout);
    QVariantList followers;
    int unused = -1;
    // A CacheOnly read of the account's follower ids must now hold exactly the one follower the
    // event recorded.
    QCOMPARE(t.retrieveFaFResources(&followers, FriendsFollowersType::FollowersIds,
                 Args { { QStringLiteral("screen_name"), LocalService::screenName() } }, &unused,
                 Twitter::CacheOnly),
        Twitter::Ok);
    QCOMPARE(followers.size(), 1);
    QCOMPARE(followers.first().toMap().value(QStringLiteral("screen_name")).toString(),
        QStringLiteral("streamfriend"));

    // A deletion notice removes the tweet and is still delivered.
    m_service.streamSendMessage(
        R"({"delete":{"status":{"id":9000000000000000001,"id_str":"9000000000000000001","user_id":501,"user_id_str":"501"}}})");
    // Once the DeletedTweet object is delivered, the home timeline, whose only tweet was the
    // deleted one, is empty.
    QTRY_COMPARE_WITH_TIMEOUT(streamCount(StreamObjectType::DeletedTweet), 1, kTimeout);
    QCOMPARE(homeTimeline().size(), 0);
}

void TestTwitterStream::compatibleTweetsUnfolded()
{
    Twitter& t = *m_client->twitter;
    QVERIFY(t.init());
    QVERIFY(startAndWaitForFriends() >= 0);

    // The stream's form of a long tweet that quotes another long one: shortened texts, the
    // whole tweets in "extended_tweet".
    const QString whole = QStringLiteral("A whole text, longer than the short form lets through: ")
        + QString(120, QLatin1Char('x')) + QStringLiteral(" #end");
    const QString quotedWhole
        = QStringLiteral("The quoted tweet's whole text ") + QString(130, QLatin1Char('q'));
    // Builds the extended_tweet fragment: the whole text as full_text and a display range of [0,
    // length], %1 filled by the first arg() and %2 by the second.
    const auto extended = [](const QString& text) {
        return QStringLiteral(R"(,"truncated":true,"extended_tweet":{"full_text":"%1",)"
                              R"("display_text_range":[0,%2],"entities":{"hashtags":[],"urls":[],)"
                              R"("user_mentions":[]}})")
            .arg(text)
            .arg(text.size())
            .toUtf8();
    };
    // The short form is the first 139 characters plus an ellipsis, U+2026, 140 characters in all,
    // with the whole text only inside extended_tweet.
    const QByteArray quoted
        = tweetJson(QStringLiteral("9000000000000000011"), quotedWhole.left(139) + QChar(0x2026),
            QStringLiteral("502"), QStringLiteral("quoted"), extended(quotedWhole));
    m_service.streamSendMessage(tweetJson(QStringLiteral("9000000000000000012"),
        whole.left(139) + QChar(0x2026), QStringLiteral("501"), QStringLiteral("streamfriend"),
        extended(whole)
            + R"(,"is_quote_status":true,"quoted_status_id_str":"9000000000000000011","quoted_status":)"
            + quoted));

    // Finds the streamed tweet by its id_str among the recorded objects; an empty map means it has
    // not arrived yet.
    const auto delivered = [&] {
        for (const auto& e : m_client->recorder->of("streamObject")) {
            const QVariantMap tweet = e.args.value(1).toList().value(0).toMap();
            if (tweet.value(QStringLiteral("id_str")).toString()
                == QLatin1String("9000000000000000012"))
                return tweet;
        }
        return QVariantMap();
    };
    QTRY_VERIFY_WITH_TIMEOUT(!delivered().isEmpty(), kTimeout);
    QVariantList home;
    // The assignment inside the condition keeps the last read, which the loop below then checks.
    QTRY_VERIFY_WITH_TIMEOUT(!(home = homeTimeline()).isEmpty(), kTimeout);
    // The delivered object and the cached one must both be unfolded: text and full_text hold the
    // whole text, truncated is false, extended_tweet is gone, and the quoted tweet's text is its
    // whole text too.
    for (const QVariantMap& tweet : { delivered(), home.first().toMap() }) {
        QCOMPARE(tweet.value(QStringLiteral("text")).toString(), whole);
        QCOMPARE(tweet.value(QStringLiteral("full_text")).toString(), whole);
        QCOMPARE(tweet.value(QStringLiteral("truncated")).toBool(), false);
        QVERIFY(!tweet.contains(QStringLiteral("extended_tweet")));
        const QVariantMap inner = tweet.value(QStringLiteral("quoted_status")).toMap();
        QCOMPARE(inner.value(QStringLiteral("text")).toString(), quotedWhole);
        QCOMPARE(tweet.value(QStringLiteral("quoted_status_id_str")).toString(),
            QStringLiteral("9000000000000000011"));
    }
}

void TestTwitterStream::endOfStreamReported()
{
    Twitter& t = *m_client->twitter;
    QVERIFY(t.init());
    const int streamId = startAndWaitForFriends();
    QVERIFY(streamId >= 0);
    // Ending the stream from the service side must be reported once as a networkRequestError
    // carrying the stream's query id.
    m_service.streamClose();
    QTRY_COMPARE_WITH_TIMEOUT(
        m_client->recorder->count("networkRequestError", streamId), 1, kTimeout);
    // The facade does not restart it; the application may.
    int again = -1;
    // A new start is accepted, gets an id greater than the ended stream's, and the service again
    // sees one open stream.
    QCOMPARE(t.startStreaming(Args(), &again), Twitter::Ok);
    QVERIFY(again > streamId);
    QTRY_COMPARE_WITH_TIMEOUT(m_service.openStreams(), 1, kTimeout);
}

QTEST_GUILESS_MAIN(TestTwitterStream)
#include "tst_twitterstream.moc"
