// A tweet, a user or a direct message read from the cache has the keys and the value types
// of the same record as the service delivered it: an application must not care which way
// a record arrived. Every fixture kind is stored the way the client stores it and read back
// the way the client reads it; each key an application may rely on is then compared, type
// and value, with the decoded reply.

#include "cache/cacheschema.h"
#include "cachetestsupport.h"

using namespace Tw;

using namespace CacheTest;

namespace {

// The keys documented for applications come from the schema table (CacheSchema::documentedKeys);
// entities come in lists by kind.
const QStringList kEntityKinds { "hashtags", "urls", "user_mentions", "media" };

// Formats a value as its type name followed by its text. An invalid QVariant has no type name and
// shows as "null" with empty text, so a null and an empty string print differently in a failure
// report.
QString describe(const QVariant& value)
{
    return QStringLiteral("%1 %2").arg(
        QLatin1String(value.typeName() ? value.typeName() : "null"), value.toString());
}

// Records every difference instead of stopping at the first, so one run shows them all.
struct Comparison {
    // Gathers full paths such as "<id>.user.screen_name: …"; the test reports at most the first
    // 20.
    QStringList differences;

    // A key the service reply lacks is skipped, because there is nothing to match. A key the reply
    // has but the cache lacks is reported, and the lookup moves on without comparing. Each path
    // passed in ends with a dot, so path + key reads as a dotted path.
    void keys(const QVariantMap& net, const QVariantMap& cached, const QStringList& keys,
        const QString& path)
    {
        for (const QString& key : keys) {
            if (!net.contains(key))
                continue;
            if (!cached.contains(key)) {
                differences << path + key + QStringLiteral(": missing from the cache");
                continue;
            }
            value(net.value(key), cached.value(key), path + key);
        }
    }

    // The exception applies only to the record's own `.name`, `.description` and `.location`, and
    // only when the reply held null and the cache gives an empty QString. Paths under entities
    // never qualify.
    void value(const QVariant& net, const QVariant& cached, const QString& path)
    {
        // The enciphered texts of a user cannot tell null from empty once stored: both
        // read back as an empty text.
        static const QStringList enciphered { ".name", ".description", ".location" };
        for (const QString& suffix : enciphered) {
            if (path.endsWith(suffix) && !path.contains(QLatin1String("entities")) && !net.isValid()
                && cached.userType() == QMetaType::QString && cached.toString().isEmpty())
                return;
        }
        // The type is checked as well as equality, because QVariant equality can hold across types
        // after conversion: text "12" and the number 12 would otherwise pass.
        if (net.userType() != cached.userType() || net != cached)
            differences << QStringLiteral("%1: network %2, cache %3")
                               .arg(path, describe(net), describe(cached));
    }

    // Only kinds present in the reply are checked. On a count mismatch, one difference is reported
    // for that kind and its items are not compared. Otherwise item i is compared with item i, so
    // the cache must keep each list in the reply's order.
    void entities(const QVariantMap& net, const QVariantMap& cached, const QString& path)
    {
        for (const QString& kind : kEntityKinds) {
            if (!net.contains(kind))
                continue;
            const QVariantList netItems = net.value(kind).toList();
            const QVariantList cachedItems = cached.value(kind).toList();
            if (netItems.size() != cachedItems.size()) {
                differences << QStringLiteral("%1%2: %3 items from the network, %4 from the cache")
                                   .arg(path, kind)
                                   .arg(netItems.size())
                                   .arg(cachedItems.size());
                continue;
            }
            for (int i = 0; i < netItems.size(); ++i)
                keys(netItems.at(i).toMap(), cachedItems.at(i).toMap(),
                    CacheSchema::valueKeys(CacheSchema::EntityRecord),
                    QStringLiteral("%1%2[%3].").arg(path, kind).arg(i));
        }
    }

