// The facade end to end against the local service over HTTPS: start-up, the guards, the
// cache-first answers and their later signals, writes, errors, avatars, pictures and upkeep.

#include "clienttestsupport.h"

#include "client/twitter_p.h"
#include "servicemodel.h"

#include "../foundation/imagesamples.h"
#include "twcache.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <functional>

using ClientTest::Client;
using Tw::Twitter;
using Args = QMap<QString, QString>;

namespace {

// Upper bound in milliseconds for every wait on a result, passed to the QTRY macros; they return
// as soon as their condition holds, so a passing test waits far less than this.
constexpr int kTimeout = 15000;
// The request counts below use this path to recognise the marker: a test that expects no traffic
// of its own checks that the log grew by exactly this one request.
const QByteArray kHelp = "/1.1/help/configuration.json"; // the marker's path

// Turns a delivered or cached list into id strings that can be compared. A map gives its "id_str",
// or its "id" when "id_str" is absent, so a map {"id": 5} gives "5". Any other item, such as a
// bare id or a string, is converted with toString().
QStringList idsOf(const QVariantList& list)
{
    QStringList ids;
    for (const QVariant& item : list) {
        if (item.userType() == QMetaType::QVariantMap) {
            const QVariantMap map = item.toMap();
            // An empty map adds nothing, rather than adding an empty id.
            if (!map.isEmpty())
                ids.append(map.value(QStringLiteral("id_str"), map.value(QStringLiteral("id")))
                               .toString());
        } else {
            ids.append(item.toString());
        }
    }
    return ids;
}

using Operation
    = std::function<Twitter::ReturnCode(Twitter&, QVariantList*, int*, Twitter::RetrieveBehavior)>;

// One call of the facade that reports its query id, as a column of a test table.
using GuardedCall = std::function<Twitter::ReturnCode(Twitter&, int*)>;

// Cache-first operations with the ids their cached answer must show after the result arrived.
struct CacheFirstCase {
    // The facade signal that carries this case's network result. cacheFirst matches it against
    // QMetaMethod::name(), so every overload with that name is connected.
    QByteArray signal;
    // Starts the case from a container, a query id pointer and a behaviour; the same callable
    // serves the CacheAndNetwork start and every later CacheOnly read.
    Operation call;
    // Maps the list taken from the signal to the ids that a CacheOnly read must then return, in
    // the order that read returns them.
    std::function<QStringList(const QVariantList& delivered)> expectedIds;
};

// The cache answers newest first, whatever order the service chose.
QStringList deliveredIds(const QVariantList& delivered)
{
    // Example: delivered ids "9", "11", "10" come out as "11", "10", "9", because compareIds(a, b)
    // > 0 puts the larger id first.
    QStringList ids = idsOf(delivered);
    std::sort(ids.begin(), ids.end(),
        [](const QString& a, const QString& b) { return Twitter::compareIds(a, b) > 0; });
    return ids;
}

// The table is built afresh on each call. cacheFirst_data stores only the keys as test data, and
// cacheFirst rebuilds the table and looks its row up by name.
QHash<QString, CacheFirstCase> cacheFirstCases()
{
    // The account's own screen name, captured by value by the cases that read the account's own
    // timeline, favourites or profile.
    const QString me = LocalService::screenName();
    // Makes an Operation for one timeline kind. type and args are captured by value, so the
    // returned callable stays valid after this function returns.
    auto timeline = [](TimelineType::TimelineType type, Args args) {
        return [type, args](Twitter& t, QVariantList* l, int* id, Twitter::RetrieveBehavior b) {
            return t.retrieveTimelineResources(l, id, type, args, b);
        };
    };
    return {
        { QStringLiteral("home timeline"),
            { "timelineUpdated", timeline(TimelineType::HomeTimeline, Args()), deliveredIds } },
        { QStringLiteral("own user timeline"),
            { "timelineUpdated",
                timeline(
                    TimelineType::UserTimeline, Args { { QStringLiteral("screen_name"), me } }),
                deliveredIds } },
        { QStringLiteral("mentions"),
            { "timelineUpdated", timeline(TimelineType::MentionsTimeline, Args()), deliveredIds } },
        { QStringLiteral("favourites"),
            { "favoritesUpdated",
                [me](Twitter& t, QVariantList* l, int* id, Twitter::RetrieveBehavior b) {
                    // Favourites are read for the account's own screen name.
                    return t.retrieveFavorites(
                        l, id, Args { { QStringLiteral("screen_name"), me } }, b);
                },
                deliveredIds } },
        { QStringLiteral("direct messages received"),
            { "directMessageUpdated",
                [](Twitter& t, QVariantList* l, int* id, Twitter::RetrieveBehavior b) {
                    // Received and sent messages share the directMessageUpdated signal; the
                    // DirectMessageType picks the box.
                    return t.retrieveDirectMessages(
                        l, id, DirectMessageType::DirectMessages, Args(), b);
                },
                deliveredIds } },
        { QStringLiteral("direct messages sent"),
            { "directMessageUpdated",
                [](Twitter& t, QVariantList* l, int* id, Twitter::RetrieveBehavior b) {
                    return t.retrieveDirectMessages(
                        l, id, DirectMessageType::DirectMessagesSent, Args(), b);
                },
                deliveredIds } },
        { QStringLiteral("user show"),
            { "userUpdated",
                [me](Twitter& t, QVariantList* l, int* id, Twitter::RetrieveBehavior b) {
                    // The account's profile, looked up by screen name and delivered through
                    // userUpdated.
                    return t.retrieveUserResources(l, id, UserType::UserShow,
                        Args { { QStringLiteral("screen_name"), me } }, b);
                },
                deliveredIds } },
        { QStringLiteral("blocked ids"),
            { "blockedIdsList",
                [](Twitter& t, QVariantList* l, int* id, Twitter::RetrieveBehavior b) {
                    return t.retrieveBlockedIdsList(l, id, b);
                },
                [](const QVariantList& delivered) {
                    // The signal may deliver a single page map whose "ids" entry holds the list.
                    // In that case the inner list is used; otherwise the delivered list itself is
                    // taken as the ids.
                    QVariantList ids = delivered;
                    if (!delivered.isEmpty()
                        && delivered.first().toMap().contains(QStringLiteral("ids")))
                        ids = delivered.first().toMap().value(QStringLiteral("ids")).toList();
                    QStringList result = idsOf(ids);
                    // Sorted as text, and readCache in cacheFirst sorts the cached ids the same
                    // way, because the cache keeps the service's order rather than id order. Text
                    // order puts "10" before "9", which is fine here because both sides are sorted
                    // alike.
                    result.sort();
                    return result;
                } } },
        { QStringLiteral("help configuration"),
            { "helpRetrieved",
                [](Twitter& t, QVariantList* l, int* id, Twitter::RetrieveBehavior b) {
                    // retrieveHelp fills a map, not a list. A local map is passed only when the
                    // caller passed a list, so a null container reaches the facade as null.
                    QVariantMap config;
                    const Twitter::ReturnCode code = t.retrieveHelp(
                        HelpType::HelpConfiguration, l ? &config : nullptr, Args(), id, b);
                    // The cache answer is reduced to one string, short_url_length, so idsOf yields
                    // it unchanged and it compares with the same value taken from the signal's
                    // first map.
                    if (l && !config.isEmpty())
                        l->append(config.value(QStringLiteral("short_url_length")).toString());
                    return code;
                },
                [](const QVariantList& delivered) {
                    // On an empty delivered list, value(0) is an invalid variant, and the result
                    // is a one-element list holding an empty string.
                    return QStringList(delivered.value(0)
                                           .toMap()
                                           .value(QStringLiteral("short_url_length"))
                                           .toString());
                } } },
        { QStringLiteral("blocked users"),
            { "blockedUsersList",
                [](Twitter& t, QVariantList* l, int* id, Twitter::RetrieveBehavior b) {
                    return t.retrieveBlockedUsersList(l, Args(), id, b);
                },
                [](const QVariantList& delivered) {
                    // A cursor page wraps the users.
                    QVariantList users = delivered;
                    // Unwrapped like the blocked ids, but not sorted: the users are compared in
                    // the order they were delivered.
                    if (!delivered.isEmpty()
                        && delivered.first().toMap().contains(QStringLiteral("users")))
                        users = delivered.first().toMap().value(QStringLiteral("users")).toList();
                    return idsOf(users);
                } } },
    };
}

// Runs an action from inside a signal emission, whatever the signal's arguments.
class Probe : public QObject {
    Q_OBJECT
public:
    // Called by fire(). It must be set before the first emission reaches the slot, since calling
    // an empty std::function throws std::bad_function_call.
    std::function<void()> action;
public Q_SLOTS:
    // Takes no parameters, so Qt can connect it to a signal of any signature and drops the
    // signal's arguments.
    void fire() { action(); }
};

} // namespace

// Registers GuardedCall with the meta-type system, so it can be a QTest data column and be read
// back through QFETCH.
Q_DECLARE_METATYPE(GuardedCall)

class TestTwitterFacade : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void constructionTouchesNothing();
    void initNeedsCacheHome();
    void initTwiceKeepsOneCache();
    void failedCacheStillDeliversAndRetries();

    void credentialGuard_data();
    void credentialGuard();
    void unsupportedOperations_data();
    void unsupportedOperations();

    void cacheFirst_data();
    void cacheFirst();
    void nullContainerSkipsCacheOnly();
    void statusCachedThenFetched();
    void postRetweetFavouriteDelete();
    void directMessageRoundTrip();

    void networkErrors_data();
    void networkErrors();
    void friendshipFromCacheOrNetwork();

    void avatarMaskedAndReplaced();
    void avatarArgumentsChecked();
    void pictureSecondTimeFromDisk();
    void pictureArguments_data();
    void pictureArguments();
    void pictureFailures();
    void picturesStayPictures_data();
    void picturesStayPictures();

    void resultsWithoutCacheStep_data();
    void resultsWithoutCacheStep();
    void linksMediaAndUncachedUsers();
    void friendsFromCacheAfterIds();
    void idsBeyondDoublesKeepTheirUser_data();
    void idsBeyondDoublesKeepTheirUser();
    void placeFromCacheAfterFetch();
    void searchHistoryAndRefreshTimes();
    void limitsAndClockOffset();
    void upkeepAndDeleteCache();

    void compareIds_data();
    void compareIds();
    void convertDateTime_data();
    void convertDateTime();

private:
    // Waits for the first emission carrying \a queryId; fails the test on an error or a timeout.
    ClientTest::Emission waitFor(int queryId, const QByteArray& signal);

    // One local service serves the whole run, started once in initTestCase; every test talks to
    // it, so a test that changes its users, limits or clock must put them back for the tests after
    // it.
    LocalService m_service;
    // A fresh client for each test, built in init() and destroyed in cleanup(), so no cache or
    // facade state carries over from one test to the next.
    QScopedPointer<Client> m_client;
};

void TestTwitterFacade::initTestCase()
{
    // Fails the whole run at once if the service cannot start; errorString() tells why.
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
}

void TestTwitterFacade::init()
{
    // Scripted faults left over from an earlier test, and the request log, are cleared, so each
    // test starts with no pending failures and counts only its own requests.
    m_service.clearFaults();
    m_service.clearRequests();
    m_client.reset(new Client);
    // The client is built against this service. The facade's own init() is left to each test, so
    // that tests can check the behaviour before it.
    QVERIFY(m_client->make(&m_service));
}

void TestTwitterFacade::cleanup()
{
    // Destroying the client ends the facade and its cache before the next test builds another.
    m_client.reset();
}

