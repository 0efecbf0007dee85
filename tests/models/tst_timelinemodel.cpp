// Tw::TimelineModel against the local service, checked throughout by
// QAbstractItemModelTester: the first fill, new tweets at the top (results and the user
// stream), deletions, changed rows and older pages.

#include "clienttestsupport.h"

#include "timelinemodel.h"

#include <QtCore/QJsonDocument>
#include <QtGui/QImage>
#include <QtTest/QAbstractItemModelTester>

using ClientTest::Client;
using Tw::TimelineModel;
using Tw::Twitter;

namespace {

// Milliseconds that each wait on the local service may take.
constexpr int kTimeout = 15000;

// Returns the ids as strings, top row first, so ids too large for a double stay exact.
QStringList rowIds(const TimelineModel& model)
{
    QStringList ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids << model.index(row).data(TimelineModel::IdRole).toString();
    return ids;
}

// Every row must compare greater than the row below it. Equal neighbours, such as a duplicated
// tweet, also fail. An empty or one-element list passes.
bool newestFirst(const QStringList& ids)
{
    for (int i = 1; i < ids.size(); ++i) {
        if (Twitter::compareIds(ids.at(i - 1), ids.at(i)) <= 0)
            return false;
    }
    return true;
}

// Returns the first row whose text matches, or -1. The tests compare the result with 0 to assert
// that a tweet sits at the top.
int rowOfText(const TimelineModel& model, const QString& text)
{
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.index(row).data(TimelineModel::TextRole).toString() == text)
            return row;
    }
    return -1;
}

// A model of the home timeline of one client, under the tester from the start.
struct Setup {
    // Declared before model, so the model is destroyed first while the client it points to still
    // exists.
    Client client;
    TimelineModel model;
    // Declared after model, so the tester and the spy are destroyed before the model they watch.
    std::unique_ptr<QAbstractItemModelTester> tester;
    std::unique_ptr<QSignalSpy> resets;

    // The tester and the reset spy are attached before any setter runs, so every change from the
    // first fill on is checked and counted. Cases expect exactly one reset in total.
    bool make(LocalService* service, int pageSize = 20)
    {
        if (!client.make(service) || !client.twitter->init())
            return false;
        tester.reset(new QAbstractItemModelTester(
            &model, QAbstractItemModelTester::FailureReportingMode::QtTest));
        resets.reset(new QSignalSpy(&model, &QAbstractItemModel::modelReset));
        model.setPageSize(pageSize);
        model.setClient(client.twitter.get());
        model.setTimelineType(TimelineType::HomeTimeline);
        return true;
    }
};

// Pages the model to the end of the timeline, as a view scrolled to its end does.
bool fetchAll(TimelineModel* model)
{
    // Needs at least two rows and an idle model. Callers then read the first and second, or first
    // and last, rows.
    if (!QTest::qWaitFor([&] { return model->rowCount() >= 2 && !model->isLoading(); }, kTimeout))
        return false;
    // The 50-page cap makes a model that never stops offering more return false instead of looping
    // forever.
    for (int pages = 0; pages < 50 && model->canFetchMore(); ++pages) {
        model->fetchMore();
        if (!QTest::qWaitFor([&] { return !model->isLoading(); }, kTimeout))
            return false;
    }
    // Succeeds only when paging has really ended.
    return !model->canFetchMore();
}

// A tweet of mira_k as the service sends it; ids are written as digits, never through a
// double.
QByteArray tweetJson(const QString& id, const QString& text)
{
    // The id goes in both as a bare number and as a string. The text is inserted without escaping,
    // so callers pass text with no quotes or backslashes.
    return QStringLiteral(
        "{\"id\":%1,\"id_str\":\"%1\",\"text\":\"%2\",\"created_at\":\"Wed Dec 09 10:00:00 +0000 "
        "2026\","
        "\"favorited\":false,\"retweeted\":false,\"truncated\":false,\"retweet_count\":0,"
        "\"source\":\"web\",\"entities\":{\"urls\":[],\"hashtags\":[],\"user_mentions\":[]},"
        "\"user\":{\"id\":783214,\"id_str\":\"783214\",\"screen_name\":\"mira_k\",\"name\":"
        "\"Mira\","
        "\"profile_image_url\":\"http://127.0.0.1/none.png\"}}")
        .arg(id, text)
        .toUtf8();
}

