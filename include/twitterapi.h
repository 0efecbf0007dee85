#ifndef TW_TWITTERAPI_H
#define TW_TWITTERAPI_H

#include "quillnest_global.h"
#include "twitterconnect.h"
#include "twittererror.h"
#include "twittertypes.h"

#include <QtCore/QByteArray>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

class QNetworkReply;

//! \file twitterapi.h
//! \brief The REST API layer: one call per service resource, results by signal.

namespace Tw {

class TwitterApiPrivate;

//! \brief One call per REST resource of the service, with typed result signals.
//!
//! Every call checks its argument map, starts one request through the transport and
//! writes the request id to \a queryId. The result arrives later through exactly one
//! signal carrying that id: the typed signal of the call, or networkRequestError().
//! A call that refuses its arguments returns false, sends nothing and leaves
//! \a *queryId untouched.
//!
//! Argument maps hold the service's own parameter names ("id", "screen_name", "count",
//! "since_id"...) and are sent unchanged except where a call documents an edit.
//! Decoded results are QVariantLists: the elements of a JSON array, or the one decoded
//! value otherwise; objects are QVariantMaps keyed by the service's field names, numbers
//! are strings, and every "xxx_str" member also overwrites "xxx" so ids keep all digits.
//!
//! The object also follows the user stream: startStreaming() opens it and every object
//! received is classified and emitted through streamObjectReceived().
class QUILLNEST_EXPORT TwitterApi : public QObject {
    Q_OBJECT

public:
    //! Builds the layer and its transport. No network activity.
    //! \param accountTag the authenticated user's own id as a decimal string; the stream
    //!        decoder compares mentions and tweet authors against it.
    TwitterApi(const QString& accessToken, const QString& accessTokenSecret,
        const QString& consumerKey, const QString& consumerSecret, const QString& accountTag,
        QObject* parent = nullptr);
    //! Destroys the transport with every outstanding request; none of them is reported.
    virtual ~TwitterApi();

    //! \name Tweets
    //! @{
    //! GET "statuses/show/<id>.json"; requires "id" (moved into the path).
    //! Result: statusRetrieved() with the caller's map.
    bool retrieveStatus(const QMap<QString, QString>& args, int* queryId);
    //! POST "statuses/update.json"; requires "status". Result: statusWritten().
    bool writeStatus(const QMap<QString, QString>& args, int* queryId);
    //! POST "statuses/destroy/<id>.json"; requires "id" (moved into the path).
    //! Result: statusDeleted() with the caller's map.
    bool deleteStatus(const QMap<QString, QString>& args, int* queryId);
    //! POST "statuses/retweet/<id>.json"; requires "id" (moved into the path).
    //! Result: statusRetweeted() with the caller's map.
    bool retweetStatus(const QMap<QString, QString>& args, int* queryId);
    //! GET "statuses/lookup.json"; requires "id", up to 100 ids separated by commas (more
    //! are refused before anything is sent); "map" = "true" answers every id, unknown ones
    //! as null. Result: statusesLookedUp() with the caller's map.
    bool lookupStatuses(const QMap<QString, QString>& args, int* queryId);
    //! POST "statuses/unretweet/<id>.json"; requires "id" (moved into the path), the
    //! retweeted tweet. Result: statusUnretweeted() with the caller's map.
    bool unretweetStatus(const QMap<QString, QString>& args, int* queryId);
    //! GET "statuses/retweets/<id>.json"; requires "id" (moved into the path).
    //! Result: retweetsRetrieved() with the caller's map.
    bool retrieveRetweets(const QMap<QString, QString>& args, int* queryId);
    //! GET "statuses/retweets/<id>.json" for the users who retweeted "id".
    //! Result: retweetersRetrieved() with the retweets; the client keeps their authors.
    bool retrieveRetweeters(const QMap<QString, QString>& args, int* queryId);
    //! GET "statuses/retweeters/ids.json" with "stringify_ids" = "true"; requires "id".
    //! Result: retweeterIdsRetrieved() with the caller's map.
    bool retrieveRetweeterIds(const QMap<QString, QString>& args, int* queryId);
    //! @}

