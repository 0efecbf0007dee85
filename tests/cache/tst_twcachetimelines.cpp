/*
 * Tests how TwCache stores timelines, with a fresh Fixture database in every test function and
 * data row, so no stored state carries over. The helpers build minimal tweets with a fixed date
 * and author, and `ids` reads a timeline back as its ordered list of ids. The tests cover merging
 * successive pages into one timeline, the stored name of each timeline type, the read arguments,
 * entities and users on read, direct-message boxes, finding a tweet inside a retweet, removal and
 * age-based cleanup, and the record of deleted ids. Some checks query tables directly through
 * `scalar` on the database path, to see rows the read API would hide.
 */
#include "cachetestsupport.h"

#include "cache/tweetstore.h"

using namespace Tw;

using namespace CacheTest;

namespace {
// Every tweet made here has `id` equal to `id_str`, the same `created_at`, and an author with id
// 7; only the screen name varies. So a query on the author can only match through the screen name.
QVariantMap tweet(const QString& id, const QString& text = QString(),
    const QString& author = QStringLiteral("alice"))
{
    return QVariantMap { { "id", id }, { "id_str", id },
        { "text", text.isEmpty() ? "tweet " + id : text },
        { "created_at", "Wed Dec 09 19:40:11 +0000 2015" },
        { "user", QVariantMap { { "id", "7" }, { "id_str", "7" }, { "screen_name", author } } } };
}

// Keeps the order given; the data rows list ids newest first, as a service page does.
QVariantList page(const QStringList& ids)
{
    QVariantList list;
    for (const QString& id : ids)
        list << tweet(id);
    return list;
}

// Returns the single entry "<failed>" when the read fails, so a failure can never compare equal to
// an empty or expected timeline. Ids are taken from the `id` key as text.
QStringList ids(
    TwCache* cache, TimelineType::TimelineType type, const QMap<QString, QString>& args = {})
{
    QVariantList tweets;
    if (!cache->getTimeline(&tweets, type, args))
        return { "<failed>" };
    QStringList out;
    for (const QVariant& t : tweets)
        out << t.toMap().value("id").toString();
    return out;
}
} // namespace

class TestTwCacheTimelines : public QObject {
    Q_OBJECT
private slots:
    void merge_data();
    void merge();
    void gapTrimsOnlyItsOwnTimeline();
    void timelineNames();
    void readArguments_data();
    void readArguments();
    void readsUsersAndEntities();
    void directMessageBoxes();
    void existsInTimeline();
    void removeFromTimeline();
    void removeOldTweetsCascades();
    void deletedTweetStaysDeleted_data();
    void deletedTweetStaysDeleted();
    void deletedIdsAreBounded();
};

// Every row stores `first`, then `second`, into the home timeline. When the second page skips
// stored ids that lie between its own neighbours, the ids skipped count as beyond a gap and are
// dropped. For example, 105..102 followed by 107,105,101 leaves only 107,105,101.
void TestTwCacheTimelines::merge_data()
{
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QStringList>("second");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("first page") << QStringList { "105", "104", "103" } << QStringList()
                                << QStringList { "105", "104", "103" };
    QTest::newRow("same page twice")
        << QStringList { "105", "104", "103" } << QStringList { "105", "104", "103" }
        << QStringList { "105", "104", "103" };
    QTest::newRow("newer page continues")
        << QStringList { "105", "104", "103" } << QStringList { "107", "106", "105", "104" }
        << QStringList { "107", "106", "105", "104", "103" };
    QTest::newRow("overlap with a gap")
        << QStringList { "105", "104", "103", "102" } << QStringList { "107", "105", "101" }
        << QStringList { "107", "105", "101" };
    // Ids are ordered as numbers, not as text: "10001" and "1001" are newer than "1000", even
    // though they would sort differently as strings.
    QTest::newRow("ids of different lengths")
        << QStringList { "1000", "999", "998" } << QStringList { "10001", "1001" }
        << QStringList { "10001", "1001", "1000", "999", "998" };
    // 999 and 998 lie numerically between 1000 and 98, and the new page leaves them out, so they
    // are dropped. As text, "98" would sort above "1000" and no gap would show.
    QTest::newRow("gap found across id lengths") << QStringList { "1000", "999",
        "998" } << QStringList { "1000", "98" } << QStringList { "1000", "98" };
    QTest::newRow("successor of another length")
        << QStringList { "1000", "99" } << QStringList { "1001", "1000", "99", "9" }
        << QStringList { "1001", "1000", "99", "9" };
    // The new page starts at the oldest stored id (104) and only extends below it, so nothing
    // stored is skipped and 105 is kept.
    QTest::newRow("oldest stored entry overlaps") << QStringList { "105",
        "104" } << QStringList { "104", "90" } << QStringList { "105", "104", "90" };
}