// Keeps the given order, which callers make newest first. Each tweet's text is "tweet " followed
// by its id.
QByteArray pageJson(const QStringList& ids)
{
    QByteArrayList tweets;
    for (const QString& id : ids)
        tweets << tweetJson(id, QStringLiteral("tweet ") + id);
    return '[' + tweets.join(',') + ']';
}

QString plus(const QString& id, qint64 n)
{
    // For example, plus("5000", 3) gives "5003". A non-numeric id converts to 0, so the result
    // would be just n.
    return QString::number(id.toLongLong() + n);
}

// The ids of the cached home timeline from \a oldest up, newest first.
QStringList cachedRun(Twitter* client, const QString& oldest)
{
    QVariantList cached;
    // CacheOnly reads the stored timeline without asking the service.
    if (client->retrieveTimelineResources(&cached, nullptr, TimelineType::HomeTimeline,
            { { "since_id", oldest } }, Twitter::CacheOnly)
        != Twitter::Ok)
        return { "<failed>" };
    QStringList ids;
    for (const QVariant& tweet : qAsConst(cached))
        ids << tweet.toMap().value("id").toString();
    return ids;
}

// Another query of the same client for the home timeline, answered with \a ids.
bool homePageOfAnotherQuery(LocalService* service, Twitter* client, const QStringList& ids)
{
    // Queued before the request, so the next home timeline request is answered with exactly these
    // ids.
    service->rawNext("/1.1/statuses/home_timeline.json", pageJson(ids));
    // Created before the request, so a quick answer is not missed.
    QSignalSpy pages(client, &Twitter::timelineUpdated);
    int queryId = -1;
    // Results go to no list, because only the query id is needed to recognise this query's page.
    if (client->retrieveTimelineResources(nullptr, &queryId, TimelineType::HomeTimeline,
            { { "count", QString::number(ids.size()) } }, Twitter::CacheAndNetwork)
        != Twitter::Ok)
        return false;
    return QTest::qWaitFor(
        [&] {
            for (const QList<QVariant>& page : qAsConst(pages)) {
                // The third argument of timelineUpdated carries the query id. Pages of other
                // queries, including the model's own, are ignored. This returns once the page
                // arrives, so callers still wait for the model's rows afterwards.
                if (page.at(2).toInt() == queryId)
                    return true;
            }
            return false;
        },
        kTimeout);
}

} // namespace

class TestTimelineModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void fillsFromTheCacheThenTheService();
    void postedTweetIsInsertedAtTheTop();
    void streamTweetIsInsertedAtTheTop();
    void deletedTweetIsRemoved();
    void changeUpdatesItsRow_data();
    void changeUpdatesItsRow();
    void fetchMorePagesOlderTweets();
    void rolesShowTheTweet();
    void quotesAndMediaHaveRoles();
    void rowsHaveNoHole_data();
    void rowsHaveNoHole();
    void deletedTweetStaysDeleted_data();
    void deletedTweetStaysDeleted();
    void deletedTweetStaysOutOfAList();

private:
    // Started once in initTestCase and shared by every case and data row.
    LocalService m_service;
};

void TestTimelineModel::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
}

void TestTimelineModel::init()
{
    // init runs before every test function and data row, so clearFaults is applied to the shared
    // service before each of them.
    m_service.clearFaults();
}

