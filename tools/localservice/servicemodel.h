#ifndef SERVICEMODEL_H
#define SERVICEMODEL_H

#include <functional>

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include "uploadstore.h"

//! The in-memory state of the local service: users, tweets, the follow graph, blocks,
//! favourites, direct messages, lists, saved searches, places, trends and short links.
//!
//! Ids are decimal strings throughout (tweet ids have 19 digits). In rendered objects large
//! "id" numbers are JsonWriter::integer() values (marked strings that the writer prints as
//! bare digits); read the "id_str" twins. Objects are rendered in
//! the service's JSON shapes for a viewer (the authenticated user), because "following",
//! "favorited" and "retweeted" depend on who asks. Changes that the service announces on the
//! user stream are emitted as streamMessage() with the users whose streams receive them.
class ServiceModel : public QObject {
    Q_OBJECT
public:
    //! A failure of a model operation, in the service's terms.
    struct Error {
        int httpStatus = 0;
        int code = 0;
        QString message;
    };

    struct Account {
        QString userId;
        QString accessToken;
        QString accessTokenSecret;
    };

    struct User {
        QString id;
        QString screenName;
        QString name;
        QString location;
        QString description;
        QString url;
        QDateTime createdAt;
        bool isProtected = false;
        bool verified = false;
        QString lang = QStringLiteral("en");
        QString timeZone;
        int utcOffset = 0;
        QString avatarFormat = QStringLiteral("png"); //!< "png", "jpg" or "gif"
        int avatarVersion = 1; //!< part of the avatar's URL, so a new picture gets a new URL
        QByteArray uploadedAvatar; //!< bytes of an uploaded picture, served for every size
        QString linkColor = QStringLiteral("1DA1F2");
        QString backgroundColor = QStringLiteral("C0DEED");
        QString sidebarFillColor = QStringLiteral("DDEEF6");
        QString sidebarBorderColor = QStringLiteral("C0DEED");
        QString textColor = QStringLiteral("333333");
        bool backgroundTile = false;
        QString device = QStringLiteral("none");
    };

    struct Tweet {
        QString id;
        QString authorId;
        QString text;
        QDateTime createdAt;
        QString source = QStringLiteral(
            "<a href=\"http://127.0.0.1\" rel=\"nofollow\">QuillNest local service</a>");
        QString inReplyToStatusId;
        QString inReplyToUserId;
        QString inReplyToScreenName;
        QString retweetOf; //!< id of the retweeted tweet, for retweets
        QString placeId;
        bool hasCoordinates = false;
        double latitude = 0;
        double longitude = 0;
        QJsonArray media; //!< media entities of a media post
        QJsonArray extendedMedia; //!< every photo, or the one video, of the tweet
        QString quotedId; //!< id of the quoted tweet, for quotes
    };

    struct DirectMessage {
        QString id;
        QString senderId;
        QString recipientId;
        QString text;
        QDateTime createdAt;
    };

    struct List {
        QString id;
        QString slug;
        QString name;
        QString description;
        QString mode = QStringLiteral("public");
        QString ownerId;
        QStringList members;
        QStringList subscribers;
        QDateTime createdAt;
    };

    struct SavedSearch {
        QString id;
        QString ownerId;
        QString query;
        QDateTime createdAt;
    };

    //! How tweets are rendered.
    struct TweetView {
        bool trimUser = false;
        bool includeEntities = true;
        //! tweet_mode=extended: the whole text in "full_text" and every medium; otherwise the
        //! compatible form, whose text stops at 140 characters.
        bool extended = false;
        //! The stream's form: compatible, with the whole tweet in "extended_tweet".
        bool stream = false;
        bool withQuoted = true; //!< false inside a quoted tweet
    };

    explicit ServiceModel(QObject* parent = nullptr);

    //! The origin used in the URLs the model hands out (avatars, media, short links).
    void setMediaOrigin(const QUrl& origin) { m_origin = origin; }
    QUrl mediaOrigin() const { return m_origin; }

