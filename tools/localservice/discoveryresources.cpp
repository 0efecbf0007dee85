/*
 * Serves list, trend, saved-search, geo, help-configuration, legal and URL-shortening resources
 * from the ServiceModel carried in the request context. handle matches the resource path and
 * returns false for any other resource. Each branch enforces its own HTTP method and answers 404
 * on the wrong one. List, saved-search and place changes are made directly in the model's
 * containers, so later requests see them. Errors carry an HTTP status, a numeric code and a
 * message.
 */
#include "discoveryresources.h"

#include "servicemodel.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QRegularExpression>

namespace {

// Status 404 with code 34; also used for unknown trend ids and lists that cannot be found.
HttpResponse listNotFound()
{
    return HttpResponse::error(404, 34, QStringLiteral("Sorry, that page does not exist."));
}

// Code 109 answers member or subscriber lookups for users outside the list and removals of
// non-members.
HttpResponse notAMember()
{
    return HttpResponse::error(
        404, 109, QStringLiteral("The specified user is not a member of this list."));
}

const char* const tosText
    = "Terms of Service of the local service.\n\n"
      "1. This service runs on your own machine and keeps everything in memory.\n"
      "2. Nothing you post leaves 127.0.0.1; everything is gone when it stops.\n"
      "3. Be kind to your test data. Ça va de soi.";
const char* const privacyText
    = "Privacy Policy of the local service.\n\n"
      "The service stores the tweets, messages and pictures you send it in memory only, "
      "and forgets them when it stops. It keeps a log of the requests it received for the "
      "program that started it.";

} // namespace

bool DiscoveryResources::handle(const RequestContext& c, HttpResponse* response)
{
    const QString& r = c.resource;
    QString id;
    // The prefix is stripped: "lists/members/show.json" reaches lists as "members/show.json".
    if (r.startsWith(QLatin1String("lists/"))) {
        *response = lists(c, r.mid(6));
        return true;
    }
    if (r == QLatin1String("trends/place.json")) {
        // POST gets 404 and a missing id the missing-parameter error; only the ids 1, 2459115 and
        // 784794 reach the model, and any other id gets code 34.
        if (c.isPost())
            *response = HttpResponse::notFound();
        else if (!c.has("id"))
            *response = HttpResponse::missingParameter(QStringLiteral("id"));
        else if (c.arg("id") != QLatin1String("1") && c.arg("id") != QLatin1String("2459115")
            && c.arg("id") != QLatin1String("784794"))
            *response = listNotFound();
        else
            *response = HttpResponse::json(c.model->trendsFor(c.arg("id")));
        return true;
    }
    if (r.startsWith(QLatin1String("saved_searches/"))) {
        *response = savedSearches(c);
        return true;
    }
    if (r.startsWith(QLatin1String("geo/"))) {
        *response = geo(c);
        return true;
    }
    if (r == QLatin1String("help/configuration.json")) {
        *response = c.isPost() ? HttpResponse::notFound() : helpConfiguration();
        return true;
    }
    // The legal texts are fixed; the key is tos or privacy depending on the resource asked for.
    if (r == QLatin1String("legal/tos.json") || r == QLatin1String("legal/privacy.json")) {
        const bool tos = r.endsWith(QLatin1String("tos.json"));
        *response = c.isPost() ? HttpResponse::notFound()
                               : HttpResponse::json(QJsonObject {
                                   { tos ? QStringLiteral("tos") : QStringLiteral("privacy"),
                                       QString::fromUtf8(tos ? tosText : privacyText) } });
        return true;
    }
    if (r == QLatin1String("urls/shorten.json")) {
        const QUrl url(c.arg("url"), QUrl::TolerantMode);
        if (!c.has("url"))
            *response = HttpResponse::missingParameter(QStringLiteral("url"));
        else if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
            *response = HttpResponse::error(400, 44, QStringLiteral("url parameter is invalid."));
        else
            *response = HttpResponse::json(
                QJsonObject { { QStringLiteral("url"), c.model->shorten(c.arg("url")) },
                    { QStringLiteral("long_url"), c.arg("url") } });
        return true;
    }
    return false;
}

