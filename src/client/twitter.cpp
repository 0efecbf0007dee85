/*
 * Exposes the client's public calls and routes each one through a shared private half that holds
 * the cache, the service interface, the media uploader and three stream keepers. Most calls first
 * check that they run on the client's own thread and that the private half is ready, or that
 * access is granted. Reading calls then use cacheFirst: a caller who passes a container gets the
 * cached rows at once, and the service is asked only when the behavior is CacheAndNetwork. Writing
 * and streaming calls go straight to the service or to a stream keeper and return the started
 * code. Transport settings such as proxy, rate limit waits, retries and timeouts are applied to
 * the request transport, and the proxy is also applied to the uploader's transport.
 */
#include "twitter.h"

#include "api/mediauploader.h"
#include "api/streamfilter.h"
#include "api/twitterapi_p.h"
#include "api/twitterapiop.h"
#include "client/facadeguards.h"
#include "client/streamkeeper.h"
#include "client/threadfollower.h"
#include "client/twitter_p.h"

#include "tinyurlimage.h"
#include "twcache.h"
#include "twitterapi.h"
#include "twlogger.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QThread>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtNetwork/QNetworkReply>

namespace Tw {

using FacadeGuards::onOwnThread;
using FacadeGuards::QueryIdSink;
using FacadeGuards::refused;
using FacadeGuards::started;

namespace {

    // An events page is chosen by "count" (at most 50) and "cursor" alone; the bounds of
    // the retired boxes ("since_id", "max_id") only select what the cache answers.
    QMap<QString, QString> eventPageArgs(const QMap<QString, QString>& args)
    {
        // Starts from an empty map, so every key other than "cursor" and "count" is dropped from
        // the events page.
        QMap<QString, QString> page;
        if (args.contains(QStringLiteral("cursor")))
            page.insert(QStringLiteral("cursor"), args.value(QStringLiteral("cursor")));
        // Only a positive count that parses is kept, and it is capped. For example, "200" becomes
        // "50", while "0", "-3" or "abc" leave the count out, so the service uses its own default.
        bool ok = false;
        const int count = args.value(QStringLiteral("count")).toInt(&ok);
        if (ok && count > 0)
            page.insert(QStringLiteral("count"), QString::number(qMin(count, 50)));
        return page;
    }

    // The transport of the client's requests, pictures and stream.
    TwitterConnect* transportOf(TwitterPrivate* d)
    {
        // Reaches through the private half of the service interface, so the rate limit, proxy and
        // retry calls below act on the same connection that carries the requests.
        return &TwitterApiPrivate::get(d->api)->connection;
    }

    // Formats the map with QDebug into a string, without spaces between items, for the log lines
    // that report arguments which could not be resolved.
    QString mapText(const QMap<QString, QString>& map)
    {
        QString text;
        QDebug(&text).nospace() << map;
        return text;
    }

} // namespace

// The private half is built from the credentials first; the back pointer, the parent and every
// signal relay are set up before any request can be made.
Twitter::Twitter(const QString& accessToken, const QString& accessTokenSecret,
    const QString& accountTag, const QString& screenName, const QString& consumerKey,
    const QString& consumerSecret, QObject* parent)
    : QObject(parent)
    , d(new TwitterPrivate(
          accessToken, accessTokenSecret, accountTag, screenName, consumerKey, consumerSecret))
{
    // Each public entry point makes a logger named after the function, so its log lines carry the
    // caller's signature.
    TwLogger logger(Q_FUNC_INFO);
    // Gives the private half its way back to the public object, which it uses to emit signals; the
    // destructor clears it again when deletion is deferred.
    d->q = this;
    // As a child the private half, and everything it owns, moves with the client.
    d->setParent(this);
    // Created with the private half as its argument; no pointer to it is kept here.
    new ThreadFollower(d);
    // All three keepers, for the user stream, the filtered stream and the sample stream, report
    // their state through one relay in the private half.
    for (StreamKeeper* keeper : { d->streams, d->filterStreams, d->sampleStreams })
        connect(keeper, &StreamKeeper::stateChanged, d, &TwitterPrivate::relayStreamState);
    // Rate limit changes come only from the request transport; the uploader's transport is not
    // connected here.
    connect(transportOf(d), &TwitterConnect::rateLimitChanged, this, &Twitter::rateLimitChanged);
    // Uploads travel on a transport of their own; a proxy asks for both alike.
    for (TwitterConnect* transport : { transportOf(d), d->uploads->transport() })
        connect(transport, &TwitterConnect::proxyAuthenticationRequired, this,
            &Twitter::proxyAuthenticationRequired, Qt::DirectConnection);
    // Upload results go out through the client's own signals, and upload failures use the same
    // error signal as failed requests.
    connect(d->uploads, &MediaUploader::uploaded, this, &Twitter::mediaUploaded);
    connect(d->uploads, &MediaUploader::progress, this, &Twitter::uploadProgress);
    connect(d->uploads, &MediaUploader::failed, this, &Twitter::networkRequestError);
}

// The two branches differ only in when the private half is freed. In both, d is left null, which
// setBearerToken checks before it uses d.
Twitter::~Twitter()
{
    TwLogger logger(Q_FUNC_INFO);
    // Deleting right away would free objects whose code is still running further up the stack, and
    // control would return into freed memory.
    if (d->isDelivering()) {
        // Destroyed by the application's handler of one of its signals: the internals
        // that delivered it are still on the stack. What the client received is stored
        // now; the rest of the private half goes with the next turn of the event loop.
        d->detach();
        // After this, the private half can no longer emit through a destroyed client.
        d->q = nullptr;
        // The parent is cleared so that QObject's deletion of children does not free the private
        // half together with the client.
        d->setParent(nullptr);
        d->deleteLater();
    } else {
        delete d;
    }
    d = nullptr;
}

// Off the owning thread this returns false and does nothing; otherwise the answer comes from the
// private half's own init.
bool Twitter::init()
{
    TwLogger logger(Q_FUNC_INFO);
    if (!onOwnThread(this, d, Q_FUNC_INFO))
        return false;
    return d->init();
}

// ---- cache-first pattern ------------------------------------------------------------------

namespace {