ClientTest::Emission TestTwitterFacade::waitFor(int queryId, const QByteArray& signal)
{
    // The recorder holds the facade's emissions and can list them by query id; only the first
    // emission for the id is returned.
    auto* recorder = m_client->recorder.get();
    // QTRY_VERIFY_WITH_TIMEOUT spins the event loop until the condition holds. On failure it
    // records the failure and runs a bare return, and the void lambda lets that return compile
    // inside a function that returns an Emission.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(!recorder->forQuery(queryId).isEmpty(), kTimeout); }();
    const auto found = recorder->forQuery(queryId);
    // After a timeout the test is already marked failed; an empty Emission is returned, and
    // callers read its fields with bounded value() calls.
    if (found.isEmpty())
        return {};
    // A different first signal, such as networkRequestError where a result was expected, is only
    // logged together with its arguments. Callers that compare the signal then fail; callers that
    // only wait accept any signal for the id.
    if (found.first().signal != signal)
        qWarning() << "query" << queryId << "ended with" << found.first().signal
                   << found.first().args;
    return found.first();
}

void TestTwitterFacade::constructionTouchesNothing()
{
    // Before init(), no call may change its outputs or start a request.
    Twitter& t = *m_client->twitter;
    QVariantList list { QStringLiteral("kept") };
    int queryId = 77;
    // NotReady leaves both the caller's list and the query id as they were: the single item and 77
    // stay.
    QCOMPARE(t.retrieveTimelineResources(
                 &list, &queryId, TimelineType::UserTimeline, Args(), Twitter::CacheAndNetwork),
        Twitter::NotReady);
    QCOMPARE(list, QVariantList { QStringLiteral("kept") });
    QCOMPARE(queryId, 77);
    QCOMPARE(t.writeStatus(Args { { QStringLiteral("status"), QStringLiteral("x") } }, &queryId),
        Twitter::NotReady);
    QCOMPARE(t.retweetsStatus(Args(), &queryId), Twitter::NotReady);
    // The calls that answer with a bool return false here instead of a ReturnCode.
    QVERIFY(!t.postStatusWithMedia(Args(), &queryId, {}));
    QVERIFY(!t.UrlToTCo(QStringLiteral("http://example.com/"), &queryId));
    // Before any answer has arrived there are no limits and no clock offset.
    QVERIFY(t.lastLimits().isEmpty());
    QCOMPARE(t.lastTimeDiff(), 0);
    // convertDateTime gives an invalid QDateTime before init(), even for text that
    // convertDateTime_data shows parsing correctly after init().
    QVERIFY(!t.convertDateTime(QStringLiteral("Wed Aug 27 13:08:45 +0000 2008"), false).isValid());
    // compareIds is static and works with no facade set up: "9" is older than "10".
    QCOMPARE(Twitter::compareIds(QStringLiteral("9"), QStringLiteral("10")) < 0, true);
    // The upkeep calls do nothing here. deleteCache() reports false with no cache, and
    // getResfreshTime finds no entry.
    t.stopStreaming();
    t.deleteOldStuff();
    QVERIFY(!t.deleteCache());
    QDateTime time;
    QVERIFY(!t.getResfreshTime(time, 1, QString()));

    // No file and no request so far: only the marker, sent once the client is ready, arrives.
    QVERIFY(QDir(m_client->cacheHome.path())
                .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                .isEmpty());
    // After init() the service log holds a single request, the marker; none of the earlier calls
    // sent anything.
    QVERIFY(t.init());
    QVERIFY(m_client->markerAnswered());
    QCOMPARE(m_service.requests().size(), 1);
    QCOMPARE(m_service.requests().first().path, kHelp);
}

void TestTwitterFacade::initNeedsCacheHome()
{
    // With neither variable set, init() has no place for its cache and must fail with the critical
    // message below.
    qunsetenv("XDG_CACHE_HOME");
    const QByteArray home = qgetenv("HOME");
    qunsetenv("HOME"); // $HOME/.cache stands in for XDG_CACHE_HOME
    // ignoreMessage matches this text exactly, quotes and trailing space included.
    QTest::ignoreMessage(QtCriticalMsg,
        "\"No cache directory: XDG_CACHE_HOME and HOME are both unset, empty or relative\" ");
    const bool opened = m_client->twitter->init();
    // HOME is restored before any check runs, so a failing QVERIFY cannot leave it unset for the
    // tests that follow.
    qputenv("HOME", home);
    QVERIFY(!opened);
    QVariantList list;
    int queryId = 0;
    // With no cache opened, even a cache-only read answers Unavailable rather than NotReady.
    QCOMPARE(m_client->twitter->retrieveFavorites(&list, &queryId, Args(), Twitter::CacheOnly),
        Twitter::Unavailable);
}

void TestTwitterFacade::initTwiceKeepsOneCache()
{
    Twitter& t = *m_client->twitter;
    QVERIFY(t.init());
    // The database file is named after the account id and lies inside the client's cache
    // directory.
    QVERIFY(QFile::exists(m_client->cacheDir() + QStringLiteral("/twcache")
        + LocalService::accountId() + QStringLiteral(".db")));
    // TwitterPrivate::get() reaches the private object, so the cache pointer itself can be
    // compared across the two init() calls.
    TwCache* cache = Tw::TwitterPrivate::get(&t)->cache;
    QVERIFY(t.init());
    // The second init() keeps the same cache object instead of opening another one.
    QCOMPARE(Tw::TwitterPrivate::get(&t)->cache, cache);

    int queryId = -1;
    QCOMPARE(t.retrieveTimelineResources(
                 nullptr, &queryId, TimelineType::HomeTimeline, Args(), Twitter::CacheAndNetwork),
        Twitter::Ok);
    QCOMPARE(waitFor(queryId, "timelineUpdated").signal, QByteArray("timelineUpdated"));
    QVERIFY(m_client->markerAnswered());
    // Exactly one emission is recorded for the query id, so the repeated init() did not make the
    // result arrive twice.
    QCOMPARE(m_client->recorder->forQuery(queryId).size(), 1); // delivered once, not twice
}

void TestTwitterFacade::failedCacheStillDeliversAndRetries()
{
    Twitter& t = *m_client->twitter;
    // A directory where the database file belongs makes the cache fail to open.
    const QString dbPath = m_client->cacheDir() + QStringLiteral("/twcache")
        + LocalService::accountId() + QStringLiteral(".db");
    // mkpath creates the database path itself as a directory, with a subfolder inside it, so the
    // cache cannot open its file there. removeRecursively below removes both.
    QVERIFY(QDir().mkpath(dbPath + QStringLiteral("/blocker")));
    // Any critical message that the failed open logs is accepted, whatever its wording.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral(".*")));
    QVERIFY(!t.init());

    QVariantList list;
    int queryId = -1;
    QCOMPARE(t.retrieveTimelineResources(
                 &list, &queryId, TimelineType::HomeTimeline, Args(), Twitter::CacheAndNetwork),
        Twitter::Unavailable);
    // Unavailable starts nothing: the query id keeps -1.
    QCOMPARE(queryId, -1);
    // Network requests still run and still answer.
    QCOMPARE(t.retrieveTimelineResources(
                 nullptr, &queryId, TimelineType::HomeTimeline, Args(), Twitter::CacheAndNetwork),
        Twitter::Ok);
    QCOMPARE(waitFor(queryId, "timelineUpdated").signal, QByteArray("timelineUpdated"));

    // Once the obstacle is gone, a new init() replaces the unusable cache.
    QVERIFY(QDir(dbPath).removeRecursively());
    QVERIFY(t.init());
    QCOMPARE(t.retrieveTimelineResources(
                 &list, &queryId, TimelineType::HomeTimeline, Args(), Twitter::CacheOnly),
        Twitter::Ok);
    // After the cache-only read, the recorder still holds exactly one emission for this id.
    QCOMPARE(m_client->recorder->forQuery(queryId).size(), 1);
}

