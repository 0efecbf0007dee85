/*
 * Round-trip tests for the tweet and place cache. Each test opens its own Fixture, writes tweets,
 * direct messages or places through TwCache, reads them back with getTweet, getTimeline or
 * getPlace, and checks them against the input. Some tests also query the database file directly
 * through scalar and rows. The helpers in the anonymous namespace decide what counts as equal:
 * storedText normalises scalars, and compareTweet walks a tweet through its author, its retweeted
 * status and, on request, its entities. Several tests close the cache, rewrite rows with SQL and
 * reopen it, to check that the reader still ends self-references and odd column text.
 */
#include "cache/cacheschema.h"
#include "cachetestsupport.h"

using namespace Tw;

using namespace CacheTest;

namespace {
// What a stored scalar reads back as: booleans as "true"/"false", null and nested
// values as empty text, everything else as its text.
QString storedText(const QVariant& value)
{
    // Booleans are handled before the generic toString, so a bool on the input side always
    // compares as the words the reader returns, e.g. true becomes "true".
    if (value.userType() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Nested values give empty text, so a user column that holds a map or list in the fixture only
    // has to read back as empty text.
    if (value.userType() == QMetaType::QVariantMap || value.userType() == QMetaType::QVariantList)
        return QString();
    return value.toString();
}

// These columns are compared as text against storedText of the input, e.g. favorited=true must
// read back as the text "true" and retweet_count 5 as "5".
const QStringList kPlainTweetColumns { "type", "source", "truncated", "created_at",
    "in_reply_to_status_id", "in_reply_to_user_id", "favorited", "in_reply_to_screen_name",
    "retweet_count", "retweeted" };
// Columns whose value may be a list or a map: read back as the value that was stored.
const QStringList kStructuredTweetColumns = CacheSchema::columns("tweet", CacheSchema::Structured);
const QStringList kUserColumns { "id", "screen_name", "name", "location", "description", "url",
    "statuses_count", "followers_count", "friends_count", "favourites_count", "protected",
    "verified", "utc_offset", "time_zone", "profile_image_url", "lang", "following" };

// Only columns present in the original are checked, so a fixture user without "lang" still passes;
// both sides go through storedText, so stored text "true" equals an input bool true.
void compareUser(const QVariantMap& read, const QVariantMap& original)
{
    for (const QString& column : kUserColumns) {
        if (!original.contains(column))
            continue;
        QCOMPARE(storedText(read.value(column)), storedText(original.value(column)));
    }
}

// Each of the four kinds must have the same count and order, item by item. Fields that are empty
// in the original are skipped, so the reader may fill them. The original's media "type" must come
// back under "media_type".
void compareEntities(const QVariantMap& read, const QVariantMap& original)
{
    for (const QString kind : { "media", "urls", "user_mentions", "hashtags" }) {
        const QVariantList expected = original.value(kind).toList();
        const QVariantList got = read.value(kind).toList();
        // A kind missing on both sides gives two empty lists, so it passes with no items checked.
        QCOMPARE(got.size(), expected.size());
        for (int i = 0; i < got.size(); ++i) {
            const QVariantMap e = expected.at(i).toMap();
            const QVariantMap g = got.at(i).toMap();
            // Indices are compared as string lists, so numbers and numeric text are treated the
            // same.
            QCOMPARE(g.value("indices").toStringList(), e.value("indices").toStringList());
            for (const QString field : { "url", "expanded_url", "display_url", "media_url",
                     "screen_name", "name", "text", "id" }) {
                if (!e.value(field).toString().isEmpty())
                    QCOMPARE(g.value(field).toString(), e.value(field).toString());
            }
            if (e.contains("type"))
                QCOMPARE(g.value("media_type").toString(), e.value("type").toString());
        }
    }
}

// The read id must equal the input's id_str, not its id. Plain columns are compared as text, while
// structured columns are compared as whole QVariants, so type and nesting must survive the round
// trip.
void compareTweet(const QVariantMap& read, const QVariantMap& original, bool entities)
{
    QCOMPARE(read.value("id").toString(), original.value("id_str").toString());
    QCOMPARE(read.value("text").toString(), original.value("text").toString());
    for (const QString& column : kPlainTweetColumns) {
        if (original.contains(column))
            QCOMPARE(read.value(column).toString(), storedText(original.value(column)));
    }
    for (const QString& column : kStructuredTweetColumns) {
        if (original.contains(column))
            QCOMPARE(read.value(column), original.value(column));
    }
    const QVariantMap author = original.value("user").toMap();
    QCOMPARE(read.value("sender_screen_name").toString(), author.value("screen_name").toString());
    // The author is checked twice: once as sender_screen_name on the tweet row and once through
    // the nested "user" map.
    compareUser(read.value("user").toMap(), author);
    const QVariantMap retweeted = original.value("retweeted_status").toMap();
    if (!retweeted.isEmpty()) {
        QCOMPARE(read.value("retweet_id").toString(), retweeted.value("id_str").toString());
        // The recursion passes false for entities, so entities are only checked on the top-level
        // tweet.
        compareTweet(read.value("retweeted_status").toMap(), retweeted, false);
    } else {
        // With no retweet, the key must be absent altogether; an empty map under
        // "retweeted_status" would fail.
        QVERIFY(!read.contains("retweeted_status"));
    }
    if (entities)
        compareEntities(read.value("entities").toMap(), original.value("entities").toMap());
}
} // namespace

// Every slot builds its own Fixture, so no test depends on rows left by another. Each *_data slot
// feeds rows to the slot of the same name.
class TestTwCacheTweets : public QObject {
    Q_OBJECT
private slots:
    void timelineTweetsRoundTrip_data();
    void timelineTweetsRoundTrip();
    void directMessagesRoundTrip();
    void placeRoundTrip();
    void sameTweetTwiceIsUpdated();
    void idWarnings();
    void entitiesAreNotDuplicated();
    void placeStoredOnceWithFourCorners();
    void deleteTweetClearsReferences();
    void unknownTweetLeavesMapEmpty();
    void nullMembersStoreNothingExtra();
    void messageKeepsNamesOfUnstoredUsers();
    void cyclesEndWhenRead_data();
    void cyclesEndWhenRead();
    void structuredColumnsRoundTrip_data();
    void structuredColumnsRoundTrip();
    void structuredColumnsOfOlderFiles_data();
    void structuredColumnsOfOlderFiles();
    void placeAttributesRoundTrip_data();
    void placeAttributesRoundTrip();
    void statementTextIsLogged();
};

void TestTwCacheTweets::timelineTweetsRoundTrip_data()
{
    QTest::addColumn<QString>("fixture");
    // Each row names a JSON fixture file holding a list of tweets; the "stream statuses" row loads
    // the favorites fixture.
    QTest::newRow("home timeline with retweets") << "get_home_timeline.json";
    QTest::newRow("mentions") << "get_mentions.json";
    QTest::newRow("user timeline") << "get_user_timeline.json";
    QTest::newRow("retweet post") << "post_retweet.json";
    QTest::newRow("stream statuses") << "get_favorites.json";
}

void TestTwCacheTweets::timelineTweetsRoundTrip()
{
    QFETCH(QString, fixture);
    Fixture f;
    QVERIFY(f.open());
    const QVariantList tweets = fixtureList(fixture);
    QVERIFY(!tweets.isEmpty());
    // All tweets are stored before any is read. A retweeted tweet that also appears elsewhere in
    // the list is then written again, so Updated is as acceptable as Inserted and only
    // UpdateFailed counts.
    for (const QVariant& item : tweets)
        QVERIFY(f.cache->updateTweet(item.toMap(), false) != TwCache::UpdateFailed);
    for (const QVariant& item : tweets) {
        const QVariantMap original = item.toMap();
        QVariantMap read;
        QVERIFY(f.cache->getTweet(original.value("id_str").toString(), &read, true, true));
        compareTweet(read, original, true);
        // A failing QCOMPARE inside compareTweet returns only from the helper, so the test checks
        // currentTestFailed itself, names the failing tweet and stops.
        if (QTest::currentTestFailed()) {
            qWarning() << "tweet" << original.value("id_str");
            return;
        }
    }
}

void TestTwCacheTweets::directMessagesRoundTrip()
{
    Fixture f;
    QVERIFY(f.open());
    const QVariantList messages = fixtureList("direct_messages/get_direct_messages.json");
    for (const QVariant& item : messages)
        QCOMPARE(f.cache->updateTweet(item.toMap(), false), TwCache::Inserted);
    for (const QVariant& item : messages) {
        const QVariantMap original = item.toMap();
        const QString id = original.value("id_str").toString();
        QVariantMap read;
        QVERIFY(f.cache->getTweet(id, &read, true, false));
        QCOMPARE(read.value("text").toString(), original.value("text").toString());
        const QVariantMap sender = original.value("sender").toMap();
        const QVariantMap recipient = original.value("recipient").toMap();
        QCOMPARE(
            read.value("sender_screen_name").toString(), sender.value("screen_name").toString());
        QCOMPARE(read.value("recipient_screen_name").toString(),
            recipient.value("screen_name").toString());
        QCOMPARE(read.value("recipient_id").toString(), recipient.value("id_str").toString());
        QCOMPARE(read.value("sender_id").toString(), sender.value("id_str").toString());
        compareUser(read.value("sender").toMap(), sender);
        compareUser(read.value("recipient").toMap(), recipient);
        // The "user" of a direct message is its sender.
        compareUser(read.value("user").toMap(), sender);
        // The text is stored enciphered.
        const QByteArray stored
            = scalar(f.path(), QStringLiteral("SELECT text FROM tweet WHERE id = '%1'").arg(id))
                  .toByteArray();
        // The stored bytes keep the UTF-8 length of the text but must differ from it.
        QCOMPARE(stored.size(), original.value("text").toString().toUtf8().size());
        QVERIFY(stored != original.value("text").toString().toUtf8());
    }
}

void TestTwCacheTweets::placeRoundTrip()
{
    Fixture f;
    QVERIFY(f.open());
    const QVariantMap tweet = fixture("get_status_with_place.json").toMap();
    QCOMPARE(f.cache->updateTweet(tweet, false), TwCache::Inserted);
    QVariantMap read;
    QVERIFY(f.cache->getTweet(tweet.value("id_str").toString(), &read, true, true));
    const QVariantMap place = tweet.value("place").toMap();
    const QVariantMap got = read.value("place").toMap();
    QCOMPARE(read.value("place_id").toString(), place.value("id").toString());
    for (const QString field :
        { "id", "name", "full_name", "country", "country_code", "url", "place_type" })
        QCOMPARE(got.value(field).toString(), place.value(field).toString());
    // The fixture place reads back with an empty attributes map.
    QCOMPARE(got.value("attributes").toMap(), QVariantMap());
    const QVariantMap box = got.value("bounding_box").toMap();
    QCOMPARE(box.value("type").toString(), QStringLiteral("Polygon"));
    const QVariantList ring = box.value("coordinates").toList().value(0).toList();
    const QVariantList expected
        = place.value("bounding_box").toMap().value("coordinates").toList().value(0).toList();
    // The ring must hold exactly four corners, and each corner's longitude and latitude are
    // compared as doubles.
    QCOMPARE(ring.size(), 4);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(
            ring.at(i).toList().value(0).toDouble(), expected.at(i).toList().value(0).toDouble());
        QCOMPARE(
            ring.at(i).toList().value(1).toDouble(), expected.at(i).toList().value(1).toDouble());
    }
    // The whole tweet, with entities, is also checked once the place itself has matched.
    compareTweet(read, tweet, true);
}

