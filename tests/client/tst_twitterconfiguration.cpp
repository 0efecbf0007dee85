// What the facade does with its configuration: where the cache lives (and what still works
// when it cannot live anywhere), a service address that is no address, and which texts the
// log may show at each level.
#include "clienttestsupport.h"
#include "twlogger.h"

#include <QtCore/QLoggingCategory>

using ClientTest::Client;
using Tw::Twitter;
using Args = QMap<QString, QString>;

namespace {

// Upper bound in milliseconds for every QTRY wait in this file; the macros poll the event loop
// until their condition holds or this much time has passed.
constexpr int kTimeout = 15000;

// One message seen by capture(); the category is copied into a QByteArray so the line keeps it
// after the handler returns, since QMessageLogContext only lends a const char pointer.
struct LogLine {
    QtMsgType type;
    QByteArray category;
    QString text;
};

// A function-local static lets the free message handler, which can carry no state of its own,
// share one list with the tests; each test clears it before installing the handler.
QList<LogLine>& capturedLines()
{
    static QList<LogLine> lines;
    return lines;
}

// Matches the QtMessageHandler signature and records every message of any type; it does not
// forward to the previous handler, so nothing reaches the usual output while it is installed.
void capture(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    capturedLines().append({ type, QByteArray(context.category), text });
}

// Restores an environment variable when the test ends.
class SavedVariable {
public:
    // Whether the variable is set is recorded apart from its value because qgetenv gives an empty
    // array both for unset and for set-but-empty, and rows such as "XDG_CACHE_HOME empty" depend
    // on that difference.
    explicit SavedVariable(const char* name)
        : m_name(name)
        , m_set(qEnvironmentVariableIsSet(name))
        , m_value(qgetenv(name))
    {
    }
    // Puts back exactly what the constructor saw: the old value if it was set, otherwise no
    // variable at all, so an empty value is never left where none existed.
    ~SavedVariable()
    {
        if (m_set)
            qputenv(m_name, m_value);
        else
            qunsetenv(m_name);
    }

private:
    // Kept as given, not copied; every caller here passes a string literal, which outlives the
    // object.
    const char* m_name;
    bool m_set;
    QByteArray m_value;
};

} // namespace

class TestTwitterConfiguration : public QObject {
    Q_OBJECT
private slots:
    // The service is started once and shared by every test; a start failure reports the service's
    // own error text.
    void initTestCase() { QVERIFY2(m_service.start(), qPrintable(m_service.errorString())); }
    void init();
    void cleanup();

    void cacheLocation_data();
    void cacheLocation();
    void malformedServiceUrlRefusesEveryRequest_data();
    void malformedServiceUrlRefusesEveryRequest();
    void privateTextsStayOutOfTheLog_data();
    void privateTextsStayOutOfTheLog();
    void streamEndsQuietly_data();
    void streamEndsQuietly();

private:
    // Waits for the one signal of \a queryId and returns its name.
    QByteArray waitFor(int queryId);

    LocalService m_service;
    QScopedPointer<Client> m_client;
};

// Faults and recorded requests are cleared so counts such as the single request checked in
// malformedServiceUrlRefusesEveryRequest see only the current test's traffic, and each test gets a
// freshly made client.
void TestTwitterConfiguration::init()
{
    m_service.clearFaults();
    m_service.clearRequests();
    m_client.reset(new Client);
    QVERIFY(m_client->make(&m_service));
}

void TestTwitterConfiguration::cleanup()
{
    // The logging level is global and some tests raise or lower it, so it is put back to warning
    // before the client is dropped.
    Tw::SetLoggingLevel(Tw::TwLogWarning);
    m_client.reset();
}