void TestTwitterFacade::credentialGuard_data()
{
    // Each row is one call, run on a client made by make(&m_service, true). The second column
    // holds the code that client must return for the call.
    QTest::addColumn<GuardedCall>("call");
    // Ok for the calls that client is allowed to make, NotReady for the calls its guard refuses; a
    // refused call must start nothing.
    QTest::addColumn<int>("anonymous");

    const Args none;
    const Args id { { QStringLiteral("id"), QStringLiteral("1") } };
    const Args list { { QStringLiteral("slug"), QStringLiteral("friends") },
        { QStringLiteral("owner_screen_name"), LocalService::screenName() },
        { QStringLiteral("list_id"), QStringLiteral("1") },
        { QStringLiteral("screen_name"), LocalService::screenName() } };
    const Args place { { QStringLiteral("place_id"), QStringLiteral("x") } };
    // CacheOnly keeps the allowed reads from sending requests, so the guard's answer is the only
    // thing checked.
    const Twitter::RetrieveBehavior cacheOnly = Twitter::CacheOnly;
    // The lambdas capture by value ([=]) because the rows run after this function has returned;
    // captures by reference would dangle.
    QTest::newRow("public timeline") << GuardedCall([=](Twitter& t, int* q) {
        return t.retrieveTimelineResources(
            nullptr, q, TimelineType::PublicTimeline, none, cacheOnly);
    }) << int(Twitter::Ok);
    // Without arguments the user timeline is allowed, while the home timeline row below is
    // refused.
    QTest::newRow("user timeline") << GuardedCall([=](Twitter& t, int* q) {
        return t.retrieveTimelineResources(nullptr, q, TimelineType::UserTimeline, none, cacheOnly);
    }) << int(Twitter::Ok);
    QTest::newRow("home timeline") << GuardedCall([=](Twitter& t, int* q) {
        return t.retrieveTimelineResources(nullptr, q, TimelineType::HomeTimeline, none, cacheOnly);
    }) << int(Twitter::NotReady);
    QTest::newRow("friends timeline") << GuardedCall([=](Twitter& t, int* q) {
        return t.retrieveTimelineResources(
            nullptr, q, TimelineType::FriendsTimeline, none, cacheOnly);
    }) << int(Twitter::NotReady);
    QTest::newRow("mentions") << GuardedCall([=](Twitter& t, int* q) {
        return t.retrieveTimelineResources(
            nullptr, q, TimelineType::MentionsTimeline, none, cacheOnly);
    }) << int(Twitter::NotReady);
    QTest::newRow("retweeted by me") << GuardedCall([=](Twitter& t, int* q) {
        return t.retrieveTimelineResources(
            nullptr, q, TimelineType::RetweetedByMe, none, cacheOnly);
    }) << int(Twitter::NotReady);
    QTest::newRow("retweeted to me") << GuardedCall([=](Twitter& t, int* q) {
        return t.retrieveTimelineResources(
            nullptr, q, TimelineType::RetweetedToMe, none, cacheOnly);
    }) << int(Twitter::NotReady);
    QTest::newRow("retweets of me") << GuardedCall([=](Twitter& t, int* q) {
        return t.retrieveTimelineResources(nullptr, q, TimelineType::RetweetsOfMe, none, cacheOnly);
    }) << int(Twitter::NotReady);
    QTest::newRow("favourites") << GuardedCall([=](Twitter& t, int* q) {
        return t.retrieveFavorites(nullptr, q, none, cacheOnly);
    }) << int(Twitter::Ok);
    QTest::newRow("direct messages") << GuardedCall([=](Twitter& t, int* q) {
        return t.retrieveDirectMessages(
            nullptr, q, DirectMessageType::DirectMessages, none, cacheOnly);
    }) << int(Twitter::NotReady);
    QTest::newRow("write status") << GuardedCall([=](Twitter& t, int* q) {
        return t.writeStatus(Args { { QStringLiteral("status"), QStringLiteral("x") } }, q);
    }) << int(Twitter::NotReady);
    QTest::newRow("delete status")
        << GuardedCall([=](Twitter& t, int* q) { return t.deleteStatus(id, q); })
        << int(Twitter::NotReady);
    QTest::newRow("retweet") << GuardedCall([=](Twitter& t, int* q) {
        return t.retweetStatus(id, q);
    }) << int(Twitter::NotReady);
    QTest::newRow("write direct message")
        << GuardedCall([=](Twitter& t, int* q) { return t.writeDirectMessage(none, q); })
        << int(Twitter::NotReady);
    QTest::newRow("delete direct message")
        << GuardedCall([=](Twitter& t, int* q) { return t.deleteDirectMessage(id, q); })
        << int(Twitter::NotReady);
    QTest::newRow("create favourite")
        << GuardedCall([=](Twitter& t, int* q) { return t.createFavorite(id, q); })
        << int(Twitter::NotReady);
    QTest::newRow("destroy favourite")
        << GuardedCall([=](Twitter& t, int* q) { return t.destroyFavorite(id, q); })
        << int(Twitter::NotReady);
    QTest::newRow("geo place") << GuardedCall([=](Twitter& t, int* q) {
        return t.retrieveGeo(nullptr, GeoType::GeoPlace, none, q, cacheOnly);
    }) << int(Twitter::NotReady);
    // GeoId gets a place_id, since without one it answers RequestFailed (see
    // placeFromCacheAfterFetch) and the row would not show the guard's answer.
    QTest::newRow("geo id") << GuardedCall([=](Twitter& t, int* q) {
        return t.retrieveGeo(nullptr, GeoType::GeoId, place, q, cacheOnly);
    }) << int(Twitter::Ok);
    QTest::newRow("trends") << GuardedCall([=](Twitter& t, int* q) {
        return t.retrieveTrends(nullptr, q, TrendType::TopTen, none, cacheOnly);
    }) << int(Twitter::Ok);
    QTest::newRow("blocked ids") << GuardedCall([=](Twitter& t, int* q) {
        return t.retrieveBlockedIdsList(nullptr, q, cacheOnly);
    }) << int(Twitter::NotReady);
    QTest::newRow("blocked users") << GuardedCall([=](Twitter& t, int* q) {
        return t.retrieveBlockedUsersList(nullptr, none, q, cacheOnly);
    }) << int(Twitter::NotReady);
    QTest::newRow("friendship exists")
        << GuardedCall([=](Twitter& t, int* q) { return t.friendshipExists(nullptr, none, q); })
        << int(Twitter::NotReady);
    QTest::newRow("search users") << GuardedCall([=](Twitter& t, int* q) {
        return t.searchResources(
            Args { { QStringLiteral("q"), QStringLiteral("a") } }, q, SearchType::SearchUsers);
    }) << int(Twitter::NotReady);
    // Tweet search is allowed on this client, while user search above is refused.
    QTest::newRow("search tweets") << GuardedCall([=](Twitter& t, int* q) {
        return t.searchResources(
            Args { { QStringLiteral("q"), QStringLiteral("a") } }, q, SearchType::SearchTweets);
    }) << int(Twitter::Ok);
    QTest::newRow("saved searches") << GuardedCall([=](Twitter& t, int* q) {
        return t.retrieveSavedSearch(SSType::SavedSearchesList, none, q);
    }) << int(Twitter::NotReady);
    // With the same arguments, list members are allowed and the members-show check below is
    // refused.
    QTest::newRow("list members") << GuardedCall([=](Twitter& t, int* q) {
        return t.retrieveList(ListType::ListsMembers, list, q);
    }) << int(Twitter::Ok);
    QTest::newRow("list members show") << GuardedCall([=](Twitter& t, int* q) {
        return t.retrieveList(ListType::ListsMembersShow, list, q);
    }) << int(Twitter::NotReady);
    // The rate-limit status is allowed; the profile update below is refused.
    QTest::newRow("account rate limit") << GuardedCall([=](Twitter& t, int* q) {
        return t.retrieveAccountResources(q, AccountType::RateLimitStatus, none, QByteArray());
    }) << int(Twitter::Ok);
    QTest::newRow("account update profile") << GuardedCall([=](Twitter& t, int* q) {
        return t.retrieveAccountResources(q, AccountType::AccountUpdateProfile, none, QByteArray());
    }) << int(Twitter::NotReady);
    QTest::newRow("legal") << GuardedCall([=](Twitter& t, int* q) {
        return t.getLegal(LegalType::LegalTos, none, q);
    }) << int(Twitter::Ok);
    QTest::newRow("create friendship")
        << GuardedCall([=](Twitter& t, int* q) { return t.createFriendship(none, q); })
        << int(Twitter::NotReady);
    QTest::newRow("destroy friendship")
        << GuardedCall([=](Twitter& t, int* q) { return t.destroyFriendship(none, q); })
        << int(Twitter::NotReady);
    QTest::newRow("create block") << GuardedCall([=](Twitter& t, int* q) {
        return t.createBlock(none, q);
    }) << int(Twitter::NotReady);
    QTest::newRow("destroy block")
        << GuardedCall([=](Twitter& t, int* q) { return t.destroyBlock(none, q); })
        << int(Twitter::NotReady);
    QTest::newRow("start streaming")
        << GuardedCall([=](Twitter& t, int* q) { return t.startStreaming(none, q); })
        << int(Twitter::NotReady);
}

void TestTwitterFacade::credentialGuard()
{
    QFETCH(GuardedCall, call);
    QFETCH(int, anonymous);

    Client client;
    // The second argument true builds the client these rows are written for.
    QVERIFY(client.make(&m_service, true));
    QVERIFY(client.twitter->init());
    Twitter& t = *client.twitter;
    // q starts at -1, so a refused call can be shown to have started nothing.
    int q = -1;
    QVERIFY(call);
    QCOMPARE(int(call(t, &q)), anonymous);
    if (anonymous == Twitter::NotReady)
        QCOMPARE(q, -1); // nothing was started
    // deleteCache() answers false on this client, even though init() succeeded.
    QVERIFY(!t.deleteCache());
}

void TestTwitterFacade::unsupportedOperations_data()
{
    QTest::addColumn<GuardedCall>("operation");
    const Args id { { QStringLiteral("id"), QStringLiteral("1") } };
    // Both calls answer Unavailable after init() and send nothing to the service.
    QTest::newRow("exists block") << GuardedCall(
        [=](Twitter& t, int* q) { return t.existsBlock(id, q); });
    QTest::newRow("change notifications") << GuardedCall([=](Twitter& t, int* q) {
        return t.changeNotifications(NotificationsType::NotificationsOn, id, q);
    });
}

void TestTwitterFacade::unsupportedOperations()
{
    QFETCH(GuardedCall, operation);
    Twitter& t = *m_client->twitter;
    QVERIFY(operation);
    auto call = [&](int* q) { return operation(t, q); };
    int queryId = 5;
    // Before init() these calls answer NotReady like any other call; only after it do they answer
    // Unavailable.
    QCOMPARE(call(&queryId), Twitter::NotReady);
    QVERIFY(t.init());
    QCOMPARE(call(&queryId), Twitter::Unavailable);
    // A null query id pointer is accepted and gives the same code.
    QCOMPARE(call(nullptr), Twitter::Unavailable);
    QCOMPARE(queryId, 5);
    QVERIFY(m_client->markerAnswered());
    // Nothing but the marker reached the service.
    QCOMPARE(m_service.requests().size(), 1); // the marker only
    QCOMPARE(m_service.requests().first().path, kHelp);
}

void TestTwitterFacade::cacheFirst_data()
{
    QTest::addColumn<QString>("name");
    const auto cases = cacheFirstCases();
    // QHash keys come in no fixed order; sorting them keeps the row order the same from run to
    // run.
    QStringList names = cases.keys();
    names.sort();
    for (const QString& name : names)
        QTest::newRow(qPrintable(name)) << name;
}

void TestTwitterFacade::cacheFirst()
{
    QFETCH(QString, name);
    // The row carries only the name; the case itself is rebuilt and looked up here.
    const CacheFirstCase c = cacheFirstCases().value(name);
    Twitter& t = *m_client->twitter;
    QVERIFY(t.init());

    // First start: the cache has nothing, the request starts.
    QVariantList before { QStringLiteral("caller's own item") };
    int queryId = -1;
    // With an empty cache the call returns Ok, sets a query id and adds nothing after the caller's
    // item.
    QCOMPARE(c.call(t, &before, &queryId, Twitter::CacheAndNetwork), Twitter::Ok);
    QVERIFY(queryId >= 0);
    QCOMPARE(
        before.first(), QVariant(QStringLiteral("caller's own item"))); // appended, never cleared
    // mid(1) skips the caller's item; the cache must not have added anything yet.
    QCOMPARE(idsOf(before.mid(1)), QStringList());

    // The application's handler can already read what the signal carries from the cache.
    auto readCache = [&] {
        QVariantList cached;
        // The -7 must survive: a CacheOnly read that set a query id would overwrite it, and the
        // lambda would then report a failure.
        int unused = -7;
        const Twitter::ReturnCode code = c.call(t, &cached, &unused, Twitter::CacheOnly);
        QStringList ids = idsOf(cached);
        if (name == QLatin1String("blocked ids"))
            ids.sort(); // kept in the service's order, not by id
        // Any code other than Ok, or a changed query id, yields a one-string list that cannot
        // equal the expected ids, so the comparison shows the failure.
        return code == Twitter::Ok && unused == -7
            ? ids
            : QStringList(QStringLiteral("cache read failed"));
    };
    Probe probe;
    // Stays "handler not run" if the probe never fires, and the first comparison below then shows
    // it.
    QStringList seenInHandler { QStringLiteral("handler not run") };
    // Runs during the emission, so it sees the cache as it stands at that moment: the data must
    // already be stored when the signal is emitted.
    probe.action = [&] { seenInHandler = readCache(); };
    const QMetaObject& meta = Twitter::staticMetaObject;
    // Walks the facade's own methods, starting at methodOffset, and connects every one whose name
    // equals the case's signal, overloads included. QVERIFY fails the test if a connection is
    // refused.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        if (meta.method(i).name() == c.signal)
            QVERIFY(connect(&t, meta.method(i), &probe,
                probe.metaObject()->method(probe.metaObject()->indexOfSlot("fire()"))));
    }
    // waitFor spins the event loop; the result arrives and the probe runs during that wait.
    const ClientTest::Emission e = waitFor(queryId, c.signal);
    QCOMPARE(e.signal, c.signal);
    QVariantList delivered;
    // The delivered list is the first QVariantList among the arguments, wherever the signal places
    // it: index 1 for timelines, 0 for blocked ids.
    for (const QVariant& arg : e.args) {
        if (arg.userType() == QMetaType::QVariantList) {
            delivered = arg.toList();
            break;
        }
    }
    // Both the read made inside the handler and a later read must equal the delivered ids, in the
    // cache's order.
    QCOMPARE(seenInHandler, c.expectedIds(delivered));
    QCOMPARE(readCache(), c.expectedIds(delivered));
}

void TestTwitterFacade::nullContainerSkipsCacheOnly()
{
    Twitter& t = *m_client->twitter;
    QVERIFY(t.init());
    int queryId = -1;
    // CacheOnly with no container has nothing to fill and starts nothing: it answers Ok and leaves
    // the id at -1.
    QCOMPARE(t.retrieveTimelineResources(
                 nullptr, &queryId, TimelineType::HomeTimeline, Args(), Twitter::CacheOnly),
        Twitter::Ok);
    QCOMPARE(queryId, -1);
    // With a null query id pointer the network request still runs. Its result is counted by signal
    // name, because there is no id to wait for.
    QCOMPARE(t.retrieveTimelineResources(
                 nullptr, nullptr, TimelineType::HomeTimeline, Args(), Twitter::CacheAndNetwork),
        Twitter::Ok);
    QTRY_COMPARE_WITH_TIMEOUT(m_client->recorder->count("timelineUpdated"), 1, kTimeout);
    // Kinds the service does not serve are refused by the API layer.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("PublicTimeline")));
    // With the network involved, the public timeline is refused: RequestFailed, plus a warning
    // that names the kind.
    QCOMPARE(t.retrieveTimelineResources(
                 nullptr, &queryId, TimelineType::PublicTimeline, Args(), Twitter::CacheAndNetwork),
        Twitter::RequestFailed);
    // Searched tweets, favourites and message boxes live in the cache alone: asked for with
    // the network too, they answer from the cache and start nothing.
    for (const TimelineType::TimelineType kind : { TimelineType::TweetsSearch,
             TimelineType::Favorites, TimelineType::DmReceived, TimelineType::DmSent }) {
        QVariantList cached;
        queryId = -1;
        QCOMPARE(
            t.retrieveTimelineResources(&cached, &queryId, kind, Args(), Twitter::CacheAndNetwork),
            Twitter::Ok);
        QCOMPARE(queryId, -1); // no request was made
    }
}

