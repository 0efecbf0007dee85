// An application may destroy its client in the handler of any of the client's signals:
// the internals that delivered the signal are still on the stack then, and the results the
// client received before are still stored. Run under AddressSanitizer, a use after free
// fails this test.

#include "client/twitter_p.h"
#include "clienttestsupport.h"
#include "localservice.h"
#include "twcache.h"
#include "twitter.h"

#include <QtTest/QtTest>

using Tw::Twitter;
using Tw::TwitterPrivate;
using Args = QMap<QString, QString>;

class TestClientDestruction : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void destroyedInHandler_data();
    void destroyedInHandler();
    void streamBacklogIsStored();

private:
    void connectDestroyer(const QByteArray& signal);

    LocalService m_service;
    std::unique_ptr<ClientTest::Client> m_client;
    int m_handled = 0;
};

void TestClientDestruction::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
}

void TestClientDestruction::init()
{
    m_service.clearFaults();
    m_handled = 0;
    m_client.reset(new ClientTest::Client);
    QVERIFY(m_client->make(&m_service));
    QVERIFY(m_client->twitter->init());
}

void TestClientDestruction::cleanup()
{
    m_client.reset();
    m_service.clearFaults();
    QTRY_COMPARE(m_service.openStreams(), 0);
}

// Destroys the client in the handler of \a signal, the first time it comes.
void TestClientDestruction::connectDestroyer(const QByteArray& signal)
{
    Twitter* twitter = m_client->twitter.get();
    auto destroy = [this] {
        if (m_handled++ == 0)
            m_client->twitter.reset();
    };
    if (signal == "timelineUpdated")
        connect(twitter, &Twitter::timelineUpdated, this, destroy);
    else if (signal == "networkRequestError")
        connect(twitter, &Twitter::networkRequestError, this, destroy);
    else if (signal == "streamObject")
        connect(twitter, &Twitter::streamObject, this, destroy);
    else if (signal == "streamStateChanged")
        connect(twitter, &Twitter::streamStateChanged, this, destroy);
    else
        QFAIL("no such signal");
}

void TestClientDestruction::destroyedInHandler_data()
{
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<QByteArray>("start");
    QTest::newRow("a timeline page") << QByteArray("timelineUpdated") << QByteArray("home");
    QTest::newRow("a request's error")
        << QByteArray("networkRequestError") << QByteArray("failing");
    QTest::newRow("the stream's end")
        << QByteArray("networkRequestError") << QByteArray("stream end");
    QTest::newRow("a stream object") << QByteArray("streamObject") << QByteArray("stream");
    QTest::newRow("the stream's state")
        << QByteArray("streamStateChanged") << QByteArray("reconnecting stream");
}

void TestClientDestruction::destroyedInHandler()
{
    QFETCH(QByteArray, signal);
    QFETCH(QByteArray, start);
    Twitter* twitter = m_client->twitter.get();
    QPointer<TwitterPrivate> d(TwitterPrivate::get(twitter));
    connectDestroyer(signal);

    int id = -1;
    QVariantList list;
    if (start == "home" || start == "failing") {
        if (start == "failing")
            m_service.failNext("/1.1/statuses/home_timeline.json", 503, "{\"errors\":[]}");
        QCOMPARE(twitter->retrieveTimelineResources(
                     &list, &id, TimelineType::HomeTimeline, Args(), Twitter::CacheAndNetwork),
            Twitter::Ok);
    } else {
        twitter->setStreamReconnect(start == "reconnecting stream");
        QCOMPARE(twitter->startStreaming(Args(), &id), Twitter::Ok);
        if (start == "stream end") {
            QTRY_COMPARE(m_service.openStreams(), 1);
            m_service.streamClose();
        }
    }
    QTRY_VERIFY(!m_client->twitter);
    QCOMPARE(m_handled, 1);
    // The rest of the client goes with a later turn of the event loop.
    QTRY_VERIFY(d.isNull());

    // The file was closed properly: a new client opens it at once, with the page kept.
    Twitter again(LocalService::accessToken(), LocalService::accessTokenSecret(),
        LocalService::accountId(), LocalService::screenName(), LocalService::consumerKey(),
        LocalService::consumerSecret());
    QVERIFY(again.init());
    if (start == "home") {
        QVariantList stored;
        QCOMPARE(again.retrieveTimelineResources(
                     &stored, nullptr, TimelineType::HomeTimeline, Args(), Twitter::CacheOnly),
            Twitter::Ok);
        QVERIFY(!stored.isEmpty());
    }
}

void TestClientDestruction::streamBacklogIsStored()
{
    // 300 tweets arrive in one burst; the stream hands them on a batch at a time. The
    // application destroys the client at the tenth: the rest, received but not yet handed
    // on, is stored all the same.
    Twitter* twitter = m_client->twitter.get();
    int friends = 0;
    connect(twitter, &Twitter::streamObject, this,
        [&](StreamObjectType::StreamObjectType type, const QVariantList&) {
            if (type == StreamObjectType::Friends)
                ++friends;
            else if (type == StreamObjectType::Tweet && ++m_handled == 10)
                m_client->twitter.reset();
        });
    int id = -1;
    QCOMPARE(twitter->startStreaming(Args(), &id), Twitter::Ok);
    QTRY_COMPARE(friends, 1);
    QByteArray burst;
    QStringList sent;
    for (int i = 0; i < 300; ++i) {
        const QString tweetId = QString::number(9100000000000000000LL + i);
        const QByteArray json = QStringLiteral(
            R"({"created_at":"Wed Aug 27 13:08:45 +0000 2008","id":%1,"id_str":"%1",)"
            R"("text":"burst %1","favorited":false,"user":{"id":3,"id_str":"3",)"
            R"("screen_name":"burster","name":"Burster",)"
            R"("created_at":"Wed Aug 27 13:08:45 +0000 2008"}})")
                                    .arg(tweetId)
                                    .toUtf8();
        burst += QByteArray::number(json.size() + 2) + "\r\n" + json + "\r\n";
        sent.prepend(tweetId);
    }
    m_service.streamSend(burst);
    QTRY_VERIFY(!m_client->twitter);
    QCOMPARE(m_handled, 10);

    Twitter again(LocalService::accessToken(), LocalService::accessTokenSecret(),
        LocalService::accountId(), LocalService::screenName(), LocalService::consumerKey(),
        LocalService::consumerSecret());
    QVERIFY(again.init());
    QVariantList stored;
    QCOMPARE(again.retrieveTimelineResources(&stored, nullptr, TimelineType::HomeTimeline,
                 Args { { QStringLiteral("count"), QStringLiteral("400") } }, Twitter::CacheOnly),
        Twitter::Ok);
    QStringList storedIds;
    for (const QVariant& tweet : stored) {
        const QString tweetId = tweet.toMap().value(QStringLiteral("id")).toString();
        if (tweetId.startsWith(QStringLiteral("91")))
            storedIds << tweetId;
    }
    QCOMPARE(storedIds, sent);
}

QTEST_GUILESS_MAIN(TestClientDestruction)
#include "tst_clientdestruction.moc"