ServiceModel::List* DiscoveryResources::findList(const RequestContext& c)
{
    // The owner defaults to the viewer unless owner_id or owner_screen_name is given, in which
    // case the model resolves it.
    QString owner = c.viewer;
    if (c.has("owner_id") || c.has("owner_screen_name"))
        owner = c.model->resolveUser(c.arg("owner_id"), c.arg("owner_screen_name"));
    ServiceModel::List* l = c.model->list(c.arg("list_id"), c.arg("slug"), owner);
    // Only when neither list_id nor an owner was given; the first list in model order with that
    // slug wins, whoever owns it.
    if (!l && c.arg("list_id").isEmpty() && !c.has("owner_id") && !c.has("owner_screen_name")) {
        // A slug alone: any list of that name.
        for (ServiceModel::List& candidate : c.model->lists()) {
            if (candidate.slug == c.arg("slug"))
                return &candidate;
        }
    }
    return l;
}

HttpResponse DiscoveryResources::lists(const RequestContext& c, const QString& what)
{
    const bool post = c.isPost();
    const QStringList getOnly { QStringLiteral("list.json"), QStringLiteral("memberships.json"),
        QStringLiteral("ownerships.json"), QStringLiteral("subscriptions.json"),
        QStringLiteral("show.json"), QStringLiteral("statuses.json"),
        QStringLiteral("members.json"), QStringLiteral("members/show.json"),
        QStringLiteral("subscribers.json"), QStringLiteral("subscribers/show.json") };
    const QStringList postOnly { QStringLiteral("create.json"), QStringLiteral("update.json"),
        QStringLiteral("destroy.json"), QStringLiteral("members/create.json"),
        QStringLiteral("members/create_all.json"), QStringLiteral("members/destroy.json"),
        QStringLiteral("subscribers/create.json"), QStringLiteral("subscribers/destroy.json") };
    // Each name accepts exactly one method: GET-only names with GET, POST-only names with POST;
    // anything else, unknown names included, is 404.
    if (!(getOnly.contains(what) && !post) && !(postOnly.contains(what) && post))
        return HttpResponse::notFound();

    if (what == QLatin1String("list.json") || what == QLatin1String("memberships.json")
        || what == QLatin1String("subscriptions.json")
        || what == QLatin1String("ownerships.json")) {
        // An empty subject gives the user-not-found error.
        const QString who = subject(c);
        if (who.isEmpty())
            return userNotFound();
        QList<const ServiceModel::List*> found;
        for (const ServiceModel::List& l : c.model->lists()) {
            const bool owned = l.ownerId == who;
            const bool subscribed = l.subscribers.contains(who);
            const bool member = l.members.contains(who);
            // list.json takes owned and subscribed lists together; the other three each select a
            // single relation.
            if ((what == QLatin1String("list.json") && (owned || subscribed))
                || (what == QLatin1String("memberships.json") && member)
                || (what == QLatin1String("subscriptions.json") && subscribed)
                || (what == QLatin1String("ownerships.json") && owned))
                found.append(&l);
        }
        QJsonArray array;
        for (const ServiceModel::List* l : found)
            array.append(c.model->renderList(*l, c.viewer));
        // list.json answers a bare array of every match; the other three answer a cursored object.
        if (what == QLatin1String("list.json"))
            return HttpResponse::json(array);
        QJsonObject out;
        // cursorPage works on string ids, so the positions 0 to n-1 are paged as strings and each
        // one returned maps back to the rendered list at that position.
        QStringList indices;
        for (int i = 0; i < array.size(); ++i)
            indices.append(QString::number(i));
        QJsonArray pageLists;
        for (const QString& i : cursorPage(indices, c, 20, &out))
            pageLists.append(array.at(i.toInt()));
        // cursorPage has already written its own fields into out; the page of lists is added next
        // to them.
        out.insert(QStringLiteral("lists"), pageLists);
        return HttpResponse::json(out);
    }

    if (what == QLatin1String("create.json")) {
        if (!c.has("name"))
            return HttpResponse::missingParameter(QStringLiteral("name"));
        ServiceModel::List l;
        // Names are cut to 25 characters before the slug is built from them.
        l.name = c.arg("name").left(25);
        QString slug = l.name.toLower();
        // Example: "My Best List!" lower-cases to "my best list!" and becomes "my-best-list-",
        // since each run of non-word characters turns into one hyphen, trailing ones included.
        slug.replace(QRegularExpression(QStringLiteral("[^\\w]+")), QStringLiteral("-"));
        l.slug = slug;
        l.description = c.arg("description");
        if (c.arg("mode") == QLatin1String("private"))
            l.mode = QStringLiteral("private");
        l.ownerId = c.viewer;
        // The model assigns the id; the list is looked up again by that id so the response renders
        // the stored copy.
        const QString id = c.model->addList(l);
        return HttpResponse::json(
            c.model->renderList(*c.model->list(id, QString(), QString()), c.viewer));
    }

    // Every remaining resource works on one existing list; none found gives 404 code 34.
    ServiceModel::List* l = findList(c);
    if (!l)
        return listNotFound();
    // The user for single-member operations; checked for being empty only where it is needed.
    const QString user = c.model->resolveUser(c.arg("user_id"), c.arg("screen_name"));
    const bool owner = l->ownerId == c.viewer;

    if (what == QLatin1String("show.json"))
        return HttpResponse::json(c.model->renderList(*l, c.viewer));
    if (what == QLatin1String("statuses.json")) {
        QStringList ids;
        // Every tweet whose author is a current member is kept, in model id order, before page
        // picks the requested slice.
        for (const QString& id : c.model->allTweetIds()) {
            if (l->members.contains(c.model->tweet(id)->authorId))
                ids.append(id);
        }
        QJsonArray out;
        ServiceModel::TweetView view;
        // Entities stay on unless include_entities is given and false; extended text only for
        // tweet_mode=extended.
        view.includeEntities = !(c.has("include_entities") && !c.flag("include_entities"));
        view.extended = c.arg("tweet_mode") == QLatin1String("extended");
        for (const QString& id : page(ids, c))
            out.append(c.model->renderTweet(id, c.viewer, view));
        return HttpResponse::json(out);
    }
    if (what == QLatin1String("members.json") || what == QLatin1String("subscribers.json")) {
        QJsonObject out;
        QJsonArray users;
        const QStringList& people
            = what == QLatin1String("members.json") ? l->members : l->subscribers;
        // Users are rendered with their status unless skip_status is set.
        for (const QString& id : cursorPage(people, c, 20, &out))
            users.append(c.model->renderUser(id, c.viewer, !c.flag("skip_status")));
        out.insert(QStringLiteral("users"), users);
        return HttpResponse::json(out);
    }
    if (what == QLatin1String("members/show.json")
        || what == QLatin1String("subscribers/show.json")) {
        const QStringList& people
            = what.startsWith(QLatin1String("members")) ? l->members : l->subscribers;
        // An unresolved user gets the same code 109 as a non-member.
        if (user.isEmpty() || !people.contains(user))
            return notAMember();
        return HttpResponse::json(c.model->renderUser(user, c.viewer, true));
    }
    // Subscribing and unsubscribing act on the viewer and need no ownership; subscribing twice
    // keeps one entry, and unsubscribing a non-subscriber still succeeds.
    if (what == QLatin1String("subscribers/create.json")) {
        if (!l->subscribers.contains(c.viewer))
            l->subscribers.append(c.viewer);
        return HttpResponse::json(c.model->renderList(*l, c.viewer));
    }
    if (what == QLatin1String("subscribers/destroy.json")) {
        l->subscribers.removeAll(c.viewer);
        return HttpResponse::json(c.model->renderList(*l, c.viewer));
    }
    // The rest changes the list: only its owner may.
    if (!owner)
        return HttpResponse::error(
            403, 112, QStringLiteral("You must specify a list that you own."));
    if (what == QLatin1String("update.json")) {
        // Only given fields change; any mode other than private becomes public.
        if (c.has("name"))
            l->name = c.arg("name").left(25);
        if (c.has("description"))
            l->description = c.arg("description");
        if (c.has("mode"))
            l->mode = c.arg("mode") == QLatin1String("private") ? QStringLiteral("private")
                                                                : QStringLiteral("public");
        return HttpResponse::json(c.model->renderList(*l, c.viewer));
    }
    if (what == QLatin1String("destroy.json")) {
        // Rendered before removal, since l points into the container that removeAt changes.
        const QJsonObject before = c.model->renderList(*l, c.viewer);
        const QString id = l->id;
        auto& all = c.model->lists();
        // The list is removed by id, and only its first match.
        for (int i = 0; i < all.size(); ++i) {
            if (all.at(i).id == id) {
                all.removeAt(i);
                break;
            }
        }
        return HttpResponse::json(before);
    }
    if (what == QLatin1String("members/create_all.json")) {
        QStringList added;
        // Comma-separated user_id and screen_name values are merged; unknown ones are skipped and
        // existing members are not added twice. Example: user_id "1,,x" with only 1 known adds 1.
        for (const QString& id : c.arg("user_id").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            if (c.model->hasUser(id.trimmed()))
                added.append(id.trimmed());
        }
        for (const QString& name :
            c.arg("screen_name").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const QString id = c.model->userIdByScreenName(name.trimmed());
            if (!id.isEmpty())
                added.append(id);
        }
        for (const QString& id : added) {
            if (!l->members.contains(id))
                l->members.append(id);
        }
        return HttpResponse::json(c.model->renderList(*l, c.viewer));
    }
    // Single add and remove need a resolved user; create_all, handled above, does not.
    if (user.isEmpty())
        return userNotFound();
    // Adding an existing member succeeds without a duplicate; removing a non-member gets 109.
    if (what == QLatin1String("members/create.json")) {
        if (!l->members.contains(user))
            l->members.append(user);
    } else {
        if (!l->members.contains(user))
            return notAMember();
        l->members.removeAll(user);
    }
    return HttpResponse::json(c.model->renderList(*l, c.viewer));
}

