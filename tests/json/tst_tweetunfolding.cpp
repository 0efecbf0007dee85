// Every decoded tweet is handed out with its whole text: the extended form, the compatible
// form of replies and of the stream, retweets, quotes and search pages. Direct messages and
// other records are left as they are.

#include "api/jsondecoder.h"

#include <QtTest/QtTest>

using Tw::JsonDecoder;

namespace {
// The map at \a path ("" for the top, "statuses.0", "quoted_status") of \a items.
QVariantMap at(const QVariantList& items, const QString& path)
{
    // The first decoded item is where every path starts; on an empty list value() gives a null
    // QVariant, so the result is an empty map and the QTEST checks below fail instead of crashing.
    QVariant current = items.value(0);
    if (path.isEmpty())
        return current.toMap();
    for (const QString& step : path.split(QLatin1Char('.'))) {
        bool index = false;
        const int i = step.toInt(&index);
        // toInt's flag chooses the step kind: for "statuses.0", "statuses" is not a number and is
        // looked up as a key, then "0" indexes the list; a missing key or index leaves an empty
        // map.
        current = index ? current.toList().value(i) : current.toMap().value(step);
    }
    return current.toMap();
}
} // namespace

class TestTweetUnfolding : public QObject {
    Q_OBJECT
private slots:
    void unfolds_data();
    void unfolds();
    void leavesOtherRecordsAlone_data();
    void leavesOtherRecordsAlone();
};

// Each row gives the raw JSON, where the checked tweet sits, and what its unfolded text,
// truncation flag, display range, first hashtag and media count must be.
void TestTweetUnfolding::unfolds_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("truncated");
    QTest::addColumn<QStringList>("range");
    QTest::addColumn<QString>("hashtag"); // the first hashtag of the entities, or empty
    QTest::addColumn<int>("media"); // media in "extended_entities"

    QTest::newRow("extended form")
        << QByteArray(R"({"id_str":"1","user":{},"full_text":"hello world #a https://t.co/x",
              "display_text_range":[0,14],"truncated":false,
              "entities":{"hashtags":[{"text":"a","indices":[12,14]}]},
              "extended_entities":{"media":[{"type":"photo"},{"type":"photo"}]}})")
        << ""
        << "hello world #a https://t.co/x" << false << QStringList { "0", "14" } << "a" << 2;
    // No display_text_range is given, so the expected [0,5] must be built from the length of
    // "short".
    QTest::newRow("compatible, short")
        << QByteArray(R"({"id_str":"1","user":{},"text":"short","truncated":false,"entities":{}})")
        << ""
        << "short" << false << QStringList { "0", "5" } << "" << 0;
    // Only the stream sends the rest; a shortened reply stays what it is.
    QTest::newRow("compatible, shortened")
        << QByteArray(R"({"id_str":"1","user":{},"text":"abc\u2026","truncated":true})") << ""
        << QString::fromUtf8("abc\u2026") << true << QStringList { "0", "4" } << "" << 0;
    // The stream form: the cut top-level text is replaced by extended_tweet's full_text, and
    // hashtag "b" and the single medium come from the nested entities, so truncated must turn
    // false.
    QTest::newRow("stream, with extended_tweet")
        << QByteArray(R"({"id_str":"1","user":{},"text":"abc\u2026","truncated":true,"entities":{},
              "extended_tweet":{"full_text":"abcdef #b","display_text_range":[0,9],
              "entities":{"hashtags":[{"text":"b","indices":[7,9]}]},
              "extended_entities":{"media":[{"type":"video"}]}}})")
        << ""
        << "abcdef #b" << false << QStringList { "0", "9" } << "b" << 1;
    // The top-level retweet text is itself cut; the row expects the retweeted original's full text
    // and hashtag at the top, even though that hashtag has no indices.
    QTest::newRow("retweet takes its original's")
        << QByteArray(R"({"id_str":"2","user":{},"full_text":"RT @a: abc\u2026","truncated":false,
              "retweeted_status":{"id_str":"1","user":{},"full_text":"abcdefgh #c",
              "display_text_range":[0,11],"entities":{"hashtags":[{"text":"c"}]}}})")
        << ""
        << "abcdefgh #c" << false << QStringList { "0", "11" } << "c" << 0;
    // Two layers at once: the retweeted original is in stream form, so its extended_tweet has to
    // be unfolded as well before it reaches the top.
    QTest::newRow("stream retweet of a long tweet")
        << QByteArray(R"({"id_str":"2","user":{},"text":"RT @a: abc\u2026","truncated":false,
              "retweeted_status":{"id_str":"1","user":{},"text":"abc\u2026","truncated":true,
              "extended_tweet":{"full_text":"abcdefgh","display_text_range":[0,8]}}})")
        << ""
        << "abcdefgh" << false << QStringList { "0", "8" } << "" << 0;
    // The path selects the quote itself; its extended_tweet has no display_text_range, so [0,3]
    // must come from the length of "xyz".
    QTest::newRow("quoted, in the stream's form")
        << QByteArray(R"({"id_str":"2","user":{},"full_text":"look","quoted_status_id_str":"1",
              "quoted_status":{"id_str":"1","user":{},"text":"x\u2026","truncated":true,
              "extended_tweet":{"full_text":"xyz"}}})")
        << "quoted_status"
        << "xyz" << false << QStringList { "0", "3" } << "" << 0;
    // The wrapper is not a tweet; only the items of "statuses" are unfolded.
    QTest::newRow("search page") << QByteArray(
        R"({"statuses":[{"id_str":"1","user":{},"full_text":"found"}],
              "search_metadata":{"count":1}})")
                                 << "statuses.0"
                                 << "found" << false << QStringList { "0", "5" } << "" << 0;
    // The escape pair is one code point above U+FFFF, held as two UTF-16 units, so the QString has
    // length 4 while the expected end is 3.
    QTest::newRow("range in code points")
        << QByteArray(R"({"id_str":"1","user":{},"text":"\ud83d\udc3cab"})") << ""
        << QString::fromUtf8("\xf0\x9f\x90\xbc"
                             "ab")
        << false << QStringList { "0", "3" } << "" << 0;
}

