/*
 * Tests ServiceEndpoints::fromEnvironment, which reads QUILLNEST_SERVICE_URL and
 * QUILLNEST_CA_CERTIFICATES. When the first is unset, it gives fixed service bases and route
 * leaves URLs alone. Set to a valid http or https origin, it makes each base, and each absolute
 * URL passed through route, take that scheme, host and port while keeping its own path and query.
 * Set to anything else, the object is refused rather than overridden, carries a problem text
 * naming the variable and the value, and logs a warning. Certificates read from the second
 * variable are added to a request's SSL configuration by prepare, and cleanup unsets both
 * variables so no test inherits another's setting.
 */
#include "foundation/serviceendpoints.h"

#include <QtNetwork/QNetworkRequest>
#include <QtNetwork/QSslConfiguration>
#include <QtTest/QtTest>

using namespace Tw;

class tst_ServiceEndpoints : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this after each test function.
    void cleanup()
    {
        qunsetenv("QUILLNEST_SERVICE_URL");
        qunsetenv("QUILLNEST_CA_CERTIFICATES");
    }
    void defaults();
    void overrideReplacesOrigin_data();
    void overrideReplacesOrigin();
    void badOverrideIsRefused_data();
    void badOverrideIsRefused();
    void goodOverrideIsNotRefused_data();
    void goodOverrideIsNotRefused();
    void extraCertificates();
};

void tst_ServiceEndpoints::defaults()
{
    // Unset here as well, because the variable may already be set when the binary starts and
    // cleanup only runs after a test.
    qunsetenv("QUILLNEST_SERVICE_URL");
    const ServiceEndpoints e = ServiceEndpoints::fromEnvironment();
    QVERIFY(!e.isOverridden());
    QCOMPARE(e.restBase(), QStringLiteral("https://api.twitter.com/1.1/"));
    QCOMPARE(e.uploadBase(), QStringLiteral("https://upload.twitter.com/1.1/"));
    // Only the version suffix of the stream base is fixed.
    QVERIFY(e.streamBase().endsWith(QLatin1String("/1.1/")));
    QCOMPARE(e.userStreamUrl().path(), QStringLiteral("/1.1/user.json"));
    QCOMPARE(e.userStreamUrl().scheme(), QStringLiteral("https"));
    QCOMPARE(e.verifyCredentialsUrl(),
        QStringLiteral("https://api.twitter.com/1.1/account/verify_credentials.json"));
    QCOMPARE(e.shortenUrl().path(), QStringLiteral("/1.1/urls/shorten.json"));
    // The shortener is reached over plain http, unlike the other bases.
    QCOMPARE(e.shortenUrl().scheme(), QStringLiteral("http"));
    const QUrl picture(QStringLiteral("http://twitpic.com/show/large/abc"));
    // Without an override, route returns any URL as given, other hosts included.
    QCOMPARE(e.route(picture), picture);
}

void tst_ServiceEndpoints::overrideReplacesOrigin_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    // The query survives routing, and the scheme changes from http to the override's https.
    QTest::newRow("picture") << "http://twitpic.com/show/large/abc?x=1"
                             << "https://127.0.0.1:4443/show/large/abc?x=1";
    QTest::newRow("stream") << "https://userstream.twitter.com/1.1/user.json"
                            << "https://127.0.0.1:4443/1.1/user.json";
    // A relative URL has no origin to replace and passes through unchanged.
    QTest::newRow("relative stays") << "statuses/update.json"
                                    << "statuses/update.json";
}

void tst_ServiceEndpoints::overrideReplacesOrigin()
{
    QFETCH(QString, url);
    QFETCH(QString, expected);
    // The override's path is dropped: every base is its origin plus /1.1/.
    qputenv("QUILLNEST_SERVICE_URL", "https://127.0.0.1:4443/ignored/path");
    const ServiceEndpoints e = ServiceEndpoints::fromEnvironment();
    QVERIFY(e.isOverridden());
    QCOMPARE(e.route(QUrl(url)).toString(), expected);
    QCOMPARE(e.restBase(), QStringLiteral("https://127.0.0.1:4443/1.1/"));
    // With an override, the REST and upload bases fall onto one origin.
    QCOMPARE(e.uploadBase(), QStringLiteral("https://127.0.0.1:4443/1.1/"));
    QCOMPARE(
        e.shortenUrl().toString(), QStringLiteral("https://127.0.0.1:4443/1.1/urls/shorten.json"));
}

