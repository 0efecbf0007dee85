// The handlers of the results of the API layer: each one lets the cache absorb what a result
// teaches and only then emits the public signal, so that a cache-first call made from the
// application's signal handler already finds the new data. A timeline page that the open
// cache could not hold ends its query with the cause (storeTimeline()); the other results
// are delivered whatever their small cache writes met.

#include "client/resulthandlers.h"

#include "client/twitter_p.h"
#include "foundation/errorrecord.h"
#include "foundation/imagetype.h"
#include "foundation/serviceid.h"

#include "client/homecatchup.h"
#include "client/streamkeeper.h"
#include "twcache.h"
#include "twitterapi.h"
#include "twlogger.h"

#include <QtCore/QDebug>
#include <QtCore/QLocale>
#include <QtCore/QSet>
#include <QtCore/QTimeZone>

#include <algorithm>

namespace Tw {

namespace {

    // A cursor page wraps its items in one member ("users", "ids"); a plain answer is the list.
    QVariantList pageItems(const QVariantList& data, const QString& member)
    {
        if (!data.isEmpty() && data.first().toMap().contains(member))
            return data.first().toMap().value(member).toList();
        return data;
    }

    // A tweet has an author and a text; a list description has an owner but no text.
    bool isTweet(const QVariantMap& item)
    {
        return item.contains(QStringLiteral("user")) && item.contains(QStringLiteral("text"))
            && !item.contains(QStringLiteral("slug"));
    }