    // Runs the cache step (when the caller passed a container), then the request (when asked
    // for). A failing cache read answers Unavailable and starts nothing.
    template <typename CacheStep, typename Request>
    Twitter::ReturnCode cacheFirst(const TwLogger& logger, TwCache* cache, bool hasContainer,
        CacheStep cacheStep, Twitter::RetrieveBehavior behavior, Request request,
        const QString& errorPrefix = QString())
    {
        // A null container pointer converts to false, so the cache step runs only when the caller
        // wants cached rows. If that step fails, nothing is sent to the service.
        if (hasContainer && !cacheStep()) {
            if (TwLogger::s_logLevel > 3)
                logger.logDebug(
                    (errorPrefix.isEmpty() ? QStringLiteral("Cache error: ") : errorPrefix)
                    + cache->lastErrorDescription());
            return Twitter::Unavailable;
        }
        // CacheOnly, or any other behavior that is not CacheAndNetwork, counts as success once the
        // cache step has passed, even if no cache step ran because no container was given.
        if (behavior != Twitter::CacheAndNetwork)
            return Twitter::Ok;
        // started turns the request's result into the client's return code.
        return started(request());
    }

} // namespace

// Checks readiness without any access check, for calls that only read local state, such as the
// search history.
#define TW_REQUIRE_READY()                                                                         \
    if (!onOwnThread(this, d, Q_FUNC_INFO) || !d->isReady())                                       \
        return NotReady;
namespace {

