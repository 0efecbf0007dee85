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
#include <QtCore/QHash>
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
class QUILLNEST_AUTOTEST_EXPORT ResultHandlers {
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

    void onStatusesLookedUp(
        const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId);
    void onStatusUnretweeted(
        const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId);
    void onRetweetsRetrieved(
        const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId);
    void onRetweetersRetrieved(
        const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId);
    void onRetweeterIdsRetrieved(
        const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId);
    void onMuteCreated(
        const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId);
    void onMuteDestroyed(
        const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId);
    void onMutedUsersList(
        const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId);
    void onMutedIdsList(
        const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId);
    void onDirectMessageEvents(
        const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId);
    void onDirectMessageEventWritten(
        const QVariantList& data, const QMap<QString, QString>& queryArgs, int queryId);

    //! The box a direct-message event query was made for; its answer is given as that box.
    void expectMessageBox(int queryId, DirectMessageType::DirectMessageType box);
    //! The direct-message record of the "message_create" \a event, its sender and recipient
    //! taken from \a users (by id) where they are known.
    static QVariantMap messageFromEvent(
        const QVariantMap& event, const QHash<QString, QVariantMap>& users);

    //! The retweeted-by-me timeline without the tweets that are not retweets.
    static QVariantList convertRetweetedByMeList(const QVariantList& list);

private:
    void storeUsers(const QVariantList& users, const QDateTime& time);
    void storeTweets(const QVariantList& tweets);
    void handleStreamTweet(const QVariantMap& object);
    void failFriendshipQuery(const QString& missing, const QVariantList& data, int queryId);

    //! The events of a page and the account's boxes they are sorted into.
    void storeMessageEvents(const QVariantList& events, const QMap<QString, QString>& queryArgs,
        int queryId, const QVariantList& lookedUp);
    void storeMutedPage(const QVariantList& page, const QMap<QString, QString>& queryArgs);

    //! A page of events waiting for the users/lookup of its unknown correspondents.
    struct PendingEvents {
        QVariantList events;
        QMap<QString, QString> queryArgs;
        int queryId = -1;
    };
    //! Ends the event page waiting for the lookup \a lookupId with the users it found.
    bool finishPendingEvents(int lookupId, const QVariantList& users);

    TwitterPrivate* d;
    QHash<int, DirectMessageType::DirectMessageType> messageBoxes;
    QHash<int, PendingEvents> pendingEvents;
};

} // namespace Tw

#endif // TW_RESULTHANDLERS_H
