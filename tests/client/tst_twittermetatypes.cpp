// The public kinds are known to Qt's meta-object system: signals of the client reach a
// receiver on another thread through queued connections, and QDebug and QMetaEnum name
// their values.

#include "clienttestsupport.h"

#include "clientlistmodel.h"
#include "oauth.h"
#include "timelinemodel.h"
#include "tinyurlimage.h"
#include "twcache.h"
#include "twitterapi.h"
#include "twitterconnect.h"
#include "twittererror.h"
#include "twlogger.h"
#include "userlistmodel.h"

#include <QtCore/QMetaEnum>
#include <QtCore/QThread>

#include <mutex>

using ClientTest::Client;
using Tw::Twitter;

namespace {

// Milliseconds each QTRY wait allows for a queued delivery or a reply from the local service;
// 15000 is 15 seconds.
constexpr int kTimeout = 15000;

// Lives on a thread of its own and keeps what arrived, for the test thread to read.
class Receiver : public QObject {
    Q_OBJECT
public:
    // Guards every list and the flag below: the slots write them on the receiver's thread while
    // the test thread reads them through the counters and under the final lock.
    std::mutex mutex;
    QList<TimelineType::TimelineType> timelines;
    QList<int> timelineQueries;
    QList<int> errorQueries;
    QVariantMap lastError;
    // Starts true and is ANDed on every slot call, so a single delivery on any thread other than
    // the receiver's own turns it false for good.
    bool onOwnThread = true;

    // Taken under the lock so that QTRY polling from the test thread never reads the list while a
    // slot is appending to it.
    int timelineCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return timelines.size();
    }
    int errorCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return errorQueries.size();
    }

public Q_SLOTS:
    // The arguments are taken by value, so a queued call must copy them, which needs their types
    // known to Qt; type and query id are appended in arrival order, and the test reads them back
    // by index.
    void onTimeline(TimelineType::TimelineType type, QVariantList data, int queryId)
    {
        Q_UNUSED(data);
        std::lock_guard<std::mutex> lock(mutex);
        onOwnThread = onOwnThread && QThread::currentThread() == thread();
        timelines << type;
        timelineQueries << queryId;
    }
    // Query ids accumulate, while only the latest error map is kept.
    void onError(int queryId, QVariantMap err)
    {
        std::lock_guard<std::mutex> lock(mutex);
        onOwnThread = onOwnThread && QThread::currentThread() == thread();
        errorQueries << queryId;
        lastError = err;
    }
};

// Streams the variant through QDebug into a string, so the test sees what the registered debug
// output prints, for example text containing "MentionsTimeline" for that enumerator.
QString debugText(const QVariant& value)
{
    QString text;
    QDebug(&text) << value;
    return text;
}

} // namespace

class TestTwitterMetaTypes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    // First: the other cases register the kinds they use themselves.
    void signalArgumentsHaveNames_data();
    void signalArgumentsHaveNames();
    void kindsHaveNames_data();
    void kindsHaveNames();
    void signalsCrossThreads();
    void stringConnectionsAndSpies();

private:
    LocalService m_service;
};

void TestTwitterMetaTypes::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
}