    //! GET one timeline. HomeTimeline, UserTimeline, MentionsTimeline, RetweetedByMe and
    //! RetweetsOfMe are served; FriendsTimeline is served as HomeTimeline after a warning;
    //! every other kind returns false. Result: timelineDataRetrieved() with the map as sent.
    bool retrieveTimelineData(
        TimelineType::TimelineType type, const QMap<QString, QString>& args, int* queryId);

    //! \name Direct messages
    //! @{
    //! GET "direct_messages.json" (received) or "direct_messages/sent.json" (sent).
    //! Result: directMessagesRetrieved() with the caller's map.
    bool retrieveDirectMessage(DirectMessageType::DirectMessageType type,
        const QMap<QString, QString>& args, int* queryId);
    //! POST "direct_messages/new.json"; requires "text" and "screen_name" or "user_id".
    //! Result: directMessageWritten().
    bool writeDirectMessage(const QMap<QString, QString>& args, int* queryId);
    //! POST "direct_messages/destroy.json"; requires "id" (kept in the map).
    //! Result: directMessageDeleted() with the caller's map.
    bool deleteDirectMessage(const QMap<QString, QString>& args, int* queryId);
    //! GET "direct_messages/events/list.json" ("count", "cursor"), or with "id"
    //! "direct_messages/events/show.json". Result: directMessageEventsRetrieved() with the
    //! caller's map.
    bool retrieveDirectMessageEvents(const QMap<QString, QString>& args, int* queryId);
    //! POST "direct_messages/events/new.json" with a "message_create" event as its JSON
    //! body; requires "text" and the recipient's "user_id". "media_id" (or "media_ids" with
    //! one id) attaches that uploaded media; more than one id, or one that is not a number,
    //! returns false before sending. Result: directMessageEventWritten() with the caller's map.
    bool writeDirectMessageEvent(const QMap<QString, QString>& args, int* queryId);
    //! DELETE "direct_messages/events/destroy.json"; requires "id". Result:
    //! directMessageDeleted() with the caller's map.
    bool deleteDirectMessageEvent(const QMap<QString, QString>& args, int* queryId);
    //! @}

    //! GET a user resource. UserShow and UserLookup need "user_id" or "screen_name",
    //! UserSearch needs "q", UserSuggestions an empty map, UserSuggestionsSlug "slug"
    //! (moved into the path). ProfileImage fetches the absolute "url" unsigned; its bytes
    //! arrive through profileImageReceived(). Others: userDataRetrieved() with the
    //! caller's map.
    bool retrieveUserData(
        UserType::UserType type, const QMap<QString, QString>& args, int* queryId);

    //! GET "users/search.json" (SearchUsers) or "search/tweets.json" (SearchTweets).
    //! Result: searchCompleted() with an empty argument map.
    bool searchResources(
        const QMap<QString, QString>& args, int* queryId, const SearchType::SearchType& type);

