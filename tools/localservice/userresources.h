/*
 * Declares a ResourceHandler whose only public entry, handle, reports a bool and fills the given
 * HttpResponse. Each private helper is static and builds a complete HttpResponse from the request
 * context alone, so the class keeps no state of its own between requests.
 */
#ifndef USERRESOURCES_H
#define USERRESOURCES_H

#include "resourcehandler.h"

//! Users, the follow graph (ids, friendships), blocks, the account and rate-limit status.
class UserResources : public ResourceHandler {
public:
    bool handle(const RequestContext& context, HttpResponse* response) override;

private:
    static HttpResponse show(const RequestContext& c);
    static HttpResponse lookup(const RequestContext& c);
    static HttpResponse search(const RequestContext& c);
    static HttpResponse suggestions(const RequestContext& c);
    static HttpResponse suggestionsSlug(const RequestContext& c, const QString& slug);
    // One helper serves both lists, and the friendsList flag picks which one, as it also does for
    // userList.
    static HttpResponse ids(const RequestContext& c, bool friendsList);
    static HttpResponse userList(const RequestContext& c, bool friendsList);
    static HttpResponse friendship(const RequestContext& c);
    // The create flag picks between the two directions of the change, as it also does for
    // changeBlock and changeMute.
    static HttpResponse changeFriendship(const RequestContext& c, bool create);
    static HttpResponse blockIds(const RequestContext& c);
    static HttpResponse blockList(const RequestContext& c);
    static HttpResponse changeBlock(const RequestContext& c, bool create);
    static HttpResponse muteIds(const RequestContext& c);
    static HttpResponse muteList(const RequestContext& c);
    static HttpResponse changeMute(const RequestContext& c, bool create);
    static HttpResponse verifyCredentials(const RequestContext& c);
    static HttpResponse updateAccount(const RequestContext& c);
    static HttpResponse rateLimitStatus(const RequestContext& c);
};

#endif // USERRESOURCES_H