void TestTimelineModel::fillsFromTheCacheThenTheService()
{
    Setup s;
    QVERIFY(s.make(&m_service));
    QTRY_VERIFY_WITH_TIMEOUT(s.model.rowCount() > 0 && !s.model.isLoading(), kTimeout);
    const QStringList served = rowIds(s.model);
    QVERIFY(newestFirst(served));
    // The first fill is the only reset.
    QCOMPARE(s.resets->count(), 1);

    // A second model of the same client shows the stored tweets before any answer.
    TimelineModel second;
    QAbstractItemModelTester tester(
        &second, QAbstractItemModelTester::FailureReportingMode::QtTest);
    second.setClient(s.client.twitter.get());
    // The rows are compared right after reload, without waiting. The stored tweets must already be
    // shown while the network request is still loading.
    second.reload();
    QCOMPARE(rowIds(second), served);
    QVERIFY(second.isLoading());
    // Created after reload, so they count only what the service's answer changes.
    QSignalSpy inserted(&second, &QAbstractItemModel::rowsInserted);
    QSignalSpy resets(&second, &QAbstractItemModel::modelReset);
    QTRY_VERIFY_WITH_TIMEOUT(!second.isLoading(), kTimeout);
    // The same page again changes nothing, and never resets.
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(resets.count(), 0);
    QCOMPARE(rowIds(second), served);
}

void TestTimelineModel::postedTweetIsInsertedAtTheTop()
{
    Setup s;
    QVERIFY(s.make(&m_service));
    QTRY_VERIFY_WITH_TIMEOUT(s.model.rowCount() > 0 && !s.model.isLoading(), kTimeout);
    const int before = s.model.rowCount();
    QSignalSpy inserted(&s.model, &QAbstractItemModel::rowsInserted);

    const QString text = QStringLiteral("Posted from the model test");
    int queryId = -1;
    QCOMPARE(s.client.twitter->writeStatus({ { "status", text } }, &queryId), Twitter::Ok);
    // Waits until the posted tweet is on row 0.
    QTRY_COMPARE_WITH_TIMEOUT(rowOfText(s.model, text), 0, kTimeout);
    QCOMPARE(s.model.rowCount(), before + 1);
    QCOMPARE(inserted.count(), 1);
    // rowsInserted passes parent, first and last. The insertion must start at row 0.
    QCOMPARE(inserted.first().at(1).toInt(), 0);
    // Still only the first fill's reset: new tweets are inserted, not reset into the model.
    QCOMPARE(s.resets->count(), 1);
}

void TestTimelineModel::streamTweetIsInsertedAtTheTop()
{
    Setup s;
    QVERIFY(s.make(&m_service));
    QTRY_VERIFY_WITH_TIMEOUT(s.model.rowCount() > 0 && !s.model.isLoading(), kTimeout);
    // Created before streaming starts, so the open is not missed.
    QSignalSpy opened(&m_service, &LocalService::streamOpened);
    int streamId = -1;
    QCOMPARE(s.client.twitter->startStreaming({}, &streamId), Twitter::Ok);
    QTRY_VERIFY_WITH_TIMEOUT(opened.count() > 0, kTimeout);

    // A friend's tweet arrives on the stream alone: no request of the model brings it.
    const QString text = QStringLiteral("Hello from the stream");
    QVariantMap user { { "id", 783214 }, { "id_str", "783214" }, { "screen_name", "mira_k" },
        { "name", "Mira" }, { "profile_image_url", "http://127.0.0.1/none.png" } };
    QVariantMap entities { { "urls", QVariantList() }, { "hashtags", QVariantList() },
        { "user_mentions", QVariantList() } };
    // A double can't hold all 19 digits of this id exactly. Only id_str carries the exact digits,
    // and the test finds the row by its text.
    const QVariantMap message { { "id", 1999999999999999999.0 },
        { "id_str", "1999999999999999999" }, { "text", text },
        { "created_at", "Wed Dec 09 10:00:00 +0000 2026" }, { "favorited", false },
        { "retweeted", false }, { "truncated", false }, { "retweet_count", 0 }, { "source", "web" },
        { "entities", entities }, { "user", user } };
    const QByteArray tweet = QJsonDocument::fromVariant(message).toJson(QJsonDocument::Compact);
    // Created after the first fill and the stream open, so only the stream tweet's insertion is
    // counted.
    QSignalSpy inserted(&s.model, &QAbstractItemModel::rowsInserted);
    m_service.streamSendMessage(tweet);
    QTRY_COMPARE_WITH_TIMEOUT(rowOfText(s.model, text), 0, kTimeout);
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(s.resets->count(), 1);
    s.client.twitter->stopStreaming();
}

