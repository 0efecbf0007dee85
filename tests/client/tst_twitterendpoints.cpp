// The resources every client of the service uses beyond the timelines: tweets looked up by
// id, retweets undone and listed, muted users, friends and followers as user objects, owned
// lists, and direct messages through the events API. Each goes through the facade to the
// local service and is checked in what the application receives and what the cache keeps.

#include "client/twitter_p.h"
#include "clienttestsupport.h"
#include "localservice.h"
#include "servicemodel.h"
#include "twcache.h"
#include "twitter.h"

#include <QtCore/QBuffer>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtGui/QImage>
#include <QtTest/QtTest>

using Tw::Twitter;

namespace {

using Args = QMap<QString, QString>;

// kMira is the id the service model records when the account mutes the screen name mira_k, and
// kJonas is the id of jonas_ae. The cases compare mute lists, retweeter lists and message
// recipients against these two values.
const QString kMira = QStringLiteral("783214");
const QString kJonas = QStringLiteral("2244994945");

// The id of the seeded tweet whose text starts with \a start.
QString tweetStarting(ServiceModel* model, const QString& start)
{
    // Entries whose retweetOf is set are skipped, so the id returned always belongs to an original
    // tweet and never to a retweet that carries the same text.
    for (const QString& id : model->allTweetIds()) {
        if (model->tweet(id)->text.startsWith(start) && model->tweet(id)->retweetOf.isEmpty())
            return id;
    }
    // With no match the result is an empty string, and the callers pass it on unchecked.
    return QString();
}

// Reaches through the facade's private side to the cache it holds. Cases use this to read stored
// data directly instead of going through a retrieve call.
TwCache* cacheOf(const ClientTest::Client& client)
{
    return Tw::TwitterPrivate::get(client.twitter.get())->cache;
}

// The last result of \a signal for \a queryId, waited for.
QVariantList resultOf(const ClientTest::Client& client, const QByteArray& signal, int queryId)
{
    // Waits up to 30 seconds for any emission tagged with the query id, whatever its signal. On
    // timeout the result is an empty list, which the callers' QVERIFY(!isEmpty()) turns into a
    // failure.
    if (!QTest::qWaitFor([&] { return !client.recorder->forQuery(queryId).isEmpty(); }, 30000))
        return QVariantList();
    // The query may have emitted something else, such as a different signal. In that case no
    // emission of the wanted signal is found and the list is empty again. If the signal came more
    // than once, only the last emission's arguments are returned.
    const QList<ClientTest::Emission> found = client.recorder->of(signal, queryId);
    return found.isEmpty() ? QVariantList() : found.last().args;
}

// Keeps item order and maps every item to its id_str. An item that is not a map, or has no id_str,
// becomes an empty string rather than being dropped, so it still shows up in a comparison.
QStringList idsOf(const QVariantList& items)
{
    QStringList ids;
    for (const QVariant& item : items)
        ids << item.toMap().value(QStringLiteral("id_str")).toString();
    return ids;
}

} // namespace

// QtTest runs each private slot as a case in declaration order and calls init before each one. A
// slot ending in _data supplies the rows for the case of the same name.
class TestTwitterEndpoints : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void lookupAnswersTheTweetsAsked_data();
    void lookupAnswersTheTweetsAsked();
    void lookupRefusesMoreThanAHundredIds();
    void unretweetRemovesTheAccountsRetweet();
    void retweetsOfATweetAreServed();
    void mutedAuthorsAreMarkedNotDropped();
    void mutedListPagesReplaceOnlyFromTheFirst();
    void userObjectListsFoldIntoTheFollowRelation_data();
    void userObjectListsFoldIntoTheFollowRelation();
    void ownedListsAreServed();
    void messageEventsFillBothBoxes_data();
    void messageEventsFillBothBoxes();
    void messageEventPagesFollowTheCursor();
    void newMessageIsAnUnsignedJsonEvent();
    void newMessageCarriesOneMedia_data();
    void newMessageCarriesOneMedia();
    void messageEventDeletionUsesDelete();
    void retiredMessageResourcesStaySelectable();

private:
    // Members are destroyed in reverse order of declaration, so the client in m_owned goes before
    // the service it was made against. m_client is only a borrowed pointer into m_owned.
    std::unique_ptr<LocalService> m_service;
    ClientTest::Client* m_client = nullptr;
    std::unique_ptr<ClientTest::Client> m_owned;
};

void TestTwitterEndpoints::init()
{
    // A fresh service state and a fresh cache for every case.
    m_owned.reset();
    // The old client was reset one line earlier, so it never outlives the service it talks to.
    // Only after that is a new service with freshly seeded state created.
    m_service.reset(new LocalService);
    // On a failed start, QVERIFY2 aborts the case and prints the service's own error text.
    QVERIFY2(m_service->start(), qPrintable(m_service->errorString()));
    m_owned.reset(new ClientTest::Client);
    m_client = m_owned.get();
    // The client has to be bound to this service and its facade initialised before any case sends
    // a request.
    QVERIFY(m_client->make(m_service.get()));
    QVERIFY(m_client->twitter->init());
}

