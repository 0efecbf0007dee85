#ifndef TW_TWITTER_H
#define TW_TWITTER_H

//! \file twitter.h
//! \brief Tw::Twitter, the client object an application uses.

#include "quillnest_global.h"
#include "twittertypes.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtNetwork/QAuthenticator>
#include <QtNetwork/QNetworkProxy>

class QImage;

class QIODevice;

namespace Tw {

class TwitterPrivate;

//! \brief Client of one account of the service, with a cache-first local store.
//!
//! Construct it with the OAuth credentials of one account, call init() once, then call
//! operations. Reads are cache-first: an operation appends what the local cache holds to
//! the container the caller passes and, with CacheAndNetwork, starts the network request.
//! Every request started hands back a query id through an \c int*; its result arrives
//! later through a signal carrying the same id, after the cache has absorbed it (so a
//! cache-first call made from the signal handler already sees the new data). A failed
//! request arrives as networkRequestError() with its query id.
//!
//! The cache lives under \c $XDG_CACHE_HOME/data/twitter/ (or \c $HOME/.cache/data/twitter/):
//! the database file \c twcache<accountTag>.db, round-masked avatars under \c profile/ and
//! pictures of image-sharing services in their own folders.
//!
//! Everything runs on the thread the object lives in, inside its event loop; nothing
//! blocks on the network. The object may be moved with moveToThread() before or after
//! init(): what it owns moves with it, and its cache connection, which belongs to the
//! thread that opened it, is closed before the move and opened again on the new thread.
//! Its functions are called from the thread it lives in; a call from another thread is
//! refused (NotReady, false or an empty value) with a warning, and starts nothing. Its
//! signals reach receivers on other threads through queued connections.
//!
//! \par Result shape
//! A tweet, a user or a direct message has the same keys with the same types whether it
//! is answered from the cache or from the network: ids and numbers are text, booleans are
//! \c bool, the service's \c null is an invalid QVariant, ids come as "x" and "x_str".
//! The keys an application can rely on:
//! <!-- generated: cache keys (tst_cacheschema writes it with QUILLNEST_WRITE_DOCS=1) -->
//! - tweet: "id", "id_str", "text", "source", "truncated", "created_at", "coordinates", "geo",
//!   "in_reply_to_status_id", "in_reply_to_status_id_str", "in_reply_to_user_id",
//!   "in_reply_to_user_id_str", "favorited", "in_reply_to_screen_name", "retweet_count",
//!   "retweeted", "contributors", "display_text_range", "is_quote_status", "quoted_status_id",
//!   "quoted_status_id_str", "quoted_status_permalink", "extended_entities", "user" (a user),
//!   "full_text" (the whole text, as "text" holds it), "retweeted_status" (a tweet, of a retweet),
//!   "quoted_status" (a tweet, of a quote), "place" (a place, when it has one),
//!   "entities" (entities by kind, on the tweets of a list);
//! - user: "id", "id_str", "screen_name", "name", "statuses_count", "followers_count",
//!   "friends_count", "location", "description", "url", "created_at", "time_zone",
//!   "contributors_enabled", "favourites_count", "follow_request_sent", "following", "geo_enabled",
//!   "is_translator", "lang", "listed_count", "notifications", "profile_background_color",
//!   "profile_background_image_url", "profile_background_tile", "profile_image_url",
//!   "profile_link_color", "profile_sidebar_border_color", "profile_sidebar_fill_color",
//!   "profile_text_color", "profile_use_background_image", "protected", "utc_offset", "verified",
//!   "status" (a tweet, when known);
//! - direct message: "id", "id_str", "text", "created_at", "sender_screen_name", "recipient_id",
//!   "recipient_id_str", "recipient_screen_name", "sender_id", "sender_id_str", "sender" (a user),
//!   "recipient" (a user), "entities" (entities by kind);
//! - place (in "place"): "id", "name", "country_code", "country", "attributes", "url", "full_name",
//!   "place_type", "bounding_box";
//! - entity (in "entities", by kind: "hashtags", "urls", "user_mentions", "media"): "indices",
//!   "id", "id_str", "url", "media_url", "display_url", "expanded_url", "screen_name", "name",
//!   "text", "type" (of media).
//! <!-- end of generated: cache keys -->
//!
//! The cache adds keys of its own. A tweet's "contributors", "coordinates" and "geo" and a
//! place's "attributes" come back as the list or map the service sent, and a user's "name",
//! "description" and "location" read back from the cache as an empty text where the service
//! sent null.
//!
//! Every public enumeration is registered with the meta-object system, so queued
//! connections across threads carry every signal and QDebug prints names.
class QUILLNEST_EXPORT Twitter : public QObject {
    Q_OBJECT
public:
    //! What an operation did.
    enum ReturnCode : int {
        NotReady = 0, //!< init() has not run, or the operation needs an access token
        RequestFailed = 1, //!< the request was not started, or a needed argument is missing
        //! the argument map is empty (retrieveTinyUrlImage()), or the filter is refused
        //! (startFilterStream())
        InvalidArguments = 2,
        Ok = 3, //!< the cache step succeeded and the request (if asked for) started
        StreamRunning = 5, //!< startStreaming() while the user stream is already running
        Unavailable = 6 //!< the cache read failed; also the answer of the unsupported operations
    };
    Q_ENUM(ReturnCode)

