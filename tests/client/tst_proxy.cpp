// A client's requests, pictures and user stream go through its proxy (or the application's),
// through an HTTP proxy on the loopback that counts what it carries.
#include "api/mediauploader.h"
#include "clienttestsupport.h"
#include "connectproxy.h"
#include "localservice.h"
#include "twitter.h"

#include <QtCore/QBuffer>
#include <QtGui/QImage>
#include <QtNetwork/QAuthenticator>
#include <QtNetwork/QNetworkProxy>
#include <QtNetwork/QNetworkReply>
#include <QtTest/QtTest>

using Tw::Twitter;
using Args = QMap<QString, QString>;
using ClientTest::Recorder;

// Each test gets a fresh proxy and client from init(); cleanup() drops both, restores the
// application proxy saved by initTestCase() and clears the service's faults, so a test that
// changes any of them leaves nothing behind for the next.
class TestProxy : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void everyKindOfRequestGoesThroughTheClientsProxy_data();
    void everyKindOfRequestGoesThroughTheClientsProxy();
    void applicationProxyAppliesWithoutOne();
    void refusingProxyEndsTheRequestClearly();
    void proxyWantingAPassword_data();
    void proxyWantingAPassword();
    void segmentsOfAnUploadTunnelThroughTheProxy_data();
    void segmentsOfAnUploadTunnelThroughTheProxy();

private:
    QNetworkProxy proxyAt(const QString& user = QString(), const QString& password = QString());
    int startHelp(Twitter& t);
    QVariantMap errorOf(Recorder& rec, int queryId);

    LocalService m_service;
    std::unique_ptr<ConnectProxy> m_proxy;
    std::unique_ptr<ClientTest::Client> m_client;
    QNetworkProxy m_applicationProxy;
};

void TestProxy::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    m_service.setKeepAliveInterval(0);
    // Saved once, before any test runs, so that cleanup() can put it back after
    // applicationProxyAppliesWithoutOne() replaces it.
    m_applicationProxy = QNetworkProxy::applicationProxy();
}

void TestProxy::init()
{
    m_service.clearRequests();
    // A new proxy for each test, so every count it keeps (tunnels, forwarded requests, refusals,
    // challenges) starts from zero, and the exact comparisons below hold.
    m_proxy.reset(new ConnectProxy);
    QVERIFY(m_proxy->start());
    // A new client too, so no connection opened by an earlier test can be reused and spoil the
    // tunnel counts.
    m_client.reset(new ClientTest::Client);
    QVERIFY(m_client->make(&m_service));
    QVERIFY(m_client->twitter->init());
}

void TestProxy::cleanup()
{
    // The reverse of the order in init(): the client goes before the proxy it reached the service
    // through.
    m_client.reset();
    m_proxy.reset();
    QNetworkProxy::setApplicationProxy(m_applicationProxy);
    m_service.clearFaults();
}

// Always this test's loopback proxy on its current port; with the default empty user and password,
// a proxy that demands credentials makes the client ask the application.
QNetworkProxy TestProxy::proxyAt(const QString& user, const QString& password)
{
    return QNetworkProxy(
        QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), m_proxy->port(), user, password);
}

// Starts a help configuration request and returns its query id, or -1 when the call does not
// return Ok, so a later count for -1 finds no emission and the test fails there. The help map is
// local: whatever the call writes into it is not checked.
int TestProxy::startHelp(Twitter& t)
{
    int id = -1;
    QVariantMap help;
    return t.retrieveHelp(HelpType::HelpConfiguration, &help, Args(), &id, Twitter::CacheAndNetwork)
            == Twitter::Ok
        ? id
        : -1;
}

// The error map is the second argument of the first networkRequestError emission for the query;
// with no such emission the map is empty and every lookup in it yields 0 or an empty string.
QVariantMap TestProxy::errorOf(Recorder& rec, int queryId)
{
    const QList<ClientTest::Emission> errors = rec.of("networkRequestError", queryId);
    return errors.isEmpty() ? QVariantMap() : errors.first().args.value(1).toMap();
}

// One row for each kind of connection the client opens: a request, a picture, the user stream and
// a media upload.
void TestProxy::everyKindOfRequestGoesThroughTheClientsProxy_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("request") << "request";
    QTest::newRow("picture") << "picture";
    QTest::newRow("user stream") << "stream";
    QTest::newRow("upload") << "upload";
}