void TestTwCacheTweets::sameTweetTwiceIsUpdated()
{
    Fixture f;
    QVERIFY(f.open());
    QVariantMap tweet = fixture("get_status.json").toMap();
    QCOMPARE(f.cache->updateTweet(tweet, false), TwCache::Inserted);
    tweet.insert("favorited", true);
    // The count is given as text and must read back as the same text.
    tweet.insert("retweet_count", "77");
    // The same id_str gives Updated on the second write, the new values replace the old ones, and
    // the tweet table keeps a single row.
    QCOMPARE(f.cache->updateTweet(tweet, false), TwCache::Updated);
    QVariantMap read;
    QVERIFY(f.cache->getTweet(tweet.value("id_str").toString(), &read, false, false));
    QCOMPARE(read.value("favorited").toString(), QStringLiteral("true"));
    QCOMPARE(read.value("retweet_count").toString(), QStringLiteral("77"));
    QCOMPARE(scalar(f.path(), "SELECT count(*) FROM tweet").toInt(), 1);
}

void TestTwCacheTweets::idWarnings()
{
    Fixture f;
    QVERIFY(f.open());
    QCOMPARE(f.cache->updateTweet(
                 QVariantMap { { "id", "12" }, { "id_str", "12" }, { "text", "a" } }, false),
        TwCache::Inserted);
    // Without id_str, "id" becomes the row id and a warning is logged; ignoreMessage makes the
    // test fail if that warning is missing.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("No id_str, using: 13"));
    QCOMPARE(f.cache->updateTweet(QVariantMap { { "id", "13" }, { "text", "b" } }, false),
        TwCache::Inserted);
    // When id and id_str differ, id_str wins, so the rows come out as 12, 13 and 15, and 14 is
    // never stored.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("id != id_str: 14, 15"));
    QCOMPARE(f.cache->updateTweet(QVariantMap { { "id", "14" }, { "id_str", "15" } }, false),
        TwCache::Inserted);
    QCOMPARE(scalar(f.path(), "SELECT group_concat(id) FROM (SELECT id FROM tweet ORDER BY id)")
                 .toString(),
        QStringLiteral("12,13,15"));
}