    //! Where the user stream stands.
    enum StreamState : int {
        StreamStopped = 0, //!< not open: never started, stopped, or ended without reconnection
        StreamConnecting = 1, //!< the request is on its way; no answer yet
        StreamConnected = 2, //!< the service accepted it; objects arrive
        StreamWaiting = 3 //!< it ended and is opened again after a delay
    };
    Q_ENUM(StreamState)

    //! In which form requests that return tweets ask for them.
    enum TweetMode : int {
        //! The whole text in "full_text" (tweet_mode=extended), with every medium
        ExtendedTweets = 0,
        //! The form of the short-text era: a text that may be shortened, "truncated" set
        CompatibleTweets = 1
    };
    Q_ENUM(TweetMode)

    //! How a cache-first operation answers.
    enum RetrieveBehavior : int {
        CacheOnly = 0, //!< answer from the cache only
        CacheAndNetwork = 1 //!< answer from the cache, then start the network request
    };
    Q_ENUM(RetrieveBehavior)

    //! Which resources serve direct messages.
    enum DirectMessageApi : int {
        MessageEvents = 0, //!< "direct_messages/events/*", the default
        RetiredMessages = 1 //!< "direct_messages.json" and its siblings, for services that
        //!< still offer them
    };
    Q_ENUM(DirectMessageApi)

    //! \brief Creates the client of one account. No file or network activity happens here.
    //! \param accessToken OAuth access token; empty for an anonymous client, which refuses
    //!        the operations that act for the account.
    //! \param accessTokenSecret OAuth access token secret.
    //! \param accountTag the account's own user id as a decimal string; names the cache file.
    //! \param screenName the account's own screen name.
    //! \param consumerKey OAuth consumer key of the application.
    //! \param consumerSecret OAuth consumer secret; also keys the cache's field cipher.
    //! \param parent Qt parent.
    Twitter(const QString& accessToken, const QString& accessTokenSecret, const QString& accountTag,
        const QString& screenName, const QString& consumerKey, const QString& consumerSecret,
        QObject* parent = nullptr);
    //! Closes the cache and aborts every outstanding request without reporting it.
    ~Twitter() override;

    //! \brief Opens the cache and connects the result handlers.
    //!
    //! Creates \c $XDG_CACHE_HOME/data/twitter/ (\c $HOME/.cache in place of an unset, empty
    //! or relative \c XDG_CACHE_HOME) and opens the account's cache there. Until it has run,
    //! operations answer NotReady.
    //! Calling it again on a ready client changes nothing; after a failed call a new call
    //! tries again.
    //! \return true when the cache is open. false when there is no usable directory (neither
    //! variable gives one, or it cannot be created) or the cache cannot be opened; a critical
    //! message says why. The client then works without its cache: operations that need no
    //! cache, and cache-first operations called without a container, send their requests
    //! and deliver their results (their cache updates fail unseen); cache-first operations
    //! given a container answer Unavailable and start nothing; deleteCache() returns false.
    bool init();

    //! \name Timelines, tweets, direct messages and favourites
    //! @{

