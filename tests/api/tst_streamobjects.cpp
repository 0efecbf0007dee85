// Classification of user-stream objects, fed straight into the API layer's stream slot.

#include "api/streamevent.h"
#include "api/twitterapi_p.h"
#include "apirecorder.h"
#include "twitterapi.h"

#include <QtTest/QtTest>

namespace {

// The account id that init() gives the API; a tweet whose mentions name this id is a candidate
// mention.
const char kAccount[] = "1000";

// Builds one stream line holding a tweet, with each id in both numeric and string form. authorId
// adds a user object. mentionedId adds a mentions list whose first entry is always id 7, so
// matching the account has to look past the first entry. The trailing CRLF follows the line
// framing of stream messages.
QByteArray tweet(const char* id, const char* authorId, const char* mentionedId = nullptr)
{
    QByteArray text = "{\"id\":" + QByteArray(id) + ",\"id_str\":\"" + id + "\",\"text\":\"hello\"";
    if (authorId)
        text += ",\"user\":{\"id\":" + QByteArray(authorId) + ",\"id_str\":\"" + authorId + "\"}";
    if (mentionedId)
        text += ",\"entities\":{\"user_mentions\":[{\"id\":7,\"id_str\":\"7\"},{\"id\":"
            + QByteArray(mentionedId) + ",\"id_str\":\"" + mentionedId + "\"}]}";
    return text + "}\r\n";
}

} // namespace

using Objects = QList<QByteArray>;
using Kinds = QList<int>;

class TestStreamObjects : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void classification_data();
    void classification();
    void friendIdsKeepTheirDigits();
    void deletedTweetBookkeeping();
    void deletedTweetsForgetTheOldestBeyondTheBound();
    void scrubbedGeoBookkeeping();
    void scrubbedGeoHiddenOnDelivery();
    void everyKind_data();
    void everyKind();
    void publicStreamKeepsNoBookkeeping();

private:
    // Invokes the private stream slot directly and synchronously, as the stream transport would do
    // for one message. The default id 3 is never registered through openPublicStream, so a message
    // sent with it is handled as the user stream.
    void feed(const QByteArray& object, int streamId = 3)
    {
        QVERIFY(QMetaObject::invokeMethod(m_api, "onStreamResponse", Qt::DirectConnection,
            Q_ARG(QByteArray, object), Q_ARG(int, streamId)));
    }
    //! Makes \a id the id of an open public stream, as startPublicStream() does.
    void openPublicStream(int id) { Tw::TwitterApiPrivate::get(m_api)->publicStreams.insert(id); }
    // Keeps only the first argument of each streamObjectReceived emission, which is the kind, so
    // sequences compare as short lists.
    Kinds kinds(QSignalSpy& spy) const
    {
        Kinds result;
        for (const QList<QVariant>& args : spy)
            result << args.at(0).toInt();
        return result;
    }

    Tw::TwitterApi* m_api = nullptr;
};

// Each test function gets a fresh API, so friend lists, remembered deletions and scrubbed geo from
// one test cannot affect the next.
void TestStreamObjects::init()
{
    registerApiMetaTypes();
    // Arguments in order: access token, token secret, consumer key, consumer secret, account id.
    m_api = new Tw::TwitterApi(QStringLiteral("token"), QStringLiteral("secret"),
        QStringLiteral("ckey"), QStringLiteral("csecret"), QLatin1String(kAccount));
}

void TestStreamObjects::cleanup()
{
    delete m_api;
    m_api = nullptr;
}