void TestTimelineModel::deletedTweetIsRemoved()
{
    Setup s;
    QVERIFY(s.make(&m_service));
    QTRY_VERIFY_WITH_TIMEOUT(s.model.rowCount() > 0 && !s.model.isLoading(), kTimeout);
    const QString text = QStringLiteral("Soon gone");
    int queryId = -1;
    QCOMPARE(s.client.twitter->writeStatus({ { "status", text } }, &queryId), Twitter::Ok);
    QTRY_COMPARE_WITH_TIMEOUT(rowOfText(s.model, text), 0, kTimeout);
    // Row 0 is the tweet just posted, as the wait above confirmed.
    const QString id = s.model.index(0).data(TimelineModel::IdRole).toString();
    const int before = s.model.rowCount();

    // Counts removals from the deletion alone.
    QSignalSpy removed(&s.model, &QAbstractItemModel::rowsRemoved);
    QCOMPARE(s.client.twitter->deleteStatus({ { "id", id } }, &queryId), Twitter::Ok);
    QTRY_COMPARE_WITH_TIMEOUT(s.model.rowCount(), before - 1, kTimeout);
    QCOMPARE(removed.count(), 1);
    // The row is gone by both its text and its id.
    QCOMPARE(rowOfText(s.model, text), -1);
    QVERIFY(!rowIds(s.model).contains(id));
}

void TestTimelineModel::changeUpdatesItsRow_data()
{
    QTest::addColumn<int>("role");
    QTest::newRow("favourite") << int(TimelineModel::FavoritedRole);
    QTest::newRow("retweet") << int(TimelineModel::RetweetedRole);
}

void TestTimelineModel::changeUpdatesItsRow()
{
    QFETCH(int, role);
    Setup s;
    QVERIFY(s.make(&m_service));
    QTRY_VERIFY_WITH_TIMEOUT(s.model.rowCount() > 1 && !s.model.isLoading(), kTimeout);
    // A tweet of someone else, shown as itself and not yet marked.
    int row = -1;
    // Picks a row that is not yet marked, so the change can be seen. The row must also not show a
    // retweet, and its author must not be the service's own screen name.
    for (int r = 0; r < s.model.rowCount() && row < 0; ++r) {
        const QModelIndex index = s.model.index(r);
        if (!index.data(role).toBool()
            && index.data(TimelineModel::RetweetedByRole).toString().isEmpty()
            && index.data(TimelineModel::ScreenNameRole).toString() != LocalService::screenName())
            row = r;
    }
    // The served timeline must contain at least one such row.
    QVERIFY(row >= 0);
    const QString id = s.model.index(row).data(TimelineModel::IdRole).toString();
    QSignalSpy changed(&s.model, &QAbstractItemModel::dataChanged);
    int queryId = -1;
    if (role == TimelineModel::FavoritedRole)
        QCOMPARE(s.client.twitter->createFavorite({ { "id", id } }, &queryId), Twitter::Ok);
    else
        QCOMPARE(s.client.twitter->retweetStatus({ { "id", id } }, &queryId), Twitter::Ok);
    // Waits until the same row reports the role as true.
    QTRY_VERIFY_WITH_TIMEOUT(s.model.index(row).data(role).toBool(), kTimeout);
    // The change must update the row in place, not move the tweet.
    QCOMPARE(s.model.index(row).data(TimelineModel::IdRole).toString(), id);
    QVERIFY(changed.count() >= 1);
    QCOMPARE(s.resets->count(), 1);
}