    //! \brief Reads a timeline: the cached tweets at once, then (with CacheAndNetwork) the
    //! service's page through timelineUpdated().
    //! \param data receives the cached tweets, newest first (appended); may be null.
    //! \param queryId receives the query id of the request.
    //! \param type which timeline; HomeTimeline, FriendsTimeline, MentionsTimeline,
    //!        RetweetedByMe, RetweetedToMe and RetweetsOfMe need an access token.
    //! \param args the service's parameters ("count", "since_id", "max_id", "screen_name", ...).
    //! \param behavior CacheOnly or CacheAndNetwork.
    //! FriendsTimeline is answered by the service as the home timeline, and its cached
    //! tweets are read from there. TweetsSearch, Favorites, DmReceived and DmSent are
    //! timelines of the cache alone: they never start a request and answer Ok (with the
    //! cached items) for CacheAndNetwork too, leaving \a queryId untouched.
    ReturnCode retrieveTimelineResources(QVariantList* data, int* queryId,
        const TimelineType::TimelineType& type, const QMap<QString, QString>& args,
        RetrieveBehavior behavior);
    //! Reads received (DirectMessages) or sent direct messages, cache first; result
    //! directMessageUpdated(). Needs an access token.
    ReturnCode retrieveDirectMessages(QVariantList* data, int* queryId,
        const DirectMessageType::DirectMessageType& type, const QMap<QString, QString>& args,
        RetrieveBehavior behavior);
    //! Reads the favourites of "screen_name" (or the account), cache first; result
    //! favoritesUpdated().
    ReturnCode retrieveFavorites(QVariantList* data, int* queryId,
        const QMap<QString, QString>& args, RetrieveBehavior behavior);
    //! Reads the tweet "id": the cached copy at once (if \a data is given), and always the
    //! service's copy through statusUpdated(). RequestFailed without "id".
    ReturnCode retrieveStatus(QVariantList* data, const QMap<QString, QString>& args, int* queryId);
    //! Posts a tweet ("status" and its companions); result statusWritten(). Needs an access token.
    //! "media_ids" (comma-separated ids from uploadMedia()) takes up to four pictures, or
    //! one video or GIF: a post that holds more gives RequestFailed and sends nothing.
    ReturnCode writeStatus(const QMap<QString, QString>& args, int* queryId);
    //! Deletes the tweet "id"; result statusDeleted(). Needs an access token.
    ReturnCode deleteStatus(const QMap<QString, QString>& args, int* queryId);
    //! Retweets the tweet "id"; result statusRetweeted(). Needs an access token.
    ReturnCode retweetStatus(const QMap<QString, QString>& args, int* queryId);
    //! Sends a direct message ("text" and "screen_name" or "user_id"); result
    //! directMessageWritten(). Needs an access token. Through the events API a recipient
    //! named by "screen_name" alone must be a user the cache holds (RequestFailed
    //! otherwise): events name their recipient by id. There a message may carry one
    //! uploaded media, "media_id" (or "media_ids" with one id); more gives RequestFailed.
    ReturnCode writeDirectMessage(const QMap<QString, QString>& args, int* queryId);
    //! Deletes the direct message "id"; result directMessageDeleted(). Needs an access token.
    ReturnCode deleteDirectMessage(const QMap<QString, QString>& args, int* queryId);
    //! Chooses the resources of the direct-message operations (retrieveDirectMessages(),
    //! writeDirectMessage(), deleteDirectMessage()); MessageEvents unless set. Through the
    //! events API one page ("count", "cursor") holds both boxes: each message is stored in
    //! the box its sender decides, and directMessageUpdated() carries the box asked for.
    void setDirectMessageApi(DirectMessageApi api);
    //! The resources the direct-message operations use.
    DirectMessageApi directMessageApi() const;
    //! The "cursor" of the events page after the last one received, to pass to
    //! retrieveDirectMessages() for older messages; empty once the last page was the end.
    QString nextDirectMessageCursor() const;
    //! Looks up to 100 tweets at once ("id": ids separated by commas; "map" = "true" to have
    //! every id answered, unknown ones as null); result statusUpdated() with the service's
    //! answer. RequestFailed without "id" or with more than 100 ids.
    ReturnCode lookupStatuses(const QMap<QString, QString>& args, int* queryId);
    //! Undoes the account's retweet of the tweet "id"; result statusUnretweeted(). The
    //! retweet leaves the cache and the original no longer names it as
    //! "current_user_retweet". Needs an access token.
    ReturnCode unretweetStatus(const QMap<QString, QString>& args, int* queryId);
    //! Marks the tweet "id" as a favourite; result favoriteCreated(). Needs an access token.
    ReturnCode createFavorite(const QMap<QString, QString>& args, int* queryId);
    //! Removes the tweet "id" from the favourites; result favoriteDestroyed(). Needs an access
    //! token.
    ReturnCode destroyFavorite(const QMap<QString, QString>& args, int* queryId);
    //! @}

    //! \name Users, friends and followers, places, help and trends
    //! @{

    //! \brief Reads users, cache first; result userUpdated().
    //!
    //! With ProfileImage the arguments "url", "screen_name" and "size" are required when
    //! \a data is given; \a data then receives the file name of the cached avatar (or an
    //! empty string) and userUpdated() later carries the new file name. With UserShow
    //! \a data receives the cached user of "screen_name", if any.
    ReturnCode retrieveUserResources(QVariantList* data, int* queryId,
        const UserType::UserType& type, const QMap<QString, QString>& args,
        RetrieveBehavior behavior);
    //! Reads the friend or follower ids of "user_id" or "screen_name"; \a data receives the
    //! cached friends or followers of that user. Result friedsAndFollowersUpdated().
    ReturnCode retrieveFaFResources(QVariantList* data,
        const FriendsFollowersType::FriendsFollowersType& type, const QMap<QString, QString>& args,
        int* queryId, RetrieveBehavior behavior);
    //! Reads places; with GeoId \a data receives the cached place "place_id" (required).
    //! GeoPlace needs an access token. Result geoCompleted().
    ReturnCode retrieveGeo(QVariantList* data, const GeoType::GeoType& type,
        const QMap<QString, QString>& args, int* queryId, RetrieveBehavior behavior);
    //! Reads the service's help configuration; \a data receives the cached one. Result
    //! helpRetrieved().
    ReturnCode retrieveHelp(const HelpType::HelpType& type, QVariantMap* data,
        const QMap<QString, QString>& args, int* queryId, RetrieveBehavior behavior);
    //! Reads trends (TopTen with "id"); nothing is cached, \a data is not touched. Result
    //! trendsUpdated().
    ReturnCode retrieveTrends(QVariantList* data, int* queryId, const TrendType::TrendType& type,
        const QMap<QString, QString>& args, RetrieveBehavior behavior);
    //! Compatibility helper: removes from \a data every user id that the cache knows.
    //! False when not ready or \a data is null.
    bool getUncachedFaF(QVariantList* data, const FriendsFollowersType::FriendsFollowersType& type,
        const QMap<QString, QString>& args);
    //! @}

    //! \name Friendships and blocks
    //! @{

