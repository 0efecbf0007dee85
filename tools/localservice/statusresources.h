#ifndef STATUSRESOURCES_H
#define STATUSRESOURCES_H

#include "resourcehandler.h"

#include <QtCore/QJsonArray>

//! Tweets, timelines, favourites, direct messages and tweet search.
class StatusResources : public ResourceHandler {
public:
    bool handle(const RequestContext& context, HttpResponse* response) override;

private:
    static HttpResponse timeline(const RequestContext& c);
    static HttpResponse show(const RequestContext& c, const QString& id);
    static HttpResponse update(const RequestContext& c);
    static HttpResponse updateWithMedia(const RequestContext& c);
    //! Adds the uploaded media "media_ids" names to a new tweet (a short link at the end of
    //! \a text, the entities in \a media); any status but 200 refuses the tweet.
    static HttpResponse attachMedia(const RequestContext& c, QString* text, QJsonArray* media);
    static HttpResponse destroy(const RequestContext& c, const QString& id);
    static HttpResponse retweet(const RequestContext& c, const QString& id);
    static HttpResponse unretweet(const RequestContext& c, const QString& id);
    static HttpResponse retweets(const RequestContext& c, const QString& id);
    static HttpResponse retweeterIds(const RequestContext& c);
    static HttpResponse lookup(const RequestContext& c);
    static HttpResponse messageEvents(const RequestContext& c);
    static HttpResponse showMessageEvent(const RequestContext& c);
    static HttpResponse newMessageEvent(const RequestContext& c);
    static HttpResponse destroyMessageEvent(const RequestContext& c);
    static HttpResponse favorites(const RequestContext& c);
    static HttpResponse favorite(const RequestContext& c, bool create);
    static HttpResponse directMessages(const RequestContext& c, bool sent);
    static HttpResponse showDirectMessage(const RequestContext& c);
    static HttpResponse newDirectMessage(const RequestContext& c);
    static HttpResponse destroyDirectMessage(const RequestContext& c);
    static HttpResponse search(const RequestContext& c);
};

#endif // STATUSRESOURCES_H
