#ifndef TW_OPERATIONCATALOGUE_H
#define TW_OPERATIONCATALOGUE_H

//
//  W A R N I N G
//  -------------
// This header is not part of the public API of libquillnest.
//

// The operation catalogue: every request the API layer can make, one line each. The
// operation codes (TwitterApiOp::Operation), the transport call of runOp(), the signal
// that response() emits and the public kind it carries are all generated from it.
//
// X(Name, Verb, Signal, Args, Kind)
//   Name    the TwitterApiOp::Operation; its code is its position in the list, from 1
//   Verb    how the transport sends it (OperationVerb in api/twitterapiop.h)
//   Signal  the TwitterApi signal its decoded answer is emitted by (nullptr: none)
//   Args    the argument map the signal carries: Sent (after the call's edits) or Caller
//   Kind    the public request kind the signal carries, or NoKind
//
// Blocks of the same kind stay in the order of their public enumeration: the calls turn a
// kind into its operation by adding the first code of the block, and correspondsTo() in
// api/twitterapiop.h checks every line at compile time.
#define QN_OPERATIONS(X)                                                                           \
    X(PublicTimeline, Unsent, &TwitterApi::timelineDataRetrieved, Sent,                            \
        TimelineType::PublicTimeline)                                                              \
    X(HomeTimeline, Get, &TwitterApi::timelineDataRetrieved, Sent, TimelineType::HomeTimeline)     \
    X(FriendsTimeline, Get, &TwitterApi::timelineDataRetrieved, Sent,                              \
        TimelineType::FriendsTimeline)                                                             \
    X(UserTimeline, Get, &TwitterApi::timelineDataRetrieved, Sent, TimelineType::UserTimeline)     \
    X(MentionsTimeline, Get, &TwitterApi::timelineDataRetrieved, Sent,                             \
        TimelineType::MentionsTimeline)                                                            \
    X(RetweetedByMe, Get, &TwitterApi::timelineDataRetrieved, Sent, TimelineType::RetweetedByMe)   \
    X(RetweetedToMe, Get, &TwitterApi::timelineDataRetrieved, Sent, TimelineType::RetweetedToMe)   \
    X(RetweetsOfMe, Get, &TwitterApi::timelineDataRetrieved, Sent, TimelineType::RetweetsOfMe)     \
                                                                                                   \
    X(UserShow, Get, &TwitterApi::userDataRetrieved, Caller, UserType::UserShow)                   \
    X(UserLookup, Get, &TwitterApi::userDataRetrieved, Caller, UserType::UserLookup)               \
    X(UserSearch, Get, &TwitterApi::userDataRetrieved, Caller, UserType::UserSearch)               \
    X(UserSuggestions, Get, &TwitterApi::userDataRetrieved, Caller, UserType::UserSuggestions)     \
    X(UserSuggestionsSlug, Get, &TwitterApi::userDataRetrieved, Caller,                            \
        UserType::UserSuggestionsSlug)                                                             \
    X(ProfileImage, Fetch, &TwitterApi::profileImageReceived, Caller, UserType::ProfileImage)      \
                                                                                                   \
    X(DirectMessages, Get, &TwitterApi::directMessagesRetrieved, Caller,                           \
        DirectMessageType::DirectMessages)                                                         \
    X(DirectMessagesSent, Get, &TwitterApi::directMessagesRetrieved, Caller,                       \
        DirectMessageType::DirectMessagesSent)                                                     \
                                                                                                   \
    X(FavoritesList, Get, &TwitterApi::favoritesRetrieved, Caller, NoKind)                         \
    X(FavoriteCreate, Post, &TwitterApi::favoriteCreated, Caller, NoKind)                          \
    X(FavoriteDestroy, Post, &TwitterApi::favoriteDestroyed, Caller, NoKind)                       \
                                                                                                   \
    X(StatusShow, Get, &TwitterApi::statusRetrieved, Caller, NoKind)                               \
    X(StatusUpdate, Post, &TwitterApi::statusWritten, Caller, NoKind)                              \
    X(StatusDestroy, Post, &TwitterApi::statusDeleted, Caller, NoKind)                             \
    X(DirectMessageNew, Post, &TwitterApi::directMessageWritten, Caller, NoKind)                   \
    X(DirectMessageDestroy, Post, &TwitterApi::directMessageDeleted, Caller, NoKind)               \
    X(StatusRetweet, Post, &TwitterApi::statusRetweeted, Caller, NoKind)                           \
                                                                                                   \
    X(SearchUsers, Get, &TwitterApi::searchCompleted, Caller, SearchType::SearchUsers)             \
    X(SearchTweets, Search, &TwitterApi::searchCompleted, Caller, SearchType::SearchTweets)        \
                                                                                                   \
    X(FriendshipShow, Get, &TwitterApi::friendshipFetched, Caller, NoKind)                         \
    X(FriendshipCreate, Post, &TwitterApi::friendshipCreated, Caller, NoKind)                      \
    X(FriendshipDestroy, Post, &TwitterApi::friendshipDestroyed, Caller, NoKind)                   \
                                                                                                   \
    X(Trends0, Get, &TwitterApi::trendsRetrieved, Sent, TrendType::Trends0)                        \
    X(Trends1, Get, &TwitterApi::trendsRetrieved, Sent, TrendType::Trends1)                        \
    X(Trends2, Get, &TwitterApi::trendsRetrieved, Sent, TrendType::Trends2)                        \
    X(Trends3, Get, &TwitterApi::trendsRetrieved, Sent, TrendType::Trends3)                        \
    X(TrendsTopTen, Get, &TwitterApi::trendsRetrieved, Sent, TrendType::TopTen)                    \
    X(Trends5, Get, &TwitterApi::trendsRetrieved, Sent, TrendType::Trends5)                        \
                                                                                                   \
    X(BlockCreate, Post, &TwitterApi::blockCreated, Caller, NoKind)                                \
    X(BlockDestroy, Post, &TwitterApi::blockDestroyed, Caller, NoKind)                             \
    X(BlocksList, Get, &TwitterApi::blockedUsersList, Caller, NoKind)                              \
    X(BlocksIds, Get, &TwitterApi::blockedIdsList, Caller, NoKind)                                 \
                                                                                                   \
    X(UrlShorten, Shorten, &TwitterApi::urlToTCoConverted, Caller, NoKind)                         \
    X(StatusUpdateWithMedia, MediaPost, &TwitterApi::postedStatusWithMedia, Caller, NoKind)        \
    X(SharedImage, Fetch, &TwitterApi::retrievedTiny, Caller, NoKind)                              \
                                                                                                   \
    X(AccountUpdateProfile, Post, &TwitterApi::retrievedAccount, Caller,                           \
        AccountType::AccountUpdateProfile)                                                         \
    X(AccountUpdateProfileImage, Upload, &TwitterApi::retrievedAccount, Caller,                    \
        AccountType::AccountUpdateProfileImage)                                                    \
    X(AccountUpdateProfileBackgroundImage, Upload, &TwitterApi::retrievedAccount, Caller,          \
        AccountType::AccountUpdateProfileBackgroundImage)                                          \
    X(AccountUpdateProfileColors, Post, &TwitterApi::retrievedAccount, Caller,                     \
        AccountType::AccountUpdateProfileColors)                                                   \
    X(AccountUpdateDeliveryDevice, Post, &TwitterApi::retrievedAccount, Caller,                    \
        AccountType::AccountUpdateDeliveryDevice)                                                  \
    X(RateLimitStatus, Get, &TwitterApi::retrievedAccount, Caller, AccountType::RateLimitStatus)   \
    X(VerifyCredentials, Get, &TwitterApi::retrievedAccount, Caller,                               \
        AccountType::VerifyCredentials)                                                            \
                                                                                                   \
    X(SavedSearchesList, Get, &TwitterApi::savedSearchCompleted, Caller,                           \
        SSType::SavedSearchesList)                                                                 \
    X(SavedSearchShow, Get, &TwitterApi::savedSearchCompleted, Caller, SSType::SavedSearchShow)    \
    X(SavedSearchCreate, Post, &TwitterApi::savedSearchCompleted, Caller,                          \
        SSType::SavedSearchCreate)                                                                 \
    X(SavedSearchDestroy, Post, &TwitterApi::savedSearchCompleted, Caller,                         \
        SSType::SavedSearchDestroy)                                                                \
                                                                                                   \
    X(ListsList, Get, &TwitterApi::listsRetrieved, Sent, ListType::ListsList)                      \
    X(ListsMemberships, Get, &TwitterApi::listsRetrieved, Sent, ListType::ListsMemberships)        \
    X(ListsSubscriptions, Get, &TwitterApi::listsRetrieved, Sent, ListType::ListsSubscriptions)    \
    X(ListsShow, Get, &TwitterApi::listsRetrieved, Sent, ListType::ListsShow)                      \
    X(ListsStatuses, Get, &TwitterApi::listsRetrieved, Sent, ListType::ListsStatuses)              \
    X(ListsCreate, Post, &TwitterApi::listsRetrieved, Sent, ListType::ListsCreate)                 \
    X(ListsUpdate, Post, &TwitterApi::listsRetrieved, Sent, ListType::ListsUpdate)                 \
    X(ListsDestroy, Post, &TwitterApi::listsRetrieved, Sent, ListType::ListsDestroy)               \
    X(ListsMembers, Get, &TwitterApi::listsRetrieved, Sent, ListType::ListsMembers)                \
    X(ListsMembersShow, Get, &TwitterApi::listsRetrieved, Sent, ListType::ListsMembersShow)        \
    X(ListsMembersCreate, Post, &TwitterApi::listsRetrieved, Sent, ListType::ListsMembersCreate)   \
    X(ListsMembersCreateAll, Post, &TwitterApi::listsRetrieved, Sent,                              \
        ListType::ListsMembersCreateAll)                                                           \
    X(ListsMembersDestroy, Post, &TwitterApi::listsRetrieved, Sent, ListType::ListsMembersDestroy) \
    X(ListsSubscribers, Get, &TwitterApi::listsRetrieved, Sent, ListType::ListsSubscribers)        \
    X(ListsSubscribersShow, Get, &TwitterApi::listsRetrieved, Sent,                                \
        ListType::ListsSubscribersShow)                                                            \
    X(ListsSubscribersCreate, Post, &TwitterApi::listsRetrieved, Sent,                             \
        ListType::ListsSubscribersCreate)                                                          \
    X(ListsSubscribersDestroy, Post, &TwitterApi::listsRetrieved, Sent,                            \
        ListType::ListsSubscribersDestroy)                                                         \
                                                                                                   \
    X(GeoId, Get, &TwitterApi::geoRetrieved, Sent, GeoType::GeoId)                                 \
    X(GeoPlace, Post, &TwitterApi::geoRetrieved, Sent, GeoType::GeoPlace)                          \
    X(GeoReverseGeocode, Get, &TwitterApi::geoRetrieved, Sent, GeoType::GeoReverseGeocode)         \
    X(GeoSearch, Get, &TwitterApi::geoRetrieved, Sent, GeoType::GeoSearch)                         \
    X(GeoSimilarPlaces, Get, &TwitterApi::geoRetrieved, Sent, GeoType::GeoSimilarPlaces)           \
                                                                                                   \
    X(FriendsIds, Get, &TwitterApi::FaFRetrieved, Sent, FriendsFollowersType::FriendsIds)          \
    X(FollowersIds, Get, &TwitterApi::FaFRetrieved, Sent, FriendsFollowersType::FollowersIds)      \
                                                                                                   \
    X(LegalTos, Get, &TwitterApi::LegalRetrieved, Sent, LegalType::LegalTos)                       \
    X(LegalPrivacy, Get, &TwitterApi::LegalRetrieved, Sent, LegalType::LegalPrivacy)               \
                                                                                                   \
    X(UserStream, Stream, nullptr, Sent, NoKind)                                                   \
    X(HelpConfiguration, Get, &TwitterApi::helpRetrieved, Sent, HelpType::HelpConfiguration)

