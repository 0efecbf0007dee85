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
// kind it carries, the facade's access check and its connection of the signal are all
// generated from it.
//
// X(Name, Verb, Path, Requires, Access, Signal, Args, Kind)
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
//   Access    Account: the call needs the account's own token and is refused to a client
//             signed in as the application alone; AppOnly: the application's token serves
//   Signal    the TwitterApi signal its decoded answer is emitted by (nullptr: none)
//   Args      the argument map the signal carries: Sent (after the call's edits), Caller
//             (unchanged) or NoMap (an empty map)
//   Kind      the public request kind the signal carries, or NoKind
//
// The client connects each result signal to its own handler of that signal (a signal the
// client has no handler for does not compile) and refuses an Account line to a client
// without the account's token.
//
// Blocks of the same kind stay in the order of their public enumeration: the calls turn a
// kind into its operation by adding the first code of the block, and correspondsTo() in
// api/twitterapiop.h checks every line at compile time.
#define QN_OPERATIONS(X)                                                                           \
    X(PublicTimeline, Unsent, NotSent, Anything, AppOnly, &TwitterApi::timelineDataRetrieved,      \
        Sent, TimelineType::PublicTimeline)                                                        \
    X(HomeTimeline, Get, "statuses/home_timeline.json", Anything, Account,                         \
        &TwitterApi::timelineDataRetrieved, Sent, TimelineType::HomeTimeline)                      \
    X(FriendsTimeline, Get, NotSent, Anything, Account, &TwitterApi::timelineDataRetrieved, Sent,  \
        TimelineType::FriendsTimeline)                                                             \
    X(UserTimeline, Get, "statuses/user_timeline.json", Anything, AppOnly,                         \
        &TwitterApi::timelineDataRetrieved, Sent, TimelineType::UserTimeline)                      \
    X(MentionsTimeline, Get, "statuses/mentions_timeline.json", Anything, Account,                 \
        &TwitterApi::timelineDataRetrieved, Sent, TimelineType::MentionsTimeline)                  \
    X(RetweetedByMe, Get, "statuses/user_timeline.json", Anything, Account,                        \
        &TwitterApi::timelineDataRetrieved, Sent, TimelineType::RetweetedByMe)                     \
    X(RetweetedToMe, Get, NotSent, Anything, Account, &TwitterApi::timelineDataRetrieved, Sent,    \
        TimelineType::RetweetedToMe)                                                               \
    X(RetweetsOfMe, Get, "statuses/retweets_of_me.json", Anything, Account,                        \
        &TwitterApi::timelineDataRetrieved, Sent, TimelineType::RetweetsOfMe)                      \
                                                                                                   \
    X(UserShow, Get, "users/show.json", UserKey, AppOnly, &TwitterApi::userDataRetrieved, Caller,  \
        UserType::UserShow)                                                                        \
    X(UserLookup, Get, "users/lookup.json", UserKey, AppOnly, &TwitterApi::userDataRetrieved,      \
        Caller, UserType::UserLookup)                                                              \
    X(UserSearch, Get, "users/search.json", Needs("q"), AppOnly, &TwitterApi::userDataRetrieved,   \
        Caller, UserType::UserSearch)                                                              \
    X(UserSuggestions, Get, "users/suggestions.json", NoArgs, AppOnly,                             \
        &TwitterApi::userDataRetrieved, Caller, UserType::UserSuggestions)                         \
    X(UserSuggestionsSlug, Get, "users/suggestions/{slug}.json", Anything, AppOnly,                \
        &TwitterApi::userDataRetrieved, Caller, UserType::UserSuggestionsSlug)                     \
    X(ProfileImage, Fetch, CallerAddress, Needs("url"), AppOnly,                                   \
        &TwitterApi::profileImageReceived, Caller, UserType::ProfileImage)                         \
                                                                                                   \
    X(DirectMessages, Get, "direct_messages.json", Anything, Account,                              \
        &TwitterApi::directMessagesRetrieved, Caller, DirectMessageType::DirectMessages)           \
    X(DirectMessagesSent, Get, "direct_messages/sent.json", Anything, Account,                     \
        &TwitterApi::directMessagesRetrieved, Caller, DirectMessageType::DirectMessagesSent)       \
                                                                                                   \
    X(FavoritesList, Get, "favorites/list.json{?user_id}", Anything, AppOnly,                      \
        &TwitterApi::favoritesRetrieved, Caller, NoKind)                                           \
    X(FavoriteCreate, Post, "favorites/create.json", Anything, Account,                            \
        &TwitterApi::favoriteCreated, Caller, NoKind)                                              \
    X(FavoriteDestroy, Post, "favorites/destroy.json", Anything, Account,                          \
        &TwitterApi::favoriteDestroyed, Caller, NoKind)                                            \
                                                                                                   \
    X(StatusShow, Get, "statuses/show/{id}.json", Anything, AppOnly, &TwitterApi::statusRetrieved, \
        Caller, NoKind)                                                                            \
    X(StatusUpdate, Post, "statuses/update.json", Needs("status"), Account,                        \
        &TwitterApi::statusWritten, Caller, NoKind)                                                \
    X(StatusDestroy, Post, "statuses/destroy/{id}.json", Anything, Account,                        \
        &TwitterApi::statusDeleted, Caller, NoKind)                                                \
    X(DirectMessageNew, Post, "direct_messages/new.json", Needs("text") + UserKey, Account,        \
        &TwitterApi::directMessageWritten, Caller, NoKind)                                         \
    X(DirectMessageDestroy, Post, "direct_messages/destroy.json", Needs("id"), Account,            \
        &TwitterApi::directMessageDeleted, Caller, NoKind)                                         \
    X(StatusRetweet, Post, "statuses/retweet/{id}.json", Anything, Account,                        \
        &TwitterApi::statusRetweeted, Caller, NoKind)                                              \
                                                                                                   \
    X(SearchUsers, Get, "users/search.json", Anything, Account, &TwitterApi::searchCompleted,      \
        NoMap, SearchType::SearchUsers)                                                            \
    X(SearchTweets, Search, "search/tweets.json", Anything, AppOnly, &TwitterApi::searchCompleted, \
        NoMap, SearchType::SearchTweets)                                                           \
                                                                                                   \
    X(FriendshipShow, Get, "friendships/show.json", Anything, Account,                             \
        &TwitterApi::friendshipFetched, Caller, NoKind)                                            \
    X(FriendshipCreate, Post, "friendships/create.json", Anything, Account,                        \
        &TwitterApi::friendshipCreated, Caller, NoKind)                                            \
    X(FriendshipDestroy, Post, "friendships/destroy.json", Anything, Account,                      \
        &TwitterApi::friendshipDestroyed, Caller, NoKind)                                          \
                                                                                                   \
    X(Trends0, Get, NotSent, Anything, AppOnly, &TwitterApi::trendsRetrieved, Sent,                \
        TrendType::Trends0)                                                                        \
    X(Trends1, Get, NotSent, Anything, AppOnly, &TwitterApi::trendsRetrieved, Sent,                \
        TrendType::Trends1)                                                                        \
    X(Trends2, Get, NotSent, Anything, AppOnly, &TwitterApi::trendsRetrieved, Sent,                \
        TrendType::Trends2)                                                                        \
    X(Trends3, Get, NotSent, Anything, AppOnly, &TwitterApi::trendsRetrieved, Sent,                \
        TrendType::Trends3)                                                                        \
    X(TrendsTopTen, Get, "trends/place.json", Needs("id"), AppOnly, &TwitterApi::trendsRetrieved,  \
        Sent, TrendType::TopTen)                                                                   \
    X(Trends5, Get, NotSent, Anything, AppOnly, &TwitterApi::trendsRetrieved, Sent,                \
        TrendType::Trends5)                                                                        \
                                                                                                   \
    X(BlockCreate, Post, "blocks/create.json", Anything, Account, &TwitterApi::blockCreated,       \
        Caller, NoKind)                                                                            \
    X(BlockDestroy, Post, "blocks/destroy.json", Anything, Account, &TwitterApi::blockDestroyed,   \
        Caller, NoKind)                                                                            \
    X(BlocksList, Get, "blocks/list.json", Anything, Account, &TwitterApi::blockedUsersList,       \
        Caller, NoKind)                                                                            \
    X(BlocksIds, Get, "blocks/ids.json", Anything, Account, &TwitterApi::blockedIdsList, Caller,   \
        NoKind)                                                                                    \
                                                                                                   \
    X(UrlShorten, Shorten, CallerAddress, Anything, AppOnly, &TwitterApi::urlToTCoConverted,       \
        Caller, NoKind)                                                                            \
    X(StatusUpdateWithMedia, MediaPost, "statuses/update_with_media.json", Anything, Account,      \
        &TwitterApi::postedStatusWithMedia, Caller, NoKind)                                        \
    X(SharedImage, Fetch, CallerAddress, Anything, AppOnly, &TwitterApi::retrievedTiny, Caller,    \
        NoKind)                                                                                    \
                                                                                                   \
    X(AccountUpdateProfile, Post, "account/update_profile.json", Anything, Account,                \
        &TwitterApi::retrievedAccount, Caller, AccountType::AccountUpdateProfile)                  \
    X(AccountUpdateProfileImage, Upload, "account/update_profile_image.json", Anything, Account,   \
        &TwitterApi::retrievedAccount, Caller, AccountType::AccountUpdateProfileImage)             \
    X(AccountUpdateProfileBackgroundImage, Upload, "account/update_profile_background_image.json", \
        Anything, Account, &TwitterApi::retrievedAccount, Caller,                                  \
        AccountType::AccountUpdateProfileBackgroundImage)                                          \
    X(AccountUpdateProfileColors, Post, "account/update_profile_colors.json", Anything, Account,   \
        &TwitterApi::retrievedAccount, Caller, AccountType::AccountUpdateProfileColors)            \
    X(AccountUpdateDeliveryDevice, Post, "account/update_delivery_device.json", Needs("device"),   \
        Account, &TwitterApi::retrievedAccount, Caller, AccountType::AccountUpdateDeliveryDevice)  \
    X(RateLimitStatus, Get, "application/rate_limit_status.json", Anything, AppOnly,               \
        &TwitterApi::retrievedAccount, Caller, AccountType::RateLimitStatus)                       \
    X(VerifyCredentials, Get, "account/verify_credentials.json", Anything, Account,                \
        &TwitterApi::retrievedAccount, Caller, AccountType::VerifyCredentials)                     \
                                                                                                   \
    X(SavedSearchesList, Get, "saved_searches/list.json", NoArgs, Account,                         \
        &TwitterApi::savedSearchCompleted, Caller, SSType::SavedSearchesList)                      \
    X(SavedSearchShow, Get, "saved_searches/show/{id}.json", Anything, Account,                    \
        &TwitterApi::savedSearchCompleted, Caller, SSType::SavedSearchShow)                        \
    X(SavedSearchCreate, Post, "saved_searches/create.json", Needs("query"), Account,              \
        &TwitterApi::savedSearchCompleted, Caller, SSType::SavedSearchCreate)                      \
    X(SavedSearchDestroy, Post, "saved_searches/destroy/{id}.json", Anything, Account,             \
        &TwitterApi::savedSearchCompleted, Caller, SSType::SavedSearchDestroy)                     \
                                                                                                   \
    X(ListsList, Get, "lists/list.json", UserKey, AppOnly, &TwitterApi::listsRetrieved, Sent,      \
        ListType::ListsList)                                                                       \
    X(ListsMemberships, Get, "lists/memberships.json", UserKey, AppOnly,                           \
        &TwitterApi::listsRetrieved, Sent, ListType::ListsMemberships)                             \
    X(ListsSubscriptions, Get, "lists/subscriptions.json", UserKey, AppOnly,                       \
        &TwitterApi::listsRetrieved, Sent, ListType::ListsSubscriptions)                           \
    X(ListsShow, Get, "lists/show.json", ListKey, AppOnly, &TwitterApi::listsRetrieved, Sent,      \
        ListType::ListsShow)                                                                       \
    X(ListsStatuses, Get, "lists/statuses.json", ListKey, AppOnly, &TwitterApi::listsRetrieved,    \
        Sent, ListType::ListsStatuses)                                                             \
    X(ListsCreate, Post, "lists/create.json", Needs("name"), Account, &TwitterApi::listsRetrieved, \
        Sent, ListType::ListsCreate)                                                               \
    X(ListsUpdate, Post, "lists/update.json", ListKey, Account, &TwitterApi::listsRetrieved, Sent, \
        ListType::ListsUpdate)                                                                     \
    X(ListsDestroy, Post, "lists/destroy.json", ListKey, Account, &TwitterApi::listsRetrieved,     \
        Sent, ListType::ListsDestroy)                                                              \
    X(ListsMembers, Get, "lists/members.json", ListKey, AppOnly, &TwitterApi::listsRetrieved,      \
        Sent, ListType::ListsMembers)                                                              \
    X(ListsMembersShow, Get, "lists/members/show.json", ListKey | UserKey, Account,                \
        &TwitterApi::listsRetrieved, Sent, ListType::ListsMembersShow)                             \
    X(ListsMembersCreate, Post, "lists/members/create.json", ListKey + UserKey, Account,           \
        &TwitterApi::listsRetrieved, Sent, ListType::ListsMembersCreate)                           \
    X(ListsMembersCreateAll, Post, "lists/members/create_all.json", ListKey, Account,              \
        &TwitterApi::listsRetrieved, Sent, ListType::ListsMembersCreateAll)                        \
    X(ListsMembersDestroy, Post, "lists/members/destroy.json", ListKey + UserKey, Account,         \
        &TwitterApi::listsRetrieved, Sent, ListType::ListsMembersDestroy)                          \
    X(ListsSubscribers, Get, "lists/subscribers.json", ListKey, AppOnly,                           \
        &TwitterApi::listsRetrieved, Sent, ListType::ListsSubscribers)                             \
    X(ListsSubscribersShow, Get, "lists/subscribers/show.json", ListKey + UserKey, Account,        \
        &TwitterApi::listsRetrieved, Sent, ListType::ListsSubscribersShow)                         \
    X(ListsSubscribersCreate, Post, "lists/subscribers/create.json", ListKey, Account,             \
        &TwitterApi::listsRetrieved, Sent, ListType::ListsSubscribersCreate)                       \
    X(ListsSubscribersDestroy, Post, "lists/subscribers/destroy.json", ListKey, Account,           \
        &TwitterApi::listsRetrieved, Sent, ListType::ListsSubscribersDestroy)                      \
    X(ListsOwnerships, Get, "lists/ownerships.json", Anything, AppOnly,                            \
        &TwitterApi::listsRetrieved, Sent, ListType::ListsOwnerships)                              \
                                                                                                   \
    X(GeoId, Get, "geo/id/{place_id:keep}.json", Anything, AppOnly, &TwitterApi::geoRetrieved,     \
        Sent, GeoType::GeoId)                                                                      \
    X(GeoPlace, Post, "geo/place.json", Needs("name", "contained_within", "token", "lat", "long"), \
        Account, &TwitterApi::geoRetrieved, Sent, GeoType::GeoPlace)                               \
    X(GeoReverseGeocode, Get, "geo/reverse_geocode.json", Needs("lat", "long"), AppOnly,           \
        &TwitterApi::geoRetrieved, Sent, GeoType::GeoReverseGeocode)                               \
    X(GeoSearch, Get, "geo/search.json", Anything, AppOnly, &TwitterApi::geoRetrieved, Sent,       \
        GeoType::GeoSearch)                                                                        \
    X(GeoSimilarPlaces, Get, "geo/similar_places.json", Needs("lat", "long", "name"), AppOnly,     \
        &TwitterApi::geoRetrieved, Sent, GeoType::GeoSimilarPlaces)                                \
                                                                                                   \
    X(FriendsIds, Get, "friends/ids.json", UserKey, AppOnly, &TwitterApi::FaFRetrieved, Sent,      \
        FriendsFollowersType::FriendsIds)                                                          \
    X(FollowersIds, Get, "followers/ids.json", UserKey, AppOnly, &TwitterApi::FaFRetrieved, Sent,  \
        FriendsFollowersType::FollowersIds)                                                        \
    X(FriendsList, Get, "friends/list.json", UserKey, AppOnly, &TwitterApi::FaFRetrieved, Sent,    \
        FriendsFollowersType::FriendsList)                                                         \
    X(FollowersList, Get, "followers/list.json", UserKey, AppOnly, &TwitterApi::FaFRetrieved,      \
        Sent, FriendsFollowersType::FollowersList)                                                 \
                                                                                                   \
    X(LegalTos, Get, "legal/tos.json", Anything, AppOnly, &TwitterApi::LegalRetrieved, Sent,       \
        LegalType::LegalTos)                                                                       \
    X(LegalPrivacy, Get, "legal/privacy.json", Anything, AppOnly, &TwitterApi::LegalRetrieved,     \
        Sent, LegalType::LegalPrivacy)                                                             \
                                                                                                   \
    X(UserStream, Stream, CallerAddress, Anything, Account, nullptr, Sent, NoKind)                 \
    X(HelpConfiguration, Get, "help/configuration.json", Anything, AppOnly,                        \
        &TwitterApi::helpRetrieved, Sent, HelpType::HelpConfiguration)                             \
                                                                                                   \
    X(StatusLookup, Get, "statuses/lookup.json", Needs("id"), AppOnly,                             \
        &TwitterApi::statusesLookedUp, Caller, NoKind)                                             \
    X(StatusUnretweet, Post, "statuses/unretweet/{id}.json", Anything, Account,                    \
        &TwitterApi::statusUnretweeted, Caller, NoKind)                                            \
    X(StatusRetweets, Get, "statuses/retweets/{id}.json", Anything, AppOnly,                       \
        &TwitterApi::retweetsRetrieved, Caller, NoKind)                                            \
    X(StatusRetweetedBy, Get, "statuses/retweets/{id}.json", Anything, AppOnly,                    \
        &TwitterApi::retweetersRetrieved, Caller, NoKind)                                          \
    X(StatusRetweeterIds, Get, "statuses/retweeters/ids.json", Needs("id"), AppOnly,               \
        &TwitterApi::retweeterIdsRetrieved, Caller, NoKind)                                        \
                                                                                                   \
    X(MuteCreate, Post, "mutes/users/create.json", UserKey, Account, &TwitterApi::muteCreated,     \
        Caller, NoKind)                                                                            \
    X(MuteDestroy, Post, "mutes/users/destroy.json", UserKey, Account, &TwitterApi::muteDestroyed, \
        Caller, NoKind)                                                                            \
    X(MutesList, Get, "mutes/users/list.json", Anything, Account, &TwitterApi::mutedUsersList,     \
        Sent, NoKind)                                                                              \
    X(MutesIds, Get, "mutes/users/ids.json", Anything, Account, &TwitterApi::mutedIdsList, Sent,   \
        NoKind)                                                                                    \
                                                                                                   \
    X(DmEventsList, Get, "direct_messages/events/list.json", Anything, Account,                    \
        &TwitterApi::directMessageEventsRetrieved, Caller, NoKind)                                 \
    X(DmEventShow, Get, "direct_messages/events/show.json", Needs("id"), Account,                  \
        &TwitterApi::directMessageEventsRetrieved, Caller, NoKind)                                 \
    X(DmEventNew, EventPost, "direct_messages/events/new.json", Needs("text", "user_id"), Account, \
        &TwitterApi::directMessageEventWritten, Caller, NoKind)                                    \
    X(DmEventDestroy, Delete, "direct_messages/events/destroy.json", Needs("id"), Account,         \
        &TwitterApi::directMessageDeleted, Caller, NoKind)

#endif // TW_OPERATIONCATALOGUE_H