    // The service takes up to four pictures, or one video or GIF, with a tweet: a post
    // that breaks the rule is refused before it is sent.
    bool mediaFitsPost(TwitterPrivate* d, const QMap<QString, QString>& args)
    {
        // A post without media ids is never checked against the uploader.
        const QString ids = args.value(QStringLiteral("media_ids"));
        if (ids.isEmpty())
            return true;
        // The uploader compares the ids with the media it has uploaded, and an empty answer means
        // the post fits.
        const QString why = d->uploads->postingProblem(ids);
        if (why.isEmpty())
            return true;
        TwLogger logger(Q_FUNC_INFO);
        if (TwLogger::s_logLevel > 2)
            logger.logWarning(QStringLiteral("Tweet not sent: %1").arg(why));
        return false;
    }

} // namespace

// Reads cached tweets through the stored timeline and, unless the timeline lives only in the
// cache, fetches the requested type from the service.
Twitter::ReturnCode Twitter::retrieveTimelineResources(QVariantList* data, int* queryId,
    const TimelineType::TimelineType& type, const QMap<QString, QString>& args,
    RetrieveBehavior behavior)
{
    TwLogger logger(Q_FUNC_INFO);
    TW_REQUIRE_ACCESS(accessFor(type))
    // The service answers FriendsTimeline with the home timeline, and that is where its
    // tweets are stored.
    const TimelineType::TimelineType stored
        = type == TimelineType::FriendsTimeline ? TimelineType::HomeTimeline : type;
    // Searched tweets, favourites and direct-message boxes are timelines of the cache
    // alone: no request of the service fills them through this call.
    const bool cacheOnly = type >= TimelineType::TweetsSearch && type <= TimelineType::DmSent;
    // This depends on the enum order: every type from TweetsSearch up to DmSent is forced to
    // CacheOnly, so even a CacheAndNetwork request starts nothing and returns Ok after the cache
    // read.
    const RetrieveBehavior reach = cacheOnly ? CacheOnly : behavior;
    return cacheFirst(
        logger, d->cache, data, [&] { return d->cache->getTimeline(data, stored, args); }, reach,
        [&] { return d->api->retrieveTimelineData(type, args, QueryIdSink(queryId)); });
}

// Uses one of two service paths, chosen by setDirectMessageApi. Both read the cache from the box
// that matches the message type.
Twitter::ReturnCode Twitter::retrieveDirectMessages(QVariantList* data, int* queryId,
    const DirectMessageType::DirectMessageType& type, const QMap<QString, QString>& args,
    RetrieveBehavior behavior)
{
    TwLogger logger(Q_FUNC_INFO);
    TW_REQUIRE_ACCESS(accessFor(type))
    const TimelineType::TimelineType box = type == DirectMessageType::DirectMessages
        ? TimelineType::DmReceived
        : TimelineType::DmSent;
    // The retired path reports its own query id through the sink. The events path has to learn the
    // id first, so it can register the box that the answer should fill.
    if (d->directMessageApi == RetiredMessages)
        return cacheFirst(
            logger, d->cache, data, [&] { return d->cache->getTimeline(data, box, args); },
            behavior,
            [&] { return d->api->retrieveDirectMessage(type, args, QueryIdSink(queryId)); });
    // One events page holds both boxes; the handler answers with the box asked for.
    int eventQuery = -1;
    // eventQuery stays -1 when the behavior skips the network, or when the request does not write
    // an id.
    const ReturnCode code = cacheFirst(
        logger, d->cache, data, [&] { return d->cache->getTimeline(data, box, args); }, behavior,
        [&] { return d->api->retrieveDirectMessageEvents(eventPageArgs(args), &eventQuery); });
    // The handler is told which box to answer with only for a request that was really started. The
    // caller's query id is written only in that case as well.
    if (code == Ok && eventQuery >= 0) {
        d->handlers.expectMessageBox(eventQuery, type);
        if (queryId)
            *queryId = eventQuery;
    }
    return code;
}

// The cache answers from the Favorites timeline with the same arguments that go to the service.
Twitter::ReturnCode Twitter::retrieveFavorites(
    QVariantList* data, int* queryId, const QMap<QString, QString>& args, RetrieveBehavior behavior)
{
    TwLogger logger(Q_FUNC_INFO);
    TW_REQUIRE_ACCESS(accessOf(TwitterApiOp::FavoritesList))
    return cacheFirst(
        logger, d->cache, data,
        [&] { return d->cache->getTimeline(data, TimelineType::Favorites, args); }, behavior,
        [&] { return d->api->retrieveFavorites(args, QueryIdSink(queryId)); });
}

// Unlike cacheFirst, this always asks the service, even after a cache hit.
Twitter::ReturnCode Twitter::retrieveStatus(
    QVariantList* data, const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    TW_REQUIRE_ACCESS(accessOf(TwitterApiOp::StatusShow))
    if (!args.contains(QStringLiteral("id")))
        return RequestFailed;
    // A tweet missing from the cache makes the call return Unavailable without sending a request;
    // the caller gets no fallback to the network.
    if (data) {
        QVariantMap tweet;
        // The third argument is always true. The fourth follows whether include_entities is
        // present, whatever its value.
        if (!d->cache->getTweet(args.value(QStringLiteral("id")), &tweet, true,
                args.contains(QStringLiteral("include_entities")))) {
            if (TwLogger::s_logLevel > 3)
                logger.logDebug(QStringLiteral("Cache error: ") + d->cache->lastErrorDescription());
            return Unavailable;
        }
        // The tweet is appended, so the rows already in the caller's list stay in front of it.
        data->append(QVariant(tweet));
    }
    return started(d->api->retrieveStatus(args, QueryIdSink(queryId)));
}

// The media rule is checked before the request, so a refused post never reaches the service.
Twitter::ReturnCode Twitter::writeStatus(const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    TW_REQUIRE_ACCESS(accessOf(TwitterApiOp::StatusUpdate))
    if (!mediaFitsPost(d, args))
        return RequestFailed;
    return started(d->api->writeStatus(args, QueryIdSink(queryId)));
}

// With the events path, the recipient has to be a user id. A screen name is turned into an id only
// when the cache knows that user.
Twitter::ReturnCode Twitter::writeDirectMessage(const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    TW_REQUIRE_ACCESS(accessOf(TwitterApiOp::DirectMessageNew))
    if (d->directMessageApi == RetiredMessages)
        return started(d->api->writeDirectMessage(args, QueryIdSink(queryId)));
    // An event names its recipient by id.
    QMap<QString, QString> event = args;
    // A user_id that the caller supplies is used as it is, and no cache lookup is made.
    if (!event.contains(QStringLiteral("user_id"))) {
        const QString id = event.contains(QStringLiteral("screen_name"))
            ? d->cache->toUserId(event.value(QStringLiteral("screen_name")))
            : QString();
        // No screen_name, or one the cache cannot resolve, ends the call here and nothing is sent.
        if (id.isEmpty()) {
            if (TwLogger::s_logLevel > 2)
                logger.logWarning(QStringLiteral("writeDirectMessage: the recipient is not a user "
                                                 "the cache holds; give user_id"));
            return RequestFailed;
        }
        event.insert(QStringLiteral("user_id"), id);
    }
    // The screen name is removed even when user_id was supplied, so the event carries only the id.
    event.remove(QStringLiteral("screen_name"));
    return started(d->api->writeDirectMessageEvent(event, QueryIdSink(queryId)));
}

// Only the flag changes; requests that are already running keep the path they started on. The next
// direct-message call reads the new value.
void Twitter::setDirectMessageApi(DirectMessageApi api)
{
    TwLogger logger(Q_FUNC_INFO);
    d->directMessageApi = api;
}

Twitter::DirectMessageApi Twitter::directMessageApi() const
{
    return d->directMessageApi;
}

// Returns the cursor held by the private half for the next events page. It is read without the
// thread check.
QString Twitter::nextDirectMessageCursor() const
{
    return d->nextMessageCursor;
}

// Both paths receive the caller's arguments unchanged.
Twitter::ReturnCode Twitter::deleteDirectMessage(const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    TW_REQUIRE_ACCESS(accessOf(TwitterApiOp::DirectMessageDestroy))
    if (d->directMessageApi == RetiredMessages)
        return started(d->api->deleteDirectMessage(args, QueryIdSink(queryId)));
    return started(d->api->deleteDirectMessageEvent(args, QueryIdSink(queryId)));
}

// ---- users, friends and followers, places, help, trends ----------------------------------

Twitter::ReturnCode Twitter::retrieveUserResources(QVariantList* data, int* queryId,
    const UserType::UserType& type, const QMap<QString, QString>& args, RetrieveBehavior behavior)
{
    // For a profile image, a caller who passes a container must give url, screen_name and size; a
    // caller without a container is not checked.
    TwLogger logger(Q_FUNC_INFO);
    TW_REQUIRE_ACCESS(accessFor(type))
    if (data && type == UserType::ProfileImage
        && (!args.contains(QStringLiteral("url")) || !args.contains(QStringLiteral("screen_name"))
            || !args.contains(QStringLiteral("size"))))
        return RequestFailed;

    // The cache step always succeeds, so this call never returns Unavailable. Types other than
    // ProfileImage and UserShow add nothing from the cache.
    return cacheFirst(
        logger, d->cache, data,
        [&] {
            if (type == UserType::ProfileImage) {
                data->append(
                    QVariant(d->getCacheProfileImage(args.value(QStringLiteral("screen_name")),
                        args.value(QStringLiteral("size")))));
            } else if (type == UserType::UserShow) {
                // An unknown user is not an error here: the network answers later.
                QVariantMap user;
                if (d->cache->getUser(args.value(QStringLiteral("screen_name")), &user, true))
                    data->append(QVariant(user));
            }
            return true;
        },
        behavior, [&] { return d->api->retrieveUserData(type, args, QueryIdSink(queryId)); });
}

// Looks up cached friends or followers for a user that the cache can name, and otherwise leaves
// the answer to the service.
Twitter::ReturnCode Twitter::retrieveFaFResources(QVariantList* data,
    const FriendsFollowersType::FriendsFollowersType& type, const QMap<QString, QString>& args,
    int* queryId, RetrieveBehavior behavior)
{
    TwLogger logger(Q_FUNC_INFO);
    TW_REQUIRE_ACCESS(accessFor(type))

    // The cache step needs a user to read for; one the cache cannot name is left to the
    // service, whatever the type.
    QString target;
    // cacheData, not data, decides whether the cache step runs. Clearing it keeps the call from
    // failing as Unavailable when the user is unknown.
    QVariantList* cacheData = data;
    if (data) {
        // A user_id argument takes precedence over screen_name. An id the cache does not know
        // gives an empty name.
        target = args.contains(QStringLiteral("user_id"))
            ? d->cache->toScreenName(args.value(QStringLiteral("user_id")))
            : args.value(QStringLiteral("screen_name"));
        if (target.isEmpty()) {
            if (TwLogger::s_logLevel > 2)
                logger.logWarning(QStringLiteral("retrieveFaFResources Can't resolve target: %1")
                                      .arg(mapText(args)));
            cacheData = nullptr;
        } else if (type != FriendsFollowersType::FriendsIds
            && type != FriendsFollowersType::FollowersIds
            && type != FriendsFollowersType::FriendsList
            && type != FriendsFollowersType::FollowersList) {
            // A known user with any type other than the four id and list types is refused, even
            // when the network alone could have answered.
            return RequestFailed;
        }
    }
    // Any type that is not a friends type is read as followers. For example, FollowersIds reads
    // getFollowers for the target.
    const bool friends
        = type == FriendsFollowersType::FriendsIds || type == FriendsFollowersType::FriendsList;
    return cacheFirst(
        logger, d->cache, cacheData,
        [&] {
            return friends ? d->cache->getFriends(target, QString(), data, false)
                           : d->cache->getFollowers(target, data, false);
        },
        behavior, [&] { return d->api->retrieveFaFData(type, args, QueryIdSink(queryId)); });
}

// Only GeoId has a cache step. A place missing from the cache gives Unavailable and no request is
// sent.
Twitter::ReturnCode Twitter::retrieveGeo(QVariantList* data, const GeoType::GeoType& type,
    const QMap<QString, QString>& args, int* queryId, RetrieveBehavior behavior)
{
    TwLogger logger(Q_FUNC_INFO);
    TW_REQUIRE_ACCESS(accessFor(type))
    if (data && type == GeoType::GeoId && !args.contains(QStringLiteral("place_id")))
        return RequestFailed;
    return cacheFirst(
        logger, d->cache, data,
        [&] {
            if (type != GeoType::GeoId)
                return true;
            QVariantMap place;
            if (!d->cache->getPlace(args.value(QStringLiteral("place_id")), &place))
                return false;
            data->append(QVariant(place));
            return true;
        },
        behavior, [&] { return d->api->retrieveGeoData(type, args, QueryIdSink(queryId)); });
}

// The container here is a map. Only HelpConfiguration reads the cache; other help types pass the
// cache step at once.
Twitter::ReturnCode Twitter::retrieveHelp(const HelpType::HelpType& type, QVariantMap* data,
    const QMap<QString, QString>& args, int* queryId, RetrieveBehavior behavior)
{
    TwLogger logger(Q_FUNC_INFO);
    TW_REQUIRE_ACCESS(accessFor(type))
    return cacheFirst(
        logger, d->cache, data,
        [&] {
            return type != HelpType::HelpConfiguration || d->cache->getHelpConfiguration(*data);
        },
        behavior, [&] { return d->api->help(type, args, QueryIdSink(queryId)); },
        QStringLiteral(
            "Tw::Twitter::ReturnCode Tw::Twitter::retrieveHelp(const HelpType::HelpType&, "
            "QVariantMap*, const QMap<QString, QString>&, int*, "
            "Tw::Twitter::RetrieveBehavior) Cache error: "));
}

// Nothing is read from the cache; data is left untouched whatever the behavior.
Twitter::ReturnCode Twitter::retrieveTrends(QVariantList* data, int* queryId,
    const TrendType::TrendType& type, const QMap<QString, QString>& args, RetrieveBehavior behavior)
{
    TwLogger logger(Q_FUNC_INFO);
    Q_UNUSED(data)
    TW_REQUIRE_ACCESS(accessFor(type))
    if (behavior != CacheAndNetwork)
        return Ok;
    return started(d->api->retrieveTrendsData(type, args, QueryIdSink(queryId)));
}

// Only the container matters: type and args do not change what is read.
bool Twitter::getUncachedFaF(QVariantList* data,
    const FriendsFollowersType::FriendsFollowersType& type, const QMap<QString, QString>& args)
{
    TwLogger logger(Q_FUNC_INFO);
    Q_UNUSED(type)
    Q_UNUSED(args)
    if (!onOwnThread(this, d, Q_FUNC_INFO) || !d->isReady() || !data)
        return false;
    return d->cache->getUncachedUsers(data);
}

// ---- friendships and blocks ----------------------------------------------------------------

Twitter::ReturnCode Twitter::friendshipExists(
    QVariantList* data, const QMap<QString, QString>& args, int* queryId)
{
    // Both screen names are passed to the cache's friends lookup, the target first.
    TwLogger logger(Q_FUNC_INFO);
    TW_REQUIRE_ACCESS(accessOf(TwitterApiOp::FriendshipShow))
    if (data
        && !d->cache->getFriends(args.value(QStringLiteral("target_screen_name")),
            args.value(QStringLiteral("source_screen_name")), data, false)) {
        if (TwLogger::s_logLevel > 3)
            logger.logDebug(QStringLiteral("Cache error: ") + d->cache->lastErrorDescription());
        return Unavailable;
    }
    // A cached answer is complete: the service is asked only when the cache knows nothing.
    if (data && !data->isEmpty())
        return Ok;
    // This also runs when the caller passed no container. An empty cached answer is likewise
    // treated as unknown.
    return started(d->api->friendshipExists(args, QueryIdSink(queryId)));
}

// Reads the blocked ids from the cache and gives the caller plain ids, not user maps.
Twitter::ReturnCode Twitter::retrieveBlockedIdsList(
    QVariantList* data, int* queryId, RetrieveBehavior behavior)
{
    TwLogger logger(Q_FUNC_INFO);
    TW_REQUIRE_ACCESS(accessOf(TwitterApiOp::BlocksIds))
    return cacheFirst(
        logger, d->cache, data,
        [&] {
            QVariantList blocked;
            QMap<QString, QString> idList;
            // The "idlist" key with an empty value asks the cache for the id form of the block
            // list.
            idList.insert(QStringLiteral("idlist"), QString());
            if (!d->cache->getBlock(&blocked, idList))
                return false;
            // The id list holds the ids themselves; a user map would carry it as "id".
            for (const QVariant& entry : blocked) {
                // Each entry that is a map adds only its "id"; any other entry is appended as it
                // is.
                if (entry.userType() == QMetaType::QVariantMap)
                    data->append(entry.toMap().value(QStringLiteral("id")));
                else
                    data->append(entry);
            }
            return true;
        },
        behavior, [&] { return d->api->retrieveBlockedIdsList(QueryIdSink(queryId)); });
}

// The caller's arguments go to both the cache and the service.
Twitter::ReturnCode Twitter::retrieveBlockedUsersList(
    QVariantList* data, const QMap<QString, QString>& args, int* queryId, RetrieveBehavior behavior)
{
    TwLogger logger(Q_FUNC_INFO);
    TW_REQUIRE_ACCESS(accessOf(TwitterApiOp::BlocksList))
    return cacheFirst(
        logger, d->cache, data, [&] { return d->cache->getBlock(data, args); }, behavior,
        [&] { return d->api->retrieveBlockedUsersList(args, QueryIdSink(queryId)); });
}

// ---- search, saved searches, lists, account, legal ------------------------------------------

Twitter::ReturnCode Twitter::searchResources(
    const QMap<QString, QString>& args, int* queryId, const SearchType::SearchType& type)
{
    // The search history is written only after the service has accepted the request. A refused
    // request leaves the history unchanged.
    TwLogger logger(Q_FUNC_INFO);
    TW_REQUIRE_ACCESS(accessFor(type))
    if (!d->api->searchResources(args, QueryIdSink(queryId), type))
        return RequestFailed;
    // The history records what was asked, not what came back.
    const QString query = args.value(QStringLiteral("q"));
    // The private-half pointer is copied into the task, because the task does not run inline and
    // must not depend on this frame.
    d->writeCache([d = d, query] { d->cache->addSearchItem(query); });
    return Ok;
}

Twitter::ReturnCode Twitter::retrieveSavedSearch(
    const SSType::SSType& type, const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    TW_REQUIRE_ACCESS(accessFor(type))
    return started(d->api->retrieveSavedSearch(type, args, QueryIdSink(queryId)));
}

Twitter::ReturnCode Twitter::retrieveList(
    const ListType::ListType& type, const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    TW_REQUIRE_ACCESS(accessFor(type))
    return started(d->api->retrieveListData(type, args, QueryIdSink(queryId)));
}

Twitter::ReturnCode Twitter::retrieveAccountResources(int* queryId,
    const AccountType::AccountType& type, const QMap<QString, QString>& args,
    const QByteArray& data)
{
    TwLogger logger(Q_FUNC_INFO);
    TW_REQUIRE_ACCESS(accessFor(type))
    return started(d->api->retrieveAccountData(type, args, QueryIdSink(queryId), data));
}

Twitter::ReturnCode Twitter::getLegal(
    const LegalType::LegalType& type, const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    TW_REQUIRE_ACCESS(accessFor(type))
    return started(d->api->retrieveLegalData(type, args, QueryIdSink(queryId)));
}

// Reads the search history without any access check; count is passed on as it is. A failed read
// gives RequestFailed, not Unavailable.
Twitter::ReturnCode Twitter::getSearchHistory(const int& count, QStringList* list)
{
    TwLogger logger(Q_FUNC_INFO);
    TW_REQUIRE_READY()
    return d->cache->getSearchHistory(count, list) ? Ok : RequestFailed;
}

// ---- media, links and pictures -------------------------------------------------------------

bool Twitter::postStatusWithMedia(
    const QMap<QString, QString>& args, int* queryId, const QMap<QString, QByteArray>& media)
{
    // Returns a plain bool. Each refusal, whether off-thread, not ready or denied access, is false
    // and cannot be told apart from a failed request.
    TwLogger logger(Q_FUNC_INFO);
    if (!onOwnThread(this, d, Q_FUNC_INFO) || !d->isReady()
        || refused(d, accessOf(TwitterApiOp::StatusUpdateWithMedia)))
        return false;
    return d->api->postStatusWithMedia(args, QueryIdSink(queryId), media);
}

namespace {

