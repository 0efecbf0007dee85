#include "foundation/serviceendpoints.h"

#include <QtNetwork/QNetworkRequest>
#include <QtNetwork/QSslConfiguration>
#include <QtTest/QtTest>

class tst_ServiceEndpoints : public QObject
{
    Q_OBJECT
private slots:
    void cleanup()
    {
        qunsetenv("QUILLNEST_SERVICE_URL");
        qunsetenv("QUILLNEST_CA_CERTIFICATES");
    }
    void defaults();
    void overrideReplacesOrigin_data();
    void overrideReplacesOrigin();
    void badOverrideIsIgnored();
    void extraCertificates();
};

void tst_ServiceEndpoints::defaults()
{
    qunsetenv("QUILLNEST_SERVICE_URL");
    const ServiceEndpoints e = ServiceEndpoints::fromEnvironment();
    QVERIFY(!e.isOverridden());
    QCOMPARE(e.restBase(), QStringLiteral("https://api.twitter.com/1.1/"));
    QVERIFY(e.streamBase().endsWith(QLatin1String("/1.1/")));
    QCOMPARE(e.userStreamUrl().path(), QStringLiteral("/1.1/user.json"));
    QCOMPARE(e.userStreamUrl().scheme(), QStringLiteral("https"));
    QCOMPARE(e.verifyCredentialsUrl(),
             QStringLiteral("https://api.twitter.com/1.1/account/verify_credentials.json"));
    QCOMPARE(e.shortenUrl().path(), QStringLiteral("/1.1/urls/shorten.json"));
    QCOMPARE(e.shortenUrl().scheme(), QStringLiteral("http"));
    const QUrl picture(QStringLiteral("http://twitpic.com/show/large/abc"));
    QCOMPARE(e.route(picture), picture);
}

void tst_ServiceEndpoints::overrideReplacesOrigin_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    QTest::newRow("picture") << "http://twitpic.com/show/large/abc?x=1"
                             << "https://127.0.0.1:4443/show/large/abc?x=1";
    QTest::newRow("stream") << "https://userstream.twitter.com/1.1/user.json"
                            << "https://127.0.0.1:4443/1.1/user.json";
    QTest::newRow("relative stays") << "statuses/update.json" << "statuses/update.json";
}

void tst_ServiceEndpoints::overrideReplacesOrigin()
{
    QFETCH(QString, url);
    QFETCH(QString, expected);
    qputenv("QUILLNEST_SERVICE_URL", "https://127.0.0.1:4443/ignored/path");
    const ServiceEndpoints e = ServiceEndpoints::fromEnvironment();
    QVERIFY(e.isOverridden());
    QCOMPARE(e.route(QUrl(url)).toString(), expected);
    QCOMPARE(e.restBase(), QStringLiteral("https://127.0.0.1:4443/1.1/"));
    QCOMPARE(e.shortenUrl().toString(), QStringLiteral("https://127.0.0.1:4443/1.1/urls/shorten.json"));
}

void tst_ServiceEndpoints::badOverrideIsIgnored()
{
    qputenv("QUILLNEST_SERVICE_URL", "not a url");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("QUILLNEST_SERVICE_URL")));
    const ServiceEndpoints e = ServiceEndpoints::fromEnvironment();
    QVERIFY(!e.isOverridden());
    QCOMPARE(e.restBase(), QStringLiteral("https://api.twitter.com/1.1/"));
}

void tst_ServiceEndpoints::extraCertificates()
{
    // Any PEM certificate will do; the system bundle always has some.
    const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
    QVERIFY(!system.isEmpty());
    QTemporaryFile pem;
    QVERIFY(pem.open());
    pem.write(system.first().toPem());
    pem.close();
    qputenv("QUILLNEST_CA_CERTIFICATES", pem.fileName().toLocal8Bit());
    const ServiceEndpoints e = ServiceEndpoints::fromEnvironment();
    QCOMPARE(e.extraCaCertificates().size(), 1);
    QNetworkRequest request(QUrl(QStringLiteral("https://127.0.0.1/")));
    e.prepare(request);
    QVERIFY(request.sslConfiguration().caCertificates().contains(system.first()));
}

QTEST_GUILESS_MAIN(tst_ServiceEndpoints)
#include "tst_serviceendpoints.moc"
