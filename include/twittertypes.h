#ifndef TW_TWITTERTYPES_H
#define TW_TWITTERTYPES_H

#include "quillnest_global.h"

#include <QtCore/qobjectdefs.h>

//! \file twittertypes.h
//! \brief Request kinds shared by the public interface.
//!
//! Each kind has int as its underlying type, so any int converts to it safely; values the
//! library does not serve are refused at run time.
//!
//! Each kind selects one of several related service resources; the result signals
//! carry the same kind back. The numbers are part of the interface: callers store them
//! and the API layer derives operation codes from them by adding the start of a block.

//! Timelines. Values 8 to 11 name cache-only timelines and are never requested.
namespace TimelineType {
Q_NAMESPACE_EXPORT(QUILLNEST_EXPORT)
enum TimelineType : int {
    PublicTimeline = 0, //!< no longer offered by the service
    HomeTimeline = 1, //!< statuses/home_timeline.json
    FriendsTimeline = 2, //!< deprecated; served as HomeTimeline
    UserTimeline = 3, //!< statuses/user_timeline.json
    MentionsTimeline = 4, //!< statuses/mentions_timeline.json
    RetweetedByMe = 5, //!< statuses/user_timeline.json, reported as RetweetedByMe
    RetweetedToMe = 6, //!< no longer offered by the service
    RetweetsOfMe = 7, //!< statuses/retweets_of_me.json
    TweetsSearch = 8, //!< cache only: searched tweets
    Favorites = 9, //!< cache only: a user's favourites
    DmReceived = 10, //!< cache only: received direct messages
    DmSent = 11 //!< cache only: sent direct messages
};
Q_ENUM_NS(TimelineType)
} // namespace TimelineType

//! User queries.
namespace UserType {
Q_NAMESPACE_EXPORT(QUILLNEST_EXPORT)
enum UserType : int {
    UserShow = 0, //!< users/show.json
    UserLookup = 1, //!< users/lookup.json
    UserSearch = 2, //!< users/search.json
    UserSuggestions = 3, //!< users/suggestions.json
    UserSuggestionsSlug = 4, //!< users/suggestions/<slug>.json
    ProfileImage = 5 //!< a profile image fetched from an absolute URL
};
Q_ENUM_NS(UserType)
} // namespace UserType

//! Direct-message boxes.
namespace DirectMessageType {
Q_NAMESPACE_EXPORT(QUILLNEST_EXPORT)
enum DirectMessageType : int {
    DirectMessages = 0, //!< received messages
    DirectMessagesSent = 1 //!< sent messages
};
Q_ENUM_NS(DirectMessageType)
} // namespace DirectMessageType

//! Searches.
namespace SearchType {
Q_NAMESPACE_EXPORT(QUILLNEST_EXPORT)
enum SearchType : int {
    SearchUsers = 0, //!< users/search.json
    SearchTweets = 1 //!< search/tweets.json
};
Q_ENUM_NS(SearchType)
} // namespace SearchType

//! Friend and follower lists, as ids or as user objects.
namespace FriendsFollowersType {
Q_NAMESPACE_EXPORT(QUILLNEST_EXPORT)
enum FriendsFollowersType : int {
    FriendsIds = 0, //!< friends/ids.json
    FollowersIds = 1, //!< followers/ids.json
    FriendsList = 2, //!< friends/list.json: cursor pages of user objects
    FollowersList = 3 //!< followers/list.json: cursor pages of user objects
};
Q_ENUM_NS(FriendsFollowersType)
} // namespace FriendsFollowersType

//! Trends; only TopTen is served.
namespace TrendType {
Q_NAMESPACE_EXPORT(QUILLNEST_EXPORT)
enum TrendType : int {
    Trends0 = 0,
    Trends1 = 1,
    Trends2 = 2,
    Trends3 = 3,
    TopTen = 4, //!< trends/place.json
    Trends5 = 5
};
Q_ENUM_NS(TrendType)
} // namespace TrendType

