// The filtered and sampled streams from QML: a Client element opens them, hears their
// objects through publicStreamObject, and is told why refused predicates were refused.

#include "localservice.h"

#include <QtCore/QTemporaryDir>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlEngine>
#include <QtTest/QtTest>

namespace {

constexpr int kTimeout = 20000;

const char kScene[] = R"(
import QtQuick 2.15
import QuillNest 1.0
Client {
    property var kinds: []
    property string lastFailure
    consumerKey: credentials.consumerKey
    consumerSecret: credentials.consumerSecret
    accessToken: credentials.accessToken
    accessTokenSecret: credentials.accessTokenSecret
    accountId: credentials.accountId
    screenName: credentials.screenName
    onPublicStreamObject: kinds = kinds.concat([type === StreamObjectType.Tweet ? "tweet" : "other"])
    onFailed: lastFailure = message
}
)";

} // namespace

class TestQuickStreams : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void publicStreamsFromQml();

private:
    LocalService m_service;
    QTemporaryDir m_cacheHome;
};

void TestQuickStreams::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    QVERIFY(m_cacheHome.isValid());
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cacheHome.path()));
    m_service.exportEnvironment(true);
}

void TestQuickStreams::publicStreamsFromQml()
{
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral(QN_BUILD_QML_DIR));
    engine.rootContext()->setContextProperty(QStringLiteral("credentials"),
        QVariantMap { { "consumerKey", LocalService::consumerKey() },
            { "consumerSecret", LocalService::consumerSecret() },
            { "accessToken", LocalService::accessToken() },
            { "accessTokenSecret", LocalService::accessTokenSecret() },
            { "accountId", LocalService::accountId() },
            { "screenName", LocalService::screenName() } });
    QQmlComponent component(&engine);
    component.setData(kScene, QUrl());
    QScopedPointer<QObject> client(component.create());
    QVERIFY2(client, qPrintable(component.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(client->property("ready").toBool(), kTimeout);

    const QVariantMap emptyTrack { { QStringLiteral("track"), QString() } };
    const QVariantMap kiwi { { QStringLiteral("track"), QStringLiteral("kiwi") } };
    bool ok = true;
    QVERIFY(QMetaObject::invokeMethod(
        client.get(), "startFilterStream", Q_RETURN_ARG(bool, ok), Q_ARG(QVariantMap, emptyTrack)));
    QVERIFY(!ok);
    QVERIFY(client->property("lastFailure").toString().contains(QStringLiteral("track")));

    QVERIFY(QMetaObject::invokeMethod(
        client.get(), "startFilterStream", Q_RETURN_ARG(bool, ok), Q_ARG(QVariantMap, kiwi)));
    QVERIFY(ok);
    QVERIFY(QMetaObject::invokeMethod(client.get(), "startSampleStream", Q_RETURN_ARG(bool, ok),
        Q_ARG(QVariantMap, QVariantMap())));
    QVERIFY(ok);
    QTRY_COMPARE_WITH_TIMEOUT(m_service.openPublicStreams(), 2, kTimeout);
    m_service.publicStreamSendMessage(
        R"({"id":5,"id_str":"5","text":"kiwi","user":{"id":1,"id_str":"1"}})");
    m_service.publicStreamSendMessage(R"({"limit":{"track":3}})", QStringLiteral("filter"));
    // The two streams deliver in no fixed order between them: compare what arrived.
    const auto sortedKinds = [&client] {
        QStringList kinds = client->property("kinds").toStringList();
        kinds.sort();
        return kinds;
    };
    QTRY_COMPARE_WITH_TIMEOUT(sortedKinds(),
        (QStringList { QStringLiteral("other"), QStringLiteral("tweet"), QStringLiteral("tweet") }),
        kTimeout);

    QVERIFY(QMetaObject::invokeMethod(client.get(), "stopFilterStream"));
    QVERIFY(QMetaObject::invokeMethod(client.get(), "stopSampleStream"));
    QTRY_COMPARE_WITH_TIMEOUT(m_service.openPublicStreams(), 0, kTimeout);
}

QTEST_MAIN(TestQuickStreams)
#include "tst_quickstreams.moc"
