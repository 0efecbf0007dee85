// The result handlers: each result of the API layer first changes the cache, then reaches the
// application as the public signal with the same query id. The results are fed in through the
// API object's own signals, so the connections made by init() are exercised as well.

#include "signalrecorder.h"

#include "cache/twcache_p.h"
#include "client/twitter_p.h"
#include "twcache.h"
#include "twitterapi.h"

#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

using ClientTest::Recorder;
using Tw::Twitter;
using Tw::TwitterPrivate;

namespace {

const QString kAccountId = QStringLiteral("1000");
const QString kScreenName = QStringLiteral("owner");

// Builds a user map in the shape the API layer delivers: the id goes in both as "id" and "id_str",
// both as text, and "name" is the upper-cased screen name, so a mix-up of name and screen name
// shows in a comparison. For example, user("2001", "bob") has name "BOB".
QVariantMap user(const QString& id, const QString& screenName)
{
    return QVariantMap { { QStringLiteral("id"), id }, { QStringLiteral("id_str"), id },
        { QStringLiteral("screen_name"), screenName },
        { QStringLiteral("name"), screenName.toUpper() },
        { QStringLiteral("created_at"), QStringLiteral("Wed Aug 27 13:08:45 +0000 2008") } };
}

// The default author is user 2000 "alice", not the account, so a tweet built without an author is
// always someone else's. "favorited" starts false, so the favourite tests can tell a stored change
// from the built value.
QVariantMap tweet(const QString& id, const QString& text,
    const QVariantMap& author = user(QStringLiteral("2000"), QStringLiteral("alice")))
{
    return QVariantMap { { QStringLiteral("id"), id }, { QStringLiteral("id_str"), id },
        { QStringLiteral("text"), text },
        { QStringLiteral("created_at"), QStringLiteral("Wed Aug 27 13:08:45 +0000 2008") },
        { QStringLiteral("favorited"), false }, { QStringLiteral("user"), author } };
}

// Builds the account's own retweet of \a original: the author is kAccountId/kScreenName, the text
// gets an "RT " prefix, the original is nested under "retweeted_status", and "retweet_count" is
// the text "1". For example, retweetOf("1301", the tweet 1300 "shown") has the text "RT shown" and
// keeps 1300 inside it.
QVariantMap retweetOf(const QString& id, const QVariantMap& original)
{
    QVariantMap retweet
        = tweet(id, QStringLiteral("RT ") + original.value(QStringLiteral("text")).toString(),
            user(kAccountId, kScreenName));
    retweet.insert(QStringLiteral("retweeted_status"), original);
    retweet.insert(QStringLiteral("retweet_count"), QStringLiteral("1"));
    return retweet;
}

// Reads the "id" of each map in list order, so a comparison of the result checks order as well as
// content. An entry that is not a map gives an empty string, not a skipped entry.
QStringList ids(const QVariantList& tweets)
{
    QStringList result;
    for (const QVariant& t : tweets)
        result.append(t.toMap().value(QStringLiteral("id")).toString());
    return result;
}

// Sorts the result so that comparisons don't depend on the order in which the cache returns names.
QStringList strings(const QVariantList& list)
{
    QStringList result;
    for (const QVariant& v : list)
        result.append(v.toString());
    result.sort();
    return result;
}

using Args = QMap<QString, QString>;

// \a count tweets, newest first, the newest with id \a newest; each by an author of its own.
QVariantList largePage(qint64 newest, int count)
{
    // The page is built newest first because the loop counts down from \a newest.
    QVariantList page;
    for (int i = 0; i < count; ++i) {
        // For example, newest 1200000000000000000 and count 3 give the ids 1200000000000000000,
        // 1199999999999999999 and 1199999999999999998. Their authors are "91200000000000000000"
        // with screen name "author1200000000000000000" and so on, so the page brings as many
        // distinct users as tweets.
        const QString id = QString::number(newest - i);
        page << tweet(id, QStringLiteral("tweet ") + id,
            user(QStringLiteral("9") + id, QStringLiteral("author") + id));
    }
    return page;
}

// Makes the cache's file one of an earlier version, which the upkeep compacts whole on its
// thread, and keeps that compaction going until release(): a reader of the file as it
// was holds the compaction's last act back.
class HeldCompaction {
public:
    // Each step runs only if the steps before it succeeded, through the && chain, so any failure
    // leaves m_ok false and isReady() tells the test. The SELECT needs the cache to have created
    // its tweet table already, so this must be built after init() has set up the file.
    explicit HeldCompaction(const QString& file)
    {
        // Every instance uses the same connection name kName, so only one HeldCompaction may exist
        // at a time.
        QSqlDatabase earlier = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kName);
        earlier.setDatabaseName(file);
        m_ok = earlier.open();
        QSqlQuery query(earlier);
        // In SQLite a new auto_vacuum mode only takes effect on an existing file through VACUUM.
        // Setting NONE and then vacuuming puts the file in the non-incremental form that the
        // upkeep turns into the incremental one. BEGIN followed by a SELECT whose row is fetched
        // then opens a read transaction that stays open.
        m_ok = m_ok && query.exec(QStringLiteral("PRAGMA auto_vacuum = NONE"))
            && query.exec(QStringLiteral("VACUUM")) && query.exec(QStringLiteral("BEGIN"))
            && query.exec(QStringLiteral("SELECT count(*) FROM tweet")) && query.next();
        // m_reader keeps the query, with its statement and transaction still open, after the
        // constructor returns; that open read is what holds the compaction back.
        m_reader = query;
    }
    // Leaving the scope of a HeldCompaction is enough to let the compaction finish, and the tests
    // rely on the end of their block for that.
    ~HeldCompaction() { release(); }
    bool isReady() const { return m_ok; }
    // Does nothing when the constructor failed or release() already ran, so the destructor may
    // call it again. The statement is finished before COMMIT, and the query object is dropped
    // before removeDatabase(), because Qt warns about removing a connection that a query still
    // uses.
    void release()
    {
        if (!m_ok)
            return;
        m_ok = false;
        m_reader.finish();
        m_reader.exec(QStringLiteral("COMMIT"));
        m_reader = QSqlQuery();
        // database() with open set to false only looks up the connection; the temporary handle it
        // returns is gone before removeDatabase() on the next line.
        QSqlDatabase::database(kName, false).close();
        QSqlDatabase::removeDatabase(kName);
    }

private:
    static constexpr const char* kName = "earlier";
    QSqlQuery m_reader;
    bool m_ok = false;
};

// Whether the file at \a path is compacted already (set up to give pages back in steps).
bool isCompacted(const QString& path)
{
    bool compacted = false;
    {
        // The inner block ends the lifetimes of db and query before removeDatabase() is called, so
        // the connection is no longer in use when it is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "after");
        db.setDatabaseName(path);
        QSqlQuery query(db);
        compacted = db.open() && query.exec(QStringLiteral("PRAGMA auto_vacuum")) && query.next()
            && query.value(0).toInt() == 2;
    }
    QSqlDatabase::removeDatabase("after");
    return compacted;
}

} // namespace

// QtTest runs init() before and cleanup() after every test function and every data row, so each
// one starts with a new temporary directory, a new client and a new recorder.
class TestTwitterHandlers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void resultReachesCacheBeforeSignal();
    void initTwiceConnectsOnce();
    void networkErrorForwarded();
    void retweetedByMeKeepsOnlyRetweets();

    void userLookupRecordsFriends_data();
    void userLookupRecordsFriends();
    void cursorPageOfUsersIsStored();

    void friendAndFollowerIds_data();
    void friendAndFollowerIds();

    void friendshipAnswer_data();
    void friendshipAnswer();
    void malformedFriendshipEndsQuery_data();
    void malformedFriendshipEndsQuery();

    void directMessagesGoToTheirBox();
    void deletionsTouchCacheOnlyWithId();
    void favourites();
    void helpConfigurationOnlyForItsType();
    void blocks();
    void placesOfSearchAnswer();
    void listTimelineTweetsAreCached();
    void accountAnswers();
    void plainForwards();

    void streamTweetsAndRetweets();
    void friendRetweetIsNotTheAccounts();
    void streamDeletedDirectMessage();
    void cacheOnlyTimelineKinds();
    void streamEvents();
    void streamKindsWithoutCacheWork_data();
    void streamKindsWithoutCacheWork();

    void largePageIsReportedOnceStored();
    void resultsWaitForALargePageBeforeThem();
    void closingWhileAPageIsStoredKeepsIt();
    void resultsWaitForACompaction();
    void compactionCostsTheOwnerNoWrite();
    void pageTheCacheCouldNotStoreIsAnError_data();
    void pageTheCacheCouldNotStoreIsAnError();
    void destroyingStoresWhatWasReceived();

private:
    QVariantList homeTimeline();
    QStringList friendsOf(const QString& who);
    QStringList followersOf(const QString& whom);

    // The temporary directory that holds the cache file; cleanup() destroys it last so the client
    // has closed its file first.
    QScopedPointer<QTemporaryDir> m_home;
    QScopedPointer<Twitter> m_twitter;
    // Records the client's signals with their arguments; tests read emissions in arrival order or
    // filter them by signal name and query id.
    QScopedPointer<Recorder> m_recorder;
    TwitterPrivate* d = nullptr;
    // The client's API object; the tests emit its signals directly, as if results had arrived from
    // the network.
    Tw::TwitterApi* api = nullptr;
    // The client's cache, read directly to check what each handler stored.
    TwCache* cache = nullptr;
};