void TestTimelineModel::fetchMorePagesOlderTweets()
{
    Setup s;
    // A page size of 2 spreads the timeline over several pages.
    QVERIFY(s.make(&m_service, 2));
    // The tester itself asks for more after each change, as a view does.
    QTRY_VERIFY_WITH_TIMEOUT(s.model.rowCount() >= 2 && !s.model.isLoading(), kTimeout);
    int pages = 0;
    while (s.model.canFetchMore() && pages < 50) {
        const int before = s.model.rowCount();
        s.model.fetchMore();
        // While a page is loading, the model must not offer another fetch. That keeps fetchMore
        // calls from overlapping.
        QVERIFY(!s.model.canFetchMore() || !s.model.isLoading()); // one page at a time
        QTRY_VERIFY_WITH_TIMEOUT(!s.model.isLoading(), kTimeout);
        // Paging never removes rows.
        QVERIFY(s.model.rowCount() >= before);
        ++pages;
    }
    // Fewer than 50 pages means the loop ended because the model stopped offering more.
    QVERIFY(pages < 50);
    // More rows than the first two-tweet page.
    QVERIFY(s.model.rowCount() > 2);
    QVERIFY(newestFirst(rowIds(s.model)));
    QCOMPARE(s.resets->count(), 1);

    // The whole timeline, asked for at once, holds the same tweets.
    QVariantList all;
    int queryId = -1;
    QCOMPARE(s.client.twitter->retrieveTimelineResources(&all, &queryId, TimelineType::HomeTimeline,
                 { { "count", "200" } }, Twitter::CacheOnly),
        Twitter::Ok);
    // Every cached tweet was paged into the model.
    QCOMPARE(s.model.rowCount(), all.size());
}

void TestTimelineModel::rolesShowTheTweet()
{
    Setup s;
    QVERIFY(s.make(&m_service));
    QTRY_VERIFY_WITH_TIMEOUT(s.model.rowCount() > 0 && !s.model.isLoading(), kTimeout);
    const QHash<int, QByteArray> names = s.model.roleNames();
    // Each expected name must appear among the model's role names.
    for (const QByteArray name : { "id", "text", "createdAt", "authorName", "screenName", "avatar",
             "retweetedBy", "favorited", "retweeted", "picture", "tweet" })
        QVERIFY2(names.values().contains(name), name.constData());

    bool sawRetweet = false;
    for (int row = 0; row < s.model.rowCount(); ++row) {
        const QModelIndex index = s.model.index(row);
        const QVariantMap tweet = index.data(TimelineModel::TweetRole).toMap();
        // A retweet's row shows the retweeted tweet, not the wrapper.
        const QVariantMap shown
            = tweet.contains("retweeted_status") ? tweet.value("retweeted_status").toMap() : tweet;
        QCOMPARE(index.data(TimelineModel::TextRole).toString(), shown.value("text").toString());
        QCOMPARE(index.data(TimelineModel::ScreenNameRole).toString(),
            shown.value("user").toMap().value("screen_name").toString());
        QVERIFY(index.data(TimelineModel::CreatedAtRole).toDateTime().isValid());
        if (tweet.contains("retweeted_status")) {
            sawRetweet = true;
            // RetweetedByRole is the retweeter's display name (user.name), not their screen name.
            QCOMPARE(index.data(TimelineModel::RetweetedByRole).toString(),
                tweet.value("user").toMap().value("name").toString());
        }
    }
    // The served timeline must contain a retweet, or the branch above would never be checked.
    QVERIFY(sawRetweet);
    // Avatars are fetched, masked and stored by the client; each row gets its file.
    for (int row = 0; row < s.model.rowCount(); ++row) {
        // Each row's avatar path must become an existing file within the timeout.
        QTRY_VERIFY_WITH_TIMEOUT(
            QFile::exists(s.model.index(row).data(TimelineModel::AvatarRole).toString()), kTimeout);
    }
}