// One row reads the plain list answer, the other sends map=true and reads the answer keyed by id.
void TestTwitterEndpoints::lookupAnswersTheTweetsAsked_data()
{
    QTest::addColumn<bool>("map");
    QTest::newRow("list") << false;
    QTest::newRow("map of ids") << true;
}

void TestTwitterEndpoints::lookupAnswersTheTweetsAsked()
{
    QFETCH(bool, map);
    // missing is an id the seeded model is expected not to hold, so the lookup has one hit and one
    // miss.
    const QString hello = tweetStarting(m_service->model(), QStringLiteral("你好"));
    const QString missing = QStringLiteral("1");
    // Both ids travel comma-joined in a single id argument.
    Args args { { QStringLiteral("id"), hello + QLatin1Char(',') + missing } };
    if (map)
        args.insert(QStringLiteral("map"), QStringLiteral("true"));
    int queryId = -1;
    QCOMPARE(m_client->twitter->lookupStatuses(args, &queryId), Twitter::Ok);
    const QVariantList result = resultOf(*m_client, "statusUpdated", queryId);
    QVERIFY(!result.isEmpty());
    // The first argument of statusUpdated carries the list of results.
    const QVariantList data = result.first().toList();
    if (map) {
        // Every id is answered; the unknown one as null.
        const QVariantMap byId = data.first().toMap().value(QStringLiteral("id")).toMap();
        // QVariantMap keeps its keys in sorted string order. "1" is a prefix of, or sorts before,
        // any longer id starting with 1 or higher, so it comes first whatever the request order.
        QCOMPARE(byId.keys(), (QStringList { missing, hello }));
        // The unknown id is still present as a key, but its value converts to an invalid QVariant.
        QVERIFY(!byId.value(missing).isValid());
        QCOMPARE(byId.value(hello).toMap().value(QStringLiteral("id_str")).toString(), hello);
    } else {
        // The list form leaves the unknown id out and answers only the tweet found.
        QCOMPARE(idsOf(data), QStringList { hello });
    }
    // The tweet found is cached either way.
    QVariantMap cached;
    // Reading the cache directly shows the copy the lookup stored, in either form.
    QVERIFY(cacheOf(*m_client)->getTweet(hello, &cached, false, false));
    QCOMPARE(cached.value(QStringLiteral("id_str")).toString(), hello);
}

void TestTwitterEndpoints::lookupRefusesMoreThanAHundredIds()
{
    QStringList ids;
    // The ids 1 to 101 are one more than the lookup accepts.
    for (int i = 1; i <= 101; ++i)
        ids << QString::number(i);
    // Clearing the request log first means the count at the end sees only this case's traffic.
    m_service->clearRequests();
    int queryId = -1;
    // The oversized call is refused locally. It returns RequestFailed and leaves queryId at -1,
    // which shows no query was issued.
    QCOMPARE(m_client->twitter->lookupStatuses(
                 Args { { QStringLiteral("id"), ids.join(QLatin1Char(',')) } }, &queryId),
        Twitter::RequestFailed);
    QCOMPARE(queryId, -1);
    // With 100 ids the same call is accepted.
    ids.removeLast();
    QCOMPARE(m_client->twitter->lookupStatuses(
                 Args { { QStringLiteral("id"), ids.join(QLatin1Char(',')) } }, &queryId),
        Twitter::Ok);
    QVERIFY(!resultOf(*m_client, "statusUpdated", queryId).isEmpty());
    // Exactly one lookup reached the service, so the refused call sent nothing.
    QCOMPARE(m_service->requestCount("/1.1/statuses/lookup.json"), 1);
}

