// Result handlers of TwitterPrivate: each one lets the cache absorb what a result teaches
// and only then emits the public signal, so that a cache-first call made from the
// application's signal handler already finds the new data. A timeline page that the open
// cache could not hold ends its query with the cause (storeTimeline()); the other results
// are delivered whatever their small cache writes met.

#include "client/twitter_p.h"
#include "foundation/imagetype.h"

#include "client/homecatchup.h"
#include "client/streamkeeper.h"
#include "twcache.h"
#include "twlogger.h"

#include <QtCore/QDebug>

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

void TwitterPrivate::storeUsers(const QVariantList& users, const QDateTime& time)
{
    for (const QVariant& user : users)
        cache->updateUser(user.toMap(), time);
}

void TwitterPrivate::storeTweets(const QVariantList& tweets)
{
    for (const QVariant& tweet : tweets)
        cache->updateTweet(tweet.toMap(), false);
}

void TwitterPrivate::onNetworkRequestError(int queryId, const QVariantMap& err)
{
    TwLogger logger(Q_FUNC_INFO);
    // A reconnection attempt has an id the application never received: its end reaches the
    // application through streamStateChanged() only.
    const StreamKeeper* const keepers[] = { streams, filterStreams, sampleStreams };
    bool own = false;
    for (const StreamKeeper* keeper : keepers)
        own = own || (keeper && keeper->isOwnAttempt(queryId));
    if (!own)
        emit q->networkRequestError(queryId, err);
    if (m_detached)
        return;
    // The end of a stream or of a catch-up page: those helpers decide what comes next.
    for (StreamKeeper* keeper : { streams, filterStreams, sampleStreams }) {
        if (keeper && keeper->onQueryFailed(queryId, err))
            return;
    }
    if (catchUp)
        catchUp->onFailed(queryId);
}

void TwitterPrivate::onTimelineListData(TimelineType::TimelineType type, const QVariantList& data,
    const QMap<QString, QString>& queryArgs, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    const QVariantList page
        = type == TimelineType::RetweetedByMe ? convertRetweetedByMeList(data) : data;
    // A catch-up page is merged without looking for gaps: the catch-up walks down to the
    // cached tweets itself, and what the returning stream stored meanwhile sits above a
    // hole that the page fills, not above a gap.
    const QVariantList stored
        = catchUp && catchUp->ownsPage(queryId) ? catchUp->toStore(page) : page;
    storeTimeline(stored, type, queryArgs, queryId, [this, type, page, queryId] {
        emit q->timelineUpdated(type, page, queryId);
        // A page of the catch-up after a reconnection asks for the next one once it is
        // stored (unless the application destroyed the client in its handler).
        if (catchUp && !m_detached)
            catchUp->onPage(type, page, queryId);
    });
}

void TwitterPrivate::onRetrievedAccount(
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
            cache->updateUser(data.first().toMap(), QDateTime::currentDateTime());
        break;
    case AccountType::RateLimitStatus:
        break;
    default:
        if (TwLogger::s_logLevel > 2)
            logger.logWarning(QStringLiteral("Unkown account type: %1").arg(int(type)));
        break;
    }
    emit q->accountUpdated(type, data, queryId);
}

void TwitterPrivate::onUserListData(UserType::UserType type, const QVariantList& data,
    const QMap<QString, QString>& queryArgs, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    Q_UNUSED(queryArgs)
    const QVariantList users = pageItems(data, QStringLiteral("users"));

    storeUsers(users, QDateTime::currentDateTime());

    // A lookup fetches users a batch at a time by id: the account's friends, but as well
    // its followers, list members or another user's friends. Only a user the service says
    // the account follows ("following") is recorded as its friend; each batch adds to the
    // stored friends and never replaces them. Its "screen_name" argument names the users
    // looked up, never whose friends they are.
    if (type == UserType::UserLookup) {
        for (const QVariant& user : users) {
            const QVariantMap map = user.toMap();
            if (map.value(QStringLiteral("following")).toBool())
                cache->addFriend(
                    screenName, map.value(QStringLiteral("screen_name")).toString(), true);
        }
    }
    emit q->userUpdated(type, data, queryId);
}