void TestTwitterFacade::statusCachedThenFetched()
{
    Twitter& t = *m_client->twitter;
    QVERIFY(t.init());
    int homeId = -1;
    QCOMPARE(t.retrieveTimelineResources(
                 nullptr, &homeId, TimelineType::HomeTimeline, Args(), Twitter::CacheAndNetwork),
        Twitter::Ok);
    // args.value(1) is the tweet list of timelineUpdated; by now the cache holds these tweets.
    const QVariantList home = waitFor(homeId, "timelineUpdated").args.value(1).toList();
    QVERIFY(!home.isEmpty());
    const QString id = idsOf(home).first();

    QVariantList list;
    int queryId = -1;
    // With no id the call is refused before any cache read or request.
    QCOMPARE(t.retrieveStatus(&list, Args(), &queryId), Twitter::RequestFailed);
    QCOMPARE(t.retrieveStatus(&list, Args { { QStringLiteral("id"), id } }, &queryId), Twitter::Ok);
    // The tweet is filled in from the cache during the call, and a request is still started, as
    // the signal below shows.
    QCOMPARE(idsOf(list), QStringList(id)); // from the cache, at once
    const ClientTest::Emission e = waitFor(queryId, "statusUpdated");
    QCOMPARE(idsOf(e.args.value(0).toList()), QStringList(id));
}

void TestTwitterFacade::postRetweetFavouriteDelete()
{
    Twitter& t = *m_client->twitter;
    QVERIFY(t.init());
    // The current time in milliseconds makes the text unique, so the newest home tweet can be
    // matched to this post by its text.
    const QString text = QStringLiteral("Posted by the facade test at %1")
                             .arg(QDateTime::currentMSecsSinceEpoch());
    int queryId = -1;
    QCOMPARE(t.writeStatus(Args { { QStringLiteral("status"), text } }, &queryId), Twitter::Ok);
    // statusWritten carries only the query id.
    QCOMPARE(waitFor(queryId, "statusWritten").args, QVariantList { queryId });

    // The new tweet heads the home timeline, which the cache then holds.
    QCOMPARE(t.retrieveTimelineResources(
                 nullptr, &queryId, TimelineType::HomeTimeline, Args(), Twitter::CacheAndNetwork),
        Twitter::Ok);
    const QVariantList home = waitFor(queryId, "timelineUpdated").args.value(1).toList();
    QVERIFY(!home.isEmpty());
    // The first tweet is the newest, which is the post just written.
    QCOMPARE(home.first().toMap().value(QStringLiteral("text")).toString(), text);
    const QString id = idsOf(home).first();

    QCOMPARE(t.createFavorite(Args { { QStringLiteral("id"), id } }, &queryId), Twitter::Ok);
    // The favourite is only waited for; its effect is not checked further.
    waitFor(queryId, "favoriteCreated");

    QCOMPARE(t.deleteStatus(Args { { QStringLiteral("id"), id } }, &queryId), Twitter::Ok);
    const ClientTest::Emission deleted = waitFor(queryId, "statusDeleted");
    // statusDeleted carries a map whose "id" is the deleted tweet's id.
    QCOMPARE(deleted.args.value(0).toMap().value(QStringLiteral("id")).toString(), id);
    QVariantList cachedHome;
    int unused = -1;
    QCOMPARE(t.retrieveTimelineResources(
                 &cachedHome, &unused, TimelineType::HomeTimeline, Args(), Twitter::CacheOnly),
        Twitter::Ok);
    // Deleting the tweet also removes it from the cached home timeline.
    QVERIFY(!idsOf(cachedHome).contains(id));

    // Retweeting someone else's tweet stores the retweet.
    QString other;
    // Picks the first tweet by another author that is not itself a retweet, so the new retweet has
    // a single original to point to.
    for (const QVariant& tweet : home) {
        const QVariantMap map = tweet.toMap();
        if (map.value(QStringLiteral("user"))
                    .toMap()
                    .value(QStringLiteral("screen_name"))
                    .toString()
                != LocalService::screenName()
            && !map.contains(QStringLiteral("retweeted_status"))) {
            other = idsOf({ tweet }).first();
            break;
        }
    }
    QVERIFY(!other.isEmpty());
    QCOMPARE(t.retweetStatus(Args { { QStringLiteral("id"), other } }, &queryId), Twitter::Ok);
    const QVariantList retweet = waitFor(queryId, "statusRetweeted").args.value(0).toList();
    // statusRetweeted carries a list of one status, the new retweet.
    QCOMPARE(retweet.size(), 1);
    QVariantList status;
    // The retweet is read back from the cache by its own id, and its retweeted_status must name
    // the original tweet.
    QCOMPARE(t.retrieveStatus(
                 &status, Args { { QStringLiteral("id"), idsOf(retweet).first() } }, &unused),
        Twitter::Ok);
    QCOMPARE(status.first()
                 .toMap()
                 .value(QStringLiteral("retweeted_status"))
                 .toMap()
                 .value(QStringLiteral("id"))
                 .toString(),
        other);
}

void TestTwitterFacade::directMessageRoundTrip()
{
    Twitter& t = *m_client->twitter;
    QVERIFY(t.init());
    int queryId = -1;
    // Without a recipient the message is refused before anything is sent.
    QCOMPARE(t.writeDirectMessage(
                 Args { { QStringLiteral("text"), QStringLiteral("hi there") } }, &queryId),
        Twitter::RequestFailed); // no recipient
    QCOMPARE(t.retrieveDirectMessages(nullptr, &queryId, DirectMessageType::DirectMessagesSent,
                 Args(), Twitter::CacheAndNetwork),
        Twitter::Ok);
    // The size of the sent box before sending, for the count check afterwards.
    const int before = waitFor(queryId, "directMessageUpdated").args.value(1).toList().size();

    // Send to a user the account knows: the first author of the home timeline who is not the
    // account.
    QCOMPARE(t.retrieveTimelineResources(
                 nullptr, &queryId, TimelineType::HomeTimeline, Args(), Twitter::CacheAndNetwork),
        Twitter::Ok);
    QString recipient;
    for (const QVariant& tweet : waitFor(queryId, "timelineUpdated").args.value(1).toList()) {
        const QString name = tweet.toMap()
                                 .value(QStringLiteral("user"))
                                 .toMap()
                                 .value(QStringLiteral("screen_name"))
                                 .toString();
        if (name != LocalService::screenName()) {
            recipient = name;
            break;
        }
    }
    QVERIFY(!recipient.isEmpty());
    QCOMPARE(t.writeDirectMessage(Args { { QStringLiteral("text"), QStringLiteral("hi there") },
                                      { QStringLiteral("screen_name"), recipient } },
                 &queryId),
        Twitter::Ok);
    waitFor(queryId, "directMessageWritten");

    QCOMPARE(t.retrieveDirectMessages(nullptr, &queryId, DirectMessageType::DirectMessagesSent,
                 Args(), Twitter::CacheAndNetwork),
        Twitter::Ok);
    const QVariantList sent = waitFor(queryId, "directMessageUpdated").args.value(1).toList();
    // The service's sent box grows by exactly one message.
    QCOMPARE(sent.size(), before + 1);
    QVariantList cached;
    int unused = -1;
    QCOMPARE(t.retrieveDirectMessages(&cached, &unused, DirectMessageType::DirectMessagesSent,
                 Args(), Twitter::CacheOnly),
        Twitter::Ok);
    QVERIFY(!cached.isEmpty());
    // The cache answers newest first, so its first message is the one just sent.
    QCOMPARE(cached.first().toMap().value(QStringLiteral("text")).toString(),
        QStringLiteral("hi there"));

    // The first id of the fetched sent box is deleted; the cache read below then shows that id
    // gone.
    const QString messageId = idsOf(sent).first();
    QCOMPARE(
        t.deleteDirectMessage(Args { { QStringLiteral("id"), messageId } }, &queryId), Twitter::Ok);
    waitFor(queryId, "directMessageDeleted");
    cached.clear();
    QCOMPARE(t.retrieveDirectMessages(&cached, &unused, DirectMessageType::DirectMessagesSent,
                 Args(), Twitter::CacheOnly),
        Twitter::Ok);
    QVERIFY(!idsOf(cached).contains(messageId));
}

void TestTwitterFacade::networkErrors_data()
{
    // Each row scripts one failing answer and names the entry that the facade's error map must
    // hold for it.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("errorKey");
    QTest::addColumn<QVariant>("errorValue");

    // A JSON error body is parsed into an "errors" list; the expected entry holds the code as the
    // string "88".
    QTest::newRow("service error body")
        << 429 << QByteArray(R"({"errors":[{"message":"Rate limit exceeded","code":88}]})")
        << "errors"
        << QVariant(QVariantList {
               QVariantMap { { QStringLiteral("message"), QStringLiteral("Rate limit exceeded") },
                   { QStringLiteral("code"), QStringLiteral("88") } } });
    // A body that is not JSON is passed on as text under "error".
    QTest::newRow("plain text body") << 503 << QByteArray("Service Unavailable") << "error"
                                     << QVariant(QStringLiteral("Service Unavailable"));
}

void TestTwitterFacade::networkErrors()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, errorKey);
    QFETCH(QVariant, errorValue);

    Twitter& t = *m_client->twitter;
    QVERIFY(t.init());
    // failNext makes the service answer the next request to this path with the row's status and
    // body.
    m_service.failNext("/1.1/statuses/home_timeline.json", status, body);
    QVariantList list;
    int queryId = -1;
    QCOMPARE(t.retrieveTimelineResources(
                 &list, &queryId, TimelineType::HomeTimeline, Args(), Twitter::CacheAndNetwork),
        Twitter::Ok);
    // The error is reported under the same query id that the call returned.
    const ClientTest::Emission e = waitFor(queryId, "networkRequestError");
    QCOMPARE(e.signal, QByteArray("networkRequestError"));
    QCOMPARE(e.args.at(0).toInt(), queryId);
    const QVariantMap err = e.args.at(1).toMap();
    QCOMPARE(err.value(errorKey), errorValue);
    QVERIFY(err.contains(QStringLiteral("errorCode")));
    // The error map also holds the status code and the response headers; the Date header is looked
    // for among those headers.
    QVERIFY(err.value(QStringLiteral("errorHeaders")).toMap().contains(QStringLiteral("Date")));
    // A failed request emits no timeline result.
    QCOMPARE(m_client->recorder->count("timelineUpdated"), 0);

    // A connection dropped without an answer is an error of the same query id too.
    m_service.dropNext("/1.1/statuses/mentions_timeline.json");
    QCOMPARE(t.retrieveTimelineResources(nullptr, &queryId, TimelineType::MentionsTimeline, Args(),
                 Twitter::CacheAndNetwork),
        Twitter::Ok);
    QCOMPARE(waitFor(queryId, "networkRequestError").signal, QByteArray("networkRequestError"));
}

