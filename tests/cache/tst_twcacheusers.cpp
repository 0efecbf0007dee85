/*
 * Tests for the cache's user, follow, block and mute tables. Each slot opens its own Fixture and
 * checks two things: the cache's return values, and the raw rows it reads back through the rows
 * and scalar helpers. The local user helper builds users so that a stored record can be told from
 * an id-only entry by its upper-cased name. Block lists are checked through chain, which flattens
 * every block row's links into one string, so a whole linked order is compared in one QCOMPARE.
 */
#include "cachetestsupport.h"

using namespace CacheTest;

namespace {
// Fills id and id_str with the same string and derives name by upper-casing the screen name. For
// example, user("2", "bea") gives name "BEA", which shows up only when a full user row was read.
QVariantMap user(const QString& id, const QString& name)
{
    return QVariantMap { { "id", id }, { "id_str", id }, { "screen_name", name },
        { "name", name.toUpper() } };
}

QString chain(const QString& path)
{
    // id:prev:next of every entry, in id order.
    QStringList out;
    const QVariantList all = rows(path, "SELECT id, prev_id, next_id FROM block ORDER BY id");
    for (const QVariant& row : all) {
        const QVariantList r = row.toList();
        // Null links print as empty text. So ids 1, 2 and 3 linked in order give "1::2 2:1:3
        // 3:2:": the first entry has no prev and the last has no next.
        out << r.at(0).toString() + ':' + r.at(1).toString() + ':' + r.at(2).toString();
    }
    return out.join(' ');
}
} // namespace

// QTest runs each private slot as a separate test case, and blockListMerges draws its rows from
// blockListMerges_data.
class TestTwCacheUsers : public QObject {
    Q_OBJECT
private slots:
    void fixtureUserRoundTrip();
    void updatedTimeRule();
    void unparsableStoredTimeIsRewritten();
    void friendFlagRecordsFollow();
    void screenNamesIgnoreCase();
    void followRelation();
    void uncachedUsers();
    void blockListMerges_data();
    void blockListMerges();
    void blockIdsOfUnknownUsers();
    void removeBlockRelinks();
    void removeBlockById();
    void getBlockSkipsUnreadableUsers();
    void getBlockArguments();
    void muteListKeepsUsersWithoutRecords();
};

// Stores the get_user.json fixture, reads it back by screen name and compares only the columns the
// fixture actually holds, so absent keys are not checked.
void TestTwCacheUsers::fixtureUserRoundTrip()
{
    Fixture f;
    QVERIFY(f.open());
    const QVariantMap original = fixture("get_user.json").toMap();
    QCOMPARE(f.cache->updateUser(original, QDateTime::currentDateTime()), TwCache::Inserted);
    QVariantMap read;
    QVERIFY(f.cache->getUser(original.value("screen_name").toString(), &read, true));
    for (const QString column : { "id", "screen_name", "name", "location", "description", "url",
             "lang", "statuses_count", "followers_count", "friends_count", "listed_count",
             "time_zone", "utc_offset", "profile_image_url", "profile_link_color" }) {
        if (original.contains(column))
            QCOMPARE(read.value(column).toString(), original.value(column).toString());
    }
    // Boolean columns come back as the text "true" or "false" rather than as bools, so the
    // expected value is turned into that text before comparing.
    for (const QString column : { "protected", "verified", "geo_enabled", "following" }) {
        if (original.contains(column))
            QCOMPARE(read.value(column).toString(),
                original.value(column).toBool() ? QStringLiteral("true") : QStringLiteral("false"));
    }
    // The embedded status is kept by its id_str, and its text is returned inside a nested status
    // map.
    const QVariantMap status = original.value("status").toMap();
    if (!status.isEmpty()) {
        QCOMPARE(read.value("status_id").toString(), status.value("id_str").toString());
        QCOMPARE(
            read.value("status").toMap().value("text").toString(), status.value("text").toString());
    }
    QCOMPARE(f.cache->toUserId(original.value("screen_name").toString()),
        original.value("id_str").toString());
    QCOMPARE(f.cache->toScreenName(original.value("id_str").toString()),
        original.value("screen_name").toString());
    // An unknown screen name yields an empty string rather than a failure.
    QCOMPARE(f.cache->toScreenName("nobody"), QString());
}

