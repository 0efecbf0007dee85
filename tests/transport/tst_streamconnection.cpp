#include "twitterconnect.h"

#include "localservice.h"
#include "transportrecorder.h"

#include <QtTest/QtTest>

#include <memory>

namespace {

using Params = QMap<QString, QString>;

std::unique_ptr<Tw::TwitterConnect> makeConnect()
{
    return std::make_unique<Tw::TwitterConnect>(LocalService::accessToken(),
        LocalService::accessTokenSecret(), LocalService::consumerKey(),
        LocalService::consumerSecret());
}

QByteArray frame(const QByteArray& message)
{
    return QByteArray::number(message.size()) + "\r\n" + message;
}

bool isFriendsList(const QByteArray& object)
{
    return object.startsWith("{\"friends\":[") && object.endsWith("]}\r\n");
}

void verifyStreamError(const TransportEvent& event, int id)
{
    QCOMPARE(int(event.kind), int(TransportEvent::Error));
    QCOMPARE(event.id, id);
    QCOMPARE(event.error.errorType(), Tw::TwitterError::StreamErrorType);
    QCOMPARE(int(event.error.replyErrorCode()), 0);
}

} // namespace

class tst_StreamConnection : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void streamRequestOnTheWire();
    void framing_data();
    void framing();
    void idsComeFromTheRequestSequence();
    void stalledStreamEnds();
    void arrivalsKeepTheStreamAlive();
    void serverClosesTheStream();
    void droppedConnectionEndsTheStream();
    void stopIsSilent();
    void newStreamStartsWithAnEmptyBuffer();
    void receiverMayStopTheStream();
    void backlogArrivesInBatchesInOrder();
    void slowBacklogOutlivesTheInactivityWatch();
    void backlogBeforeTheEndIsDeliveredFirst();
    void stopDuringTheBacklogOfAnEndedStream();

private:
    LocalService m_service;
};

void tst_StreamConnection::initTestCase()
{
    qRegisterMetaType<Tw::TwitterError>();
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
}

void tst_StreamConnection::init()
{
    m_service.setKeepAliveInterval(0);
    m_service.setStreamStalled(false);
    m_service.setStreamDrip(false);
    m_service.exportEnvironment(true);
}

void tst_StreamConnection::cleanup()
{
    m_service.clearRequests();
    QTRY_COMPARE(m_service.openStreams(), 0);
}

void tst_StreamConnection::streamRequestOnTheWire()
{
    auto connection = makeConnect();
    const int id = connection->getUserStream(
        Params { { "with", "followings" }, { "track", "quill,nest" }, { "replies", "all" } });
    QCOMPARE(id, 0);
    QTRY_COMPARE(m_service.openStreams(), 1);
    const LocalService::Request request = m_service.lastRequest("/1.1/user.json");
    QCOMPARE(request.method, QByteArray("GET"));
    QVERIFY(request.https);
    // Parameters in key order, then the framing switch; all of it signed as sent.
    QCOMPARE(request.rawQuery,
        QByteArray("replies=all&track=quill%2Cnest&with=followings&delimited=length"));
    QVERIFY(request.signatureValid);
    QCOMPARE(request.headers.value("accept-encoding"), QByteArray("text"));
}

void tst_StreamConnection::framing_data()
{
    QTest::addColumn<bool>("https");
    QTest::addColumn<bool>("drip");
    QTest::newRow("https, chunks") << true << false;
    QTest::newRow("http, chunks") << false << false;
    QTest::newRow("https, one byte at a time") << true << true;
    QTest::newRow("http, one byte at a time") << false << true;
}

