// Calls of TwitterApi for the social graph, favourites, blocks, lists, trends, saved
// searches and geo places.

#include "twitterapi.h"

#include "api/twitterapi_p.h"
#include "twlogger.h"

namespace Tw {

namespace {

    using Args = QMap<QString, QString>;

    QString segment(const QString& value)
    {
        return QString::fromLatin1(QUrl::toPercentEncoding(value));
    }

    QUrl path(const QString& text)
    {
        return QUrl(text);
    }

    bool hasUserKey(const Args& args)
    {
        return args.contains(QStringLiteral("user_id"))
            || args.contains(QStringLiteral("screen_name"));
    }

    bool hasListKey(const Args& args)
    {
        return args.contains(QStringLiteral("list_id")) || args.contains(QStringLiteral("slug"));
    }

    bool hasAll(const Args& args, std::initializer_list<const char*> keys)
    {
        for (const char* key : keys) {
            if (!args.contains(QLatin1String(key)))
                return false;
        }
        return true;
    }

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
    if (!hasUserKey(args))
        return false;
    return d->start(TwitterApiOp(path(resource), operation), args, args, queryId);
}

bool TwitterApi::friendshipExists(const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    return d->start(
        TwitterApiOp(path(QStringLiteral("friendships/show.json")), TwitterApiOp::FriendshipShow),
        args, args, queryId);
}

bool TwitterApi::createFriendship(const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    return d->start(TwitterApiOp(path(QStringLiteral("friendships/create.json")),
                        TwitterApiOp::FriendshipCreate),
        args, args, queryId);
}

bool TwitterApi::destroyFriendship(const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    return d->start(TwitterApiOp(path(QStringLiteral("friendships/destroy.json")),
                        TwitterApiOp::FriendshipDestroy),
        args, args, queryId);
}

bool TwitterApi::retrieveFavorites(const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    Args sent = args;
    QString resource = QStringLiteral("favorites/list.json");
    if (sent.contains(QStringLiteral("user_id")))
        resource += QStringLiteral("?user_id=") + segment(sent.take(QStringLiteral("user_id")));
    return d->start(TwitterApiOp(path(resource), TwitterApiOp::FavoritesList), sent, args, queryId);
}

bool TwitterApi::createFavorite(const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    return d->start(
        TwitterApiOp(path(QStringLiteral("favorites/create.json")), TwitterApiOp::FavoriteCreate),
        args, args, queryId);
}

bool TwitterApi::destroyFavorite(const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    return d->start(
        TwitterApiOp(path(QStringLiteral("favorites/destroy.json")), TwitterApiOp::FavoriteDestroy),
        args, args, queryId);
}

bool TwitterApi::retrieveBlockedIdsList(int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    // Ids as strings: numbers of 64 bits would lose digits on the way.
    Args args;
    args.insert(QStringLiteral("stringify_ids"), QStringLiteral("true"));
    return d->start(TwitterApiOp(path(QStringLiteral("blocks/ids.json")), TwitterApiOp::BlocksIds),
        args, args, queryId);
}

bool TwitterApi::retrieveBlockedUsersList(const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    return d->start(
        TwitterApiOp(path(QStringLiteral("blocks/list.json")), TwitterApiOp::BlocksList), args,
        args, queryId);
}

bool TwitterApi::createBlock(const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    return d->start(
        TwitterApiOp(path(QStringLiteral("blocks/create.json")), TwitterApiOp::BlockCreate), args,
        args, queryId);
}

bool TwitterApi::destroyBlock(const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    return d->start(
        TwitterApiOp(path(QStringLiteral("blocks/destroy.json")), TwitterApiOp::BlockDestroy), args,
        args, queryId);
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
        allowed = hasUserKey(args);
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
        allowed = hasListKey(args);
        break;
    case ListType::ListsMembersShow:
        allowed = hasListKey(args) || hasUserKey(args);
        break;
    case ListType::ListsSubscribersShow:
    case ListType::ListsMembersCreate:
    case ListType::ListsMembersDestroy:
        allowed = hasListKey(args) && hasUserKey(args);
        break;
    case ListType::ListsCreate:
        allowed = args.contains(QStringLiteral("name"));
        break;
    default:
        return false;
    }
    if (!allowed)
        return false;
    const auto operation
        = static_cast<TwitterApiOp::Operation>(TwitterApiOp::ListsList + static_cast<int>(type));
    return d->start(
        TwitterApiOp(path(QStringLiteral("lists/") + QLatin1String(files[type])), operation), args,
        Args(), queryId);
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
    return d->start(TwitterApiOp(path(QStringLiteral("trends/") + QStringLiteral("place.json")),
                        TwitterApiOp::TrendsTopTen),
        args, args, queryId);
}

bool TwitterApi::retrieveSavedSearch(
    const SSType::SSType& type, const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    Args sent = args;
    switch (type) {
    case SSType::SavedSearchesList:
        if (!args.isEmpty())
            return false;
        return d->start(TwitterApiOp(path(QStringLiteral("saved_searches/list.json")),
                            TwitterApiOp::SavedSearchesList),
            sent, args, queryId);
    case SSType::SavedSearchShow:
        if (!args.contains(QStringLiteral("id")))
            return false;
        return d->start(
            TwitterApiOp(path(QStringLiteral("saved_searches/show/")
                             + segment(sent.take(QStringLiteral("id"))) + QStringLiteral(".json")),
                TwitterApiOp::SavedSearchShow),
            sent, args, queryId);
    case SSType::SavedSearchCreate:
        if (!args.contains(QStringLiteral("query")))
            return false;
        return d->start(TwitterApiOp(path(QStringLiteral("saved_searches/create.json")),
                            TwitterApiOp::SavedSearchCreate),
            sent, args, queryId);
    case SSType::SavedSearchDestroy:
        if (!args.contains(QStringLiteral("id")))
            return false;
        return d->start(
            TwitterApiOp(path(QStringLiteral("saved_searches/destroy/")
                             + segment(sent.take(QStringLiteral("id"))) + QStringLiteral(".json")),
                TwitterApiOp::SavedSearchDestroy),
            sent, args, queryId);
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
        resource = QStringLiteral("id/") + segment(args.value(QStringLiteral("place_id")))
            + QStringLiteral(".json");
        operation = TwitterApiOp::GeoId;
        break;
    case GeoType::GeoPlace:
        if (!hasAll(args, { "name", "contained_within", "token", "lat", "long" }))
            return false;
        resource = QStringLiteral("place.json");
        operation = TwitterApiOp::GeoPlace;
        break;
    case GeoType::GeoReverseGeocode:
        if (!hasAll(args, { "lat", "long" }))
            return false;
        resource = QStringLiteral("reverse_geocode.json");
        operation = TwitterApiOp::GeoReverseGeocode;
        break;
    case GeoType::GeoSearch:
        resource = QStringLiteral("search.json");
        operation = TwitterApiOp::GeoSearch;
        break;
    case GeoType::GeoSimilarPlaces:
        if (!hasAll(args, { "lat", "long", "name" }))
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
        TwitterApiOp(path(QStringLiteral("geo/") + resource), operation), args, Args(), queryId);
}

} // namespace Tw
