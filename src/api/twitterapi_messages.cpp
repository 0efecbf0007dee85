// Calls of TwitterApi for direct messages.

#include "twitterapi.h"

#include "api/twitterapi_p.h"
#include "twlogger.h"

namespace Tw {

// operationServing picks the catalogue operation for type; startOperation returns false and sends
// nothing when args falls short of its requirements.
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

bool TwitterApi::retrieveDirectMessageEvents(const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    // An "id" argument asks for that one event; without it the whole list is fetched.
    return d->startOperation(args.contains(QStringLiteral("id")) ? TwitterApiOp::DmEventShow
                                                                 : TwitterApiOp::DmEventsList,
        args, queryId);
}

bool TwitterApi::writeDirectMessageEvent(const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    QString problem;
    // Only the problem text is used here; the returned media id is discarded.
    TwitterApiPrivate::messageMediaId(args, &problem);
    if (!problem.isEmpty()) {
        if (TwLogger::s_logLevel > 2)
            logger.logWarning(QStringLiteral("Direct message not sent: %1").arg(problem));
        // Returning before startOperation means nothing is sent and queryId is not written.
        return false;
    }
    return d->startOperation(TwitterApiOp::DmEventNew, args, queryId);
}

bool TwitterApi::deleteDirectMessageEvent(const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    return d->startOperation(TwitterApiOp::DmEventDestroy, args, queryId);
}

} // namespace Tw