    // --- accounts and users ---
    //! The accounts every new model starts with; the first is the main one.
    static QList<Account> seededAccounts();
    QList<Account> accounts() const { return m_accounts; }
    //! The user id an access token belongs to; empty when unknown.
    QString userForToken(const QString& token) const;
    //! Binds a newly issued access token to the account of \a userId.
    void addAccessToken(const QString& userId, const QString& token, const QString& secret)
    {
        m_accounts.append({ userId, token, secret });
    }
    bool hasUser(const QString& id) const { return m_users.contains(id); }
    //! The id of the user with \a screenName (case-insensitive); empty when unknown.
    QString userIdByScreenName(const QString& screenName) const;
    //! The user named by "user_id" or else "screen_name"; empty when neither names one.
    QString resolveUser(const QString& userId, const QString& screenName) const;
    QStringList userIds() const { return m_userOrder; }
    User* user(const QString& id);
    const User* user(const QString& id) const;
    //! Adds a user and returns its id (a fresh one when \a user.id is empty).
    QString addUser(User user);
    //! The user's JSON for \a viewer; with \a withStatus the latest tweet as "status".
    QJsonObject renderUser(const QString& id, const QString& viewer, bool withStatus) const;
    //! "http://origin/profile_images/<id>/<version>/avatar_normal.<ext>"
    QString avatarUrl(const QString& id) const;
    //! Image bytes of the avatar of \a id at \a size ("normal", "bigger", "mini" or "").
    QByteArray avatarImage(const QString& id, const QString& size) const;

    // --- tweets ---
    bool hasTweet(const QString& id) const { return m_tweets.contains(id); }
    const Tweet* tweet(const QString& id) const;
    //! Posts a tweet; the new id, or empty with \a error set (duplicate, too long, unknown
    //! reply target...). Announced on the streams of the author and its followers.
    QString postTweet(Tweet tweet, Error* error);
    QString retweet(const QString& actor, const QString& tweetId, Error* error);
    //! Destroys a tweet of \a actor (and its retweets); a "delete" notice goes out.
    bool destroyTweet(const QString& actor, const QString& tweetId, Error* error);
    QJsonObject renderTweet(const QString& id, const QString& viewer, const TweetView& view) const;
    //! Newest first.
    QStringList homeTimeline(const QString& viewer) const;
    QStringList userTimeline(const QString& userId, bool includeRetweets) const;
    QStringList mentions(const QString& viewer) const;
    QStringList retweetsOfMe(const QString& viewer) const;
    QStringList searchTweets(const QString& query) const;
    QStringList allTweetIds() const;
    //! The entities of a text: hashtags, urls and user mentions, indices in code points.
    QJsonObject entitiesFor(const QString& text) const;

    //! Removes the location of every tweet of \a userId and announces it with a "scrub_geo"
    //! notice up to the newest of them; false when the user has no tweet.
    bool scrubGeo(const QString& userId);
    //! Announces on every stream that \a undelivered tweets matching it were held back
    //! (a "limit" notice).
    void announceLimit(int undelivered);

    // --- favourites ---
    QStringList favorites(const QString& userId) const { return m_favorites.value(userId); }
    bool favorite(const QString& actor, const QString& tweetId, Error* error);
    bool unfavorite(const QString& actor, const QString& tweetId, Error* error);

    // --- follow graph and blocks (lists newest first) ---
    QStringList friends(const QString& userId) const { return m_friends.value(userId); }
    QStringList followers(const QString& userId) const;
    bool follows(const QString& who, const QString& whom) const;
    bool follow(const QString& who, const QString& whom, Error* error);
    bool unfollow(const QString& who, const QString& whom, Error* error);
    QStringList blocks(const QString& userId) const { return m_blocks.value(userId); }
    bool isBlocked(const QString& who, const QString& whom) const;
    bool block(const QString& who, const QString& whom);
    bool unblock(const QString& who, const QString& whom);

    // --- retweets and mutes ---
    //! The retweets of \a tweetId (or of the tweet it retweets), newest first.
    QStringList retweetsOf(const QString& tweetId) const;
    //! Removes \a actor's retweet of \a tweetId (the original or a retweet of it); the
    //! original's id, or empty with \a error set when no such tweet exists. Undoing a
    //! retweet that was never made succeeds and changes nothing.
    QString unretweet(const QString& actor, const QString& tweetId, Error* error);
    QStringList mutes(const QString& userId) const { return m_mutes.value(userId); }
    bool mute(const QString& who, const QString& whom);
    bool unmute(const QString& who, const QString& whom);

