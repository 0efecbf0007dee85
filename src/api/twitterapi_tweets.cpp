// Calls of TwitterApi for tweets, timelines, direct messages, users and search.

#include "twitterapi.h"

#include "api/twitterapi_p.h"
#include "twlogger.h"

namespace Tw {

namespace {

    using Args = QMap<QString, QString>;

} // namespace

bool TwitterApi::retrieveStatus(const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    return d->startWithId("id", "statuses/show/", ".json", TwitterApiOp::StatusShow, args, queryId);
}

bool TwitterApi::writeStatus(const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    if (args.isEmpty() || !args.contains(QStringLiteral("status")))
        return false;
    return d->startAt(
        QStringLiteral("statuses/update.json"), TwitterApiOp::StatusUpdate, args, queryId);
}

bool TwitterApi::deleteStatus(const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    return d->startWithId(
        "id", "statuses/destroy/", ".json", TwitterApiOp::StatusDestroy, args, queryId);
}

bool TwitterApi::retweetStatus(const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    return d->startWithId(
        "id", "statuses/retweet/", ".json", TwitterApiOp::StatusRetweet, args, queryId);
}

bool TwitterApi::retrieveTimelineData(
    TimelineType::TimelineType type, const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    const QString statuses = QStringLiteral("statuses/");
    QString resource;
    TwitterApiOp::Operation operation = TwitterApiOp::NoOperation;
    switch (type) {
    case TimelineType::PublicTimeline:
        if (TwLogger::s_logLevel > 2)
            logger.logWarning(QStringLiteral("Deprecated use of PublicTimeline"));
        return false;
    case TimelineType::FriendsTimeline:
        if (TwLogger::s_logLevel > 2)
            logger.logWarning(QStringLiteral("Deprecated use of FriendsTimeline"));
        Q_FALLTHROUGH();
    case TimelineType::HomeTimeline:
        resource = QStringLiteral("home_timeline.json");
        operation = TwitterApiOp::HomeTimeline;
        break;
    case TimelineType::UserTimeline:
        resource = QStringLiteral("user_timeline.json");
        operation = TwitterApiOp::UserTimeline;
        break;
    case TimelineType::MentionsTimeline:
        resource = QStringLiteral("mentions_timeline.json");
        operation = TwitterApiOp::MentionsTimeline;
        break;
    case TimelineType::RetweetedByMe:
        resource = QStringLiteral("user_timeline.json");
        operation = TwitterApiOp::RetweetedByMe;
        break;
    case TimelineType::RetweetedToMe:
        if (TwLogger::s_logLevel > 2)
            logger.logWarning(QStringLiteral("Deprecated use of retweeted_to_me"));
        return false;
    case TimelineType::RetweetsOfMe:
        resource = QStringLiteral("retweets_of_me.json");
        operation = TwitterApiOp::RetweetsOfMe;
        break;
    default:
        return false;
    }
    return d->startAt(statuses + resource, operation, args, queryId);
}

bool TwitterApi::retrieveDirectMessage(
    DirectMessageType::DirectMessageType type, const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    switch (type) {
    case DirectMessageType::DirectMessages:
        return d->startAt(
            QStringLiteral("direct_messages.json"), TwitterApiOp::DirectMessages, args, queryId);
    case DirectMessageType::DirectMessagesSent:
        return d->startAt(QStringLiteral("direct_messages/sent.json"),
            TwitterApiOp::DirectMessagesSent, args, queryId);
    default:
        return false;
    }
}

bool TwitterApi::writeDirectMessage(const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    if (args.isEmpty() || !args.contains(QStringLiteral("text"))
        || !TwitterApiPrivate::hasUserKey(args))
        return false;
    return d->startAt(
        QStringLiteral("direct_messages/new.json"), TwitterApiOp::DirectMessageNew, args, queryId);
}

bool TwitterApi::deleteDirectMessage(const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    if (args.isEmpty() || !args.contains(QStringLiteral("id")))
        return false;
    return d->startAt(QStringLiteral("direct_messages/destroy.json"),
        TwitterApiOp::DirectMessageDestroy, args, queryId);
}

bool TwitterApi::retrieveUserData(
    UserType::UserType type, const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    switch (type) {
    case UserType::UserShow:
        if (!TwitterApiPrivate::hasUserKey(args))
            return false;
        return d->startAt(QStringLiteral("users/show.json"), TwitterApiOp::UserShow, args, queryId);
    case UserType::UserLookup:
        if (!TwitterApiPrivate::hasUserKey(args))
            return false;
        return d->startAt(
            QStringLiteral("users/lookup.json"), TwitterApiOp::UserLookup, args, queryId);
    case UserType::UserSearch:
        if (!args.contains(QStringLiteral("q")))
            return false;
        return d->startAt(
            QStringLiteral("users/search.json"), TwitterApiOp::UserSearch, args, queryId);
    case UserType::UserSuggestions:
        if (!args.isEmpty())
            return false;
        return d->startAt(
            QStringLiteral("users/suggestions.json"), TwitterApiOp::UserSuggestions, args, queryId);
    case UserType::UserSuggestionsSlug:
        return d->startWithId("slug", "users/suggestions/", ".json",
            TwitterApiOp::UserSuggestionsSlug, args, queryId);
    case UserType::ProfileImage: {
        if (!args.contains(QStringLiteral("url")))
            return false;
        Args sent = args;
        // Avatars are public files: the transport sends them unsigned and at low priority.
        sent.insert(QStringLiteral("no_oauth"), QStringLiteral("1"));
        if (!sent.contains(QStringLiteral("size")))
            sent.insert(QStringLiteral("size"), QString());
        return d->start(
            TwitterApiOp(QUrl(args.value(QStringLiteral("url"))), TwitterApiOp::ProfileImage,
                args.value(QStringLiteral("screen_name")), sent.value(QStringLiteral("size"))),
            sent, args, queryId);
    }
    default:
        return false;
    }
}

bool TwitterApi::searchResources(
    const QMap<QString, QString>& args, int* queryId, const SearchType::SearchType& type)
{
    TwLogger logger(Q_FUNC_INFO);
    TwitterApiOp::Operation operation;
    QString resource;
    switch (type) {
    case SearchType::SearchUsers:
        operation = TwitterApiOp::SearchUsers;
        resource = QStringLiteral("users/search.json");
        break;
    case SearchType::SearchTweets:
        operation = TwitterApiOp::SearchTweets;
        resource = QStringLiteral("search/tweets.json");
        break;
    default:
        return false;
    }
    // Only the arguments as sent are recorded: searchCompleted carries an empty map.
    return d->start(
        TwitterApiOp(TwitterApiPrivate::path(resource), operation), args, Args(), queryId);
}

} // namespace Tw