void TwitterPrivate::onDirectMessageData(DirectMessageType::DirectMessageType type,
    const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    if (!data.isEmpty()) {
        const TimelineType::TimelineType box = type == DirectMessageType::DirectMessages
            ? TimelineType::DmReceived
            : TimelineType::DmSent;
        cache->updateTimeline(data, box, queryArgs);
    }
    emit q->directMessageUpdated(type, data, queryId);
}

void TwitterPrivate::onTrendsRetrieved(TrendType::TrendType type, const QVariantList& data,
    const QMap<QString, QString>& queryArgs, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    Q_UNUSED(queryArgs)
    emit q->trendsUpdated(type, data, queryId);
}

void TwitterPrivate::onStatusData(
    const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    Q_UNUSED(queryArgs)
    storeTweets(data);
    emit q->statusUpdated(data, queryId);
}

void TwitterPrivate::onStatusWritten(int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    emit q->statusWritten(queryId);
}

void TwitterPrivate::onStatusDeleted(const QMap<QString, QString>& queryArgs, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    if (queryArgs.contains(QStringLiteral("id")))
        cache->deleteTweet(queryArgs.value(QStringLiteral("id")));
    emit q->statusDeleted(queryArgs, queryId);
}

void TwitterPrivate::onStatusRetweeted(
    const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    storeTweets(data);
    emit q->statusRetweeted(data, queryArgs, queryId);
}

void TwitterPrivate::onDirectMessageWritten(int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    emit q->directMessageWritten(queryId);
}

void TwitterPrivate::onDirectMessageDeleted(const QMap<QString, QString>& queryArgs, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    if (queryArgs.contains(QStringLiteral("id")))
        cache->deleteTweet(queryArgs.value(QStringLiteral("id")));
    emit q->directMessageDeleted(queryArgs, queryId);
}

void TwitterPrivate::onProfileImageReceived(
    const QString& userId, const QString& type, const QByteArray& imageData, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    QString path;
    if (!media.storeProfileImage(userId, type, imageData, &path)) {
        emit q->errorWarning(queryId);
        return;
    }
    emit q->userUpdated(UserType::ProfileImage, QVariantList() << QVariant(path), queryId);
}

void TwitterPrivate::onFavoritesData(
    const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    cache->updateTimeline(data, TimelineType::Favorites, queryArgs);
    emit q->favoritesUpdated(data, queryId);
}

void TwitterPrivate::onFavoriteCreated(
    const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    Q_UNUSED(queryArgs)
    storeTweets(data);
    emit q->favoriteCreated(data, queryId);
}

void TwitterPrivate::onFavoriteDestroyed(
    const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    Q_UNUSED(queryArgs)
    // The account's favourites are stored under its screen name, or under no name when
    // they were read without one: the tweet leaves both.
    QMap<QString, QString> account;
    account.insert(QStringLiteral("screen_name"), screenName);
    for (const QVariant& item : data) {
        const QVariantMap tweet = item.toMap();
        cache->updateTweet(tweet, false);
        cache->removeFromTimeline(tweet, TimelineType::Favorites, account);
        cache->removeFromTimeline(tweet, TimelineType::Favorites, QMap<QString, QString>());
    }
    emit q->favoriteDestroyed(data, queryId);
}

void TwitterPrivate::onSearchCompleted(SearchType::SearchType type, const QVariantList& data,
    const QMap<QString, QString>& queryArgs, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    Q_UNUSED(queryArgs)
    emit q->searchCompleted(type, data, queryId);
}

void TwitterPrivate::onSavedSearchCompleted(
    SSType::SSType type, const QVariantList& data, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    emit q->savedSearchCompleted(type, data, queryId);
}

void TwitterPrivate::onHelpRetrieved(const HelpType::HelpType& type, const QVariantList& data,
    const QMap<QString, QString>& queryArgs, const int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    if (type == HelpType::HelpConfiguration)
        cache->updateHelpConfiguration(data);
    emit q->helpRetrieved(type, data, queryArgs, queryId);
}

void TwitterPrivate::failFriendshipQuery(
    const QString& missing, const QVariantList& data, int queryId)
{
    TwLogger::logMessage(QtWarningMsg,
        QStringLiteral("onFriendshipFetched: no %1 element is response: %2")
            .arg(missing, listText(data)));
    // The caller waits for this query id: end it with an error that names what was missing.
    QVariantMap err;
    err.insert(
        QStringLiteral("error"), QStringLiteral("Friendship answer without %1").arg(missing));
    emit q->networkRequestError(queryId, err);
}