void tst_StreamConnection::framing()
{
    QFETCH(bool, https);
    QFETCH(bool, drip);
    m_service.exportEnvironment(https);
    m_service.setStreamDrip(drip);
    auto connection = makeConnect();
    TransportRecorder recorder(connection.get());
    const int id = connection->getUserStream(Params());
    QVERIFY(id >= 0);
    QTRY_COMPARE(recorder.streamObjects().size(), 1);
    QVERIFY2(isFriendsList(recorder.streamObjects().first()),
        recorder.streamObjects().first().constData());

    const QByteArray tweet
        = QString::fromUtf8("{\"text\":\"Grüße\\nsecond line 😀\",\"id_str\":\"1\"}").toUtf8();
    const QByteArray event = "{\"event\":\"favorite\",\"n\":\"12\\r\\n34\"}";
    QByteArrayList expected { tweet + "\r\n", event + "\r\n", "{\"c\":3}\r\n" };
    m_service.streamSendMessage(tweet);
    m_service.streamKeepAlive();
    m_service.streamSend("12345678\r\n"); // too long for a length line
    m_service.streamSend("abc\r\n"); // not a number
    m_service.streamSend("3\r\n"); // below any message
    m_service.streamKeepAlive();
    m_service.streamSendMessage(event);
    m_service.streamSend("\n9\n{\"c\":3}\r\n"); // LF-only keep-alive and length line
    if (!drip) {
        // Larger than the unterminated-run limit, in whatever pieces the network makes.
        const QByteArray big = "{\"friends\":[" + QByteArray(150000, '7') + "]}";
        m_service.streamSendMessage(big);
        expected.append(big + "\r\n");
    }
    expected.prepend(recorder.streamObjects().first());

    QTRY_COMPARE_WITH_TIMEOUT(recorder.streamObjects().size(), expected.size(), 20000);
    QCOMPARE(recorder.streamObjects(), expected);
    for (const TransportEvent& e : recorder.events)
        QCOMPARE(e.id, id);
    connection->stopUserStream();
}

void tst_StreamConnection::idsComeFromTheRequestSequence()
{
    auto connection = makeConnect();
    TransportRecorder recorder(connection.get());
    QCOMPARE(connection->get(QStringLiteral("help/configuration.json")), 0);
    QCOMPARE(connection->get(QStringLiteral("account/verify_credentials.json")), 1);
    QCOMPARE(connection->getUserStream(Params()), 2);
    QCOMPARE(connection->getUserStream(Params()), -2); // one stream at a time
    QCOMPARE(connection->get(QStringLiteral("help/configuration.json")), 3);
    QTRY_COMPARE(recorder.streamObjects().size(), 1);
    QCOMPARE(recorder.ofKind(TransportEvent::StreamObject).first().id, 2);
    connection->stopUserStream();
    QCOMPARE(connection->getUserStream(Params()), 4);
    QTRY_COMPARE(recorder.streamObjects().size(), 2);
    QCOMPARE(recorder.ofKind(TransportEvent::StreamObject).last().id, 4);
    connection->stopUserStream();
    QTRY_COMPARE(recorder.ofKind(TransportEvent::Response).size(), 3);
    QVERIFY(recorder.ofKind(TransportEvent::Error).isEmpty());
}

void tst_StreamConnection::stalledStreamEnds()
{
    // Accepted, answered with headers, then silence: no byte ever arrives.
    m_service.setStreamStalled(true);
    auto connection = makeConnect();
    QCOMPARE(connection->streamTimeout(), 64000);
    connection->setStreamTimeout(150);
    TransportRecorder recorder(connection.get());
    const int id = connection->getUserStream(Params());
    QTRY_COMPARE(recorder.events.size(), 1);
    verifyStreamError(recorder.events.first(), id);
    QCOMPARE(recorder.events.first().error.twitterErrorString(), QStringLiteral("Stream error"));
    QCOMPARE(connection->lastError().twitterErrorString(), QStringLiteral("Stream error"));
    // The stream is closed and a new one may open.
    QTRY_COMPARE(m_service.openStreams(), 0);
    TransportRecorder::settle();
    QCOMPARE(recorder.events.size(), 1);
    m_service.setStreamStalled(false);
    const int next = connection->getUserStream(Params());
    QCOMPARE(next, id + 1);
    connection->stopUserStream();
}