void TestTwitterFacade::friendshipFromCacheOrNetwork()
{
    Twitter& t = *m_client->twitter;
    QVERIFY(t.init());
    QCOMPARE(t.retrieveTimelineResources(
                 nullptr, nullptr, TimelineType::HomeTimeline, Args(), Twitter::CacheAndNetwork),
        Twitter::Ok);
    // With no query id, the result is found in the recorder by signal name.
    QTRY_COMPARE_WITH_TIMEOUT(m_client->recorder->count("timelineUpdated"), 1, kTimeout);
    QString friendName;
    for (const QVariant& tweet :
        m_client->recorder->of("timelineUpdated").first().args.value(1).toList()) {
        const QString name = tweet.toMap()
                                 .value(QStringLiteral("user"))
                                 .toMap()
                                 .value(QStringLiteral("screen_name"))
                                 .toString();
        // The loop does not stop, so it keeps the last author other than the account, not the
        // first.
        if (name != LocalService::screenName())
            friendName = name;
    }
    QVERIFY(!friendName.isEmpty());

    // Does the account follow that author? ("target follows source": target = the account)
    const Args args { { QStringLiteral("source_screen_name"), friendName },
        { QStringLiteral("target_screen_name"), LocalService::screenName() } };
    QVariantList answer;
    int queryId = -1;
    // The cache does not know this friendship yet: the call answers Ok, the list stays empty and a
    // request starts.
    QCOMPARE(t.friendshipExists(&answer, args, &queryId), Twitter::Ok);
    QVERIFY(answer.isEmpty());
    const ClientTest::Emission e = waitFor(queryId, "friendshipFetched");
    // The signal carries the answer as a bool.
    QCOMPARE(e.args.value(0).toList(), QVariantList { true });

    // Now the cache knows: answered at once, nothing sent.
    const int sent = m_service.requestCount("/1.1/friendships/show.json");
    int unused = -9;
    QCOMPARE(t.friendshipExists(&answer, args, &unused), Twitter::Ok);
    // From the cache the same answer comes as the string "true", not as the bool the signal
    // carried.
    QCOMPARE(answer, QVariantList { QStringLiteral("true") });
    QCOMPARE(unused, -9);
    QCOMPARE(m_service.requestCount("/1.1/friendships/show.json"), sent);

    // A malformed answer still ends the query (with an error).
    m_service.rawNext("/1.1/friendships/show.json", R"({"relationship":{"source":{}}})");
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression(QStringLiteral("no relationship.target element")));
    // After the malformed answer the query ends with networkRequestError, and a warning about the
    // missing element is logged.
    QCOMPARE(t.friendshipExists(nullptr, args, &queryId), Twitter::Ok);
    QCOMPARE(waitFor(queryId, "networkRequestError").signal, QByteArray("networkRequestError"));
}

void TestTwitterFacade::avatarMaskedAndReplaced()
{
    Twitter& t = *m_client->twitter;
    QVERIFY(t.init());
    // The avatar's address, the user it belongs to and its size name; the size name shows up in
    // the stored file name, the screen name plus "_normal.png".
    const Args args { { QStringLiteral("url"),
                          m_service.avatarUrl(LocalService::accountId()).toString() },
        { QStringLiteral("screen_name"), LocalService::screenName() },
        { QStringLiteral("size"), QStringLiteral("normal") } };

    QVariantList names;
    int queryId = -1;
    QCOMPARE(t.retrieveUserResources(
                 &names, &queryId, UserType::ProfileImage, args, Twitter::CacheAndNetwork),
        Twitter::Ok);
    // Before the first download, the cache step appends one empty string: a slot for the avatar,
    // with no file yet.
    QCOMPARE(names, QVariantList { QString() });
    const ClientTest::Emission first = waitFor(queryId, "userUpdated");
    QCOMPARE(first.args.value(0).toInt(), int(UserType::ProfileImage));
    // userUpdated carries the request kind first and a list of file names second.
    const QString plainFile = first.args.value(1).toList().value(0).toString();
    // Avatars are filed under profile/, in a folder named after the first two characters of the
    // screen name.
    const QString bucket
        = m_client->cacheDir() + QStringLiteral("/profile/") + LocalService::screenName().left(2);
    QCOMPARE(QFileInfo(plainFile).absolutePath(), bucket);
    QVERIFY(QFile::exists(plainFile));

    // With a mask the same avatar becomes a round PNG and replaces the first file.
    t.setMask(Tw::Twitter::discMask(32));
    names.clear();
    QCOMPARE(t.retrieveUserResources(
                 &names, &queryId, UserType::ProfileImage, args, Twitter::CacheAndNetwork),
        Twitter::Ok);
    // The cache step now answers with the earlier unmasked file, before the masked one replaces
    // it.
    QCOMPARE(names, QVariantList { plainFile });
    const QString masked
        = waitFor(queryId, "userUpdated").args.value(1).toList().value(0).toString();
    QCOMPARE(masked,
        bucket + QLatin1Char('/') + LocalService::screenName() + QStringLiteral("_normal.png"));
    const QImage image(masked);
    // A fully transparent corner pixel and an opaque centre pixel show the disc shape of the mask.
    QCOMPARE(image.size(), QSize(32, 32));
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(image.pixel(16, 16)), 255);
    // If the masked file has a new name, the old file has been removed.
    if (plainFile != masked)
        QVERIFY(!QFile::exists(plainFile));
    // Either way, one file is left in the folder.
    QCOMPARE(QDir(bucket).entryList(QDir::Files).size(), 1);

    // An empty download reports a warning and keeps the file.
    m_service.rawNext(
        m_service.avatarUrl(LocalService::accountId()).path().toUtf8(), QByteArray(), "image/png");
    // rawNext scripts an empty image/png answer for the avatar path. The download then ends in
    // errorWarning, and the masked file from before stays.
    QCOMPARE(t.retrieveUserResources(
                 nullptr, &queryId, UserType::ProfileImage, args, Twitter::CacheAndNetwork),
        Twitter::Ok);
    QCOMPARE(waitFor(queryId, "errorWarning").signal, QByteArray("errorWarning"));
    QVERIFY(QFile::exists(masked));
}

void TestTwitterFacade::avatarArgumentsChecked()
{
    Twitter& t = *m_client->twitter;
    QVERIFY(t.init());
    // No "size" entry: when a list is given the call is refused, and nothing is appended or
    // started.
    Args args { { QStringLiteral("url"),
                    m_service.avatarUrl(LocalService::accountId()).toString() },
        { QStringLiteral("screen_name"), LocalService::screenName() } };
    QVariantList names;
    int queryId = -1;
    QCOMPARE(t.retrieveUserResources(
                 &names, &queryId, UserType::ProfileImage, args, Twitter::CacheAndNetwork),
        Twitter::RequestFailed);
    QVERIFY(names.isEmpty());
    QCOMPARE(queryId, -1);
    // Without a list there is no cache step to feed: the download starts.
    QCOMPARE(t.retrieveUserResources(
                 nullptr, &queryId, UserType::ProfileImage, args, Twitter::CacheAndNetwork),
        Twitter::Ok);
    // Without a list, the same arguments are accepted and a download starts.
    QVERIFY(queryId >= 0);
    waitFor(queryId, "userUpdated");

    // A user key from somebody else's tweet that would leave the avatar folder is refused.
    args.insert(QStringLiteral("screen_name"), QStringLiteral("../../escape"));
    args.insert(QStringLiteral("size"), QStringLiteral("normal"));
    QCOMPARE(t.retrieveUserResources(
                 &names, &queryId, UserType::ProfileImage, args, Twitter::CacheAndNetwork),
        Twitter::Ok);
    QCOMPARE(names, QVariantList { QString() });
    // ignoreMessage is set before waitFor, because the warning is logged while waitFor spins the
    // event loop.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Refused avatar name")));
    QCOMPARE(waitFor(queryId, "errorWarning").signal, QByteArray("errorWarning"));
    // No file was written outside the cache folder.
    QVERIFY(
        !QFileInfo::exists(m_client->cacheHome.path() + QStringLiteral("/data/escape_normal.png")));
}

void TestTwitterFacade::pictureSecondTimeFromDisk()
{
    Twitter& t = *m_client->twitter;
    QVERIFY(t.init());
    // Runs once for the full picture and once for the thumbnail, which is chosen by the presence
    // of an empty "as_thumb" entry.
    for (const bool thumb : { false, true }) {
        Args args { { QStringLiteral("image_url"), QStringLiteral("http://twitpic.com/abc123") } };
        if (thumb)
            args.insert(QStringLiteral("as_thumb"), QString());
        QString fileName = QStringLiteral("untouched");
        int queryId = -1;
        // On the first lookup the file is not on disk yet: fileName keeps its value and a download
        // starts.
        QCOMPARE(t.retrieveTinyUrlImage(args, &fileName, &queryId), Twitter::Ok);
        QCOMPARE(fileName, QStringLiteral("untouched"));
        const ClientTest::Emission e = waitFor(queryId, "tinyUrlImageLoaded");
        const QString stored = e.args.value(0).toString();
        // The picture is stored in the service's folder under its id, with "_thumb" appended for
        // the thumbnail.
        QCOMPARE(stored,
            m_client->cacheDir() + QStringLiteral("/twitpic/abc123")
                + (thumb ? QStringLiteral("_thumb") : QString()));
        QVERIFY(QFileInfo(stored).size() > 0);

        // The request count before the second lookup.
        const int requests = m_service.requests().size();
        int second = -5;
        // The second lookup answers from disk: fileName is set, the query id stays untouched and
        // nothing is requested.
        QCOMPARE(t.retrieveTinyUrlImage(args, &fileName, &second), Twitter::Ok);
        QCOMPARE(fileName, stored);
        QCOMPARE(second, -5);
        QVERIFY(m_client->markerAnswered());
        QCOMPARE(m_service.requests().size(), requests + 1); // the marker only
        QCOMPARE(m_service.requests().last().path, kHelp);
    }

    // A direct picture is filed under the name the caller gives.
    const QString direct
        = m_service.httpOrigin().toString() + QStringLiteral("/media/missing-or-not.png");
    // direct_url marks the address as a picture in itself; image_id names the stored file.
    Args args { { QStringLiteral("image_url"),
                    m_service.avatarUrl(LocalService::accountId()).toString() },
        { QStringLiteral("direct_url"), QStringLiteral("1") },
        { QStringLiteral("image_id"), QStringLiteral("avatar-copy") } };
    int queryId = -1;
    QString fileName;
    QCOMPARE(t.retrieveTinyUrlImage(args, &fileName, &queryId), Twitter::Ok);
    // Filed under direct/ by the given image_id.
    QCOMPARE(waitFor(queryId, "tinyUrlImageLoaded").args.value(0).toString(),
        m_client->cacheDir() + QStringLiteral("/direct/avatar-copy"));
    Q_UNUSED(direct)

    // Without "image_id" it is filed in the same folder under its own address made flat,
    // and found there next time.
    args.remove(QStringLiteral("image_id"));
    QCOMPARE(t.retrieveTinyUrlImage(args, &fileName, &queryId), Twitter::Ok);
    const QString flat = waitFor(queryId, "tinyUrlImageLoaded").args.value(0).toString();
    QCOMPARE(QFileInfo(flat).absolutePath(), m_client->cacheDir() + QStringLiteral("/direct"));
    // The stored name is the whole address percent-encoded, so it holds no path separators.
    QVERIFY(QFileInfo(flat).fileName().startsWith(QLatin1String("http%3A%2F%2F")));
    QVERIFY(QFileInfo(flat).size() > 0);
    int again = -8;
    // The next lookup finds it on disk, as with the service pictures.
    QCOMPARE(t.retrieveTinyUrlImage(args, &fileName, &again), Twitter::Ok);
    QCOMPARE(fileName, flat);
    QCOMPARE(again, -8);
}