void TwitterPrivate::onFriendshipFetched(
    const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    const QString source = queryArgs.value(QStringLiteral("source_screen_name"));
    const QString target = queryArgs.value(QStringLiteral("target_screen_name"));
    if (source.isEmpty() || target.isEmpty()) {
        emit q->friendshipFetched(QVariantList() << QVariant(false), queryId);
        return;
    }
    if (data.isEmpty()) {
        cache->removeFriend(target, source);
        emit q->friendshipFetched(QVariantList() << QVariant(false), queryId);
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
        cache->addFriend(target, source, true);
    else
        cache->removeFriend(target, source);
    emit q->friendshipFetched(QVariantList() << QVariant(following), queryId);
}

void TwitterPrivate::onFriendshipCreated(
    const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    Q_UNUSED(queryArgs)
    emit q->friendshipCreated(data, queryId);
}

void TwitterPrivate::onFriendshipDestroyed(
    const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    Q_UNUSED(queryArgs)
    emit q->friendshipDestroyed(data, queryId);
}

void TwitterPrivate::onBlockCreated(
    const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    Q_UNUSED(queryArgs)
    for (const QVariant& user : data)
        cache->updateUser(user.toMap(), QDateTime::currentDateTime().addDays(-1));
    cache->updateBlock(data);
    emit q->blockCreated(data, queryId);
}

void TwitterPrivate::onBlockDestroyed(
    const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    Q_UNUSED(queryArgs)
    for (const QVariant& user : data)
        cache->updateUser(user.toMap(), QDateTime::currentDateTime().addDays(-1));
    cache->removeBlock(data);
    emit q->blockDestroyed(data, queryId);
}

void TwitterPrivate::onBlockedUsersList(
    const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    Q_UNUSED(queryArgs)
    // The service sends the block list as cursor pages of users.
    const QVariantList users = pageItems(data, QStringLiteral("users"));
    for (const QVariant& user : users)
        cache->updateUser(user.toMap(), QDateTime::currentDateTime().addDays(-1));
    cache->updateBlock(users);
    emit q->blockedUsersList(data, queryId);
}

void TwitterPrivate::onBlockedIdsList(const QVariantList& data, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    cache->updateBlock(pageItems(data, QStringLiteral("ids")));
    emit q->blockedIdsList(data, queryId);
}

void TwitterPrivate::onUrlToTCoConverted(const QString& url, const QString& tcoUrl, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    emit q->urlToTCoConverted(url, tcoUrl, queryId);
}

void TwitterPrivate::onPostedStatusWithMedia(const QVariantList& data, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    emit q->postedStatusWithMedia(data, queryId);
}

void TwitterPrivate::onRetrievedTiny(
    const QByteArray& imageData, const QString& filename, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    // The name was derived from a link in somebody's tweet: only a file inside the cache
    // directory is written, and only a picture (an error page served in its place is not
    // one, and would be answered as the picture from then on).
    if (ImageType::isImage(imageData) && media.isStorableImage(imageData)
        && media.isInsideCache(filename) && media.updateFile(filename, filename, imageData)) {
        emit q->tinyUrlImageLoaded(filename, queryId);
        return;
    }
    emit q->errorWarning(queryId);
}

void TwitterPrivate::onGeoData(GeoType::GeoType type, const QVariantList& data,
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
        cache->updatePlace(place.toMap());
    emit q->geoCompleted(type, data, queryId);
}

void TwitterPrivate::onListData(ListType::ListType type, const QVariantList& data,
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
                cache->updateTweet(map, false);
        }
    }
    emit q->listCompleted(type, data, queryId);
}