    //! \name Social graph, favourites and blocks
    //! @{
    //! GET "friends/ids.json" or "followers/ids.json" (ids), "friends/list.json" or
    //! "followers/list.json" (user objects); requires "user_id" or "screen_name".
    //! Result: FaFRetrieved() with the map as sent.
    bool retrieveFaFData(FriendsFollowersType::FriendsFollowersType type,
        const QMap<QString, QString>& args, int* queryId);
    //! GET "friendships/show.json". Result: friendshipFetched().
    bool friendshipExists(const QMap<QString, QString>& args, int* queryId);
    //! POST "friendships/create.json". Result: friendshipCreated().
    bool createFriendship(const QMap<QString, QString>& args, int* queryId);
    //! POST "friendships/destroy.json". Result: friendshipDestroyed().
    bool destroyFriendship(const QMap<QString, QString>& args, int* queryId);
    //! GET "favorites/list.json"; a "user_id" argument moves into the path's query.
    //! Result: favoritesRetrieved() with the caller's map.
    bool retrieveFavorites(const QMap<QString, QString>& args, int* queryId);
    //! POST "favorites/create.json". Result: favoriteCreated().
    bool createFavorite(const QMap<QString, QString>& args, int* queryId);
    //! POST "favorites/destroy.json". Result: favoriteDestroyed().
    bool destroyFavorite(const QMap<QString, QString>& args, int* queryId);
    //! GET "blocks/ids.json" with "stringify_ids" = "true". Result: blockedIdsList().
    bool retrieveBlockedIdsList(int* queryId);
    //! GET "blocks/list.json". Result: blockedUsersList().
    bool retrieveBlockedUsersList(const QMap<QString, QString>& args, int* queryId);
    //! POST "blocks/create.json". Result: blockCreated().
    bool createBlock(const QMap<QString, QString>& args, int* queryId);
    //! POST "blocks/destroy.json". Result: blockDestroyed().
    bool destroyBlock(const QMap<QString, QString>& args, int* queryId);
    //! POST "mutes/users/create.json"; requires "user_id" or "screen_name".
    //! Result: muteCreated().
    bool createMute(const QMap<QString, QString>& args, int* queryId);
    //! POST "mutes/users/destroy.json"; requires "user_id" or "screen_name".
    //! Result: muteDestroyed().
    bool destroyMute(const QMap<QString, QString>& args, int* queryId);
    //! GET "mutes/users/list.json" (cursored). Result: mutedUsersList() with the map as sent.
    bool retrieveMutedUsersList(const QMap<QString, QString>& args, int* queryId);
    //! GET "mutes/users/ids.json" (cursored) with "stringify_ids" = "true".
    //! Result: mutedIdsList() with the map as sent.
    bool retrieveMutedIdsList(const QMap<QString, QString>& args, int* queryId);
    //! @}

    //! A list resource under "lists/". Reads need a list key ("list_id" or "slug") or a
    //! user key ("user_id" or "screen_name") as the kind requires; writes are POSTs.
    //! Result: listsRetrieved() with the map as sent.
    bool retrieveListData(
        ListType::ListType type, const QMap<QString, QString>& args, int* queryId);

    //! GET "trends/place.json"; only TrendType::TopTen is served and "id" is required.
    //! Result: trendsRetrieved() with the map as sent.
    bool retrieveTrendsData(
        TrendType::TrendType type, const QMap<QString, QString>& args, int* queryId);

    //! A saved-search resource. SavedSearchesList needs an empty map; SavedSearchShow and
    //! SavedSearchDestroy need "id" (moved into the path); SavedSearchCreate needs
    //! "query". Result: savedSearchCompleted().
    bool retrieveSavedSearch(
        const SSType::SSType& type, const QMap<QString, QString>& args, int* queryId);

    //! A geo resource under "geo/". Result: geoRetrieved() with the map as sent.
    bool retrieveGeoData(GeoType::GeoType type, const QMap<QString, QString>& args, int* queryId);

    //! An account resource. The two image kinds upload \a image (must not be empty) as a
    //! multipart POST. Result: retrievedAccount().
    bool retrieveAccountData(AccountType::AccountType type, const QMap<QString, QString>& args,
        int* queryId, const QByteArray& image = QByteArray());

    //! GET "help/configuration.json" (HelpConfiguration only). Result: helpRetrieved().
    bool help(const HelpType::HelpType& type, const QMap<QString, QString>& args, int* queryId);

    //! GET "legal/tos.json" or "legal/privacy.json". Result: LegalRetrieved().
    bool retrieveLegalData(
        LegalType::LegalType type, const QMap<QString, QString>& args, int* queryId);

    //! Asks the link-shortening endpoint for the short form of \a url.
    //! Result: urlToTCoConverted(). Always starts a request.
    bool retrieveUrlToTCo(const QString& url, int* queryId);