    //! \brief Asks whether "target_screen_name" follows "source_screen_name".
    //!
    //! A cached answer ("true"/"false") is appended to \a data and no request is made;
    //! otherwise the service is asked and friendshipFetched() carries [true] or [false].
    //! Needs an access token.
    ReturnCode friendshipExists(
        QVariantList* data, const QMap<QString, QString>& args, int* queryId);
    //! Follows a user; result friendshipCreated(). Needs an access token.
    ReturnCode createFriendship(const QMap<QString, QString>& args, int* queryId);
    //! Stops following a user; result friendshipDestroyed(). Needs an access token.
    ReturnCode destroyFriendship(const QMap<QString, QString>& args, int* queryId);
    //! Reads the ids of the blocked users, cache first; result blockedIdsList(). Needs an
    //! access token.
    ReturnCode retrieveBlockedIdsList(QVariantList* data, int* queryId, RetrieveBehavior behavior);
    //! Reads the blocked users, cache first; result blockedUsersList(). Needs an access token.
    ReturnCode retrieveBlockedUsersList(QVariantList* data, const QMap<QString, QString>& args,
        int* queryId, RetrieveBehavior behavior);
    //! Blocks a user; result blockCreated(). Needs an access token.
    ReturnCode createBlock(const QMap<QString, QString>& args, int* queryId);
    //! Unblocks a user; result blockDestroyed(). Needs an access token.
    ReturnCode destroyBlock(const QMap<QString, QString>& args, int* queryId);
    //! Mutes a user ("user_id" or "screen_name"); result muteCreated(). The user's tweets
    //! stay in the cache and read back with "muted" true. Needs an access token.
    ReturnCode createMute(const QMap<QString, QString>& args, int* queryId);
    //! Unmutes a user ("user_id" or "screen_name"); result muteDestroyed(). Needs an access
    //! token.
    ReturnCode destroyMute(const QMap<QString, QString>& args, int* queryId);
    //! Reads the muted users, cache first (user maps); result mutedUsersList() with a cursor
    //! page. Needs an access token.
    ReturnCode retrieveMutedUsersList(QVariantList* data, const QMap<QString, QString>& args,
        int* queryId, RetrieveBehavior behavior);
    //! Reads the ids of the muted users, cache first; result mutedIdsList() with a cursor
    //! page. Needs an access token.
    ReturnCode retrieveMutedIdsList(QVariantList* data, const QMap<QString, QString>& args,
        int* queryId, RetrieveBehavior behavior);
    //! @}

    //! \name Search, saved searches, lists, account and legal texts
    //! @{

    //! Searches users (SearchUsers, needs an access token) or tweets; the query "q" is added
    //! to the search history. Result searchCompleted().
    ReturnCode searchResources(
        const QMap<QString, QString>& args, int* queryId, const SearchType::SearchType& type);
    //! Lists, shows, creates or destroys saved searches; result savedSearchCompleted().
    //! Needs an access token.
    ReturnCode retrieveSavedSearch(
        const SSType::SSType& type, const QMap<QString, QString>& args, int* queryId);
    //! Reads or changes lists; the changing kinds and ListsMembersShow and
    //! ListsSubscribersShow need an access token. Result listCompleted().
    ReturnCode retrieveList(
        const ListType::ListType& type, const QMap<QString, QString>& args, int* queryId);
    //! Reads or changes the account; every kind but RateLimitStatus needs an access token.
    //! \a data is the image of the two image uploads. Result accountUpdated().
    ReturnCode retrieveAccountResources(int* queryId, const AccountType::AccountType& type,
        const QMap<QString, QString>& args, const QByteArray& data);
    //! Reads the terms of service or the privacy policy; result legalCompleted().
    ReturnCode getLegal(
        const LegalType::LegalType& type, const QMap<QString, QString>& args, int* queryId);
    //! Appends the \a count most recent search queries, newest first.
    //! \return Ok, RequestFailed when the cache read failed, NotReady.
    ReturnCode getSearchHistory(const int& count, QStringList* list);
    //! @}

    //! \name Media, links and pictures
    //! @{