void TestTwCacheUsers::updatedTimeRule()
{
    Fixture f;
    QVERIFY(f.open());
    const QDateTime t0(QDate(2020, 5, 1), QTime(12, 0, 0), Qt::UTC);
    QVariantMap u = user("1", "alice");
    QCOMPARE(f.cache->updateUser(u, t0), TwCache::Inserted);
    // updated_time is stored as text in the service's date format, so t0 reads back as "Fri May 01
    // 12:00:00 +0000 2020".
    QCOMPARE(scalar(f.path(), "SELECT updated_time FROM user").toString(),
        QStringLiteral("Fri May 01 12:00:00 +0000 2020"));
    u.insert("location", "older");
    // Data stamped a minute older than the stored time is refused with NotModified, and the
    // location stays empty when read back.
    QCOMPARE(f.cache->updateUser(u, t0.addSecs(-60)), TwCache::NotModified);
    QVariantMap read;
    QVERIFY(f.cache->getUser("alice", &read, false));
    QCOMPARE(read.value("location").toString(), QString());
    // An equal timestamp still counts as Updated, so only strictly older data is dropped.
    QCOMPARE(f.cache->updateUser(u, t0), TwCache::Updated);
    u.insert("location", "newer");
    QCOMPARE(f.cache->updateUser(u, t0.addDays(1)), TwCache::Updated);
    read.clear();
    QVERIFY(f.cache->getUser("alice", &read, false));
    QCOMPARE(read.value("location").toString(), QStringLiteral("newer"));
}

void TestTwCacheUsers::unparsableStoredTimeIsRewritten()
{
    Fixture f;
    QVERIFY(f.open());
    QCOMPARE(
        f.cache->updateUser(user("1", "alice"), QDateTime::currentDateTime()), TwCache::Inserted);
    // Overwrites the stored time with text that cannot be parsed. The next update then warns and
    // rewrites the row, even with a time as old as 2001, because there is nothing to compare
    // against.
    rows(f.path(), "UPDATE user SET updated_time = 'yesterday-ish'");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Couldn't parse user updated_time!"));
    QCOMPARE(f.cache->updateUser(user("1", "alice"), QDateTime(QDate(2001, 1, 1), QTime(0, 0))),
        TwCache::Updated);
}

void TestTwCacheUsers::friendFlagRecordsFollow()
{
    Fixture f;
    QVERIFY(f.open());
    QVariantMap u = user("77", "bob");
    // A friend flag in the user map sets the user row's friend column and also records a follow
    // edge.
    u.insert("friend", true);
    QCOMPARE(f.cache->updateUser(u, QDateTime::currentDateTime()), TwCache::Inserted);
    // Recorded by screen names, and so read back as one of the account's friends.
    QVariantList relation;
    QVERIFY(f.cache->getFriends("me", "bob", &relation, true));
    QCOMPARE(relation, QVariantList { QStringLiteral("true") });
    QVariantList friends;
    // Null account and target names list the account's friends as full user maps; user 77 is the
    // only one.
    QVERIFY(f.cache->getFriends(QString(), QString(), &friends, false));
    QCOMPARE(friends.size(), 1);
    QCOMPARE(friends.first().toMap().value("id").toString(), QStringLiteral("77"));
    QCOMPARE(scalar(f.path(), "SELECT friend FROM user").toString(), QStringLiteral("true"));
}

void TestTwCacheUsers::screenNamesIgnoreCase()
{
    Fixture f;
    QVERIFY(f.open());
    QCOMPARE(f.cache->updateUser(user("5", "lowercase"), QDateTime::currentDateTime()),
        TwCache::Inserted);
    QVariantMap read;
    // Lookup, id conversion and removal all match the screen name regardless of case.
    QVERIFY(f.cache->getUser("LowerCASE", &read, false));
    QCOMPARE(read.value("id").toString(), QStringLiteral("5"));
    QCOMPARE(f.cache->toUserId("LOWERCASE"), QStringLiteral("5"));
    QVERIFY(f.cache->removeUser("LOWERcase"));
    QCOMPARE(f.cache->toUserId("lowercase"), QString());
}