// Each row pairs one value of a kind with the enumerator name it must print and its fully
// qualified type name; the kinds nested in Tw::Twitter and Tw::TwitterError are spelled with their
// namespace and class.
void TestTwitterMetaTypes::kindsHaveNames_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("typeName");

    QTest::newRow("timeline") << QVariant::fromValue(TimelineType::MentionsTimeline)
                              << "MentionsTimeline" << QByteArray("TimelineType::TimelineType");
    QTest::newRow("user") << QVariant::fromValue(UserType::ProfileImage) << "ProfileImage"
                          << QByteArray("UserType::UserType");
    QTest::newRow("direct message")
        << QVariant::fromValue(DirectMessageType::DirectMessagesSent) << "DirectMessagesSent"
        << QByteArray("DirectMessageType::DirectMessageType");
    QTest::newRow("search") << QVariant::fromValue(SearchType::SearchTweets) << "SearchTweets"
                            << QByteArray("SearchType::SearchType");
    QTest::newRow("friends") << QVariant::fromValue(FriendsFollowersType::FollowersIds)
                             << "FollowersIds"
                             << QByteArray("FriendsFollowersType::FriendsFollowersType");
    QTest::newRow("trend") << QVariant::fromValue(TrendType::TopTen) << "TopTen"
                           << QByteArray("TrendType::TrendType");
    QTest::newRow("list") << QVariant::fromValue(ListType::ListsMembers) << "ListsMembers"
                          << QByteArray("ListType::ListType");
    QTest::newRow("geo") << QVariant::fromValue(GeoType::GeoSearch) << "GeoSearch"
                         << QByteArray("GeoType::GeoType");
    QTest::newRow("saved search") << QVariant::fromValue(SSType::SavedSearchDestroy)
                                  << "SavedSearchDestroy" << QByteArray("SSType::SSType");
    QTest::newRow("account") << QVariant::fromValue(AccountType::VerifyCredentials)
                             << "VerifyCredentials" << QByteArray("AccountType::AccountType");
    QTest::newRow("help") << QVariant::fromValue(HelpType::HelpConfiguration) << "HelpConfiguration"
                          << QByteArray("HelpType::HelpType");
    QTest::newRow("legal") << QVariant::fromValue(LegalType::LegalPrivacy) << "LegalPrivacy"
                           << QByteArray("LegalType::LegalType");
    QTest::newRow("notifications")
        << QVariant::fromValue(NotificationsType::NotificationsOn) << "NotificationsOn"
        << QByteArray("NotificationsType::NotificationsType");
    QTest::newRow("stream object")
        << QVariant::fromValue(StreamObjectType::Unfavorite) << "Unfavorite"
        << QByteArray("StreamObjectType::StreamObjectType");
    QTest::newRow("return code") << QVariant::fromValue(Twitter::StreamRunning) << "StreamRunning"
                                 << QByteArray("Tw::Twitter::ReturnCode");
    QTest::newRow("stream state") << QVariant::fromValue(Twitter::StreamWaiting) << "StreamWaiting"
                                  << QByteArray("Tw::Twitter::StreamState");
    QTest::newRow("behaviour") << QVariant::fromValue(Twitter::CacheAndNetwork) << "CacheAndNetwork"
                               << QByteArray("Tw::Twitter::RetrieveBehavior");
    QTest::newRow("tweet mode") << QVariant::fromValue(Twitter::CompatibleTweets)
                                << "CompatibleTweets" << QByteArray("Tw::Twitter::TweetMode");
    QTest::newRow("log level") << QVariant::fromValue(Tw::TwLogDebug) << "TwLogDebug"
                               << QByteArray("Tw::TwLogLevel");
    QTest::newRow("error type") << QVariant::fromValue(Tw::TwitterError::StreamErrorType)
                                << "StreamErrorType" << QByteArray("Tw::TwitterError::ErrorType");
}

// Three checks per row: the variant reports the expected type name, that name resolves back to the
// same meta type id, and both QDebug and toString() give the enumerator's name rather than its
// number.
void TestTwitterMetaTypes::kindsHaveNames()
{
    QFETCH(QVariant, value);
    QFETCH(QString, name);
    QFETCH(QByteArray, typeName);
    QCOMPARE(QByteArray(value.typeName()), typeName);
    // Registered under the name that signal signatures use, as queued connections look it up.
    QCOMPARE(QMetaType::type(typeName.constData()), value.userType());
    // On failure the message shows the whole debug text, so a bare number or wrong name is
    // visible.
    QVERIFY2(debugText(value).contains(name), qPrintable(debugText(value)));
    QCOMPARE(value.toString(), name);
}

namespace {
// The public classes whose signals applications connect to.
const QMetaObject* const kPublicClasses[] = { &Twitter::staticMetaObject,
    &Tw::TwitterApi::staticMetaObject, &Tw::TwitterConnect::staticMetaObject,
    &TwCache::staticMetaObject, &OAuth::staticMetaObject, &TinyUrlImage::staticMetaObject,
    &Tw::ClientListModel::staticMetaObject, &Tw::TimelineModel::staticMetaObject,
    &Tw::UserListModel::staticMetaObject };
} // namespace

// One row per entry of kPublicClasses, named after the class's className() and carrying its index
// into the array.
void TestTwitterMetaTypes::signalArgumentsHaveNames_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < int(std::size(kPublicClasses)); ++i)
        QTest::newRow(kPublicClasses[i]->className()) << i;
}

void TestTwitterMetaTypes::signalArgumentsHaveNames()
{
    QFETCH(int, index);
    const QMetaObject* metaObject = kPublicClasses[index];
    // Every argument type of every signal the class declares is known under the name its
    // signature spells: what a queued or string-based connection and QSignalSpy look up.
    QStringList unknown;
    // Starting at methodOffset() skips what is inherited from QObject and other bases, so only the
    // signals this class itself declares are checked.
    for (int i = metaObject->methodOffset(); i < metaObject->methodCount(); ++i) {
        const QMetaMethod method = metaObject->method(i);
        if (method.methodType() != QMetaMethod::Signal)
            continue;
        for (const QByteArray& type : method.parameterTypes()) {
            // parameterTypes() gives the names exactly as written in the signature; a type not
            // registered under that spelling yields UnknownType and is collected, so one failure
            // lists every bad argument, such as "signal(...) -> TypeName".
            if (QMetaType::type(type.constData()) == QMetaType::UnknownType)
                unknown << QString::fromLatin1(method.methodSignature() + " -> " + type);
        }
    }
    QVERIFY2(unknown.isEmpty(), qPrintable(unknown.join(QLatin1String(", "))));
}