void TestStreamObjects::classification_data()
{
    // Each row feeds its objects in order to the user stream and expects exactly the listed kinds,
    // in emission order.
    QTest::addColumn<Objects>("objects");
    QTest::addColumn<Kinds>("expected");

    using namespace StreamObjectType;
    // Fed first by some rows, so that author 2 counts as a friend and author 9 does not.
    const QByteArray friends = "{\"friends\":[1,2,3]}\r\n";

    QTest::newRow("friends") << Objects { friends } << Kinds { Friends };
    QTest::newRow("direct message")
        << Objects { "{\"direct_message\":{\"id\":5,\"text\":\"hi\"}}" } << Kinds { DirectMessage };
    QTest::newRow("favorite") << Objects { "{\"event\":\"favorite\",\"target_object\":{}}" }
                              << Kinds { Favorite };
    QTest::newRow("unfavorite") << Objects { "{\"event\":\"unfavorite\"}" } << Kinds { Unfavorite };
    // A known event decides the kind before the tweet keys text and id are looked at.
    QTest::newRow("follow wins over tweet keys")
        << Objects { "{\"event\":\"follow\",\"text\":\"x\",\"id\":1}" } << Kinds { Follow };
    QTest::newRow("direct message wins over event")
        << Objects { "{\"event\":\"favorite\",\"direct_message\":{}}" } << Kinds { DirectMessage };
    // The first matching rule decides, even when later rules' keys are present too.
    QTest::newRow("friends win over direct message")
        << Objects { "{\"friends\":[1,2,3],\"direct_message\":{\"id\":5}}" } << Kinds { Friends };
    // Precedence runs friends, then direct message, then a known event, then delete; the first key
    // present decides.
    QTest::newRow("event wins over deletion")
        << Objects { "{\"event\":\"unfavorite\",\"delete\":{\"status\":{\"id_str\":\"1\"}}}" }
        << Kinds { Unfavorite };
    // Inside a deletion, a status wins over a direct message.
    QTest::newRow("status deletion wins over message deletion")
        << Objects { "{\"delete\":{\"direct_message\":{\"id\":8},\"status\":{\"id_str\":\"7\"}}}" }
        << Kinds { DeletedTweet };
    // Deletions of other things, scrub_geo and limit are consumed without an emission, even when
    // tweet keys would otherwise make the object a tweet.
    QTest::newRow("other deletion with tweet keys is dropped")
        << Objects { "{\"delete\":{\"list\":{}},\"text\":\"x\",\"id\":1}" } << Kinds {};
    QTest::newRow("scrub_geo with tweet keys is dropped")
        << Objects { "{\"scrub_geo\":{\"user_id_str\":\"5\"},\"text\":\"x\",\"id\":1}" }
        << Kinds {};
    QTest::newRow("limit with tweet keys is dropped")
        << Objects { "{\"limit\":{\"track\":1},\"text\":\"x\",\"id\":1}" } << Kinds {};
    // An event of an unknown name is dropped when it has no tweet keys; with text and id it falls
    // through to the tweet rule.
    QTest::newRow("other event is dropped")
        << Objects { "{\"event\":\"block\",\"source\":{}}" } << Kinds {};
    QTest::newRow("other event with tweet keys is a tweet")
        << Objects { "{\"event\":\"list_member_added\",\"text\":\"x\",\"id\":9}" }
        << Kinds { Tweet };
    QTest::newRow("deleted tweet")
        << Objects { "{\"delete\":{\"status\":{\"id\":42,\"id_str\":\"42\",\"user_id\":3}}}" }
        << Kinds { DeletedTweet };
    // The deletion of 42 is remembered, so the later tweet 42 is suppressed while tweet 43 still
    // passes.
    QTest::newRow("deleted tweet suppresses it later")
        << Objects { "{\"delete\":{\"status\":{\"id\":42,\"id_str\":\"42\"}}}", tweet("42", "5"),
               tweet("43", "5") }
        << Kinds { DeletedTweet, Tweet };
    QTest::newRow("deleted direct message")
        << Objects { "{\"delete\":{\"direct_message\":{\"id\":8,\"user_id\":3}}}" }
        << Kinds { DeletedDirectMessage };
    // A deleted direct message is reported only when it carries its id.
    QTest::newRow("deleted direct message without id")
        << Objects { "{\"delete\":{\"direct_message\":{\"user_id\":3}}}" } << Kinds {};
    QTest::newRow("other deletion") << Objects { "{\"delete\":{\"list\":{\"id\":1}}}" } << Kinds {};
    QTest::newRow("scrub_geo") << Objects {
        "{\"scrub_geo\":{\"user_id\":5,\"up_to_status_id\":9}}"
    } << Kinds {};
    QTest::newRow("limit") << Objects { "{\"limit\":{\"track\":12}}" } << Kinds {};
    // A tweet needs both text and id; text alone is dropped.
    QTest::newRow("text without id") << Objects { "{\"text\":\"x\"}" } << Kinds {};
    QTest::newRow("tweet") << Objects { tweet("10", "5") } << Kinds { Tweet };
    // Without an author, a tweet that names the account is not treated as a mention.
    QTest::newRow("tweet without user")
        << Objects { tweet("10", nullptr, kAccount) } << Kinds { Tweet };
    // Mention rules traced by these rows: a tweet from an author that names the account is emitted
    // as Mention. It is also emitted as Tweet only when a friend list is known and the author is
    // in it or is the account itself. With no friend list, only Mention is emitted.
    QTest::newRow("mention, no friend list")
        << Objects { tweet("10", "2", kAccount) } << Kinds { Mention };
    QTest::newRow("mention from a stranger")
        << Objects { friends, tweet("10", "9", kAccount) } << Kinds { Friends, Mention };
    QTest::newRow("mention from a friend")
        << Objects { friends, tweet("10", "2", kAccount) } << Kinds { Friends, Mention, Tweet };
    QTest::newRow("own tweet mentioning oneself") << Objects { friends,
        tweet("10", kAccount, kAccount) } << Kinds { Friends, Mention, Tweet };
    QTest::newRow("own mention, no friend list")
        << Objects { tweet("10", kAccount, kAccount) } << Kinds { Mention };
    // Naming someone other than the account gives a plain tweet.
    QTest::newRow("mention of someone else")
        << Objects { friends, tweet("10", "9", "77") } << Kinds { Friends, Tweet };
    // A mention entry is matched by its id_str only; the numeric id 1000 alone does not make a
    // mention.
    QTest::newRow("mention needs id_str")
        << Objects { "{\"id\":1,\"text\":\"x\",\"user\":{\"id_str\":\"9\"},"
                     "\"entities\":{\"user_mentions\":[{\"id\":1000}]}}" }
        << Kinds { Tweet };
    // Anything but one JSON object is dropped: a truncated object, bare script text, arrays of two
    // or of no values, and a lone string. Only a one-element array is unwrapped, as the last row
    // shows.
    QTest::newRow("not JSON") << Objects { "{\"text\":", "alert(1)" } << Kinds {};
    QTest::newRow("two values") << Objects { "[{\"text\":\"x\",\"id\":1},{\"id\":2}]" } << Kinds {};
    QTest::newRow("empty array") << Objects { "[]" } << Kinds {};
    QTest::newRow("a lone string") << Objects { "\"friends\"" } << Kinds {};
    QTest::newRow("one-element array holding a tweet")
        << Objects { "[" + tweet("11", "5") + "]" } << Kinds { Tweet };
}