void TestTwitterEndpoints::unretweetRemovesTheAccountsRetweet()
{
    const QString hello = tweetStarting(m_service->model(), QStringLiteral("你好"));
    int queryId = -1;
    QCOMPARE(m_client->twitter->retweetStatus(Args { { QStringLiteral("id"), hello } }, &queryId),
        Twitter::Ok);
    const QVariantList retweeted = resultOf(*m_client, "statusRetweeted", queryId);
    QVERIFY(!retweeted.isEmpty());
    // The retweet's own id is taken from the first result of statusRetweeted.
    const QString retweet
        = retweeted.first().toList().first().toMap().value(QStringLiteral("id_str")).toString();
    QVariantMap original;
    QVERIFY(cacheOf(*m_client)->getTweet(hello, &original, false, false));
    // After the retweet, the cached original records the account's retweet under
    // current_user_retweet.id.
    QCOMPARE(original.value(QStringLiteral("current_user_retweet")).toMap().value("id").toString(),
        retweet);

    QCOMPARE(m_client->twitter->unretweetStatus(Args { { QStringLiteral("id"), hello } }, &queryId),
        Twitter::Ok);
    const QVariantList undone = resultOf(*m_client, "statusUnretweeted", queryId);
    QVERIFY(!undone.isEmpty());
    QCOMPARE(idsOf(undone.first().toList()), QStringList { hello });
    // The service deleted the account's retweet of the original.
    QVERIFY(!m_service->model()->hasTweet(retweet));

    QVariantMap gone;
    // For the removed retweet the cache still answers true, but with an empty map.
    QVERIFY(cacheOf(*m_client)->getTweet(retweet, &gone, false, false));
    QVERIFY(gone.isEmpty());
    QVariantMap after;
    QVERIFY(cacheOf(*m_client)->getTweet(hello, &after, false, false));
    // The cached original loses current_user_retweet, and retweeted becomes false.
    QVERIFY(!after.contains(QStringLiteral("current_user_retweet")));
    QCOMPARE(after.value(QStringLiteral("retweeted")), QVariant(false));
}

void TestTwitterEndpoints::retweetsOfATweetAreServed()
{
    const QString hello = tweetStarting(m_service->model(), QStringLiteral("你好"));
    int queryId = -1;
    QCOMPARE(m_client->twitter->retweetStatus(Args { { QStringLiteral("id"), hello } }, &queryId),
        Twitter::Ok);
    // The account now has a retweet beside the seeded one, which gives the two counted below.
    QVERIFY(!resultOf(*m_client, "statusRetweeted", queryId).isEmpty());
    const Args args { { QStringLiteral("id"), hello } };

    QCOMPARE(m_client->twitter->retweetsStatus(args, &queryId), Twitter::Ok);
    const QVariantList retweets = resultOf(*m_client, "statusRetweets", queryId);
    QVERIFY(!retweets.isEmpty());
    // Two retweets come back: the seeded one and the account's.
    QCOMPARE(retweets.first().toList().size(), 2);

    // The users: the account's retweet is the newest, then the seeded one's author.
    QCOMPARE(m_client->twitter->retweetedByStatus(args, &queryId), Twitter::Ok);
    const QVariantList users = resultOf(*m_client, "statusRetweetedBy", queryId);
    QVERIFY(!users.isEmpty());
    // The retweeters are listed with the account first and kJonas second.
    QCOMPARE(idsOf(users.first().toList()), (QStringList { LocalService::accountId(), kJonas }));

    QCOMPARE(m_client->twitter->retweetedByIdsStatus(args, &queryId), Twitter::Ok);
    const QVariantList ids = resultOf(*m_client, "statusRetweetedByIds", queryId);
    QVERIFY(!ids.isEmpty());
    // The ids call answers a single map whose "ids" list holds the same two ids in the same order.
    QCOMPARE(ids.first().toList().first().toMap().value(QStringLiteral("ids")).toStringList(),
        (QStringList { LocalService::accountId(), kJonas }));

    // Without the tweet's id nothing is sent.
    QCOMPARE(m_client->twitter->retweetedByIdsStatus(Args(), &queryId), Twitter::RequestFailed);
    QCOMPARE(m_client->twitter->retweetsStatus(Args(), &queryId), Twitter::RequestFailed);
}

