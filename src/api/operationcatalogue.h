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
// X(Name, Verb, Path, Requires, Access, Signal, Args, Kind, Call)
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
//   Call      how the line is started from outside the library:
//             Plain(method)     TwitterApi::method(args, queryId) and Twitter::method(args,
//                               queryId) only start the line; both bodies are generated
//                               (api/twitterapi_plaincalls.cpp, client/twitter_plaincalls.cpp)
//             PlainAs(api, facade)  the same, where the two calls have different names
//             ApiPlain(method)  TwitterApi::method's body is generated; Twitter::method is
//                               written by hand because it does more (cache work, checks)
//             FacadePlain(api, facade)  Twitter::facade's body is generated; the hand-written
//                               TwitterApi::api adds to or checks the arguments
//             ByHand(facade)    both calls are written by hand; Twitter::facade starts it
//             ByKind(facade)    Twitter::facade, written by hand, starts it when given the
//                               line's Kind
//             RetiredDm(facade) Twitter::facade, written by hand, starts it (given its Kind)
//                               while the client uses the retired direct-message calls
//             ApiOnly(api)      only the hand-written TwitterApi::api starts it
//             Internal          only the library starts it (the user stream, opened by the
//                               client's stream keeper)
//             NoCall            nothing starts it: the call of its kind refuses the kind, or
//                               serves it through another line
//             A generated body needs its declaration in the public header, and a declared
//             call whose line is gone has no body: neither builds.
//
// The client connects each result signal to its own handler of that signal (a signal the
// client has no handler for does not compile) and refuses an Account line to a client
// without the account's token.
//
// Blocks of the same kind stay in the order of their public enumeration: the calls turn a
// kind into its operation by adding the first code of the block, and correspondsTo() in
// api/twitterapiop.h checks every line at compile time.
// Calls \a macro with the parenthesised \a arguments once they are expanded: how a line's
// Name or Kind meets what a Call form expands to.
#define QN_CALL_APPLY(macro, arguments) macro arguments

