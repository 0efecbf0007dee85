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
    return d->startOperation(TwitterApiOp::StatusShow, args, queryId);
}

bool TwitterApi::writeStatus(const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    return d->startOperation(TwitterApiOp::StatusUpdate, args, queryId);
}

bool TwitterApi::deleteStatus(const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    return d->startOperation(TwitterApiOp::StatusDestroy, args, queryId);
}

bool TwitterApi::retweetStatus(const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    return d->startOperation(TwitterApiOp::StatusRetweet, args, queryId);
}

bool TwitterApi::retrieveTimelineData(
    TimelineType::TimelineType type, const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    switch (type) {
    case TimelineType::PublicTimeline:
        if (TwLogger::s_logLevel > 2)
            logger.logWarning(QStringLiteral("Deprecated use of PublicTimeline"));
        return false;
    case TimelineType::FriendsTimeline:
        if (TwLogger::s_logLevel > 2)
            logger.logWarning(QStringLiteral("Deprecated use of FriendsTimeline"));
        // Served, and reported, as the home timeline.
        return d->startOperation(TwitterApiOp::HomeTimeline, args, queryId);
    case TimelineType::RetweetedToMe:
        if (TwLogger::s_logLevel > 2)
            logger.logWarning(QStringLiteral("Deprecated use of retweeted_to_me"));
        return false;
    default:
        return d->startOperation(operationServing(type), args, queryId);
    }
}

bool TwitterApi::retrieveDirectMessage(
    DirectMessageType::DirectMessageType type, const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    return d->startOperation(operationServing(type), args, queryId);
}

bool TwitterApi::writeDirectMessage(const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    return d->startOperation(TwitterApiOp::DirectMessageNew, args, queryId);
}

bool TwitterApi::deleteDirectMessage(const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    return d->startOperation(TwitterApiOp::DirectMessageDestroy, args, queryId);
}

bool TwitterApi::retrieveUserData(
    UserType::UserType type, const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    if (type != UserType::ProfileImage)
        return d->startOperation(operationServing(type), args, queryId);
    if (!TwitterApiPrivate::meetsRequirements(TwitterApiOp::ProfileImage, args))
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

bool TwitterApi::searchResources(
    const QMap<QString, QString>& args, int* queryId, const SearchType::SearchType& type)
{
    TwLogger logger(Q_FUNC_INFO);
    return d->startOperation(operationServing(type), args, queryId);
}

} // namespace Tw