void TestTwitterHandlers::init()
{
    m_home.reset(new QTemporaryDir);
    QVERIFY(m_home->isValid());
    // Set before the client is built, so its cache file lands under the temporary directory. The
    // tests that reopen the cache look for it at m_home's path plus "/data/twitter".
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_home->path()));
    m_twitter.reset(new Twitter(QStringLiteral("token"), QStringLiteral("secret"), kAccountId,
        kScreenName, QStringLiteral("key"), QStringLiteral("Y29uc3VtZXJzZWNyZXQ=")));
    // Created before init(), so it records every signal the client forwards from then on.
    m_recorder.reset(new Recorder(m_twitter.data()));
    // After init() the API object and the cache exist; the fixture reads both through the private
    // side and checks that the cache came up initialized.
    QVERIFY(m_twitter->init());
    d = TwitterPrivate::get(m_twitter.data());
    api = d->api;
    cache = d->cache;
    QVERIFY(cache->isInitialized());
}

void TestTwitterHandlers::cleanup()
{
    // Recorder first, then client, then directory: the client closes its cache file before the
    // directory holding it is removed.
    m_recorder.reset();
    m_twitter.reset();
    m_home.reset();
}

// A cache-only read of the home timeline. queryId starts at -100, so a changed value would show
// that a network query was started. The helper warns instead of using QCOMPARE because QCOMPARE's
// bare return does not fit a function that returns a list, and it is also called from inside
// signal handlers.
QVariantList TestTwitterHandlers::homeTimeline()
{
    QVariantList list;
    int queryId = -100;
    Twitter::ReturnCode code = m_twitter->retrieveTimelineResources(
        &list, &queryId, TimelineType::HomeTimeline, Args(), Twitter::CacheOnly);
    if (code != Twitter::Ok || queryId != -100)
        qWarning("home timeline read failed");
    return list;
}

// The names the cache returns as friends of \a who, sorted; an empty list means nothing is stored
// for \a who.
QStringList TestTwitterHandlers::friendsOf(const QString& who)
{
    QVariantList names;
    cache->getFriends(who, QString(), &names, true);
    return strings(names);
}

// The names stored as followers of \a whom, sorted.
QStringList TestTwitterHandlers::followersOf(const QString& whom)
{
    QVariantList names;
    cache->getFollowers(whom, &names, true);
    return strings(names);
}

// The lambda below is connected directly in the same thread, so it runs inside the emit. Seeing 2
// there proves both tweets were stored before timelineUpdated went out.
void TestTwitterHandlers::resultReachesCacheBeforeSignal()
{
    // The application's handler reads the cache as soon as the signal arrives.
    int seenInHandler = -1;
    connect(m_twitter.data(), &Twitter::timelineUpdated, this,
        [&](TimelineType::TimelineType, QVariantList, int) {
            seenInHandler = homeTimeline().size();
        });
    // The ids differ in length on purpose: as text "999999999999999999" sorts after
    // "1200000000000000002", so the expected order is only right if the cache orders ids as
    // numbers.
    const QVariantList page { tweet(QStringLiteral("1200000000000000002"), QStringLiteral("newer")),
        tweet(QStringLiteral("999999999999999999"), QStringLiteral("older")) };
    emit api->timelineDataRetrieved(TimelineType::HomeTimeline, page, Args(), 7);

    QCOMPARE(seenInHandler, 2);
    QCOMPARE(m_recorder->count("timelineUpdated", 7), 1);
    const auto e = m_recorder->of("timelineUpdated").first();
    QCOMPARE(e.args.at(0).toInt(), int(TimelineType::HomeTimeline));
    // The signal carries the page exactly as the API layer delivered it.
    QCOMPARE(e.args.at(1).toList(), page);
    // Newest first, the longer id being the newer.
    QCOMPARE(ids(homeTimeline()),
        QStringList(
            { QStringLiteral("1200000000000000002"), QStringLiteral("999999999999999999") }));
}

// A second init() must reuse the existing cache and must not connect the handlers again; a doubled
// connection would turn this one statusWritten into two recorded signals.
void TestTwitterHandlers::initTwiceConnectsOnce()
{
    QVERIFY(m_twitter->init());
    QCOMPARE(TwitterPrivate::get(m_twitter.data())->cache, cache); // no second cache
    emit api->statusWritten(3);
    QCOMPARE(m_recorder->count("statusWritten"), 1);
}

// The error map reaches the application unchanged, with the query id first, and no other signal
// goes out with it.
void TestTwitterHandlers::networkErrorForwarded()
{
    const QVariantMap err { { QStringLiteral("error"), QStringLiteral("boom") },
        { QStringLiteral("errorCode"), QStringLiteral("3") } };
    emit api->networkRequestError(11, err);
    QCOMPARE(m_recorder->emissions.size(), 1);
    QCOMPARE(m_recorder->emissions.first().signal, QByteArray("networkRequestError"));
    QCOMPARE(m_recorder->emissions.first().args, QVariantList({ 11, err }));
}

// Three candidates: 601 is a retweet whose count is "0", 602 has a count of "4" but no
// "retweeted_status", and 603 has both. Only 603 may survive, in the signal and in the cache
// alike.
void TestTwitterHandlers::retweetedByMeKeepsOnlyRetweets()
{
    const QVariantMap original = tweet(QStringLiteral("500"), QStringLiteral("original"));
    QVariantMap zeroCount = retweetOf(QStringLiteral("601"), original);
    zeroCount.insert(QStringLiteral("retweet_count"), QStringLiteral("0"));
    QVariantMap notARetweet = tweet(QStringLiteral("602"), QStringLiteral("plain"));
    notARetweet.insert(QStringLiteral("retweet_count"), QStringLiteral("4"));
    const QVariantMap kept = retweetOf(QStringLiteral("603"), original);

    emit api->timelineDataRetrieved(
        TimelineType::RetweetedByMe, QVariantList { zeroCount, notARetweet, kept }, Args(), 5);

    // Only 603 survives, so an entry needs both a "retweeted_status" and a non-zero count to be
    // kept.
    const auto e = m_recorder->of("timelineUpdated", 5);
    QCOMPARE(e.size(), 1);
    QCOMPARE(e.first().args.at(0).toInt(), int(TimelineType::RetweetedByMe));
    QCOMPARE(ids(e.first().args.at(1).toList()), QStringList(QStringLiteral("603")));
    QVariantList stored;
    QVERIFY(cache->getTimeline(&stored, TimelineType::RetweetedByMe, Args()));
    QCOMPARE(ids(stored), QStringList(QStringLiteral("603")));
}

void TestTwitterHandlers::userLookupRecordsFriends_data()
{
    // A lookup has no cursor: whatever its arguments, each batch adds to the account's
    // friends and keeps the ones stored before.
    QTest::addColumn<Args>("args");
    // The rows vary only the arguments, so the expected friends must come out the same for each of
    // them.
    QTest::newRow("by user ids") << Args { { QStringLiteral("user_id"),
        QStringLiteral("2001,2002") } };
    QTest::newRow("with a cursor argument")
        << Args { { QStringLiteral("cursor"), QStringLiteral("-1") } };
    // The screen names are the users looked up, not whose friends they are.
    QTest::newRow("by screen names")
        << Args { { QStringLiteral("screen_name"), QStringLiteral("bob,dave") } };
}

void TestTwitterHandlers::userLookupRecordsFriends()
{
    QFETCH(Args, args);

    // The friend stored beforehand must still be there after both batches; a handler that replaced
    // the list would lose it.
    QCOMPARE(cache->addFriend(kScreenName, QStringLiteral("oldfriend"), true), TwCache::Inserted);
    // Friend ids, the uncached ones, then their lookup in two batches. The service marks
    // the users the account follows; a looked-up follower who is not followed back, or a
    // user without the mark, is no friend.
    auto followed = [](QVariantMap map, const QVariant& following) {
        map.insert(QStringLiteral("following"), following);
        return QVariant(map);
    };
    // Of the first batch only bob is marked as followed; erin is explicitly not followed.
    emit api->userDataRetrieved(UserType::UserLookup,
        QVariantList { followed(user(QStringLiteral("2001"), QStringLiteral("bob")), true),
            followed(user(QStringLiteral("2003"), QStringLiteral("erin")), false) },
        args, 21);
    // frank has no "following" key at all, so only dave counts as a friend from this batch.
    emit api->userDataRetrieved(UserType::UserLookup,
        QVariantList { followed(user(QStringLiteral("2002"), QStringLiteral("dave")), true),
            QVariant(user(QStringLiteral("2004"), QStringLiteral("frank"))) },
        args, 22);

    // Expected friends are bob and dave from the batches plus oldfriend from before; erin and
    // frank must be missing.
    QCOMPARE(friendsOf(kScreenName),
        QStringList(
            { QStringLiteral("bob"), QStringLiteral("dave"), QStringLiteral("oldfriend") }));
    if (args.contains(QStringLiteral("screen_name")))
        QCOMPARE(friendsOf(args.value(QStringLiteral("screen_name"))), QStringList());
    // The looked-up users are stored as users too, so the id 2002 resolves to dave.
    QCOMPARE(cache->toScreenName(QStringLiteral("2002")), QStringLiteral("dave"));
    // Each batch is forwarded as its own userUpdated with its own query id.
    QCOMPARE(m_recorder->count("userUpdated", 21), 1);
    QCOMPARE(m_recorder->count("userUpdated", 22), 1);
}

