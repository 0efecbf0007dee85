#ifndef TW_TWITTERAPIOP_H
#define TW_TWITTERAPIOP_H

//
//  W A R N I N G
//  -------------
// This header is not part of the public API of libquillnest.
//

#include "quillnest_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QUrl>

namespace Tw {

//! One request of the API layer: what is asked, where, and with which arguments.
//!
//! Filed under the transport's request id until its reply has been handled.
class QUILLNEST_AUTOTEST_EXPORT TwitterApiOp {
public:
    //! What a request asks for. Each block keeps the order of its request kind, so a
    //! kind converts to its code by adding the first code of the block and back by
    //! subtracting it: do not reorder or insert.
    enum Operation : int {
        NoOperation = 0,

        PublicTimeline = 1,
        HomeTimeline,
        FriendsTimeline,
        UserTimeline,
        MentionsTimeline,
        RetweetedByMe,
        RetweetedToMe,
        RetweetsOfMe,

        UserShow = 9,
        UserLookup,
        UserSearch,
        UserSuggestions,
        UserSuggestionsSlug,
        ProfileImage,

        DirectMessages = 15,
        DirectMessagesSent,

        FavoritesList = 17,
        FavoriteCreate,
        FavoriteDestroy,

        StatusShow = 20,
        StatusUpdate,
        StatusDestroy,
        DirectMessageNew,
        DirectMessageDestroy,
        StatusRetweet,

        SearchUsers = 26,
        SearchTweets,

        FriendshipShow = 28,
        FriendshipCreate,
        FriendshipDestroy,

        Trends0 = 31,
        Trends1,
        Trends2,
        Trends3,
        TrendsTopTen,
        Trends5,

        BlockCreate = 37,
        BlockDestroy,
        BlocksList,
        BlocksIds,

        UrlShorten = 41,
        StatusUpdateWithMedia,
        SharedImage,

        AccountUpdateProfile = 44,
        AccountUpdateProfileImage,
        AccountUpdateProfileBackgroundImage,
        AccountUpdateProfileColors,
        AccountUpdateDeliveryDevice,
        RateLimitStatus,
        VerifyCredentials,

        SavedSearchesList = 51,
        SavedSearchShow,
        SavedSearchCreate,
        SavedSearchDestroy,

        ListsList = 55,
        ListsMemberships,
        ListsSubscriptions,
        ListsShow,
        ListsStatuses,
        ListsCreate,
        ListsUpdate,
        ListsDestroy,
        ListsMembers,
        ListsMembersShow,
        ListsMembersCreate,
        ListsMembersCreateAll,
        ListsMembersDestroy,
        ListsSubscribers,
        ListsSubscribersShow,
        ListsSubscribersCreate,
        ListsSubscribersDestroy,

        GeoId = 72,
        GeoPlace,
        GeoReverseGeocode,
        GeoSearch,
        GeoSimilarPlaces,

        FriendsIds = 77,
        FollowersIds,

        LegalTos = 79,
        LegalPrivacy,

        UserStream = 81,
        HelpConfiguration = 82
    };

    TwitterApiOp();
    explicit TwitterApiOp(Operation operation);
    TwitterApiOp(const QUrl& url, Operation operation);
    TwitterApiOp(const QUrl& url, Operation operation, const QString& firstText);
    TwitterApiOp(
        const QUrl& url, Operation operation, const QString& firstText, const QString& secondText);

    Operation operation() const { return m_operation; }
    //! The user of a profile-image fetch; empty otherwise.
    QString firstText() const { return m_firstText; }
    //! The image size of a profile-image fetch; empty otherwise.
    QString secondText() const { return m_secondText; }
    //! The byte parts of a multipart upload.
    QMap<QString, QByteArray> files() const { return m_files; }
    void setFiles(const QMap<QString, QByteArray>& files) { m_files = files; }
    //! A resource path relative to the REST base, or an absolute address.
    QUrl url() const { return m_url; }
    //! The arguments as sent, after the call's own edits.
    QMap<QString, QString> queryArgs() const { return m_queryArgs; }
    void setQueryArgs(const QMap<QString, QString>& args) { m_queryArgs = args; }
    //! The caller's arguments, unchanged.
    QMap<QString, QString> originalQueryArgs() const { return m_originalQueryArgs; }
    void setOriginalQueryArgs(const QMap<QString, QString>& args) { m_originalQueryArgs = args; }

private:
    Operation m_operation = NoOperation;
    QString m_firstText;
    QString m_secondText;
    QMap<QString, QByteArray> m_files;
    QUrl m_url;
    QMap<QString, QString> m_queryArgs;
    QMap<QString, QString> m_originalQueryArgs;
};

} // namespace Tw

#endif // TW_TWITTERAPIOP_H
