// The user stream end to end: framed bytes from the local service to
// streamObjectReceived, opening twice, and the ways a stream ends.

#include "apirecorder.h"
#include "localservice.h"
#include "servicemodel.h"
#include "twitterapi.h"

#include <QtTest/QtTest>

namespace {

// Runs the user stream from startStreaming through LocalService and checks what
// streamObjectReceived reports: the opening friends list, each message kind including one split
// across writes, and mentions by friends coming out as a Mention and a Tweet. Other tests check
// that a second startStreaming is refused with id -2, that missing access tokens give -1 and no
// stream, that a stream closed by the service ends with networkRequestError under its id, and that
// stopStreaming ends a stream without any signal. cleanup deletes the API and waits until the
// service has no open stream, so each test starts with none.
QByteArray mention(const char* id, const char* authorId)
{
    return "{\"id\":" + QByteArray(id) + ",\"id_str\":\"" + id
        + "\",\"text\":\"@you hi\","
          "\"user\":{\"id_str\":\""
        + authorId + "\"},\"entities\":{\"user_mentions\":[{\"id_str\":\""
        + LocalService::accountId().toUtf8() + "\"}]}}";
}

// Collects argument 0 of each emission, the stream object type, in arrival order so the whole
// sequence is compared at once.
QList<int> kinds(const QSignalSpy& spy)
{
    QList<int> result;
    for (const QList<QVariant>& args : spy)
        result << args.at(0).toInt();
    return result;
}

} // namespace

class TestUserStream : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void objectsEndToEnd();
    void friendWithLongIdStaysAFriend();
    void secondStreamRefused();
    void streamWithoutCredentials();
    void serverEndsStream();
    void stopIsQuiet();

private:
    LocalService m_service;
    Tw::TwitterApi* m_api = nullptr;
};

void TestUserStream::initTestCase()
{
    registerApiMetaTypes();
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    m_service.exportEnvironment(true);
    m_service.setKeepAliveInterval(0);
}

void TestUserStream::init()
{
    m_api = new Tw::TwitterApi(LocalService::accessToken(), LocalService::accessTokenSecret(),
        LocalService::consumerKey(), LocalService::consumerSecret(), LocalService::accountId(),
        this);
}

void TestUserStream::cleanup()
{
    delete m_api;
    m_api = nullptr;
    // Deleting the API is expected to close its stream; waiting here keeps a lingering stream out
    // of the next test's openStreams checks.
    QTRY_COMPARE_WITH_TIMEOUT(m_service.openStreams(), 0, 5000);
}

void TestUserStream::objectsEndToEnd()
{
    QSignalSpy objects(m_api, &Tw::TwitterApi::streamObjectReceived);
    int id = -1;
    QVERIFY(m_api->startStreaming({}, &id));
    QVERIFY(id >= 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_service.openStreams(), 1, 5000);

    // The service opens with the friends list.
    QTRY_COMPARE_WITH_TIMEOUT(objects.count(), 1, 5000);
    QCOMPARE(objects.first().at(0).toInt(), int(StreamObjectType::Friends));
    // Kept to pick a friend's id for the last mention; the test leaves that mention out when the
    // list is empty.
    const QVariantList friends = objects.first().at(1).toList();
    objects.clear();

    m_service.streamSendMessage(mention("500", "77777")); // a stranger: Mention only
    m_service.streamKeepAlive();
    m_service.streamSendMessage("{\"delete\":{\"status\":{\"id\":501,\"id_str\":\"501\"}}}");
    m_service.streamSendMessage("{\"id\":501,\"id_str\":\"501\",\"text\":\"gone\"}");
    // A message split across writes, with a keep-alive in front.
    const QByteArray follow = "{\"event\":\"follow\",\"source\":{\"id_str\":\"5\"}}\r\n";
    // The frame is a keep-alive line, a length line and the body: follow is 44 bytes, so the first
    // write is \r\n44\r\n plus the opening brace and the split falls inside the message.
    const QByteArray frame = "\r\n" + QByteArray::number(follow.size()) + "\r\n" + follow;
    m_service.streamSend(frame.left(7));
    m_service.streamSend(frame.mid(7));
    m_service.streamSendMessage("{\"direct_message\":{\"id\":9,\"text\":\"psst\"}}");
    if (!friends.isEmpty())
        m_service.streamSendMessage(mention("502", friends.last().toString().toUtf8().constData()));

    // Nothing is expected for the keep-alive or for status 501, which the delete notice before it
    // marked as deleted.
    QList<int> expected { StreamObjectType::Mention, StreamObjectType::DeletedTweet,
        StreamObjectType::Follow, StreamObjectType::DirectMessage };
    if (!friends.isEmpty())
        expected << StreamObjectType::Mention << StreamObjectType::Tweet;
    QTRY_COMPARE_WITH_TIMEOUT(objects.count(), expected.size(), 5000);
    QCOMPARE(kinds(objects), expected);
    QCOMPARE(objects.at(0).at(1).toList().first().toMap().value(QStringLiteral("id")).toString(),
        QStringLiteral("500"));
    // The delete notice is what makes isTweetDeleted report 501.
    QVERIFY(m_api->isTweetDeleted(QStringLiteral("501")));
}

