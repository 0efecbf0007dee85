// Calls of TwitterApi for tweets, timelines, direct messages, users and search.

#include "twitterapi.h"

#include "api/twitterapi_p.h"
#include "twlogger.h"

namespace Tw {

namespace {

    using Args = QMap<QString, QString>;

    // A path segment made from an argument. Ids and slugs pass unchanged; a value holding
    // "/", "?" or "#" is escaped so that it cannot reach another resource.
    QString segment(const QString& value)
    {
        return QString::fromLatin1(QUrl::toPercentEncoding(value));
    }

    QUrl path(const QString& text)
    {
        return QUrl(text);
    }

    QUrl pathWithId(const char* before, const QString& id, const char* after)
    {
        return path(QLatin1String(before) + segment(id) + QLatin1String(after));
    }

    bool hasUserKey(const Args& args)
    {
        return args.contains(QStringLiteral("user_id"))
            || args.contains(QStringLiteral("screen_name"));
    }

} // namespace

bool TwitterApi::retrieveStatus(const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    if (!args.contains(QStringLiteral("id")))
        return false;
    Args sent = args;
    const QString id = sent.take(QStringLiteral("id"));
    return d->start(
        TwitterApiOp(pathWithId("statuses/show/", id, ".json"), TwitterApiOp::StatusShow), sent,
        args, queryId);
}

bool TwitterApi::writeStatus(const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    if (args.isEmpty() || !args.contains(QStringLiteral("status")))
        return false;
    return d->start(
        TwitterApiOp(path(QStringLiteral("statuses/update.json")), TwitterApiOp::StatusUpdate),
        args, args, queryId);
}

bool TwitterApi::deleteStatus(const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    if (args.isEmpty() || !args.contains(QStringLiteral("id")))
        return false;
    Args sent = args;
    const QString id = sent.take(QStringLiteral("id"));
    return d->start(
        TwitterApiOp(pathWithId("statuses/destroy/", id, ".json"), TwitterApiOp::StatusDestroy),
        sent, args, queryId);
}

bool TwitterApi::retweetStatus(const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    if (args.isEmpty() || !args.contains(QStringLiteral("id")))
        return false;
    Args sent = args;
    const QString id = sent.take(QStringLiteral("id"));
    return d->start(
        TwitterApiOp(pathWithId("statuses/retweet/", id, ".json"), TwitterApiOp::StatusRetweet),
        sent, args, queryId);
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
    return d->start(TwitterApiOp(path(statuses + resource), operation), args, args, queryId);
}

bool TwitterApi::retrieveDirectMessage(
    DirectMessageType::DirectMessageType type, const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    switch (type) {
    case DirectMessageType::DirectMessages:
        return d->start(TwitterApiOp(path(QStringLiteral("direct_messages.json")),
                            TwitterApiOp::DirectMessages),
            args, args, queryId);
    case DirectMessageType::DirectMessagesSent:
        return d->start(TwitterApiOp(path(QStringLiteral("direct_messages/sent.json")),
                            TwitterApiOp::DirectMessagesSent),
            args, args, queryId);
    default:
        return false;
    }
}

bool TwitterApi::writeDirectMessage(const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    if (args.isEmpty() || !args.contains(QStringLiteral("text")) || !hasUserKey(args))
        return false;
    return d->start(TwitterApiOp(path(QStringLiteral("direct_messages/new.json")),
                        TwitterApiOp::DirectMessageNew),
        args, args, queryId);
}

bool TwitterApi::deleteDirectMessage(const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    if (args.isEmpty() || !args.contains(QStringLiteral("id")))
        return false;
    return d->start(TwitterApiOp(path(QStringLiteral("direct_messages/destroy.json")),
                        TwitterApiOp::DirectMessageDestroy),
        args, args, queryId);
}

bool TwitterApi::retrieveUserData(
    UserType::UserType type, const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    switch (type) {
    case UserType::UserShow:
        if (!hasUserKey(args))
            return false;
        return d->start(
            TwitterApiOp(path(QStringLiteral("users/show.json")), TwitterApiOp::UserShow), args,
            args, queryId);
    case UserType::UserLookup:
        if (!hasUserKey(args))
            return false;
        return d->start(
            TwitterApiOp(path(QStringLiteral("users/lookup.json")), TwitterApiOp::UserLookup), args,
            args, queryId);
    case UserType::UserSearch:
        if (!args.contains(QStringLiteral("q")))
            return false;
        return d->start(
            TwitterApiOp(path(QStringLiteral("users/search.json")), TwitterApiOp::UserSearch), args,
            args, queryId);
    case UserType::UserSuggestions:
        if (!args.isEmpty())
            return false;
        return d->start(TwitterApiOp(path(QStringLiteral("users/suggestions.json")),
                            TwitterApiOp::UserSuggestions),
            args, args, queryId);
    case UserType::UserSuggestionsSlug: {
        if (!args.contains(QStringLiteral("slug")))
            return false;
        Args sent = args;
        const QString slug = sent.take(QStringLiteral("slug"));
        return d->start(TwitterApiOp(pathWithId("users/suggestions/", slug, ".json"),
                            TwitterApiOp::UserSuggestionsSlug),
            sent, args, queryId);
    }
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
    return d->start(TwitterApiOp(path(resource), operation), args, Args(), queryId);
}

} // namespace Tw
