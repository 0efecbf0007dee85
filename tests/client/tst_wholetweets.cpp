// Tweets come whole: the requests ask for the extended form unless the application chose the
// compatible one, and the whole text, the quoted tweet and every photo or video are handed out
// and read back from the cache.

#include "clienttestsupport.h"
#include "twitter.h"

#include <QtTest/QtTest>

using Args = QMap<QString, QString>;
using ClientTest::Client;
using Tw::Twitter;

namespace {
// Milliseconds to wait for the recorded answer to a query.
const int kTimeout = 30000;

// The long tweet the local service seeds: longer than the compatible form lets through.
const QString kLongStart = QStringLiteral("A long note from the trail");

// Returns the first tweet that wanted accepts, or an empty map when none does; callers check
// isEmpty().
QVariantMap findTweet(
    const QVariantList& tweets, const std::function<bool(const QVariantMap&)>& wanted)
{
    for (const QVariant& item : tweets) {
        if (wanted(item.toMap()))
            return item.toMap();
    }
    return QVariantMap();
}

// Matches on the start of "text", so the same lookup works for both the truncated and the whole
// text.
QVariantMap byTextStart(const QVariantList& tweets, const QString& start)
{
    return findTweet(tweets, [&](const QVariantMap& tweet) {
        return tweet.value(QStringLiteral("text")).toString().startsWith(start);
    });
}

// A tweet without extended_entities or media gives an empty list, because the missing values
// convert to an empty map and an empty list.
QVariantList mediaOf(const QVariantMap& tweet)
{
    return tweet.value(QStringLiteral("extended_entities"))
        .toMap()
        .value(QStringLiteral("media"))
        .toList();
}
} // namespace

class TestWholeTweets : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void requestsAskForTheChosenForm_data();
    void requestsAskForTheChosenForm();
    void quotesAndMediaReadBack();

private:
    QVariantList homeFromNetwork();

    // Started once for the whole test case. init() clears its request log before each test.
    LocalService m_service;
    // Made anew in init() before each test, so tests share no client state.
    QScopedPointer<Client> m_client;
};

void TestWholeTweets::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
}

void TestWholeTweets::init()
{
    m_service.clearRequests();
    m_client.reset(new Client);
    QVERIFY(m_client->make(&m_service));
}

void TestWholeTweets::cleanup()
{
    m_client.reset();
}

// Asks for the home timeline from cache and network, then waits for the recorder to hold something
// for that query id. It returns an empty list if the call is refused or nothing arrives within
// kTimeout. Otherwise it returns the second argument of the first recording, read as the list of
// tweets.
QVariantList TestWholeTweets::homeFromNetwork()
{
    int queryId = -1;
    if (m_client->twitter->retrieveTimelineResources(
            nullptr, &queryId, TimelineType::HomeTimeline, Args(), Twitter::CacheAndNetwork)
        != Twitter::Ok)
        return {};
    auto* recorder = m_client->recorder.get();
    // qWaitFor keeps the event loop turning while it polls, so the network answer can be
    // delivered.
    if (!QTest::qWaitFor([&] { return !recorder->forQuery(queryId).isEmpty(); }, kTimeout))
        return {};
    return recorder->forQuery(queryId).first().args.value(1).toList();
}

void TestWholeTweets::requestsAskForTheChosenForm_data()
{
    QTest::addColumn<Twitter::TweetMode>("mode");
    // An empty value means the request carries no tweet_mode at all.
    QTest::addColumn<QByteArray>("asked"); // the tweet_mode the request carries
    QTest::addColumn<bool>("whole");
    QTest::newRow("extended, the default")
        << Twitter::ExtendedTweets << QByteArray("extended") << true;
    QTest::newRow("compatible") << Twitter::CompatibleTweets << QByteArray() << false;
}