//! List resources under "lists/".
namespace ListType {
Q_NAMESPACE_EXPORT(QUILLNEST_EXPORT)
enum ListType : int {
    ListsList = 0,
    ListsMemberships = 1,
    ListsSubscriptions = 2,
    ListsShow = 3,
    ListsStatuses = 4,
    ListsCreate = 5,
    ListsUpdate = 6,
    ListsDestroy = 7,
    ListsMembers = 8,
    ListsMembersShow = 9,
    ListsMembersCreate = 10,
    ListsMembersCreateAll = 11,
    ListsMembersDestroy = 12,
    ListsSubscribers = 13,
    ListsSubscribersShow = 14,
    ListsSubscribersCreate = 15,
    ListsSubscribersDestroy = 16,
    ListsOwnerships = 17 //!< lists/ownerships.json: the lists a user owns
};
Q_ENUM_NS(ListType)
} // namespace ListType

//! Geo resources under "geo/".
namespace GeoType {
Q_NAMESPACE_EXPORT(QUILLNEST_EXPORT)
enum GeoType : int {
    GeoId = 0, //!< geo/id/<place id>.json
    GeoPlace = 1, //!< geo/place.json (a POST)
    GeoReverseGeocode = 2, //!< geo/reverse_geocode.json
    GeoSearch = 3, //!< geo/search.json
    GeoSimilarPlaces = 4 //!< geo/similar_places.json
};
Q_ENUM_NS(GeoType)
} // namespace GeoType

//! Saved searches.
namespace SSType {
Q_NAMESPACE_EXPORT(QUILLNEST_EXPORT)
enum SSType : int {
    SavedSearchesList = 0,
    SavedSearchShow = 1,
    SavedSearchCreate = 2,
    SavedSearchDestroy = 3
};
Q_ENUM_NS(SSType)
} // namespace SSType

//! Account resources.
namespace AccountType {
Q_NAMESPACE_EXPORT(QUILLNEST_EXPORT)
enum AccountType : int {
    AccountUpdateProfile = 0,
    AccountUpdateProfileImage = 1,
    AccountUpdateProfileBackgroundImage = 2,
    AccountUpdateProfileColors = 3,
    AccountUpdateDeliveryDevice = 4,
    RateLimitStatus = 5,
    VerifyCredentials = 6
};
Q_ENUM_NS(AccountType)
} // namespace AccountType

//! Help resources; only the configuration is served.
namespace HelpType {
Q_NAMESPACE_EXPORT(QUILLNEST_EXPORT)
enum HelpType : int {
    HelpConfiguration = 0 //!< help/configuration.json
};
Q_ENUM_NS(HelpType)
} // namespace HelpType

//! Legal texts under "legal/".
namespace LegalType {
Q_NAMESPACE_EXPORT(QUILLNEST_EXPORT)
enum LegalType : int {
    LegalTos = 0, //!< legal/tos.json
    LegalPrivacy = 1 //!< legal/privacy.json
};
Q_ENUM_NS(LegalType)
} // namespace LegalType

//! Notification settings of the facade; no part of the library distinguishes the values.
namespace NotificationsType {
Q_NAMESPACE_EXPORT(QUILLNEST_EXPORT)
enum NotificationsType : int { NotificationsOff = 0, NotificationsOn = 1 };
Q_ENUM_NS(NotificationsType)
} // namespace NotificationsType

//! Kinds of objects decoded from the user stream and from the filtered and sampled streams.
namespace StreamObjectType {
Q_NAMESPACE_EXPORT(QUILLNEST_EXPORT)
enum StreamObjectType : int {
    Friends = 0, //!< the opening list of friend ids
    DirectMessage = 1, //!< a direct message
    Favorite = 2, //!< event "favorite"
    DeletedTweet = 3, //!< deletion notice for a tweet
    DeletedDirectMessage = 4, //!< deletion notice for a direct message
    Reserved = 5, //!< never produced
    Mention = 6, //!< a tweet mentioning the authenticated user
    Tweet = 7, //!< any other tweet accepted for the timeline
    Unfavorite = 8, //!< event "unfavorite"
    Follow = 9, //!< event "follow"
    //! "limit": tweets matching a filtered stream that were not delivered (public streams)
    Limit = 10,
    //! "warning": the client reads too slowly and the queue is filling (public streams)
    StallWarning = 11,
    //! "disconnect": the service is about to close the stream, and why (public streams)
    Disconnect = 12
};
Q_ENUM_NS(StreamObjectType)
} // namespace StreamObjectType

#endif // TW_TWITTERTYPES_H