void TestTwitterHandlers::cursorPageOfUsersIsStored()
{
    // A cursor page wraps its users under "users", next to "next_cursor"; the handler must reach
    // inside the wrapper to store them.
    const QVariantMap page { { QStringLiteral("users"),
                                 QVariantList {
                                     user(QStringLiteral("3001"), QStringLiteral("erin")),
                                     user(QStringLiteral("3002"), QStringLiteral("frank")) } },
        { QStringLiteral("next_cursor"), QStringLiteral("0") } };
    emit api->userDataRetrieved(UserType::UserSearch, QVariantList { page }, Args(), 22);
    QCOMPARE(cache->toUserId(QStringLiteral("erin")), QStringLiteral("3001"));
    QCOMPARE(cache->toUserId(QStringLiteral("frank")), QStringLiteral("3002"));
    // Only UserLookup records friends.
    QCOMPARE(friendsOf(kScreenName), QStringList());
    const auto e = m_recorder->of("userUpdated", 22);
    QCOMPARE(e.size(), 1);
    QCOMPARE(e.first().args.at(1).toList(), QVariantList { page }); // delivered as received

    // A plain list stores every map.
    emit api->userDataRetrieved(UserType::UserShow,
        QVariantList { user(QStringLiteral("3003"), QStringLiteral("gina")) }, Args(), 23);
    QCOMPARE(cache->toUserId(QStringLiteral("gina")), QStringLiteral("3003"));
}

// staleFollowerKept says whether the "stale" follower stored before the ids arrive is still there
// afterwards, which is how a test can tell that a follower list was replaced.
void TestTwitterHandlers::friendAndFollowerIds_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<Args>("args");
    QTest::addColumn<QStringList>("friends");
    QTest::addColumn<QStringList>("followers");
    QTest::addColumn<bool>("staleFollowerKept");

    const Args own { { QStringLiteral("screen_name"), kScreenName } };
    const Args ownFirstPage { { QStringLiteral("screen_name"), kScreenName },
        { QStringLiteral("cursor"), QStringLiteral("-1") } };
    const Args ownLaterPage { { QStringLiteral("screen_name"), kScreenName },
        { QStringLiteral("cursor"), QStringLiteral("1374004777531007833") } };
    const Args ownById { { QStringLiteral("user_id"), kAccountId } };
    const Args other { { QStringLiteral("screen_name"), QStringLiteral("bob") } };
    const QStringList known { QStringLiteral("bob"), QStringLiteral("dave") };

    // Without a cursor, and with the first cursor -1, the account's follower list is replaced, so
    // stale goes.
    QTest::newRow("own followers")
        << int(FriendsFollowersType::FollowersIds) << own << QStringList() << known << false;
    QTest::newRow("own followers, first page") << int(FriendsFollowersType::FollowersIds)
                                               << ownFirstPage << QStringList() << known << false;
    // A later cursor adds to the list, so stale stays next to bob and dave.
    QTest::newRow("own followers, later page") << int(FriendsFollowersType::FollowersIds)
                                               << ownLaterPage << QStringList() << known << true;
    // Friend ids leave the follower list alone, so stale stays there; the account can be named by
    // screen name or by user id.
    QTest::newRow("own friends") << int(FriendsFollowersType::FriendsIds) << own << known
                                 << QStringList() << true;
    QTest::newRow("own friends by id")
        << int(FriendsFollowersType::FriendsIds) << ownById << known << QStringList() << true;
    // Ids for another user store nothing, in either list.
    QTest::newRow("another user's followers") << int(FriendsFollowersType::FollowersIds) << other
                                              << QStringList() << QStringList() << true;
}

void TestTwitterHandlers::friendAndFollowerIds()
{
    QFETCH(int, type);
    QFETCH(Args, args);
    QFETCH(QStringList, friends);
    QFETCH(QStringList, followers);
    QFETCH(bool, staleFollowerKept);

    // The account itself and two of the three ids are known users; the unknown id is skipped.
    cache->updateUser(user(kAccountId, kScreenName), QDateTime::currentDateTime());
    cache->updateUser(
        user(QStringLiteral("2001"), QStringLiteral("bob")), QDateTime::currentDateTime());
    cache->updateUser(
        user(QStringLiteral("2002"), QStringLiteral("dave")), QDateTime::currentDateTime());
    cache->addFollower(kScreenName, QStringLiteral("stale"), true);
    const QVariantMap page { { QStringLiteral("ids"),
                                 QVariantList { QStringLiteral("2001"), QStringLiteral("2002"),
                                     QStringLiteral("9999") } },
        { QStringLiteral("next_cursor"), QStringLiteral("0") } };

    emit api->FaFRetrieved(
        FriendsFollowersType::FriendsFollowersType(type), QVariantList { page }, args, 31);

    // Concatenating the two lookups accepts friends stored under the screen name or under the id,
    // but not under both, since that would list bob and dave twice.
    QCOMPARE(friendsOf(kScreenName) + friendsOf(kAccountId), friends);
    // Only the first page of the account's follower list replaces the stored one.
    QStringList expectedFollowers = followers;
    if (staleFollowerKept)
        expectedFollowers.prepend(QStringLiteral("stale"));
    expectedFollowers.sort();
    QCOMPARE(followersOf(kScreenName), expectedFollowers);
    if (args.value(QStringLiteral("screen_name")) == QLatin1String("bob"))
        QCOMPARE(followersOf(QStringLiteral("bob")), QStringList()); // nothing about other users

    // The signal name is checked as it stands; the page arrives in it unchanged.
    const auto e = m_recorder->of("friedsAndFollowersUpdated", 31);
    QCOMPARE(e.size(), 1);
    QCOMPARE(e.first().args.at(1).toList(), QVariantList { page });
}

void TestTwitterHandlers::friendshipAnswer_data()
{
    QTest::addColumn<Args>("args");
    QTest::addColumn<QVariantList>("data");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QStringList>("storedRelation");

    const Args both { { QStringLiteral("source_screen_name"), QStringLiteral("alice") },
        { QStringLiteral("target_screen_name"), QStringLiteral("bob") } };
    // Builds the answer list [{relationship: {target: {following: x}}}], one level for each key
    // the handler walks.
    auto relationship = [](bool following) {
        return QVariantList { QVariantMap { { QStringLiteral("relationship"),
            QVariantMap { { QStringLiteral("target"),
                QVariantMap { { QStringLiteral("following"), following } } } } } } };
    };

    // The answer is target.following; the cache records it as bob's relation to alice and returns
    // it as the text "true" or "false".
    QTest::newRow("target follows source")
        << both << relationship(true) << true << QStringList("true");
    QTest::newRow("target does not follow")
        << both << relationship(false) << false << QStringList("false");
    // An empty answer counts as not following and is still stored as "false".
    QTest::newRow("empty answer") << both << QVariantList() << false << QStringList("false");
    // Without a target name the answer is false and nothing is stored, even though the
    // relationship says following.
    QTest::newRow("no target name")
        << Args { { QStringLiteral("source_screen_name"), QStringLiteral("alice") } }
        << relationship(true) << false << QStringList();
}

void TestTwitterHandlers::friendshipAnswer()
{
    QFETCH(Args, args);
    QFETCH(QVariantList, data);
    QFETCH(bool, answer);
    QFETCH(QStringList, storedRelation);

    emit api->friendshipFetched(data, args, 41);
    const auto e = m_recorder->of("friendshipFetched", 41);
    QCOMPARE(e.size(), 1);
    QCOMPARE(e.first().args.at(0).toList(), QVariantList { answer });

    // The relation is stored as "bob follows alice".
    QVariantList relation;
    // getFriends with both names and false as the last argument returns the stored relation value
    // rather than a list of names.
    QVERIFY(cache->getFriends(QStringLiteral("bob"), QStringLiteral("alice"), &relation, false));
    QCOMPARE(strings(relation), storedRelation);
}

void TestTwitterHandlers::malformedFriendshipEndsQuery_data()
{
    QTest::addColumn<QVariantMap>("answer");
    QTest::addColumn<QString>("missing");

    // Each row cuts the answer off one level deeper, and missing is the dotted path the handler
    // reports.
    QTest::newRow("no relationship")
        << QVariantMap { { QStringLiteral("other"), 1 } } << "relationship";
    QTest::newRow("no target") << QVariantMap { { QStringLiteral("relationship"),
        QVariantMap { { QStringLiteral("source"), QVariantMap() } } } }
                               << "relationship.target";
    QTest::newRow("no following") << QVariantMap { { QStringLiteral("relationship"),
        QVariantMap {
            { QStringLiteral("target"), QVariantMap { { QStringLiteral("id"), 1 } } } } } }
                                  << "relationship.target.following";
}