void TestTwitterFacade::pictureArguments_data()
{
    QTest::addColumn<Args>("args");
    QTest::addColumn<int>("code");

    // An empty map fails the argument check with InvalidArguments, while a map with other keys but
    // no image_url gives RequestFailed.
    QTest::newRow("empty map") << Args() << int(Twitter::InvalidArguments);
    QTest::newRow("no image_url") << Args { { QStringLiteral("as_thumb"), QString() } }
                                  << int(Twitter::RequestFailed);
    QTest::newRow("unsupported service")
        << Args { { QStringLiteral("image_url"), QStringLiteral("http://example.com/page.html") } }
        << int(Twitter::RequestFailed);
    // Such a link is never fetched, so a file of its name is not its picture.
    QTest::newRow("unsupported link naming the database") << Args { { QStringLiteral("image_url"),
        QStringLiteral("http://example.com/twcache") + LocalService::accountId()
            + QStringLiteral(".db") } } << int(Twitter::RequestFailed);
}

void TestTwitterFacade::pictureArguments()
{
    QFETCH(Args, args);
    QFETCH(int, code);
    Twitter& t = *m_client->twitter;
    QString fileName;
    int queryId = -1;
    // Before init() every row answers NotReady.
    QCOMPARE(t.retrieveTinyUrlImage(args, &fileName, &queryId), Twitter::NotReady);
    QVERIFY(t.init());
    QCOMPARE(int(t.retrieveTinyUrlImage(args, &fileName, &queryId)), code);
    // No row starts a request.
    QCOMPARE(queryId, -1);
    // imageTypeSupported is static and needs no init(): a plain page is not a supported picture
    // link, while the picture-service address is.
    QVERIFY(!Twitter::imageTypeSupported(QStringLiteral("http://example.com/page.html")));
    QVERIFY(Twitter::imageTypeSupported(QStringLiteral("http://twitpic.com/abc123")));
}

void TestTwitterFacade::pictureFailures()
{
    Twitter& t = *m_client->twitter;
    QVERIFY(t.init());
    // An empty picture is reported and not stored.
    m_service.rawNext("/show/large/empty1", QByteArray(), "image/jpeg");
    QString fileName;
    int queryId = -1;
    // The download path for this id answers with an empty body; the lookup ends in errorWarning
    // and no file is stored.
    QCOMPARE(t.retrieveTinyUrlImage(Args { { QStringLiteral("image_url"),
                                        QStringLiteral("http://twitpic.com/empty1") } },
                 &fileName, &queryId),
        Twitter::Ok);
    QCOMPARE(waitFor(queryId, "errorWarning").signal, QByteArray("errorWarning"));
    QVERIFY(!QFile::exists(m_client->cacheDir() + QStringLiteral("/twitpic/empty1")));

    // A picture id that would leave its folder is never used as a file name, nor fetched.
    const int requests = m_service.requests().size();
    for (const QString& link :
        { QStringLiteral("http://twitpic.com/.."), QStringLiteral("http://yfrog.com/.") }) {
        // The ids "." and ".." would name the folder itself or its parent. Each lookup is refused
        // with a warning, and its query id stays -3.
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("Refusing picture name")));
        int refused = -3;
        QCOMPARE(t.retrieveTinyUrlImage(Args { { QStringLiteral("image_url"), link },
                                            { QStringLiteral("as_thumb"), QString() } },
                     &fileName, &refused),
            Twitter::RequestFailed);
        QCOMPARE(refused, -3);
    }
    QVERIFY(m_client->markerAnswered());
    QCOMPARE(m_service.requests().size(), requests + 1); // the marker only
    QCOMPARE(m_service.requests().last().path, kHelp);

    // A direct picture's own name that holds separators is made flat instead.
    QCOMPARE(t.retrieveTinyUrlImage(
                 Args { { QStringLiteral("image_url"),
                            m_service.avatarUrl(LocalService::accountId()).toString() },
                     { QStringLiteral("direct_url"), QString() },
                     { QStringLiteral("image_id"), QStringLiteral("../../x") } },
                 &fileName, &queryId),
        Twitter::Ok);
    // The stored file stays inside direct/, whatever the image_id held.
    const QString stored = waitFor(queryId, "tinyUrlImageLoaded").args.value(0).toString();
    QCOMPARE(QFileInfo(stored).absolutePath(), m_client->cacheDir() + QStringLiteral("/direct"));
    QVERIFY(QFile::exists(stored));
}

// Only pictures are stored as pictures, and a lookup answers only a picture file of its
// service's folder: never a page served in its place, never the database or a folder.
void TestTwitterFacade::picturesStayPictures_data()
{
    QTest::addColumn<QByteArray>("body");
    // Whether the body may end up as the stored picture file.
    QTest::addColumn<bool>("stored");

    // A page served as image/jpeg must not be kept as the picture.
    QTest::newRow("HTML page in place of the picture")
        << QByteArray("<!DOCTYPE html><html><body>Over capacity</body></html>") << false;
    // A PNG whose header declares 10000 x 10000 pixels is refused before it is stored.
    QTest::newRow("PNG declaring 10000 x 10000")
        << imagesamples::declaredPng(10000, 10000) << false;
    // A genuine JPEG carrying Exif data is kept.
    QTest::newRow("Exif JPEG") << imagesamples::exifJpeg() << true;
}

void TestTwitterFacade::picturesStayPictures()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, stored);
    Twitter& t = *m_client->twitter;
    QVERIFY(t.init());

    m_service.rawNext("/show/large/hostile1", body, "image/jpeg");
    const Args link { { QStringLiteral("image_url"),
        QStringLiteral("http://twitpic.com/hostile1") } };
    QString fileName;
    int queryId = -1;
    // Only the PNG row logs the "Refused image of" warning, so it is expected only there; the row
    // is picked out by the PNG signature at the start of the body.
    if (!stored && body.startsWith("\x89PNG"))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Refused image of")));
    QCOMPARE(t.retrieveTinyUrlImage(link, &fileName, &queryId), Twitter::Ok);
    const QString file = m_client->cacheDir() + QStringLiteral("/twitpic/hostile1");
    // A stored picture ends in tinyUrlImageLoaded, a refused one in errorWarning.
    QCOMPARE(waitFor(queryId, stored ? "tinyUrlImageLoaded" : "errorWarning").signal,
        stored ? QByteArray("tinyUrlImageLoaded") : QByteArray("errorWarning"));
    QCOMPARE(QFile::exists(file), stored);

    // Direct pictures, with or without "image_id", live in the direct folder: a name
    // equal to the database's or to a folder there never answers that file or folder.
    const QString database
        = QStringLiteral("twcache") + LocalService::accountId() + QStringLiteral(".db");
    // The database really exists in the cache directory, and a folder named profile is made under
    // direct/, so both names used below are taken on disk.
    QVERIFY(QFile::exists(m_client->cacheDir() + QLatin1Char('/') + database));
    QVERIFY(QDir().mkpath(m_client->cacheDir() + QStringLiteral("/direct/profile")));
    const QString picture = m_service.avatarUrl(LocalService::accountId()).toString();
    // Two lookups: one whose address equals the database's file name, and one whose image_id
    // equals that folder's name.
    const QList<Args> lookups {
        { { QStringLiteral("image_url"), database }, { QStringLiteral("direct_url"), QString() } },
        { { QStringLiteral("image_url"), picture }, { QStringLiteral("direct_url"), QString() },
            { QStringLiteral("image_id"), QStringLiteral("profile") } },
    };
    for (const Args& args : lookups) {
        fileName.clear();
        const Twitter::ReturnCode code = t.retrieveTinyUrlImage(args, &fileName, &queryId);
        // Neither lookup may be answered at once from disk: fileName stays empty.
        QVERIFY2(fileName.isEmpty(), qPrintable(fileName));
        // A refusal is accepted too. If a download starts and loads, the answer must be a regular
        // file in direct/.
        if (code == Twitter::Ok) {
            const ClientTest::Emission e = waitFor(queryId, "tinyUrlImageLoaded");
            if (e.signal == "tinyUrlImageLoaded") {
                const QFileInfo answered(e.args.value(0).toString());
                QCOMPARE(answered.absolutePath(), m_client->cacheDir() + QStringLiteral("/direct"));
                QVERIFY(answered.isFile());
            }
        }
    }
}

void TestTwitterFacade::resultsWithoutCacheStep_data()
{
    QTest::addColumn<GuardedCall>("call");
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<int>("kind"); // the request kind the signal carries first, or -1

    // The account's own screen name, used by the lists and followers rows.
    const Args me { { QStringLiteral("screen_name"), LocalService::screenName() } };
    QTest::newRow("terms of service") << GuardedCall([=](Twitter& t, int* q) {
        return t.getLegal(LegalType::LegalTos, Args(), q);
    }) << QByteArray("legalCompleted") << int(LegalType::LegalTos);
    QTest::newRow("privacy policy") << GuardedCall(
        [=](Twitter& t, int* q) { return t.getLegal(LegalType::LegalPrivacy, Args(), q); })
                                    << QByteArray("legalCompleted") << int(LegalType::LegalPrivacy);
    QTest::newRow("saved searches") << GuardedCall([=](Twitter& t, int* q) {
        return t.retrieveSavedSearch(SSType::SavedSearchesList, Args(), q);
    }) << QByteArray("savedSearchCompleted")
                                    << int(SSType::SavedSearchesList);
    QTest::newRow("lists of the account") << GuardedCall([=](Twitter& t, int* q) {
        return t.retrieveList(ListType::ListsList, me, q);
    }) << QByteArray("listCompleted") << int(ListType::ListsList);
    QTest::newRow("trends") << GuardedCall([=](Twitter& t, int* q) {
        // Unlike its credentialGuard row, this trends row passes an "id" and CacheAndNetwork, so
        // that a request is sent.
        return t.retrieveTrends(nullptr, q, TrendType::TopTen,
            Args { { QStringLiteral("id"), QStringLiteral("1") } }, Twitter::CacheAndNetwork);
    }) << QByteArray("trendsUpdated")
                            << int(TrendType::TopTen);
    QTest::newRow("rate limits") << GuardedCall([=](Twitter& t, int* q) {
        return t.retrieveAccountResources(q, AccountType::RateLimitStatus, Args(), QByteArray());
    }) << QByteArray("accountUpdated")
                                 << int(AccountType::RateLimitStatus);
    QTest::newRow("verify credentials") << GuardedCall([=](Twitter& t, int* q) {
        return t.retrieveAccountResources(q, AccountType::VerifyCredentials, Args(), QByteArray());
    }) << QByteArray("accountUpdated") << int(AccountType::VerifyCredentials);
    QTest::newRow("search users") << GuardedCall([=](Twitter& t, int* q) {
        return t.searchResources(
            Args { { QStringLiteral("q"), QStringLiteral("a") } }, q, SearchType::SearchUsers);
    }) << QByteArray("searchCompleted")
                                  << int(SearchType::SearchUsers);
    QTest::newRow("geo search") << GuardedCall([=](Twitter& t, int* q) {
        return t.retrieveGeo(nullptr, GeoType::GeoSearch,
            Args { { QStringLiteral("query"), QStringLiteral("a") } }, q, Twitter::CacheAndNetwork);
    }) << QByteArray("geoCompleted")
                                << int(GeoType::GeoSearch);
    // Followers ids is started with a null list; the -1 leaves its signal's first argument
    // unchecked.
    QTest::newRow("followers ids") << GuardedCall([=](Twitter& t, int* q) {
        return t.retrieveFaFResources(
            nullptr, FriendsFollowersType::FollowersIds, me, q, Twitter::CacheAndNetwork);
    }) << QByteArray("friedsAndFollowersUpdated")
                                   << -1;
}

void TestTwitterFacade::resultsWithoutCacheStep()
{
    QFETCH(GuardedCall, call);
    QFETCH(QByteArray, signal);
    QFETCH(int, kind);

    Twitter& t = *m_client->twitter;
    QVERIFY(t.init());
    int q = -1;
    QVERIFY(call);
    // Each call starts a request and returns a query id.
    QCOMPARE(call(t, &q), Twitter::Ok);
    QVERIFY(q >= 0);
    const ClientTest::Emission e = waitFor(q, signal);
    QCOMPARE(e.signal, signal);
    // Where the row names a kind, the signal's first argument must equal it.
    if (kind >= 0)
        QCOMPARE(e.args.value(0).toInt(), kind);
}