// A repeated or overlapping page still reports Updated, as the "same page twice" row requires.
void TestTwCacheTimelines::merge()
{
    QFETCH(QStringList, first);
    QFETCH(QStringList, second);
    QFETCH(QStringList, expected);
    Fixture f;
    QVERIFY(f.open());
    QCOMPARE(
        f.cache->updateTimeline(page(first), TimelineType::HomeTimeline, {}), TwCache::Updated);
    if (!second.isEmpty())
        QCOMPARE(f.cache->updateTimeline(page(second), TimelineType::HomeTimeline, {}),
            TwCache::Updated);
    QCOMPARE(ids(f.cache.data(), TimelineType::HomeTimeline), expected);
    // No pair is stored twice.
    QCOMPARE(scalar(f.path(), "SELECT count(*) FROM timeline").toInt(), expected.size());
}

// The same ids are stored in the home timeline and in bob's user timeline. The gapped page for bob
// drops 104 and 103 only from bob's timeline; the home timeline keeps all three, because trimming
// removes timeline rows, not the shared tweets.
void TestTwCacheTimelines::gapTrimsOnlyItsOwnTimeline()
{
    Fixture f;
    QVERIFY(f.open());
    QCOMPARE(f.cache->updateTimeline(page({ "105", "104", "103" }), TimelineType::HomeTimeline, {}),
        TwCache::Updated);
    QCOMPARE(f.cache->updateTimeline(page({ "105", "104", "103" }), TimelineType::UserTimeline,
                 { { "screen_name", "bob" } }),
        TwCache::Updated);
    QCOMPARE(f.cache->updateTimeline(
                 page({ "105", "101" }), TimelineType::UserTimeline, { { "screen_name", "bob" } }),
        TwCache::Updated);
    QCOMPARE(ids(f.cache.data(), TimelineType::UserTimeline, { { "screen_name", "bob" } }),
        (QStringList { "105", "101" }));
    QCOMPARE(
        ids(f.cache.data(), TimelineType::HomeTimeline), (QStringList { "105", "104", "103" }));
}

// Each type from 0 to 11 gets one tweet with id 200 + type, so each row in the `timeline` table
// shows which name that type is stored under. The user and favourites names take the screen name
// as a suffix, and the other types ignore it.
void TestTwCacheTimelines::timelineNames()
{
    Fixture f;
    QVERIFY(f.open());
    const QList<QPair<int, QString>> names { { 0, "public" }, { 1, "home" }, { 2, "friends" },
        { 3, "useralice" }, { 4, "mentions" }, { 5, "retweetedByMe" }, { 6, "retweetedToMe" },
        { 7, "retweetedOfMe" }, { 8, "tweetsSearch" }, { 9, "favoritesalice" },
        { 10, "dmReceived" }, { 11, "dmSent" } };
    for (const auto& entry : names)
        QCOMPARE(f.cache->updateTimeline(page({ QString::number(200 + entry.first) }),
                     TimelineType::TimelineType(entry.first), { { "screen_name", "alice" } }),
            TwCache::Updated);
    for (const auto& entry : names)
        QCOMPARE(scalar(f.path(),
                     QStringLiteral("SELECT tweet_id FROM timeline WHERE timeline = '%1'")
                         .arg(entry.second))
                     .toString(),
            QString::number(200 + entry.first));
    // Reading bob's timeline finds nothing, because "useralice" and "userbob" are different
    // timelines.
    QCOMPARE(ids(f.cache.data(), TimelineType::UserTimeline, { { "screen_name", "bob" } }),
        QStringList());
    // 12 is past the last type listed above, and storing under it fails rather than picking a
    // name.
    QCOMPARE(f.cache->updateTimeline(page({ "1" }), TimelineType::TimelineType(12), {}),
        TwCache::UpdateFailed);
}