void tst_ServiceEndpoints::badOverrideIsRefused_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("not a url") << QByteArray("not a url");
    QTest::newRow("scheme typo") << QByteArray("htps://127.0.0.1:4443");
    QTest::newRow("no scheme") << QByteArray("127.0.0.1:4443");
    QTest::newRow("no host") << QByteArray("https://");
    // Ports above 65535 are refused.
    QTest::newRow("port out of range") << QByteArray("https://127.0.0.1:99999");
    // Only http and https origins pass, as the good rows below show; file is refused.
    QTest::newRow("other scheme") << QByteArray("file:///tmp/service");
}

// A typo must not send the real credentials to the real service: nothing is sent at all,
// and the reason names the variable.
void tst_ServiceEndpoints::badOverrideIsRefused()
{
    QFETCH(QByteArray, value);
    qputenv("QUILLNEST_SERVICE_URL", value);
    // ignoreMessage also fails the test if no warning matching the variable's name is logged.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("QUILLNEST_SERVICE_URL")));
    const ServiceEndpoints e = ServiceEndpoints::fromEnvironment();
    QVERIFY(e.isRefused());
    // A refused object is not treated as overridden.
    QVERIFY(!e.isOverridden());
    QVERIFY(e.problem().contains(QLatin1String("QUILLNEST_SERVICE_URL")));
    // The problem text repeats the bad value so the reader sees what was read.
    QVERIFY(e.problem().contains(QString::fromUtf8(value)));
}

void tst_ServiceEndpoints::goodOverrideIsNotRefused_data()
{
    QTest::addColumn<QByteArray>("value");
    // An empty value is set but counts as unset: neither overridden nor refused.
    QTest::newRow("unset") << QByteArray();
    QTest::newRow("https origin") << QByteArray("https://127.0.0.1:4443");
    QTest::newRow("http origin, path ignored") << QByteArray("http://localhost:8080/x");
}

void tst_ServiceEndpoints::goodOverrideIsNotRefused()
{
    QFETCH(QByteArray, value);
    qputenv("QUILLNEST_SERVICE_URL", value);
    const ServiceEndpoints e = ServiceEndpoints::fromEnvironment();
    QVERIFY(!e.isRefused());
    QVERIFY(e.problem().isEmpty());
    // Overridden exactly when a non-empty value is given.
    QCOMPARE(e.isOverridden(), !value.isEmpty());
}

void tst_ServiceEndpoints::extraCertificates()
{
    // Any PEM certificate will do; the system bundle always has some.
    const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    // A certificate to write is needed, so the system CA store must not be empty.
    QVERIFY(!system.isEmpty());
    QTemporaryFile pem;
    QVERIFY(pem.open());
    pem.write(system.first().toPem());
    // Closing flushes the PEM to disk; the temporary file stays until pem is destroyed.
    pem.close();
    qputenv("QUILLNEST_CA_CERTIFICATES", pem.fileName().toLocal8Bit());
    const ServiceEndpoints e = ServiceEndpoints::fromEnvironment();
    // One certificate in the file gives exactly one extra certificate.
    QCOMPARE(e.extraCaCertificates().size(), 1);
    QNetworkRequest request(QUrl(QStringLiteral("https://127.0.0.1/")));
    e.prepare(request);
    // This shows only that the extra certificate is present, not whether the system ones are kept.
    QVERIFY(request.sslConfiguration().caCertificates().contains(system.first()));
}

QTEST_GUILESS_MAIN(tst_ServiceEndpoints)
#include "tst_serviceendpoints.moc"