void TestTwCacheUsers::followRelation()
{
    Fixture f;
    QVERIFY(f.open());
    QCOMPARE(
        f.cache->updateUser(user("2", "bea"), QDateTime::currentDateTime()), TwCache::Inserted);
    QCOMPARE(f.cache->addFriend("me", "bea", true), TwCache::Inserted);
    // Adding the same edge again returns Updated and adds no second row.
    QCOMPARE(f.cache->addFriend("me", "bea", true), TwCache::Updated);
    QCOMPARE(f.cache->addFollower("me", "cid", true), TwCache::Inserted);
    // dan has no user record, yet the edge is still stored.
    QCOMPARE(f.cache->addFriend("me", "dan", true), TwCache::Inserted);

    QVariantList friends;
    QVERIFY(f.cache->getFriends(QString(), QString(), &friends, true)); // the account's own name
    // Name-only results come back in this order: bea, then dan.
    QCOMPARE(friends, (QVariantList { "bea", "dan" }));
    friends.clear();
    QVERIFY(f.cache->getFriends("me", QString(), &friends, false));
    QCOMPARE(friends.size(), 2);
    QCOMPARE(friends.at(0).toMap().value("name").toString(), QStringLiteral("BEA"));
    // With full records requested, a friend that has no user row comes back as an empty map and
    // keeps its place in the list.
    QCOMPARE(friends.at(1).toMap(), QVariantMap());
    QVariantList followers;
    QVERIFY(f.cache->getFollowers("me", &followers, true));
    QCOMPARE(followers, QVariantList { "cid" });

    // Removing one named friend keeps the edge row but marks it "false", which is why the follow
    // count below is still 3.
    QVERIFY(f.cache->removeFriend("me", "bea"));
    QVariantList relation;
    QVERIFY(f.cache->getFriends("me", "bea", &relation, true));
    QCOMPARE(relation, QVariantList { "false" });
    QCOMPARE(scalar(f.path(), "SELECT count(*) FROM follow").toInt(), 3);
    // An empty target name removes every friend edge of the account and leaves only the follower
    // row. removeFollower with an empty name then clears that row too.
    QVERIFY(f.cache->removeFriend("me", QString()));
    QCOMPARE(scalar(f.path(), "SELECT count(*) FROM follow").toInt(), 1);
    QVERIFY(f.cache->removeFollower("me", QString()));
    QCOMPARE(scalar(f.path(), "SELECT count(*) FROM follow").toInt(), 0);
}

void TestTwCacheUsers::uncachedUsers()
{
    Fixture f;
    QVERIFY(f.open());
    QCOMPARE(
        f.cache->updateUser(user("2", "bea"), QDateTime::currentDateTime()), TwCache::Inserted);
    QVariantList ids { "1", "2", "3" };
    // Takes out, in place, the ids that have a user row and keeps the rest in order. Given a null
    // list it returns false.
    QVERIFY(f.cache->getUncachedUsers(&ids));
    QCOMPARE(ids, (QVariantList { "1", "3" }));
    QVERIFY(!f.cache->getUncachedUsers(nullptr));
}

void TestTwCacheUsers::blockListMerges_data()
{
    // Each row stores the first page, then the second if one is given, and compares the full
    // chain. A page is linked as a run in its own order. A page overlapping stored entries relinks
    // them. A page sharing none starts a separate run, as in "next page continues".
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QStringList>("second");
    QTest::addColumn<QString>("expected");
    QTest::newRow("first page") << QStringList { "1", "2", "3" } << QStringList()
                                << "1::2 2:1:3 3:2:";
    QTest::newRow("same page again")
        << QStringList { "1", "2", "3" } << QStringList { "1", "2", "3" } << "1::2 2:1:3 3:2:";
    // User 2 is missing from a page that still holds both of its neighbours, so it is dropped and
    // 1 and 3 are linked directly.
    QTest::newRow("one user gone between neighbours")
        << QStringList { "1", "2", "3" } << QStringList { "1", "3" } << "1::3 3:1:";
    QTest::newRow("new user in the middle")
        << QStringList { "1", "3" } << QStringList { "1", "2", "3" } << "1::2 2:1:3 3:2:";
    QTest::newRow("next page continues")
        << QStringList { "1", "2" } << QStringList { "3", "4" } << "1::2 2:1: 3::4 4:3:";
    // Unblocked and blocked again: the page's order replaces the stored one, nobody is lost.
    QTest::newRow("page reorders stored users")
        << QStringList { "1001", "1003" } << QStringList { "1003", "1001", "1009" }
        << "1001:1003:1009 1003::1001 1009:1001:";
    // Reversing a stored run rewires every link: 3 now heads the chain with no prev, and 1 ends it
    // with no next.
    QTest::newRow("page reverses stored users")
        << QStringList { "1", "2", "3" } << QStringList { "3", "2", "1" } << "1:2: 2:3:1 3::2";
}