void TestWholeTweets::requestsAskForTheChosenForm()
{
    QFETCH(Twitter::TweetMode, mode);
    QFETCH(QByteArray, asked);
    QFETCH(bool, whole);
    Twitter& t = *m_client->twitter;
    QVERIFY(t.init());
    // Extended is the mode before any call to setTweetMode.
    QCOMPARE(t.tweetMode(), Twitter::ExtendedTweets);
    t.setTweetMode(mode);
    QCOMPARE(t.tweetMode(), mode);

    const QVariantList home = homeFromNetwork();
    QVERIFY(!home.isEmpty());
    QByteArray sent;
    bool found = false;
    // Only home-timeline requests count. If several carry tweet_mode, the last one wins. If none
    // carries it, sent stays empty, which is what the compatible row expects.
    for (const LocalService::Request& request : m_service.requests()) {
        if (!request.path.endsWith("statuses/home_timeline.json"))
            continue;
        found = true;
        for (const auto& item : request.encodedQueryItems) {
            if (item.first == "tweet_mode")
                sent = item.second;
        }
    }
    QVERIFY(found);
    QCOMPARE(sent, asked);

    // In both modes text and full_text are the same. Only the extended form keeps the ending
    // "#hiking" and comes with truncated false.
    const QVariantMap longTweet = byTextStart(home, kLongStart);
    QVERIFY(!longTweet.isEmpty());
    const QString text = longTweet.value(QStringLiteral("text")).toString();
    QCOMPARE(longTweet.value(QStringLiteral("full_text")).toString(), text);
    QCOMPARE(text.endsWith(QStringLiteral("#hiking")), whole);
    QCOMPARE(longTweet.value(QStringLiteral("truncated")).toBool(), !whole);
    QCOMPARE(longTweet.value(QStringLiteral("display_text_range")).toList().size(), 2);
    // A tweet that fits the compatible form comes with every photo in either form.
    const QVariantMap photos = byTextStart(home, QStringLiteral("Three pictures from the ferry"));
    QCOMPARE(mediaOf(photos).size(), 3);

    // The cache answers what the network gave.
    QVariantList cached;
    int unused = -1;
    // CacheOnly answers from what the network request just stored, without asking the service
    // again.
    QCOMPARE(t.retrieveTimelineResources(
                 &cached, &unused, TimelineType::HomeTimeline, Args(), Twitter::CacheOnly),
        Twitter::Ok);
    const QVariantMap stored = byTextStart(cached, kLongStart);
    QCOMPARE(stored.value(QStringLiteral("text")).toString(), text);
    QCOMPARE(stored.value(QStringLiteral("full_text")).toString(), text);
}

// Runs the same checks on the network answer and on the cache answer, so the cache must keep
// quotes, alt texts and video details as they came.
void TestWholeTweets::quotesAndMediaReadBack()
{
    Twitter& t = *m_client->twitter;
    QVERIFY(t.init());
    const QVariantList home = homeFromNetwork();
    QVariantList cached;
    int unused = -1;
    QCOMPARE(t.retrieveTimelineResources(
                 &cached, &unused, TimelineType::HomeTimeline, Args(), Twitter::CacheOnly),
        Twitter::Ok);

    // A failing check inside the loop ends the whole test function, not just this pass.
    for (const QVariantList& tweets : { home, cached }) {
        const QVariantMap quote = byTextStart(tweets, QStringLiteral("Worth reading to the end"));
        QVERIFY(!quote.isEmpty());
        QCOMPARE(quote.value(QStringLiteral("is_quote_status")).toBool(), true);
        const QVariantMap quoted = quote.value(QStringLiteral("quoted_status")).toMap();
        // The quoted tweet is the long one, and it must arrive whole.
        QVERIFY(quoted.value(QStringLiteral("text")).toString().startsWith(kLongStart));
        QVERIFY(
            quoted.value(QStringLiteral("text")).toString().endsWith(QStringLiteral("#hiking")));
        QCOMPARE(quote.value(QStringLiteral("quoted_status_id_str")).toString(),
            quoted.value(QStringLiteral("id_str")).toString());
        // quoted_status_id is compared as a string with id_str.
        QCOMPARE(quote.value(QStringLiteral("quoted_status_id")).toString(),
            quoted.value(QStringLiteral("id_str")).toString());
        QVERIFY(quote.value(QStringLiteral("quoted_status_permalink"))
                    .toMap()
                    .value(QStringLiteral("expanded"))
                    .toString()
                    .endsWith(quoted.value(QStringLiteral("id_str")).toString()));
        QVERIFY(
            quoted.value(QStringLiteral("user")).toMap().contains(QStringLiteral("screen_name")));

        const QVariantList photos
            = mediaOf(byTextStart(tweets, QStringLiteral("Three pictures from the ferry")));
        QCOMPARE(photos.size(), 3);
        QCOMPARE(photos.first().toMap().value(QStringLiteral("ext_alt_text")).toString(),
            QStringLiteral("The deck of the ferry at sunset"));
        // The second photo has no alt text, and it must read back as null rather than as an empty
        // string.
        QVERIFY(photos.at(1).toMap().value(QStringLiteral("ext_alt_text")).isNull());

        const QVariantList video
            = mediaOf(byTextStart(tweets, QStringLiteral("The waterfall, with sound")));
        QCOMPARE(video.size(), 1);
        const QVariantMap info = video.first().toMap().value(QStringLiteral("video_info")).toMap();
        // The duration is compared as text, so it must come out as exactly "30033".
        QCOMPARE(info.value(QStringLiteral("duration_millis")).toString(), QStringLiteral("30033"));
        QCOMPARE(info.value(QStringLiteral("aspect_ratio")).toList().size(), 2);
        QCOMPARE(info.value(QStringLiteral("variants")).toList().size(), 4);
    }
}

QTEST_MAIN(TestWholeTweets)
#include "tst_wholetweets.moc"