void TestTwitterHandlers::malformedFriendshipEndsQuery()
{
    QFETCH(QVariantMap, answer);
    QFETCH(QString, missing);

    const Args both { { QStringLiteral("source_screen_name"), QStringLiteral("alice") },
        { QStringLiteral("target_screen_name"), QStringLiteral("bob") } };
    // missing is escaped because its dots would otherwise match any character in the pattern.
    QTest::ignoreMessage(QtWarningMsg,
        QRegularExpression(QStringLiteral("onFriendshipFetched: no ")
            + QRegularExpression::escape(missing) + QStringLiteral(" element is response")));
    emit api->friendshipFetched(QVariantList { answer }, both, 42);

    // The query completes: with an error naming what was missing, never with an answer.
    QCOMPARE(m_recorder->count("friendshipFetched"), 0);
    // The query id 42 still completes, so the application is never left waiting on it.
    const auto e = m_recorder->of("networkRequestError", 42);
    QCOMPARE(e.size(), 1);
    QVERIFY(
        e.first().args.at(1).toMap().value(QStringLiteral("error")).toString().endsWith(missing));
}

// An empty list is still forwarded, so the application learns that the query ended.
void TestTwitterHandlers::directMessagesGoToTheirBox()
{
    emit api->directMessagesRetrieved(
        DirectMessageType::DirectMessages, QVariantList(), Args(), 51);
    QCOMPARE(m_recorder->count("directMessageUpdated", 51), 1);

    // A direct message is built from a tweet: the "user" key gives way to sender and recipient
    // maps plus their screen names.
    QVariantMap message = tweet(QStringLiteral("700"), QStringLiteral("psst"));
    message.remove(QStringLiteral("user"));
    message.insert(QStringLiteral("sender"), user(QStringLiteral("2000"), QStringLiteral("alice")));
    message.insert(QStringLiteral("recipient"), user(kAccountId, kScreenName));
    message.insert(QStringLiteral("sender_screen_name"), QStringLiteral("alice"));
    message.insert(QStringLiteral("recipient_screen_name"), kScreenName);
    emit api->directMessagesRetrieved(
        DirectMessageType::DirectMessagesSent, QVariantList { message }, Args(), 52);

    QVariantList received;
    QVariantList sent;
    int queryId = -5;
    QCOMPARE(m_twitter->retrieveDirectMessages(&received, &queryId,
                 DirectMessageType::DirectMessages, Args(), Twitter::CacheOnly),
        Twitter::Ok);
    QCOMPARE(m_twitter->retrieveDirectMessages(&sent, &queryId,
                 DirectMessageType::DirectMessagesSent, Args(), Twitter::CacheOnly),
        Twitter::Ok);
    // Cache-only reads never set a query id, so the -5 set before both calls must survive them.
    QCOMPARE(queryId, -5);
    QCOMPARE(received.size(), 0);
    // The message went to the sent box only; the received box stays empty.
    QCOMPARE(ids(sent), QStringList(QStringLiteral("700")));
    QCOMPARE(sent.first().toMap().value(QStringLiteral("text")).toString(), QStringLiteral("psst"));
}

void TestTwitterHandlers::deletionsTouchCacheOnlyWithId()
{
    // A getTweet with an unknown id still returns true with an empty map, so an empty map below
    // means the tweet is gone.
    cache->updateTweet(tweet(QStringLiteral("800"), QStringLiteral("doomed")), false);
    // Without an "id" argument nothing is removed, but the signal is still forwarded.
    emit api->statusDeleted(Args(), 61);
    QVariantMap stored;
    QVERIFY(cache->getTweet(QStringLiteral("800"), &stored, false, false));
    QVERIFY(!stored.isEmpty());
    QCOMPARE(m_recorder->count("statusDeleted", 61), 1);

    // With the id the stored tweet is removed, and the arguments reach the application unchanged.
    emit api->statusDeleted(Args { { QStringLiteral("id"), QStringLiteral("800") } }, 62);
    stored.clear();
    QVERIFY(cache->getTweet(QStringLiteral("800"), &stored, false, false));
    QVERIFY(stored.isEmpty());
    const auto e = m_recorder->of("statusDeleted", 62);
    QCOMPARE(
        e.first().args.at(0).toMap().value(QStringLiteral("id")).toString(), QStringLiteral("800"));

    cache->updateTweet(tweet(QStringLiteral("801"), QStringLiteral("dm")), false);
    // A direct-message deletion with the same kind of id removes the entry from the same store
    // that getTweet reads.
    emit api->directMessageDeleted(Args { { QStringLiteral("id"), QStringLiteral("801") } }, 63);
    stored.clear();
    QVERIFY(cache->getTweet(QStringLiteral("801"), &stored, false, false));
    QVERIFY(stored.isEmpty());
    QCOMPARE(m_recorder->count("directMessageDeleted", 63), 1);
}

void TestTwitterHandlers::favourites()
{
    const Args mine { { QStringLiteral("screen_name"), kScreenName } };
    const QVariantMap a = tweet(QStringLiteral("901"), QStringLiteral("liked a"));
    const QVariantMap b = tweet(QStringLiteral("902"), QStringLiteral("liked b"));
    // The stored order is the one delivered, b then a, so ids 902 then 901 come back.
    emit api->favoritesRetrieved(QVariantList { b, a }, mine, 71);

    QVariantList cached;
    int queryId = 0;
    QCOMPARE(
        m_twitter->retrieveFavorites(&cached, &queryId, mine, Twitter::CacheOnly), Twitter::Ok);
    QCOMPARE(ids(cached), QStringList({ QStringLiteral("902"), QStringLiteral("901") }));

    // The account's favourites read without a screen name are stored under none.
    emit api->favoritesRetrieved(QVariantList { b, a }, Args(), 74);

    // The removal's own arguments name only the tweet.
    QVariantMap unliked = a;
    unliked.insert(QStringLiteral("favorited"), false);
    // The removal names only the tweet, yet 901 must leave the list under the screen name and the
    // list under no arguments alike.
    emit api->favoriteDestroyed(
        QVariantList { unliked }, Args { { QStringLiteral("id"), QStringLiteral("901") } }, 72);
    for (const Args& owner : { mine, Args() }) {
        cached.clear();
        QCOMPARE(m_twitter->retrieveFavorites(&cached, &queryId, owner, Twitter::CacheOnly),
            Twitter::Ok);
        QCOMPARE(ids(cached), QStringList(QStringLiteral("902")));
    }
    QVariantMap stored;
    QVERIFY(cache->getTweet(QStringLiteral("901"), &stored, false, false));
    // The cache returns the flag as text, so the change to false shows up as "false".
    QCOMPARE(stored.value(QStringLiteral("favorited")).toString(), QStringLiteral("false"));

    QVariantMap liked = tweet(QStringLiteral("903"), QStringLiteral("new like"));
    liked.insert(QStringLiteral("favorited"), true);
    // A newly favourited tweet is stored with the flag it carries; 903 was not in the cache
    // before.
    emit api->favoriteCreated(QVariantList { liked }, Args(), 73);
    stored.clear();
    QVERIFY(cache->getTweet(QStringLiteral("903"), &stored, false, false));
    QCOMPARE(stored.value(QStringLiteral("favorited")).toString(), QStringLiteral("true"));
    // Each of the three results is forwarded once under its own query id; favoritesRetrieved
    // reaches the application as favoritesUpdated.
    QCOMPARE(m_recorder->count("favoritesUpdated", 71) + m_recorder->count("favoriteDestroyed", 72)
            + m_recorder->count("favoriteCreated", 73),
        3);
}

void TestTwitterHandlers::helpConfigurationOnlyForItsType()
{
    const QVariantList config
        = ClientTest::jsonFixture(QStringLiteral("get_help_configuration.json"));
    QVERIFY(!config.isEmpty());
    QVariantList asText;
    // The API layer delivers numbers as text.
    QVariantMap first = config.first().toMap();
    // JSON numbers come out of the fixture as doubles. toLongLong would drop any fraction, and the
    // value is then turned into text as the API layer would deliver it.
    for (auto it = first.begin(); it != first.end(); ++it) {
        if (it.value().type() == QVariant::Double)
            it.value() = QString::number(it.value().toLongLong());
    }
    asText.append(first);

    // The same answer given under a help type named only by its number must not be stored as the
    // configuration.
    emit api->helpRetrieved(HelpType::HelpType(1), asText, Args(), 81);
    QVariantMap stored;
    QVERIFY(cache->getHelpConfiguration(stored));
    // getHelpConfiguration succeeds with an empty map when nothing is stored.
    QVERIFY(stored.isEmpty());

    emit api->helpRetrieved(HelpType::HelpConfiguration, asText, Args(), 82);
    QVariantMap answered;
    int queryId = -1;
    QCOMPARE(m_twitter->retrieveHelp(
                 HelpType::HelpConfiguration, &answered, Args(), &queryId, Twitter::CacheOnly),
        Twitter::Ok);
    // Compared as text because the stored value was text when it went in.
    QCOMPARE(answered.value(QStringLiteral("short_url_length")).toString(),
        first.value(QStringLiteral("short_url_length")).toString());
    // Both answers are forwarded, including the one that stored nothing.
    QCOMPARE(m_recorder->count("helpRetrieved"), 2);
}