void TestTwCacheTweets::entitiesAreNotDuplicated()
{
    Fixture f;
    QVERIFY(f.open());
    // Tag a is written once, b twice and c once. The entities table must hold three rows, not
    // four, and a must stay even though the second write no longer lists it.
    const QVariantMap a { { "indices", QVariantList { "0", "5" } }, { "text", "cats" } };
    const QVariantMap b { { "indices", QVariantList { "6", "10" } }, { "text", "dogs" } };
    const QVariantMap c { { "indices", QVariantList { "11", "15" } }, { "text", "owls" } };
    QVariantMap tweet { { "id_str", "100" }, { "id", "100" }, { "text", "#cats #dogs" },
        { "entities", QVariantMap { { "hashtags", QVariantList { a, b } } } } };
    QCOMPARE(f.cache->updateTweet(tweet, false), TwCache::Inserted);
    tweet.insert("entities", QVariantMap { { "hashtags", QVariantList { b, c } } });
    QCOMPARE(f.cache->updateTweet(tweet, false), TwCache::Updated);
    // Ordering by rowid shows c appended after the rows of the first write.
    QCOMPARE(scalar(f.path(),
                 "SELECT group_concat(text) FROM (SELECT text FROM entities ORDER BY rowid)")
                 .toString(),
        QStringLiteral("cats,dogs,owls"));
    // Indices are stored as comma-joined text, e.g. {"6","10"} becomes "6,10".
    QCOMPARE(scalar(f.path(), "SELECT indices FROM entities WHERE text = 'dogs'").toString(),
        QStringLiteral("6,10"));
}

