// Calls of TwitterApi for the social graph, favourites, blocks, lists, trends, saved
// searches and geo places.

#include "twitterapi.h"

#include "api/twitterapi_p.h"
#include "twlogger.h"

namespace Tw {

namespace {

    using Args = QMap<QString, QString>;

} // namespace

// The kind picks its operation through operationServing, which yields NoOperation for a value that
// no operation of the friends-and-followers block serves; that code is handed to startOperation as
// it is.
bool TwitterApi::retrieveFaFData(FriendsFollowersType::FriendsFollowersType type,
    const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    return d->startOperation(operationServing(type), args, queryId);
}

bool TwitterApi::retrieveBlockedIdsList(int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    // Ids as strings: numbers of 64 bits would lose digits on the way.
    Args args;
    // The caller gives no arguments, so stringify_ids is the only one sent.
    args.insert(QStringLiteral("stringify_ids"), QStringLiteral("true"));
    return d->startOperation(TwitterApiOp::BlocksIds, args, queryId);
}

bool TwitterApi::retrieveMutedIdsList(const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    // Ids as strings: numbers of 64 bits would lose digits on the way.
    Args sent = args;
    // Working on a copy keeps the caller's map as given; insert replaces any stringify_ids it
    // held, so the value sent is always true.
    sent.insert(QStringLiteral("stringify_ids"), QStringLiteral("true"));
    return d->startOperation(TwitterApiOp::MutesIds, sent, queryId);
}

bool TwitterApi::retrieveListData(
    ListType::ListType type, const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    // The same conversion serves list kinds: a value outside the list block reaches startOperation
    // as NoOperation.
    return d->startOperation(operationServing(type), args, queryId);
}

bool TwitterApi::retrieveTrendsData(
    TrendType::TrendType type, const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    // Every kind but TopTen returns false before any request starts.
    if (type != TrendType::TopTen) {
        if (TwLogger::s_logLevel > 2)
            logger.logWarning(
                QLatin1String(Q_FUNC_INFO) + QLatin1String(" Only TrendType::TopTen is supported"));
        return false;
    }
    // The check runs before startOperation, so a missing argument returns false with a warning
    // naming it.
    if (!TwitterApiPrivate::meetsRequirements(TwitterApiOp::TrendsTopTen, args)) {
        if (TwLogger::s_logLevel > 2)
            logger.logWarning(
                QLatin1String(Q_FUNC_INFO) + QLatin1String(" Mandatory argument 'id' is missed"));
        return false;
    }
    return d->startOperation(TwitterApiOp::TrendsTopTen, args, queryId);
}

bool TwitterApi::retrieveSavedSearch(
    const SSType::SSType& type, const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    return d->startOperation(operationServing(type), args, queryId);
}

bool TwitterApi::retrieveGeoData(
    GeoType::GeoType type, const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    const TwitterApiOp::Operation operation = operationServing(type);
    // Unlike the other kind-based calls here, a value that no geo operation serves is refused:
    // false is returned and its number logged, with no request started.
    if (operation == TwitterApiOp::NoOperation) {
        if (TwLogger::s_logLevel > 2)
            logger.logWarning(QStringLiteral("Unknown geoType: %1").arg(static_cast<int>(type)));
        return false;
    }
    return d->startOperation(operation, args, queryId);
}

} // namespace Tw