HttpResponse DiscoveryResources::savedSearches(const RequestContext& c)
{
    const QString& r = c.resource;
    QString id;
    // all is the model's container, so appends and removals here change what later requests see.
    auto& all = c.model->savedSearches();
    if (r == QLatin1String("saved_searches/list.json")) {
        if (c.isPost())
            return HttpResponse::notFound();
        QJsonArray out;
        for (const ServiceModel::SavedSearch& s : all) {
            if (s.ownerId == c.viewer)
                out.append(c.model->renderSavedSearch(s));
        }
        return HttpResponse::json(out);
    }
    if (r == QLatin1String("saved_searches/create.json")) {
        if (!c.isPost())
            return HttpResponse::notFound();
        // A query of only spaces counts as missing. The duplicate check compares the raw query, so
        // "a" and " a" are distinct searches.
        if (c.arg("query").trimmed().isEmpty())
            return HttpResponse::missingParameter(QStringLiteral("query"));
        for (const ServiceModel::SavedSearch& s : all) {
            if (s.ownerId == c.viewer && s.query == c.arg("query"))
                return HttpResponse::error(
                    403, 172, QStringLiteral("You have already saved this search."));
        }
        // The new search gets a model id, the viewer as owner and the current UTC time.
        ServiceModel::SavedSearch s { c.model->newId(), c.viewer, c.arg("query"),
            QDateTime::currentDateTimeUtc() };
        all.append(s);
        return HttpResponse::json(c.model->renderSavedSearch(s));
    }
    // show/ID.json (GET) and destroy/ID.json (POST) carry the id in the path, which matchPath
    // writes into id.
    const bool show
        = matchPath(r, QStringLiteral("saved_searches/show/"), QStringLiteral(".json"), &id);
    const bool destroy = !show
        && matchPath(r, QStringLiteral("saved_searches/destroy/"), QStringLiteral(".json"), &id);
    if ((!show && !destroy) || (show && c.isPost()) || (destroy && !c.isPost()))
        return HttpResponse::notFound();
    for (int i = 0; i < all.size(); ++i) {
        // Other users' searches are skipped, so their ids get the same 404 as unknown ones.
        if (all.at(i).id != id || all.at(i).ownerId != c.viewer)
            continue;
        // Rendered before removeAt changes the element at i.
        const QJsonObject out = c.model->renderSavedSearch(all.at(i));
        if (destroy)
            all.removeAt(i);
        return HttpResponse::json(out);
    }
    return HttpResponse::error(404, 34, QStringLiteral("Sorry, that page does not exist."));
}