void TestTwCacheTweets::placeStoredOnceWithFourCorners()
{
    Fixture f;
    QVERIFY(f.open());
    // The ring has five points, but the read-back box must hold four, and corner 3 has y 8.5, so
    // the fifth point is the one dropped.
    const QVariantList ring { QVariantList { "1.5", "2.5" }, QVariantList { "3.5", "4.5" },
        QVariantList { "5.5", "6.5" }, QVariantList { "7.5", "8.5" },
        QVariantList { "9.5", "10.5" } };
    const QVariantMap city { { "id", "c1" }, { "name", "City" },
        { "attributes", QVariantMap { { "street_address", "1 Main St" } } },
        { "contained_within",
            QVariantList { QVariantMap { { "id", "s1" }, { "name", "State" } } } },
        { "bounding_box",
            QVariantMap {
                { "type", "Polygon" }, { "coordinates", QVariantList { QVariant(ring) } } } } };
    QCOMPARE(f.cache->updatePlace(city), TwCache::Inserted);
    // A second write of an existing place id changes nothing and returns NotModified, so the name
    // stays "City".
    QCOMPARE(f.cache->updatePlace(QVariantMap { { "id", "c1" }, { "name", "Renamed" } }),
        TwCache::NotModified);
    QVariantMap read;
    QVERIFY(f.cache->getPlace("c1", &read));
    QCOMPARE(read.value("name").toString(), QStringLiteral("City"));
    QCOMPARE(read.value("attributes").toMap().value("street_address").toString(),
        QStringLiteral("1 Main St"));
    QCOMPARE(read.value("contained_within").toList().value(0).toMap().value("name").toString(),
        QStringLiteral("State"));
    const QVariantList corners
        = read.value("bounding_box").toMap().value("coordinates").toList().value(0).toList();
    QCOMPARE(corners.size(), 4);
    QCOMPARE(corners.at(3).toList().value(1).toDouble(), 8.5);
    QVariantMap none;
    // An unknown place id still returns true and leaves the map empty.
    QVERIFY(f.cache->getPlace("nowhere", &none));
    QVERIFY(none.isEmpty());
}