void TestTwitterEndpoints::mutedAuthorsAreMarkedNotDropped()
{
    // Mira's tweets are in the home timeline; muting her keeps them, marked.
    int queryId = -1;
    // A network fetch fills the cache first, so the CacheOnly reads made by the lambda below have
    // a home timeline to look at.
    QCOMPARE(m_client->twitter->retrieveTimelineResources(
                 nullptr, &queryId, TimelineType::HomeTimeline, Args(), Twitter::CacheAndNetwork),
        Twitter::Ok);
    QVERIFY(!resultOf(*m_client, "timelineUpdated", queryId).isEmpty());

    // Reads the home timeline from the cache only and counts the tweets by mira_k. It stores the
    // muted flag of the last such tweet, returns -1 if the cache read fails, and returns -2 as
    // soon as any other author's tweet is marked muted. muted is written only when at least one
    // such tweet exists.
    const auto miraTweets = [this](bool* muted) {
        QVariantList home;
        if (m_client->twitter->retrieveTimelineResources(
                &home, nullptr, TimelineType::HomeTimeline, Args(), Twitter::CacheOnly)
            != Twitter::Ok)
            return -1;
        int count = 0;
        for (const QVariant& item : home) {
            const QVariantMap tweet = item.toMap();
            const QString author
                = tweet.value(QStringLiteral("user")).toMap().value("screen_name").toString();
            if (author == QLatin1String("mira_k")) {
                ++count;
                *muted = tweet.value(QStringLiteral("muted")).toBool();
            } else if (tweet.value(QStringLiteral("muted")).toBool()) {
                return -2;
            }
        }
        return count;
    };
    // Starting at true means a false afterwards proves the flag was actually read as false.
    bool muted = true;
    const int before = miraTweets(&muted);
    QVERIFY(before > 0);
    QVERIFY(!muted);

    // The mute is asked for by screen name, but the service records it by user id.
    QCOMPARE(m_client->twitter->createMute(
                 Args { { QStringLiteral("screen_name"), QStringLiteral("mira_k") } }, &queryId),
        Twitter::Ok);
    QVERIFY(!resultOf(*m_client, "muteCreated", queryId).isEmpty());
    QCOMPARE(m_service->model()->mutes(LocalService::accountId()), QStringList { kMira });
    // The count is unchanged after muting, so the tweets stay in the cache and are only flagged.
    QCOMPARE(miraTweets(&muted), before);
    QVERIFY(muted);
    QVariantList ids;
    // A CacheOnly read of the muted ids already shows kMira, so the mute call itself updated the
    // cache.
    QCOMPARE(m_client->twitter->retrieveMutedIdsList(&ids, Args(), nullptr, Twitter::CacheOnly),
        Twitter::Ok);
    QCOMPARE(ids, QVariantList { kMira });

    // The unmute uses user_id rather than screen_name, which covers the other way of naming a
    // user.
    QCOMPARE(
        m_client->twitter->destroyMute(Args { { QStringLiteral("user_id"), kMira } }, &queryId),
        Twitter::Ok);
    QVERIFY(!resultOf(*m_client, "muteDestroyed", queryId).isEmpty());
    // The tweets are still all present and now unflagged, and the cached muted list is empty.
    QCOMPARE(miraTweets(&muted), before);
    QVERIFY(!muted);
    ids.clear();
    QCOMPARE(m_client->twitter->retrieveMutedIdsList(&ids, Args(), nullptr, Twitter::CacheOnly),
        Twitter::Ok);
    QVERIFY(ids.isEmpty());
}

void TestTwitterEndpoints::mutedListPagesReplaceOnlyFromTheFirst()
{
    ServiceModel* model = m_service->model();
    // The mutes are set directly in the model, so the client's cache can learn of them only by
    // fetching.
    model->mute(LocalService::accountId(), kMira);
    model->mute(LocalService::accountId(), kJonas);
    // A stale entry the first page must replace.
    QCOMPARE(cacheOf(*m_client)->updateMute(QVariantList { QStringLiteral("99000111") }, true),
        TwCache::Updated);

    int queryId = -1;
    // count=1 with no cursor asks for the first page, and that page must replace what the cache
    // held.
    QCOMPARE(m_client->twitter->retrieveMutedUsersList(nullptr,
                 Args { { QStringLiteral("count"), QStringLiteral("1") } }, &queryId,
                 Twitter::CacheAndNetwork),
        Twitter::Ok);
    const QVariantList first = resultOf(*m_client, "mutedUsersList", queryId);
    QVERIFY(!first.isEmpty());
    const QString cursor
        = first.first().toList().first().toMap().value(QStringLiteral("next_cursor")).toString();
    // A cursor that is non-empty and not "0" means more pages remain.
    QVERIFY(!cursor.isEmpty() && cursor != QLatin1String("0"));
    QVariantList users;
    QCOMPARE(m_client->twitter->retrieveMutedUsersList(&users, Args(), nullptr, Twitter::CacheOnly),
        Twitter::Ok);
    // Only kJonas, the single user of the first page, remains, so the seeded stale id was dropped.
    // The stored entry is a full user object with its screen name.
    QCOMPARE(idsOf(users), QStringList { kJonas });
    QCOMPARE(users.first().toMap().value(QStringLiteral("screen_name")).toString(),
        QStringLiteral("jonas_ae"));

    // The next page adds to it.
    QCOMPARE(m_client->twitter->retrieveMutedIdsList(nullptr,
                 Args { { QStringLiteral("count"), QStringLiteral("1") },
                     { QStringLiteral("cursor"), cursor } },
                 &queryId, Twitter::CacheAndNetwork),
        Twitter::Ok);
    QVERIFY(!resultOf(*m_client, "mutedIdsList", queryId).isEmpty());
    QVariantList ids;
    QCOMPARE(m_client->twitter->retrieveMutedIdsList(&ids, Args(), nullptr, Twitter::CacheOnly),
        Twitter::Ok);
    // Order follows the pages: first-page entries, then second-page ones.
    QCOMPARE(ids, (QVariantList { kJonas, kMira }));
}

void TestTwitterEndpoints::userObjectListsFoldIntoTheFollowRelation_data()
{
    QTest::addColumn<int>("type");
    QTest::newRow("friends") << int(FriendsFollowersType::FriendsList);
    QTest::newRow("followers") << int(FriendsFollowersType::FollowersList);
}