void TestTwCacheUsers::blockListMerges()
{
    QFETCH(QStringList, first);
    QFETCH(QStringList, second);
    QFETCH(QString, expected);
    Fixture f;
    QVERIFY(f.open());
    // Turns each id into a user map whose screen name is "user" followed by the id.
    auto page = [](const QStringList& ids) {
        QVariantList list;
        for (const QString& id : ids)
            list << user(id, "user" + id);
        return list;
    };
    // updateBlock returns Updated for every page here, including a page identical to what is
    // already stored.
    QCOMPARE(f.cache->updateBlock(page(first)), TwCache::Updated);
    if (!second.isEmpty())
        QCOMPARE(f.cache->updateBlock(page(second)), TwCache::Updated);
    QCOMPARE(chain(f.path()), expected);
}

void TestTwCacheUsers::blockIdsOfUnknownUsers()
{
    Fixture f;
    QVERIFY(f.open());
    QCOMPARE(
        f.cache->updateUser(user("2", "known"), QDateTime::currentDateTime()), TwCache::Inserted);
    // Bare ids are accepted. Only id 2 has a user row and so gets a screen name; ids 1 and 3 get
    // empty ones, which is why the joined names read "|known|".
    QCOMPARE(f.cache->updateBlock(QVariantList { "1", "2", "3" }), TwCache::Updated);
    QCOMPARE(scalar(f.path(),
                 "SELECT group_concat(screen_name, '|') FROM (SELECT screen_name FROM block ORDER "
                 "BY id)")
                 .toString(),
        QStringLiteral("|known|"));
    // Entries without a screen name are relinked one by one, not all together.
    QCOMPARE(f.cache->updateBlock(QVariantList { "1", "3" }), TwCache::Updated);
    QCOMPARE(chain(f.path()), QStringLiteral("1::3 3:1:"));
    QVariantList ids;
    // An idlist key asks for ids rather than user maps.
    QVERIFY(f.cache->getBlock(&ids, { { "idlist", "" } }));
    QCOMPARE(ids, (QVariantList { "1", "3" }));
}

void TestTwCacheUsers::removeBlockById()
{
    Fixture f;
    QVERIFY(f.open());
    // Stored from an id page: no screen name to find them by.
    QCOMPARE(f.cache->updateBlock(QVariantList { "11", "22", "33" }), TwCache::Updated);
    // The stored entry has no screen name, so removal matches on the id instead, and neighbours 11
    // and 33 are linked directly.
    QVERIFY(f.cache->removeBlock(QVariantList { user("22", "later_known") }));
    QCOMPARE(chain(f.path()), QStringLiteral("11::33 33:11:"));
    // A map holding only an id is enough. Removing the tail leaves 11 with no next.
    QVERIFY(f.cache->removeBlock(QVariantList { QVariantMap { { "id", "33" } } }));
    QCOMPARE(chain(f.path()), QStringLiteral("11::"));
}

void TestTwCacheUsers::getBlockSkipsUnreadableUsers()
{
    Fixture f;
    QVERIFY(f.open());
    QCOMPARE(
        f.cache->updateUser(user("11", "known"), QDateTime::currentDateTime()), TwCache::Inserted);
    QCOMPARE(f.cache->updateBlock(QVariantList { user("11", "known") }), TwCache::Updated);
    // The user records can no longer be read; the block list itself still can.
    rows(f.path(), "DROP TABLE user");
    QVariantList users;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("getUser: "));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("getBlock: "));
    // With the user table gone, getBlock still returns true but leaves out users it cannot read
    // and logs warnings. The id list is not affected.
    QVERIFY(f.cache->getBlock(&users, {}));
    QVERIFY(users.isEmpty());
    QVariantList ids;
    QVERIFY(f.cache->getBlock(&ids, { { "idlist", "" } }));
    QCOMPARE(ids, QVariantList { "11" });
}

