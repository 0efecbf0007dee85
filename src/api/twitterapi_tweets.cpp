// Calls of TwitterApi for tweets and timelines.

#include "twitterapi.h"

#include "api/twitterapi_p.h"
#include "twlogger.h"

namespace Tw {

namespace {

    // The most ids one statuses/lookup takes.
    constexpr int MaxLookupIds = 100;

} // namespace

bool TwitterApi::lookupStatuses(const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    // The service answers at most 100 tweets per lookup and refuses a longer list whole.
    const int count
        = args.value(QStringLiteral("id")).split(QLatin1Char(','), Qt::SkipEmptyParts).size();
    if (count > MaxLookupIds) {
        if (TwLogger::s_logLevel > 2)
            logger.logWarning(QStringLiteral("statuses/lookup takes at most %1 ids, %2 given")
                                  .arg(MaxLookupIds)
                                  .arg(count));
        return false;
    }
    return d->startOperation(TwitterApiOp::StatusLookup, args, queryId);
}

bool TwitterApi::retrieveRetweeterIds(const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    // Ids as strings: numbers of 64 bits would lose digits on the way.
    QMap<QString, QString> sent = args;
    sent.insert(QStringLiteral("stringify_ids"), QStringLiteral("true"));
    return d->startOperation(TwitterApiOp::StatusRetweeterIds, sent, queryId);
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