void tst_StreamConnection::arrivalsKeepTheStreamAlive()
{
    auto connection = makeConnect();
    TransportRecorder recorder(connection.get());
    const int id = connection->getUserStream(Params());
    QTRY_COMPARE(recorder.streamObjects().size(), 1);
    connection->setStreamTimeout(250); // once running, as a slow start may take longer
    // Keep-alives every 50 ms restart the 250 ms watch: the stream outlives it many times.
    // That a timer does not fire only shows by waiting, here over three watch intervals.
    m_service.setKeepAliveInterval(50);
    QTest::qWait(800);
    QCOMPARE(recorder.events.size(), 1);
    // Silence after data ends the stream.
    m_service.setKeepAliveInterval(0);
    QTRY_COMPARE(recorder.events.size(), 2);
    verifyStreamError(recorder.events.last(), id);
    QCOMPARE(recorder.events.last().error.twitterErrorString(), QStringLiteral("Stream error"));
}

void tst_StreamConnection::serverClosesTheStream()
{
    auto connection = makeConnect();
    TransportRecorder recorder(connection.get());
    const int id = connection->getUserStream(Params());
    QTRY_COMPARE(recorder.streamObjects().size(), 1);
    m_service.streamClose(frame("{\"last\":true}\r\n"));
    QTRY_COMPARE(recorder.ofKind(TransportEvent::Error).size(), 1);
    TransportRecorder::settle();
    // The last message still arrives, then exactly one error with the answer's headers.
    QCOMPARE(recorder.events.size(), 3);
    QCOMPARE(recorder.events.at(1).body, QByteArray("{\"last\":true}\r\n"));
    const TransportEvent end = recorder.events.at(2);
    verifyStreamError(end, id);
    QVERIFY(end.error.twitterErrorString().isEmpty()); // nothing left unread
    QVERIFY(end.error.twitterErrorHeaders().contains(QStringLiteral("Date")));
    QVERIFY(end.error.twitterErrorHeaders().contains(QStringLiteral("X-RateLimit-Limit")));
    QCOMPARE(connection->getUserStream(Params()), id + 1);
    connection->stopUserStream();
}

void tst_StreamConnection::droppedConnectionEndsTheStream()
{
    LocalService service;
    QVERIFY(service.start());
    service.exportEnvironment(false);
    auto connection = makeConnect();
    TransportRecorder recorder(connection.get());
    const int id = connection->getUserStream(Params());
    QTRY_COMPARE(recorder.streamObjects().size(), 1);
    service.streamSend("50\r\n{\"cut\":"); // a message cut short by the drop
    service.stop(); // every connection reset
    QTRY_COMPARE(recorder.events.size(), 2);
    TransportRecorder::settle();
    QCOMPARE(recorder.events.size(), 2);
    verifyStreamError(recorder.events.last(), id);
    QCOMPARE(recorder.events.last().error.twitterErrorString(), QStringLiteral("Stream error"));
}

void tst_StreamConnection::stopIsSilent()
{
    auto connection = makeConnect();
    TransportRecorder recorder(connection.get());
    connection->getUserStream(Params());
    QTRY_COMPARE(recorder.streamObjects().size(), 1);
    // Shortened only now: a slow start (emulation, load) must not end the stream first.
    connection->setStreamTimeout(100);
    connection->stopUserStream();
    connection->stopUserStream(); // twice is harmless
    QTRY_COMPARE(m_service.openStreams(), 0);
    // The watch is off: that a timer does not fire only shows by waiting, here five times
    // the inactivity interval.
    QTest::qWait(500);
    QCOMPARE(recorder.events.size(), 1);
}