    // The record's own keys, then each record it refers to. Only the outermost record of
    // an answer carries its entities; the records it refers to (a retweeted tweet, a
    // user's last tweet) carry their own fields and author.
    void record(CacheSchema::Record kind, const QVariantMap& net, const QVariantMap& cached,
        const QString& path, bool outermost)
    {
        // A documented key with a negative record field is a plain value, already covered by
        // `valueKeys`. Other keys name a nested record to descend into.
        keys(net, cached, CacheSchema::valueKeys(kind), path);
        const QVector<CacheSchema::DocumentedKey> documented = CacheSchema::documentedKeys(kind);
        for (const CacheSchema::DocumentedKey& key : documented) {
            if (key.record < 0)
                continue;
            const QVariantMap netValue = net.value(key.name).toMap();
            const QVariantMap cachedValue = cached.value(key.name).toMap();
            const QString inner = path + key.name + QLatin1Char('.');
            if (key.record == CacheSchema::EntityRecord) {
                if (outermost && net.contains(key.name))
                    entities(netValue, cachedValue, inner);
            } else if (netValue.contains("id_str") || netValue.contains("id")) {
                record(CacheSchema::Record(key.record), netValue, cachedValue, inner, false);
            }
        }
    }
};

// Reads the stream fixture one line at a time. Blank lines, lines that fail to decode, and decoded
// lines whose first value has no "text" key are left out. If the file cannot be opened, qFatal
// aborts the whole run.
QVariantList streamTweets()
{
    QFile file(QStringLiteral(QN_FIXTURES_DIR "/service/stream_statuses.jsonl"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing stream fixture");
    QVariantList tweets;
    for (const QByteArray& line : file.readAll().split('\n')) {
        QVariantList decoded;
        if (!line.trimmed().isEmpty() && Tw::JsonDecoder::decode(line, &decoded)
            && decoded.value(0).toMap().contains("text"))
            tweets << decoded.value(0);
    }
    return tweets;
}

// Any name ending in .jsonl reads the one stream fixture. A non-empty member takes that list out
// of an object reply, such as the "statuses" of a search. Otherwise the fixture must be a
// top-level list.
QVariantList records(const QString& fixture, const QString& member)
{
    if (fixture.endsWith(QLatin1String(".jsonl")))
        return streamTweets();
    if (!member.isEmpty())
        return CacheTest::fixture(fixture).toMap().value(member).toList();
    return fixtureList(fixture);
}

// Records are matched by `id_str` text; a record without it gives an empty id.
QString idOf(const QVariant& record)
{
    return record.toMap().value("id_str").toString();
}

} // namespace

class TestTwCacheShape : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cacheAnswersTheNetworkShape_data();
    void cacheAnswersTheNetworkShape();
    void storedValuesReadAsTheServiceTypes_data();
    void storedValuesReadAsTheServiceTypes();
};

// `kind` chooses which branch stores and reads the records, and `box` chooses the timeline. User
// rows pass 0, which the user branch never reads. Several single-status rows reuse the home
// timeline; each row opens its own Fixture, so they never share stored data.
void TestTwCacheShape::cacheAnswersTheNetworkShape_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("member");
    QTest::addColumn<int>("box");

    const int home = TimelineType::HomeTimeline;
    QTest::newRow("home timeline") << "tweet"
                                   << "get_home_timeline.json"
                                   << "" << home;
    QTest::newRow("mentions") << "tweet"
                              << "get_mentions.json"
                              << "" << int(TimelineType::MentionsTimeline);
    QTest::newRow("user timeline") << "tweet"
                                   << "get_user_timeline.json"
                                   << "" << home;
    QTest::newRow("favourites") << "tweet"
                                << "get_favorites.json"
                                << "" << int(TimelineType::Favorites);
    QTest::newRow("retweets of me") << "tweet"
                                    << "get_retweets_of_me.json"
                                    << "" << int(TimelineType::RetweetsOfMe);
    QTest::newRow("list timeline") << "tweet"
                                   << "get_list_timeline.json"
                                   << "" << home;
    QTest::newRow("searched tweets") << "tweet"
                                     << "get_search.json"
                                     << "statuses" << int(TimelineType::TweetsSearch);
    QTest::newRow("one status") << "tweet"
                                << "get_status.json"
                                << "" << home;
    QTest::newRow("status with place") << "tweet"
                                       << "get_status_with_place.json"
                                       << "" << home;
    QTest::newRow("posted status") << "tweet"
                                   << "post_update.json"
                                   << "" << home;
    QTest::newRow("posted status with place") << "tweet"
                                              << "post_update_with_place.json"
                                              << "" << home;
    QTest::newRow("retweet") << "tweet"
                             << "post_retweet.json"
                             << "" << home;
    QTest::newRow("favourite created") << "tweet"
                                       << "post_create_favorite.json"
                                       << "" << home;
    QTest::newRow("stream tweets") << "tweet"
                                   << "stream_statuses.jsonl"
                                   << "" << home;
    QTest::newRow("received messages") << "message"
                                       << "direct_messages/get_direct_messages.json"
                                       << "" << int(TimelineType::DmReceived);
    QTest::newRow("sent messages") << "message"
                                   << "direct_messages/get_sent_direct_messages.json"
                                   << "" << int(TimelineType::DmSent);
    QTest::newRow("user") << "user"
                          << "get_user.json"
                          << "" << 0;
    QTest::newRow("account") << "user"
                             << "verify_credentials.json"
                             << "" << 0;
    QTest::newRow("users lookup") << "user"
                                  << "users_lookup.json"
                                  << "" << 0;
    QTest::newRow("users search") << "user"
                                  << "get_users_search.json"
                                  << "" << 0;
    QTest::newRow("blocked users") << "user"
                                   << "get_blocks_0.json"
                                   << "users" << 0;
    QTest::newRow("block created") << "user"
                                   << "post_blocks_create.json"
                                   << "" << 0;
    QTest::newRow("suggested users") << "user"
                                     << "get_user_suggestion.json"
                                     << "users" << 0;
}