void TestTwitterEndpoints::userObjectListsFoldIntoTheFollowRelation()
{
    QFETCH(int, type);
    // The _data column holds an int, which is cast back to the enum here.
    const auto kind = FriendsFollowersType::FriendsFollowersType(type);
    const Args account { { QStringLiteral("screen_name"), LocalService::screenName() } };
    int queryId = -1;
    QCOMPARE(m_client->twitter->retrieveFaFResources(
                 nullptr, kind, account, &queryId, Twitter::CacheAndNetwork),
        Twitter::Ok);
    const QVariantList result = resultOf(*m_client, "friedsAndFollowersUpdated", queryId);
    QVERIFY(!result.isEmpty());
    // The second signal argument is a list whose first map holds the fetched "users".
    const QVariantList users
        = result.at(1).toList().first().toMap().value(QStringLiteral("users")).toList();
    QVERIFY(!users.isEmpty());

    // The users are stored, and the relation holds every one of them, no id lookup needed.
    QStringList expected;
    // The names from the network page become the expected set.
    for (const QVariant& user : users)
        expected << user.toMap().value(QStringLiteral("screen_name")).toString();
    QVariantList stored;
    // A CacheOnly read returns the same users. Only membership is checked, so both name lists are
    // sorted before the comparison.
    QCOMPARE(m_client->twitter->retrieveFaFResources(
                 &stored, kind, account, nullptr, Twitter::CacheOnly),
        Twitter::Ok);
    QStringList names;
    for (const QVariant& user : stored)
        names << user.toMap().value(QStringLiteral("screen_name")).toString();
    expected.sort();
    names.sort();
    QCOMPARE(names, expected);
}

void TestTwitterEndpoints::ownedListsAreServed()
{
    int queryId = -1;
    // Creating a list named Riders first guarantees that the ownerships answer has at least one
    // entry to find.
    QCOMPARE(m_client->twitter->retrieveList(ListType::ListsCreate,
                 Args { { QStringLiteral("name"), QStringLiteral("Riders") } }, &queryId),
        Twitter::Ok);
    QVERIFY(!resultOf(*m_client, "listCompleted", queryId).isEmpty());
    QCOMPARE(m_client->twitter->retrieveList(ListType::ListsOwnerships,
                 Args { { QStringLiteral("screen_name"), LocalService::screenName() } }, &queryId),
        Twitter::Ok);
    const QVariantList result = resultOf(*m_client, "listCompleted", queryId);
    QVERIFY(!result.isEmpty());
    // The first argument of listCompleted echoes the list call type, so an answer to the create
    // call cannot be mistaken for this one.
    QCOMPARE(result.first().toInt(), int(ListType::ListsOwnerships));
    QStringList names;
    for (const QVariant& list :
        result.at(1).toList().first().toMap().value(QStringLiteral("lists")).toList())
        names << list.toMap().value(QStringLiteral("name")).toString();
    // If the check fails, the message prints every name that was returned.
    QVERIFY2(names.contains(QStringLiteral("Riders")), qPrintable(names.join(QLatin1Char(','))));
}

void TestTwitterEndpoints::messageEventsFillBothBoxes_data()
{
    QTest::addColumn<int>("box");
    QTest::newRow("received") << int(DirectMessageType::DirectMessages);
    QTest::newRow("sent") << int(DirectMessageType::DirectMessagesSent);
}