void TestTwCacheTweets::deleteTweetClearsReferences()
{
    Fixture f;
    QVERIFY(f.open());
    const QVariantMap original { { "id_str", "500" }, { "id", "500" }, { "text", "original" } };
    // Tweet 600 retweets 500 and also names 500 as current_user_retweet, so deleting 500 must
    // clear both references.
    const QVariantMap retweet { { "id_str", "600" }, { "id", "600" }, { "text", "RT original" },
        { "retweeted_status", original },
        { "current_user_retweet", QVariantMap { { "id", "500" }, { "id_str", "500" } } } };
    // A timeline write reports Updated for the whole batch; 500 ends up in two timelines, and both
    // rows must go.
    QCOMPARE(f.cache->updateTimeline({ retweet, original }, TimelineType::HomeTimeline, {}),
        TwCache::Updated);
    QCOMPARE(f.cache->updateTimeline({ original }, TimelineType::MentionsTimeline, {}),
        TwCache::Updated);
    QVERIFY(f.cache->deleteTweet("500"));
    QCOMPARE(scalar(f.path(), "SELECT count(*) FROM timeline WHERE tweet_id = '500'").toInt(), 0);
    // The cleared links read back as empty text.
    QCOMPARE(
        scalar(f.path(), "SELECT retweet_id FROM tweet WHERE id = '600'").toString(), QString());
    QCOMPARE(
        scalar(f.path(), "SELECT current_user_retweet_id FROM tweet WHERE id = '600'").toString(),
        QString());
    QVariantMap read;
    // Tweet 600 itself survives the delete, but now reads back without a nested retweet.
    QVERIFY(f.cache->getTweet("600", &read, true, false));
    QVERIFY(!read.contains("retweeted_status"));
}

void TestTwCacheTweets::unknownTweetLeavesMapEmpty()
{
    Fixture f;
    QVERIFY(f.open());
    QVariantMap read;
    // An unknown id returns true with an empty map, and a null output pointer is accepted too.
    QVERIFY(f.cache->getTweet("404", &read, true, true));
    QVERIFY(read.isEmpty());
    QVERIFY(f.cache->getTweet("404", nullptr, true, true));
}

void TestTwCacheTweets::nullMembersStoreNothingExtra()
{
    Fixture f;
    QVERIFY(f.open());
    // Null members must not create extra rows; in particular, a null place writes nothing to the
    // place table.
    const QVariantMap tweet { { "id", "31" }, { "id_str", "31" }, { "text", "t" },
        { "retweeted_status", QVariant() }, { "place", QVariant() },
        { "coordinates", QVariant() } };
    QCOMPARE(f.cache->updateTweet(tweet, false), TwCache::Inserted);
    QCOMPARE(scalar(f.path(), "SELECT count(*) FROM tweet").toInt(), 1);
    QCOMPARE(scalar(f.path(), "SELECT count(*) FROM place").toInt(), 0);
}

void TestTwCacheTweets::messageKeepsNamesOfUnstoredUsers()
{
    Fixture f;
    QVERIFY(f.open());
    const QVariantMap message
        = fixtureList("direct_messages/get_direct_messages.json").first().toMap();
    // With true as the second argument, no user rows are stored, but the sender and recipient
    // screen names must still read back from the message row.
    QCOMPARE(f.cache->updateTweet(message, true), TwCache::Inserted);
    QCOMPARE(scalar(f.path(), "SELECT count(*) FROM user").toInt(), 0);
    QVariantMap read;
    QVERIFY(f.cache->getTweet(message.value("id_str").toString(), &read, true, false));
    QCOMPARE(read.value("recipient_screen_name").toString(),
        message.value("recipient").toMap().value("screen_name").toString());
    QCOMPARE(read.value("sender_screen_name").toString(),
        message.value("sender").toMap().value("screen_name").toString());
    QCOMPARE(read.value("text").toString(), message.value("text").toString());
}