void TestTwitterHandlers::blocks()
{
    // The service sends cursor pages: users (or ids) wrapped with the cursors.
    const QVariantList page { user(QStringLiteral("4001"), QStringLiteral("troll")),
        user(QStringLiteral("4002"), QStringLiteral("spammer")) };
    // The users page is wrapped as a cursor page; after it, both the id list and the user list of
    // blocks are filled from it.
    const QVariantMap usersPage { { QStringLiteral("users"), page },
        { QStringLiteral("next_cursor"), QStringLiteral("0") } };
    emit api->blockedUsersList(QVariantList { usersPage }, Args(), 91);

    QVariantList blockedIds;
    int queryId = -1;
    QCOMPARE(
        m_twitter->retrieveBlockedIdsList(&blockedIds, &queryId, Twitter::CacheOnly), Twitter::Ok);
    QCOMPARE(strings(blockedIds), QStringList({ QStringLiteral("4001"), QStringLiteral("4002") }));
    QVariantList blockedUsers;
    QCOMPARE(
        m_twitter->retrieveBlockedUsersList(&blockedUsers, Args(), &queryId, Twitter::CacheOnly),
        Twitter::Ok);
    QCOMPARE(blockedUsers.size(), 2);
    // Cache-only reads leave the query id at -1.
    QCOMPARE(queryId, -1);

    // Removing one block takes a plain user map, not a page; only 4002 stays.
    emit api->blockDestroyed(QVariantList { page.first() }, Args(), 92);
    blockedIds.clear();
    QCOMPARE(
        m_twitter->retrieveBlockedIdsList(&blockedIds, &queryId, Twitter::CacheOnly), Twitter::Ok);
    QCOMPARE(strings(blockedIds), QStringList(QStringLiteral("4002")));

    emit api->blockCreated(
        QVariantList { user(QStringLiteral("4003"), QStringLiteral("bot")) }, Args(), 93);
    const QVariantMap idsPage {
        { QStringLiteral("ids"), QVariantList { QStringLiteral("4002"), QStringLiteral("4003") } },
        { QStringLiteral("next_cursor"), QStringLiteral("0") }
    };
    // The ids page agrees with what is already stored, 4002 and 4003, and the result must still be
    // exactly those two. This signal carries no arguments map.
    emit api->blockedIdsList(QVariantList { idsPage }, 94);
    blockedIds.clear();
    QCOMPARE(
        m_twitter->retrieveBlockedIdsList(&blockedIds, &queryId, Twitter::CacheOnly), Twitter::Ok);
    QCOMPARE(strings(blockedIds), QStringList({ QStringLiteral("4002"), QStringLiteral("4003") }));
    // Each block result is forwarded once under its own query id.
    QCOMPARE(m_recorder->count("blockedUsersList", 91) + m_recorder->count("blockDestroyed", 92)
            + m_recorder->count("blockCreated", 93) + m_recorder->count("blockedIdsList", 94),
        4);
}

void TestTwitterHandlers::placesOfSearchAnswer()
{
    auto place = [](const QString& id, const QString& name) {
        return QVariantMap { { QStringLiteral("id"), id }, { QStringLiteral("name"), name },
            { QStringLiteral("full_name"), name + QStringLiteral(", Somewhere") },
            { QStringLiteral("place_type"), QStringLiteral("city") } };
    };
    // A search answer nests its places under result.places; each place is stored on its own, so
    // the loop below can read p1 and p2 by id.
    const QVariantMap answer { { QStringLiteral("result"),
        QVariantMap { { QStringLiteral("places"),
            QVariantList { place(QStringLiteral("p1"), QStringLiteral("Alpha")),
                place(QStringLiteral("p2"), QStringLiteral("Beta")) } } } } };
    emit api->geoRetrieved(GeoType::GeoSearch, QVariantList { answer }, Args(), 101);
    // A GeoId answer is a plain list holding one place.
    emit api->geoRetrieved(GeoType::GeoId,
        QVariantList { place(QStringLiteral("p3"), QStringLiteral("Gamma")) }, Args(), 102);

    for (const QString& id : { QStringLiteral("p1"), QStringLiteral("p2"), QStringLiteral("p3") }) {
        QVariantList found;
        int queryId = -1;
        QCOMPARE(m_twitter->retrieveGeo(&found, GeoType::GeoId,
                     Args { { QStringLiteral("place_id"), id } }, &queryId, Twitter::CacheOnly),
            Twitter::Ok);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().toMap().value(QStringLiteral("id")).toString(), id);
    }
    // The search answer reaches the application as geoCompleted, unchanged.
    QCOMPARE(
        m_recorder->of("geoCompleted", 101).first().args.at(1).toList(), QVariantList { answer });
}

void TestTwitterHandlers::listTimelineTweetsAreCached()
{
    // A list description names its owner as "user", as a tweet names its author.
    const QVariantMap listDescription { { QStringLiteral("id"), QStringLiteral("l1") },
        { QStringLiteral("id_str"), QStringLiteral("l1") },
        { QStringLiteral("slug"), QStringLiteral("friends") },
        { QStringLiteral("name"), QStringLiteral("Friends") },
        { QStringLiteral("description"), QStringLiteral("people") },
        { QStringLiteral("user"), user(QStringLiteral("2000"), QStringLiteral("alice")) } };
    // A list's statuses may come with a list description; the description's "user" key makes it
    // look like a tweet, so the test checks that it is not stored as one.
    emit api->listsRetrieved(ListType::ListsStatuses,
        QVariantList {
            tweet(QStringLiteral("1101"), QStringLiteral("on a list")), listDescription },
        Args(), 111);
    // A ListsList answer wraps its descriptions under "lists".
    emit api->listsRetrieved(ListType::ListsList,
        QVariantList {
            QVariantMap { { QStringLiteral("lists"), QVariantList { listDescription } } } },
        Args(), 112);
    QVariantMap stored;
    QVERIFY(cache->getTweet(QStringLiteral("1101"), &stored, false, false));
    QCOMPARE(stored.value(QStringLiteral("text")).toString(), QStringLiteral("on a list"));
    stored.clear();
    // The description's id must not be found among the tweets after either answer.
    QVERIFY(cache->getTweet(QStringLiteral("l1"), &stored, false, false));
    QVERIFY(stored.isEmpty());
    QCOMPARE(m_recorder->count("listCompleted"), 2);
}

void TestTwitterHandlers::accountAnswers()
{
    // VerifyCredentials stores the account's user, so its id resolves to the screen name.
    emit api->retrievedAccount(
        AccountType::VerifyCredentials, QVariantList { user(kAccountId, kScreenName) }, 121);
    QCOMPARE(cache->toScreenName(kAccountId), kScreenName);

    // The expected warning text is matched exactly as the handler prints it.
    QTest::ignoreMessage(QtWarningMsg, "\"Unkown account type: 42\" ");
    // A type the handler does not know only warns; the result is still forwarded with the type 42.
    emit api->retrievedAccount(AccountType::AccountType(42), QVariantList(), 122);
    QCOMPARE(m_recorder->count("accountUpdated", 121), 1);
    const auto e = m_recorder->of("accountUpdated", 122);
    QCOMPARE(e.size(), 1);
    QCOMPARE(e.first().args.at(0).toInt(), 42);
}

// Results that need no cache work are forwarded one for one, in order, with their arguments and
// query id. Some are renamed on the way: trendsRetrieved comes out as trendsUpdated and
// LegalRetrieved as legalCompleted.
void TestTwitterHandlers::plainForwards()
{
    const Args args { { QStringLiteral("q"), QStringLiteral("cats") } };
    const QVariantList data { QVariantMap { { QStringLiteral("name"), QStringLiteral("x") } } };
    emit api->statusWritten(131);
    emit api->directMessageWritten(132);
    emit api->trendsRetrieved(TrendType::TopTen, data, args, 133);
    emit api->searchCompleted(SearchType::SearchTweets, data, args, 134);
    emit api->savedSearchCompleted(SSType::SavedSearchesList, data, 135);
    emit api->friendshipCreated(data, args, 136);
    emit api->friendshipDestroyed(data, args, 137);
    emit api->urlToTCoConverted(
        QStringLiteral("http://a.example/long"), QStringLiteral("http://t.co/x"), 138);
    emit api->LegalRetrieved(LegalType::LegalPrivacy, data, args, 139);
    emit api->postedStatusWithMedia(data, 140);

    const QList<QPair<QByteArray, QVariantList>> expected {
        { "statusWritten", { 131 } },
        { "directMessageWritten", { 132 } },
        { "trendsUpdated", { int(TrendType::TopTen), data, 133 } },
        { "searchCompleted", { int(SearchType::SearchTweets), data, 134 } },
        { "savedSearchCompleted", { int(SSType::SavedSearchesList), data, 135 } },
        { "friendshipCreated", { data, 136 } },
        { "friendshipDestroyed", { data, 137 } },
        { "urlToTCoConverted",
            { QStringLiteral("http://a.example/long"), QStringLiteral("http://t.co/x"), 138 } },
        { "legalCompleted", { int(LegalType::LegalPrivacy), data, 139 } },
        { "postedStatusWithMedia", { data, 140 } },
    };
    // An equal count rules out extra signals, and the loop checks order and arguments.
    QCOMPARE(m_recorder->emissions.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(m_recorder->emissions.at(i).signal, expected.at(i).first);
        QCOMPARE(m_recorder->emissions.at(i).args, expected.at(i).second);
    }
}