void TestStreamObjects::classification()
{
    QFETCH(Objects, objects);
    QFETCH(Kinds, expected);

    QSignalSpy spy(m_api, &Tw::TwitterApi::streamObjectReceived);
    for (const QByteArray& object : objects)
        feed(object);
    QCOMPARE(kinds(spy), expected);
    // Friends carry the list of ids as strings; every other kind carries a list with one map.
    for (const QList<QVariant>& args : spy) {
        const QVariantList data = args.at(1).toList();
        if (args.at(0).toInt() == StreamObjectType::Friends) {
            QCOMPARE(data,
                (QVariantList { QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3") }));
        } else {
            // Every other kind carries the decoded object itself.
            QCOMPARE(data.size(), 1);
            QCOMPARE(data.first().type(), QVariant::Map);
        }
    }
}

void TestStreamObjects::friendIdsKeepTheirDigits()
{
    QSignalSpy spy(m_api, &Tw::TwitterApi::streamObjectReceived);
    // The id has more digits than a double holds exactly, so an emitted string that matches it
    // digit for digit shows that no precision was lost.
    feed("{\"friends\":[1234567890123456789],\"friends_str\":[\"1234567890123456789\"]}");
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().at(1).toList(), QVariantList { QStringLiteral("1234567890123456789") });

    // A mention from that friend also reaches the timeline; a later list replaces it.
    feed(tweet("20", "1234567890123456789", kAccount));
    feed("{\"friends\":[5]}");
    feed(tweet("21", "1234567890123456789", kAccount));
    QCOMPARE(kinds(spy),
        (Kinds { StreamObjectType::Friends, StreamObjectType::Mention, StreamObjectType::Tweet,
            StreamObjectType::Friends, StreamObjectType::Mention }));
}

void TestStreamObjects::deletedTweetBookkeeping()
{
    // A 20-digit id is beyond the signed 64-bit range, so ids must be compared as text. The
    // negative check uses an id that shares the first 17 digits.
    QVERIFY(!m_api->isTweetDeleted(QStringLiteral("12345678901234567890")));
    feed("{\"delete\":{\"status\":{\"id\":12345678901234567890,"
         "\"id_str\":\"12345678901234567890\"}}}");
    QVERIFY(m_api->isTweetDeleted(QStringLiteral("12345678901234567890")));
    QVERIFY(!m_api->isTweetDeleted(QStringLiteral("12345678901234567000")));

    // Deleting through the API marks the id as deleted locally as well, and a repeated call on the
    // same id is accepted.
    m_api->deleteTweet(QStringLiteral("77"), 0);
    m_api->deleteTweet(QStringLiteral("77"), 0);
    QVERIFY(m_api->isTweetDeleted(QStringLiteral("77")));

    // Both remembered ids are now suppressed on the user stream, one learned from the stream and
    // one from deleteTweet.
    QSignalSpy spy(m_api, &Tw::TwitterApi::streamObjectReceived);
    feed(tweet("12345678901234567890", "5"));
    feed(tweet("77", "5"));
    QCOMPARE(spy.count(), 0);
}

void TestStreamObjects::deletedTweetsForgetTheOldestBeyondTheBound()
{
    // Trace with bound N: ids 1000000 to 1000000+N-1 fill the memory. Deleting 1000000 again
    // neither adds an entry nor makes it the newest, so when 42 arrives as the N+1th distinct id,
    // 1000000 is the one forgotten, while 1000001 and the newest ids remain.
    const int bound = Tw::TwitterApiPrivate::MaxDeletedTweets;
    for (int i = 0; i < bound; ++i)
        m_api->deleteTweet(QString::number(1000000 + i), 0);
    // Deleting a remembered tweet again does not push another one out.
    m_api->deleteTweet(QStringLiteral("1000000"), 0);
    QVERIFY(m_api->isTweetDeleted(QStringLiteral("1000000")));

    m_api->deleteTweet(QStringLiteral("42"), 0);
    QVERIFY(!m_api->isTweetDeleted(QStringLiteral("1000000")));
    QVERIFY(m_api->isTweetDeleted(QStringLiteral("1000001")));
    QVERIFY(m_api->isTweetDeleted(QString::number(1000000 + bound - 1)));
    QVERIFY(m_api->isTweetDeleted(QStringLiteral("42")));

    // A forgotten tweet is delivered again; a remembered one is still dropped.
    QSignalSpy spy(m_api, &Tw::TwitterApi::streamObjectReceived);
    // Tweet 1000000 passes and tweet 1000001 is dropped, which gives one emission.
    feed(tweet("1000000", "5"));
    feed(tweet("1000001", "5"));
    QCOMPARE(spy.count(), 1);
}

void TestStreamObjects::scrubbedGeoBookkeeping()
{
    // The expected answers fix how isGeoDeleted compares a status id with the bound recorded for
    // that user; the bound applies to that user only, so user 6, never scrubbed, answers false.
    QVERIFY(!m_api->isGeoDeleted(QStringLiteral("5"), QStringLiteral("100")));
    m_api->deleteGeo(QStringLiteral("5"), QStringLiteral("50"));
    m_api->deleteGeo(QStringLiteral("5"), QStringLiteral("100"));
    QVERIFY(m_api->isGeoDeleted(QStringLiteral("5"), QStringLiteral("100")));
    QVERIFY(m_api->isGeoDeleted(QStringLiteral("5"), QStringLiteral("1000")));
    QVERIFY(!m_api->isGeoDeleted(QStringLiteral("5"), QStringLiteral("99")));
    QVERIFY(!m_api->isGeoDeleted(QStringLiteral("6"), QStringLiteral("1000")));

    // A scrub arriving on the user stream is recorded just as deleteGeo records one.
    feed("{\"scrub_geo\":{\"user_id\":8,\"user_id_str\":\"8\",\"up_to_status_id\":300,"
         "\"up_to_status_id_str\":\"300\"}}");
    QVERIFY(m_api->isGeoDeleted(QStringLiteral("8"), QStringLiteral("300")));
    QVERIFY(!m_api->isGeoDeleted(QStringLiteral("8"), QStringLiteral("299")));
}

void TestStreamObjects::scrubbedGeoHiddenOnDelivery()
{
    // The scrub is fed before the spy exists, so the spy sees only the three tweets.
    feed("{\"scrub_geo\":{\"user_id_str\":\"8\",\"up_to_status_id_str\":\"300\"}}");
    QSignalSpy spy(m_api, &Tw::TwitterApi::streamObjectReceived);
    // Appended after chop(3) removes the tweet's closing brace and line end, so the geo keys land
    // inside the tweet object and this text supplies the closing brace.
    const QByteArray geo = ",\"geo\":{\"type\":\"Point\",\"coordinates\":[1.5,2]},"
                           "\"coordinates\":{\"type\":\"Point\",\"coordinates\":[2,1.5]}}";
    QByteArray older = tweet("299", "8");
    older.chop(3); // "}\r\n"
    QByteArray newer = tweet("301", "8");
    newer.chop(3);
    QByteArray other = tweet("200", "9");
    other.chop(3);
    feed(older + geo);
    feed(newer + geo);
    feed(other + geo);
    QCOMPARE(spy.count(), 3);
    // Tweet 299 of user 8 lies at or below the bound 300: it still arrives, but geo and
    // coordinates hold invalid values while its other fields are kept.
    const QVariantMap scrubbed = spy.at(0).at(1).toList().first().toMap();
    QVERIFY(scrubbed.contains(QStringLiteral("geo")));
    QVERIFY(!scrubbed.value(QStringLiteral("geo")).isValid());
    QVERIFY(!scrubbed.value(QStringLiteral("coordinates")).isValid());
    QCOMPARE(scrubbed.value(QStringLiteral("text")).toString(), QStringLiteral("hello"));
    // Tweet 301 and user 9's tweet keep their coordinates; the numbers arrive as the strings 1.5
    // and 2.
    for (int i : { 1, 2 }) {
        const QVariantMap kept = spy.at(i).at(1).toList().first().toMap();
        QCOMPARE(kept.value(QStringLiteral("geo")).toMap().value(QStringLiteral("coordinates")),
            QVariant(QVariantList { QStringLiteral("1.5"), QStringLiteral("2") }));
    }
}

namespace {

// One message of every kind, in the shapes the service documents. A kind added to the
// enumeration without a row here fails everyKind().
struct KindSample {
    QByteArray message; //!< empty: the kind is never produced
    //! The user stream's emission (-1: none); the public streams emit the decoded type or
    //! nothing.
    int userStream;
    // Whether a public stream forwards the message as publicStreamObjectReceived.
    bool publicStream;
};

// Keyed by kind value, so everyKind_data can match each enumeration key to one sample. Limit,
// StallWarning and Disconnect produce nothing on the user stream but are forwarded by public
// streams. Friends, direct messages, favourites, follows and message deletions are user-stream
// only. Tweets, mentions and tweet deletions go to both.
QMap<int, KindSample> kindSamples()
{
    using namespace StreamObjectType;
    return {
        { Friends, { "{\"friends\":[1,2,3]}", Friends, false } },
        { DirectMessage,
            { "{\"direct_message\":{\"id\":5,\"text\":\"hi\"}}", DirectMessage, false } },
        { Favorite, { "{\"event\":\"favorite\",\"target_object\":{}}", Favorite, false } },
        { DeletedTweet,
            { "{\"delete\":{\"status\":{\"id\":42,\"id_str\":\"42\",\"user_id\":3,"
              "\"user_id_str\":\"3\"}}}",
                DeletedTweet, true } },
        { DeletedDirectMessage,
            { "{\"delete\":{\"direct_message\":{\"id\":8,\"user_id\":3}}}", DeletedDirectMessage,
                false } },
        { Reserved, { QByteArray(), -1, false } },
        { Mention, { tweet("10", "2", kAccount), Mention, true } },
        { Tweet, { tweet("11", "5"), Tweet, true } },
        { Unfavorite, { "{\"event\":\"unfavorite\"}", Unfavorite, false } },
        { Follow, { "{\"event\":\"follow\",\"source\":{},\"target\":{}}", Follow, false } },
        { Limit, { "{\"limit\":{\"track\":1234,\"timestamp_ms\":\"1415302264172\"}}", -1, true } },
        { StallWarning,
            { "{\"warning\":{\"code\":\"FALLING_BEHIND\",\"message\":\"Your connection is "
              "falling behind and messages are being queued for delivery to you.\","
              "\"percent_full\":60}}",
                -1, true } },
        { Disconnect,
            { "{\"disconnect\":{\"code\":7,\"stream_name\":\"someone-statuses\","
              "\"reason\":\"admin logout\"}}",
                -1, true } },
    };
}

} // namespace

// Needed to carry the struct in a QTest data column.
Q_DECLARE_METATYPE(KindSample)

void TestStreamObjects::everyKind_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<KindSample>("sample");
    // QMetaEnum::fromType only works for an enumeration registered with the meta-object system.
    const QMetaEnum kinds = QMetaEnum::fromType<StreamObjectType::StreamObjectType>();
    const QMap<int, KindSample> samples = kindSamples();
    // Equal sizes, together with the contains() check for each key, catch both a kind without a
    // sample and a sample left over after a kind is removed.
    QCOMPARE(samples.size(), kinds.keyCount());
    for (int i = 0; i < kinds.keyCount(); ++i) {
        const int kind = kinds.value(i);
        if (!samples.contains(kind))
            QFAIL(qPrintable(
                QStringLiteral("no sample message for %1").arg(QLatin1String(kinds.key(i)))));
        QTest::newRow(kinds.key(i)) << kind << samples.value(kind);
    }
}

void TestStreamObjects::everyKind()
{
    QFETCH(int, kind);
    QFETCH(KindSample, sample);
    // Reserved must be the only kind without a message, since it is never produced.
    if (sample.message.isEmpty()) {
        QCOMPARE(kind, int(StreamObjectType::Reserved));
        return;
    }

    // Decoded once into its type; a mention is a tweet until the account is known.
    const Tw::StreamEvent event = Tw::StreamEvent::fromMessage(sample.message + "\r\n");
    QCOMPARE(event.kind(), Tw::StreamEvent::Object);
    QCOMPARE(
        int(event.type()), kind == StreamObjectType::Mention ? int(StreamObjectType::Tweet) : kind);

    QSignalSpy user(m_api, &Tw::TwitterApi::streamObjectReceived);
    QSignalSpy world(m_api, &Tw::TwitterApi::publicStreamObjectReceived);
    feed(sample.message);
    // Sent first with the default stream id, so only the user-stream signal may fire.
    QCOMPARE(kinds(user), sample.userStream < 0 ? Kinds {} : Kinds { sample.userStream });
    QCOMPARE(world.count(), 0);

    user.clear();
    // Once id 9 is registered, the same message goes only to publicStreamObjectReceived, with the
    // stream id, the decoded type and the decoded object as arguments.
    openPublicStream(9);
    feed(sample.message, 9);
    QCOMPARE(user.count(), 0);
    QCOMPARE(world.count(), sample.publicStream ? 1 : 0);
    if (sample.publicStream) {
        QCOMPARE(world.first().at(0).toInt(), 9);
        QCOMPARE(world.first().at(1).toInt(), int(event.type()));
        QCOMPARE(world.first().at(2).toList(), QVariantList { event.object() });
    }
}

void TestStreamObjects::publicStreamKeepsNoBookkeeping()
{
    // A deletion seen on a public stream concerns the world's tweets, not the account's: the
    // same tweet on the user stream is still delivered, and a public tweet never counts as
    // a mention, whoever it names.
    openPublicStream(5);
    QSignalSpy world(m_api, &Tw::TwitterApi::publicStreamObjectReceived);
    feed("{\"delete\":{\"status\":{\"id\":42,\"id_str\":\"42\"}}}", 5);
    feed("{\"friends\":[1]}", 5);
    feed("{\"scrub_geo\":{\"user_id_str\":\"5\",\"up_to_status_id_str\":\"300\"}}", 5);
    // Authored by friend 1 from the list fed just above and naming the account, yet it must come
    // out as a plain Tweet.
    feed(tweet("50", "1", kAccount), 5);
    QVERIFY(!m_api->isTweetDeleted(QStringLiteral("42")));
    QVERIFY(!m_api->isGeoDeleted(QStringLiteral("5"), QStringLiteral("300")));
    // The friends message on the public stream leaves the account's friend list empty.
    QCOMPARE(Tw::TwitterApiPrivate::get(m_api)->friendIds, QVariantList());
    // Only the deletion and the tweet are forwarded; friends and scrub_geo are not public-stream
    // kinds, as kindSamples also shows.
    QCOMPARE(world.count(), 2);
    QCOMPARE(world.at(1).at(1).toInt(), int(StreamObjectType::Tweet));

    QSignalSpy user(m_api, &Tw::TwitterApi::streamObjectReceived);
    // Tweet 42, deleted only on the public stream, still passes on the user stream.
    feed(tweet("42", "7"));
    QCOMPARE(kinds(user), Kinds { StreamObjectType::Tweet });
}

// Runs the test object without a GUI application object; the core event loop is enough for sockets
// and signals.
QTEST_GUILESS_MAIN(TestStreamObjects)
#include "tst_streamobjects.moc"