// The friends list is a bare list of numbers: a 19-digit id must keep every digit, or a
// friend's mention never reaches the timeline.
void TestUserStream::friendWithLongIdStaysAFriend()
{
    const QString longId = QStringLiteral("1234567890123456789");
    ServiceModel::User user;
    user.id = longId;
    user.screenName = QStringLiteral("nineteen_digits");
    m_service.model()->addUser(user);
    ServiceModel::Error error;
    QVERIFY(m_service.model()->follow(LocalService::accountId(), longId, &error));
    // Unfollows on every exit, so a failed check cannot leave this friendship in the service's
    // model for later tests.
    const auto restore = qScopeGuard(
        [&] { m_service.model()->unfollow(LocalService::accountId(), longId, &error); });

    QSignalSpy objects(m_api, &Tw::TwitterApi::streamObjectReceived);
    int id = -1;
    QVERIFY(m_api->startStreaming({}, &id));
    QTRY_COMPARE_WITH_TIMEOUT(objects.count(), 1, 5000);
    QCOMPARE(objects.first().at(0).toInt(), int(StreamObjectType::Friends));
    // Compared as text, so the id must arrive as the exact 19-digit string.
    QVERIFY(objects.first().at(1).toList().contains(longId));
    objects.clear();

    m_service.streamSendMessage(mention("503", "1234567890123456789"));
    QTRY_COMPARE_WITH_TIMEOUT(objects.count(), 2, 5000);
    QCOMPARE(kinds(objects), (QList<int> { StreamObjectType::Mention, StreamObjectType::Tweet }));
}

void TestUserStream::secondStreamRefused()
{
    int first = -1;
    QVERIFY(m_api->startStreaming({}, &first));
    int second = 99;
    QVERIFY(!m_api->startStreaming({}, &second));
    // -2 means refused because a stream is already running, unlike the -1 of
    // streamWithoutCredentials.
    QCOMPARE(second, -2);
    // Only the first call reaches the service.
    QTRY_COMPARE_WITH_TIMEOUT(m_service.openStreams(), 1, 5000);
}

void TestUserStream::streamWithoutCredentials()
{
    // Without a signer the stream cannot be opened: a failure, not a running stream.
    Tw::TwitterApi api(QString(), QString(), LocalService::consumerKey(),
        LocalService::consumerSecret(), LocalService::accountId());
    int id = 99;
    QVERIFY(!api.startStreaming({}, &id));
    // -1: the stream was never opened and the service saw no connection.
    QCOMPARE(id, -1);
    QCOMPARE(m_service.openStreams(), 0);
}

void TestUserStream::serverEndsStream()
{
    QSignalSpy errors(m_api, &Tw::TwitterApi::networkRequestError);
    int id = -1;
    QVERIFY(m_api->startStreaming({}, &id));
    QTRY_COMPARE_WITH_TIMEOUT(m_service.openStreams(), 1, 5000);
    m_service.streamClose();
    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, 5000);
    QCOMPARE(errors.first().at(0).toInt(), id);
    const QVariantMap map = errors.first().at(1).toMap();
    QVERIFY(map.contains(QStringLiteral("errorCode")));

    // The stream may be opened again, under a new id.
    int again = -1;
    QVERIFY(m_api->startStreaming({}, &again));
    // A new stream gets a larger id than the one that ended.
    QVERIFY(again > id);
}

void TestUserStream::stopIsQuiet()
{
    ApiRecorder recorder(m_api);
    int id = -1;
    QVERIFY(m_api->startStreaming({}, &id));
    QTRY_COMPARE_WITH_TIMEOUT(m_service.openStreams(), 1, 5000);
    // Waiting for the friends list first means the stream is running when it is stopped.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.count(), 1, 5000); // the friends list
    m_api->stopStreaming();
    QTRY_COMPARE_WITH_TIMEOUT(m_service.openStreams(), 0, 5000);
    // Nothing more is reported for the stopped stream; a new request still completes.
    int help = -1;
    QVERIFY(m_api->help(HelpType::HelpConfiguration, {}, &help));
    // Two emissions: the friends list and the help result, with no error for the stopped stream.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.count(), 2, 5000);
    QCOMPARE(recorder.spy("networkRequestError")->count(), 0);
}

QTEST_GUILESS_MAIN(TestUserStream)
#include "tst_userstream.moc"