// All rows read from the stored ids 10001, 1001, 1000, 999, 98. Both id bounds include the bound
// itself: since_id 999 returns 999. With both bounds and a count of 2, the range 98..1001 is cut
// to its newest two, 1001 and 1000. The query is a case-insensitive substring match on the text,
// so "CAT" finds "a cat" and "concatenate". It also matches the author's screen name, so "bobb"
// finds the tweet by "bobby".
void TestTwCacheTimelines::readArguments_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("count") << QStringList { "count", "2" } << QStringList { "10001", "1001" };
    QTest::newRow("max_id across lengths")
        << QStringList { "max_id", "1000" } << QStringList { "1000", "999", "98" };
    QTest::newRow("since_id across lengths")
        << QStringList { "since_id", "999" } << QStringList { "10001", "1001", "1000", "999" };
    QTest::newRow("both bounds and count") << QStringList { "since_id", "98", "max_id", "1001",
        "count", "2" } << QStringList { "1001", "1000" };
    QTest::newRow("query on text")
        << QStringList { "query", "CAT" } << QStringList { "1001", "98" };
    QTest::newRow("query on author") << QStringList { "query", "bobb" } << QStringList { "999" };
}

void TestTwCacheTimelines::readArguments()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, expected);
    Fixture f;
    QVERIFY(f.open());
    const QVariantList tweets { tweet("10001", "dog"), tweet("1001", "a cat"),
        tweet("1000", "bird"), tweet("999", "fish", "bobby"), tweet("98", "concatenate") };
    QCOMPARE(f.cache->updateTimeline(tweets, TimelineType::HomeTimeline, {}), TwCache::Updated);
    QMap<QString, QString> map;
    // Args come as key/value pairs; an odd trailing element is ignored.
    for (int i = 0; i + 1 < args.size(); i += 2)
        map.insert(args.at(i), args.at(i + 1));
    QCOMPARE(ids(f.cache.data(), TimelineType::HomeTimeline, map), expected);
}

// With include_entities, each timeline record must equal the same tweet read alone through
// `getTweet` with both flags set, so both read paths build the same map. Without the argument, the
// entities are left out.
void TestTwCacheTimelines::readsUsersAndEntities()
{
    Fixture f;
    QVERIFY(f.open());
    const QVariantList home = fixtureList("get_home_timeline.json");
    QCOMPARE(f.cache->updateTimeline(home, TimelineType::HomeTimeline, {}), TwCache::Updated);
    QVariantList read;
    QVERIFY(f.cache->getTimeline(
        &read, TimelineType::HomeTimeline, { { "include_entities", "true" } }));
    QCOMPARE(read.size(), home.size());
    for (int i = 0; i < read.size(); ++i) {
        const QVariantMap got = read.at(i).toMap();
        QVariantMap expected;
        QVERIFY(f.cache->getTweet(got.value("id").toString(), &expected, true, true));
        QCOMPARE(got, expected);
        QVERIFY(got.contains("entities"));
        QVERIFY(!got.value("user").toMap().value("screen_name").toString().isEmpty());
    }
    QVariantList plain;
    QVERIFY(f.cache->getTimeline(&plain, TimelineType::HomeTimeline, {}));
    QVERIFY(!plain.first().toMap().contains("entities"));
}

// Read messages carry the fixture's `id_str` text under `id`; this is how each one is matched to
// its fixture text. Each read message must also carry a non-empty recipient record.
void TestTwCacheTimelines::directMessageBoxes()
{
    Fixture f;
    QVERIFY(f.open());
    const QVariantList received = fixtureList("direct_messages/get_direct_messages.json");
    const QVariantList sent = fixtureList("direct_messages/get_sent_direct_messages.json");
    QCOMPARE(f.cache->updateTimeline(received, TimelineType::DmReceived, {}), TwCache::Updated);
    QCOMPARE(f.cache->updateTimeline(sent, TimelineType::DmSent, {}), TwCache::Updated);
    QVariantList read;
    QVERIFY(f.cache->getTimeline(&read, TimelineType::DmReceived, {}));
    QCOMPARE(read.size(), received.size());
    QHash<QString, QString> texts;
    for (const QVariant& message : received)
        texts.insert(
            message.toMap().value("id_str").toString(), message.toMap().value("text").toString());
    for (const QVariant& message : read) {
        const QVariantMap map = message.toMap();
        QCOMPARE(map.value("text").toString(), texts.value(map.value("id").toString()));
        QVERIFY(!map.value("recipient").toMap().isEmpty());
    }
    read.clear();
    QVERIFY(f.cache->getTimeline(&read, TimelineType::DmSent, {}));
    QCOMPARE(read.size(), sent.size());
}