    //! Posts a tweet with media parts (name to bytes); result postedStatusWithMedia().
    //! False when not ready or the request was not started.
    bool postStatusWithMedia(
        const QMap<QString, QString>& args, int* queryId, const QMap<QString, QByteArray>& media);
    //! \brief Uploads the picture, GIF or video at \a filePath for a later writeStatus()
    //! ("media_ids") or direct message.
    //!
    //! The media type is read from the file's first bytes (JPEG, PNG, GIF, WEBP, MP4, MOV),
    //! never from its name. Arguments: "media_category" ("tweet_image", "tweet_gif",
    //! "tweet_video", "dm_image", "dm_gif", "dm_video"; chosen from the content when
    //! absent), "alt_text" (at most 1,000 characters, sent once the media is ready) and
    //! "additional_owners". A picture that fits in one chunk goes in one request; anything
    //! else in chunks of uploadChunkSize() read from the file as they are sent, then the
    //! service's processing is awaited. A file that changes during the upload ends it with
    //! an error.
    //!
    //! The upload ends with exactly one mediaUploaded() or one networkRequestError() under
    //! \a queryId; uploadProgress() reports the bytes sent on the way. cancelQuery() stops
    //! it at once. A media id is only ever reported for a finished upload.
    //! \return Ok when it started; NotReady; RequestFailed when it was refused before
    //!         anything was sent (unreadable file, unsupported type, wrong category, over
    //!         the service's limit of 5 MB for pictures, 15 MB for GIFs, 512 MB for videos,
    //!         alt text too long): networkRequestError(-1, ...) has then said why.
    ReturnCode uploadMedia(
        const QString& filePath, const QMap<QString, QString>& args, int* queryId);
    //! \brief Uploads media read from \a device, as uploadMedia() above does for a file.
    //!
    //! The device belongs to the caller: it must be open, readable and random-access, and
    //! stay so and unchanged until the upload ends. It is read from its start. \a mimeType,
    //! when not empty, must agree with what the bytes are.
    ReturnCode uploadMedia(QIODevice* device, const QString& mimeType,
        const QMap<QString, QString>& args, int* queryId);
    //! \brief Sets the size of the chunks of later uploads: at most the service's 5 MB,
    //! 1 MB by default. Memory use of an upload stays about one chunk.
    void setUploadChunkSize(int bytes);
    //! The chunk size of uploads in bytes.
    int uploadChunkSize() const;
    //! Shortens \a url with the service; result urlToTCoConverted(). False when not ready.
    bool UrlToTCo(const QString& url, int* queryId);
    //! \brief Gets the local file of a picture that a tweet links to.
    //!
    //! Arguments: "image_url" (required), "direct_url" (present for a direct picture
    //! address), "image_id" (the file name of a direct picture), "as_thumb" (present for
    //! the thumbnail). A stored picture is answered at once in \a fileName with Ok and no
    //! request; otherwise the download starts and tinyUrlImageLoaded() carries the file name,
    //! or errorWarning() reports a failure. RequestFailed when the link names no usable
    //! picture (no id, an id that would leave its folder, or an unsupported service): a
    //! picture that cannot get a file name is refused at once, before any request, and no
    //! errorWarning() follows for it. The picture id is taken from the word of
    //! "image_url" that holds the link (see TinyUrlImage::getIdFromStatus()).
    ReturnCode retrieveTinyUrlImage(
        const QMap<QString, QString>& args, QString* fileName, int* queryId);
    //! True when \a name is a link of a supported image-sharing service.
    static bool imageTypeSupported(const QString& name);
    //! \brief Sets the mask that avatars of the sizes "normal" and "bigger" are cut to.
    //!
    //! The red channel of \a image becomes the opacity: white shows the avatar, black
    //! hides it. Without a mask avatars are stored as received.
    void setMask(const QImage& image);
    //! A white disc on black, \a side pixels square: with setMask() avatars become discs.
    static QImage discMask(int side);
    //! @}

    //! \name User stream
    //! @{

    //! Opens the user stream; its objects arrive through streamObject(). Needs an access token.
    //! The stream runs until stopStreaming() or until it ends by itself (the server closes
    //! it, the connection fails, or nothing arrives for the inactivity interval): then, after
    //! the objects that arrived before the end, networkRequestError() arrives with the
    //! stream's id, its "error" holding the server's last words or "Stream error", and
    //! streamStateChanged() tells whether it is reopened (setStreamReconnect()) or stopped.
    //! A start after a stop begins again from the shortest wait between attempts.
    //! \return Ok (the stream's request id is in \a queryId), StreamRunning when it already
    //! runs, RequestFailed, NotReady.
    ReturnCode startStreaming(const QMap<QString, QString>& args, int* queryId);
    //! Closes the user stream (and gives up a waiting reconnection); streamStateChanged()
    //! reports StreamStopped unless it was stopped already. Works before init().
    void stopStreaming();
    //! \brief Opens the user stream again whenever it ends for any reason but
    //! stopStreaming(); off by default.
    //!
    //! The wait before each new attempt follows the service's rules: after a network error
    //! or a stall 250 ms more each time, up to 16 s; after an HTTP error 5 s, doubling up to
    //! 320 s; after 420 or 429 one minute, doubling. The count starts again only once a
    //! stream has delivered something (a stream accepted and closed at once is a failure).
    //! A 401 earns one freshly signed attempt; a second 401, or a 403, ends the stream for
    //! good with streamStateChanged(StreamStopped, reason). The attempts made here report
    //! their failures through streamStateChanged() only, never through
    //! networkRequestError(): the application never received their ids. Once a stream
    //! delivers again after an outage, the home timeline since the newest cached tweet is
    //! fetched once (at most the service's 800 tweets), stored and delivered through
    //! timelineUpdated() like a requested page.
    void setStreamReconnect(bool on);
    //! Whether the stream reconnects.
    bool streamReconnect() const;
    //! Where the user stream stands now.
    StreamState streamState() const;
    //! @}

    //! \name Filtered and sampled streams
    //! @{

    //! \brief Opens the filtered stream (POST statuses/filter.json) beside the user stream.
    //!
    //! \a args may hold "track" (comma-separated phrases), "follow" (comma-separated user
    //! ids), "locations" (comma-separated bounding boxes of four numbers), "language",
    //! "filter_level" and "stall_warnings"; at least one of the first three is needed. They
    //! travel in a signed form body. The matching tweets, deletion notices, limit notices,
    //! stall warnings and disconnect messages arrive through publicStreamObject() under the
    //! stream's id; none of them touches the cache or the timelines. The stream ends, waits
    //! and reconnects as the user stream does (setStreamReconnect() applies to it), and
    //! streamStateChanged() reports its states with "stream" = "filter" in the reason.
    //! \return Ok (its id in \a queryId), StreamRunning when it runs already,
    //! InvalidArguments (nothing sent; filterStreamProblem() says why: no predicate, an empty
    //! one, more than 400 track phrases or one over 60 bytes, more than 5,000 follow ids,
    //! more than 25 location boxes), RequestFailed, NotReady.
    ReturnCode startFilterStream(const QMap<QString, QString>& args, int* queryId);
    //! Closes the filtered stream (and gives up a waiting reconnection).
    void stopFilterStream();
    //! \brief Opens the sampled stream (GET statuses/sample.json) beside the user stream; it
    //! behaves as the filtered stream does, with "stream" = "sample" in the state reasons.
    //! \a args may hold "language", "filter_level" and "stall_warnings".
    //! \return Ok, StreamRunning, RequestFailed, NotReady.
    ReturnCode startSampleStream(const QMap<QString, QString>& args, int* queryId);
    //! Closes the sampled stream (and gives up a waiting reconnection).
    void stopSampleStream();
    //! What startFilterStream() would refuse in \a args, empty when nothing.
    static QString filterStreamProblem(const QMap<QString, QString>& args);
    //! @}