void TestTwitterHandlers::streamTweetsAndRetweets()
{
    const QVariantMap shown = tweet(QStringLiteral("1300"), QStringLiteral("shown"));
    // A stream tweet goes into the home timeline.
    emit api->streamObjectReceived(StreamObjectType::Tweet, QVariantList { shown });
    QCOMPARE(ids(homeTimeline()), QStringList(QStringLiteral("1300")));

    // A retweet of a shown tweet marks the shown entry instead of adding one.
    emit api->streamObjectReceived(
        StreamObjectType::Tweet, QVariantList { retweetOf(QStringLiteral("1301"), shown) });
    // The account's retweet 1301 of the shown tweet 1300 must not add an entry; the shown entry
    // instead carries current_user_retweet with id 1301.
    QVariantList home = homeTimeline();
    QCOMPARE(ids(home), QStringList(QStringLiteral("1300")));
    QCOMPARE(home.first()
                 .toMap()
                 .value(QStringLiteral("current_user_retweet"))
                 .toMap()
                 .value(QStringLiteral("id"))
                 .toString(),
        QStringLiteral("1301"));

    // A retweet of a tweet not shown is added.
    emit api->streamObjectReceived(StreamObjectType::Tweet,
        QVariantList { retweetOf(
            QStringLiteral("1303"), tweet(QStringLiteral("1302"), QStringLiteral("unseen"))) });
    // The retweet of an unseen tweet is added under its own id 1303, not 1302, and as the newer id
    // it comes first.
    QCOMPARE(ids(homeTimeline()), QStringList({ QStringLiteral("1303"), QStringLiteral("1300") }));
    // Each stream object is forwarded once, including the retweet that added no entry.
    QCOMPARE(m_recorder->count("streamObject"), 3);
}

void TestTwitterHandlers::friendRetweetIsNotTheAccounts()
{
    const QVariantMap shown = tweet(QStringLiteral("1310"), QStringLiteral("shown"));
    emit api->streamObjectReceived(StreamObjectType::Tweet, QVariantList { shown });
    QVariantMap byFriend = retweetOf(QStringLiteral("1311"), shown);
    // The same retweet with bob as author is a friend's retweet, not the account's.
    byFriend.insert(QStringLiteral("user"), user(QStringLiteral("2001"), QStringLiteral("bob")));
    emit api->streamObjectReceived(StreamObjectType::Tweet, QVariantList { byFriend });

    // The shown entry stays the only one and is not marked as retweeted by the account.
    const QVariantList home = homeTimeline();
    QCOMPARE(ids(home), QStringList(QStringLiteral("1310")));
    QVERIFY(!home.first().toMap().contains(QStringLiteral("current_user_retweet")));
    QVariantMap stored;
    // The friend's retweet is stored apart, pointing at the shown tweet through "retweet_id" as
    // text.
    QVERIFY(cache->getTweet(QStringLiteral("1311"), &stored, false, false));
    QCOMPARE(stored.value(QStringLiteral("retweet_id")).toString(), QStringLiteral("1310"));

    // The account's own retweet still marks it.
    emit api->streamObjectReceived(
        StreamObjectType::Tweet, QVariantList { retweetOf(QStringLiteral("1312"), shown) });
    QCOMPARE(homeTimeline()
                 .first()
                 .toMap()
                 .value(QStringLiteral("current_user_retweet"))
                 .toMap()
                 .value(QStringLiteral("id"))
                 .toString(),
        QStringLiteral("1312"));
}

void TestTwitterHandlers::streamDeletedDirectMessage()
{
    QVariantMap message = tweet(QStringLiteral("1450"), QStringLiteral("secret"));
    message.insert(QStringLiteral("recipient"), user(kAccountId, kScreenName));
    // take() moves the author into "sender", so the message has no "user" key left.
    message.insert(QStringLiteral("sender"), message.take(QStringLiteral("user")));
    emit api->directMessagesRetrieved(
        DirectMessageType::DirectMessages, QVariantList { message }, Args(), 141);
    QVariantList box;
    int queryId = 0;
    QCOMPARE(m_twitter->retrieveDirectMessages(
                 &box, &queryId, DirectMessageType::DirectMessages, Args(), Twitter::CacheOnly),
        Twitter::Ok);
    QCOMPARE(ids(box), QStringList(QStringLiteral("1450")));

    // A stream deletion names the message under delete.direct_message; "user_id" names the
    // account.
    const QVariantMap deletion { { QStringLiteral("delete"),
        QVariantMap { { QStringLiteral("direct_message"),
            QVariantMap { { QStringLiteral("id"), QStringLiteral("1450") },
                { QStringLiteral("id_str"), QStringLiteral("1450") },
                { QStringLiteral("user_id"), kAccountId } } } } } };
    emit api->streamObjectReceived(
        StreamObjectType::DeletedDirectMessage, QVariantList { deletion });
    box.clear();
    QCOMPARE(m_twitter->retrieveDirectMessages(
                 &box, &queryId, DirectMessageType::DirectMessages, Args(), Twitter::CacheOnly),
        Twitter::Ok);
    // The message leaves the box and the store; of the two steps only the stream object is
    // forwarded as streamObject.
    QCOMPARE(box.size(), 0);
    QVariantMap stored;
    QVERIFY(cache->getTweet(QStringLiteral("1450"), &stored, false, false));
    QVERIFY(stored.isEmpty());
    QCOMPARE(m_recorder->count("streamObject"), 1);
}

void TestTwitterHandlers::cacheOnlyTimelineKinds()
{
    // The service answers FriendsTimeline with the home timeline: its cache step reads there.
    emit api->timelineDataRetrieved(TimelineType::HomeTimeline,
        QVariantList { tweet(QStringLiteral("1601"), QStringLiteral("home")) }, Args(), 151);
    QVariantList friends;
    int queryId = -1;
    QCOMPARE(m_twitter->retrieveTimelineResources(
                 &friends, &queryId, TimelineType::FriendsTimeline, Args(), Twitter::CacheOnly),
        Twitter::Ok);
    QCOMPARE(ids(friends), QStringList(QStringLiteral("1601")));

    // Favourites are a timeline of the cache alone: with the network asked for too, the
    // cached items come with Ok and no request starts.
    const Args mine { { QStringLiteral("screen_name"), kScreenName } };
    emit api->favoritesRetrieved(
        QVariantList { tweet(QStringLiteral("1602"), QStringLiteral("liked")) }, mine, 152);
    QVariantList favourites;
    // Even with CacheAndNetwork this read answers from the cache: it returns Ok and leaves queryId
    // at -1, so no request was started.
    QCOMPARE(m_twitter->retrieveTimelineResources(
                 &favourites, &queryId, TimelineType::Favorites, mine, Twitter::CacheAndNetwork),
        Twitter::Ok);
    QCOMPARE(ids(favourites), QStringList(QStringLiteral("1602")));
    QCOMPARE(queryId, -1);
}

void TestTwitterHandlers::streamEvents()
{
    QVariantMap target = tweet(QStringLiteral("1400"), QStringLiteral("likeable"));
    target.insert(QStringLiteral("favorited"), true);
    const QVariantMap alice = user(QStringLiteral("2000"), QStringLiteral("alice"));
    const QVariantMap bob = user(QStringLiteral("2001"), QStringLiteral("bob"));

    // A favourite event carries the tweet under "target_object"; it is stored with its flag true.
    emit api->streamObjectReceived(StreamObjectType::Favorite,
        QVariantList { QVariantMap { { QStringLiteral("event"), QStringLiteral("favorite") },
            { QStringLiteral("target_object"), target } } });
    QVariantMap stored;
    QVERIFY(cache->getTweet(QStringLiteral("1400"), &stored, false, false));
    QCOMPARE(stored.value(QStringLiteral("favorited")).toString(), QStringLiteral("true"));

    // The event's copy may still say favourited; the cache records the change.
    emit api->streamObjectReceived(StreamObjectType::Unfavorite,
        QVariantList { QVariantMap { { QStringLiteral("event"), QStringLiteral("unfavorite") },
            { QStringLiteral("target_object"), target } } });
    stored.clear();
    QVERIFY(cache->getTweet(QStringLiteral("1400"), &stored, false, false));
    QCOMPARE(stored.value(QStringLiteral("favorited")).toString(), QStringLiteral("false"));

    // A follow event records the source as a follower of the target, so alice follows bob.
    emit api->streamObjectReceived(StreamObjectType::Follow,
        QVariantList { QVariantMap { { QStringLiteral("event"), QStringLiteral("follow") },
            { QStringLiteral("source"), alice }, { QStringLiteral("target"), bob } } });
    QCOMPARE(followersOf(QStringLiteral("bob")), QStringList(QStringLiteral("alice")));

    emit api->streamObjectReceived(StreamObjectType::Tweet,
        QVariantList { tweet(QStringLiteral("1401"), QStringLiteral("gone soon")) });
    const QVariantMap deletion { { QStringLiteral("delete"),
        QVariantMap { { QStringLiteral("status"),
            QVariantMap { { QStringLiteral("id"), QStringLiteral("1401") },
                { QStringLiteral("id_str"), QStringLiteral("1401") } } } } } };
    // A status deletion removes the tweet from the home timeline and from the store.
    emit api->streamObjectReceived(StreamObjectType::DeletedTweet, QVariantList { deletion });
    QCOMPARE(homeTimeline().size(), 0);
    stored.clear();
    QVERIFY(cache->getTweet(QStringLiteral("1401"), &stored, false, false));
    QVERIFY(stored.isEmpty());

    // Every object is delivered unchanged.
    const auto e = m_recorder->of("streamObject");
    // Five objects went in and five are forwarded, the deletion last, with its kind as int and its
    // list unchanged.
    QCOMPARE(e.size(), 5);
    QCOMPARE(e.last().args,
        QVariantList({ int(StreamObjectType::DeletedTweet), QVariantList { deletion } }));
}