    // --- direct messages ---
    QString sendDirectMessage(
        const QString& sender, const QString& recipient, const QString& text, Error* error);
    bool destroyDirectMessage(const QString& actor, const QString& id, Error* error);
    bool hasDirectMessage(const QString& id) const { return m_messages.contains(id); }
    QStringList directMessagesReceived(const QString& userId) const;
    QStringList directMessagesSent(const QString& userId) const;
    QJsonObject renderDirectMessage(const QString& id, const QString& viewer) const;
    //! The messages \a userId sent or received, newest first.
    QStringList directMessagesOf(const QString& userId) const;
    //! The message as a "message_create" event of the events API.
    QJsonObject renderMessageEvent(const QString& id) const;

    // --- lists ---
    QList<List>& lists() { return m_lists; }
    List* list(const QString& listId, const QString& slug, const QString& ownerId);
    QString addList(List list);
    QJsonObject renderList(const List& list, const QString& viewer) const;

    // --- saved searches ---
    QList<SavedSearch>& savedSearches() { return m_savedSearches; }
    QJsonObject renderSavedSearch(const SavedSearch& search) const;
    QString newId();

    // --- places and trends ---
    bool hasPlace(const QString& id) const { return m_places.contains(id); }
    QJsonObject place(const QString& id) const { return m_places.value(id); }
    QStringList placeIds() const { return m_placeOrder; }
    QString addPlace(const QJsonObject& place);
    //! Places whose bounding box holds the point, smallest first.
    QStringList placesAt(double latitude, double longitude) const;
    QJsonArray trendsFor(const QString& woeid) const;

    // --- link shortening ---
    QString shorten(const QString& longUrl);
    QString expand(const QString& code) const { return m_shortLinks.value(code); }

    // --- uploaded media ---
    //! Stores picture bytes and returns their path on the service ("/media/<id>.<ext>").
    QString storeMedia(const QByteArray& bytes, const QString& extension);
    //! The media uploads received (simple and chunked).
    UploadStore* uploads()
    {
        if (!m_uploads)
            m_uploads = new UploadStore(this);
        return m_uploads;
    }
    QByteArray media(const QString& path) const { return m_media.value(path); }

    //! The service's date format, "Wed Aug 27 13:08:45 +0000 2008".
    static QString serviceDate(const QDateTime& when);

Q_SIGNALS:
    //! \a message goes out on the user streams of \a audience (user ids).
    void streamMessage(const QJsonObject& message, const QStringList& audience);

private:
    UploadStore* m_uploads = nullptr;
    QStringList directMessagesWhere(QString DirectMessage::*party, const QString& userId) const;
    void seed();
    QString nextTweetId();
    QJsonObject userRef(const QString& id) const;
    QJsonObject event(const QString& name, const QString& source, const QString& target,
        const QJsonObject& targetObject) const;
    QStringList streamAudienceOf(const QString& authorId) const;
    int countTweetsBy(const QString& userId) const;

    QUrl m_origin;
    QList<Account> m_accounts;
    //! Seeds the tweets of the whole-tweet era: a long text, several photos, a video and a
    //! quote; \a post adds one tweet (author, text, minutes after the start) and gives its id.
    void seedWholeTweets(const std::function<QString(const QString&, const QString&, int)>& post,
        const QString& me, const QString& mira, const QString& jonas);
    //! A photo or video medium of the picture \a name, described at \a indices of its text.
    QJsonObject seedMedium(const QString& name, const QString& type, const QJsonArray& indices,
        const QString& altText) const;

    QHash<QString, User> m_users;
    QStringList m_userOrder;
    QHash<QString, Tweet> m_tweets;
    QStringList m_tweetOrder; //!< oldest first
    QHash<QString, QStringList> m_favorites;
    QHash<QString, QStringList> m_friends;
    QHash<QString, QStringList> m_blocks;
    QHash<QString, QStringList> m_mutes; //!< newest first
    QHash<QString, DirectMessage> m_messages;
    QStringList m_messageOrder; //!< oldest first
    QList<List> m_lists;
    QList<SavedSearch> m_savedSearches;
    QHash<QString, QJsonObject> m_places;
    QStringList m_placeOrder;
    QHash<QString, QString> m_shortLinks;
    QHash<QString, QByteArray> m_media;
    qint64 m_lastTweetId = 0;
    qint64 m_lastOtherId = 0;
};

#endif // SERVICEMODEL_H
