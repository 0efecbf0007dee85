#ifndef TW_RESULTHANDLERS_H
#define TW_RESULTHANDLERS_H

//
//  W A R N I N G
//  -------------
// This header is not part of the public API of libquillnest.
//

#include "twittertypes.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QVariant>

namespace Tw {

class TwitterPrivate;

//! \brief The client's handlers of the results of the API layer.
//!
//! Each lets the account's cache absorb what a result teaches, then tells the application
//! with the client's public signal. They run from the account's result queue, in the order
//! the results arrived.
class ResultHandlers {
public:
    explicit ResultHandlers(TwitterPrivate* owner);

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
    void onPostedStatusWithMedia(const QVariantList& data, int queryId);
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

    //! The retweeted-by-me timeline without the tweets that are not retweets.
    static QVariantList convertRetweetedByMeList(const QVariantList& list);

private:
    void storeUsers(const QVariantList& users, const QDateTime& time);
    void storeTweets(const QVariantList& tweets);
    void handleStreamTweet(const QVariantMap& object);
    void failFriendshipQuery(const QString& missing, const QVariantList& data, int queryId);

    TwitterPrivate* d;
};

} // namespace Tw

#endif // TW_RESULTHANDLERS_H