namespace {
// Builds a minimal tweet with equal id and id_str and text "tweet <id>"; entries in extra override
// or add members, e.g. a nested retweeted_status.
QVariantMap tweetMap(const QString& id, const QVariantMap& extra = QVariantMap())
{
    QVariantMap tweet { { "id", id }, { "id_str", id }, { "text", "tweet " + id } };
    for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
        tweet.insert(it.key(), it.value());
    return tweet;
}

// contained_within is only set when containers are given, so a place without containers has no
// such member at all.
QVariantMap placeMap(const QString& id, const QVariantList& containers = QVariantList())
{
    QVariantMap place { { "id", id }, { "name", "place " + id }, { "place_type", "city" } };
    if (!containers.isEmpty())
        place.insert("contained_within", containers);
    return place;
}

// How many "retweeted_status" levels, and how many "contained_within" levels below the
// tweet's place, a read map holds.
int retweetLevels(const QVariantMap& tweet)
{
    const QVariantMap inner = tweet.value("retweeted_status").toMap();
    return inner.isEmpty() ? 0 : 1 + retweetLevels(inner);
}

int containerLevels(const QVariantMap& place)
{
    // Only the first container of each level is followed.
    const QVariantMap inner = place.value("contained_within").toList().value(0).toMap();
    return inner.isEmpty() ? 0 : 1 + containerLevels(inner);
}
} // namespace

// Each row gives a timeline to store, optional SQL that is run on the file after storing, and the
// expected depth of retweets and containers in the read-back maps.
void TestTwCacheTweets::cyclesEndWhenRead_data()
{
    QTest::addColumn<QVariantList>("timeline");
    // Run on the file after storing: a cycle as an older version could have written it.
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("retweets");
    QTest::addColumn<int>("containers");

    // Tweet 700 retweeting itself is stored without the link, so no retweet level reads back.
    const QVariantMap self = tweetMap("700", { { "retweeted_status", tweetMap("700") } });
    QTest::newRow("tweet retweeting itself") << QVariantList { self } << "" << 0 << 0;
    // The link is forced onto the row afterwards, and the reader must stop after one level.
    QTest::newRow("tweet row naming itself")
        << QVariantList { tweetMap("700") } << "UPDATE tweet SET retweet_id = id" << 1 << 0;
    // 702 retweets 701, which retweets 702; reading 702 must show exactly one level.
    const QVariantMap a = tweetMap("702",
        { { "retweeted_status", tweetMap("701", { { "retweeted_status", tweetMap("702") } }) } });
    QTest::newRow("two tweets naming each other")
        << QVariantList { a, tweetMap("701") } << "" << 1 << 0;
    // p1 inside p1 is stored without its container, so there are zero levels.
    const QVariantMap inItself
        = tweetMap("703", { { "place", placeMap("p1", { placeMap("p1") }) } });
    QTest::newRow("place inside itself") << QVariantList { inItself } << "" << 0 << 0;
    QTest::newRow("place row inside itself")
        << QVariantList { tweetMap("703", { { "place", placeMap("p1") } }) }
        << "UPDATE place SET contained_within_id = id" << 0 << 0;
    const QVariantMap crossed
        = tweetMap("704", { { "place", placeMap("p1", { placeMap("p2", { placeMap("p1") }) }) } });
    // Stored containers first: the inner copy of p1 is stored without its container.
    QTest::newRow("places inside each other") << QVariantList { crossed } << "" << 0 << 0;
    // The chain p1 to p5 gives four container levels. The SQL then links p5 back to p1, and
    // reading must still end after four.
    const QVariantMap chain = tweetMap("705",
        { { "place",
            placeMap("p1",
                { placeMap(
                    "p2", { placeMap("p3", { placeMap("p4", { placeMap("p5") }) }) }) }) } });
    QTest::newRow("long container chain")
        << QVariantList { chain } << "UPDATE place SET contained_within_id = 'p1' WHERE id = 'p5'"
        << 0 << 4;
}