// QTRY_VERIFY_WITH_TIMEOUT returns from the function it is in, so it sits in a void lambda; after
// a timeout the test is already marked failed, and the empty QByteArray returned then also fails
// the caller's comparison instead of reading an empty list's first element.
QByteArray TestTwitterConfiguration::waitFor(int queryId)
{
    auto* recorder = m_client->recorder.get();
    [&] { QTRY_VERIFY_WITH_TIMEOUT(!recorder->forQuery(queryId).isEmpty(), kTimeout); }();
    const auto found = recorder->forQuery(queryId);
    return found.isEmpty() ? QByteArray() : found.first().signal;
}

void TestTwitterConfiguration::cacheLocation_data()
{
    // Values are relative to a scratch directory: "<dir>" stands for its path; "-" unsets.
    QTest::addColumn<QString>("xdgCacheHome");
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("expectedDirectory"); // empty: init() fails
    // An absolute XDG_CACHE_HOME wins over HOME: "<dir>/xdg" gives "<dir>/xdg/data/twitter".
    QTest::newRow("XDG_CACHE_HOME set") << "<dir>/xdg"
                                        << "<dir>/home"
                                        << "<dir>/xdg/data/twitter";
    // Without XDG_CACHE_HOME the cache falls back to HOME plus "/.cache", here
    // "<dir>/home/.cache/data/twitter".
    QTest::newRow("XDG_CACHE_HOME unset") << "-"
                                          << "<dir>/home"
                                          << "<dir>/home/.cache/data/twitter";
    QTest::newRow("XDG_CACHE_HOME empty") << ""
                                          << "<dir>/home"
                                          << "<dir>/home/.cache/data/twitter";
    // A relative XDG_CACHE_HOME is treated like an unset one, so the HOME fallback is expected.
    QTest::newRow("XDG_CACHE_HOME relative") << "xdg"
                                             << "<dir>/home"
                                             << "<dir>/home/.cache/data/twitter";
    QTest::newRow("HOME unset, XDG_CACHE_HOME set") << "<dir>/xdg"
                                                    << "-"
                                                    << "<dir>/xdg/data/twitter";
    // With no usable XDG_CACHE_HOME and no HOME there is nowhere to put the cache, so init() must
    // fail.
    QTest::newRow("neither set") << "-"
                                 << "-"
                                 << "";
    QTest::newRow("XDG_CACHE_HOME empty, HOME unset") << ""
                                                      << "-"
                                                      << "";
    // "<dir>/file" is the plain file cacheLocation creates, so a directory below it cannot be
    // made.
    QTest::newRow("directory cannot be created") << "<dir>/file"
                                                 << "<dir>/home"
                                                 << "";
}