void TestTwitterMetaTypes::stringConnectionsAndSpies()
{
    // The client must be made against the local service and init() must succeed before
    // startStreaming() will return Ok.
    Client client;
    QVERIFY(client.make(&m_service));
    QVERIFY(client.twitter->init());
    Twitter* twitter = client.twitter.get();

    // A spy made from the signature text, as QML tools and older code make them.
    QSignalSpy states(twitter, SIGNAL(streamStateChanged(Tw::Twitter::StreamState, QVariantMap)));
    QVERIFY(states.isValid());
    // A queued string connection also needs the argument types by name; it is removed at once so
    // that deleteLater() never reaches the test object.
    QVERIFY(connect(twitter, SIGNAL(streamStateChanged(Tw::Twitter::StreamState, QVariantMap)),
        this, SLOT(deleteLater()), Qt::QueuedConnection));
    QVERIFY(disconnect(twitter, SIGNAL(streamStateChanged(Tw::Twitter::StreamState, QVariantMap)),
        this, SLOT(deleteLater())));

    int streamId = -1;
    // The first state reported after a start must be StreamConnecting; stopStreaming() at the end
    // ends the stream before the client goes out of scope.
    QCOMPARE(twitter->startStreaming({}, &streamId), Twitter::Ok);
    QTRY_VERIFY_WITH_TIMEOUT(!states.isEmpty(), kTimeout);
    // first() is the argument list of the first emission, and its first() is the state, converted
    // back with value<>().
    QCOMPARE(states.first().first().value<Twitter::StreamState>(), Twitter::StreamConnecting);
    twitter->stopStreaming();
}

void TestTwitterMetaTypes::signalsCrossThreads()
{
    Client client;
    QVERIFY(client.make(&m_service));
    QVERIFY(client.twitter->init());

    QThread thread;
    Receiver receiver;
    // The receiver is moved before the thread starts; the scope guard, declared after both, runs
    // first on exit, so the thread has stopped before the receiver and the thread are destroyed.
    receiver.moveToThread(&thread);
    thread.start();
    auto cleanup = qScopeGuard([&] {
        thread.quit();
        thread.wait();
    });
    QVERIFY(connect(client.twitter.get(), &Twitter::timelineUpdated, &receiver,
        &Receiver::onTimeline, Qt::QueuedConnection));
    QVERIFY(connect(client.twitter.get(), &Twitter::networkRequestError, &receiver,
        &Receiver::onError, Qt::QueuedConnection));
    // The string-based form looks the argument types up by name.
    QVERIFY(connect(client.twitter.get(),
        SIGNAL(timelineUpdated(TimelineType::TimelineType, QVariantList, int)), &receiver,
        SLOT(onTimeline(TimelineType::TimelineType, QVariantList, int)), Qt::QueuedConnection));

    int timelineQuery = -1;
    QCOMPARE(client.twitter->retrieveTimelineResources(nullptr, &timelineQuery,
                 TimelineType::MentionsTimeline, {}, Twitter::CacheAndNetwork),
        Twitter::Ok);
    // The next request to that path is answered with status 500 and this error body, so the home
    // query ends in networkRequestError and adds no timeline entry.
    m_service.failNext("/1.1/statuses/home_timeline.json", 500,
        R"({"errors":[{"message":"Internal error","code":131}]})");
    int errorQuery = -1;
    QCOMPARE(client.twitter->retrieveTimelineResources(
                 nullptr, &errorQuery, TimelineType::HomeTimeline, {}, Twitter::CacheAndNetwork),
        Twitter::Ok);

    // The counters lock on each poll; once both targets are reached the lock is held while the
    // fields are checked, so a late delivery cannot change them in between.
    QTRY_COMPARE_WITH_TIMEOUT(receiver.timelineCount(), 2, kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(receiver.errorCount(), 1, kTimeout);
    std::lock_guard<std::mutex> lock(receiver.mutex);
    QVERIFY(receiver.onOwnThread);
    QCOMPARE(receiver.timelines.value(0), TimelineType::MentionsTimeline);
    QCOMPARE(receiver.timelines.value(1), TimelineType::MentionsTimeline);
    QCOMPARE(receiver.timelineQueries.value(0), timelineQuery);
    QCOMPARE(receiver.errorQueries.value(0), errorQuery);
    QVERIFY(!receiver.lastError.isEmpty());
}

QTEST_GUILESS_MAIN(TestTwitterMetaTypes)
#include "tst_twittermetatypes.moc"