void TestTwCacheTweets::cyclesEndWhenRead()
{
    QFETCH(QVariantList, timeline);
    QFETCH(QString, damage);
    QFETCH(int, retweets);
    QFETCH(int, containers);
    Fixture f;
    QVERIFY(f.open());
    // Storing must end the cycles before they reach the file, so neither table holds a row that
    // points at itself.
    QCOMPARE(f.cache->updateTimeline(timeline, TimelineType::HomeTimeline, {}), TwCache::Updated);
    // Nothing stored refers to itself.
    QCOMPARE(scalar(f.path(), "SELECT count(*) FROM tweet WHERE retweet_id = id").toInt(), 0);
    QCOMPARE(
        scalar(f.path(), "SELECT count(*) FROM place WHERE contained_within_id = id").toInt(), 0);
    // The damage SQL runs while the cache is open, straight on the file.
    if (!damage.isEmpty())
        rows(f.path(), damage);

    QVariantList read;
    QVERIFY(f.cache->getTimeline(&read, TimelineType::HomeTimeline, {}));
    QCOMPARE(read.size(), timeline.size());
    const QVariantMap first = read.first().toMap();
    QCOMPARE(first.value("id").toString(), timeline.first().toMap().value("id_str").toString());
    // The same depths are checked through getTimeline, getTweet and getPlace.
    QCOMPARE(retweetLevels(first), retweets);
    QCOMPARE(containerLevels(first.value("place").toMap()), containers);

    QVariantMap tweet;
    QVERIFY(f.cache->getTweet(first.value("id").toString(), &tweet, true, true));
    QCOMPARE(retweetLevels(tweet), retweets);
    const QString placeId = first.value("place_id").toString();
    // Tweets without a place have an empty place_id, and for them the place reader is not called.
    if (!placeId.isEmpty()) {
        QVariantMap place;
        QVERIFY(f.cache->getPlace(placeId, &place));
        QCOMPARE(containerLevels(place), containers);
    }
}

void TestTwCacheTweets::structuredColumnsRoundTrip_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("value");
    // The values cover lists of ids, a list of user maps containing a bool and a null, an empty
    // list, null, a point map, a bare list, and text that starts like JSON but must come back
    // unchanged as text.
    const QVariantMap point { { "type", "Point" },
        { "coordinates", QVariantList { "-122.4194", "37.7749" } } };
    QTest::newRow("contributors: ids")
        << "contributors" << QVariant(QVariantList { "819797", "12", "783214" });
    QTest::newRow("contributors: users")
        << "contributors"
        << QVariant(QVariantList { QVariantMap { { "id", "12" }, { "id_str", "12" },
               { "screen_name", "jack" }, { "verified", true }, { "url", QVariant() } } });
    QTest::newRow("contributors: empty list") << "contributors" << QVariant(QVariantList());
    QTest::newRow("contributors: null") << "contributors" << QVariant();
    QTest::newRow("coordinates: service object") << "coordinates" << QVariant(point);
    QTest::newRow("coordinates: bare list")
        << "coordinates" << QVariant(QVariantList { "1.5", "2.5" });
    QTest::newRow("coordinates: null") << "coordinates" << QVariant();
    QTest::newRow("geo: service object")
        << "geo"
        << QVariant(QVariantMap {
               { "type", "Point" }, { "coordinates", QVariantList { "37.7749", "-122.4194" } } });
    QTest::newRow("geo: text that looks like JSON") << "geo" << QVariant("[not json");
}

void TestTwCacheTweets::structuredColumnsRoundTrip()
{
    QFETCH(QString, column);
    QFETCH(QVariant, value);
    Fixture f;
    QVERIFY(f.open());
    const QVariantMap tweet = tweetMap("800", { { column, value } });
    QCOMPARE(f.cache->updateTweet(tweet, false), TwCache::Inserted);
    QVariantMap read;
    QVERIFY(f.cache->getTweet("800", &read, false, false));
    // QVariant comparison checks type as well as content, so ids must come back as strings and
    // null as null.
    QCOMPARE(read.value(column), value);
    // A second write of the same tweet (an update) keeps it too.
    QCOMPARE(f.cache->updateTweet(tweet, false), TwCache::Updated);
    read.clear();
    QVERIFY(f.cache->getTweet("800", &read, false, false));
    QCOMPARE(read.value(column), value);
}

void TestTwCacheTweets::structuredColumnsOfOlderFiles_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QVariant>("expected");
    // Text of two numbers separated by a space reads back as a Point map, with the numbers kept as
    // strings in the same order.
    QTest::newRow("point as two numbers")
        << "coordinates"
        << "-122.4194 37.7749"
        << QVariant(QVariantMap {
               { "type", "Point" }, { "coordinates", QVariantList { "-122.4194", "37.7749" } } });
    // Any other text, including empty or unparseable JSON, reads back unchanged as a string.
    QTest::newRow("other coordinates text") << "coordinates"
                                            << "north pole" << QVariant("north pole");
    QTest::newRow("empty text") << "contributors"
                                << "" << QVariant("");
    QTest::newRow("broken JSON") << "contributors"
                                 << "[12, 13" << QVariant("[12, 13");
    QTest::newRow("plain text") << "geo"
                                << "somewhere" << QVariant("somewhere");
    // JSON written by another writer is converted: numbers become strings, while true and null
    // keep their types.
    QTest::newRow("numbers of another writer")
        << "contributors"
        << "[12,1.5,true,null]" << QVariant(QVariantList { "12", "1.5", true, QVariant() });
}

