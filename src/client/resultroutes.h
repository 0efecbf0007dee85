/*
 * Binds each result signal of TwitterApi to the ResultHandlers member that handles it, entirely at
 * compile time. QN_RESULT_ROUTES is a list of signal and handler name pairs, and QN_RESULT_ROUTE
 * turns each pair into an explicit specialization of ResultRoute keyed on the signal's
 * member-function pointer, with a constexpr `handler` pointing at the handler. Because the primary
 * template is only declared, looking up ResultRoute for a signal that is not listed fails to
 * compile rather than failing at run time. Adding a route is one X line, and both names must
 * already exist in their classes.
 */
#ifndef TW_RESULTROUTES_H
#define TW_RESULTROUTES_H

//
//  W A R N I N G
//  -------------
// This header is not part of the public API of libquillnest.
//

#include "client/resulthandlers.h"
#include "twitterapi.h"

namespace Tw {

//! The client's handler of the result signal \a Signal of the API layer. Only the signals
//! the client handles have one: connecting a signal without a handler does not compile.
template <auto Signal> struct ResultRoute;

// Each result signal of the API layer and the handler that stores what it teaches and
// tells the application.
#define QN_RESULT_ROUTES(X)                                                                        \
    X(networkRequestError, onNetworkRequestError)                                                  \
    X(timelineDataRetrieved, onTimelineListData)                                                   \
    X(userDataRetrieved, onUserListData)                                                           \
    X(profileImageReceived, onProfileImageReceived)                                                \
    X(directMessagesRetrieved, onDirectMessageData)                                                \
    X(favoritesRetrieved, onFavoritesData)                                                         \
    X(favoriteCreated, onFavoriteCreated)                                                          \
    X(favoriteDestroyed, onFavoriteDestroyed)                                                      \
    X(statusRetrieved, onStatusData)                                                               \
    X(statusWritten, onStatusWritten)                                                              \
    X(statusDeleted, onStatusDeleted)                                                              \
    X(directMessageWritten, onDirectMessageWritten)                                                \
    X(directMessageDeleted, onDirectMessageDeleted)                                                \
    X(statusRetweeted, onStatusRetweeted)                                                          \
    X(searchCompleted, onSearchCompleted)                                                          \
    X(friendshipFetched, onFriendshipFetched)                                                      \
    X(friendshipCreated, onFriendshipCreated)                                                      \
    X(friendshipDestroyed, onFriendshipDestroyed)                                                  \
    X(trendsRetrieved, onTrendsRetrieved)                                                          \
    X(blockCreated, onBlockCreated)                                                                \
    X(blockDestroyed, onBlockDestroyed)                                                            \
    X(blockedUsersList, onBlockedUsersList)                                                        \
    X(blockedIdsList, onBlockedIdsList)                                                            \
    X(urlToTCoConverted, onUrlToTCoConverted)                                                      \
    X(postedStatusWithMedia, onPostedStatusWithMedia)                                              \
    X(retrievedTiny, onRetrievedTiny)                                                              \
    X(retrievedAccount, onRetrievedAccount)                                                        \
    X(savedSearchCompleted, onSavedSearchCompleted)                                                \
    X(listsRetrieved, onListData)                                                                  \
    X(geoRetrieved, onGeoData)                                                                     \
    X(FaFRetrieved, onFaFData)                                                                     \
    X(LegalRetrieved, onLegalData)                                                                 \
    X(helpRetrieved, onHelpRetrieved)                                                              \
    X(streamObjectReceived, onStreamObjectReceived)                                                \
    X(statusesLookedUp, onStatusesLookedUp)                                                        \
    X(statusUnretweeted, onStatusUnretweeted)                                                      \
    X(retweetsRetrieved, onRetweetsRetrieved)                                                      \
    X(retweetersRetrieved, onRetweetersRetrieved)                                                  \
    X(retweeterIdsRetrieved, onRetweeterIdsRetrieved)                                              \
    X(muteCreated, onMuteCreated)                                                                  \
    X(muteDestroyed, onMuteDestroyed)                                                              \
    X(mutedUsersList, onMutedUsersList)                                                            \
    X(mutedIdsList, onMutedIdsList)                                                                \
    X(directMessageEventsRetrieved, onDirectMessageEvents)                                         \
    X(directMessageEventWritten, onDirectMessageEventWritten)

// Both arguments are bare member names, matched case-sensitively as they stand, such as
// FaFRetrieved and LegalRetrieved. The handler must not be overloaded, or `auto` cannot deduce the
// pointer's type. Each specialization is keyed on a distinct member address, so listing one signal
// twice is a redefinition error. The handler's parameter list is not checked against the signal's
// here; a mismatch only shows where the pointer is used.
#define QN_RESULT_ROUTE(Signal, Handler)                                                           \
    template <> struct ResultRoute<&TwitterApi::Signal> {                                          \
        static constexpr auto handler = &ResultHandlers::Handler;                                  \
    };
// The list is expanded once, inside namespace Tw. The one-pair macro is undefined right after, so
// it does not leak into files that include this header. QN_RESULT_ROUTES itself stays defined for
// them.
QN_RESULT_ROUTES(QN_RESULT_ROUTE)
#undef QN_RESULT_ROUTE

} // namespace Tw

#endif // TW_RESULTROUTES_H