    //! \name Requests in flight
    //! @{
    //! \brief Bounds every request and picture download (not the stream) to \a msecs
    //! milliseconds; 0 means never, the default is 60000. A request past it ends with
    //! networkRequestError() whose "error" says it timed out. Applies to requests started
    //! afterwards.
    void setRequestTimeout(int msecs);
    //! \brief Gives a client made without an access token the application-only token
    //! (from Tw::SignIn::requestAppToken()): its requests then carry "Authorization: Bearer
    //! <token>" and the service answers the public reads (search, a user's timeline, a
    //! tweet, user lookups, a list's tweets, trends). Operations that need an account still
    //! answer NotReady. A client with an access token keeps signing its requests.
    void setBearerToken(const QString& token);
    //! The time limit of requests in milliseconds (0: none).
    int requestTimeout() const;
    //! \brief Chooses the form in which requests started afterwards ask for tweets;
    //! ExtendedTweets by default. Tweets are handed out with their whole text under both
    //! "full_text" and "text" whenever the service sent it.
    void setTweetMode(TweetMode mode);
    //! The form in which requests ask for tweets.
    TweetMode tweetMode() const;
    //! \brief Aborts the query \a queryId still in flight, also one in the middle of
    //! picture redirects. It ends with exactly one networkRequestError() whose "error" is
    //! "Cancelled" (emitted before this returns), and nothing of it reaches the cache.
    //! \return false when \a queryId is not in flight (the user stream: stopStreaming()).
    bool cancelQuery(int queryId);
    //! @}

    //! \name Rate limits, retries and proxies
    //! @{
    //! \brief The rate-limit window of \a resource, named as the service's rate-limit
    //! status names it ("/statuses/home_timeline", "/users/show/:id", "/lists/statuses"):
    //! "limit", "remaining" and "reset" (the service's epoch seconds), as the last answer
    //! for that resource announced them; empty when none came yet.
    QVariantMap rateLimit(const QString& resource) const;
    //! Every window known so far, resource to the map rateLimit() gives.
    QVariantMap rateLimits() const;
    //! \brief With \a on, a request whose resource has no calls left waits, unsent, until
    //! its window ends (plus a second) and then goes; a request refused with 429 is sent
    //! once more after the window ends. It keeps its query id, cancelQuery() ends its wait,
    //! and the request time limit counts from sending. Off by default.
    void setWaitOnRateLimit(bool on);
    bool waitOnRateLimit() const;
    //! \brief A read (GET) that fails with HTTP 500, 502, 503, 504 or a network error is
    //! sent again, freshly signed and under the same query id, up to \a count times after
    //! 1, 2, 4... seconds (with a little at random). Writes are never sent twice. When it
    //! gives up, networkRequestError()'s map tells its "attempts". 0 (the default): no
    //! retries.
    void setRetryCount(int count);
    int retryCount() const;
    //! \brief The proxy this client's requests, pictures, uploads and streams go through.
    //! Without one set, the application's proxy (QNetworkProxy::setApplicationProxy())
    //! applies; QNetworkProxy::NoProxy goes direct. A proxy that wants credentials takes
    //! them from \a proxy, else asks through proxyAuthenticationRequired().
    void setProxy(const QNetworkProxy& proxy);
    QNetworkProxy proxy() const;
    //! @}

    //! \name Retweets of a tweet
    //! @{
    //! The retweets of the tweet "id" ("count" up to 100); result statusRetweets().
    //! RequestFailed without "id".
    ReturnCode retweetsStatus(const QMap<QString, QString>& args, int* queryId);
    //! The users who retweeted the tweet "id" (the authors of its retweets, "count" up to
    //! 100); result statusRetweetedBy() with the users. RequestFailed without "id".
    ReturnCode retweetedByStatus(const QMap<QString, QString>& args, int* queryId);
    //! The ids of the users who retweeted the tweet "id" (a cursor page, "cursor");
    //! result statusRetweetedByIds(). RequestFailed without "id".
    ReturnCode retweetedByIdsStatus(const QMap<QString, QString>& args, int* queryId);
    //! @}

    //! \name Unsupported operations
    //! These resources are no longer offered by the service. Each answers Unavailable when
    //! ready (NotReady otherwise) and starts nothing.
    //! @{
    //! Whether a user is blocked: no longer offered (read the block list instead).
    ReturnCode existsBlock(const QMap<QString, QString>& args, int* queryId);
    //! Notification settings for a user: no longer offered.
    ReturnCode changeNotifications(const NotificationsType::NotificationsType& type,
        const QMap<QString, QString>& args, int* queryId);
    //! @}

    //! \name Refresh times, limits and upkeep
    //! @{