void TestTimelineModel::quotesAndMediaHaveRoles()
{
    Setup s;
    QVERIFY(s.make(&m_service));
    QTRY_VERIFY_WITH_TIMEOUT(s.model.rowCount() > 0 && !s.model.isLoading(), kTimeout);
    // Returns the first row whose text starts with the given prefix, or an invalid index when none
    // does.
    const auto rowStarting = [&](const QString& start) {
        for (int row = 0; row < s.model.rowCount(); ++row) {
            if (s.model.index(row).data(TimelineModel::TextRole).toString().startsWith(start))
                return s.model.index(row);
        }
        return QModelIndex();
    };

    const QModelIndex quote = rowStarting(QStringLiteral("Worth reading to the end"));
    QVERIFY(quote.isValid());
    // An earlier case may have retweeted it: the row shows the retweeted tweet.
    const QVariantMap tweet = quote.data(TimelineModel::TweetRole).toMap();
    const QVariantMap shown
        = tweet.contains("retweeted_status") ? tweet.value("retweeted_status").toMap() : tweet;
    const QVariantMap quoted = shown.value("quoted_status").toMap();
    QCOMPARE(quote.data(TimelineModel::QuotedAuthorRole).toString(),
        quoted.value("user").toMap().value("name").toString());
    // Without this check, two empty strings would pass the comparison above.
    QVERIFY(!quote.data(TimelineModel::QuotedAuthorRole).toString().isEmpty());
    QVERIFY(
        quote.data(TimelineModel::QuotedTextRole).toString().endsWith(QStringLiteral("#hiking")));
    // The quoting tweet carries no media of its own.
    QVERIFY(quote.data(TimelineModel::MediaRole).toList().isEmpty());
    const QModelIndex plain = rowStarting(QStringLiteral("Guten Morgen"));
    QVERIFY(plain.isValid());
    // A tweet without a quote gives an empty quoted text.
    QCOMPARE(plain.data(TimelineModel::QuotedTextRole).toString(), QString());

    // The whole text, past the compatible form's 140 characters.
    QVERIFY(rowStarting(QStringLiteral("A long note from the trail"))
                .data(TimelineModel::TextRole)
                .toString()
                .endsWith(QStringLiteral("#hiking")));

    // Every photo, each fetched on demand and filed; the video gives its best mp4 and still.
    const QModelIndex photos = rowStarting(QStringLiteral("Three pictures from the ferry"));
    const QModelIndex video = rowStarting(QStringLiteral("The waterfall, with sound"));
    QVERIFY(photos.isValid() && video.isValid());
    QVariantList media = photos.data(TimelineModel::MediaRole).toList();
    QCOMPARE(media.size(), 3);
    QCOMPARE(media.first().toMap().value("type").toString(), QStringLiteral("photo"));
    QCOMPARE(media.first().toMap().value("altText").toString(),
        QStringLiteral("The deck of the ferry at sunset"));
    // A photo has no video URL.
    QCOMPARE(media.first().toMap().value("video").toString(), QString());
    media = video.data(TimelineModel::MediaRole).toList();
    QCOMPARE(media.size(), 1);
    QCOMPARE(media.first().toMap().value("type").toString(), QStringLiteral("video"));
    QVERIFY(
        media.first().toMap().value("video").toString().endsWith(QStringLiteral("/1280x720.mp4")));
    // The lambda is called inside the macro, so each retry reads the media again. Each medium must
    // have a picture path that loads as an image. An empty media list passes.
    for (const QModelIndex& index : { photos, video }) {
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QVariantList now = index.data(TimelineModel::MediaRole).toList();
                for (const QVariant& medium : now) {
                    const QString file = medium.toMap().value("picture").toString();
                    if (file.isEmpty() || QImage(file).isNull())
                        return false;
                }
                return true;
            }(),
            kTimeout);
    }
}

void TestTimelineModel::rowsHaveNoHole_data()
{
    QTest::addColumn<bool>("betweenRows");
    QTest::addColumn<bool>("streamTweet");
    // Columns: betweenRows, then streamTweet.
    QTest::newRow("page of another query between two rows") << true << false;
    QTest::newRow("page of another query above the rows") << false << false;
    QTest::newRow("stream tweet above a page of another query") << false << true;
}