void tst_StreamConnection::newStreamStartsWithAnEmptyBuffer()
{
    auto connection = makeConnect();
    TransportRecorder recorder(connection.get());
    const int first = connection->getUserStream(Params());
    QTRY_COMPARE(recorder.streamObjects().size(), 1);
    // Half a message when the stream stops; the whole one before it, sent in the same
    // write, shows when the half is in.
    m_service.streamSend(frame("{\"whole\":1}\r\n") + "50\r\n{\"half\":");
    QTRY_VERIFY(m_service.requestCount("/1.1/user.json") == 1);
    QTRY_COMPARE(recorder.streamObjects().size(), 2);
    QCOMPARE(recorder.streamObjects().last(), QByteArray("{\"whole\":1}\r\n"));
    connection->stopUserStream();
    QTRY_COMPARE(m_service.openStreams(), 0);

    const int second = connection->getUserStream(Params());
    QCOMPARE(second, first + 1);
    QTRY_COMPARE(recorder.streamObjects().size(), 3);
    const TransportEvent next = recorder.ofKind(TransportEvent::StreamObject).last();
    QCOMPARE(next.id, second);
    QVERIFY2(isFriendsList(next.body), next.body.constData());
    connection->stopUserStream();
}

void tst_StreamConnection::receiverMayStopTheStream()
{
    auto connection = makeConnect();
    TransportRecorder recorder(connection.get());
    connection->getUserStream(Params());
    QTRY_COMPARE(recorder.streamObjects().size(), 1);
    connect(connection.get(), &Tw::TwitterConnect::streamObject, this,
        [&] { connection->stopUserStream(); });
    // Three messages in one arrival; the first one's receiver stops the stream.
    m_service.streamSend(frame("{\"a\":1}\r\n") + frame("{\"b\":2}\r\n") + frame("{\"c\":3}\r\n"));
    QTRY_COMPARE(recorder.streamObjects().size(), 2);
    QTRY_COMPARE(m_service.openStreams(), 0);
    TransportRecorder::settle();
    QCOMPARE(recorder.streamObjects().last(), QByteArray("{\"a\":1}\r\n"));
    QCOMPARE(recorder.events.size(), 2);
}

namespace {

QByteArray numbered(int i)
{
    return "{\"n\":" + QByteArray::number(i) + "}\r\n";
}

QByteArray backlog(int count)
{
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes += frame(numbered(i));
    return bytes;
}

} // namespace

void tst_StreamConnection::backlogArrivesInBatchesInOrder()
{
    auto connection = makeConnect();
    TransportRecorder recorder(connection.get());
    connection->getUserStream(Params());
    QTRY_COMPARE(recorder.streamObjects().size(), 1);
    // The receiver of the first message asks for the event loop; it gets it while most of
    // the backlog still waits.
    int deliveredWhenTheLoopTurned = -1;
    bool asked = false;
    connect(connection.get(), &Tw::TwitterConnect::streamObject, this, [&] {
        if (asked)
            return;
        asked = true;
        QTimer::singleShot(
            0, this, [&] { deliveredWhenTheLoopTurned = recorder.streamObjects().size() - 1; });
    });
    const int count = 1000;
    m_service.streamSend(backlog(count));
    QTRY_COMPARE(recorder.streamObjects().size(), count + 1);
    QVERIFY(deliveredWhenTheLoopTurned > 0);
    QVERIFY2(
        deliveredWhenTheLoopTurned <= 200, qPrintable(QString::number(deliveredWhenTheLoopTurned)));
    for (int i = 0; i < count; ++i)
        QCOMPARE(recorder.streamObjects().at(i + 1), numbered(i));
    QCOMPARE(recorder.events.size(), count + 1);
    connection->stopUserStream();
}