void TestTwitterFacade::linksMediaAndUncachedUsers()
{
    Twitter& t = *m_client->twitter;
    QVERIFY(t.init());
    // An address with a space and a non-ASCII character; the signal must carry it back unchanged
    // as its first argument.
    const QString longUrl = QStringLiteral("http://example.com/a long path/\u00fc");
    int queryId = -1;
    QVERIFY(t.UrlToTCo(longUrl, &queryId));
    const ClientTest::Emission shortened = waitFor(queryId, "urlToTCoConverted");
    QCOMPARE(shortened.args.value(0).toString(), longUrl);
    // The second argument is the shortened address, checked only for being non-empty.
    QVERIFY(!shortened.args.value(1).toString().isEmpty());

    // The media post is handed on by the API object directly.
    QFile jpeg(QStringLiteral(QN_FIXTURES_DIR "/service/images/happy.jpg"));
    QVERIFY(jpeg.open(QIODevice::ReadOnly));
    // The picture goes as the "media[]" part with its raw bytes; the first status in the result
    // must start with the given text.
    QVERIFY(
        t.postStatusWithMedia(Args { { QStringLiteral("status"), QStringLiteral("a picture") } },
            &queryId, { { QStringLiteral("media[]"), jpeg.readAll() } }));
    const ClientTest::Emission posted = waitFor(queryId, "postedStatusWithMedia");
    QVERIFY(posted.args.value(0)
                .toList()
                .value(0)
                .toMap()
                .value(QStringLiteral("text"))
                .toString()
                .startsWith(QStringLiteral("a picture")));

    // Ids of users the cache holds are dropped; the others are left to be looked up.
    QCOMPARE(t.retrieveTimelineResources(
                 nullptr, &queryId, TimelineType::HomeTimeline, Args(), Twitter::CacheAndNetwork),
        Twitter::Ok);
    const QVariantList home = waitFor(queryId, "timelineUpdated").args.value(1).toList();
    // The author of the newest home tweet is now a user the cache holds.
    const QString knownId = home.value(0)
                                .toMap()
                                .value(QStringLiteral("user"))
                                .toMap()
                                .value(QStringLiteral("id_str"))
                                .toString();
    QVERIFY(!knownId.isEmpty());
    // A known id next to an id that no earlier step stored.
    QVariantList ids { knownId, QStringLiteral("987654321987") };
    // A null list is refused with false.
    QVERIFY(!t.getUncachedFaF(nullptr, FriendsFollowersType::FriendsIds, Args()));
    QVERIFY(t.getUncachedFaF(&ids, FriendsFollowersType::FriendsIds, Args()));
    // The cached user's id is removed from the list in place, and the unknown one is left.
    QCOMPARE(ids, QVariantList { QStringLiteral("987654321987") });
}

void TestTwitterFacade::friendsFromCacheAfterIds()
{
    Twitter& t = *m_client->twitter;
    QVERIFY(t.init());
    // The home timeline teaches the cache the users; the id list then names the friends.
    int queryId = -1;
    QCOMPARE(t.retrieveTimelineResources(
                 nullptr, &queryId, TimelineType::HomeTimeline, Args(), Twitter::CacheAndNetwork),
        Twitter::Ok);
    waitFor(queryId, "timelineUpdated");
    const Args me { { QStringLiteral("screen_name"), LocalService::screenName() } };
    QVariantList friends;
    // The first call finds no cached friends and starts the id request.
    QCOMPARE(t.retrieveFaFResources(&friends, FriendsFollowersType::FriendsIds, me, &queryId,
                 Twitter::CacheAndNetwork),
        Twitter::Ok);
    QVERIFY(friends.isEmpty());
    const QVariantList page = waitFor(queryId, "friedsAndFollowersUpdated").args.value(1).toList();
    // The id page is a map whose "ids" entry lists the friend ids.
    const QVariantList ids = page.value(0).toMap().value(QStringLiteral("ids")).toList();
    QVERIFY(!ids.isEmpty());

    int unused = -4;
    // Now the cache answers with users rather than ids: each returned user's "id" must appear in
    // the fetched id list.
    QCOMPARE(t.retrieveFaFResources(
                 &friends, FriendsFollowersType::FriendsIds, me, &unused, Twitter::CacheOnly),
        Twitter::Ok);
    QCOMPARE(unused, -4);
    QVERIFY(!friends.isEmpty());
    for (const QVariant& user : friends)
        QVERIFY2(ids.contains(user.toMap().value(QStringLiteral("id"))),
            qPrintable(user.toMap().value(QStringLiteral("screen_name")).toString()));

    // A target the cache cannot name is asked of the service without a cache answer.
    QVariantList untouched;
    // A user_id the cache cannot resolve logs this warning and gets no cache answer, but the
    // request is still sent, and the service answers it with an error.
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(QStringLiteral("retrieveFaFResources Can't resolve target:")));
    QCOMPARE(t.retrieveFaFResources(&untouched, FriendsFollowersType::FollowersIds,
                 Args { { QStringLiteral("user_id"), QStringLiteral("424242424242") } }, &queryId,
                 Twitter::CacheAndNetwork),
        Twitter::Ok);
    QVERIFY(untouched.isEmpty());
    QCOMPARE(waitFor(queryId, "networkRequestError").signal,
        QByteArray("networkRequestError")); // unknown user
    // FriendsFollowersType(4), cast from a bare number, is refused with RequestFailed when the
    // user can be resolved.
    QCOMPARE(t.retrieveFaFResources(&untouched, FriendsFollowersType::FriendsFollowersType(4), me,
                 &queryId, Twitter::CacheOnly),
        Twitter::RequestFailed);
    // Without a user to read for there is no cache step, so the type is not looked at there.
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(QStringLiteral("retrieveFaFResources Can't resolve target:")));
    // With an unresolvable user the same type gives Ok: no item is added and the query id stays
    // -4.
    QCOMPARE(t.retrieveFaFResources(&untouched, FriendsFollowersType::FriendsFollowersType(4),
                 Args { { QStringLiteral("user_id"), QStringLiteral("424242424242") } }, &unused,
                 Twitter::CacheOnly),
        Twitter::Ok);
    QVERIFY(untouched.isEmpty());
    QCOMPARE(unused, -4);
}

// Ids beyond 2^53 arrive as bare numbers in the id lists: a digit lost on the way names
// nobody, and the cached lists then drop the user.
void TestTwitterFacade::idsBeyondDoublesKeepTheirUser_data()
{
    QTest::addColumn<QString>("relation");
    QTest::newRow("friends/ids") << QStringLiteral("friends");
    QTest::newRow("followers/ids") << QStringLiteral("followers");
    QTest::newRow("blocks/ids") << QStringLiteral("blocks");
}

void TestTwitterFacade::idsBeyondDoublesKeepTheirUser()
{
    QFETCH(QString, relation);
    // 2^53 is 9007199254740992. Above it a double cannot hold every integer, so reading this
    // 19-digit id as a double could change its last digits.
    const QString longId = QStringLiteral("1234567890123456789"); // 19 digits, beyond 2^53
    QVERIFY(longId.toULongLong() > (1ull << 53));
    // The user is added to the shared service model, together with the relation this row needs.
    ServiceModel* model = m_service.model();
    ServiceModel::User user;
    user.id = longId;
    user.screenName = QStringLiteral("nineteen_digits");
    user.name = QStringLiteral("Nineteen Digits");
    model->addUser(user);
    const QString me = LocalService::accountId();
    ServiceModel::Error error;
    if (relation == QLatin1String("friends"))
        QVERIFY(model->follow(me, longId, &error));
    else if (relation == QLatin1String("followers"))
        QVERIFY(model->follow(longId, me, &error));
    else
        QVERIFY(model->block(me, longId));
    // All three relations are undone when the test ends, pass or fail, because the model belongs
    // to the service that every later test uses.
    const auto restore = qScopeGuard([&] {
        model->unfollow(me, longId, &error);
        model->unfollow(longId, me, &error);
        model->unblock(me, longId);
    });

    Twitter& t = *m_client->twitter;
    QVERIFY(t.init());
    // The cache learns the user first, so that the id can name it.
    int queryId = -1;
    // UserShow by user_id stores the user in the cache, so the long id can later be resolved to
    // that user.
    QCOMPARE(t.retrieveUserResources(nullptr, &queryId, UserType::UserShow,
                 Args { { QStringLiteral("user_id"), longId } }, Twitter::CacheAndNetwork),
        Twitter::Ok);
    waitFor(queryId, "userUpdated");

    QVariantList cached;
    int unused = -4;
    if (relation == QLatin1String("blocks")) {
        QCOMPARE(
            t.retrieveBlockedIdsList(nullptr, &queryId, Twitter::CacheAndNetwork), Twitter::Ok);
        // blockedIdsList carries the page first, and the long id must arrive in it intact,
        // compared as a string.
        const QVariantList page = waitFor(queryId, "blockedIdsList").args.value(0).toList();
        QVERIFY(page.value(0).toMap().value(QStringLiteral("ids")).toList().contains(longId));
        QCOMPARE(t.retrieveBlockedIdsList(&cached, &unused, Twitter::CacheOnly), Twitter::Ok);
        // The cached blocked ids must hold the same 19-digit string.
        QVERIFY2(cached.contains(longId), qPrintable(QVariant(cached).toStringList().join(u',')));
        return;
    }
    const auto type = relation == QLatin1String("friends") ? FriendsFollowersType::FriendsIds
                                                           : FriendsFollowersType::FollowersIds;
    const Args mine { { QStringLiteral("screen_name"), LocalService::screenName() } };
    QCOMPARE(t.retrieveFaFResources(nullptr, type, mine, &queryId, Twitter::CacheAndNetwork),
        Twitter::Ok);
    const QVariantList page = waitFor(queryId, "friedsAndFollowersUpdated").args.value(1).toList();
    QVERIFY(page.value(0).toMap().value(QStringLiteral("ids")).toList().contains(longId));
    // The cached list holds users, and the one added here must be among them by screen name.
    QCOMPARE(t.retrieveFaFResources(&cached, type, mine, &unused, Twitter::CacheOnly), Twitter::Ok);
    QStringList names;
    for (const QVariant& entry : cached)
        names << entry.toMap().value(QStringLiteral("screen_name")).toString();
    QVERIFY2(names.contains(QStringLiteral("nineteen_digits")), qPrintable(names.join(u',')));
}

void TestTwitterFacade::placeFromCacheAfterFetch()
{
    Twitter& t = *m_client->twitter;
    QVERIFY(t.init());
    const QString placeId = QStringLiteral("1d9a5370a355ab0c");
    QVariantList places;
    int queryId = -1;
    // The cached place is read by its id: without one nothing is read or sent.
    QCOMPARE(t.retrieveGeo(&places, GeoType::GeoId, Args(), &queryId, Twitter::CacheAndNetwork),
        Twitter::RequestFailed);
    QVERIFY(places.isEmpty());
    QCOMPARE(queryId, -1);

    const Args args { { QStringLiteral("place_id"), placeId } };
    QCOMPARE(t.retrieveGeo(&places, GeoType::GeoId, args, &queryId, Twitter::CacheAndNetwork),
        Twitter::Ok);
    QCOMPARE(places, QVariantList { QVariantMap() }); // not stored yet: an empty place
    // geoCompleted carries the kind first and a list holding the place second.
    const QVariantMap fetched
        = waitFor(queryId, "geoCompleted").args.value(1).toList().value(0).toMap();
    QCOMPARE(fetched.value(QStringLiteral("id")).toString(), placeId);
    QVERIFY(!fetched.value(QStringLiteral("full_name")).toString().isEmpty());

    places.clear();
    int unused = -6;
    // A cache-only read now returns the stored place with the fetched full name, and sets no query
    // id.
    QCOMPARE(
        t.retrieveGeo(&places, GeoType::GeoId, args, &unused, Twitter::CacheOnly), Twitter::Ok);
    QCOMPARE(unused, -6);
    QCOMPARE(places.size(), 1);
    const QVariantMap cached = places.first().toMap();
    QCOMPARE(cached.value(QStringLiteral("id")).toString(), placeId);
    QCOMPARE(cached.value(QStringLiteral("full_name")).toString(),
        fetched.value(QStringLiteral("full_name")).toString());
}