void TestTwitterConfiguration::cacheLocation()
{
    QFETCH(QString, xdgCacheHome);
    QFETCH(QString, home);
    QFETCH(QString, expectedDirectory);
    // The client's scratch directory; every "<dir>" placeholder in the row is replaced by this
    // path.
    const QString dir = m_client->cacheHome.path();
    // A plain file where a directory must be made.
    QFile blocker(dir + QStringLiteral("/file"));
    // Created for every row, though only the "directory cannot be created" row points a variable
    // at it.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    // Declared before the variables change so their destructors restore both when the row ends,
    // whatever the row set or unset.
    SavedVariable savedHome("HOME");
    SavedVariable savedXdg("XDG_CACHE_HOME");
    // The value is taken by copy so replace() can rewrite it; QFile::encodeName turns the path
    // into the byte form qputenv needs.
    const auto apply = [&dir](const char* name, QString value) {
        if (value == QLatin1String("-"))
            qunsetenv(name);
        else
            qputenv(name, QFile::encodeName(value.replace(QLatin1String("<dir>"), dir)));
    };
    apply("XDG_CACHE_HOME", xdgCacheHome);
    apply("HOME", home);
    expectedDirectory.replace(QLatin1String("<dir>"), dir);

    Twitter& t = *m_client->twitter;
    const bool usable = !expectedDirectory.isEmpty();
    // QTest::ignoreMessage also makes the test fail if no matching critical message appears, so a
    // failing init() must say why.
    if (!usable)
        QTest::ignoreMessage(QtCriticalMsg,
            QRegularExpression(QStringLiteral("XDG_CACHE_HOME and HOME|Cannot create directory")));
    QCOMPARE(t.init(), usable);
    if (usable) {
        // A usable location is proved by the database file itself: "twcache", the account id and
        // ".db" inside the expected directory.
        QVERIFY(QFile::exists(expectedDirectory + QStringLiteral("/twcache")
            + LocalService::accountId() + QStringLiteral(".db")));
        return;
    }

    // What the documentation of init() promises after a failure: cache-first operations
    // answer Unavailable, operations that need no cache still send their requests.
    QVariantList list;
    int queryId = -1;
    // With a list to fill from the cache and no cache, the call must answer Unavailable and leave
    // the list untouched.
    QCOMPARE(t.retrieveTimelineResources(
                 &list, &queryId, TimelineType::HomeTimeline, Args(), Twitter::CacheAndNetwork),
        Twitter::Unavailable);
    QVERIFY(list.isEmpty());
    const QString status
        = QStringLiteral("no cache: %1").arg(QLatin1String(QTest::currentDataTag()));
    QCOMPARE(t.writeStatus({ { QStringLiteral("status"), status } }, &queryId), Twitter::Ok);
    QCOMPARE(waitFor(queryId), QByteArray("statusWritten"));
    // The same timeline call without a list has nothing to read from the cache and is expected to
    // go to the network and answer Ok.
    QCOMPARE(t.retrieveTimelineResources(
                 nullptr, &queryId, TimelineType::HomeTimeline, Args(), Twitter::CacheAndNetwork),
        Twitter::Ok);
    QCOMPARE(waitFor(queryId), QByteArray("timelineUpdated"));
    t.deleteOldStuff(); // nothing to clean, and no path taken from the root
}

void TestTwitterConfiguration::malformedServiceUrlRefusesEveryRequest_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::newRow("not a url") << QByteArray("not a url");
    QTest::newRow("scheme typo") << QByteArray("htps://127.0.0.1:4443");
    QTest::newRow("no scheme") << QByteArray("127.0.0.1:4443");
    QTest::newRow("no host") << QByteArray("https://");
    // 99999 lies beyond the largest port, 65535.
    QTest::newRow("bad port") << QByteArray("https://127.0.0.1:99999");
    QTest::newRow("other scheme") << QByteArray("ftp://127.0.0.1");
}

void TestTwitterConfiguration::malformedServiceUrlRefusesEveryRequest()
{
    QFETCH(QByteArray, value);
    SavedVariable savedUrl("QUILLNEST_SERVICE_URL");
    // Logging is silenced so the three expected refusals do not print.
    Tw::SetLoggingLevel(Tw::TwLogNone);
    // A new client reads the variable when its transport is made.
    qputenv("QUILLNEST_SERVICE_URL", value);
    // The recorder is dropped before the Twitter it watches is replaced, then a new one is
    // attached to the new object.
    m_client->recorder.reset();
    m_client->twitter.reset(new Twitter(LocalService::accessToken(),
        LocalService::accessTokenSecret(), LocalService::accountId(), LocalService::screenName(),
        LocalService::consumerKey(), LocalService::consumerSecret()));
    m_client->recorder.reset(new ClientTest::Recorder(m_client->twitter.get()));
    Twitter& t = *m_client->twitter;
    QVERIFY(t.init());

    // A request that cannot be sent takes the transport's failure path: query id -1.
    int queryId = 0;
    t.writeStatus({ { QStringLiteral("status"), QStringLiteral("lost?") } }, &queryId);
    QCOMPARE(queryId, -1);
    queryId = 0;
    t.retrieveTimelineResources(
        nullptr, &queryId, TimelineType::HomeTimeline, Args(), Twitter::CacheAndNetwork);
    QCOMPARE(queryId, -1);
    // Streaming reports the refusal through its return value as RequestFailed.
    QCOMPARE(t.startStreaming(Args(), &queryId), Twitter::RequestFailed);

    // Each refusal was reported at once, under id -1, naming the variable.
    const auto errors = m_client->recorder->of("networkRequestError");
    // One error each for the status, the timeline and the stream.
    QCOMPARE(errors.size(), 3);
    for (const auto& error : errors) {
        QCOMPARE(error.args.at(0).toInt(), -1);
        const QString text = error.args.at(1).toMap().value(QStringLiteral("error")).toString();
        QVERIFY2(text.contains(QLatin1String("QUILLNEST_SERVICE_URL")), qPrintable(text));
    }
    // Nothing reached the service before a marker that a client made later sent and got
    // answered.
    ClientTest::Client marker;
    QVERIFY(marker.make(&m_service));
    QVERIFY(marker.twitter->init());
    QVERIFY(marker.markerAnswered());
    // Once the marker is answered, the service has handled everything sent before it, and the only
    // request recorded is the marker's configuration call, so none of the three refused calls
    // reached the service.
    QCOMPARE(m_service.requests().size(), 1);
    QCOMPARE(m_service.requests().first().path, QByteArray("/1.1/help/configuration.json"));
}