QJsonObject DiscoveryResources::placeWithUrl(const RequestContext& c, const QString& id)
{
    QJsonObject p = c.model->place(id);
    // The origin's trailing slash is stripped, so an origin ending in "/" with id "abc" gives a
    // url ending "/1.1/geo/id/abc.json" without "//".
    p.insert(QStringLiteral("url"),
        c.model->mediaOrigin().toString(QUrl::StripTrailingSlash) + QStringLiteral("/1.1/geo/id/")
            + id + QStringLiteral(".json"));
    return p;
}

HttpResponse DiscoveryResources::geo(const RequestContext& c)
{
    const QString& r = c.resource;
    QString id;
    if (matchPath(r, QStringLiteral("geo/id/"), QStringLiteral(".json"), &id)) {
        if (c.isPost())
            return HttpResponse::notFound();
        // Unknown place ids get 404 code 34.
        if (!c.model->hasPlace(id))
            return HttpResponse::error(404, 34, QStringLiteral("Sorry, that page does not exist."));
        return HttpResponse::json(placeWithUrl(c, id));
    }
    bool okLat = false;
    bool okLong = false;
    const double lat = c.arg("lat").toDouble(&okLat);
    const double lon = c.arg("long").toDouble(&okLong);
    // Both numbers must parse and lie within ±90 latitude and ±180 longitude: lat 91 fails, lat
    // -90 with long 180 passes.
    const bool hasPoint = okLat && okLong && qAbs(lat) <= 90 && qAbs(lon) <= 180;
    // Wraps place ids in the shared response: each place with its url, an optional token, and
    // every request argument echoed under params. The query type is reverse_geocode for all three
    // searches.
    auto result = [&](const QStringList& ids, const QString& token) {
        QJsonArray places;
        for (const QString& pid : ids)
            places.append(placeWithUrl(c, pid));
        QJsonObject res { { QStringLiteral("places"), places } };
        if (!token.isEmpty())
            res.insert(QStringLiteral("token"), token);
        QJsonObject params;
        for (auto it = c.args.begin(); it != c.args.end(); ++it)
            params.insert(it.key(), it.value());
        return HttpResponse::json(QJsonObject { { QStringLiteral("result"), res },
            { QStringLiteral("query"),
                QJsonObject { { QStringLiteral("params"), params },
                    { QStringLiteral("type"), QStringLiteral("reverse_geocode") } } } });
    };
    if (r == QLatin1String("geo/reverse_geocode.json")) {
        if (c.isPost())
            return HttpResponse::notFound();
        if (!hasPoint)
            return HttpResponse::error(400, 3, QStringLiteral("Invalid coordinates."));
        return result(c.model->placesAt(lat, lon), QString());
    }
    if (r == QLatin1String("geo/search.json")) {
        if (c.isPost())
            return HttpResponse::notFound();
        QStringList ids;
        const QString query = c.arg("query");
        // Places at the point come first, then those whose full_name contains the query
        // case-insensitively, without duplicates; with neither a point nor a query every place is
        // returned.
        if (hasPoint)
            ids = c.model->placesAt(lat, lon);
        for (const QString& pid : c.model->placeIds()) {
            const QString name = c.model->place(pid).value(QStringLiteral("full_name")).toString();
            if (!query.isEmpty() && name.contains(query, Qt::CaseInsensitive) && !ids.contains(pid))
                ids.append(pid);
        }
        if (!hasPoint && query.isEmpty())
            ids = c.model->placeIds();
        return result(ids, QString());
    }
    if (r == QLatin1String("geo/similar_places.json")) {
        if (c.isPost())
            return HttpResponse::notFound();
        // A missing name also gets the invalid-coordinates error.
        if (!hasPoint || !c.has("name"))
            return HttpResponse::error(400, 3, QStringLiteral("Invalid coordinates."));
        QStringList ids;
        for (const QString& pid : c.model->placesAt(lat, lon)) {
            if (c.model->place(pid)
                    .value(QStringLiteral("name"))
                    .toString()
                    .contains(c.arg("name"), Qt::CaseInsensitive))
                ids.append(pid);
        }
        // The token is the hex MD5 of the raw lat, long and name strings joined, so the same three
        // arguments always give the same token.
        const QString token = QString::fromLatin1(QCryptographicHash::hash(
            (c.arg("lat") + c.arg("long") + c.arg("name")).toUtf8(), QCryptographicHash::Md5)
                                                      .toHex());
        return result(ids, token);
    }
    if (r == QLatin1String("geo/place.json")) {
        if (!c.isPost())
            return HttpResponse::notFound();
        // Each of the five keys must be present; the first missing one is named in the error.
        for (const char* key : { "name", "contained_within", "token", "lat", "long" }) {
            if (!c.has(key))
                return HttpResponse::missingParameter(QLatin1String(key));
        }
        if (!hasPoint)
            return HttpResponse::error(400, 3, QStringLiteral("Invalid coordinates."));
        // The parent must be a stored place; its name and country fields are copied into the new
        // one.
        if (!c.model->hasPlace(c.arg("contained_within")))
            return HttpResponse::error(
                400, 44, QStringLiteral("contained_within parameter is invalid."));
        const QJsonObject parent = c.model->place(c.arg("contained_within"));
        // A square 0.002 degrees wide around the point: for lat 10, long 20 the corners run from
        // (19.999, 9.999) to (20.001, 10.001), given as longitude, latitude pairs.
        const double d = 0.001;
        const QJsonArray ring { QJsonArray { lon - d, lat - d }, QJsonArray { lon + d, lat - d },
            QJsonArray { lon + d, lat + d }, QJsonArray { lon - d, lat + d } };
        QJsonObject p {
            { QStringLiteral("name"), c.arg("name") },
            { QStringLiteral("full_name"),
                c.arg("name") + QStringLiteral(", ")
                    + parent.value(QStringLiteral("name")).toString() },
            { QStringLiteral("place_type"), QStringLiteral("poi") },
            { QStringLiteral("country"), parent.value(QStringLiteral("country")) },
            { QStringLiteral("country_code"), parent.value(QStringLiteral("country_code")) },
            { QStringLiteral("attributes"),
                c.has("attribute:street_address")
                    ? QJsonObject { { QStringLiteral("street_address"),
                        c.arg("attribute:street_address") } }
                    : QJsonObject() },
            { QStringLiteral("contained_within"), QJsonArray { parent } },
            { QStringLiteral("bounding_box"),
                QJsonObject { { QStringLiteral("type"), QStringLiteral("Polygon") },
                    { QStringLiteral("coordinates"), QJsonArray { ring } } } },
        };
        // The model stores the place and returns its new id, which the response renders with its
        // url.
        const QString id = c.model->addPlace(p);
        return HttpResponse::json(placeWithUrl(c, id));
    }
    return HttpResponse::notFound();
}