void TestProxy::everyKindOfRequestGoesThroughTheClientsProxy()
{
    QFETCH(QString, kind);
    Twitter& t = *m_client->twitter;
    Recorder& rec = *m_client->recorder;
    t.setProxy(proxyAt());
    QCOMPARE(t.proxy().port(), m_proxy->port());

    // The client's first connection, so the tunnel can only be this request's.
    if (kind == QLatin1String("request")) {
        const int help = startHelp(t);
        QTRY_COMPARE(rec.count("helpRetrieved", help), 1);
    } else if (kind == QLatin1String("picture")) {
        // Fetched from the service's plain HTTP origin; the request count below shows it reached
        // the service exactly once.
        const QByteArray picture = "/pictures/through-proxy.png";
        QString fileName;
        int pictureId = -1;
        QCOMPARE(t.retrieveTinyUrlImage(
                     Args { { QStringLiteral("image_url"),
                                m_service.httpOrigin().toString() + QString::fromLatin1(picture) },
                         { QStringLiteral("direct_url"), QStringLiteral("1") },
                         { QStringLiteral("image_id"), QStringLiteral("proxied") } },
                     &fileName, &pictureId),
            Twitter::Ok);
        QTRY_COMPARE(rec.count("tinyUrlImageLoaded", pictureId), 1);
        QCOMPARE(m_service.requestCount(picture), 1);
    } else if (kind == QLatin1String("upload")) {
        // A 16×16 PNG encoded into memory. The buffer is closed and reopened read-only so that the
        // upload reads from its first byte.
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        QByteArray png;
        QBuffer buffer(&png);
        QVERIFY(buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"));
        buffer.close();
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        int uploadId = -1;
        QCOMPARE(
            t.uploadMedia(&buffer, QStringLiteral("image/png"), Args(), &uploadId), Twitter::Ok);
        QTRY_COMPARE(rec.count("mediaUploaded", uploadId), 1);
    } else {
        int streamId = -1;
        QCOMPARE(t.startStreaming(Args(), &streamId), Twitter::Ok);
        QTRY_COMPARE(t.streamState(), Twitter::StreamConnected);
        // Stopped once connected: only the connection itself is under test.
        t.stopStreaming();
    }
    QCOMPARE(m_proxy->tunnels(), 1);
}

void TestProxy::applicationProxyAppliesWithoutOne()
{
    // The network layer never asks the application's proxy about loopback addresses: the
    // service is reached by a name only the proxy knows, over plain HTTP.
    const QString name = QStringLiteral("quillnest-service.test");
    // Only the proxy resolves this name to the service, so an answer can come only through the
    // proxy.
    m_proxy->addHost(name);
    QNetworkProxy::setApplicationProxy(proxyAt());
    QUrl origin = m_service.httpOrigin();
    origin.setHost(name);
    // Both variables are set before the Twitter object below is built and initialised.
    qputenv("QUILLNEST_SERVICE_URL", origin.toString().toUtf8());
    m_client.reset(new ClientTest::Client);
    QVERIFY(m_client->cacheHome.isValid());
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_client->cacheHome.path()));
    m_client->twitter.reset(new Twitter(LocalService::accessToken(),
        LocalService::accessTokenSecret(), LocalService::accountId(), LocalService::screenName(),
        LocalService::consumerKey(), LocalService::consumerSecret()));
    m_client->recorder.reset(new Recorder(m_client->twitter.get()));
    Twitter& t = *m_client->twitter;
    QVERIFY(t.init());
    // DefaultProxy: the client has no proxy of its own, so the application's applies.
    QCOMPARE(t.proxy().type(), QNetworkProxy::DefaultProxy);

    const int help = startHelp(t);
    QTRY_VERIFY(!m_client->recorder->forQuery(help).isEmpty());
    QCOMPARE(m_client->recorder->count("helpRetrieved", help), 1);
    // The application's proxy forwarded exactly this one plain HTTP request.
    QCOMPARE(m_proxy->forwarded(), 1);

    // A proxy of the client's own wins over the application's.
    ConnectProxy own;
    QVERIFY(own.start());
    own.addHost(name);
    t.setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), own.port()));
    const int second = startHelp(t);
    QTRY_COMPARE(m_client->recorder->count("helpRetrieved", second), 1);
    QCOMPARE(own.forwarded(), 1);
    // Still one: the second request did not pass the application's proxy.
    QCOMPARE(m_proxy->forwarded(), 1);
}

void TestProxy::refusingProxyEndsTheRequestClearly()
{
    Twitter& t = *m_client->twitter;
    Recorder& rec = *m_client->recorder;
    m_proxy->setRefusing(true);
    t.setProxy(proxyAt());
    const int help = startHelp(t);
    QTRY_COMPARE(rec.count("networkRequestError", help), 1);
    // The error is the only emission for the query, with no result besides it.
    QCOMPARE(rec.forQuery(help).size(), 1);
    const QVariantMap err = errorOf(rec, help);
    const int code = err.value(QStringLiteral("errorCode")).toInt();
    // One of the network layer's proxy errors, with its words.
    // The network layer's code and words for a proxy that says no.
    QVERIFY(code != 0);
    // "roxy" matches both "Proxy" and "proxy" in the network layer's words.
    QVERIFY2(err.value(QStringLiteral("error")).toString().contains(QLatin1String("roxy")),
        qPrintable(err.value(QStringLiteral("error")).toString()));
    QVERIFY(m_proxy->refusals() >= 1);
    // The refused request never reached the service.
    QCOMPARE(m_service.requestCount("/1.1/help/configuration.json"), 0);
}

