// The QML Client's switches for rate limits, retries, the stream and time limits, and its
// rate-limit windows, used from QML against the local service.

#include "quicktestsetup.h"

#include "twitter.h"

#include <QtQml/QQmlComponent>

#include <memory>

// Each case builds a QML Client element on a fresh engine through makeClient() and checks the
// Tw::Twitter it exposes as "twitter".
class TestQmlClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void switchesReachTheClientAndSurviveARebuild();
    void windowsAreReadFromQml();

private:
    // Returns the created root object, owned by the caller, or null after printing the component's
    // errors.
    QObject* makeClient(QQmlEngine* engine, const QByteArray& extra);
    LocalService m_service;
    // Passed to startService() as the cache folder and deleted with the test object.
    QTemporaryDir m_cacheHome;
};

void TestQmlClient::initTestCase()
{
    QuickTestSetup::startService(&m_service, m_cacheHome);
}

QObject* TestQmlClient::makeClient(QQmlEngine* engine, const QByteArray& extra)
{
    QuickTestSetup::prepareEngine(engine);
    QQmlComponent component(engine);
    // The scene is given as data with an empty URL, since it has no file of its own.
    component.setData(QuickTestSetup::clientScene(extra), QUrl());
    QObject* client = component.create();
    if (!client)
        qWarning() << component.errors();
    return client;
}

void TestQmlClient::switchesReachTheClientAndSurviveARebuild()
{
    QQmlEngine engine;
    std::unique_ptr<QObject> client(makeClient(&engine,
        "  waitOnRateLimit: true\n"
        "  retryCount: 2\n"
        "  streamReconnect: true\n"
        "  requestTimeout: 5000\n"
        "  function relax() { setRetryCount(0); setWaitOnRateLimit(false);"
        " setStreamReconnect(false); setRequestTimeout(0) }\n"));
    QVERIFY(client);
    // Fetches "twitter" anew on every call, so after a rebuild the new object is the one checked.
    auto check = [&](bool wait, int retries, bool reconnect, int timeout) {
        auto* twitter = qvariant_cast<Tw::Twitter*>(client->property("twitter"));
        QVERIFY(twitter);
        QCOMPARE(twitter->waitOnRateLimit(), wait);
        QCOMPARE(twitter->retryCount(), retries);
        QCOMPARE(twitter->streamReconnect(), reconnect);
        QCOMPARE(twitter->requestTimeout(), timeout);
    };
    check(true, 2, true, 5000);
    // A credential set later builds the client anew, with the same switches.
    QVERIFY(client->setProperty("screenName", QStringLiteral("renamed")));
    check(true, 2, true, 5000);
    // relax() runs the QML setters, and the check proves they reach the Twitter object.
    QVERIFY(QMetaObject::invokeMethod(client.get(), "relax"));
    check(false, 0, false, 0);
    QCOMPARE(client->property("retryCount").toInt(), 0);
}

void TestQmlClient::windowsAreReadFromQml()
{
    // Rate limits stay on until the end of this case; with a limit of 7, the one request below
    // leaves 6.
    m_service.setEndpointRateLimits(true);
    m_service.setEndpointRateLimit(QStringLiteral("/help/configuration"), 7);
    QQmlEngine engine;
    std::unique_ptr<QObject> client(makeClient(&engine,
        "  property string changed\n"
        "  onRateLimitChanged: changed += resource + '=' + limit.remaining + ';'\n"
        "  function remaining(r) { return rateLimit(r).remaining }\n"
        "  function known() { return Object.keys(rateLimits()).join(',') }\n"
        "  function cancel(id) { return cancelQuery(id) }\n"));
    QVERIFY(client);
    auto* twitter = qvariant_cast<Tw::Twitter*>(client->property("twitter"));
    QVERIFY(twitter);

    int id = -1;
    QVariantMap help;
    QCOMPARE(twitter->retrieveHelp(
                 HelpType::HelpConfiguration, &help, {}, &id, Tw::Twitter::CacheAndNetwork),
        Tw::Twitter::Ok);
    // onRateLimitChanged appends "resource=remaining;" each time, so one request gives exactly one
    // entry: 7 - 1 = 6.
    QTRY_COMPARE(client->property("changed").toString(), QStringLiteral("/help/configuration=6;"));

    QVariant remaining;
    QVERIFY(QMetaObject::invokeMethod(client.get(), "remaining", Q_RETURN_ARG(QVariant, remaining),
        Q_ARG(QVariant, QStringLiteral("/help/configuration"))));
    QCOMPARE(remaining.toInt(), 6);
    QVariant known;
    QVERIFY(QMetaObject::invokeMethod(client.get(), "known", Q_RETURN_ARG(QVariant, known)));
    // Only the one resource queried has a window so far.
    QCOMPARE(known.toString(), QStringLiteral("/help/configuration"));
    QVariant cancelled;
    QVERIFY(QMetaObject::invokeMethod(
        client.get(), "cancel", Q_RETURN_ARG(QVariant, cancelled), Q_ARG(QVariant, id)));
    // The request has already been answered, so cancelQuery() has nothing to cancel and returns
    // false.
    QCOMPARE(cancelled.toBool(), false); // answered already
    m_service.setEndpointRateLimits(false);
}

QTEST_MAIN(TestQmlClient)
#include "tst_qmlclient.moc"
