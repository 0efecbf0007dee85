// Calls of TwitterApi for tweets and timelines.

#include "twitterapi.h"

#include "api/twitterapi_p.h"
#include "twlogger.h"

namespace Tw {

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

} // namespace Tw