// The results the facade receives from the API layer, each with the handler of its private
// half that takes it: X(Signal, Handler). Every signal of the catalogue above is here,
// with the failure and stream signals that no single operation owns.
#define QN_ROUTES(X)                                                                               \
    X(networkRequestError, onNetworkRequestError)                                                  \
    X(directMessagesRetrieved, onDirectMessageData)                                                \
    X(directMessageDeleted, onDirectMessageDeleted)                                                \
    X(directMessageWritten, onDirectMessageWritten)                                                \
    X(retrievedAccount, onRetrievedAccount)                                                        \
    X(userDataRetrieved, onUserListData)                                                           \
    X(profileImageReceived, onProfileImageReceived)                                                \
    X(timelineDataRetrieved, onTimelineListData)                                                   \
    X(statusRetrieved, onStatusData)                                                               \
    X(statusWritten, onStatusWritten)                                                              \
    X(statusDeleted, onStatusDeleted)                                                              \
    X(statusRetweeted, onStatusRetweeted)                                                          \
    X(trendsRetrieved, onTrendsRetrieved)                                                          \
    X(favoritesRetrieved, onFavoritesData)                                                         \
    X(favoriteCreated, onFavoriteCreated)                                                          \
    X(favoriteDestroyed, onFavoriteDestroyed)                                                      \
    X(searchCompleted, onSearchCompleted)                                                          \
    X(savedSearchCompleted, onSavedSearchCompleted)                                                \
    X(friendshipFetched, onFriendshipFetched)                                                      \
    X(friendshipCreated, onFriendshipCreated)                                                      \
    X(friendshipDestroyed, onFriendshipDestroyed)                                                  \
    X(blockCreated, onBlockCreated)                                                                \
    X(blockDestroyed, onBlockDestroyed)                                                            \
    X(blockedUsersList, onBlockedUsersList)                                                        \
    X(blockedIdsList, onBlockedIdsList)                                                            \
    X(urlToTCoConverted, onUrlToTCoConverted)                                                      \
    X(postedStatusWithMedia, onPostedStatusWithMedia)                                              \
    X(retrievedTiny, onRetrievedTiny)                                                              \
    X(geoRetrieved, onGeoData)                                                                     \
    X(listsRetrieved, onListData)                                                                  \
    X(FaFRetrieved, onFaFData)                                                                     \
    X(LegalRetrieved, onLegalData)                                                                 \
    X(helpRetrieved, onHelpRetrieved)                                                              \
    X(streamObjectReceived, onStreamObjectReceived)

#endif // TW_OPERATIONCATALOGUE_H