#define QN_OPERATIONS(X)                                                                           \
    X(PublicTimeline, Unsent, NotSent, Anything, AppOnly, &TwitterApi::timelineDataRetrieved,      \
        Sent, TimelineType::PublicTimeline, NoCall)                                                \
    X(HomeTimeline, Get, "statuses/home_timeline.json", Anything, Account,                         \
        &TwitterApi::timelineDataRetrieved, Sent, TimelineType::HomeTimeline,                      \
        ByKind(retrieveTimelineResources))                                                         \
    X(FriendsTimeline, Get, NotSent, Anything, Account, &TwitterApi::timelineDataRetrieved, Sent,  \
        TimelineType::FriendsTimeline, NoCall)                                                     \
    X(UserTimeline, Get, "statuses/user_timeline.json", Anything, AppOnly,                         \
        &TwitterApi::timelineDataRetrieved, Sent, TimelineType::UserTimeline,                      \
        ByKind(retrieveTimelineResources))                                                         \
    X(MentionsTimeline, Get, "statuses/mentions_timeline.json", Anything, Account,                 \
        &TwitterApi::timelineDataRetrieved, Sent, TimelineType::MentionsTimeline,                  \
        ByKind(retrieveTimelineResources))                                                         \
    X(RetweetedByMe, Get, "statuses/user_timeline.json", Anything, Account,                        \
        &TwitterApi::timelineDataRetrieved, Sent, TimelineType::RetweetedByMe,                     \
        ByKind(retrieveTimelineResources))                                                         \
    X(RetweetedToMe, Get, NotSent, Anything, Account, &TwitterApi::timelineDataRetrieved, Sent,    \
        TimelineType::RetweetedToMe, NoCall)                                                       \
    X(RetweetsOfMe, Get, "statuses/retweets_of_me.json", Anything, Account,                        \
        &TwitterApi::timelineDataRetrieved, Sent, TimelineType::RetweetsOfMe,                      \
        ByKind(retrieveTimelineResources))                                                         \
                                                                                                   \
    X(UserShow, Get, "users/show.json", UserKey, AppOnly, &TwitterApi::userDataRetrieved, Caller,  \
        UserType::UserShow, ByKind(retrieveUserResources))                                         \
    X(UserLookup, Get, "users/lookup.json", UserKey, AppOnly, &TwitterApi::userDataRetrieved,      \
        Caller, UserType::UserLookup, ByKind(retrieveUserResources))                               \
    X(UserSearch, Get, "users/search.json", Needs("q"), AppOnly, &TwitterApi::userDataRetrieved,   \
        Caller, UserType::UserSearch, ByKind(retrieveUserResources))                               \
    X(UserSuggestions, Get, "users/suggestions.json", NoArgs, AppOnly,                             \
        &TwitterApi::userDataRetrieved, Caller, UserType::UserSuggestions,                         \
        ByKind(retrieveUserResources))                                                             \
    X(UserSuggestionsSlug, Get, "users/suggestions/{slug}.json", Anything, AppOnly,                \
        &TwitterApi::userDataRetrieved, Caller, UserType::UserSuggestionsSlug,                     \
        ByKind(retrieveUserResources))                                                             \
    X(ProfileImage, Fetch, CallerAddress, Needs("url"), AppOnly,                                   \
        &TwitterApi::profileImageReceived, Caller, UserType::ProfileImage,                         \
        ByKind(retrieveUserResources))                                                             \
                                                                                                   \
    X(DirectMessages, Get, "direct_messages.json", Anything, Account,                              \
        &TwitterApi::directMessagesRetrieved, Caller, DirectMessageType::DirectMessages,           \
        RetiredDm(retrieveDirectMessages))                                                         \
    X(DirectMessagesSent, Get, "direct_messages/sent.json", Anything, Account,                     \
        &TwitterApi::directMessagesRetrieved, Caller, DirectMessageType::DirectMessagesSent,       \
        RetiredDm(retrieveDirectMessages))                                                         \
                                                                                                   \
    X(FavoritesList, Get, "favorites/list.json{?user_id}", Anything, AppOnly,                      \
        &TwitterApi::favoritesRetrieved, Caller, NoKind, ApiPlain(retrieveFavorites))              \
    X(FavoriteCreate, Post, "favorites/create.json", Anything, Account,                            \
        &TwitterApi::favoriteCreated, Caller, NoKind, Plain(createFavorite))                       \
    X(FavoriteDestroy, Post, "favorites/destroy.json", Anything, Account,                          \
        &TwitterApi::favoriteDestroyed, Caller, NoKind, Plain(destroyFavorite))                    \
                                                                                                   \
    X(StatusShow, Get, "statuses/show/{id}.json", Anything, AppOnly, &TwitterApi::statusRetrieved, \
        Caller, NoKind, ApiPlain(retrieveStatus))                                                  \
    X(StatusUpdate, Post, "statuses/update.json", Needs("status"), Account,                        \
        &TwitterApi::statusWritten, Caller, NoKind, ApiPlain(writeStatus))                         \
    X(StatusDestroy, Post, "statuses/destroy/{id}.json", Anything, Account,                        \
        &TwitterApi::statusDeleted, Caller, NoKind, Plain(deleteStatus))                           \
    X(DirectMessageNew, Post, "direct_messages/new.json", Needs("text") + UserKey, Account,        \
        &TwitterApi::directMessageWritten, Caller, NoKind, RetiredDm(writeDirectMessage))          \
    X(DirectMessageDestroy, Post, "direct_messages/destroy.json", Needs("id"), Account,            \
        &TwitterApi::directMessageDeleted, Caller, NoKind, RetiredDm(deleteDirectMessage))         \
    X(StatusRetweet, Post, "statuses/retweet/{id}.json", Anything, Account,                        \
        &TwitterApi::statusRetweeted, Caller, NoKind, Plain(retweetStatus))                        \
                                                                                                   \
    X(SearchUsers, Get, "users/search.json", Anything, Account, &TwitterApi::searchCompleted,      \
        NoMap, SearchType::SearchUsers, ByKind(searchResources))                                   \
    X(SearchTweets, Search, "search/tweets.json", Anything, AppOnly, &TwitterApi::searchCompleted, \
        NoMap, SearchType::SearchTweets, ByKind(searchResources))                                  \
                                                                                                   \
    X(FriendshipShow, Get, "friendships/show.json", Anything, Account,                             \
        &TwitterApi::friendshipFetched, Caller, NoKind, ApiPlain(friendshipExists))                \
    X(FriendshipCreate, Post, "friendships/create.json", Anything, Account,                        \
        &TwitterApi::friendshipCreated, Caller, NoKind, Plain(createFriendship))                   \
    X(FriendshipDestroy, Post, "friendships/destroy.json", Anything, Account,                      \
        &TwitterApi::friendshipDestroyed, Caller, NoKind, Plain(destroyFriendship))                \
                                                                                                   \
    X(Trends0, Get, NotSent, Anything, AppOnly, &TwitterApi::trendsRetrieved, Sent,                \
        TrendType::Trends0, NoCall)                                                                \
    X(Trends1, Get, NotSent, Anything, AppOnly, &TwitterApi::trendsRetrieved, Sent,                \
        TrendType::Trends1, NoCall)                                                                \
    X(Trends2, Get, NotSent, Anything, AppOnly, &TwitterApi::trendsRetrieved, Sent,                \
        TrendType::Trends2, NoCall)                                                                \
    X(Trends3, Get, NotSent, Anything, AppOnly, &TwitterApi::trendsRetrieved, Sent,                \
        TrendType::Trends3, NoCall)                                                                \
    X(TrendsTopTen, Get, "trends/place.json", Needs("id"), AppOnly, &TwitterApi::trendsRetrieved,  \
        Sent, TrendType::TopTen, ByKind(retrieveTrends))                                           \
    X(Trends5, Get, NotSent, Anything, AppOnly, &TwitterApi::trendsRetrieved, Sent,                \
        TrendType::Trends5, NoCall)                                                                \
                                                                                                   \
    X(BlockCreate, Post, "blocks/create.json", Anything, Account, &TwitterApi::blockCreated,       \
        Caller, NoKind, Plain(createBlock))                                                        \
    X(BlockDestroy, Post, "blocks/destroy.json", Anything, Account, &TwitterApi::blockDestroyed,   \
        Caller, NoKind, Plain(destroyBlock))                                                       \
    X(BlocksList, Get, "blocks/list.json", Anything, Account, &TwitterApi::blockedUsersList,       \
        Caller, NoKind, ApiPlain(retrieveBlockedUsersList))                                        \
    X(BlocksIds, Get, "blocks/ids.json", Anything, Account, &TwitterApi::blockedIdsList, Caller,   \
        NoKind, ByHand(retrieveBlockedIdsList))                                                    \
                                                                                                   \
    X(UrlShorten, Shorten, CallerAddress, Anything, AppOnly, &TwitterApi::urlToTCoConverted,       \
        Caller, NoKind, ByHand(UrlToTCo))                                                          \
    X(StatusUpdateWithMedia, MediaPost, "statuses/update_with_media.json", Anything, Account,      \
        &TwitterApi::postedStatusWithMedia, Caller, NoKind, ByHand(postStatusWithMedia))           \
    X(SharedImage, Fetch, CallerAddress, Anything, AppOnly, &TwitterApi::retrievedTiny, Caller,    \
        NoKind, ByHand(retrieveTinyUrlImage))                                                      \
                                                                                                   \
    X(AccountUpdateProfile, Post, "account/update_profile.json", Anything, Account,                \
        &TwitterApi::retrievedAccount, Caller, AccountType::AccountUpdateProfile,                  \
        ByKind(retrieveAccountResources))                                                          \
    X(AccountUpdateProfileImage, Upload, "account/update_profile_image.json", Anything, Account,   \
        &TwitterApi::retrievedAccount, Caller, AccountType::AccountUpdateProfileImage,             \
        ByKind(retrieveAccountResources))                                                          \
    X(AccountUpdateProfileBackgroundImage, Upload, "account/update_profile_background_image.json", \
        Anything, Account, &TwitterApi::retrievedAccount, Caller,                                  \
        AccountType::AccountUpdateProfileBackgroundImage, ByKind(retrieveAccountResources))        \
    X(AccountUpdateProfileColors, Post, "account/update_profile_colors.json", Anything, Account,   \
        &TwitterApi::retrievedAccount, Caller, AccountType::AccountUpdateProfileColors,            \
        ByKind(retrieveAccountResources))                                                          \
    X(AccountUpdateDeliveryDevice, Post, "account/update_delivery_device.json", Needs("device"),   \
        Account, &TwitterApi::retrievedAccount, Caller, AccountType::AccountUpdateDeliveryDevice,  \
        ByKind(retrieveAccountResources))                                                          \
    X(RateLimitStatus, Get, "application/rate_limit_status.json", Anything, AppOnly,               \
        &TwitterApi::retrievedAccount, Caller, AccountType::RateLimitStatus,                       \
        ByKind(retrieveAccountResources))                                                          \
    X(VerifyCredentials, Get, "account/verify_credentials.json", Anything, Account,                \
        &TwitterApi::retrievedAccount, Caller, AccountType::VerifyCredentials,                     \
        ByKind(retrieveAccountResources))                                                          \
                                                                                                   \
    X(SavedSearchesList, Get, "saved_searches/list.json", NoArgs, Account,                         \
        &TwitterApi::savedSearchCompleted, Caller, SSType::SavedSearchesList,                      \
        ByKind(retrieveSavedSearch))                                                               \
    X(SavedSearchShow, Get, "saved_searches/show/{id}.json", Anything, Account,                    \
        &TwitterApi::savedSearchCompleted, Caller, SSType::SavedSearchShow,                        \
        ByKind(retrieveSavedSearch))                                                               \
    X(SavedSearchCreate, Post, "saved_searches/create.json", Needs("query"), Account,              \
        &TwitterApi::savedSearchCompleted, Caller, SSType::SavedSearchCreate,                      \
        ByKind(retrieveSavedSearch))                                                               \
    X(SavedSearchDestroy, Post, "saved_searches/destroy/{id}.json", Anything, Account,             \
        &TwitterApi::savedSearchCompleted, Caller, SSType::SavedSearchDestroy,                     \
        ByKind(retrieveSavedSearch))                                                               \
                                                                                                   \
    X(ListsList, Get, "lists/list.json", UserKey, AppOnly, &TwitterApi::listsRetrieved, Sent,      \
        ListType::ListsList, ByKind(retrieveList))                                                 \
    X(ListsMemberships, Get, "lists/memberships.json", UserKey, AppOnly,                           \
        &TwitterApi::listsRetrieved, Sent, ListType::ListsMemberships, ByKind(retrieveList))       \
    X(ListsSubscriptions, Get, "lists/subscriptions.json", UserKey, AppOnly,                       \
        &TwitterApi::listsRetrieved, Sent, ListType::ListsSubscriptions, ByKind(retrieveList))     \
    X(ListsShow, Get, "lists/show.json", ListKey, AppOnly, &TwitterApi::listsRetrieved, Sent,      \
        ListType::ListsShow, ByKind(retrieveList))                                                 \
    X(ListsStatuses, Get, "lists/statuses.json", ListKey, AppOnly, &TwitterApi::listsRetrieved,    \
        Sent, ListType::ListsStatuses, ByKind(retrieveList))                                       \
    X(ListsCreate, Post, "lists/create.json", Needs("name"), Account, &TwitterApi::listsRetrieved, \
        Sent, ListType::ListsCreate, ByKind(retrieveList))                                         \
    X(ListsUpdate, Post, "lists/update.json", ListKey, Account, &TwitterApi::listsRetrieved, Sent, \
        ListType::ListsUpdate, ByKind(retrieveList))                                               \
    X(ListsDestroy, Post, "lists/destroy.json", ListKey, Account, &TwitterApi::listsRetrieved,     \
        Sent, ListType::ListsDestroy, ByKind(retrieveList))                                        \
    X(ListsMembers, Get, "lists/members.json", ListKey, AppOnly, &TwitterApi::listsRetrieved,      \
        Sent, ListType::ListsMembers, ByKind(retrieveList))                                        \
    X(ListsMembersShow, Get, "lists/members/show.json", ListKey | UserKey, Account,                \
        &TwitterApi::listsRetrieved, Sent, ListType::ListsMembersShow, ByKind(retrieveList))       \
    X(ListsMembersCreate, Post, "lists/members/create.json", ListKey + UserKey, Account,           \
        &TwitterApi::listsRetrieved, Sent, ListType::ListsMembersCreate, ByKind(retrieveList))     \
    X(ListsMembersCreateAll, Post, "lists/members/create_all.json", ListKey, Account,              \
        &TwitterApi::listsRetrieved, Sent, ListType::ListsMembersCreateAll, ByKind(retrieveList))  \
    X(ListsMembersDestroy, Post, "lists/members/destroy.json", ListKey + UserKey, Account,         \
        &TwitterApi::listsRetrieved, Sent, ListType::ListsMembersDestroy, ByKind(retrieveList))    \
    X(ListsSubscribers, Get, "lists/subscribers.json", ListKey, AppOnly,                           \
        &TwitterApi::listsRetrieved, Sent, ListType::ListsSubscribers, ByKind(retrieveList))       \
    X(ListsSubscribersShow, Get, "lists/subscribers/show.json", ListKey + UserKey, Account,        \
        &TwitterApi::listsRetrieved, Sent, ListType::ListsSubscribersShow, ByKind(retrieveList))   \
    X(ListsSubscribersCreate, Post, "lists/subscribers/create.json", ListKey, Account,             \
        &TwitterApi::listsRetrieved, Sent, ListType::ListsSubscribersCreate, ByKind(retrieveList)) \
    X(ListsSubscribersDestroy, Post, "lists/subscribers/destroy.json", ListKey, Account,           \
        &TwitterApi::listsRetrieved, Sent, ListType::ListsSubscribersDestroy,                      \
        ByKind(retrieveList))                                                                      \
    X(ListsOwnerships, Get, "lists/ownerships.json", Anything, AppOnly,                            \
        &TwitterApi::listsRetrieved, Sent, ListType::ListsOwnerships, ByKind(retrieveList))        \
                                                                                                   \
    X(GeoId, Get, "geo/id/{place_id:keep}.json", Anything, AppOnly, &TwitterApi::geoRetrieved,     \
        Sent, GeoType::GeoId, ByKind(retrieveGeo))                                                 \
    X(GeoPlace, Post, "geo/place.json", Needs("name", "contained_within", "token", "lat", "long"), \
        Account, &TwitterApi::geoRetrieved, Sent, GeoType::GeoPlace, ByKind(retrieveGeo))          \
    X(GeoReverseGeocode, Get, "geo/reverse_geocode.json", Needs("lat", "long"), AppOnly,           \
        &TwitterApi::geoRetrieved, Sent, GeoType::GeoReverseGeocode, ByKind(retrieveGeo))          \
    X(GeoSearch, Get, "geo/search.json", Anything, AppOnly, &TwitterApi::geoRetrieved, Sent,       \
        GeoType::GeoSearch, ByKind(retrieveGeo))                                                   \
    X(GeoSimilarPlaces, Get, "geo/similar_places.json", Needs("lat", "long", "name"), AppOnly,     \
        &TwitterApi::geoRetrieved, Sent, GeoType::GeoSimilarPlaces, ByKind(retrieveGeo))           \
                                                                                                   \
    X(FriendsIds, Get, "friends/ids.json", UserKey, AppOnly, &TwitterApi::FaFRetrieved, Sent,      \
        FriendsFollowersType::FriendsIds, ByKind(retrieveFaFResources))                            \
    X(FollowersIds, Get, "followers/ids.json", UserKey, AppOnly, &TwitterApi::FaFRetrieved, Sent,  \
        FriendsFollowersType::FollowersIds, ByKind(retrieveFaFResources))                          \
    X(FriendsList, Get, "friends/list.json", UserKey, AppOnly, &TwitterApi::FaFRetrieved, Sent,    \
        FriendsFollowersType::FriendsList, ByKind(retrieveFaFResources))                           \
    X(FollowersList, Get, "followers/list.json", UserKey, AppOnly, &TwitterApi::FaFRetrieved,      \
        Sent, FriendsFollowersType::FollowersList, ByKind(retrieveFaFResources))                   \
                                                                                                   \
    X(LegalTos, Get, "legal/tos.json", Anything, AppOnly, &TwitterApi::LegalRetrieved, Sent,       \
        LegalType::LegalTos, ByKind(getLegal))                                                     \
    X(LegalPrivacy, Get, "legal/privacy.json", Anything, AppOnly, &TwitterApi::LegalRetrieved,     \
        Sent, LegalType::LegalPrivacy, ByKind(getLegal))                                           \
                                                                                                   \
    X(UserStream, Stream, CallerAddress, Anything, Account, nullptr, Sent, NoKind, Internal)       \
    X(HelpConfiguration, Get, "help/configuration.json", Anything, AppOnly,                        \
        &TwitterApi::helpRetrieved, Sent, HelpType::HelpConfiguration, ByKind(retrieveHelp))       \
                                                                                                   \
    X(StatusLookup, Get, "statuses/lookup.json", Needs("id"), AppOnly,                             \
        &TwitterApi::statusesLookedUp, Caller, NoKind,                                             \
        FacadePlain(lookupStatuses, lookupStatuses))                                               \
    X(StatusUnretweet, Post, "statuses/unretweet/{id}.json", Anything, Account,                    \
        &TwitterApi::statusUnretweeted, Caller, NoKind, Plain(unretweetStatus))                    \
    X(StatusRetweets, Get, "statuses/retweets/{id}.json", Anything, AppOnly,                       \
        &TwitterApi::retweetsRetrieved, Caller, NoKind, PlainAs(retrieveRetweets, retweetsStatus)) \
    X(StatusRetweetedBy, Get, "statuses/retweets/{id}.json", Anything, AppOnly,                    \
        &TwitterApi::retweetersRetrieved, Caller, NoKind,                                          \
        PlainAs(retrieveRetweeters, retweetedByStatus))                                            \
    X(StatusRetweeterIds, Get, "statuses/retweeters/ids.json", Needs("id"), AppOnly,               \
        &TwitterApi::retweeterIdsRetrieved, Caller, NoKind,                                        \
        FacadePlain(retrieveRetweeterIds, retweetedByIdsStatus))                                   \
                                                                                                   \
    X(MuteCreate, Post, "mutes/users/create.json", UserKey, Account, &TwitterApi::muteCreated,     \
        Caller, NoKind, Plain(createMute))                                                         \
    X(MuteDestroy, Post, "mutes/users/destroy.json", UserKey, Account, &TwitterApi::muteDestroyed, \
        Caller, NoKind, Plain(destroyMute))                                                        \
    X(MutesList, Get, "mutes/users/list.json", Anything, Account, &TwitterApi::mutedUsersList,     \
        Sent, NoKind, ApiPlain(retrieveMutedUsersList))                                            \
    X(MutesIds, Get, "mutes/users/ids.json", Anything, Account, &TwitterApi::mutedIdsList, Sent,   \
        NoKind, ByHand(retrieveMutedIdsList))                                                      \
                                                                                                   \
    X(DmEventsList, Get, "direct_messages/events/list.json", Anything, Account,                    \
        &TwitterApi::directMessageEventsRetrieved, Caller, NoKind, ByHand(retrieveDirectMessages)) \
    X(DmEventShow, Get, "direct_messages/events/show.json", Needs("id"), Account,                  \
        &TwitterApi::directMessageEventsRetrieved, Caller, NoKind,                                 \
        ApiOnly(retrieveDirectMessageEvents))                                                      \
    X(DmEventNew, EventPost, "direct_messages/events/new.json", Needs("text", "user_id"), Account, \
        &TwitterApi::directMessageEventWritten, Caller, NoKind, ByHand(writeDirectMessage))        \
    X(DmEventDestroy, Delete, "direct_messages/events/destroy.json", Needs("id"), Account,         \
        &TwitterApi::directMessageDeleted, Caller, NoKind, ByHand(deleteDirectMessage))

#endif // TW_OPERATIONCATALOGUE_H