    //! Posts a tweet with pictures as one multipart request; \a media maps file names to
    //! image bytes. Result: postedStatusWithMedia().
    bool postStatusWithMedia(
        const QMap<QString, QString>& args, int* queryId, const QMap<QString, QByteArray>& media);

    //! Downloads the picture of an image-sharing link (or a direct picture address when
    //! \a args has "direct_url"), following redirects. \a url is the picture id (or the
    //! address); "image_url", "image_id" and "as_thumb" of \a args choose the service,
    //! the stored name and the size. Result: retrievedTiny() with the file to write.
    //! Returns false when no download address or no file name inside the cache can be built
    //! (a picture id that would leave its folder is refused).
    bool retrieveTinyUrlImage(const QMap<QString, QString>& args, const QString& url, int* queryId);

    //! \name User stream and its bookkeeping
    //! @{
    //! Opens the user stream with \a args as extra parameters and writes its id to
    //! \a queryId (also when it fails). Returns false when a stream is already open (id -2)
    //! or when it cannot be opened (id -1, for example without credentials).
    bool startStreaming(const QMap<QString, QString>& args, int* queryId);
    //! Closes the user stream quietly.
    void stopStreaming();
    //! \brief Opens the public stream \a stream (filtered or sampled) with \a args; its
    //! objects arrive through publicStreamObjectReceived() under its id, never through
    //! streamObjectReceived(), and touch none of the user stream's bookkeeping.
    //! \return false when it could not be opened; \a queryId then holds -2 when that
    //!         stream is open already, -1 otherwise
    bool startPublicStream(
        Tw::TwitterConnect::PublicStream stream, const QMap<QString, QString>& args, int* queryId);
    //! Closes the public stream \a stream without any signal.
    void stopPublicStream(Tw::TwitterConnect::PublicStream stream);
    //! Remembers that tweet \a id was deleted; later stream tweets with that id are dropped.
    //! \a queryId has no effect.
    void deleteTweet(const QString& id, const int& queryId);
    //! True when deleteTweet() was called for \a id.
    bool isTweetDeleted(const QString& id);
    //! Remembers that the geo data of \a userId's tweets up to \a statusId was removed.
    void deleteGeo(const QString& userId, const QString& statusId);
    //! True when geo data of \a userId was removed up to an id at or below \a statusId
    //! (ids compared as decimal numbers).
    bool isGeoDeleted(const QString& userId, const QString& statusId);
    //! @}

    //! \brief Aborts the query \a queryId (also in the middle of picture redirects); it ends
    //! with networkRequestError() whose "error" is "Cancelled", emitted before this returns.
    //! \return false when \a queryId is not in flight (the user stream included).
    bool cancelQuery(int queryId);
    //! Bounds every request but the stream to \a milliseconds (0: never; default 60000);
    //! one past it ends with networkRequestError() saying it timed out.
    void setRequestTimeout(int milliseconds);
    //! The time limit of requests in milliseconds.
    int requestTimeout() const;
    //! Whether requests that return tweets ask for them with their whole text
    //! (tweet_mode=extended); on by default. Applies to requests started afterwards.
    void setExtendedTweets(bool on);
    bool extendedTweets() const;
    //! The application-only token of a client without an access token (see
    //! TwitterConnect::setBearerToken()).
    void setBearerToken(const QString& token);