void TwitterPrivate::onFaFData(FriendsFollowersType::FriendsFollowersType type,
    const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    const QString target = queryArgs.contains(QStringLiteral("user_id"))
        ? cache->toScreenName(queryArgs.value(QStringLiteral("user_id")))
        : queryArgs.value(QStringLiteral("screen_name"));

    // Only the account's own relations are cached.
    if (!target.isEmpty() && (target == accountTag || target == screenName)) {
        const QVariantList ids = pageItems(data, QStringLiteral("ids"));

        // A follower list arrives in cursor pages: only its first page replaces the stored
        // list, or each later page would wipe the followers of the pages before it.
        const QString cursor = queryArgs.value(QStringLiteral("cursor"));
        const bool firstPage
            = !queryArgs.contains(QStringLiteral("cursor")) || cursor == QLatin1String("-1");
        if (type == FriendsFollowersType::FollowersIds && firstPage)
            cache->removeFollower(target, QString());
        for (const QVariant& id : ids) {
            const QString name = cache->toScreenName(id.toString());
            if (name.isEmpty())
                continue;
            if (type == FriendsFollowersType::FriendsIds)
                cache->addFriend(target, name, true);
            else
                cache->addFollower(target, name, true);
        }
    }
    emit q->friedsAndFollowersUpdated(queryArgs, data, queryId);
}

void TwitterPrivate::onLegalData(const LegalType::LegalType& type, const QVariantList& data,
    const QMap<QString, QString>& queryArgs, const int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    Q_UNUSED(queryArgs)
    emit q->legalCompleted(type, data, queryId);
}

void TwitterPrivate::onStreamObjectReceived(
    const StreamObjectType::StreamObjectType& type, const QVariantList& data)
{
    TwLogger logger(Q_FUNC_INFO);
    const QVariantMap object = data.isEmpty() ? QVariantMap() : data.first().toMap();
    switch (type) {
    case StreamObjectType::Favorite:
        cache->updateTweet(object.value(QStringLiteral("target_object")).toMap(), false);
        break;
    case StreamObjectType::Unfavorite: {
        QVariantMap tweet = object.value(QStringLiteral("target_object")).toMap();
        tweet.insert(QStringLiteral("favorited"), false);
        cache->updateTweet(tweet, false);
        break;
    }
    case StreamObjectType::DeletedTweet:
        cache->deleteTweet(object.value(QStringLiteral("delete"))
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
        const QString id = message.contains(QStringLiteral("id_str"))
            ? message.value(QStringLiteral("id_str")).toString()
            : message.value(QStringLiteral("id")).toString();
        if (!id.isEmpty())
            cache->deleteTweet(id);
        break;
    }
    case StreamObjectType::Follow:
        // The source now follows the target.
        cache->addFollower(object.value(QStringLiteral("target"))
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
    emit q->streamObject(type, data);
}

void TwitterPrivate::handleStreamTweet(const QVariantMap& object)
{
    // The home timeline keeps one entry per retweeted tweet: a retweet of a tweet already
    // shown marks the shown entry instead of adding a second one.
    if (object.contains(QStringLiteral("retweeted_status"))) {
        const QString sourceId = object.value(QStringLiteral("retweeted_status"))
                                     .toMap()
                                     .value(QStringLiteral("id"))
                                     .toString();
        const QString found
            = cache->tweetExistsInTimeline(sourceId, TimelineType::HomeTimeline, QString());
        // Only the account's own retweet is its "current_user_retweet"; a friend's retweet
        // of a shown tweet is kept as a record but adds no second entry.
        const QVariantMap author = object.value(QStringLiteral("user")).toMap();
        const QString authorId = author.contains(QStringLiteral("id_str"))
            ? author.value(QStringLiteral("id_str")).toString()
            : author.value(QStringLiteral("id")).toString();
        const bool ownRetweet = (!authorId.isEmpty() && authorId == accountTag)
            || (!screenName.isEmpty()
                && author.value(QStringLiteral("screen_name"))
                        .toString()
                        .compare(screenName, Qt::CaseInsensitive)
                    == 0);
        if (!found.isEmpty() && !ownRetweet) {
            cache->updateTweet(object, false);
            return;
        }
        QVariantMap tweet;
        if (!found.isEmpty() && cache->getTweet(found, &tweet, true, false) && !tweet.isEmpty()) {
            // The rebuilt record names its id only as "id"; give it its text twin so that
            // storing it back is not taken for a record without one.
            tweet.insert(QStringLiteral("id_str"), tweet.value(QStringLiteral("id")));
            QVariantMap retweet;
            retweet.insert(QStringLiteral("id"), object.value(QStringLiteral("id_str")));
            tweet.insert(QStringLiteral("current_user_retweet"), retweet);
            cache->updateTweet(tweet, true);
            return;
        }
    }
    cache->updateTimeline(
        QVariantList() << QVariant(object), TimelineType::HomeTimeline, QMap<QString, QString>());
}

} // namespace Tw
