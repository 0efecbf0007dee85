#ifndef TW_TWITTER_P_H
#define TW_TWITTER_P_H

//
//  W A R N I N G
//  -------------
// This header is not part of the public API of libquillnest.
//

#include "quillnest_global.h"
#include "twitter.h"
#include "twittertypes.h"

#include "client/mediafilestore.h"

#include <QtCore/QDateTime>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariant>

class TwCache;

namespace Tw {

class TwitterApi;
class StreamKeeper;
class HomeCatchUp;

//! The private half of Twitter: owns the API object and the cache, and turns every result
//! of the API layer into a cache update followed by the public signal.
class QUILLNEST_AUTOTEST_EXPORT TwitterPrivate : public QObject {
    Q_OBJECT
public:
    TwitterPrivate(const QString& accessToken, const QString& accessTokenSecret,
        const QString& accountTag, const QString& screenName, const QString& consumerKey,
        const QString& consumerSecret);
    ~TwitterPrivate() override;

    //! The private half of \a twitter (for the library's own tests).
    static TwitterPrivate* get(Twitter* twitter) { return twitter->d; }

    bool init();
    //! The cache exists (it may have failed to open) and so does the API object.
    bool isReady() const { return cache && api; }

    QDateTime convertDateTime(const QString& text, bool rfc822) const;

    // Profile images and pictures; the files themselves are handled by the media store.
    QString getCacheProfileImage(const QString& userKey, const QString& size) const;
    void setMask(const QImage& image);
    void cleanOldProfileImages();
    void cleanOldThumbnails();
    void clearDirectory(const QString& path);

    //! The retweeted-by-me timeline without the tweets that are not retweets.
    static QVariantList convertRetweetedByMeList(const QVariantList& list);

    Twitter* q = nullptr;
    TwitterApi* api = nullptr;
    bool anonymous = false;
    TwCache* cache = nullptr;
    QString accountTag;
    QString screenName;
    QString consumerSecret;
    QString cacheDir;
    MediaFileStore media;
    StreamKeeper* streams = nullptr;
    HomeCatchUp* catchUp = nullptr;

public Q_SLOTS:
    void onNetworkRequestError(int queryId, const QVariantMap& err);
    void onTimelineListData(TimelineType::TimelineType type, const QVariantList& data,
        const QMap<QString, QString>& queryArgs, int queryId);
    void onRetrievedAccount(AccountType::AccountType type, const QVariantList& data, int queryId);
    void onUserListData(UserType::UserType type, const QVariantList& data,
        const QMap<QString, QString>& queryArgs, int queryId);
    void onDirectMessageData(DirectMessageType::DirectMessageType type, const QVariantList& data,
        const QMap<QString, QString>& queryArgs, int queryId);
    void onTrendsRetrieved(TrendType::TrendType type, const QVariantList& data,
        const QMap<QString, QString>& queryArgs, int queryId);
    void onStatusData(
        const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId);
    void onStatusWritten(int queryId);
    void onStatusDeleted(const QMap<QString, QString>& queryArgs, int queryId);
    void onStatusRetweeted(
        const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId);
    void onDirectMessageWritten(int queryId);
    void onDirectMessageDeleted(const QMap<QString, QString>& queryArgs, int queryId);
    void onProfileImageReceived(
        const QString& userId, const QString& type, const QByteArray& imageData, int queryId);
    void onFavoritesData(
        const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId);
    void onFavoriteCreated(
        const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId);
    void onFavoriteDestroyed(
        const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId);
    void onSearchCompleted(SearchType::SearchType type, const QVariantList& data,
        const QMap<QString, QString>& queryArgs, int queryId);
    void onSavedSearchCompleted(SSType::SSType type, const QVariantList& data, int queryId);
    void onHelpRetrieved(const HelpType::HelpType& type, const QVariantList& data,
        const QMap<QString, QString>& queryArgs, const int queryId);
    void onFriendshipFetched(
        const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId);
    void onFriendshipCreated(
        const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId);
    void onFriendshipDestroyed(
        const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId);
    void onBlockCreated(
        const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId);
    void onBlockDestroyed(
        const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId);
    void onBlockedUsersList(
        const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId);
    void onBlockedIdsList(const QVariantList& data, int queryId);
    void onUrlToTCoConverted(const QString& url, const QString& tcoUrl, int queryId);
    void onRetrievedTiny(const QByteArray& imageData, const QString& filename, int queryId);
    void onGeoData(GeoType::GeoType type, const QVariantList& data,
        const QMap<QString, QString>& queryArgs, int queryId);
    void onListData(ListType::ListType type, const QVariantList& data,
        const QMap<QString, QString>& queryArgs, int queryId);
    void onFaFData(FriendsFollowersType::FriendsFollowersType type, const QVariantList& data,
        const QMap<QString, QString>& queryArgs, int queryId);
    void onLegalData(const LegalType::LegalType& type, const QVariantList& data,
        const QMap<QString, QString>& queryArgs, const int queryId);
    void onStreamObjectReceived(
        const StreamObjectType::StreamObjectType& type, const QVariantList& data);

private:
    void connectApi();
    void storeUsers(const QVariantList& users, const QDateTime& time);
    void storeTweets(const QVariantList& tweets);
    void handleStreamTweet(const QVariantMap& object);
    void failFriendshipQuery(const QString& missing, const QVariantList& data, int queryId);

    bool m_connected = false;
};

} // namespace Tw

#endif // TW_TWITTER_P_H