// A lookup finds a tweet stored only as a retweet's `retweeted_status` and answers with the id of
// the retweet that holds it (300). A lookup in a timeline that never held it answers with an empty
// string.
void TestTwCacheTimelines::existsInTimeline()
{
    Fixture f;
    QVERIFY(f.open());
    QVariantMap retweet = tweet("300", "RT");
    retweet.insert("retweeted_status", tweet("250", "original"));
    QCOMPARE(
        f.cache->updateTimeline({ retweet }, TimelineType::HomeTimeline, {}), TwCache::Updated);
    QCOMPARE(f.cache->tweetExistsInTimeline("250", TimelineType::HomeTimeline, QString()),
        QStringLiteral("300"));
    QCOMPARE(f.cache->tweetExistsInTimeline("300", TimelineType::HomeTimeline, QString()),
        QStringLiteral("300"));
    QCOMPARE(f.cache->tweetExistsInTimeline("250", TimelineType::MentionsTimeline, QString()),
        QString());
}

// The removal reports NotModified, yet it takes 12 out of the home timeline only; the mentions
// timeline keeps its own row for the same tweet.
void TestTwCacheTimelines::removeFromTimeline()
{
    Fixture f;
    QVERIFY(f.open());
    QCOMPARE(f.cache->updateTimeline(page({ "12", "11" }), TimelineType::HomeTimeline, {}),
        TwCache::Updated);
    QCOMPARE(f.cache->updateTimeline(page({ "12" }), TimelineType::MentionsTimeline, {}),
        TwCache::Updated);
    QCOMPARE(f.cache->removeFromTimeline(tweet("12"), TimelineType::HomeTimeline, {}),
        TwCache::NotModified);
    QCOMPARE(ids(f.cache.data(), TimelineType::HomeTimeline), QStringList { "11" });
    QCOMPARE(ids(f.cache.data(), TimelineType::MentionsTimeline), QStringList { "12" });
}

// Both tweets carry a `created_at` in 2015, yet they survive a cutoff of yesterday and go with a
// cutoff of today. Their timeline and entity rows are removed with them. The author's row survives
// until `removeOldUsers` is called with the same cutoff.
void TestTwCacheTimelines::removeOldTweetsCascades()
{
    Fixture f;
    QVERIFY(f.open());
    QVariantMap withEntities = tweet("20");
    withEntities.insert("entities",
        QVariantMap { { "hashtags",
            QVariantList {
                QVariantMap { { "indices", QVariantList { "0", "3" } }, { "text", "x" } } } } });
    QCOMPARE(f.cache->updateTimeline({ withEntities, tweet("19") }, TimelineType::HomeTimeline, {}),
        TwCache::Updated);
    QVERIFY(f.cache->removeOldTweets(QDate::currentDate().addDays(-1)));
    QCOMPARE(scalar(f.path(), "SELECT count(*) FROM tweet").toInt(), 2);
    QVERIFY(f.cache->removeOldTweets(QDate::currentDate()));
    QCOMPARE(scalar(f.path(), "SELECT count(*) FROM tweet").toInt(), 0);
    QCOMPARE(scalar(f.path(), "SELECT count(*) FROM timeline").toInt(), 0);
    QCOMPARE(scalar(f.path(), "SELECT count(*) FROM entities").toInt(), 0);
    QCOMPARE(scalar(f.path(), "SELECT count(*) FROM user").toInt(), 1);
    QVERIFY(f.cache->removeOldUsers(QDate::currentDate()));
    QCOMPARE(scalar(f.path(), "SELECT count(*) FROM user").toInt(), 0);
}