    // A refused upload has no id: the application hears why under -1, as for any request
    // that could not be issued.
    Twitter::ReturnCode refuseUpload(Twitter* q, int* queryId, const QString& why)
    {
        // Listeners match errors by id, and -1 is the id the error signal carries for a request
        // that never started.
        if (queryId)
            *queryId = -1;
        QVariantMap err;
        err.insert(QStringLiteral("error"), why);
        // The error code goes into the map as a decimal string, the same form as the other fields.
        err.insert(
            QStringLiteral("errorCode"), QString::number(int(QNetworkReply::UnknownNetworkError)));
        emit q->networkRequestError(-1, err);
        return Twitter::RequestFailed;
    }

} // namespace

// The uploader checks the file and returns either a new id or a negative value with a reason. This
// call waits for nothing; the result arrives through the upload signals.
Twitter::ReturnCode Twitter::uploadMedia(
    const QString& filePath, const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    TW_REQUIRE_ACCESS(OperationAccess::Account)
    QString why;
    const int id = d->uploads->uploadFile(filePath, args, &why);
    if (id < 0)
        return refuseUpload(this, queryId, why);
    *QueryIdSink(queryId) = id;
    return Ok;
}

Twitter::ReturnCode Twitter::uploadMedia(
    QIODevice* device, const QString& mimeType, const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    TW_REQUIRE_ACCESS(OperationAccess::Account)
    QString why;
    // The MIME type is converted to Latin-1 bytes before it reaches the uploader.
    const int id = d->uploads->uploadDevice(device, mimeType.toLatin1(), args, &why);
    if (id < 0)
        return refuseUpload(this, queryId, why);
    *QueryIdSink(queryId) = id;
    return Ok;
}

// The value goes to the uploader unchanged, so its limits decide how it is used.
void Twitter::setUploadChunkSize(int bytes)
{
    if (onOwnThread(this, d, Q_FUNC_INFO))
        d->uploads->setChunkSize(bytes);
}

int Twitter::uploadChunkSize() const
{
    return d->uploads->chunkSize();
}

// Like postStatusWithMedia, this reports every refusal as false.
bool Twitter::UrlToTCo(const QString& url, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    if (!onOwnThread(this, d, Q_FUNC_INFO) || !d->isReady())
        return false;
    return d->api->retrieveUrlToTCo(url, QueryIdSink(queryId));
}

// Answers with the path of a picture already stored, or starts a download into that path.
Twitter::ReturnCode Twitter::retrieveTinyUrlImage(
    const QMap<QString, QString>& args, QString* fileName, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    TW_REQUIRE_ACCESS(accessOf(TwitterApiOp::SharedImage))
    if (args.isEmpty())
        return InvalidArguments;
    if (!args.contains(QStringLiteral("image_url")))
        return RequestFailed;

    const QString imageUrl = args.value(QStringLiteral("image_url"));
    const bool direct = args.contains(QStringLiteral("direct_url"));
    const bool thumb = args.contains(QStringLiteral("as_thumb"));
    // For a direct link, the URL itself is the stored name; otherwise the name comes from the
    // image link.
    const QString name = direct ? imageUrl : TinyUrlImage::getFilename(imageUrl);
    // A link of no supported service is never downloaded, so no stored file holds its
    // picture: a file of that name directly in the cache directory (the database) is not one.
    if (!direct && TinyUrlImage::getImageType(imageUrl) == TinyUrlImage::Unsupported)
        return RequestFailed;
    // Direct pictures live in their own folder, with or without "image_id".
    const QString full = direct && args.contains(QStringLiteral("image_id"))
        ? TinyUrlImage::getFullFilename(
            args.value(QStringLiteral("image_id")), TinyUrlImage::Direct, thumb)
        : TinyUrlImage::getFullFilename(
            name, direct ? TinyUrlImage::Direct : TinyUrlImage::getImageType(imageUrl), thumb);

    // No file name means the picture id was refused (it would leave its folder) or is
    // missing: nothing could be stored, so nothing is fetched.
    if (full.isEmpty())
        return RequestFailed;
    // Only a stored picture answers: never a folder or a link of the same name.
    const QFileInfo stored(full);
    // A link or a folder that has the expected name is not treated as a cache hit, and the picture
    // is downloaded again.
    if (stored.isFile() && !stored.isSymLink()) {
        if (TwLogger::s_logLevel > 3)
            logger.logDebug(QStringLiteral("Found cached image: '%1'").arg(full));
        // On a hit no request starts, and the query id is left untouched.
        if (fileName)
            *fileName = full;
        return Ok;
    }
    // The download gets the stored name, so the finished picture lands where the next call looks
    // for it.
    return started(d->api->retrieveTinyUrlImage(args, name, QueryIdSink(queryId)));
}

bool Twitter::imageTypeSupported(const QString& name)
{
    TwLogger logger(Q_FUNC_INFO);
    return TinyUrlImage::getImageType(name) != TinyUrlImage::Unsupported;
}

// Set only on the owning thread; the private half decides how the mask is used.
void Twitter::setMask(const QImage& image)
{
    TwLogger logger(Q_FUNC_INFO);
    if (onOwnThread(this, d, Q_FUNC_INFO))
        d->setMask(image);
}

// Builds a square of the given side with a white disc filling it on a black ground. For example,
// side 48 gives a 48 by 48 image whose inscribed circle is white and whose corners are black.
QImage Twitter::discMask(int side)
{
    QImage mask(side, side, QImage::Format_RGB32);
    mask.fill(Qt::black);
    QPainter painter(&mask);
    // Antialiasing gives the disc's edge grey steps between black and white.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(0, 0, side, side);
    return mask;
}

// ---- user stream ---------------------------------------------------------------------------

Twitter::ReturnCode Twitter::startStreaming(const QMap<QString, QString>& args, int* queryId)
{
    // The user stream, the filtered stream and the sample stream all check the UserStream access.
    TwLogger logger(Q_FUNC_INFO);
    TW_REQUIRE_ACCESS(accessOf(TwitterApiOp::UserStream))
    QueryIdSink id(queryId);
    return d->streams->start(args, id);
}

void Twitter::stopStreaming()
{
    TwLogger logger(Q_FUNC_INFO);
    if (onOwnThread(this, d, Q_FUNC_INFO) && d->streams)
        d->streams->stop();
}

void Twitter::setStreamReconnect(bool on)
{
    if (!onOwnThread(this, d, Q_FUNC_INFO))
        return;
    // A keeper that is null is skipped, so the setting reaches whichever stream keepers exist.
    for (StreamKeeper* keeper : { d->streams, d->filterStreams, d->sampleStreams }) {
        if (keeper)
            keeper->setReconnect(on);
    }
}

bool Twitter::streamReconnect() const
{
    // Only the user stream keeper is read, even though the setter changes all three.
    return onOwnThread(this, d, Q_FUNC_INFO) && d->streams && d->streams->reconnect();
}

Twitter::StreamState Twitter::streamState() const
{
    return onOwnThread(this, d, Q_FUNC_INFO) && d->streams ? d->streams->state() : StreamStopped;
}

// ---- public streams ------------------------------------------------------------------------

Twitter::ReturnCode Twitter::startFilterStream(const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    TW_REQUIRE_ACCESS(accessOf(TwitterApiOp::UserStream))
    QueryIdSink id(queryId);
    // An empty problem text means the filter arguments are acceptable. Any other text refuses the
    // start, writes -1 as the id, and never reaches the keeper.
    const QString problem = StreamFilter::problemOf(args);
    if (!problem.isEmpty()) {
        if (TwLogger::s_logLevel > 2)
            logger.logWarning(QStringLiteral("Filtered stream refused: %1").arg(problem));
        *id = -1;
        return InvalidArguments;
    }
    return d->filterStreams->start(args, id);
}

void Twitter::stopFilterStream()
{
    TwLogger logger(Q_FUNC_INFO);
    if (onOwnThread(this, d, Q_FUNC_INFO) && d->filterStreams)
        d->filterStreams->stop();
}

Twitter::ReturnCode Twitter::startSampleStream(const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    TW_REQUIRE_ACCESS(accessOf(TwitterApiOp::UserStream))
    QueryIdSink id(queryId);
    return d->sampleStreams->start(args, id);
}

void Twitter::stopSampleStream()
{
    TwLogger logger(Q_FUNC_INFO);
    if (onOwnThread(this, d, Q_FUNC_INFO) && d->sampleStreams)
        d->sampleStreams->stop();
}

// Lets the application check filter arguments before it calls startFilterStream, using the same
// check that call applies.
QString Twitter::filterStreamProblem(const QMap<QString, QString>& args)
{
    return StreamFilter::problemOf(args);
}

// This does not check the thread, and it is the only setter that checks d for null.
void Twitter::setBearerToken(const QString& token)
{
    TwLogger logger(Q_FUNC_INFO);
    if (d && d->api)
        d->api->setBearerToken(token);
}

void Twitter::setRequestTimeout(int msecs)
{
    if (onOwnThread(this, d, Q_FUNC_INFO) && d->api)
        d->api->setRequestTimeout(msecs);
}

void Twitter::setTweetMode(TweetMode mode)
{
    if (onOwnThread(this, d, Q_FUNC_INFO) && d->api)
        d->api->setExtendedTweets(mode == ExtendedTweets);
}

// Off-thread, or without a service interface, the answer defaults to ExtendedTweets.
// CompatibleTweets is reported only when extended tweets are known to be off.
Twitter::TweetMode Twitter::tweetMode() const
{
    return onOwnThread(this, d, Q_FUNC_INFO) && d->api && !d->api->extendedTweets()
        ? CompatibleTweets
        : ExtendedTweets;
}

int Twitter::requestTimeout() const
{
    // 0 here also stands for an off-thread call or a missing service interface.
    return onOwnThread(this, d, Q_FUNC_INFO) && d->api ? d->api->requestTimeout() : 0;
}

// Upload ids are asked about first; an id the uploader does not own is passed to the service
// interface.
bool Twitter::cancelQuery(int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    if (!onOwnThread(this, d, Q_FUNC_INFO))
        return false;
    if (d->uploads && d->uploads->cancel(queryId))
        return true;
    return d->api && d->api->cancelQuery(queryId);
}

QVariantMap Twitter::rateLimit(const QString& resource) const
{
    return onOwnThread(this, d, Q_FUNC_INFO) ? transportOf(d)->rateLimit(resource) : QVariantMap();
}

QVariantMap Twitter::rateLimits() const
{
    return onOwnThread(this, d, Q_FUNC_INFO) ? transportOf(d)->rateLimits() : QVariantMap();
}

void Twitter::setWaitOnRateLimit(bool on)
{
    if (onOwnThread(this, d, Q_FUNC_INFO))
        transportOf(d)->setWaitOnRateLimit(on);
}

bool Twitter::waitOnRateLimit() const
{
    return onOwnThread(this, d, Q_FUNC_INFO) && transportOf(d)->waitOnRateLimit();
}

void Twitter::setRetryCount(int count)
{
    if (onOwnThread(this, d, Q_FUNC_INFO))
        transportOf(d)->setRetryCount(count);
}

int Twitter::retryCount() const
{
    return onOwnThread(this, d, Q_FUNC_INFO) ? transportOf(d)->retryCount() : 0;
}

// Both transports get the same proxy, so requests and uploads go out the same way.
void Twitter::setProxy(const QNetworkProxy& proxy)
{
    if (!onOwnThread(this, d, Q_FUNC_INFO))
        return;
    transportOf(d)->setProxy(proxy);
    d->uploads->transport()->setProxy(proxy);
}

QNetworkProxy Twitter::proxy() const
{
    return onOwnThread(this, d, Q_FUNC_INFO) ? transportOf(d)->proxy()
                                             : QNetworkProxy(QNetworkProxy::DefaultProxy);
}

// ---- operations the service no longer offers -------------------------------------------------

namespace {