void TestTwCacheShape::cacheAnswersTheNetworkShape()
{
    QFETCH(QString, kind);
    QFETCH(QString, fixture);
    QFETCH(QString, member);
    QFETCH(int, box);
    Fixture f;
    QVERIFY(f.open());
    const QVariantList net = records(fixture, member);
    // An empty fixture would leave nothing to compare and pass without checking anything.
    QVERIFY(!net.isEmpty());

    Comparison comparison;
    if (kind == QLatin1String("user")) {
        // All users are stored before any is read, so a later update cannot change a user that was
        // already compared. Each is read back by screen name.
        for (const QVariant& user : net)
            QVERIFY(f.cache->updateUser(user.toMap(), QDateTime::currentDateTime())
                != TwCache::UpdateFailed);
        for (const QVariant& user : net) {
            const QVariantMap map = user.toMap();
            QVariantMap cached;
            QVERIFY(f.cache->getUser(map.value("screen_name").toString(), &cached, true));
            comparison.record(CacheSchema::UserRecord, map, cached,
                map.value("screen_name").toString() + QLatin1Char('.'), true);
        }
    } else {
        const auto type = TimelineType::TimelineType(box);
        // include_entities is given when writing and when reading. Without it, the read omits
        // `entities` and every entity comparison would report missing lists.
        const QMap<QString, QString> args { { "include_entities", "true" } };
        QVERIFY(f.cache->updateTimeline(net, type, args) != TwCache::UpdateFailed);
        QVariantList read;
        QVERIFY(f.cache->getTimeline(&read, type, args));
        // The read records are indexed by id, so the timeline's order need not match the reply's
        // order.
        QHash<QString, QVariantMap> cached;
        for (const QVariant& record : qAsConst(read))
            cached.insert(idOf(record), record.toMap());
        for (const QVariant& record : net) {
            const QString id = idOf(record);
            QVERIFY2(cached.contains(id), qPrintable(id));
            comparison.record(kind == QLatin1String("message") ? CacheSchema::MessageRecord
                                                               : CacheSchema::TweetRecord,
                record.toMap(), cached.value(id), id + QLatin1Char('.'), true);
        }
    }
    // The message is capped at 20 differences so one broken mapping does not flood the log.
    QVERIFY2(comparison.differences.isEmpty(),
        qPrintable(comparison.differences.mid(0, 20).join(QLatin1Char('\n'))));
}

// The read conversion on its own: what SQLite hands back for each stored form.
void TestTwCacheShape::storedValuesReadAsTheServiceTypes_data()
{
    // Every row stores a copy of `base` (with `id` given as text "700") plus one key, and then
    // checks one key of the tweet read back by id 700.
    QTest::addColumn<QVariantMap>("tweet");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("expected");

    const QVariantMap base { { "id", "700" }, { "id_str", "700" }, { "text", "t" } };
    auto with = [&](const QString& key, const QVariant& value) {
        QVariantMap tweet = base;
        tweet.insert(key, value);
        return tweet;
    };
    QTest::newRow("false stays a bool")
        << with("favorited", false) << "favorited" << QVariant(false);
    QTest::newRow("true stays a bool") << with("retweeted", true) << "retweeted" << QVariant(true);
    QTest::newRow("null boolean stays null")
        << with("truncated", QVariant()) << "truncated" << QVariant();
    QTest::newRow("count stays text")
        << with("retweet_count", "12") << "retweet_count" << QVariant("12");
    QTest::newRow("null reference stays null")
        << with("in_reply_to_status_id", QVariant()) << "in_reply_to_status_id" << QVariant();
    // The reference is stored from `in_reply_to_status_id`, and the `_str` key must appear beside
    // it holding the same twenty-digit text.
    QTest::newRow("reference twin beside it")
        << with("in_reply_to_status_id", "18446744073709551615") << "in_reply_to_status_id_str"
        << QVariant("18446744073709551615");
    QTest::newRow("id twin beside it") << base << "id_str" << QVariant("700");
}

void TestTwCacheShape::storedValuesReadAsTheServiceTypes()
{
    QFETCH(QVariantMap, tweet);
    QFETCH(QString, key);
    QFETCH(QVariant, expected);
    Fixture f;
    QVERIFY(f.open());
    QVERIFY(f.cache->updateTweet(tweet, true) != TwCache::UpdateFailed);
    QVariantMap read;
    QVERIFY(f.cache->getTweet("700", &read, true, false));
    // Presence is checked first because QVariantMap::value on an absent key returns an invalid
    // QVariant. Without this check, the null rows would pass even when the key was never written.
    QVERIFY(read.contains(key));
    // The types are compared apart from the values because QVariant equality converts: a read-back
    // integer 12 would equal "12", and the count row would pass.
    QCOMPARE(read.value(key).userType(), expected.userType());
    QCOMPARE(read.value(key), expected);
}

QTEST_GUILESS_MAIN(TestTwCacheShape)
#include "tst_twcacheshape.moc"