void TestTwitterEndpoints::messageEventsFillBothBoxes()
{
    QFETCH(int, box);
    const auto kind = DirectMessageType::DirectMessageType(box);
    // The cache knows none of the correspondents yet: they are looked up first.
    int queryId = -1;
    // A single network fetch for the chosen box.
    QCOMPARE(m_client->twitter->retrieveDirectMessages(
                 nullptr, &queryId, kind, Args(), Twitter::CacheAndNetwork),
        Twitter::Ok);
    const QVariantList result = resultOf(*m_client, "directMessageUpdated", queryId);
    QVERIFY(!result.isEmpty());
    // The first argument echoes the requested box.
    QCOMPARE(result.first().toInt(), box);
    // Only the events list endpoint was used, once, and the older direct_messages endpoint was not
    // called.
    QVERIFY(m_service->requestCount("/1.1/direct_messages/events/list.json") == 1);
    QCOMPARE(m_service->requestCount("/1.1/direct_messages.json"), 0);
    // The internal lookup is no result of the application's.
    QCOMPARE(m_client->recorder->count("userUpdated"), 0);

    const QVariantList messages = result.at(1).toList();
    QVERIFY(!messages.isEmpty());
    // Every returned message belongs to the box asked for: the account is the sender exactly when
    // the sent box was requested. Each message also carries both screen names, its text and
    // created_at, filled in from the event data.
    for (const QVariant& item : messages) {
        const QVariantMap message = item.toMap();
        const bool sent = message.value(QStringLiteral("sender_id_str")).toString()
            == LocalService::accountId();
        QCOMPARE(sent, kind == DirectMessageType::DirectMessagesSent);
        QVERIFY(!message.value(QStringLiteral("sender_screen_name")).toString().isEmpty());
        QVERIFY(!message.value(QStringLiteral("recipient_screen_name")).toString().isEmpty());
        QVERIFY(!message.value(QStringLiteral("text")).toString().isEmpty());
        QVERIFY(!message.value(QStringLiteral("created_at")).toString().isEmpty());
    }

    // Both boxes were filled from the one page, each message in its own box.
    QVariantList received;
    QVariantList sent;
    QCOMPARE(m_client->twitter->retrieveDirectMessages(
                 &received, nullptr, DirectMessageType::DirectMessages, Args(), Twitter::CacheOnly),
        Twitter::Ok);
    QCOMPARE(m_client->twitter->retrieveDirectMessages(
                 &sent, nullptr, DirectMessageType::DirectMessagesSent, Args(), Twitter::CacheOnly),
        Twitter::Ok);
    QCOMPARE(received.size(),
        m_service->model()->directMessagesReceived(LocalService::accountId()).size());
    QCOMPARE(sent.size(), m_service->model()->directMessagesSent(LocalService::accountId()).size());
    // The cached box that was asked for matches the answer, id for id and in order.
    QCOMPARE(idsOf(kind == DirectMessageType::DirectMessages ? received : sent), idsOf(messages));
    // The first entry of the sent box is the seeded message to mira_k, with its known text.
    QCOMPARE(sent.first().toMap().value(QStringLiteral("recipient_screen_name")).toString(),
        QStringLiteral("mira_k"));
    QCOMPARE(sent.first().toMap().value(QStringLiteral("text")).toString(),
        QStringLiteral("Yes, see you there."));
}

void TestTwitterEndpoints::messageEventPagesFollowTheCursor()
{
    // One event a page: each page adds its message to its box, and the cursor ends empty.
    const int total = m_service->model()->directMessagesOf(LocalService::accountId()).size();
    QVERIFY(total > 1);
    // count=1 makes each page carry one event.
    Args page { { QStringLiteral("count"), QStringLiteral("1") } };
    QStringList seen;
    for (int i = 0; i < total; ++i) {
        int queryId = -1;
        QCOMPARE(m_client->twitter->retrieveDirectMessages(nullptr, &queryId,
                     DirectMessageType::DirectMessages, page, Twitter::CacheAndNetwork),
            Twitter::Ok);
        QVERIFY(!resultOf(*m_client, "directMessageUpdated", queryId).isEmpty());
        // Each request carries the cursor from the previous page. The first page has none, so both
        // sides compare as empty.
        QCOMPARE(m_service->lastRequest("/1.1/direct_messages/events/list.json")
                     .queryItem(QStringLiteral("cursor")),
            page.value(QStringLiteral("cursor")));
        const QString next = m_client->twitter->nextDirectMessageCursor();
        // The cursor stays non-empty until the last page and is empty only after it.
        QCOMPARE(next.isEmpty(), i == total - 1);
        page.insert(QStringLiteral("cursor"), next);
    }
    QVariantList received;
    QVariantList sent;
    QCOMPARE(m_client->twitter->retrieveDirectMessages(
                 &received, nullptr, DirectMessageType::DirectMessages, Args(), Twitter::CacheOnly),
        Twitter::Ok);
    QCOMPARE(m_client->twitter->retrieveDirectMessages(
                 &sent, nullptr, DirectMessageType::DirectMessagesSent, Args(), Twitter::CacheOnly),
        Twitter::Ok);
    // Every event fetched across the pages landed in exactly one of the two boxes.
    QCOMPARE(received.size() + sent.size(), total);
}