// The rows are a run of the cached timeline: whatever the cache holds between the oldest
// row and the newest tweet is shown, whichever query or stream message stored it.
void TestTimelineModel::rowsHaveNoHole()
{
    QFETCH(bool, betweenRows);
    QFETCH(bool, streamTweet);
    Setup s;
    // A page size of 2 means fetchAll must page, so bottom ends up as the timeline's oldest tweet.
    QVERIFY(s.make(&m_service, 2));
    // The whole timeline is paged in first, so top and bottom bound everything the model shows.
    QVERIFY(fetchAll(&s.model));
    const QString top = rowIds(s.model).first();
    const QString bottom = rowIds(s.model).last();
    const int before = s.model.rowCount();
    // The stream is opened before the other query runs, so its message can arrive after that page.
    if (streamTweet) {
        QSignalSpy opened(&m_service, &LocalService::streamOpened);
        int streamId = -1;
        QCOMPARE(s.client.twitter->startStreaming({}, &streamId), Twitter::Ok);
        QTRY_VERIFY_WITH_TIMEOUT(opened.count() > 0, kTimeout);
    }

    // Seeded tweet ids are a thousand or more apart: these fit between or above them.
    const QStringList page = betweenRows ? QStringList { plus(bottom, 1) }
                                         : QStringList { plus(top, 3), plus(top, 2), plus(top, 1) };
    // For example, with bottom 5000 the page is {5001}. With top 9000 it is {9003, 9002, 9001},
    // newest first. This page comes from another query, not from the model's own request.
    QVERIFY(homePageOfAnotherQuery(&m_service, s.client.twitter.get(), page));
    // The page is newest first, so its first id is the one that must appear.
    QString newest = page.first();
    if (streamTweet) {
        // top + 10 lies above the page's highest id, top + 3.
        newest = plus(top, 10);
        m_service.streamSendMessage(tweetJson(newest, QStringLiteral("From the stream")));
    }
    QTRY_VERIFY_WITH_TIMEOUT(rowIds(s.model).contains(newest), kTimeout);
    QVERIFY(s.client.markerAnswered());
    // The rows must equal the cache from bottom upward, with no tweet of the other query or the
    // stream left out.
    QCOMPARE(rowIds(s.model), cachedRun(s.client.twitter.get(), bottom));
    // With N rows before, the three data rows expect N + 1, N + 3 and N + 4.
    QCOMPARE(rowIds(s.model).size(), before + page.size() + (streamTweet ? 1 : 0));
    QCOMPARE(s.resets->count(), 1);
    if (streamTweet)
        s.client.twitter->stopStreaming();
}

void TestTimelineModel::deletedTweetStaysDeleted_data()
{
    QTest::addColumn<bool>("ownPage");
    QTest::newRow("the model's own page") << true;
    QTest::newRow("a page of another query") << false;
}