void TestTweetUnfolding::unfolds()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, path);
    QVariantList items;
    QString why;
    // The decoder's reason is printed if the JSON is rejected.
    QVERIFY2(JsonDecoder::decode(json, &items, &why), qPrintable(why));
    JsonDecoder::unfoldTweets(&items);
    const QVariantMap tweet = at(items, path);

    QTEST(tweet.value(QStringLiteral("text")).toString(), "text");
    // Both keys must hold the same whole text, so a reader of either key sees it.
    QTEST(tweet.value(QStringLiteral("full_text")).toString(), "text");
    QTEST(tweet.value(QStringLiteral("truncated")).toBool(), "truncated");
    QStringList range;
    // Bounds are compared as strings so the numeric type the decoder stores them in does not
    // matter.
    for (const QVariant& bound : tweet.value(QStringLiteral("display_text_range")).toList())
        range << bound.toString();
    QTEST(range, "range");
    // The nested stream copy must be gone once it has been merged.
    QVERIFY(!tweet.contains(QStringLiteral("extended_tweet")));
    // Every missing level yields an empty value, so rows without hashtags expect "".
    QTEST(tweet.value(QStringLiteral("entities"))
              .toMap()
              .value(QStringLiteral("hashtags"))
              .toList()
              .value(0)
              .toMap()
              .value(QStringLiteral("text"))
              .toString(),
        "hashtag");
    // The count is 0 when "extended_entities" is absent.
    QTEST(int(tweet.value(QStringLiteral("extended_entities"))
                  .toMap()
                  .value(QStringLiteral("media"))
                  .toList()
                  .size()),
        "media");

    // Unfolding what is unfolded changes nothing: results pass through more than one layer.
    QVariantList again = items;
    JsonDecoder::unfoldTweets(&again);
    QCOMPARE(again, items);
}

// Each row must come back from unfoldTweets equal to what decode produced.
void TestTweetUnfolding::leavesOtherRecordsAlone_data()
{
    QTest::addColumn<QByteArray>("json");
    // It has text but a sender and a recipient instead of a user.
    QTest::newRow("direct message") << QByteArray(
        R"({"id_str":"5","text":"hi","sender":{"id_str":"1"},"recipient":{"id_str":"2"}})");
    // It has a user but no text.
    QTest::newRow("user") << QByteArray(R"({"id_str":"1","user":{},"screen_name":"a","name":"A"})");
    // The top level is a list of numbers, not of maps.
    QTest::newRow("list of ids") << QByteArray(R"([1,2,3])");
    // Text alone, without a "user", is not enough to be taken for a tweet.
    QTest::newRow("text without an author") << QByteArray(R"({"id_str":"1","text":"a note"})");
    QTest::newRow("error") << QByteArray(R"({"errors":[{"code":34,"message":"no"}]})");
}

void TestTweetUnfolding::leavesOtherRecordsAlone()
{
    QFETCH(QByteArray, json);
    QVariantList items;
    QVERIFY(JsonDecoder::decode(json, &items));
    // A copy is kept to compare the whole tree after unfolding.
    const QVariantList before = items;
    JsonDecoder::unfoldTweets(&items);
    QCOMPARE(items, before);
}

// Runs the slots without a GUI, since only decoding is tested.
QTEST_GUILESS_MAIN(TestTweetUnfolding)
#include "tst_tweetunfolding.moc"