void TestTwitterEndpoints::newMessageIsAnUnsignedJsonEvent()
{
    // A recipient named by screen name is resolved from the cache, which holds Mira once a
    // page of messages taught it.
    int queryId = -1;
    // A screen name the cache cannot resolve to an id makes the write fail locally with
    // RequestFailed.
    QCOMPARE(m_client->twitter->writeDirectMessage(
                 Args { { QStringLiteral("screen_name"), QStringLiteral("nobody_known") },
                     { QStringLiteral("text"), QStringLiteral("hello") } },
                 &queryId),
        Twitter::RequestFailed);
    // This page teaches the cache the correspondents, which lets mira_k resolve below.
    QCOMPARE(m_client->twitter->retrieveDirectMessages(nullptr, &queryId,
                 DirectMessageType::DirectMessages, Args(), Twitter::CacheAndNetwork),
        Twitter::Ok);
    QVERIFY(!resultOf(*m_client, "directMessageUpdated", queryId).isEmpty());

    // The text mixes an ampersand, quotes and non-ASCII characters, so any escaping in the JSON
    // body or the signature would show up in the comparisons.
    const QString text = QStringLiteral("Bring the map & the \"good\" pump? ✓");
    QCOMPARE(m_client->twitter->writeDirectMessage(
                 Args { { QStringLiteral("screen_name"), QStringLiteral("mira_k") },
                     { QStringLiteral("text"), text } },
                 &queryId),
        Twitter::Ok);
    QVERIFY(!resultOf(*m_client, "directMessageWritten", queryId).isEmpty());

    const LocalService::Request request
        = m_service->lastRequest("/1.1/direct_messages/events/new.json");
    // The message goes out as a POST with a JSON content type and an empty query string.
    QCOMPARE(request.method, QByteArray("POST"));
    QVERIFY(request.headers.value("content-type").startsWith("application/json"));
    // Signed over the address alone: the service accepted the signature.
    QVERIFY2(request.signatureValid, qPrintable(request.signatureProblem));
    QVERIFY(request.rawQuery.isEmpty());
    const QJsonObject event
        = QJsonDocument::fromJson(request.body).object().value(QStringLiteral("event")).toObject();
    QCOMPARE(event.value(QStringLiteral("type")).toString(), QStringLiteral("message_create"));
    const QJsonObject create = event.value(QStringLiteral("message_create")).toObject();
    // The recipient was given by screen name and is sent as kMira's id, resolved from the cache.
    QCOMPARE(create.value(QStringLiteral("target"))
                 .toObject()
                 .value(QStringLiteral("recipient_id"))
                 .toString(),
        kMira);
    QCOMPARE(create.value(QStringLiteral("message_data"))
                 .toObject()
                 .value(QStringLiteral("text"))
                 .toString(),
        text);

    // The new message is in the sent box.
    QVariantList sent;
    QCOMPARE(m_client->twitter->retrieveDirectMessages(
                 &sent, nullptr, DirectMessageType::DirectMessagesSent, Args(), Twitter::CacheOnly),
        Twitter::Ok);
    QVERIFY(!sent.isEmpty());
    // The new message comes first in the cached sent box.
    QCOMPARE(sent.first().toMap().value(QStringLiteral("text")).toString(), text);
}

void TestTwitterEndpoints::newMessageCarriesOneMedia_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value"); // "%1" stands for the uploaded media's id
    QTest::addColumn<bool>("sent");
    // In each row, %1 is replaced with the id of the uploaded media, and sent says whether the
    // write should be accepted.
    QTest::newRow("media_id") << "media_id"
                              << "%1" << true;
    // Spaces around a single id are accepted.
    QTest::newRow("media_ids with one id") << "media_ids"
                                           << " %1 " << true;
    // A second id, an empty value and a non-numeric id are each refused.
    QTest::newRow("two media ids") << "media_ids"
                                   << "%1,4242" << false;
    QTest::newRow("empty id") << "media_id" << QString() << false;
    QTest::newRow("not an id") << "media_ids"
                               << "%1x" << false;
}

void TestTwitterEndpoints::newMessageCarriesOneMedia()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(bool, sent);
    // An 8x8 PNG is encoded into memory to serve as the upload.
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    QVERIFY(buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"));
    // The buffer is reopened read-only so the upload reads the bytes from the start.
    buffer.close();
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    int uploadId = -1;
    QCOMPARE(
        m_client->twitter->uploadMedia(&buffer, QStringLiteral("image/png"), Args(), &uploadId),
        Twitter::Ok);
    // The first argument of mediaUploaded is the new media id.
    const QString mediaId = resultOf(*m_client, "mediaUploaded", uploadId).value(0).toString();
    QVERIFY(!mediaId.isEmpty());

    // A page of messages teaches the cache the people on both sides.
    int queryId = -1;
    QCOMPARE(m_client->twitter->retrieveDirectMessages(nullptr, &queryId,
                 DirectMessageType::DirectMessages, Args(), Twitter::CacheAndNetwork),
        Twitter::Ok);
    QVERIFY(!resultOf(*m_client, "directMessageUpdated", queryId).isEmpty());
    // This count lets a refused write be shown to have added no request.
    const int before = m_service->requestCount("/1.1/direct_messages/events/new.json");
    const QString text = QStringLiteral("The map, as promised");
    const Twitter::ReturnCode code = m_client->twitter->writeDirectMessage(
        Args { { QStringLiteral("user_id"), kMira }, { QStringLiteral("text"), text },
            { key, value.contains(QLatin1String("%1")) ? value.arg(mediaId) : value } },
        &queryId);
    // A refused write returns RequestFailed, and the service's request count stays at its earlier
    // value.
    if (!sent) {
        // Refused before anything goes out.
        QCOMPARE(code, Twitter::RequestFailed);
        QCOMPARE(m_service->requestCount("/1.1/direct_messages/events/new.json"), before);
        return;
    }
    QCOMPARE(code, Twitter::Ok);
    QVERIFY(!resultOf(*m_client, "directMessageWritten", queryId).isEmpty());
    const LocalService::Request request
        = m_service->lastRequest("/1.1/direct_messages/events/new.json");
    QVERIFY(request.rawQuery.isEmpty());
    const QJsonObject data = QJsonDocument::fromJson(request.body)
                                 .object()
                                 .value(QStringLiteral("event"))
                                 .toObject()
                                 .value(QStringLiteral("message_create"))
                                 .toObject()
                                 .value(QStringLiteral("message_data"))
                                 .toObject();
    QCOMPARE(data.value(QStringLiteral("text")).toString(), text);
    const QJsonObject expected { { QStringLiteral("type"), QStringLiteral("media") },
        { QStringLiteral("media"), QJsonObject { { QStringLiteral("id"), mediaId } } } };
    // QJsonObject comparison is exact, so the attachment must hold exactly a type of media and a
    // media object carrying the id, with no other keys.
    QCOMPARE(data.value(QStringLiteral("attachment")).toObject(), expected);

    // The service took the attachment, and the message is stored as any other.
    QVariantList sentBox;
    QCOMPARE(m_client->twitter->retrieveDirectMessages(&sentBox, nullptr,
                 DirectMessageType::DirectMessagesSent, Args(), Twitter::CacheOnly),
        Twitter::Ok);
    QVERIFY(!sentBox.isEmpty());
    QCOMPARE(sentBox.first().toMap().value(QStringLiteral("text")).toString(), text);
}

