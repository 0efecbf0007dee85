// Writes a cache file the way an application fills it: a client on its own cache directory
// reads and posts through the public API against the in-process local service, then the file
// is copied to the path given on the command line. The upgrade tests open copies of files
// written this way by earlier versions of the library.

#include "clienttestsupport.h"
#include "twitter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QTextStream>
#include <QtTest/QTest>

#include <cstdio>

using Args = QMap<QString, QString>;
using Tw::Twitter;

namespace {
// The single client that fill and its helpers read answers from. main sets it before fill runs.
ClientTest::Client* s_client = nullptr;

// Waits for the answer of \a queryId; false when none came or it was not \a signal.
bool answered(int queryId, const char* signal)
{
    // Waits up to 30 seconds for any emission with this id. Only the first emission's name is
    // checked, so an error signal arriving first fails the step.
    const bool came
        = QTest::qWaitFor([&] { return !s_client->recorder->forQuery(queryId).isEmpty(); }, 30000);
    if (!came || s_client->recorder->forQuery(queryId).first().signal != QByteArray(signal)) {
        std::fprintf(stderr, "query %d did not end with %s\n", queryId, signal);
        return false;
    }
    return true;
}

QVariantList answerOf(int queryId, int argument)
{
    // Precondition: answered must have succeeded first, because first() on an empty list is
    // undefined. An out-of-range argument index gives an empty list.
    return s_client->recorder->forQuery(queryId).first().args.value(argument).toList();
}

QString authorOf(const QVariant& tweet)
{
    return tweet.toMap()
        .value(QStringLiteral("user"))
        .toMap()
        .value(QStringLiteral("screen_name"))
        .toString();
}

// Sends the requests one at a time and waits for each answer. ok is chained with &&, so after the
// first failure no later request is sent.
bool fill(Twitter& t)
{
    const QString me = LocalService::screenName();
    int id = -1;
    if (t.retrieveTimelineResources(
            nullptr, &id, TimelineType::HomeTimeline, Args(), Twitter::CacheAndNetwork)
            != Twitter::Ok
        || !answered(id, "timelineUpdated"))
        return false;
    // Argument 1 of timelineUpdated is read as the tweets. The first tweet by someone else that is
    // not a retweet becomes the target of the retweet, favorite, mention and direct message below.
    const QVariantList home = answerOf(id, 1);
    QString other;
    QString otherAuthor;
    for (const QVariant& tweet : home) {
        if (authorOf(tweet) != me && !tweet.toMap().contains(QStringLiteral("retweeted_status"))) {
            other = tweet.toMap().value(QStringLiteral("id_str")).toString();
            otherAuthor = authorOf(tweet);
            break;
        }
    }
    // Without such a tweet there is nothing to retweet or mention, so the fill fails.
    if (other.isEmpty())
        return false;
    bool ok = t.retweetStatus(Args { { QStringLiteral("id"), other } }, &id) == Twitter::Ok
        && answered(id, "statusRetweeted");
    ok = ok && t.createFavorite(Args { { QStringLiteral("id"), other } }, &id) == Twitter::Ok
        && answered(id, "favoriteCreated");
    ok = ok
        && t.writeStatus(Args { { QStringLiteral("status"),
                             QStringLiteral("Fixture tweet with #tag and @%1").arg(otherAuthor) } },
               &id)
            == Twitter::Ok
        && answered(id, "statusWritten");
    const struct {
        TimelineType::TimelineType type;
        Args args;
    } timelines[] = {
        { TimelineType::HomeTimeline, Args() },
        { TimelineType::UserTimeline, Args { { QStringLiteral("screen_name"), me } } },
        { TimelineType::MentionsTimeline, Args() },
        { TimelineType::RetweetsOfMe, Args() },
    };
    for (const auto& timeline : timelines) {
        ok = ok
            && t.retrieveTimelineResources(
                   nullptr, &id, timeline.type, timeline.args, Twitter::CacheAndNetwork)
                == Twitter::Ok
            && answered(id, "timelineUpdated");
    }
    ok = ok
        && t.retrieveFavorites(nullptr, &id, Args { { QStringLiteral("screen_name"), me } },
               Twitter::CacheAndNetwork)
            == Twitter::Ok
        && answered(id, "favoritesUpdated");
    ok = ok
        && t.writeDirectMessage(
               Args { { QStringLiteral("text"), QStringLiteral("a fixture message") },
                   { QStringLiteral("screen_name"), otherAuthor } },
               &id)
            == Twitter::Ok
        && answered(id, "directMessageWritten");
    for (auto type : { DirectMessageType::DirectMessages, DirectMessageType::DirectMessagesSent }) {
        ok = ok
            && t.retrieveDirectMessages(nullptr, &id, type, Args(), Twitter::CacheAndNetwork)
                == Twitter::Ok
            && answered(id, "directMessageUpdated");
    }
    ok = ok
        && t.searchResources(Args { { QStringLiteral("q"), QStringLiteral("fixture search") } },
               &id, SearchType::SearchTweets)
            == Twitter::Ok
        && answered(id, "searchCompleted");
    ok = ok && t.retrieveBlockedIdsList(nullptr, &id, Twitter::CacheAndNetwork) == Twitter::Ok
        && answered(id, "blockedIdsList");
    ok = ok
        && t.retrieveBlockedUsersList(nullptr, Args(), &id, Twitter::CacheAndNetwork) == Twitter::Ok
        && answered(id, "blockedUsersList");
    ok = ok
        && t.retrieveList(ListType::ListsStatuses,
               Args { { QStringLiteral("slug"), QStringLiteral("close-friends") },
                   { QStringLiteral("owner_screen_name"), me } },
               &id)
            == Twitter::Ok
        && answered(id, "listCompleted");
    ok = ok
        && t.retrieveUserResources(nullptr, &id, UserType::UserShow,
               Args { { QStringLiteral("screen_name"), otherAuthor } }, Twitter::CacheAndNetwork)
            == Twitter::Ok
        && answered(id, "userUpdated");
    // Friend ids are not awaited directly. The marker request that follows is answered only after
    // earlier signals have run.
    ok = ok
        && t.retrieveFaFResources(nullptr, FriendsFollowersType::FriendsIds,
               Args { { QStringLiteral("screen_name"), me } }, &id, Twitter::CacheAndNetwork)
            == Twitter::Ok;
    ok = ok && s_client->markerAnswered();
    // Its outcome does not affect the returned ok.
    t.updateResfreshTime(3, otherAuthor);
    return ok;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Exit code 2 means wrong usage; any other failure below exits with 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <cache file to write>\n", argv[0]);
        return 2;
    }
    LocalService service;
    if (!service.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(service.errorString()));
        return 1;
    }
    ClientTest::Client client;
    s_client = &client;
    // fill runs only after make and init have succeeded.
    if (!client.make(&service) || !client.twitter->init() || !fill(*client.twitter))
        return 1;
    // The cache file lies in the client's cache directory and is named after the account id.
    const QString source = client.cacheDir() + QStringLiteral("/twcache")
        + LocalService::accountId() + QStringLiteral(".db");
    client.twitter.reset(); // closes the file
    // An existing target is removed first, because QFile::copy does not overwrite.
    QFile::remove(QString::fromLocal8Bit(argv[1]));
    if (!QFile::copy(source, QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "cannot copy %s\n", qPrintable(source));
        return 1;
    }
    return 0;
}