void TestTwitterConfiguration::privateTextsStayOutOfTheLog_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("mayShow");
    QTest::newRow("none") << int(Tw::TwLogNone) << false;
    QTest::newRow("critical") << int(Tw::TwLogCritical) << false;
    QTest::newRow("warning") << int(Tw::TwLogWarning) << false;
    // Only debug level may show private texts in the log.
    QTest::newRow("debug") << int(Tw::TwLogDebug) << true;
}

void TestTwitterConfiguration::privateTextsStayOutOfTheLog()
{
    QFETCH(int, level);
    QFETCH(bool, mayShow);
    Twitter& t = *m_client->twitter;
    QVERIFY(t.init());
    Tw::SetLoggingLevel(Tw::TwLogLevel(level));
    // The list is cleared before the handler goes in so only this row's lines are checked; the
    // previous handler is kept to be restored once all requests are answered.
    capturedLines().clear();
    const QtMessageHandler testHandler = qInstallMessageHandler(&capture);

    // One word each, so that the percent-encoded forms in a request are the same text.
    const QString status = QStringLiteral("statusZQX%1").arg(level);
    const QString message = QStringLiteral("messageWQY%1").arg(level);
    const QString query = QStringLiteral("queryVJK%1").arg(level);
    int posted = -1;
    int sent = -1;
    int searched = -1;
    QCOMPARE(t.writeStatus({ { QStringLiteral("status"), status } }, &posted), Twitter::Ok);
    QCOMPARE(t.writeDirectMessage({ { QStringLiteral("text"), message },
                                      { QStringLiteral("user_id"), QStringLiteral("783214") } },
                 &sent),
        Twitter::Ok);
    QCOMPARE(
        t.searchResources({ { QStringLiteral("q"), query } }, &searched, SearchType::SearchTweets),
        Twitter::Ok);
    QCOMPARE(waitFor(posted), QByteArray("statusWritten"));
    QCOMPARE(waitFor(sent), QByteArray("directMessageWritten"));
    QCOMPARE(waitFor(searched), QByteArray("searchCompleted"));
    // A transport failure: its text is no JSON and must not be decoded as such.
    m_service.dropNext("/1.1/statuses/home_timeline.json");
    int failed = -1;
    QCOMPARE(t.retrieveTimelineResources(
                 nullptr, &failed, TimelineType::HomeTimeline, Args(), Twitter::CacheAndNetwork),
        Twitter::Ok);
    QCOMPARE(waitFor(failed), QByteArray("networkRequestError"));
    qInstallMessageHandler(testHandler);

    const QStringList privateTexts { status, message, query, LocalService::accessToken(),
        LocalService::accessTokenSecret(), LocalService::consumerSecret() };
    QStringList shown;
    for (const LogLine& line : qAsConst(capturedLines())) {
        // At every level, a transport error text must not be parsed as JSON and logged as invalid.
        QVERIFY2(!line.text.contains(QLatin1String("Not valid JSON data")), qPrintable(line.text));
        for (const QString& text : privateTexts) {
            if (line.text.contains(text))
                shown.append(text);
        }
    }
    if (!mayShow) {
        QVERIFY2(shown.isEmpty(), qPrintable(shown.join(QLatin1Char(' '))));
        return;
    }
    // At debug level the requests are shown, through the library's category: the capture
    // does see what the other levels hide. Secrets stay hidden even here.
    QVERIFY(shown.contains(status) && shown.contains(message) && shown.contains(query));
    QVERIFY(!shown.contains(LocalService::accessTokenSecret()));
    QVERIFY(!shown.contains(LocalService::consumerSecret()));
    // The first line holding the OAuth base string must come from the "quillnest" category, which
    // a user can switch off through QLoggingCategory.
    const auto baseString = std::find_if(capturedLines().cbegin(), capturedLines().cend(),
        [](const LogLine& line) { return line.text.contains(QLatin1String("OAuth base string")); });
    QVERIFY(baseString != capturedLines().cend());
    QCOMPARE(baseString->category, QByteArray("quillnest"));
}