void TestTwitterEndpoints::messageEventDeletionUsesDelete()
{
    int queryId = -1;
    QCOMPARE(m_client->twitter->retrieveDirectMessages(nullptr, &queryId,
                 DirectMessageType::DirectMessages, Args(), Twitter::CacheAndNetwork),
        Twitter::Ok);
    const QVariantList result = resultOf(*m_client, "directMessageUpdated", queryId);
    QVERIFY(!result.isEmpty());
    // The message to delete is the first one in the received page.
    const QString id
        = result.at(1).toList().first().toMap().value(QStringLiteral("id_str")).toString();

    QCOMPARE(
        m_client->twitter->deleteDirectMessage(Args { { QStringLiteral("id"), id } }, &queryId),
        Twitter::Ok);
    QVERIFY(!resultOf(*m_client, "directMessageDeleted", queryId).isEmpty());
    const LocalService::Request request
        = m_service->lastRequest("/1.1/direct_messages/events/destroy.json");
    // The deletion uses the DELETE method and a signature the service accepts. The message leaves
    // the model and the cached received box.
    QCOMPARE(request.method, QByteArray("DELETE"));
    QVERIFY2(request.signatureValid, qPrintable(request.signatureProblem));
    QVERIFY(!m_service->model()->hasDirectMessage(id));
    QVariantList received;
    QCOMPARE(m_client->twitter->retrieveDirectMessages(
                 &received, nullptr, DirectMessageType::DirectMessages, Args(), Twitter::CacheOnly),
        Twitter::Ok);
    QVERIFY(!idsOf(received).contains(id));
}

void TestTwitterEndpoints::retiredMessageResourcesStaySelectable()
{
    // The events API is the default, and the retired one must be chosen explicitly.
    QCOMPARE(m_client->twitter->directMessageApi(), Twitter::MessageEvents);
    m_client->twitter->setDirectMessageApi(Twitter::RetiredMessages);
    int queryId = -1;
    // After the switch, one fetch and one write by screen name both succeed.
    QCOMPARE(m_client->twitter->retrieveDirectMessages(nullptr, &queryId,
                 DirectMessageType::DirectMessages, Args(), Twitter::CacheAndNetwork),
        Twitter::Ok);
    QVERIFY(!resultOf(*m_client, "directMessageUpdated", queryId).isEmpty());
    QCOMPARE(m_client->twitter->writeDirectMessage(
                 Args { { QStringLiteral("screen_name"), QStringLiteral("mira_k") },
                     { QStringLiteral("text"), QStringLiteral("old way") } },
                 &queryId),
        Twitter::Ok);
    QVERIFY(!resultOf(*m_client, "directMessageWritten", queryId).isEmpty());
    // Each went to its retired endpoint exactly once, and the events endpoints saw no request.
    QCOMPARE(m_service->requestCount("/1.1/direct_messages.json"), 1);
    QCOMPARE(m_service->requestCount("/1.1/direct_messages/new.json"), 1);
    QCOMPARE(m_service->requestCount("/1.1/direct_messages/events/list.json"), 0);
    QCOMPARE(m_service->requestCount("/1.1/direct_messages/events/new.json"), 0);
}

// QTEST_MAIN supplies main and runs every case. The moc include is needed because the Q_OBJECT
// class is defined in this .cpp file.
QTEST_MAIN(TestTwitterEndpoints)
#include "tst_twitterendpoints.moc"
