#ifndef TW_OPERATIONCATALOGUE_H
#define TW_OPERATIONCATALOGUE_H

//
//  W A R N I N G
//  -------------
// This header is not part of the public API of libquillnest.
//

// The operation catalogue: every request the API layer can make, one line each. The
// operation codes (TwitterApiOp::Operation), the path and the argument checks of every
// call, the transport call of runOp(), the signal that response() emits with the public
// kind it carries, and the facade's handler of that signal are all generated from it.
//
// X(Name, Verb, Path, Requires, Signal, Args, Kind, Handler)
//   Name      the TwitterApiOp::Operation; its code is its position in the list, from 1
//   Verb      how the transport sends it (OperationVerb in api/twitterapiop.h)
//   Path      the resource under the REST base; "{key}" is the value of argument "key" as one
//             escaped segment, taken out of the sent arguments, and "{key:keep}" the same
//             but left among them; "{?key}" adds "?key=<value>" when the argument is given,
//             taken out as well. A placeholder without "?" is required. CallerAddress: the
//             call supplies the whole address; NotSent: never started under this code
//   Requires  what the caller's arguments must hold, else the call returns false:
//             Anything, NoArgs (an empty map), Needs("key", ...) (each given), UserKey
//             (user_id or screen_name), ListKey (list_id or slug); "+" asks for both sides,
//             "ListKey | UserKey" for either
//   Signal    the TwitterApi signal its decoded answer is emitted by (nullptr: none)
//   Args      the argument map the signal carries: Sent (after the call's edits), Caller
//             (unchanged) or NoMap (an empty map)
//   Kind      the public request kind the signal carries, or NoKind
//   Handler   the facade's handler of the signal; lines sharing a signal name the same one
//             (the API layer never reads this column)
//
// Blocks of the same kind stay in the order of their public enumeration: the calls turn a
// kind into its operation by adding the first code of the block, and correspondsTo() in
// api/twitterapiop.h checks every line at compile time.
#define QN_OPERATIONS(X)                                                                           \
    X(PublicTimeline, Unsent, NotSent, Anything, &TwitterApi::timelineDataRetrieved, Sent,         \
        TimelineType::PublicTimeline, &TwitterPrivate::onTimelineListData)                         \
    X(HomeTimeline, Get, "statuses/home_timeline.json", Anything,                                  \
        &TwitterApi::timelineDataRetrieved, Sent, TimelineType::HomeTimeline,                      \
        &TwitterPrivate::onTimelineListData)                                                       \
    X(FriendsTimeline, Get, NotSent, Anything, &TwitterApi::timelineDataRetrieved, Sent,           \
        TimelineType::FriendsTimeline, &TwitterPrivate::onTimelineListData)                        \
    X(UserTimeline, Get, "statuses/user_timeline.json", Anything,                                  \
        &TwitterApi::timelineDataRetrieved, Sent, TimelineType::UserTimeline,                      \
        &TwitterPrivate::onTimelineListData)                                                       \
    X(MentionsTimeline, Get, "statuses/mentions_timeline.json", Anything,                          \
        &TwitterApi::timelineDataRetrieved, Sent, TimelineType::MentionsTimeline,                  \
        &TwitterPrivate::onTimelineListData)                                                       \
    X(RetweetedByMe, Get, "statuses/user_timeline.json", Anything,                                 \
        &TwitterApi::timelineDataRetrieved, Sent, TimelineType::RetweetedByMe,                     \
        &TwitterPrivate::onTimelineListData)                                                       \
    X(RetweetedToMe, Get, NotSent, Anything, &TwitterApi::timelineDataRetrieved, Sent,             \
        TimelineType::RetweetedToMe, &TwitterPrivate::onTimelineListData)                          \
    X(RetweetsOfMe, Get, "statuses/retweets_of_me.json", Anything,                                 \
        &TwitterApi::timelineDataRetrieved, Sent, TimelineType::RetweetsOfMe,                      \
        &TwitterPrivate::onTimelineListData)                                                       \
                                                                                                   \
    X(UserShow, Get, "users/show.json", UserKey, &TwitterApi::userDataRetrieved, Caller,           \
        UserType::UserShow, &TwitterPrivate::onUserListData)                                       \
    X(UserLookup, Get, "users/lookup.json", UserKey, &TwitterApi::userDataRetrieved, Caller,       \
        UserType::UserLookup, &TwitterPrivate::onUserListData)                                     \
    X(UserSearch, Get, "users/search.json", Needs("q"), &TwitterApi::userDataRetrieved, Caller,    \
        UserType::UserSearch, &TwitterPrivate::onUserListData)                                     \
    X(UserSuggestions, Get, "users/suggestions.json", NoArgs, &TwitterApi::userDataRetrieved,      \
        Caller, UserType::UserSuggestions, &TwitterPrivate::onUserListData)                        \
    X(UserSuggestionsSlug, Get, "users/suggestions/{slug}.json", Anything,                         \
        &TwitterApi::userDataRetrieved, Caller, UserType::UserSuggestionsSlug,                     \
        &TwitterPrivate::onUserListData)                                                           \
    X(ProfileImage, Fetch, CallerAddress, Needs("url"), &TwitterApi::profileImageReceived, Caller, \
        UserType::ProfileImage, &TwitterPrivate::onProfileImageReceived)                           \
                                                                                                   \
    X(DirectMessages, Get, "direct_messages.json", Anything, &TwitterApi::directMessagesRetrieved, \
        Caller, DirectMessageType::DirectMessages, &TwitterPrivate::onDirectMessageData)           \
    X(DirectMessagesSent, Get, "direct_messages/sent.json", Anything,                              \
        &TwitterApi::directMessagesRetrieved, Caller, DirectMessageType::DirectMessagesSent,       \
        &TwitterPrivate::onDirectMessageData)                                                      \
                                                                                                   \
    X(FavoritesList, Get, "favorites/list.json{?user_id}", Anything,                               \
        &TwitterApi::favoritesRetrieved, Caller, NoKind, &TwitterPrivate::onFavoritesData)         \
    X(FavoriteCreate, Post, "favorites/create.json", Anything, &TwitterApi::favoriteCreated,       \
        Caller, NoKind, &TwitterPrivate::onFavoriteCreated)                                        \
    X(FavoriteDestroy, Post, "favorites/destroy.json", Anything, &TwitterApi::favoriteDestroyed,   \
        Caller, NoKind, &TwitterPrivate::onFavoriteDestroyed)                                      \
                                                                                                   \
    X(StatusShow, Get, "statuses/show/{id}.json", Anything, &TwitterApi::statusRetrieved, Caller,  \
        NoKind, &TwitterPrivate::onStatusData)                                                     \
    X(StatusUpdate, Post, "statuses/update.json", Needs("status"), &TwitterApi::statusWritten,     \
        Caller, NoKind, &TwitterPrivate::onStatusWritten)                                          \
    X(StatusDestroy, Post, "statuses/destroy/{id}.json", Anything, &TwitterApi::statusDeleted,     \
        Caller, NoKind, &TwitterPrivate::onStatusDeleted)                                          \
    X(DirectMessageNew, Post, "direct_messages/new.json", Needs("text") + UserKey,                 \
        &TwitterApi::directMessageWritten, Caller, NoKind,                                         \
        &TwitterPrivate::onDirectMessageWritten)                                                   \
    X(DirectMessageDestroy, Post, "direct_messages/destroy.json", Needs("id"),                     \
        &TwitterApi::directMessageDeleted, Caller, NoKind,                                         \
        &TwitterPrivate::onDirectMessageDeleted)                                                   \
    X(StatusRetweet, Post, "statuses/retweet/{id}.json", Anything, &TwitterApi::statusRetweeted,   \
        Caller, NoKind, &TwitterPrivate::onStatusRetweeted)                                        \
                                                                                                   \
    X(SearchUsers, Get, "users/search.json", Anything, &TwitterApi::searchCompleted, NoMap,        \
        SearchType::SearchUsers, &TwitterPrivate::onSearchCompleted)                               \
    X(SearchTweets, Search, "search/tweets.json", Anything, &TwitterApi::searchCompleted, NoMap,   \
        SearchType::SearchTweets, &TwitterPrivate::onSearchCompleted)                              \
                                                                                                   \
    X(FriendshipShow, Get, "friendships/show.json", Anything, &TwitterApi::friendshipFetched,      \
        Caller, NoKind, &TwitterPrivate::onFriendshipFetched)                                      \
    X(FriendshipCreate, Post, "friendships/create.json", Anything, &TwitterApi::friendshipCreated, \
        Caller, NoKind, &TwitterPrivate::onFriendshipCreated)                                      \
    X(FriendshipDestroy, Post, "friendships/destroy.json", Anything,                               \
        &TwitterApi::friendshipDestroyed, Caller, NoKind, &TwitterPrivate::onFriendshipDestroyed)  \
                                                                                                   \
    X(Trends0, Get, NotSent, Anything, &TwitterApi::trendsRetrieved, Sent, TrendType::Trends0,     \
        &TwitterPrivate::onTrendsRetrieved)                                                        \
    X(Trends1, Get, NotSent, Anything, &TwitterApi::trendsRetrieved, Sent, TrendType::Trends1,     \
        &TwitterPrivate::onTrendsRetrieved)                                                        \
    X(Trends2, Get, NotSent, Anything, &TwitterApi::trendsRetrieved, Sent, TrendType::Trends2,     \
        &TwitterPrivate::onTrendsRetrieved)                                                        \
    X(Trends3, Get, NotSent, Anything, &TwitterApi::trendsRetrieved, Sent, TrendType::Trends3,     \
        &TwitterPrivate::onTrendsRetrieved)                                                        \
    X(TrendsTopTen, Get, "trends/place.json", Needs("id"), &TwitterApi::trendsRetrieved, Sent,     \
        TrendType::TopTen, &TwitterPrivate::onTrendsRetrieved)                                     \
    X(Trends5, Get, NotSent, Anything, &TwitterApi::trendsRetrieved, Sent, TrendType::Trends5,     \
        &TwitterPrivate::onTrendsRetrieved)                                                        \
                                                                                                   \
    X(BlockCreate, Post, "blocks/create.json", Anything, &TwitterApi::blockCreated, Caller,        \
        NoKind, &TwitterPrivate::onBlockCreated)                                                   \
    X(BlockDestroy, Post, "blocks/destroy.json", Anything, &TwitterApi::blockDestroyed, Caller,    \
        NoKind, &TwitterPrivate::onBlockDestroyed)                                                 \
    X(BlocksList, Get, "blocks/list.json", Anything, &TwitterApi::blockedUsersList, Caller,        \
        NoKind, &TwitterPrivate::onBlockedUsersList)                                               \
    X(BlocksIds, Get, "blocks/ids.json", Anything, &TwitterApi::blockedIdsList, Caller, NoKind,    \
        &TwitterPrivate::onBlockedIdsList)                                                         \
                                                                                                   \
    X(UrlShorten, Shorten, CallerAddress, Anything, &TwitterApi::urlToTCoConverted, Caller,        \
        NoKind, &TwitterPrivate::onUrlToTCoConverted)                                              \
    X(StatusUpdateWithMedia, MediaPost, "statuses/update_with_media.json", Anything,               \
        &TwitterApi::postedStatusWithMedia, Caller, NoKind,                                        \
        &TwitterPrivate::onPostedStatusWithMedia)                                                  \
    X(SharedImage, Fetch, CallerAddress, Anything, &TwitterApi::retrievedTiny, Caller, NoKind,     \
        &TwitterPrivate::onRetrievedTiny)                                                          \
                                                                                                   \
    X(AccountUpdateProfile, Post, "account/update_profile.json", Anything,                         \
        &TwitterApi::retrievedAccount, Caller, AccountType::AccountUpdateProfile,                  \
        &TwitterPrivate::onRetrievedAccount)                                                       \
    X(AccountUpdateProfileImage, Upload, "account/update_profile_image.json", Anything,            \
        &TwitterApi::retrievedAccount, Caller, AccountType::AccountUpdateProfileImage,             \
        &TwitterPrivate::onRetrievedAccount)                                                       \
    X(AccountUpdateProfileBackgroundImage, Upload, "account/update_profile_background_image.json", \
        Anything, &TwitterApi::retrievedAccount, Caller,                                           \
        AccountType::AccountUpdateProfileBackgroundImage, &TwitterPrivate::onRetrievedAccount)     \
    X(AccountUpdateProfileColors, Post, "account/update_profile_colors.json", Anything,            \
        &TwitterApi::retrievedAccount, Caller, AccountType::AccountUpdateProfileColors,            \
        &TwitterPrivate::onRetrievedAccount)                                                       \
    X(AccountUpdateDeliveryDevice, Post, "account/update_delivery_device.json", Needs("device"),   \
        &TwitterApi::retrievedAccount, Caller, AccountType::AccountUpdateDeliveryDevice,           \
        &TwitterPrivate::onRetrievedAccount)                                                       \
    X(RateLimitStatus, Get, "application/rate_limit_status.json", Anything,                        \
        &TwitterApi::retrievedAccount, Caller, AccountType::RateLimitStatus,                       \
        &TwitterPrivate::onRetrievedAccount)                                                       \
    X(VerifyCredentials, Get, "account/verify_credentials.json", Anything,                         \
        &TwitterApi::retrievedAccount, Caller, AccountType::VerifyCredentials,                     \
        &TwitterPrivate::onRetrievedAccount)                                                       \
                                                                                                   \
    X(SavedSearchesList, Get, "saved_searches/list.json", NoArgs,                                  \
        &TwitterApi::savedSearchCompleted, Caller, SSType::SavedSearchesList,                      \
        &TwitterPrivate::onSavedSearchCompleted)                                                   \
    X(SavedSearchShow, Get, "saved_searches/show/{id}.json", Anything,                             \
        &TwitterApi::savedSearchCompleted, Caller, SSType::SavedSearchShow,                        \
        &TwitterPrivate::onSavedSearchCompleted)                                                   \
    X(SavedSearchCreate, Post, "saved_searches/create.json", Needs("query"),                       \
        &TwitterApi::savedSearchCompleted, Caller, SSType::SavedSearchCreate,                      \
        &TwitterPrivate::onSavedSearchCompleted)                                                   \
    X(SavedSearchDestroy, Post, "saved_searches/destroy/{id}.json", Anything,                      \
        &TwitterApi::savedSearchCompleted, Caller, SSType::SavedSearchDestroy,                     \
        &TwitterPrivate::onSavedSearchCompleted)                                                   \
                                                                                                   \
    X(ListsList, Get, "lists/list.json", UserKey, &TwitterApi::listsRetrieved, Sent,               \
        ListType::ListsList, &TwitterPrivate::onListData)                                          \
    X(ListsMemberships, Get, "lists/memberships.json", UserKey, &TwitterApi::listsRetrieved, Sent, \
        ListType::ListsMemberships, &TwitterPrivate::onListData)                                   \
    X(ListsSubscriptions, Get, "lists/subscriptions.json", UserKey, &TwitterApi::listsRetrieved,   \
        Sent, ListType::ListsSubscriptions, &TwitterPrivate::onListData)                           \
    X(ListsShow, Get, "lists/show.json", ListKey, &TwitterApi::listsRetrieved, Sent,               \
        ListType::ListsShow, &TwitterPrivate::onListData)                                          \
    X(ListsStatuses, Get, "lists/statuses.json", ListKey, &TwitterApi::listsRetrieved, Sent,       \
        ListType::ListsStatuses, &TwitterPrivate::onListData)                                      \
    X(ListsCreate, Post, "lists/create.json", Needs("name"), &TwitterApi::listsRetrieved, Sent,    \
        ListType::ListsCreate, &TwitterPrivate::onListData)                                        \
    X(ListsUpdate, Post, "lists/update.json", ListKey, &TwitterApi::listsRetrieved, Sent,          \
        ListType::ListsUpdate, &TwitterPrivate::onListData)                                        \
    X(ListsDestroy, Post, "lists/destroy.json", ListKey, &TwitterApi::listsRetrieved, Sent,        \
        ListType::ListsDestroy, &TwitterPrivate::onListData)                                       \
    X(ListsMembers, Get, "lists/members.json", ListKey, &TwitterApi::listsRetrieved, Sent,         \
        ListType::ListsMembers, &TwitterPrivate::onListData)                                       \
    X(ListsMembersShow, Get, "lists/members/show.json", ListKey | UserKey,                         \
        &TwitterApi::listsRetrieved, Sent, ListType::ListsMembersShow,                             \
        &TwitterPrivate::onListData)                                                               \
    X(ListsMembersCreate, Post, "lists/members/create.json", ListKey + UserKey,                    \
        &TwitterApi::listsRetrieved, Sent, ListType::ListsMembersCreate,                           \
        &TwitterPrivate::onListData)                                                               \
    X(ListsMembersCreateAll, Post, "lists/members/create_all.json", ListKey,                       \
        &TwitterApi::listsRetrieved, Sent, ListType::ListsMembersCreateAll,                        \
        &TwitterPrivate::onListData)                                                               \
    X(ListsMembersDestroy, Post, "lists/members/destroy.json", ListKey + UserKey,                  \
        &TwitterApi::listsRetrieved, Sent, ListType::ListsMembersDestroy,                          \
        &TwitterPrivate::onListData)                                                               \
    X(ListsSubscribers, Get, "lists/subscribers.json", ListKey, &TwitterApi::listsRetrieved, Sent, \
        ListType::ListsSubscribers, &TwitterPrivate::onListData)                                   \
    X(ListsSubscribersShow, Get, "lists/subscribers/show.json", ListKey + UserKey,                 \
        &TwitterApi::listsRetrieved, Sent, ListType::ListsSubscribersShow,                         \
        &TwitterPrivate::onListData)                                                               \
    X(ListsSubscribersCreate, Post, "lists/subscribers/create.json", ListKey,                      \
        &TwitterApi::listsRetrieved, Sent, ListType::ListsSubscribersCreate,                       \
        &TwitterPrivate::onListData)                                                               \
    X(ListsSubscribersDestroy, Post, "lists/subscribers/destroy.json", ListKey,                    \
        &TwitterApi::listsRetrieved, Sent, ListType::ListsSubscribersDestroy,                      \
        &TwitterPrivate::onListData)                                                               \
                                                                                                   \
    X(GeoId, Get, "geo/id/{place_id:keep}.json", Anything, &TwitterApi::geoRetrieved, Sent,        \
        GeoType::GeoId, &TwitterPrivate::onGeoData)                                                \
    X(GeoPlace, Post, "geo/place.json", Needs("name", "contained_within", "token", "lat", "long"), \
        &TwitterApi::geoRetrieved, Sent, GeoType::GeoPlace, &TwitterPrivate::onGeoData)            \
    X(GeoReverseGeocode, Get, "geo/reverse_geocode.json", Needs("lat", "long"),                    \
        &TwitterApi::geoRetrieved, Sent, GeoType::GeoReverseGeocode, &TwitterPrivate::onGeoData)   \
    X(GeoSearch, Get, "geo/search.json", Anything, &TwitterApi::geoRetrieved, Sent,                \
        GeoType::GeoSearch, &TwitterPrivate::onGeoData)                                            \
    X(GeoSimilarPlaces, Get, "geo/similar_places.json", Needs("lat", "long", "name"),              \
        &TwitterApi::geoRetrieved, Sent, GeoType::GeoSimilarPlaces, &TwitterPrivate::onGeoData)    \
                                                                                                   \
    X(FriendsIds, Get, "friends/ids.json", UserKey, &TwitterApi::FaFRetrieved, Sent,               \
        FriendsFollowersType::FriendsIds, &TwitterPrivate::onFaFData)                              \
    X(FollowersIds, Get, "followers/ids.json", UserKey, &TwitterApi::FaFRetrieved, Sent,           \
        FriendsFollowersType::FollowersIds, &TwitterPrivate::onFaFData)                            \
                                                                                                   \
    X(LegalTos, Get, "legal/tos.json", Anything, &TwitterApi::LegalRetrieved, Sent,                \
        LegalType::LegalTos, &TwitterPrivate::onLegalData)                                         \
    X(LegalPrivacy, Get, "legal/privacy.json", Anything, &TwitterApi::LegalRetrieved, Sent,        \
        LegalType::LegalPrivacy, &TwitterPrivate::onLegalData)                                     \
                                                                                                   \
    X(UserStream, Stream, CallerAddress, Anything, nullptr, Sent, NoKind, nullptr)                 \
    X(HelpConfiguration, Get, "help/configuration.json", Anything, &TwitterApi::helpRetrieved,     \
        Sent, HelpType::HelpConfiguration, &TwitterPrivate::onHelpRetrieved)

#endif // TW_OPERATIONCATALOGUE_H