    QString listText(const QVariantList& list)
    {
        QString text;
        QDebug(&text).nospace() << list;
        return text;
    }

} // namespace

ResultHandlers::ResultHandlers(TwitterPrivate* owner)
    : d(owner)
{
}

QVariantList ResultHandlers::convertRetweetedByMeList(const QVariantList& list)
{
    QVariantList result = list;
    for (const QVariant& item : list) {
        const QVariantMap tweet = item.toMap();
        if (tweet.value(QStringLiteral("retweet_count")).toInt() == 0
            || tweet.value(QStringLiteral("retweeted_status")).toMap().isEmpty())
            result.removeOne(item);
    }
    return result;
}

void ResultHandlers::storeUsers(const QVariantList& users, const QDateTime& time)
{
    for (const QVariant& user : users)
        d->cache->updateUser(user.toMap(), time);
}

void ResultHandlers::storeTweets(const QVariantList& tweets)
{
    for (const QVariant& tweet : tweets)
        d->cache->updateTweet(tweet.toMap(), false);
}

void ResultHandlers::onNetworkRequestError(int queryId, const QVariantMap& err)
{
    TwLogger logger(Q_FUNC_INFO);
    // The lookup of the correspondents of a direct-message page is the client's own: the
    // page is delivered with the names the cache knows.
    if (finishPendingEvents(queryId, QVariantList()))
        return;
    messageBoxes.remove(queryId);
    // A reconnection attempt has an id the application never received: its end reaches the
    // application through streamStateChanged() only.
    StreamKeeper* const keepers[] = { d->streams, d->filterStreams, d->sampleStreams };
    bool own = false;
    for (const StreamKeeper* keeper : keepers)
        own = own || (keeper && keeper->isOwnAttempt(queryId));
    if (!own)
        emit d->q->networkRequestError(queryId, err);
    if (d->isDetached())
        return;
    // The end of a stream or of a catch-up page: those helpers decide what comes next.
    for (StreamKeeper* keeper : keepers) {
        if (keeper && keeper->onQueryFailed(queryId, err))
            return;
    }
    if (d->catchUp)
        d->catchUp->onFailed(queryId);
}

void ResultHandlers::onTimelineListData(TimelineType::TimelineType type, const QVariantList& data,
    const QMap<QString, QString>& queryArgs, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    const QVariantList page
        = type == TimelineType::RetweetedByMe ? convertRetweetedByMeList(data) : data;
    // A catch-up page is merged without looking for gaps: the catch-up walks down to the
    // cached tweets itself, and what the returning stream stored meanwhile sits above a
    // hole that the page fills, not above a gap.
    const QVariantList stored
        = d->catchUp && d->catchUp->ownsPage(queryId) ? d->catchUp->toStore(page) : page;
    d->storeTimeline(stored, type, queryArgs, queryId, [this, type, page, queryId] {
        emit d->q->timelineUpdated(type, page, queryId);
        // A page of the catch-up after a reconnection asks for the next one once it is
        // stored (unless the application destroyed the client in its handler).
        if (d->catchUp && !d->isDetached())
            d->catchUp->onPage(type, page, queryId);
    });
}

void ResultHandlers::onRetrievedAccount(
    AccountType::AccountType type, const QVariantList& data, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    switch (type) {
    case AccountType::AccountUpdateProfile:
    case AccountType::AccountUpdateProfileImage:
    case AccountType::AccountUpdateProfileBackgroundImage:
    case AccountType::AccountUpdateProfileColors:
    case AccountType::AccountUpdateDeliveryDevice:
    case AccountType::VerifyCredentials:
        if (!data.isEmpty())
            d->cache->updateUser(data.first().toMap(), QDateTime::currentDateTime());
        break;
    case AccountType::RateLimitStatus:
        break;
    default:
        if (TwLogger::s_logLevel > 2)
            logger.logWarning(QStringLiteral("Unkown account type: %1").arg(int(type)));
        break;
    }
    emit d->q->accountUpdated(type, data, queryId);
}

void ResultHandlers::onUserListData(UserType::UserType type, const QVariantList& data,
    const QMap<QString, QString>& queryArgs, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    Q_UNUSED(queryArgs)
    const QVariantList users = pageItems(data, QStringLiteral("users"));

    storeUsers(users, QDateTime::currentDateTime());
    if (finishPendingEvents(queryId, users))
        return;

    // A lookup fetches users a batch at a time by id: the account's friends, but as well
    // its followers, list members or another user's friends. Only a user the service says
    // the account follows ("following") is recorded as its friend; each batch adds to the
    // stored friends and never replaces them. Its "screen_name" argument names the users
    // looked up, never whose friends they are.
    if (type == UserType::UserLookup) {
        for (const QVariant& user : users) {
            const QVariantMap map = user.toMap();
            if (map.value(QStringLiteral("following")).toBool())
                d->cache->addFriend(
                    d->screenName, map.value(QStringLiteral("screen_name")).toString(), true);
        }
    }
    emit d->q->userUpdated(type, data, queryId);
}

void ResultHandlers::onDirectMessageData(DirectMessageType::DirectMessageType type,
    const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    if (!data.isEmpty()) {
        const TimelineType::TimelineType box = type == DirectMessageType::DirectMessages
            ? TimelineType::DmReceived
            : TimelineType::DmSent;
        d->cache->updateTimeline(data, box, queryArgs);
    }
    emit d->q->directMessageUpdated(type, data, queryId);
}

void ResultHandlers::onTrendsRetrieved(TrendType::TrendType type, const QVariantList& data,
    const QMap<QString, QString>& queryArgs, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    Q_UNUSED(queryArgs)
    emit d->q->trendsUpdated(type, data, queryId);
}

void ResultHandlers::onStatusData(
    const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    Q_UNUSED(queryArgs)
    storeTweets(data);
    emit d->q->statusUpdated(data, queryId);
}

void ResultHandlers::onStatusWritten(int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    emit d->q->statusWritten(queryId);
}

void ResultHandlers::onStatusDeleted(const QMap<QString, QString>& queryArgs, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    if (queryArgs.contains(QStringLiteral("id")))
        d->cache->deleteTweet(queryArgs.value(QStringLiteral("id")));
    emit d->q->statusDeleted(queryArgs, queryId);
}

void ResultHandlers::onStatusRetweeted(
    const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    storeTweets(data);
    emit d->q->statusRetweeted(data, queryArgs, queryId);
}

void ResultHandlers::onDirectMessageWritten(int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    emit d->q->directMessageWritten(queryId);
}

void ResultHandlers::onDirectMessageDeleted(const QMap<QString, QString>& queryArgs, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    if (queryArgs.contains(QStringLiteral("id")))
        d->cache->deleteTweet(queryArgs.value(QStringLiteral("id")));
    emit d->q->directMessageDeleted(queryArgs, queryId);
}

void ResultHandlers::onProfileImageReceived(
    const QString& userId, const QString& type, const QByteArray& imageData, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    QString path;
    if (!d->media.storeProfileImage(userId, type, imageData, &path)) {
        emit d->q->errorWarning(queryId);
        return;
    }
    emit d->q->userUpdated(UserType::ProfileImage, QVariantList() << QVariant(path), queryId);
}

void ResultHandlers::onFavoritesData(
    const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    d->cache->updateTimeline(data, TimelineType::Favorites, queryArgs);
    emit d->q->favoritesUpdated(data, queryId);
}

void ResultHandlers::onFavoriteCreated(
    const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    Q_UNUSED(queryArgs)
    storeTweets(data);
    emit d->q->favoriteCreated(data, queryId);
}

void ResultHandlers::onFavoriteDestroyed(
    const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    Q_UNUSED(queryArgs)
    // The account's favourites are stored under its screen name, or under no name when
    // they were read without one: the tweet leaves both.
    QMap<QString, QString> account;
    account.insert(QStringLiteral("screen_name"), d->screenName);
    for (const QVariant& item : data) {
        const QVariantMap tweet = item.toMap();
        d->cache->updateTweet(tweet, false);
        d->cache->removeFromTimeline(tweet, TimelineType::Favorites, account);
        d->cache->removeFromTimeline(tweet, TimelineType::Favorites, QMap<QString, QString>());
    }
    emit d->q->favoriteDestroyed(data, queryId);
}

void ResultHandlers::onSearchCompleted(SearchType::SearchType type, const QVariantList& data,
    const QMap<QString, QString>& queryArgs, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    Q_UNUSED(queryArgs)
    emit d->q->searchCompleted(type, data, queryId);
}

void ResultHandlers::onSavedSearchCompleted(
    SSType::SSType type, const QVariantList& data, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    emit d->q->savedSearchCompleted(type, data, queryId);
}

void ResultHandlers::onHelpRetrieved(const HelpType::HelpType& type, const QVariantList& data,
    const QMap<QString, QString>& queryArgs, const int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    if (type == HelpType::HelpConfiguration)
        d->cache->updateHelpConfiguration(data);
    emit d->q->helpRetrieved(type, data, queryArgs, queryId);
}

void ResultHandlers::failFriendshipQuery(
    const QString& missing, const QVariantList& data, int queryId)
{
    TwLogger::logMessage(QtWarningMsg,
        QStringLiteral("onFriendshipFetched: no %1 element is response: %2")
            .arg(missing, listText(data)));
    // The caller waits for this query id: end it with an error that names what was missing.
    emit d->q->networkRequestError(queryId,
        ErrorRecord()
            .setError(QStringLiteral("Friendship answer without %1").arg(missing))
            .toMap());
}

void ResultHandlers::onFriendshipFetched(
    const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    const QString source = queryArgs.value(QStringLiteral("source_screen_name"));
    const QString target = queryArgs.value(QStringLiteral("target_screen_name"));
    if (source.isEmpty() || target.isEmpty()) {
        emit d->q->friendshipFetched(QVariantList() << QVariant(false), queryId);
        return;
    }
    if (data.isEmpty()) {
        d->cache->removeFriend(target, source);
        emit d->q->friendshipFetched(QVariantList() << QVariant(false), queryId);
        return;
    }

    const QVariantMap answer = data.first().toMap();
    if (!answer.contains(QStringLiteral("relationship"))) {
        failFriendshipQuery(QStringLiteral("relationship"), data, queryId);
        return;
    }
    const QVariantMap relationship = answer.value(QStringLiteral("relationship")).toMap();
    if (!relationship.contains(QStringLiteral("target"))) {
        failFriendshipQuery(QStringLiteral("relationship.target"), data, queryId);
        return;
    }
    const QVariantMap targetMap = relationship.value(QStringLiteral("target")).toMap();
    if (!targetMap.contains(QStringLiteral("following"))) {
        failFriendshipQuery(QStringLiteral("relationship.target.following"), data, queryId);
        return;
    }

    const bool following = targetMap.value(QStringLiteral("following")).toBool();
    if (TwLogger::s_logLevel > 3)
        logger.logDebug(QStringLiteral("relationship.target.following: %1")
                            .arg(following ? QStringLiteral("true") : QStringLiteral("false")));
    if (following)
        d->cache->addFriend(target, source, true);
    else
        d->cache->removeFriend(target, source);
    emit d->q->friendshipFetched(QVariantList() << QVariant(following), queryId);
}

void ResultHandlers::onFriendshipCreated(
    const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    Q_UNUSED(queryArgs)
    emit d->q->friendshipCreated(data, queryId);
}

void ResultHandlers::onFriendshipDestroyed(
    const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    Q_UNUSED(queryArgs)
    emit d->q->friendshipDestroyed(data, queryId);
}

void ResultHandlers::onBlockCreated(
    const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    Q_UNUSED(queryArgs)
    for (const QVariant& user : data)
        d->cache->updateUser(user.toMap(), QDateTime::currentDateTime().addDays(-1));
    d->cache->updateBlock(data);
    emit d->q->blockCreated(data, queryId);
}

void ResultHandlers::onBlockDestroyed(
    const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    Q_UNUSED(queryArgs)
    for (const QVariant& user : data)
        d->cache->updateUser(user.toMap(), QDateTime::currentDateTime().addDays(-1));
    d->cache->removeBlock(data);
    emit d->q->blockDestroyed(data, queryId);
}

void ResultHandlers::onBlockedUsersList(
    const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    Q_UNUSED(queryArgs)
    // The service sends the block list as cursor pages of users.
    const QVariantList users = pageItems(data, QStringLiteral("users"));
    for (const QVariant& user : users)
        d->cache->updateUser(user.toMap(), QDateTime::currentDateTime().addDays(-1));
    d->cache->updateBlock(users);
    emit d->q->blockedUsersList(data, queryId);
}

void ResultHandlers::onBlockedIdsList(const QVariantList& data, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    d->cache->updateBlock(pageItems(data, QStringLiteral("ids")));
    emit d->q->blockedIdsList(data, queryId);
}

void ResultHandlers::onUrlToTCoConverted(const QString& url, const QString& tcoUrl, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    emit d->q->urlToTCoConverted(url, tcoUrl, queryId);
}

void ResultHandlers::onPostedStatusWithMedia(const QVariantList& data, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    emit d->q->postedStatusWithMedia(data, queryId);
}

void ResultHandlers::onRetrievedTiny(
    const QByteArray& imageData, const QString& filename, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    // The name was derived from a link in somebody's tweet: only a file inside the cache
    // directory is written, and only a picture (an error page served in its place is not
    // one, and would be answered as the picture from then on).
    if (ImageType::isImage(imageData) && d->media.isStorableImage(imageData)
        && d->media.isInsideCache(filename) && d->media.updateFile(filename, filename, imageData)) {
        emit d->q->tinyUrlImageLoaded(filename, queryId);
        return;
    }
    emit d->q->errorWarning(queryId);
}

void ResultHandlers::onGeoData(GeoType::GeoType type, const QVariantList& data,
    const QMap<QString, QString>& queryArgs, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    Q_UNUSED(queryArgs)
    // A place search wraps its places in "result"."places"; other answers are one place.
    QVariantList places = data;
    if (!data.isEmpty() && data.first().toMap().contains(QStringLiteral("result")))
        places = data.first()
                     .toMap()
                     .value(QStringLiteral("result"))
                     .toMap()
                     .value(QStringLiteral("places"))
                     .toList();
    for (const QVariant& place : places)
        d->cache->updatePlace(place.toMap());
    emit d->q->geoCompleted(type, data, queryId);
}

void ResultHandlers::onListData(ListType::ListType type, const QVariantList& data,
    const QMap<QString, QString>& queryArgs, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    Q_UNUSED(queryArgs)
    if (!data.isEmpty()) {
        QVariantList items = data;
        if (data.first().toMap().contains(QStringLiteral("lists")))
            items = data.first().toMap().value(QStringLiteral("lists")).toList();
        // Only tweets of list timelines are cached; list descriptions (which carry their
        // owner as "user" too) and members are not.
        for (const QVariant& item : items) {
            const QVariantMap map = item.toMap();
            if (isTweet(map))
                d->cache->updateTweet(map, false);
        }
    }
    emit d->q->listCompleted(type, data, queryId);
}

void ResultHandlers::onFaFData(FriendsFollowersType::FriendsFollowersType type,
    const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    const QString target = queryArgs.contains(QStringLiteral("user_id"))
        ? d->cache->toScreenName(queryArgs.value(QStringLiteral("user_id")))
        : queryArgs.value(QStringLiteral("screen_name"));

    // The user-object lists teach the users themselves, whoever they follow.
    const bool userObjects
        = type == FriendsFollowersType::FriendsList || type == FriendsFollowersType::FollowersList;
    const QVariantList users
        = userObjects ? pageItems(data, QStringLiteral("users")) : QVariantList();
    if (userObjects)
        storeUsers(users, QDateTime::currentDateTime());

    // Only the account's own relations are cached.
    if (!target.isEmpty() && (target == d->accountTag || target == d->screenName)) {
        const bool friends
            = type == FriendsFollowersType::FriendsIds || type == FriendsFollowersType::FriendsList;
        const QVariantList ids = userObjects ? users : pageItems(data, QStringLiteral("ids"));

        // A follower list arrives in cursor pages: only its first page replaces the stored
        // list, or each later page would wipe the followers of the pages before it.
        const QString cursor = queryArgs.value(QStringLiteral("cursor"));
        const bool firstPage
            = !queryArgs.contains(QStringLiteral("cursor")) || cursor == QLatin1String("-1");
        if (!friends && firstPage)
            d->cache->removeFollower(target, QString());
        for (const QVariant& id : ids) {
            const QString name = userObjects
                ? id.toMap().value(QStringLiteral("screen_name")).toString()
                : d->cache->toScreenName(id.toString());
            if (name.isEmpty())
                continue;
            if (friends)
                d->cache->addFriend(target, name, true);
            else
                d->cache->addFollower(target, name, true);
        }
    }
    emit d->q->friedsAndFollowersUpdated(queryArgs, data, queryId);
}

void ResultHandlers::onLegalData(const LegalType::LegalType& type, const QVariantList& data,
    const QMap<QString, QString>& queryArgs, const int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    Q_UNUSED(queryArgs)
    emit d->q->legalCompleted(type, data, queryId);
}

void ResultHandlers::onStreamObjectReceived(
    const StreamObjectType::StreamObjectType& type, const QVariantList& data)
{
    TwLogger logger(Q_FUNC_INFO);
    const QVariantMap object = data.isEmpty() ? QVariantMap() : data.first().toMap();
    switch (type) {
    case StreamObjectType::Favorite:
        d->cache->updateTweet(object.value(QStringLiteral("target_object")).toMap(), false);
        break;
    case StreamObjectType::Unfavorite: {
        QVariantMap tweet = object.value(QStringLiteral("target_object")).toMap();
        tweet.insert(QStringLiteral("favorited"), false);
        d->cache->updateTweet(tweet, false);
        break;
    }
    case StreamObjectType::DeletedTweet:
        d->cache->deleteTweet(object.value(QStringLiteral("delete"))
                                  .toMap()
                                  .value(QStringLiteral("status"))
                                  .toMap()
                                  .value(QStringLiteral("id_str"))
                                  .toString());
        break;
    case StreamObjectType::DeletedDirectMessage: {
        // Removed as a deletion made through the REST resource removes it.
        const QVariantMap message = object.value(QStringLiteral("delete"))
                                        .toMap()
                                        .value(QStringLiteral("direct_message"))
                                        .toMap();
        const QString id = ServiceId::of(message);
        if (!id.isEmpty())
            d->cache->deleteTweet(id);
        break;
    }
    case StreamObjectType::Follow:
        // The source now follows the target.
        d->cache->addFollower(object.value(QStringLiteral("target"))
                                  .toMap()
                                  .value(QStringLiteral("screen_name"))
                                  .toString(),
            object.value(QStringLiteral("source"))
                .toMap()
                .value(QStringLiteral("screen_name"))
                .toString(),
            true);
        break;
    case StreamObjectType::Tweet:
        handleStreamTweet(object);
        break;
    case StreamObjectType::Friends:
    case StreamObjectType::DirectMessage:
    case StreamObjectType::Mention:
        // Delivered as they are; a mention reaches the cache as a Tweet too when it
        // belongs in the home timeline.
    case StreamObjectType::Reserved:
    case StreamObjectType::Limit:
    case StreamObjectType::StallWarning:
    case StreamObjectType::Disconnect:
        break;
    }
    emit d->q->streamObject(type, data);
}

void ResultHandlers::handleStreamTweet(const QVariantMap& object)
{
    // The home timeline keeps one entry per retweeted tweet: a retweet of a tweet already
    // shown marks the shown entry instead of adding a second one.
    if (object.contains(QStringLiteral("retweeted_status"))) {
        const QString sourceId = object.value(QStringLiteral("retweeted_status"))
                                     .toMap()
                                     .value(QStringLiteral("id"))
                                     .toString();
        const QString found
            = d->cache->tweetExistsInTimeline(sourceId, TimelineType::HomeTimeline, QString());
        // Only the account's own retweet is its "current_user_retweet"; a friend's retweet
        // of a shown tweet is kept as a record but adds no second entry.
        const QVariantMap author = object.value(QStringLiteral("user")).toMap();
        const QString authorId = ServiceId::of(author);
        const bool ownRetweet = (!authorId.isEmpty() && authorId == d->accountTag)
            || (!d->screenName.isEmpty()
                && author.value(QStringLiteral("screen_name"))
                        .toString()
                        .compare(d->screenName, Qt::CaseInsensitive)
                    == 0);
        if (!found.isEmpty() && !ownRetweet) {
            d->cache->updateTweet(object, false);
            return;
        }
        QVariantMap tweet;
        if (!found.isEmpty() && d->cache->getTweet(found, &tweet, true, false)
            && !tweet.isEmpty()) {
            // The rebuilt record names its id only as "id"; give it its text twin so that
            // storing it back is not taken for a record without one.
            tweet.insert(QStringLiteral("id_str"), tweet.value(QStringLiteral("id")));
            QVariantMap retweet;
            retweet.insert(QStringLiteral("id"), object.value(QStringLiteral("id_str")));
            tweet.insert(QStringLiteral("current_user_retweet"), retweet);
            d->cache->updateTweet(tweet, true);
            return;
        }
    }
    d->cache->updateTimeline(
        QVariantList() << QVariant(object), TimelineType::HomeTimeline, QMap<QString, QString>());
}

void ResultHandlers::onStatusesLookedUp(
    const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    Q_UNUSED(queryArgs)
    // With "map" the answer is one object of ids, each a tweet or null for an id the
    // service does not show.
    QVariantList tweets = data;
    if (data.size() == 1 && data.first().toMap().contains(QStringLiteral("id"))
        && data.first().toMap().value(QStringLiteral("id")).userType() == QMetaType::QVariantMap) {
        tweets.clear();
        const QVariantMap byId = data.first().toMap().value(QStringLiteral("id")).toMap();
        for (const QVariant& tweet : byId) {
            if (!tweet.toMap().isEmpty())
                tweets.append(tweet);
        }
    }
    storeTweets(tweets);
    emit d->q->statusUpdated(data, queryId);
}

void ResultHandlers::onStatusUnretweeted(
    const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    // The service takes the original or the account's retweet of it, and answers with the
    // original. The account's retweet leaves the cache; deleting it clears the original's
    // "current_user_retweet".
    const QString asked = queryArgs.value(QStringLiteral("id"));
    QVariantMap stored;
    if (!asked.isEmpty() && d->cache->getTweet(asked, &stored, false, false)) {
        const QString ownRetweet = stored.value(QStringLiteral("current_user_retweet"))
                                       .toMap()
                                       .value(QStringLiteral("id"))
                                       .toString();
        if (!ownRetweet.isEmpty())
            d->cache->deleteTweet(ownRetweet);
        else if (stored.contains(QStringLiteral("retweeted_status")))
            d->cache->deleteTweet(asked);
    }
    for (const QVariant& item : data) {
        QVariantMap original = item.toMap();
        if (original.isEmpty())
            continue;
        original.remove(QStringLiteral("current_user_retweet"));
        original.insert(QStringLiteral("retweeted"), false);
        d->cache->updateTweet(original, false);
    }
    emit d->q->statusUnretweeted(data, queryArgs, queryId);
}

void ResultHandlers::onRetweetsRetrieved(
    const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    storeTweets(data);
    emit d->q->statusRetweets(data, queryArgs, queryId);
}

void ResultHandlers::onRetweetersRetrieved(
    const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    // The users who retweeted: the authors of the retweets, once each, newest first.
    QVariantList users;
    QSet<QString> seen;
    for (const QVariant& item : data) {
        const QVariantMap user = item.toMap().value(QStringLiteral("user")).toMap();
        const QString id = user.value(QStringLiteral("id_str")).toString();
        if (user.isEmpty() || seen.contains(id))
            continue;
        seen.insert(id);
        users.append(user);
    }
    storeUsers(users, QDateTime::currentDateTime());
    emit d->q->statusRetweetedBy(users, queryArgs, queryId);
}

void ResultHandlers::onRetweeterIdsRetrieved(
    const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    emit d->q->statusRetweetedByIds(data, queryArgs, queryId);
}

void ResultHandlers::onMuteCreated(
    const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    Q_UNUSED(queryArgs)
    storeUsers(data, QDateTime::currentDateTime());
    d->cache->updateMute(data, false);
    emit d->q->muteCreated(data, queryId);
}

void ResultHandlers::onMuteDestroyed(
    const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    Q_UNUSED(queryArgs)
    storeUsers(data, QDateTime::currentDateTime());
    d->cache->removeMute(data);
    emit d->q->muteDestroyed(data, queryId);
}

void ResultHandlers::storeMutedPage(
    const QVariantList& page, const QMap<QString, QString>& queryArgs)
{
    // Only the first page of the cursored list replaces the stored one.
    const QString cursor = queryArgs.value(QStringLiteral("cursor"));
    d->cache->updateMute(page, cursor.isEmpty() || cursor == QLatin1String("-1"));
}

void ResultHandlers::onMutedUsersList(
    const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    const QVariantList users = pageItems(data, QStringLiteral("users"));
    storeUsers(users, QDateTime::currentDateTime());
    storeMutedPage(users, queryArgs);
    emit d->q->mutedUsersList(data, queryId);
}

void ResultHandlers::onMutedIdsList(
    const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    storeMutedPage(pageItems(data, QStringLiteral("ids")), queryArgs);
    emit d->q->mutedIdsList(data, queryId);
}

void ResultHandlers::expectMessageBox(int queryId, DirectMessageType::DirectMessageType box)
{
    messageBoxes.insert(queryId, box);
}

QVariantMap ResultHandlers::messageFromEvent(
    const QVariantMap& event, const QHash<QString, QVariantMap>& users)
{
    const QVariantMap create = event.value(QStringLiteral("message_create")).toMap();
    const QVariantMap messageData = create.value(QStringLiteral("message_data")).toMap();
    const QString id = event.value(QStringLiteral("id")).toString();
    const QString senderId = create.value(QStringLiteral("sender_id")).toString();
    const QString recipientId = create.value(QStringLiteral("target"))
                                    .toMap()
                                    .value(QStringLiteral("recipient_id"))
                                    .toString();
    QVariantMap message;
    message.insert(QStringLiteral("id"), id);
    message.insert(QStringLiteral("id_str"), id);
    message.insert(QStringLiteral("text"), messageData.value(QStringLiteral("text")));
    if (messageData.contains(QStringLiteral("entities")))
        message.insert(QStringLiteral("entities"), messageData.value(QStringLiteral("entities")));
    // Events carry milliseconds since the epoch; records carry the service's date text.
    bool ok = false;
    const qint64 ms = event.value(QStringLiteral("created_timestamp")).toString().toLongLong(&ok);
    if (ok) {
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
        message.insert(QStringLiteral("created_at"),
            QLocale::c().toString(when, QStringLiteral("ddd MMM dd HH:mm:ss +0000 yyyy")));
    }
    message.insert(QStringLiteral("sender_id"), senderId);
    message.insert(QStringLiteral("sender_id_str"), senderId);
    message.insert(QStringLiteral("recipient_id"), recipientId);
    message.insert(QStringLiteral("recipient_id_str"), recipientId);
    const QVariantMap sender = users.value(senderId);
    const QVariantMap recipient = users.value(recipientId);
    if (!sender.isEmpty()) {
        message.insert(QStringLiteral("sender"), sender);
        message.insert(
            QStringLiteral("sender_screen_name"), sender.value(QStringLiteral("screen_name")));
    }
    if (!recipient.isEmpty()) {
        message.insert(QStringLiteral("recipient"), recipient);
        message.insert(QStringLiteral("recipient_screen_name"),
            recipient.value(QStringLiteral("screen_name")));
    }
    return message;
}

void ResultHandlers::onDirectMessageEvents(
    const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    // A list page holds "events", a single event arrives as "event".
    QVariantList events;
    if (!data.isEmpty()) {
        const QVariantMap answer = data.first().toMap();
        if (answer.contains(QStringLiteral("events"))) {
            events = answer.value(QStringLiteral("events")).toList();
            d->nextMessageCursor = answer.value(QStringLiteral("next_cursor")).toString();
        } else if (answer.contains(QStringLiteral("event")))
            events.append(answer.value(QStringLiteral("event")));
    }
    // Correspondents the cache does not hold are looked up first, so that every message
    // reaches its box with its names.
    QStringList unknown;
    for (const QVariant& item : qAsConst(events)) {
        const QVariantMap create = item.toMap().value(QStringLiteral("message_create")).toMap();
        const QStringList ids { create.value(QStringLiteral("sender_id")).toString(),
            create.value(QStringLiteral("target"))
                .toMap()
                .value(QStringLiteral("recipient_id"))
                .toString() };
        for (const QString& id : ids) {
            if (!id.isEmpty() && !unknown.contains(id) && d->cache->toScreenName(id).isEmpty())
                unknown.append(id);
        }
    }
    if (!unknown.isEmpty()) {
        QMap<QString, QString> lookup;
        // users/lookup takes at most 100 ids; a page holds at most 50 events.
        lookup.insert(QStringLiteral("user_id"), unknown.mid(0, 100).join(QLatin1Char(',')));
        int lookupId = -1;
        if (d->api->retrieveUserData(UserType::UserLookup, lookup, &lookupId) && lookupId >= 0) {
            pendingEvents.insert(lookupId, PendingEvents { events, queryArgs, queryId });
            return;
        }
    }
    storeMessageEvents(events, queryArgs, queryId, QVariantList());
}

bool ResultHandlers::finishPendingEvents(int lookupId, const QVariantList& users)
{
    auto it = pendingEvents.find(lookupId);
    if (it == pendingEvents.end())
        return false;
    const PendingEvents pending = it.value();
    pendingEvents.erase(it);
    storeMessageEvents(pending.events, pending.queryArgs, pending.queryId, users);
    return true;
}

void ResultHandlers::storeMessageEvents(const QVariantList& events,
    const QMap<QString, QString>& queryArgs, int queryId, const QVariantList& lookedUp)
{
    QHash<QString, QVariantMap> users;
    for (const QVariant& item : lookedUp) {
        const QVariantMap user = item.toMap();
        users.insert(user.value(QStringLiteral("id_str")).toString(), user);
    }
    QVariantList received;
    QVariantList sent;
    for (const QVariant& item : events) {
        const QVariantMap event = item.toMap();
        if (event.value(QStringLiteral("type")).toString() != QLatin1String("message_create"))
            continue;
        const QVariantMap create = event.value(QStringLiteral("message_create")).toMap();
        const QStringList ids { create.value(QStringLiteral("sender_id")).toString(),
            create.value(QStringLiteral("target"))
                .toMap()
                .value(QStringLiteral("recipient_id"))
                .toString() };
        for (const QString& id : ids) {
            QVariantMap user;
            if (!users.contains(id) && d->cache->getUser(d->cache->toScreenName(id), &user, false)
                && !user.isEmpty())
                users.insert(id, user);
        }
        const QVariantMap message = messageFromEvent(event, users);
        // The account's own messages are its sent box, every other one its received box.
        if (message.value(QStringLiteral("sender_id")).toString() == d->accountTag)
            sent.append(message);
        else
            received.append(message);
    }
    // Newest first, as the boxes are read.
    const auto newestFirst = [](const QVariant& a, const QVariant& b) {
        const QString x = a.toMap().value(QStringLiteral("id")).toString();
        const QString y = b.toMap().value(QStringLiteral("id")).toString();
        return x.size() != y.size() ? x.size() > y.size() : x > y;
    };
    std::sort(received.begin(), received.end(), newestFirst);
    std::sort(sent.begin(), sent.end(), newestFirst);
    // The page's cursor is not a tweet id: the boxes are merged as pages without bounds.
    QMap<QString, QString> boxArgs = queryArgs;
    boxArgs.remove(QStringLiteral("cursor"));
    if (!received.isEmpty())
        d->cache->updateTimeline(received, TimelineType::DmReceived, boxArgs);
    if (!sent.isEmpty())
        d->cache->updateTimeline(sent, TimelineType::DmSent, boxArgs);

    const DirectMessageType::DirectMessageType box = messageBoxes.take(queryId);
    emit d->q->directMessageUpdated(
        box, box == DirectMessageType::DirectMessagesSent ? sent : received, queryId);
}

void ResultHandlers::onDirectMessageEventWritten(
    const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    Q_UNUSED(queryArgs)
    if (!data.isEmpty()) {
        const QVariantMap event = data.first().toMap().value(QStringLiteral("event")).toMap();
        QHash<QString, QVariantMap> users;
        const QVariantMap create = event.value(QStringLiteral("message_create")).toMap();
        const QStringList ids { create.value(QStringLiteral("sender_id")).toString(),
            create.value(QStringLiteral("target"))
                .toMap()
                .value(QStringLiteral("recipient_id"))
                .toString() };
        for (const QString& id : ids) {
            QVariantMap user;
            if (d->cache->getUser(d->cache->toScreenName(id), &user, false) && !user.isEmpty())
                users.insert(id, user);
        }
        const QVariantMap message = messageFromEvent(event, users);
        if (!event.isEmpty() && message.contains(QStringLiteral("recipient_screen_name")))
            d->cache->updateTimeline(QVariantList() << QVariant(message), TimelineType::DmSent,
                QMap<QString, QString>());
    }
    emit d->q->directMessageWritten(queryId);
}

} // namespace Tw
