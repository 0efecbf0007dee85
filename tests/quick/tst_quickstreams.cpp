// The filtered and sampled streams from QML: a Client element opens them, hears their
// objects through publicStreamObject, and is told why refused predicates were refused.

#include "quicktestsetup.h"

#include <QtQml/QQmlComponent>

namespace {

// Every wait in this file gives up after this many milliseconds (20 s).
constexpr int kTimeout = 20000;

// Added inside the Client element: kinds gets one "tweet" or "other" entry per stream object, and
// lastFailure keeps the message of the last failure.
const char kMembers[] = R"(
    property var kinds: []
    property string lastFailure
    onPublicStreamObject: kinds = kinds.concat([type === StreamObjectType.Tweet ? "tweet" : "other"])
    onFailed: lastFailure = message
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
    QuickTestSetup::startService(&m_service, m_cacheHome);
}

void TestQuickStreams::publicStreamsFromQml()
{
    QQmlEngine engine;
    QuickTestSetup::prepareEngine(&engine);
    QQmlComponent component(&engine);
    component.setData(QuickTestSetup::clientScene(kMembers,
                          QByteArrayLiteral("import QtQuick 2.15\nimport QuillNest 1.0\n")),
        QUrl());
    QScopedPointer<QObject> client(component.create());
    QVERIFY2(client, qPrintable(component.errorString()));
    // Streams are started only once the client reports ready.
    QTRY_VERIFY_WITH_TIMEOUT(client->property("ready").toBool(), kTimeout);

    const QVariantMap emptyTrack { { QStringLiteral("track"), QString() } };
    const QVariantMap kiwi { { QStringLiteral("track"), QStringLiteral("kiwi") } };
    // Starts true, so the refused start below must really set it to false.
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
    // Both the filter and the sample stream must be open at the service before anything is sent.
    QTRY_COMPARE_WITH_TIMEOUT(m_service.openPublicStreams(), 2, kTimeout);
    // The expected result counts this tweet twice, once for each open stream, while the limit
    // notice goes to the filter stream only and arrives as "other".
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
    // Stopping both must close both connections at the service.
    QTRY_COMPARE_WITH_TIMEOUT(m_service.openPublicStreams(), 0, kTimeout);
}

QTEST_MAIN(TestQuickStreams)
#include "tst_quickstreams.moc"