// Rows written before lists were kept hold plain text in these columns: it reads back.
void TestTwCacheTweets::structuredColumnsOfOlderFiles()
{
    QFETCH(QString, column);
    QFETCH(QString, stored);
    QFETCH(QVariant, expected);
    Fixture f;
    QVERIFY(f.open());
    QCOMPARE(f.cache->updateTweet(tweetMap("801"), false), TwCache::Inserted);
    // The cache is closed before the raw UPDATE and reopened afterwards, so the read goes through
    // a fresh TwCache on the changed file.
    f.cache.reset();
    rows(f.path(),
        QStringLiteral("UPDATE tweet SET %1 = '%2' WHERE id = '801'").arg(column, stored));
    // This confirms that the column really holds the raw text before the cache reads it.
    QCOMPARE(
        scalar(f.path(), "SELECT " + column + " FROM tweet WHERE id = '801'").toString(), stored);
    QVERIFY(f.open());
    QVariantMap read;
    QVERIFY(f.cache->getTweet("801", &read, false, false));
    QCOMPARE(read.value(column), expected);
}

void TestTwCacheTweets::placeAttributesRoundTrip_data()
{
    QTest::addColumn<QString>("olderText"); // what an older file holds instead, or null
    QTest::addColumn<QVariantMap>("attributes");
    // A null olderText leaves the stored value alone; any other text replaces the stored
    // attributes before reading.
    QTest::newRow("every attribute")
        << QString()
        << QVariantMap { { "street_address", "Mannerheimintie 1" }, { "locality", "Helsinki" },
               { "phone", "+358 9 123" }, { "twitter", "helsinki" } };
    QTest::newRow("none") << QString() << QVariantMap();
    // Plain text in the column reads back as the street address.
    QTest::newRow("older file: street address")
        << "1 Main St" << QVariantMap { { "street_address", "1 Main St" } };
    // Empty text reads back as an empty map.
    QTest::newRow("older file: nothing") << "" << QVariantMap();
}

void TestTwCacheTweets::placeAttributesRoundTrip()
{
    QFETCH(QString, olderText);
    QFETCH(QVariantMap, attributes);
    Fixture f;
    QVERIFY(f.open());
    QCOMPARE(f.cache->updatePlace(
                 QVariantMap { { "id", "a1" }, { "name", "Here" }, { "attributes", attributes } }),
        TwCache::Inserted);
    // isNull, not isEmpty, is checked, so the empty-string row still rewrites the column.
    if (!olderText.isNull()) {
        f.cache.reset();
        rows(f.path(), "UPDATE place SET attributes = '" + olderText + "' WHERE id = 'a1'");
        QVERIFY(f.open());
    }
    QVariantMap read;
    QVERIFY(f.cache->getPlace("a1", &read));
    QCOMPARE(read.value("attributes").toMap(), attributes);
}

void TestTwCacheTweets::statementTextIsLogged()
{
    Fixture f;
    QVERIFY(f.open());
    {
        // The capture records debug output only while this scope is open; the insert and update of
        // tweet 900 both happen inside it.
        LogCapture capture(Tw::TwLogDebug);
        QCOMPARE(f.cache->updateTweet(tweetMap("900"), true), TwCache::Inserted);
        QCOMPARE(f.cache->updateTweet(tweetMap("900"), true), TwCache::Updated);
    }
    const QString all = LogCapture::lines().join('\n');
    // Each statement's SQL must be logged with the method name as prefix, for both the insert and
    // the update path.
    QVERIFY2(all.contains("updateTweet: INSERT INTO tweet ("), qPrintable(all));
    QVERIFY2(all.contains("updateTweet: UPDATE tweet SET "), qPrintable(all));
}

QTEST_GUILESS_MAIN(TestTwCacheTweets)
#include "tst_twcachetweets.moc"