void tst_StreamConnection::slowBacklogOutlivesTheInactivityWatch()
{
    // Handling the backlog takes longer than the inactivity interval; the stream is not
    // silent while its messages are still being handled.
    auto connection = makeConnect();
    TransportRecorder recorder(connection.get());
    const int id = connection->getUserStream(Params());
    QTRY_COMPARE(recorder.streamObjects().size(), 1);
    // Shortened only once running, so that a slow start does not end the stream first; the
    // backlog below takes about twice as long to handle (600 x 3 ms), with room for a
    // loaded machine between two batches.
    connection->setStreamTimeout(1000);
    connect(
        connection.get(), &Tw::TwitterConnect::streamObject, this, [] { QThread::usleep(3000); });
    const int count = 600;
    m_service.streamSend(backlog(count));
    // The handling alone takes 1.8 s; a loaded machine stretches it well past the default
    // wait of the check.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.streamObjects().size(), count + 1, 30000);
    // Only silence after the last message ends the stream.
    QTRY_COMPARE(recorder.events.size(), count + 2);
    verifyStreamError(recorder.events.last(), id);
    for (int i = 0; i < count; ++i)
        QCOMPARE(recorder.events.at(i + 1).body, numbered(i));
}

void tst_StreamConnection::backlogBeforeTheEndIsDeliveredFirst()
{
    auto connection = makeConnect();
    TransportRecorder recorder(connection.get());
    const int id = connection->getUserStream(Params());
    QTRY_COMPARE(recorder.streamObjects().size(), 1);
    // As on an open stream, the event loop turns while the backlog is handed on: a timer
    // that ticks at every turn sees a few batches between its ticks at most, never the
    // backlog in one go. The end comes after the last message.
    int tick = 0;
    QTimer ticker;
    ticker.setInterval(0);
    connect(&ticker, &QTimer::timeout, this, [&] { ++tick; });
    QMap<int, int> perTurn;
    connect(connection.get(), &Tw::TwitterConnect::streamObject, this, [&] { ++perTurn[tick]; });
    ticker.start();
    const int count = 2000;
    m_service.streamClose(backlog(count));
    QTRY_COMPARE(recorder.ofKind(TransportEvent::Error).size(), 1);
    TransportRecorder::settle();
    QCOMPARE(recorder.events.size(), count + 2);
    for (int i = 0; i < count; ++i)
        QCOMPARE(recorder.events.at(i + 1).body, numbered(i));
    verifyStreamError(recorder.events.last(), id);
    const QList<int> sizes = perTurn.values();
    const int most = *std::max_element(sizes.cbegin(), sizes.cend());
    QVERIFY2(most <= 150, qPrintable(QStringLiteral("%1 messages in one turn").arg(most)));
}

void tst_StreamConnection::stopDuringTheBacklogOfAnEndedStream()
{
    // A receiver stops the stream while an ended stream's backlog is handed on: the rest of
    // the backlog and the end are dropped, as for any stop.
    auto connection = makeConnect();
    TransportRecorder recorder(connection.get());
    connection->getUserStream(Params());
    QTRY_COMPARE(recorder.streamObjects().size(), 1);
    const int stopAt = 300;
    connect(connection.get(), &Tw::TwitterConnect::streamObject, this, [&] {
        if (recorder.streamObjects().size() == stopAt + 1)
            connection->stopUserStream();
    });
    m_service.streamClose(backlog(1000));
    QTRY_COMPARE(recorder.streamObjects().size(), stopAt + 1);
    QTRY_COMPARE(m_service.openStreams(), 0);
    TransportRecorder::settle();
    QCOMPARE(recorder.events.size(), stopAt + 1);
    QVERIFY(recorder.ofKind(TransportEvent::Error).isEmpty());
    // A new stream starts clean and ends normally.
    const int next = connection->getUserStream(Params());
    QTRY_COMPARE(recorder.streamObjects().size(), stopAt + 2);
    QVERIFY(recorder.streamObjects().last().startsWith("{\"friends\""));
    m_service.streamAbort();
    QTRY_COMPARE(recorder.ofKind(TransportEvent::Error).size(), 1);
    verifyStreamError(recorder.events.last(), next);
}

QTEST_GUILESS_MAIN(tst_StreamConnection)
#include "tst_streamconnection.moc"