    // Calls the service no longer offers answer Unavailable once the client is ready, and NotReady
    // before that.
    Twitter::ReturnCode notOffered(const TwitterPrivate* d)
    {
        return d && d->isReady() ? Twitter::Unavailable : Twitter::NotReady;
    }

} // namespace

// The caller's arguments reach only the service; the cache read is given an empty map.
Twitter::ReturnCode Twitter::retrieveMutedUsersList(
    QVariantList* data, const QMap<QString, QString>& args, int* queryId, RetrieveBehavior behavior)
{
    TwLogger logger(Q_FUNC_INFO);
    TW_REQUIRE_ACCESS(accessOf(TwitterApiOp::MutesList))
    return cacheFirst(
        logger, d->cache, data, [&] { return d->cache->getMute(data, QMap<QString, QString>()); },
        behavior, [&] { return d->api->retrieveMutedUsersList(args, QueryIdSink(queryId)); });
}

// The "idlist" argument asks the cache for ids, as with the blocked ids.
Twitter::ReturnCode Twitter::retrieveMutedIdsList(
    QVariantList* data, const QMap<QString, QString>& args, int* queryId, RetrieveBehavior behavior)
{
    TwLogger logger(Q_FUNC_INFO);
    TW_REQUIRE_ACCESS(accessOf(TwitterApiOp::MutesIds))
    QMap<QString, QString> idList;
    idList.insert(QStringLiteral("idlist"), QString());
    return cacheFirst(
        logger, d->cache, data, [&] { return d->cache->getMute(data, idList); }, behavior,
        [&] { return d->api->retrieveMutedIdsList(args, QueryIdSink(queryId)); });
}

// Both arguments are ignored, and no request is sent.
Twitter::ReturnCode Twitter::existsBlock(const QMap<QString, QString>&, int*)
{
    TwLogger logger(Q_FUNC_INFO);
    return notOffered(d);
}

Twitter::ReturnCode Twitter::changeNotifications(
    const NotificationsType::NotificationsType&, const QMap<QString, QString>&, int*)
{
    TwLogger logger(Q_FUNC_INFO);
    return notOffered(d);
}

// ---- refresh times, limits, upkeep ---------------------------------------------------------

bool Twitter::getResfreshTime(QDateTime& time, const int& view, const QString& screenName)
{
    // This reads through the cache, which has to be ready; the view number and the screen name
    // select the entry.
    TwLogger logger(Q_FUNC_INFO);
    if (!onOwnThread(this, d, Q_FUNC_INFO) || !d->isReady())
        return false;
    return d->cache->getResfreshTime(time, view, screenName);
}

void Twitter::updateResfreshTime(const int& view, const QString& screenName)
{
    TwLogger logger(Q_FUNC_INFO);
    if (onOwnThread(this, d, Q_FUNC_INFO) && d->isReady()) {
        // The write is handed to the private half as a task that runs later, so a caller that
        // reads back at once may still get the old time.
        d->writeCache(
            [d = d, view, screenName] { d->cache->updateResfreshTime(view, screenName); });
    }
}

QVariantMap Twitter::lastLimits()
{
    TwLogger logger(Q_FUNC_INFO);
    // An empty map here can mean an off-thread call, a client that is not ready, or limits that
    // are not yet known.
    if (!onOwnThread(this, d, Q_FUNC_INFO) || !d->isReady())
        return QVariantMap();
    return d->api->getLimits();
}

int Twitter::lastTimeDiff()
{
    TwLogger logger(Q_FUNC_INFO);
    if (!onOwnThread(this, d, Q_FUNC_INFO) || !d->isReady())
        return 0;
    return d->api->getTimeDiff();
}

// An anonymous client has no cache of its own to delete, so false is returned.
bool Twitter::deleteCache()
{
    TwLogger logger(Q_FUNC_INFO);
    if (!onOwnThread(this, d, Q_FUNC_INFO) || !d->isReady() || d->anonymous)
        return false;
    // Upkeep is stopped before the cache is deleted, so the stepwise cleanup that deleteOldStuff
    // starts does not keep working on it.
    d->stopUpkeep();
    if (!d->cache->deleteCache())
        return false;
    // Stored profile pictures are kept under the cache directory and are emptied only when
    // deleting the cache succeeds.
    const QString profile = d->cacheDir + QLatin1String("/profile");
    if (QDir(profile).exists())
        d->clearDirectory(profile);
    return true;
}

void Twitter::deleteOldStuff()
{
    TwLogger logger(Q_FUNC_INFO);
    if (!onOwnThread(this, d, Q_FUNC_INFO) || !d->isReady())
        return;
    // Old pictures are removed right away, before the stepwise row cleanup starts.
    d->cleanOldProfileImages();
    d->cleanOldThumbnails();
    // The rows go and the file shrinks in small steps between turns of the event loop:
    // on a large cache the whole work would hold the application for seconds.
    d->startUpkeep(QDate::currentDate().addDays(-5));
}

// ---- utilities -------------------------------------------------------------------------------

int Twitter::compareIds(const QString& a, const QString& b)
{
    // The result follows QString::compare: negative, zero or positive, not only -1, 0 or 1. For
    // example, "99" and "100" become "099" and "100", so the result is negative.
    TwLogger logger(Q_FUNC_INFO);
    // Ids are decimal texts that may outgrow every integer type: a longer id is the larger
    // number, so pad the shorter one with zeros and compare as text.
    if (a.length() != b.length()) {
        const int width = qMax(a.length(), b.length());
        return QString::compare(
            a.rightJustified(width, QLatin1Char('0')), b.rightJustified(width, QLatin1Char('0')));
    }
    // For ids of equal length, the text order is the same as the numeric order, as long as both
    // hold only digits.
    return QString::compare(a, b);
}

QDateTime Twitter::convertDateTime(QString text, bool rfc822)
{
    TwLogger logger(Q_FUNC_INFO);
    // An off-thread call, or a client that is not ready, gives an invalid date and time.
    if (!onOwnThread(this, d, Q_FUNC_INFO) || !d->isReady())
        return QDateTime();
    return d->convertDateTime(text, rfc822);
}

} // namespace Tw