HttpResponse DiscoveryResources::helpConfiguration()
{
    // Builds one photo size entry from width, height and resize mode.
    auto size = [](int w, int h, const char* resize) {
        return QJsonObject { { QStringLiteral("w"), w }, { QStringLiteral("h"), h },
            { QStringLiteral("resize"), QLatin1String(resize) } };
    };
    QJsonArray paths;
    for (const char* p : { "about", "account", "accounts", "activity", "all", "announcements",
             "anywhere", "api_rules", "api_terms", "apirules", "apps", "auth", "badges", "blog",
             "business", "buttons", "contacts", "devices", "direct_messages", "download",
             "downloads", "favorites", "followers", "following", "friends", "help", "home", "i",
             "inbox", "invitations", "jobs", "login", "logout", "me", "mentions", "messages",
             "oauth", "privacy", "search", "settings", "signup", "tos", "widgets" })
        paths.append(QLatin1String(p));
    // Every value is constant; no model state or request argument is read.
    return HttpResponse::json(QJsonObject {
        { QStringLiteral("dm_text_character_limit"), 10000 },
        { QStringLiteral("characters_reserved_per_media"), 24 },
        { QStringLiteral("max_media_per_upload"), 1 },
        { QStringLiteral("non_username_paths"), paths },
        { QStringLiteral("photo_size_limit"), 3145728 },
        { QStringLiteral("photo_sizes"),
            QJsonObject { { QStringLiteral("thumb"), size(150, 150, "crop") },
                { QStringLiteral("small"), size(340, 480, "fit") },
                { QStringLiteral("medium"), size(600, 1200, "fit") },
                { QStringLiteral("large"), size(1024, 2048, "fit") } } },
        { QStringLiteral("short_url_length"), 23 },
        { QStringLiteral("short_url_length_https"), 23 },
    });
}