void TestTwitterHandlers::streamKindsWithoutCacheWork_data()
{
    QTest::addColumn<int>("kind");
    // Kinds whose objects the handler passes on without storing anything. The tweet-shaped payload
    // has no "delete" key, so even the deleted-message kind finds nothing to remove.
    QTest::newRow("friends") << int(StreamObjectType::Friends);
    QTest::newRow("direct message") << int(StreamObjectType::DirectMessage);
    QTest::newRow("deleted direct message") << int(StreamObjectType::DeletedDirectMessage);
    QTest::newRow("reserved") << int(StreamObjectType::Reserved);
    QTest::newRow("mention") << int(StreamObjectType::Mention);
    // A kind value outside the enumerator list must also pass through unstored.
    QTest::newRow("outside the table") << 42;
}

void TestTwitterHandlers::streamKindsWithoutCacheWork()
{
    QFETCH(int, kind);
    const QVariantList data { tweet(QStringLiteral("1500"), QStringLiteral("@owner hi")) };
    emit api->streamObjectReceived(StreamObjectType::StreamObjectType(kind), data);
    QCOMPARE(homeTimeline().size(), 0);
    QVariantMap stored;
    QVERIFY(cache->getTweet(QStringLiteral("1500"), &stored, false, false));
    QVERIFY(stored.isEmpty());
    // The only emission is the stream object itself, with the kind and data as given.
    QCOMPARE(m_recorder->emissions.size(), 1);
    QCOMPARE(m_recorder->emissions.first().args, QVariantList({ kind, data }));
}

void TestTwitterHandlers::largePageIsReportedOnceStored()
{
    // 150 tweets are more than the cache stores at once, so the page is stored over several turns
    // of the event loop and only reported afterwards.
    const int size = 150;
    int seenInHandler = -1;
    connect(m_twitter.data(), &Twitter::timelineUpdated, this,
        [&](TimelineType::TimelineType, QVariantList, int) {
            seenInHandler = homeTimeline().size();
        });
    int turns = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] { ++turns; });
    ticker.start(0);
    const QVariantList page = largePage(1200000000000000000LL, size);
    emit api->timelineDataRetrieved(TimelineType::HomeTimeline, page, Args(), 7);
    // QTRY_COMPARE turns the event loop until the report comes, which lets the storing go on.
    QTRY_COMPARE(m_recorder->count("timelineUpdated", 7), 1);
    // The application's handler found the whole page in the cache.
    QCOMPARE(seenInHandler, size);
    QCOMPARE(m_recorder->of("timelineUpdated", 7).first().args.at(1).toList(), page);
    const QVariantList home = homeTimeline();
    QCOMPARE(home.size(), size);
    QCOMPARE(ids(home), ids(page));
    // The authors were stored with the tweets: the newest tweet's author reads back with its
    // screen name.
    QCOMPARE(home.first()
                 .toMap()
                 .value(QStringLiteral("user"))
                 .toMap()
                 .value(QStringLiteral("screen_name")),
        page.first()
            .toMap()
            .value(QStringLiteral("user"))
            .toMap()
            .value(QStringLiteral("screen_name")));
    // Once reported, no page is being stored any more.
    QVERIFY(!d->isStoringPage());
}

void TestTwitterHandlers::resultsWaitForALargePageBeforeThem()
{
    // A large page, then a second page and other results at once: every result comes out
    // in the order it arrived, and each handler finds what came before it in the cache.
    QList<int> seenInHandler;
    connect(m_twitter.data(), &Twitter::timelineUpdated, this,
        [&](TimelineType::TimelineType, QVariantList, int) {
            seenInHandler << homeTimeline().size();
        });
    // 120 tweets are already stored in slices, so right after the emit storing is still going on
    // and nothing has been reported.
    emit api->timelineDataRetrieved(
        TimelineType::HomeTimeline, largePage(1200000000000000000LL, 120), Args(), 1);
    QVERIFY(d->isStoringPage());
    QCOMPARE(m_recorder->emissions.size(), 0);
    // These four results arrive while the first page is still being stored; none may overtake it,
    // not even statusWritten, which touches no cache.
    emit api->timelineDataRetrieved(
        TimelineType::HomeTimeline, largePage(1300000000000000000LL, 100), Args(), 2);
    emit api->statusWritten(3);
    emit api->streamObjectReceived(StreamObjectType::Tweet,
        QVariantList { tweet(QStringLiteral("1400000000000000000"), QStringLiteral("live")) });
    emit api->timelineDataRetrieved(TimelineType::HomeTimeline,
        QVariantList { tweet(QStringLiteral("1400000000000000001"), QStringLiteral("small")) },
        Args(), 4);
    // Nothing comes out until the event loop turns.
    QCOMPARE(m_recorder->emissions.size(), 0);

    QTRY_COMPARE(m_recorder->emissions.size(), 5);
    QByteArrayList order;
    for (const auto& e : qAsConst(m_recorder->emissions))
        order << e.signal;
    QCOMPARE(order,
        (QByteArrayList { "timelineUpdated", "timelineUpdated", "statusWritten", "streamObject",
            "timelineUpdated" }));
    QCOMPARE(m_recorder->emissions.at(0).args.at(2).toInt(), 1);
    QCOMPARE(m_recorder->emissions.at(1).args.at(2).toInt(), 2);
    QCOMPARE(m_recorder->emissions.at(4).args.at(2).toInt(), 4);
    // Each handler sees what arrived before it: 120 after the first page, 120 + 100 = 220 after
    // the second, then 222 once the stream tweet and the one-tweet page are stored too.
    QCOMPARE(seenInHandler, (QList<int> { 120, 220, 222 }));
}

void TestTwitterHandlers::closingWhileAPageIsStoredKeepsIt()
{
    // 200 tweets are stored in slices, so the page is still being stored when the client is
    // destroyed.
    const QVariantList page = largePage(1200000000000000000LL, 200);
    emit api->timelineDataRetrieved(TimelineType::HomeTimeline, page, Args(), 7);
    QVERIFY(d->isStoringPage());
    // Closed before the page was reported: nothing is reported, but the page is kept.
    m_twitter.reset();
    QCOMPARE(m_recorder->emissions.size(), 0);

    // Opens the same file the client used, with the same account, screen name and secret that
    // init() gave the client.
    TwCache reopened(m_home->path() + QStringLiteral("/data/twitter"));
    QVERIFY(reopened.init(kAccountId, kScreenName, QStringLiteral("Y29uc3VtZXJzZWNyZXQ=")));
    QVariantList stored;
    QVERIFY(reopened.getTimeline(&stored, TimelineType::HomeTimeline, Args()));
    // All 200 ids are there in order, so destroying the client stored the rest of the page instead
    // of dropping it.
    QCOMPARE(ids(stored), ids(page));
}