// A page that was under way (or served by a lagging replica) when a tweet was deleted still
// carries it: neither the cache nor the model takes it back.
void TestTimelineModel::deletedTweetStaysDeleted()
{
    QFETCH(bool, ownPage);
    Setup s;
    QVERIFY(s.make(&m_service));
    // Paged to the end, so the ids read below come from the complete timeline.
    QVERIFY(fetchAll(&s.model));
    QSignalSpy opened(&m_service, &LocalService::streamOpened);
    int streamId = -1;
    QCOMPARE(s.client.twitter->startStreaming({}, &streamId), Twitter::Ok);
    QTRY_VERIFY_WITH_TIMEOUT(opened.count() > 0, kTimeout);

    const QString top = rowIds(s.model).first();
    // The second row is deleted, so the stale page below still lists it between other tweets.
    const QString gone = rowIds(s.model).at(1);
    m_service.streamSendMessage(
        QStringLiteral("{\"delete\":{\"status\":{\"id\":%1,\"id_str\":\"%1\",\"user_id\":783214,"
                       "\"user_id_str\":\"783214\"}}}")
            .arg(gone)
            .toUtf8());
    // The deletion must remove the row before any stale page arrives.
    QTRY_VERIFY_WITH_TIMEOUT(!rowIds(s.model).contains(gone), kTimeout);

    const QString newer = plus(top, 1);
    // Newest first: one tweet above the top, then the top, then the deleted tweet.
    const QStringList stale { newer, top, gone };
    if (ownPage) {
        // The queued answer plus refresh makes the model's own request receive the stale page.
        m_service.rawNext("/1.1/statuses/home_timeline.json", pageJson(stale));
        s.model.refresh();
    } else {
        QVERIFY(homePageOfAnotherQuery(&m_service, s.client.twitter.get(), stale));
    }
    // The new top tweet shows that the stale page was processed.
    QTRY_COMPARE_WITH_TIMEOUT(rowIds(s.model).value(0), newer, kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(!s.model.isLoading(), kTimeout);
    QVERIFY(s.client.markerAnswered());
    QVERIFY(!rowIds(s.model).contains(gone));
    // Asking the cache from id "1" upward reads the whole stored timeline.
    QVERIFY(!cachedRun(s.client.twitter.get(), QStringLiteral("1")).contains(gone));
    // The rows are still an unbroken run of the cache.
    QCOMPARE(rowIds(s.model), cachedRun(s.client.twitter.get(), rowIds(s.model).last()));
    s.client.twitter->stopStreaming();
}

// The cache keeps no list timelines: a list's model itself keeps a deleted tweet out.
void TestTimelineModel::deletedTweetStaysOutOfAList()
{
    Client client;
    QVERIFY(client.make(&m_service));
    QVERIFY(client.twitter->init());
    // Created before the request, so its completion is counted.
    QSignalSpy lists(client.twitter.get(), &Twitter::listCompleted);
    int queryId = -1;
    QCOMPARE(client.twitter->retrieveList(
                 ListType::ListsList, { { "screen_name", LocalService::screenName() } }, &queryId),
        Twitter::Ok);
    QTRY_COMPARE_WITH_TIMEOUT(lists.count(), 1, kTimeout);
    QString listId;
    QVariantList items = lists.first().at(1).toList();
    // Handles both shapes of the answer: a plain array of lists, or an array whose first item
    // holds them under "lists".
    if (items.value(0).toMap().contains("lists"))
        items = items.value(0).toMap().value("lists").toList();
    for (const QVariant& item : qAsConst(items)) {
        // The id of the list with this slug. If several match, the last one wins.
        if (item.toMap().value("slug").toString() == QLatin1String("close-friends"))
            listId = item.toMap().value("id_str").toString();
    }
    QVERIFY(!listId.isEmpty());

    TimelineModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setClient(client.twitter.get());
    model.setListId(listId);
    // More than one row is required, because rows 0 and 1 are used below.
    QTRY_VERIFY_WITH_TIMEOUT(model.rowCount() > 1 && !model.isLoading(), kTimeout);
    QSignalSpy opened(&m_service, &LocalService::streamOpened);
    int streamId = -1;
    QCOMPARE(client.twitter->startStreaming({}, &streamId), Twitter::Ok);
    QTRY_VERIFY_WITH_TIMEOUT(opened.count() > 0, kTimeout);

    const QString top = rowIds(model).first();
    const QString gone = rowIds(model).at(1);
    m_service.streamSendMessage(QStringLiteral("{\"delete\":{\"status\":{\"id\":%1,\"id_str\":"
                                               "\"%1\",\"user_id\":783214,\"user_id_str\":"
                                               "\"783214\"}}}")
                                    .arg(gone)
                                    .toUtf8());
    QTRY_VERIFY_WITH_TIMEOUT(!rowIds(model).contains(gone), kTimeout);

    const QString newer = plus(top, 1);
    // Queued for the list's own request, which refresh() sends.
    m_service.rawNext("/1.1/lists/statuses.json", pageJson({ newer, top, gone }));
    model.refresh();
    QTRY_COMPARE_WITH_TIMEOUT(rowIds(model).value(0), newer, kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(!model.isLoading(), kTimeout);
    // With no cached list timeline, the model alone must keep the deleted tweet out.
    QVERIFY(!rowIds(model).contains(gone));
    client.twitter->stopStreaming();
}

QTEST_GUILESS_MAIN(TestTimelineModel)
#include "tst_timelinemodel.moc"
