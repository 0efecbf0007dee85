// Calls of TwitterApi for users and for searches of users and tweets.

#include "twitterapi.h"

#include "api/twitterapi_p.h"
#include "twlogger.h"

namespace Tw {

namespace {

    using Args = QMap<QString, QString>;

} // namespace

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
