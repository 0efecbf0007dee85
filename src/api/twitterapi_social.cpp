// Calls of TwitterApi for the social graph, favourites, blocks, lists, trends, saved
// searches and geo places.

#include "twitterapi.h"

#include "api/twitterapi_p.h"
#include "twlogger.h"

namespace Tw {

namespace {

    using Args = QMap<QString, QString>;

} // namespace

bool TwitterApi::retrieveFaFData(FriendsFollowersType::FriendsFollowersType type,
    const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    QString resource;
    TwitterApiOp::Operation operation;
    switch (type) {
    case FriendsFollowersType::FriendsIds:
        resource = QStringLiteral("friends/ids.json");
        operation = TwitterApiOp::FriendsIds;
        break;
    case FriendsFollowersType::FollowersIds:
        resource = QStringLiteral("followers/ids.json");
        operation = TwitterApiOp::FollowersIds;
        break;
    default:
        return false;
    }
    if (!TwitterApiPrivate::hasUserKey(args))
        return false;
    return d->startAt(resource, operation, args, queryId);
}

bool TwitterApi::friendshipExists(const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    return d->startAt(
        QStringLiteral("friendships/show.json"), TwitterApiOp::FriendshipShow, args, queryId);
}

bool TwitterApi::createFriendship(const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    return d->startAt(
        QStringLiteral("friendships/create.json"), TwitterApiOp::FriendshipCreate, args, queryId);
}

bool TwitterApi::destroyFriendship(const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    return d->startAt(
        QStringLiteral("friendships/destroy.json"), TwitterApiOp::FriendshipDestroy, args, queryId);
}

bool TwitterApi::retrieveFavorites(const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    Args sent = args;
    QString resource = QStringLiteral("favorites/list.json");
    if (sent.contains(QStringLiteral("user_id")))
        resource += QStringLiteral("?user_id=")
            + TwitterApiPrivate::segment(sent.take(QStringLiteral("user_id")));
    return d->start(TwitterApiOp(TwitterApiPrivate::path(resource), TwitterApiOp::FavoritesList),
        sent, args, queryId);
}

bool TwitterApi::createFavorite(const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    return d->startAt(
        QStringLiteral("favorites/create.json"), TwitterApiOp::FavoriteCreate, args, queryId);
}

bool TwitterApi::destroyFavorite(const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    return d->startAt(
        QStringLiteral("favorites/destroy.json"), TwitterApiOp::FavoriteDestroy, args, queryId);
}

bool TwitterApi::retrieveBlockedIdsList(int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    // Ids as strings: numbers of 64 bits would lose digits on the way.
    Args args;
    args.insert(QStringLiteral("stringify_ids"), QStringLiteral("true"));
    return d->startAt(QStringLiteral("blocks/ids.json"), TwitterApiOp::BlocksIds, args, queryId);
}

bool TwitterApi::retrieveBlockedUsersList(const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    return d->startAt(QStringLiteral("blocks/list.json"), TwitterApiOp::BlocksList, args, queryId);
}

bool TwitterApi::createBlock(const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    return d->startAt(
        QStringLiteral("blocks/create.json"), TwitterApiOp::BlockCreate, args, queryId);
}

bool TwitterApi::destroyBlock(const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    return d->startAt(
        QStringLiteral("blocks/destroy.json"), TwitterApiOp::BlockDestroy, args, queryId);
}

bool TwitterApi::retrieveListData(
    ListType::ListType type, const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    static const char* const files[] = {
        "list.json",
        "memberships.json",
        "subscriptions.json",
        "show.json",
        "statuses.json",
        "create.json",
        "update.json",
        "destroy.json",
        "members.json",
        "members/show.json",
        "members/create.json",
        "members/create_all.json",
        "members/destroy.json",
        "subscribers.json",
        "subscribers/show.json",
        "subscribers/create.json",
        "subscribers/destroy.json",
    };
    bool allowed = false;
    switch (type) {
    case ListType::ListsList:
    case ListType::ListsMemberships:
    case ListType::ListsSubscriptions:
        allowed = TwitterApiPrivate::hasUserKey(args);
        break;
    case ListType::ListsShow:
    case ListType::ListsStatuses:
    case ListType::ListsMembers:
    case ListType::ListsSubscribers:
    case ListType::ListsUpdate:
    case ListType::ListsDestroy:
    case ListType::ListsMembersCreateAll:
    case ListType::ListsSubscribersCreate:
    case ListType::ListsSubscribersDestroy:
        allowed = TwitterApiPrivate::hasListKey(args);
        break;
    case ListType::ListsMembersShow:
        allowed = TwitterApiPrivate::hasListKey(args) || TwitterApiPrivate::hasUserKey(args);
        break;
    case ListType::ListsSubscribersShow:
    case ListType::ListsMembersCreate:
    case ListType::ListsMembersDestroy:
        allowed = TwitterApiPrivate::hasListKey(args) && TwitterApiPrivate::hasUserKey(args);
        break;
    case ListType::ListsCreate:
        allowed = args.contains(QStringLiteral("name"));
        break;
    default:
        return false;
    }
    if (!allowed)
        return false;
    const TwitterApiOp::Operation operation = operationFor(type);
    return d->start(
        TwitterApiOp(TwitterApiPrivate::path(QStringLiteral("lists/") + QLatin1String(files[type])),
            operation),
        args, Args(), queryId);
}

bool TwitterApi::retrieveTrendsData(
    TrendType::TrendType type, const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    if (type != TrendType::TopTen) {
        if (TwLogger::s_logLevel > 2)
            logger.logWarning(
                QLatin1String(Q_FUNC_INFO) + QLatin1String(" Only TrendType::TopTen is supported"));
        return false;
    }
    if (!args.contains(QStringLiteral("id"))) {
        if (TwLogger::s_logLevel > 2)
            logger.logWarning(
                QLatin1String(Q_FUNC_INFO) + QLatin1String(" Mandatory argument 'id' is missed"));
        return false;
    }
    return d->startAt(QStringLiteral("trends/") + QStringLiteral("place.json"),
        TwitterApiOp::TrendsTopTen, args, queryId);
}

bool TwitterApi::retrieveSavedSearch(
    const SSType::SSType& type, const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    switch (type) {
    case SSType::SavedSearchesList:
        if (!args.isEmpty())
            return false;
        return d->startAt(QStringLiteral("saved_searches/list.json"),
            TwitterApiOp::SavedSearchesList, args, queryId);
    case SSType::SavedSearchShow:
        return d->startWithId(
            "id", "saved_searches/show/", ".json", TwitterApiOp::SavedSearchShow, args, queryId);
    case SSType::SavedSearchCreate:
        if (!args.contains(QStringLiteral("query")))
            return false;
        return d->startAt(QStringLiteral("saved_searches/create.json"),
            TwitterApiOp::SavedSearchCreate, args, queryId);
    case SSType::SavedSearchDestroy:
        return d->startWithId("id", "saved_searches/destroy/", ".json",
            TwitterApiOp::SavedSearchDestroy, args, queryId);
    default:
        return false;
    }
}

bool TwitterApi::retrieveGeoData(
    GeoType::GeoType type, const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    QString resource;
    TwitterApiOp::Operation operation;
    switch (type) {
    case GeoType::GeoId:
        if (!args.contains(QStringLiteral("place_id")))
            return false;
        resource = QStringLiteral("id/")
            + TwitterApiPrivate::segment(args.value(QStringLiteral("place_id")))
            + QStringLiteral(".json");
        operation = TwitterApiOp::GeoId;
        break;
    case GeoType::GeoPlace:
        if (!TwitterApiPrivate::hasAll(
                args, { "name", "contained_within", "token", "lat", "long" }))
            return false;
        resource = QStringLiteral("place.json");
        operation = TwitterApiOp::GeoPlace;
        break;
    case GeoType::GeoReverseGeocode:
        if (!TwitterApiPrivate::hasAll(args, { "lat", "long" }))
            return false;
        resource = QStringLiteral("reverse_geocode.json");
        operation = TwitterApiOp::GeoReverseGeocode;
        break;
    case GeoType::GeoSearch:
        resource = QStringLiteral("search.json");
        operation = TwitterApiOp::GeoSearch;
        break;
    case GeoType::GeoSimilarPlaces:
        if (!TwitterApiPrivate::hasAll(args, { "lat", "long", "name" }))
            return false;
        resource = QStringLiteral("similar_places.json");
        operation = TwitterApiOp::GeoSimilarPlaces;
        break;
    default:
        if (TwLogger::s_logLevel > 2)
            logger.logWarning(QStringLiteral("Unknown geoType: %1").arg(static_cast<int>(type)));
        return false;
    }
    return d->start(
        TwitterApiOp(TwitterApiPrivate::path(QStringLiteral("geo/") + resource), operation), args,
        Args(), queryId);
}

} // namespace Tw