void TestProxy::proxyWantingAPassword_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("answerAsked"); // the application fills the authenticator
    QTest::addColumn<bool>("answered");

    // The proxy always wants nest and secret (set below). Rows: credentials carried by the proxy,
    // credentials given when the application is asked, none at all, and wrong ones the application
    // does not correct.
    QTest::newRow("credentials in the proxy") << "nest"
                                              << "secret" << false << true;
    QTest::newRow("credentials given when asked") << QString() << QString() << true << true;
    QTest::newRow("none") << QString() << QString() << false << false;
    QTest::newRow("wrong ones") << "nest"
                                << "guess" << false << false;
}

void TestProxy::proxyWantingAPassword()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, answerAsked);
    QFETCH(bool, answered);
    Twitter& t = *m_client->twitter;
    Recorder& rec = *m_client->recorder;
    m_proxy->setCredentials(QStringLiteral("nest"), QStringLiteral("secret"));
    t.setProxy(proxyAt(user, password));
    int asked = 0;
    connect(&t, &Twitter::proxyAuthenticationRequired, this,
        [&](const QNetworkProxy& proxy, QAuthenticator* authenticator) {
            QCOMPARE(proxy.port(), m_proxy->port());
            ++asked;
            // Only the first ask is answered; later asks get an unfilled authenticator.
            if (answerAsked && asked == 1) {
                authenticator->setUser(QStringLiteral("nest"));
                authenticator->setPassword(QStringLiteral("secret"));
            }
        });

    const int help = startHelp(t);
    QTRY_VERIFY(!rec.forQuery(help).isEmpty());
    if (answered) {
        QCOMPARE(rec.count("helpRetrieved", help), 1);
        QVERIFY(m_proxy->tunnels() >= 1);
    } else {
        QCOMPARE(rec.count("networkRequestError", help), 1);
        QCOMPARE(errorOf(rec, help).value(QStringLiteral("errorCode")).toInt(),
            int(QNetworkReply::ProxyAuthenticationRequiredError));
        // No tunnel opens when authentication fails.
        QCOMPARE(m_proxy->tunnels(), 0);
    }
    QVERIFY(m_proxy->challenges() >= 1);
    // Worked through the rows: credentials in the proxy (user set, answered) give asked == 0;
    // given when asked (user empty) and none (user empty) give asked > 0; wrong ones (user set,
    // not answered) also give asked > 0, because the rejected credentials lead to an ask.
    QCOMPARE(asked > 0, user.isEmpty() || !answered);
}

void TestProxy::segmentsOfAnUploadTunnelThroughTheProxy_data()
{
    // Rows: an open proxy, a proxy whose credentials the client's proxy carries, and one whose
    // credentials come only from the application when it is asked.
    QTest::addColumn<bool>("password"); // the proxy wants one
    QTest::addColumn<bool>("inProxy"); // the client's proxy carries it
    QTest::newRow("open proxy") << false << false;
    QTest::newRow("credentials in the proxy") << true << true;
    QTest::newRow("credentials given when asked") << true << false;
}

void TestProxy::segmentsOfAnUploadTunnelThroughTheProxy()
{
    QFETCH(bool, password);
    QFETCH(bool, inProxy);
    Twitter& t = *m_client->twitter;
    Recorder& rec = *m_client->recorder;
    if (password)
        m_proxy->setCredentials(QStringLiteral("nest"), QStringLiteral("secret"));
    t.setProxy(inProxy ? proxyAt(QStringLiteral("nest"), QStringLiteral("secret")) : proxyAt());
    int asked = 0;
    connect(&t, &Twitter::proxyAuthenticationRequired, this,
        [&](const QNetworkProxy& proxy, QAuthenticator* authenticator) {
            QCOMPARE(proxy.port(), m_proxy->port());
            ++asked;
            // Always answers with the right credentials; with an open proxy, or with credentials
            // in the client's proxy, it should never run.
            authenticator->setUser(QStringLiteral("nest"));
            authenticator->setPassword(QStringLiteral("secret"));
        });
    // With 64 KiB segments, the upload of 3 × 65536 = 196608 bytes or more below is sent as at
    // least three segments.
    const int chunk = 64 * 1024;
    t.setUploadChunkSize(chunk);
    t.findChild<Tw::MediaUploader*>()->setPollSecond(1);
    // A 16-byte header that opens with an ftyp box; the loop then appends generated bytes until
    // the data is three segments long.
    QByteArray video("\x00\x00\x00\x18"
                     "ftypmp42\x00\x00\x00\x00",
        16);
    for (int i = 0; video.size() < chunk * 3; ++i)
        video.append(char(i * 7 + i / 256));
    QBuffer buffer(&video);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    int uploadId = -1;
    QCOMPARE(t.uploadMedia(&buffer, QStringLiteral("video/mp4"), Args(), &uploadId), Twitter::Ok);
    QTRY_VERIFY(!rec.forQuery(uploadId).isEmpty());
    // The service finalizes only an upload whose every byte arrived.
    QCOMPARE(rec.count("mediaUploaded", uploadId), 1);
    // One tunnel for the requests, one for the segments' own connection: nothing went direct.
    QCOMPARE(m_proxy->tunnels(), 2);
    // The application is asked once, not again for the segments' connection.
    QCOMPARE(asked, password && !inProxy ? 1 : 0);
}

QTEST_MAIN(TestProxy)
#include "tst_proxy.moc"
