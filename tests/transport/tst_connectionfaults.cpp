// The transport under faults: requests that get no answer, cancelled requests, and a user
// stream whose end says why it ended.

#include "oauth.h"
#include "twitterconnect.h"

#include "localservice.h"
#include "transportrecorder.h"

#include <QtCore/QDateTime>
#include <QtTest/QtTest>

#include <memory>

namespace {

using Params = QMap<QString, QString>;
const QByteArray kHelp = "/1.1/help/configuration.json";
const QByteArray kStream = "/1.1/user.json";

std::unique_ptr<Tw::TwitterConnect> makeConnect()
{
    return std::make_unique<Tw::TwitterConnect>(LocalService::accessToken(),
        LocalService::accessTokenSecret(), LocalService::consumerKey(),
        LocalService::consumerSecret());
}

} // namespace

class tst_ConnectionFaults : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void signerUsesTheServiceClock();
    void unansweredRequestEndsOnce_data();
    void unansweredRequestEndsOnce();
    void streamEndsWithItsCause_data();
    void streamEndsWithItsCause();

private:
    LocalService m_service;
};

void tst_ConnectionFaults::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    m_service.exportEnvironment();
}

void tst_ConnectionFaults::init()
{
    m_service.clearFaults();
    // A count left from an earlier case would pass a wait for a request to arrive at once.
    m_service.clearRequests();
    m_service.setStreamStalled(false);
}

void tst_ConnectionFaults::signerUsesTheServiceClock()
{
    OAuth signer;
    signer.setOAuthTokens("token", "secret", "key", "consumer secret");
    QCOMPARE(signer.clockOffset(), qint64(0));
    signer.setClockOffset(-3600);
    const QByteArray header = signer.generateAuthorizationHeader(
        QUrl(QStringLiteral("https://127.0.0.1/x")), OAuth::GET);
    const int at = header.indexOf("oauth_timestamp=\"") + 17;
    const qint64 stamp = header.mid(at, header.indexOf('"', at) - at).toLongLong();
    QVERIFY(qAbs(stamp - (QDateTime::currentSecsSinceEpoch() - 3600)) <= 2);
}

void tst_ConnectionFaults::unansweredRequestEndsOnce_data()
{
    QTest::addColumn<bool>("cancel");
    QTest::newRow("time limit") << false;
    QTest::newRow("cancelled") << true;
}

void tst_ConnectionFaults::unansweredRequestEndsOnce()
{
    QFETCH(bool, cancel);
    auto connection = makeConnect();
    QCOMPARE(connection->requestTimeout(), int(Tw::TwitterConnect::DefaultRequestTimeout));
    // Long enough for the request to reach the service first, also when the TLS handshake
    // runs under an emulator.
    connection->setRequestTimeout(cancel ? 0 : 3000);
    TransportRecorder recorder(connection.get());
    m_service.hangNext(kHelp);
    const int id = connection->get(QStringLiteral("help/configuration.json"));
    QTRY_COMPARE(m_service.requestCount(kHelp) > 0, true);
    if (cancel) {
        QVERIFY(connection->cancel(id));
        QCOMPARE(recorder.events.size(), 1); // reported before cancel() returned
        QVERIFY(!connection->cancel(id));
    }
    QTRY_COMPARE(recorder.events.size(), 1);
    // Whatever the ended reply still emits was queued before a later request's answer.
    connection->setRequestTimeout(Tw::TwitterConnect::DefaultRequestTimeout);
    const int marker = connection->get(QStringLiteral("help/configuration.json"));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.forId(marker).size(), 1, 30000);
    QCOMPARE(recorder.events.size(), 2);
    QCOMPARE(recorder.forId(id).size(), 1);
    QCOMPARE(int(recorder.events.last().kind), int(TransportEvent::Response));
    const TransportEvent e = recorder.events.first();
    QCOMPARE(int(e.kind), int(TransportEvent::Error));
    QCOMPARE(e.id, id);
    QCOMPARE(int(e.error.replyErrorCode()),
        int(cancel ? QNetworkReply::OperationCanceledError : QNetworkReply::TimeoutError));
    QCOMPARE(e.error.twitterErrorString(),
        cancel ? QStringLiteral("Cancelled") : QStringLiteral("Request timed out after 3000 ms"));
    QCOMPARE(e.error.httpStatus(), 0);
    QCOMPARE(connection->lastError().twitterErrorString(), e.error.twitterErrorString());

    // The stream is not a request to cancel; it is stopped.
    const int stream = connection->getUserStream(Params());
    QVERIFY(!connection->cancel(stream));
    // Stopped once open: a stream request still on its way would reach the service during
    // the next case and take the answer that case sets up.
    QTRY_COMPARE_WITH_TIMEOUT(m_service.openStreams(), 1, 30000);
    connection->stopUserStream();
    QTRY_COMPARE(m_service.openStreams(), 0);
}

void tst_ConnectionFaults::streamEndsWithItsCause_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("stall");
    QTest::addColumn<QString>("text");
    QTest::newRow("420 with the service's reason")
        << 420 << QByteArray("{\"errors\":[{\"message\":\"Enhance Your Calm\",\"code\":420}]}")
        << false << "";
    QTest::newRow("401 with the service's reason")
        << 401
        << QByteArray("{\"errors\":[{\"message\":\"Could not authenticate you.\",\"code\":32}]}")
        << false << "";
    QTest::newRow("stall after the headers") << 0 << QByteArray() << true << "stalled";
}

void tst_ConnectionFaults::streamEndsWithItsCause()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, stall);
    QFETCH(QString, text);
    if (status == 420 && qEnvironmentVariableIsSet("QUILLNEST_EMULATED"))
        QSKIP("under qemu-user the 420 answer to a stream request sometimes never reaches the "
              "client (2 runs in 3); the cause is not known yet");
    auto connection = makeConnect();
    // Only the stall waits for the inactivity interval; a refusal must arrive before it
    // runs out however loaded the machine is.
    connection->setStreamTimeout(stall ? 150 : 60000);
    TransportRecorder recorder(connection.get());
    QSignalSpy opened(connection.get(), &Tw::TwitterConnect::streamOpened);
    if (stall)
        m_service.setStreamStalled(true);
    else
        m_service.failNext(kStream, status, body);
    const int id = connection->getUserStream(Params());
    QTRY_COMPARE_WITH_TIMEOUT(recorder.ofKind(TransportEvent::Error).size(), 1, 30000);
    TransportRecorder::settle();
    // The refusal's body is the error's text, never a stream object.
    QCOMPARE(recorder.events.size(), 1);
    const Tw::TwitterError err = recorder.events.first().error;
    QCOMPARE(recorder.events.first().id, id);
    QCOMPARE(err.errorType(), Tw::TwitterError::StreamErrorType);
    QCOMPARE(int(err.replyErrorCode()), 0);
    QCOMPARE(err.httpStatus(), stall ? 200 : status);
    QCOMPARE(
        err.twitterErrorString(), stall ? QStringLiteral("Stream error") : QString::fromUtf8(body));
    QVERIFY(!err.replyErrorString().isEmpty());
    QVERIFY(err.replyErrorString().contains(text));
    QVERIFY(err.twitterErrorHeaders().contains(QStringLiteral("Date")));
    // Only an accepted stream counts as opened.
    QCOMPARE(opened.count(), stall ? 1 : 0);
    if (stall)
        QCOMPARE(opened.first().first().toInt(), id);
}

QTEST_MAIN(tst_ConnectionFaults)
#include "tst_connectionfaults.moc"