    //! Seconds by which the service's clock is ahead of the local one (from the last
    //! reply's "Date" header); 0 until a reply carried one.
    int getTimeDiff();
    //! The last reply's rate-limit headers as strings: "hourly_limit",
    //! "remaining_hits", "reset_time_in_seconds".
    QVariantMap getLimits();

Q_SIGNALS:
    //! Declared for compatibility; never emitted.
    void error(Tw::TwitterError);
    //! A request failed. \a err holds "error" (the service's text when it is not JSON),
    //! the members of the service's JSON error object, "errorCode" (the network error
    //! code as text) and "errorHeaders" (the reply's headers); "httpStatus" (text) when an
    //! answer came, "networkError" (the network's own words) when there are any, and for
    //! 420 and 429 "rateLimitLimit", "rateLimitRemaining" and "rateLimitReset" (epoch
    //! seconds) as far as the answer gave them.
    void networkRequestError(int queryId, QVariantMap err);
    //! A timeline page arrived; \a queryArgs are the arguments as sent.
    void timelineDataRetrieved(TimelineType::TimelineType connectionName,
        QVariantList connectionData, QMap<QString, QString> queryArgs, int queryId);
    //! Users arrived; \a queryArgs are the caller's arguments.
    void userDataRetrieved(UserType::UserType connectionName, QVariantList connectionData,
        QMap<QString, QString> queryArgs, int queryId);
    //! A single tweet arrived.
    void statusRetrieved(
        QVariantList connectionData, QMap<QString, QString> queryArgs, int queryId);
    //! Direct messages arrived.
    void directMessagesRetrieved(DirectMessageType::DirectMessageType connectionName,
        QVariantList connectionData, QMap<QString, QString> queryArgs, int queryId);
    //! Favourites arrived.
    void favoritesRetrieved(QVariantList data, QMap<QString, QString> queryArgs, int queryId);
    //! Trends arrived; \a queryArgs are the arguments as sent.
    void trendsRetrieved(TrendType::TrendType connectionName, QVariantList connectionData,
        QMap<QString, QString> queryArgs, int queryId);
    //! A favourite was created.
    void favoriteCreated(QVariantList data, QMap<QString, QString> queryArgs, int queryId);
    //! A favourite was destroyed.
    void favoriteDestroyed(QVariantList data, QMap<QString, QString> queryArgs, int queryId);
    //! A friendship relation arrived.
    void friendshipFetched(QVariantList data, QMap<QString, QString> queryArgs, int queryId);
    //! A friendship was created.
    void friendshipCreated(QVariantList data, QMap<QString, QString> queryArgs, int queryId);
    //! A friendship was destroyed.
    void friendshipDestroyed(QVariantList data, QMap<QString, QString> queryArgs, int queryId);
    //! Geo data arrived; \a queryArgs are the arguments as sent.
    void geoRetrieved(
        GeoType::GeoType type, QVariantList data, QMap<QString, QString> queryArgs, int queryId);
    //! A list resource answered; \a queryArgs are the arguments as sent.
    void listsRetrieved(ListType::ListType connectionName, QVariantList connectionData,
        QMap<QString, QString> queryArgs, int queryId);
    //! A tweet was posted.
    void statusWritten(int queryId);
    //! A tweet was deleted.
    void statusDeleted(QMap<QString, QString> queryArgs, int queryId);
    //! A tweet was retweeted; \a data holds the retweet.
    void statusRetweeted(QVariantList data, QMap<QString, QString> queryArgs, int queryId);
    //! Tweets looked up by id arrived, as a list or, with "map", as one map of ids.
    void statusesLookedUp(QVariantList data, QMap<QString, QString> queryArgs, int queryId);
    //! A retweet was undone; \a data holds the original tweet.
    void statusUnretweeted(QVariantList data, QMap<QString, QString> queryArgs, int queryId);
    //! The retweets of a tweet arrived.
    void retweetsRetrieved(QVariantList data, QMap<QString, QString> queryArgs, int queryId);
    //! The retweets of a tweet arrived, asked for their authors.
    void retweetersRetrieved(QVariantList data, QMap<QString, QString> queryArgs, int queryId);
    //! The ids of the users who retweeted a tweet arrived (a cursor page).
    void retweeterIdsRetrieved(QVariantList data, QMap<QString, QString> queryArgs, int queryId);
    //! Direct-message events arrived (a page with "events", or one "event").
    void directMessageEventsRetrieved(
        QVariantList data, QMap<QString, QString> queryArgs, int queryId);
    //! A direct message was sent as an event; \a data holds the new "event".
    void directMessageEventWritten(
        QVariantList data, QMap<QString, QString> queryArgs, int queryId);
    //! A user was muted.
    void muteCreated(QVariantList data, QMap<QString, QString> queryArgs, int queryId);
    //! A user was unmuted.
    void muteDestroyed(QVariantList data, QMap<QString, QString> queryArgs, int queryId);
    //! A page of muted users arrived; \a queryArgs are the arguments as sent.
    void mutedUsersList(QVariantList data, QMap<QString, QString> queryArgs, int queryId);
    //! A page of muted ids arrived; \a queryArgs are the arguments as sent.
    void mutedIdsList(QVariantList data, QMap<QString, QString> queryArgs, int queryId);
    //! A direct message was sent.
    void directMessageWritten(int queryId);
    //! A direct message was deleted.
    void directMessageDeleted(QMap<QString, QString> queryArgs, int queryId);
    //! A search answered; \a queryArgs is empty.
    void searchCompleted(SearchType::SearchType connectionName, QVariantList connectionData,
        QMap<QString, QString> queryArgs, int id);
    //! A saved-search resource answered.
    void savedSearchCompleted(SSType::SSType type, QVariantList data, int queryId);
    //! An account resource answered.
    void retrievedAccount(AccountType::AccountType type, QVariantList data, int queryId);
    //! A profile image arrived: \a userId and \a type are the screen name and size asked for.
    void profileImageReceived(QString userId, QString type, QByteArray imageData, int queryId);
    //! A block was created.
    void blockCreated(QVariantList data, QMap<QString, QString> queryArgs, int queryId);
    //! A block was destroyed.
    void blockDestroyed(QVariantList data, QMap<QString, QString> queryArgs, int queryId);
    //! Declared for compatibility; no call produces it.
    void blockExists(QVariantList data, QMap<QString, QString> queryArgs, int queryId);
    //! A page of blocked users arrived.
    void blockedUsersList(QVariantList data, QMap<QString, QString> queryArgs, int queryId);
    //! The blocked ids arrived.
    void blockedIdsList(QVariantList data, int queryId);
    //! The short form \a tcoUrl of \a url arrived (empty when the service gave none).
    void urlToTCoConverted(QString url, QString tcoUrl, int queryId);
    //! A tweet with media was posted; \a data holds the tweet.
    void postedStatusWithMedia(QVariantList data, int queryId);
    //! A shared picture arrived; \a filename is the absolute path to store it under.
    void retrievedTiny(QByteArray imageData, QString filename, int queryId);
    //! Friend or follower ids arrived; \a args are the arguments as sent.
    void FaFRetrieved(FriendsFollowersType::FriendsFollowersType type, QVariantList data,
        QMap<QString, QString> args, int queryId);
    //! A legal text arrived.
    void LegalRetrieved(
        LegalType::LegalType type, QVariantList data, QMap<QString, QString> args, int queryId);
    //! The help configuration arrived.
    void helpRetrieved(
        HelpType::HelpType type, QVariantList data, QMap<QString, QString> args, int queryId);
    //! An object of the user stream was classified; \a data is the decoded object (one
    //! map), or the friend ids for StreamObjectType::Friends.
    void streamObjectReceived(StreamObjectType::StreamObjectType type, QVariantList data);
    //! The user stream \a queryId was accepted by the service (status 200).
    void streamOpened(int queryId);
    //! An object of the public stream \a queryId: a Tweet, DeletedTweet, Limit,
    //! StallWarning or Disconnect; \a data holds the decoded object (one map).
    void publicStreamObjectReceived(
        int queryId, StreamObjectType::StreamObjectType type, QVariantList data);

private Q_SLOTS:
    void error(Tw::TwitterError err, int id);
    void response(QNetworkReply* reply, int id);
    void onStreamResponse(QByteArray streamObject, int id);

private:
    Q_DISABLE_COPY(TwitterApi)
    friend class TwitterApiPrivate;

    TwitterApiPrivate* d;
};

} // namespace Tw

#endif // TW_TWITTERAPI_H
