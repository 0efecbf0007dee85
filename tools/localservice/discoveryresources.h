#ifndef DISCOVERYRESOURCES_H
#define DISCOVERYRESOURCES_H

#include "resourcehandler.h"
#include "servicemodel.h"

//! Lists, trends, saved searches, geo places, help configuration, legal texts and link
//! shortening.
class DiscoveryResources : public ResourceHandler {
public:
    bool handle(const RequestContext& context, HttpResponse* response) override;

private:
    static ServiceModel::List* findList(const RequestContext& c);
    static HttpResponse lists(const RequestContext& c, const QString& what);
    static HttpResponse savedSearches(const RequestContext& c);
    static HttpResponse geo(const RequestContext& c);
    static QJsonObject placeWithUrl(const RequestContext& c, const QString& id);
    static HttpResponse helpConfiguration();
};

#endif // DISCOVERYRESOURCES_H