// Each row stores `stored`, deletes `deleted`, then stores `late`, which may still contain the
// deleted id.
void TestTwCacheTimelines::deletedTweetStaysDeleted_data()
{
    QTest::addColumn<QStringList>("stored");
    QTest::addColumn<QString>("deleted");
    QTest::addColumn<QStringList>("late");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("page under way while the tweet was deleted") << QStringList { "105", "104",
        "103" } << "104" << QStringList { "105", "104", "103" } << QStringList { "105", "103" };
    // Without the deleted tweet the page still continues where the timeline does: the
    // stored tweets below are kept, not taken for the far side of a gap.
    QTest::newRow("deleted tweet between two stored ones")
        << QStringList { "104", "103", "102" } << "103"
        << QStringList { "106", "105", "104", "103", "102" }
        << QStringList { "106", "105", "104", "102" };
    // The deletion is remembered even when the tweet was never in the cache, so the first page
    // that brings it in is already filtered.
    QTest::newRow("deleted before it was ever stored")
        << QStringList() << "104" << QStringList { "105", "104", "103" }
        << QStringList { "105", "103" };
}

void TestTwCacheTimelines::deletedTweetStaysDeleted()
{
    QFETCH(QStringList, stored);
    QFETCH(QString, deleted);
    QFETCH(QStringList, late);
    QFETCH(QStringList, expected);
    Fixture f;
    QVERIFY(f.open());
    QCOMPARE(
        f.cache->updateTimeline(page(stored), TimelineType::HomeTimeline, {}), TwCache::Updated);
    // `deleteTweet` returns true whether or not the id was stored, as the row with nothing stored
    // shows.
    QVERIFY(f.cache->deleteTweet(deleted));
    QCOMPARE(f.cache->updateTimeline(page(late), TimelineType::HomeTimeline, {}), TwCache::Updated);
    QCOMPARE(ids(f.cache.data(), TimelineType::HomeTimeline), expected);
    // Checks the tweet table directly: the tweet is gone from storage, not just hidden from
    // timeline reads.
    QCOMPARE(
        scalar(f.path(), "SELECT count(*) FROM tweet WHERE id = '" + deleted + "'").toInt(), 0);

    // Nor does a single answer (a status, a favourite) or a retweet of it bring it back.
    QCOMPARE(f.cache->updateTweet(tweet(deleted), false), TwCache::NotModified);
    QVariantMap retweet = tweet("900");
    retweet.insert("retweeted_status", tweet(deleted));
    QCOMPARE(f.cache->updateTweet(retweet, false), TwCache::Inserted);
    QVariantMap read;
    // Reading a deleted id succeeds but yields an empty map; callers must test emptiness, not the
    // return value.
    QVERIFY(f.cache->getTweet(deleted, &read, true, false));
    QVERIFY(read.isEmpty());
    QVERIFY(f.cache->getTweet("900", &read, true, false));
    QCOMPARE(read.value("id").toString(), QStringLiteral("900"));
    QVERIFY(!read.contains("retweeted_status"));
    // Nor a user's latest tweet.
    const QVariantMap author { { "id", "8" }, { "id_str", "8" }, { "screen_name", "bob" },
        { "status", tweet(deleted) } };
    // The user is inserted, but the `status` holding the deleted tweet is dropped on read.
    QCOMPARE(f.cache->updateUser(author, QDateTime::currentDateTime()), TwCache::Inserted);
    QVariantMap user;
    QVERIFY(f.cache->getUser("bob", &user, true));
    QCOMPARE(user.value("screen_name").toString(), QStringLiteral("bob"));
    QVERIFY(!user.contains("status"));
}

// The record of deleted ids keeps the most recent ones: an id deleted long ago may be
// stored again (ids are never reused, so only a stale answer could bring it).
void TestTwCacheTimelines::deletedIdsAreBounded()
{
    // Deletes DeletedIdsKept + 1 ids, from 5000 up to 5000 + DeletedIdsKept, which is one more
    // than the record holds. Only the oldest, 5000, is pushed out and can be inserted again. 5001
    // and the newest are still held and are refused as NotModified.
    Fixture f;
    QVERIFY(f.open());
    for (int i = 0; i <= TweetStore::DeletedIdsKept; ++i)
        QVERIFY(f.cache->deleteTweet(QString::number(5000 + i)));
    QCOMPARE(f.cache->updateTweet(tweet("5000"), false), TwCache::Inserted);
    QCOMPARE(f.cache->updateTweet(tweet("5001"), false), TwCache::NotModified);
    const QString last = QString::number(5000 + TweetStore::DeletedIdsKept);
    QCOMPARE(f.cache->updateTweet(tweet(last), false), TwCache::NotModified);
}

QTEST_GUILESS_MAIN(TestTwCacheTimelines)
#include "tst_twcachetimelines.moc"