void TestTwitterFacade::searchHistoryAndRefreshTimes()
{
    Twitter& t = *m_client->twitter;
    QStringList history;
    // Before init() the history answers NotReady.
    QCOMPARE(t.getSearchHistory(5, &history), Twitter::NotReady);
    QVERIFY(t.init());
    int queryId = -1;
    // Three searches, with "first" twice; the history keeps each text once, as the two-element
    // comparison below shows.
    for (const QString& q :
        { QStringLiteral("first"), QStringLiteral("with space"), QStringLiteral("first") })
        QCOMPARE(t.searchResources(
                     Args { { QStringLiteral("q"), q } }, &queryId, SearchType::SearchTweets),
            Twitter::Ok);
    // A search type cast from a bare number is refused with RequestFailed.
    QCOMPARE(
        t.searchResources(Args(), &queryId, SearchType::SearchType(7)), Twitter::RequestFailed);
    QCOMPARE(t.getSearchHistory(5, &history), Twitter::Ok);
    history.sort(); // uses within one second have no order
    QCOMPARE(history, QStringList({ QStringLiteral("first"), QStringLiteral("with space") }));
    history.clear();
    // The count argument caps the answer: 1 gives one entry.
    QCOMPARE(t.getSearchHistory(1, &history), Twitter::Ok);
    QCOMPARE(history.size(), 1);
    // queryId still names the last accepted search, whose result carries SearchTweets as its first
    // argument.
    QCOMPARE(
        waitFor(queryId, "searchCompleted").args.value(0).toInt(), int(SearchType::SearchTweets));

    // One second past the epoch is a value a lookup would not produce, so it shows whether a
    // failed lookup touched time.
    QDateTime time = QDateTime::fromSecsSinceEpoch(1);
    // No refresh time is stored yet for 3 and "alice": the lookup answers false and leaves time
    // unchanged.
    QVERIFY(!t.getResfreshTime(time, 3, QStringLiteral("alice")));
    QCOMPARE(time, QDateTime::fromSecsSinceEpoch(1));
    // Stores the current time for that pair; the lookup then finds a time within a minute of now.
    t.updateResfreshTime(3, QStringLiteral("alice"));
    QVERIFY(t.getResfreshTime(time, 3, QStringLiteral("alice")));
    QVERIFY(qAbs(time.secsTo(QDateTime::currentDateTime())) < 60);
}

void TestTwitterFacade::limitsAndClockOffset()
{
    Twitter& t = *m_client->twitter;
    QVERIFY(t.init());
    // The reset time is ten minutes from now, in seconds since the epoch.
    const qint64 reset = QDateTime::currentSecsSinceEpoch() + 600;
    // For the answer to the next request, the service reports a limit of 180 with 42 left, and its
    // clock runs 100 seconds ahead.
    m_service.setRateLimit(180, 42, reset);
    m_service.setClockOffset(100);
    int queryId = -1;
    QCOMPARE(t.retrieveTimelineResources(
                 nullptr, &queryId, TimelineType::HomeTimeline, Args(), Twitter::CacheAndNetwork),
        Twitter::Ok);
    waitFor(queryId, "timelineUpdated");
    // The service settings change after the answer has arrived; lastLimits() and lastTimeDiff()
    // must still show what that answer carried.
    m_service.setClockOffset(0);
    m_service.setRateLimit(180, 179, reset);

    const QVariantMap limits = t.lastLimits();
    // The limits come back as strings, under the facade's own key names.
    QCOMPARE(limits.value(QStringLiteral("hourly_limit")).toString(), QStringLiteral("180"));
    QCOMPARE(limits.value(QStringLiteral("remaining_hits")).toString(), QStringLiteral("42"));
    QCOMPARE(
        limits.value(QStringLiteral("reset_time_in_seconds")).toString(), QString::number(reset));
    // The measured offset may differ from 100 by up to 2 seconds.
    QVERIFY2(qAbs(t.lastTimeDiff() - 100) <= 2, qPrintable(QString::number(t.lastTimeDiff())));
}

void TestTwitterFacade::upkeepAndDeleteCache()
{
    Twitter& t = *m_client->twitter;
    QVERIFY(t.init());
    int queryId = -1;
    QCOMPARE(t.retrieveTimelineResources(
                 nullptr, &queryId, TimelineType::HomeTimeline, Args(), Twitter::CacheAndNetwork),
        Twitter::Ok);
    // The number of tweets delivered, to compare with the cache after the upkeep.
    const int delivered = waitFor(queryId, "timelineUpdated").args.value(1).toList().size();
    // The "bigger" size gives another avatar file that the upkeep must keep.
    const Args avatar { { QStringLiteral("url"),
                            m_service.avatarUrl(LocalService::accountId()).toString() },
        { QStringLiteral("screen_name"), LocalService::screenName() },
        { QStringLiteral("size"), QStringLiteral("bigger") } };
    QCOMPARE(t.retrieveUserResources(
                 nullptr, &queryId, UserType::ProfileImage, avatar, Twitter::CacheAndNetwork),
        Twitter::Ok);
    const QString avatarFile
        = waitFor(queryId, "userUpdated").args.value(1).toList().value(0).toString();
    // A picture file planted in a picture service's folder, with its access time set six days
    // back.
    const QString oldPicture = m_client->cacheDir() + QStringLiteral("/yfrog/old");
    QVERIFY(QDir().mkpath(QFileInfo(oldPicture).absolutePath()));
    QFile picture(oldPicture);
    QVERIFY(picture.open(QIODevice::WriteOnly));
    picture.write("old");
    QVERIFY(
        picture.setFileTime(QDateTime::currentDateTime().addDays(-6), QFileDevice::FileAccessTime));
    picture.close();

    // Today's tweets and avatars stay; what nobody read for six days goes.
    t.deleteOldStuff();
    QVERIFY(QFile::exists(avatarFile));
    QVERIFY(!QFile::exists(oldPicture));
    QVariantList cached;
    QCOMPARE(t.retrieveTimelineResources(
                 &cached, &queryId, TimelineType::HomeTimeline, Args(), Twitter::CacheOnly),
        Twitter::Ok);
    // All the tweets delivered today are still cached.
    QCOMPARE(cached.size(), delivered);

    // deleteCache() removes the avatar folder and the database file, and reports true.
    QVERIFY(t.deleteCache());
    QVERIFY(!QFileInfo::exists(m_client->cacheDir() + QStringLiteral("/profile")));
    QVERIFY(!QFile::exists(m_client->cacheDir() + QStringLiteral("/twcache")
        + LocalService::accountId() + QStringLiteral(".db")));
    // The closed cache answers Unavailable until a new init() opens a fresh one.
    QCOMPARE(t.retrieveTimelineResources(
                 &cached, &queryId, TimelineType::HomeTimeline, Args(), Twitter::CacheOnly),
        Twitter::Unavailable);
    QVERIFY(t.init());
    cached.clear();
    QCOMPARE(t.retrieveTimelineResources(
                 &cached, &queryId, TimelineType::HomeTimeline, Args(), Twitter::CacheOnly),
        Twitter::Ok);
    // The reopened cache starts empty.
    QVERIFY(cached.isEmpty());
}

void TestTwitterFacade::compareIds_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("sign");

    // A shorter id is smaller, so "9" < "10", although plain text order would put "9" after "10".
    QTest::newRow("shorter is older") << "9"
                                      << "10" << -1;
    // Leading zeros are not stripped: the four-character "0010" counts as larger than "9".
    QTest::newRow("zero-padded longer") << "0010"
                                        << "9" << 1;
    QTest::newRow("equal") << "1234567890123456789"
                           << "1234567890123456789" << 0;
    QTest::newRow("same length") << "1234567890123456789"
                                 << "1234567890123456788" << 1;
    // Twenty and twenty-one digit ids, beyond what 64 bits can hold, still compare by their
    // digits.
    QTest::newRow("beyond 64 bits") << "99999999999999999999"
                                    << "100000000000000000000" << -1;
    // An empty id is smaller than "1".
    QTest::newRow("empty") << ""
                           << "1" << -1;
}

void TestTwitterFacade::compareIds()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, sign);
    const int result = Twitter::compareIds(a, b);
    // (r > 0) - (r < 0) reduces any result to -1, 0 or 1, so only the sign of the comparator
    // matters; for example, 5 gives 1.
    QCOMPARE((result > 0) - (result < 0), sign);
    // Swapping the arguments must flip the sign.
    const int reverse = Twitter::compareIds(b, a);
    QCOMPARE((reverse > 0) - (reverse < 0), -sign);
}

void TestTwitterFacade::convertDateTime_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("rfc822");
    QTest::addColumn<QDateTime>("expected");
    QTest::addColumn<QByteArray>("zone"); // the local time zone (TZ), empty: unchanged

    // 27 August 2008, 13:08:45 UTC, the instant that both text styles name.
    const QDateTime instant(QDate(2008, 8, 27), QTime(13, 8, 45), Qt::UTC);
    QTest::newRow("service style")
        << "Wed Aug 27 13:08:45 +0000 2008" << false << instant << QByteArray();
    QTest::newRow("search style") << "Wed, 27 Aug 2008 13:08:45 +0000" << true << instant
                                  << QByteArray();
    // Each style parses only when the flag matches it: service-style text read with the rfc822
    // flag gives an invalid result.
    QTest::newRow("service text read as search style")
        << "Wed Aug 27 13:08:45 +0000 2008" << true << QDateTime() << QByteArray();
    QTest::newRow("garbage") << "yesterday" << false << QDateTime() << QByteArray();
    // 02:30 does not exist on the local clock that day (it jumps from 02:00 to 03:00), but
    // the text is UTC: the instant exists.
    const QByteArray central = "CET-1CEST,M3.5.0,M10.5.0/3";
    const QDateTime inGap(QDate(2026, 3, 29), QTime(2, 30), Qt::UTC);
    QTest::newRow("service style in the local clock's gap")
        << "Sun Mar 29 02:30:00 +0000 2026" << false << inGap << central;
    QTest::newRow("search style in the local clock's gap")
        << "Sun, 29 Mar 2026 02:30:00 +0000" << true << inGap << central;
}

void TestTwitterFacade::convertDateTime()
{
    QFETCH(QString, text);
    QFETCH(bool, rfc822);
    QFETCH(QDateTime, expected);
    QFETCH(QByteArray, zone);
    // convertDateTime works only after init(), as constructionTouchesNothing shows.
    QVERIFY(m_client->twitter->init());
    // Held until the function returns, so the conversion runs in the row's zone.
    ClientTest::LocalZone local(zone);
    const QDateTime result = m_client->twitter->convertDateTime(text, rfc822);
    QCOMPARE(result.isValid(), expected.isValid());
    if (expected.isValid()) {
        // The result is in local time; comparing it in UTC checks the instant, whatever the zone.
        QCOMPARE(result.timeSpec(), Qt::LocalTime);
        QCOMPARE(result.toUTC(), expected);
    }
}

// QTEST_GUILESS_MAIN creates a QCoreApplication, which provides the event loop that the QTRY waits
// spin, with no display needed.
QTEST_GUILESS_MAIN(TestTwitterFacade)
#include "tst_twitterfacade.moc"