void TestTwitterHandlers::resultsWaitForACompaction()
{
    // 10 tweets are stored at once, so the report comes inside the emit.
    emit api->timelineDataRetrieved(
        TimelineType::HomeTimeline, largePage(1200000000000000000LL, 10), Args(), 1);
    QCOMPARE(m_recorder->emissions.size(), 1);
    const QString file = TwCachePrivate::get(cache)->dbPath;
    // The longer busy timeout lets the cache wait out locks held during the compaction instead of
    // failing; the old value is put back once the test is done.
    const int savedTimeout = TwCachePrivate::s_busyTimeoutMs;
    TwCachePrivate::s_busyTimeoutMs = 60000;
    {
        HeldCompaction held(file);
        QVERIFY(held.isReady());
        // Starts the upkeep with a date five days back and waits until its compaction has begun.
        d->startUpkeep(QDate::currentDate().addDays(-5));
        QTRY_VERIFY_WITH_TIMEOUT(d->isCompacting(), 30000);

        // Results arriving meanwhile wait, and a cache-first read still answers.
        emit api->timelineDataRetrieved(
            TimelineType::HomeTimeline, largePage(1300000000000000000LL, 5), Args(), 2);
        emit api->statusWritten(3);
        QCOMPARE(m_recorder->emissions.size(), 1);
        // The new page has not been stored yet, but the cache still answers a read with the 10
        // stored earlier.
        QCOMPARE(homeTimeline().size(), 10);
    }
    // The block's end released the held reader, so the compaction can finish and the two waiting
    // results come out in order.
    QTRY_COMPARE_WITH_TIMEOUT(m_recorder->emissions.size(), 3, 30000);
    TwCachePrivate::s_busyTimeoutMs = savedTimeout;
    QCOMPARE(m_recorder->emissions.at(1).signal, QByteArray("timelineUpdated"));
    QCOMPARE(m_recorder->emissions.at(1).args.at(2).toInt(), 2);
    QCOMPARE(m_recorder->emissions.at(2).signal, QByteArray("statusWritten"));
    QVERIFY(!d->isCompacting());
    // 10 + 5 = 15 after the wait, and the file now reports incremental auto_vacuum.
    QCOMPARE(homeTimeline().size(), 15);
    QVERIFY(isCompacted(file));
}

void TestTwitterHandlers::compactionCostsTheOwnerNoWrite()
{
    // A page is being stored in slices when the compaction begins; meanwhile the
    // application reads its timeline and records a refresh time. The cache's connection
    // does not wait for a lock at all here: whatever it tried to write during the
    // compaction would fail, and so would a read that took the write lock.
    emit api->timelineDataRetrieved(
        TimelineType::HomeTimeline, largePage(1200000000000000000LL, 10), Args(), 1);
    TwCachePrivate* store = TwCachePrivate::get(cache);
    const int savedTimeout = TwCachePrivate::s_busyTimeoutMs;
    TwCachePrivate::s_busyTimeoutMs = 60000;
    // With busy_timeout 0 the cache's own connection fails at once on any lock it would otherwise
    // wait for, so a single write attempted during the compaction would show up in
    // store->failures.
    QVERIFY(QSqlQuery(store->db).exec(QStringLiteral("PRAGMA busy_timeout = 0")));
    const quint64 failures = store->failures;
    // 2000 tweets are stored in slices, so the page is still being stored when the compaction
    // starts.
    const QVariantList page = largePage(1300000000000000000LL, 2000);
    {
        HeldCompaction held(store->dbPath);
        QVERIFY(held.isReady());
        emit api->timelineDataRetrieved(TimelineType::HomeTimeline, page, Args(), 2);
        d->startUpkeep(QDate::currentDate().addDays(-5));
        QTRY_VERIFY_WITH_TIMEOUT(d->isCompacting(), 30000);
        QVERIFY(d->isStoringPage());

        // The read during the compaction still answers, with only the 10 tweets stored before.
        QCOMPARE(homeTimeline().size(), 10);
        m_twitter->updateResfreshTime(3, QStringLiteral("someone"));
        QDateTime refreshed;
        // The refresh time is not stored yet during the compaction, and yet the failure count
        // stays the same, so the write was held back rather than tried.
        QVERIFY(!m_twitter->getResfreshTime(refreshed, 3, QStringLiteral("someone")));
        // Turns of the event loop pass (a slice each, were it stored); the page waits.
        for (int turn = 0; turn < 20; ++turn)
            QCoreApplication::processEvents();
        QVERIFY(d->isCompacting());
        QCOMPARE(m_recorder->count("timelineUpdated", 2), 0);
        QCOMPARE(store->failures, failures);
    }
    // After the release the page is reported once, without any error.
    QTRY_COMPARE_WITH_TIMEOUT(m_recorder->count("timelineUpdated", 2), 1, 30000);
    TwCachePrivate::s_busyTimeoutMs = savedTimeout;
    QCOMPARE(m_recorder->count("networkRequestError"), 0);
    QCOMPARE(store->failures, failures);
    // 10 + 2000 = 2010, and the refresh time held back during the compaction is now stored and
    // valid.
    QCOMPARE(homeTimeline().size(), 2010);
    QDateTime refreshed;
    QVERIFY(m_twitter->getResfreshTime(refreshed, 3, QStringLiteral("someone")));
    QVERIFY(refreshed.isValid());
}

void TestTwitterHandlers::pageTheCacheCouldNotStoreIsAnError_data()
{
    QTest::addColumn<int>("size");
    // 5 tweets are stored in one step and 300 in slices; both must fail the same way.
    QTest::newRow("stored at once") << 5;
    QTest::newRow("stored in slices") << 300;
}

void TestTwitterHandlers::pageTheCacheCouldNotStoreIsAnError()
{
    // Another program holds the file's write lock for longer than the cache waits.
    QFETCH(int, size);
    TwCachePrivate* store = TwCachePrivate::get(cache);
    // busy_timeout 0 makes the cache give up at once on the lock held by the other connection.
    QVERIFY(QSqlQuery(store->db).exec(QStringLiteral("PRAGMA busy_timeout = 0")));
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "other");
        other.setDatabaseName(store->dbPath);
        QVERIFY(other.open());
        QSqlQuery lock(other);
        // BEGIN IMMEDIATE takes the file's write lock and keeps it until the ROLLBACK below.
        QVERIFY(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));
        emit api->timelineDataRetrieved(
            TimelineType::HomeTimeline, largePage(1200000000000000000LL, size), Args(), 9);
        // The single emission is the failure; the lock is only released afterwards.
        QTRY_COMPARE(m_recorder->emissions.size(), 1);
        QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
    }
    // The inner block has destroyed the connection's handles, so it can be removed without a
    // warning.
    QSqlDatabase::removeDatabase("other");
    QCOMPARE(m_recorder->count("timelineUpdated"), 0);
    const auto errors = m_recorder->of("networkRequestError", 9);
    QCOMPARE(errors.size(), 1);
    const QVariantMap error = errors.first().args.at(1).toMap();
    // The error text must mention the cache, and "cacheError" must carry the cache's own message,
    // so the application can tell this from a network error.
    QVERIFY2(error.value(QStringLiteral("error")).toString().contains(QStringLiteral("cache")),
        qPrintable(error.value(QStringLiteral("error")).toString()));
    QVERIFY(!error.value(QStringLiteral("cacheError")).toString().isEmpty());
}

void TestTwitterHandlers::destroyingStoresWhatWasReceived()
{
    // A page, a delete notice and a stream tweet wait for a compaction when the client is
    // destroyed: the compaction stops, and all three reach the file before it closes.
    const QVariantList first = largePage(1200000000000000000LL, 10);
    // 10 tweets are stored at once, before the compaction starts.
    emit api->timelineDataRetrieved(TimelineType::HomeTimeline, first, Args(), 1);
    const QString file = TwCachePrivate::get(cache)->dbPath;
    const int savedTimeout = TwCachePrivate::s_busyTimeoutMs;
    TwCachePrivate::s_busyTimeoutMs = 60000;
    {
        HeldCompaction held(file);
        QVERIFY(held.isReady());
        d->startUpkeep(QDate::currentDate().addDays(-5));
        QTRY_VERIFY_WITH_TIMEOUT(d->isCompacting(), 30000);
        // 300 tweets arrive while the compaction is held, so they wait, as do the deletion and the
        // stream tweet after them.
        emit api->timelineDataRetrieved(
            TimelineType::HomeTimeline, largePage(1300000000000000000LL, 300), Args(), 2);
        const QVariantMap notice { { QStringLiteral("delete"),
            QVariantMap { { QStringLiteral("status"),
                QVariantMap { { QStringLiteral("id_str"), ids(first).first() } } } } } };
        emit api->streamObjectReceived(StreamObjectType::DeletedTweet, QVariantList { notice });
        emit api->streamObjectReceived(StreamObjectType::Tweet,
            QVariantList { tweet(QStringLiteral("1400000000000000000"), QStringLiteral("live")) });
        QCOMPARE(m_recorder->emissions.size(), 1);

        // The reader still holds the compaction back: the client does not wait for it.
        m_twitter.reset();
        QCOMPARE(m_recorder->emissions.size(), 1);
    }
    TwCachePrivate::s_busyTimeoutMs = savedTimeout;

    TwCache reopened(m_home->path() + QStringLiteral("/data/twitter"));
    QVERIFY(reopened.init(kAccountId, kScreenName, QStringLiteral("Y29uc3VtZXJzZWNyZXQ=")));
    QVariantList stored;
    QVERIFY(reopened.getTimeline(&stored, TimelineType::HomeTimeline, Args()));
    // 1 stream tweet + 300 page tweets + 10 − 1 = 9 first-page tweets that survive the deletion.
    QCOMPARE(stored.size(), 1 + 300 + 9);
    // The stream tweet has the largest id, so it comes first.
    QCOMPARE(ids(stored).first(), QStringLiteral("1400000000000000000"));
    QVERIFY(!ids(stored).contains(ids(first).first()));
}

// Runs the tests with a QCoreApplication and no GUI; the .moc include below is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestTwitterHandlers)
#include "tst_twitterhandlers.moc"