void TestTwitterConfiguration::streamEndsQuietly_data()
{
    QTest::addColumn<QString>("ending");
    QTest::addColumn<bool>("reported"); // networkRequestError under the stream's id
    // Stopping on purpose is not an error, so no signal may arrive under the stream's id.
    QTest::newRow("stopped by the client") << "stop" << false;
    QTest::newRow("closed by the server") << "close" << true;
    QTest::newRow("connection cut") << "abort" << true;
}

// However a stream ends, Qt has nothing to complain about (a reply ended twice).
void TestTwitterConfiguration::streamEndsQuietly()
{
    QFETCH(QString, ending);
    QFETCH(bool, reported);
    Twitter& t = *m_client->twitter;
    QVERIFY(t.init());
    // The spy waits for the first stream object, showing the stream is open before it is ended.
    QSignalSpy objects(&t, &Twitter::streamObject);
    int streamId = -1;
    QCOMPARE(t.startStreaming(Args(), &streamId), Twitter::Ok);
    QTRY_VERIFY_WITH_TIMEOUT(!objects.isEmpty(), kTimeout); // the friends list

    capturedLines().clear();
    // The handler is installed only around the ending so the check below sees what the ending
    // caused.
    const QtMessageHandler testHandler = qInstallMessageHandler(&capture);
    if (ending == QLatin1String("stop"))
        t.stopStreaming();
    else if (ending == QLatin1String("close"))
        m_service.streamClose();
    else
        m_service.streamAbort();
    if (reported)
        [&] {
            QTRY_VERIFY_WITH_TIMEOUT(!m_client->recorder->forQuery(streamId).isEmpty(), kTimeout);
        }();
    // The service must see the stream's connection closed in every row.
    QTRY_COMPARE_WITH_TIMEOUT(m_service.openStreams(), 0, kTimeout);
    // What the ended reply still delivers comes before a later request's answer.
    const bool markerAnswered = m_client->markerAnswered();
    qInstallMessageHandler(testHandler);
    QVERIFY(markerAnswered);

    for (const LogLine& line : qAsConst(capturedLines()))
        QVERIFY2(!line.text.contains(QLatin1String("Internal problem")), qPrintable(line.text));
    const auto ends = m_client->recorder->forQuery(streamId);
    // Exactly one error for a close or a cut, none for a stop, so the ending is never reported
    // twice.
    QCOMPARE(ends.size(), reported ? 1 : 0);
    if (reported)
        QCOMPARE(ends.first().signal, QByteArray("networkRequestError"));
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestTwitterConfiguration)
#include "tst_twitterconfiguration.moc"