void TestTwCacheUsers::removeBlockRelinks()
{
    Fixture f;
    QVERIFY(f.open());
    QCOMPARE(f.cache->updateBlock(
                 QVariantList { user("11", "one"), user("22", "two"), user("33", "three") }),
        TwCache::Updated);
    // "TWO" matches "two" regardless of case. The absent name is skipped without failing the call.
    QVERIFY(f.cache->removeBlock(QVariantList {
        QVariantMap { { "screen_name", "TWO" } }, QVariantMap { { "screen_name", "absent" } } }));
    QCOMPARE(chain(f.path()), QStringLiteral("11::33 33:11:"));
}

void TestTwCacheUsers::getBlockArguments()
{
    Fixture f;
    QVERIFY(f.open());
    QVariantList users = fixture("get_blocks_0.json").toMap().value("users").toList();
    QVERIFY(!users.isEmpty());
    // Adds one blocked user that is not in the fixture page, so the count check covers both
    // sources.
    users << user("123", "extra_blocked");
    for (const QVariant& u : users)
        QVERIFY(
            f.cache->updateUser(u.toMap(), QDateTime::currentDateTime()) != TwCache::UpdateFailed);
    QCOMPARE(f.cache->updateBlock(users), TwCache::Updated);
    QVariantList all;
    QVERIFY(f.cache->getBlock(&all, {}));
    QCOMPARE(all.size(), users.size());
    const QVariantMap second = users.at(1).toMap();
    QVariantList one;
    // A user_id or screen_name argument narrows the result to that single blocked user.
    QVERIFY(f.cache->getBlock(&one, { { "user_id", second.value("id_str").toString() } }));
    QCOMPARE(one.size(), 1);
    QCOMPARE(one.first().toMap().value("screen_name").toString(),
        second.value("screen_name").toString());
    one.clear();
    QVERIFY(f.cache->getBlock(&one, { { "screen_name", second.value("screen_name").toString() } }));
    QCOMPARE(one.size(), 1);
    QVariantList ids;
    QVERIFY(f.cache->getBlock(&ids, { { "idlist", "" } }));
    QVERIFY(ids.contains(second.value("id_str")));
    // A null output list still returns true.
    QVERIFY(f.cache->getBlock(nullptr, {}));
}

// Unlike the block list, the mute list names every muted user, with what it knows where
// no record can be read.
void TestTwCacheUsers::muteListKeepsUsersWithoutRecords()
{
    Fixture f;
    QVERIFY(f.open());
    QCOMPARE(
        f.cache->updateUser(user("11", "known"), QDateTime::currentDateTime()), TwCache::Inserted);
    QCOMPARE(
        f.cache->updateMute(QVariantList { user("11", "known"), "22" }, true), TwCache::Updated);
    QVariantList users;
    QVERIFY(f.cache->getMute(&users, {}));
    QCOMPARE(users.size(), 2);
    QCOMPARE(users.at(0).toMap().value("name").toString(), QStringLiteral("KNOWN"));
    const QVariantMap unknown { { "id", "22" }, { "id_str", "22" }, { "screen_name", "" } };
    // An id with no user row comes back with only id, id_str and an empty screen_name.
    QCOMPARE(users.at(1).toMap(), unknown);

    rows(f.path(), "DROP TABLE user");
    users.clear();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("getUser: "));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("getMute: "));
    QVERIFY(f.cache->getMute(&users, {}));
    const QVariantMap known { { "id", "11" }, { "id_str", "11" }, { "screen_name", "known" } };
    // Once user records cannot be read, the known user is reduced to the same three keys but still
    // carries its screen name, in mute order.
    QCOMPARE(users, (QVariantList { known, unknown }));
    QVariantList ids;
    QVERIFY(f.cache->getMute(&ids, { { "idlist", "" } }));
    QCOMPARE(ids, (QVariantList { "11", "22" }));
}

// Runs the slots under a QCoreApplication, so no GUI is needed.
QTEST_GUILESS_MAIN(TestTwCacheUsers)
#include "tst_twcacheusers.moc"