    //! Sets \a time to when \a view of \a screenName was last refreshed; false when never.
    bool getResfreshTime(QDateTime& time, const int& view, const QString& screenName);
    //! Records now as the refresh time of \a view of \a screenName.
    void updateResfreshTime(const int& view, const QString& screenName);
    //! The rate-limit values of the last reply: "hourly_limit", "remaining_hits",
    //! "reset_time_in_seconds" (texts); empty before init().
    QVariantMap lastLimits();
    //! Seconds the service's clock is ahead of the local one (0 before init()).
    int lastTimeDiff();
    //! Deletes the cache file and the avatar files. False when not ready, anonymous, or the
    //! cache could not be deleted.
    bool deleteCache();
    //! Removes avatars and pictures not read for more than five days, tweets and users not
    //! written for five days, and compacts the database. The pictures go at once; the rows
    //! and the compaction go on in small steps between turns of the event loop (a file of an
    //! earlier version is compacted once on a thread of its own, results waiting meanwhile).
    void deleteOldStuff();
    //! @}

    //! \name Utilities
    //! @{

    //! Compares two decimal ids without converting them to numbers: negative when \a a is
    //! older (smaller), zero when equal, positive when newer.
    static int compareIds(const QString& a, const QString& b);
    //! \brief Parses a date of the service into local time.
    //! \param text "ddd MMM dd hh:mm:ss +0000 yyyy", or with \a rfc822 the search style
    //!        "ddd, dd MMM yyyy hh:mm:ss +0000".
    //! \return an invalid date time when not ready or when \a text does not match. The
    //! text is read as UTC, so a time that the local clock skips (the daylight-saving gap)
    //! still converts.
    QDateTime convertDateTime(QString text, bool rfc822);
    //! @}

Q_SIGNALS:
    //! A request failed. \a err holds "error" (text) or the service's own error members
    //! ("errors": a list of maps with "message" and "code"), "errorCode" (the network
    //! error number as text) and "errorHeaders" (the reply's headers); "httpStatus" (text)
    //! when an answer came; "networkError" (the network's words, a timeout, a stall) when
    //! there are any; "attempts" (a number) when retries were allowed (setRetryCount()) for
    //! a request that gave up; for 420 and 429 "rateLimitLimit", "rateLimitRemaining" and
    //! "rateLimitReset" (epoch seconds). The user stream's end arrives here too, under its id.
    void networkRequestError(int queryId, QVariantMap err);
    //! The rate-limit window of \a resource changed; \a limit is what rateLimit() gives.
    void rateLimitChanged(QString resource, QVariantMap limit);
    //! \brief The proxy wants credentials that the QNetworkProxy given to setProxy() does
    //! not hold. Emitted directly from the network layer: fill \a authenticator before
    //! returning (a queued connection would be too late).
    void proxyAuthenticationRequired(const QNetworkProxy& proxy, QAuthenticator* authenticator);
    //! Declared for applications; not emitted.
    void errorCritical(int queryId);
    //! Declared for applications; not emitted.
    void errorError(int queryId);
    //! An avatar or picture could not be stored (empty download, failed write, refused name).
    void errorWarning(int queryId);
    //! A page of a timeline arrived; the cache holds it already.
    void timelineUpdated(TimelineType::TimelineType type, QVariantList data, int queryId);
    //! An account request finished; \a data holds the service's answer.
    void accountUpdated(AccountType::AccountType type, QVariantList data, int queryId);
    //! Users arrived; for ProfileImage \a data holds the avatar's new file name.
    void userUpdated(UserType::UserType type, QVariantList data, int queryId);
    //! Direct messages arrived.
    void directMessageUpdated(
        DirectMessageType::DirectMessageType type, QVariantList data, int queryId);
    //! Trends arrived.
    void trendsUpdated(TrendType::TrendType type, QVariantList data, int queryId);
    //! A tweet arrived (retrieveStatus()).
    void statusUpdated(QVariantList data, int queryId);
    //! A tweet was posted.
    void statusWritten(int queryId);
    //! A tweet was deleted; \a queryArgs holds its "id".
    void statusDeleted(QMap<QString, QString> queryArgs, int queryId);
    //! A tweet was retweeted; \a data holds the new retweet.
    void statusRetweeted(QVariantList data, QMap<QString, QString> queryArgs, int queryId);
    //! The retweets of a tweet arrived (retweetsStatus()).
    void statusRetweets(QVariantList data, QMap<QString, QString> queryArgs, int queryId);
    //! The users who retweeted a tweet arrived (retweetedByStatus()).
    void statusRetweetedBy(QVariantList data, QMap<QString, QString> queryArgs, int queryId);
    //! The ids of the users who retweeted a tweet arrived (retweetedByIdsStatus()), as the
    //! service's cursor page.
    void statusRetweetedByIds(QVariantList data, QMap<QString, QString> queryArgs, int queryId);
    //! A retweet was undone; \a data holds the original tweet, \a queryArgs its "id".
    void statusUnretweeted(QVariantList data, QMap<QString, QString> queryArgs, int queryId);
    //! A user was muted; \a data holds the user.
    void muteCreated(QVariantList data, int queryId);
    //! A user was unmuted; \a data holds the user.
    void muteDestroyed(QVariantList data, int queryId);
    //! A page of muted users arrived (the service's cursor page).
    void mutedUsersList(QVariantList data, int queryId);
    //! A page of muted ids arrived (the service's cursor page).
    void mutedIdsList(QVariantList data, int queryId);
    //! A direct message was sent.
    void directMessageWritten(int queryId);
    //! A direct message was deleted; \a queryArgs holds its "id".
    void directMessageDeleted(QMap<QString, QString> queryArgs, int queryId);
    //! Friend or follower ids arrived.
    void friedsAndFollowersUpdated(
        QMap<QString, QString> queryArgs, QVariantList data, int queryId);
    //! Favourites arrived.
    void favoritesUpdated(QVariantList data, int queryId);
    //! A favourite was added.
    void favoriteCreated(QVariantList data, int queryId);
    //! A favourite was removed.
    void favoriteDestroyed(QVariantList data, int queryId);
    //! Search results arrived.
    void searchCompleted(SearchType::SearchType type, QVariantList data, int queryId);
    //! A saved-search request finished.
    void savedSearchCompleted(SSType::SSType type, QVariantList data, int queryId);
    //! The answer of friendshipExists(): a one-item list [true] or [false].
    void friendshipFetched(QVariantList data, int queryId);
    //! A user is now followed.
    void friendshipCreated(QVariantList data, int queryId);
    //! A user is no longer followed.
    void friendshipDestroyed(QVariantList data, int queryId);
    //! Declared for applications; not emitted.
    void friendshipShow(QVariantList data, int queryId);
    //! Declared for applications; not emitted.
    void friendshipIncoming(QVariantList data, int queryId);
    //! Declared for applications; not emitted.
    void friendshipOutgoing(QVariantList data, int queryId);
    //! A user was blocked.
    void blockCreated(QVariantList data, int queryId);
    //! A user was unblocked.
    void blockDestroyed(QVariantList data, int queryId);
    //! Declared for applications; not emitted.
    void blockExists(QVariantList data, int queryId);
    //! A page of blocked users arrived.
    void blockedUsersList(QVariantList data, int queryId);
    //! The ids of the blocked users arrived.
    void blockedIdsList(QVariantList data, int queryId);
    //! Places arrived.
    void geoCompleted(GeoType::GeoType type, QVariantList data, int queryId);
    //! A list request finished.
    void listCompleted(ListType::ListType type, QVariantList data, int queryId);
    //! Declared for applications; not emitted.
    void notificationsCompleted(
        NotificationsType::NotificationsType type, QVariantList data, int queryId);
    //! A legal text arrived.
    void legalCompleted(LegalType::LegalType type, QVariantList data, int queryId);
    //! The help configuration arrived; the cache holds it already.
    void helpRetrieved(
        HelpType::HelpType type, QVariantList data, QMap<QString, QString> queryArgs, int queryId);
    //! An object arrived on the user stream (no query id); the cache holds its effect already.
    //! A tweet whose author has scrubbed the geo data of their tweets up to it arrives with
    //! "geo" (and "coordinates", when it has the member) present but null. A deleted direct
    //! message (DeletedDirectMessage) is removed from the cache as deleteDirectMessage()
    //! removes it; a retweet marks the retweeted tweet as "current_user_retweet" only when
    //! the account wrote it.
    void streamObject(StreamObjectType::StreamObjectType type, QVariantList data);
    //! \brief An object arrived on the filtered or sampled stream \a queryId: a Tweet (whole,
    //! as the service sent it), a DeletedTweet, Limit, StallWarning or Disconnect notice;
    //! \a data holds the decoded object. Nothing of it reaches the cache.
    void publicStreamObject(
        int queryId, StreamObjectType::StreamObjectType type, QVariantList data);
    //! \brief A stream moved to \a state; \a reason names it under "stream" ("user",
    //! "filter", "sample"). Beside that \a reason is empty on the way up; when it
    //! ended it holds "httpStatus" (0 without an answer), "error" (the network's words) and
    //! "errorMap" (the map networkRequestError() carried), and while waiting also "delay",
    //! the wait before the next attempt in milliseconds.
    void streamStateChanged(Tw::Twitter::StreamState state, const QVariantMap& reason);
    //! A picture was stored in the file \a fileUrl.
    void tinyUrlImageLoaded(QString fileUrl, int queryId);
    //! \a url was shortened to \a tcoUrl.
    void urlToTCoConverted(QString url, QString tcoUrl, int queryId);
    //! A tweet with media was posted; \a data holds the service's answer.
    void postedStatusWithMedia(QVariantList data, int queryId);
    //! \brief Upload \a queryId finished: \a mediaId goes into "media_ids"; \a info is the
    //! service's last answer about it ("media_id_string", "size", "expires_after_secs",
    //! "processing_info", ...).
    void mediaUploaded(QString mediaId, QVariantMap info, int queryId);
    //! \brief \a sent of the \a total bytes of upload \a queryId have gone out: reported
    //! after each chunk the service accepted (a small picture: once), never decreasing; the
    //! last report of a finished upload has \a sent equal to \a total.
    void uploadProgress(int queryId, qint64 sent, qint64 total);
    //! Declared for applications; not emitted.
    void retrievedTiny(QByteArray imageData, QString filename, int queryId);

private:
    Q_DISABLE_COPY(Twitter)
    TwitterPrivate* d;
    friend class TwitterPrivate;
};

} // namespace Tw

#endif // TW_TWITTER_H
