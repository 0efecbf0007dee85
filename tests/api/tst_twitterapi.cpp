// The endpoint catalogue against the local service: what each call sends, what it
// refuses, and which signal brings its result back with which arguments.

#include "apirecorder.h"
#include "localservice.h"
#include "twitterapi.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <functional>

namespace {

using Args = QMap<QString, QString>;
using Call = std::function<bool(Tw::TwitterApi&, int*)>;

// Every JSON reply of the table: a 20-digit id in both forms and a float.
const QByteArray kJsonBody = "[{\"id\":12345678901234567890,\"id_str\":\"12345678901234567890\","
                             "\"ratio\":2.50,\"text\":\"caf\\u00e9 \xe2\x9c\x93\"}]";
// Sixteen bytes built with an explicit length because they contain NUL bytes that would end a C
// string early. The tests serve them as image/png wherever a picture is expected.
const QByteArray kPicture = QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);

// The decoded form of kJsonBody as the API emits it. Both ids come out as the same string, so no
// digit of the 20-digit id is lost, and 2.50 comes out as the string 2.5.
QVariantList expectedList()
{
    QVariantMap item;
    item.insert(QStringLiteral("id"), QStringLiteral("12345678901234567890"));
    item.insert(QStringLiteral("id_str"), QStringLiteral("12345678901234567890"));
    item.insert(QStringLiteral("ratio"), QStringLiteral("2.5"));
    item.insert(QStringLiteral("text"), QString::fromUtf8("caf\xc3\xa9 \xe2\x9c\x93"));
    return { item };
}

// Maps as text, so that a failed comparison shows both sides.
QString describe(const Args& map)
{
    QStringList pairs;
    // QMap iterates in key order, so the same map always gives the same text.
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        pairs << it.key() + QLatin1Char('=') + it.value();
    return pairs.join(QLatin1String("&"));
}

// The parameters of a request as the service reads them: query items, and the items of a
// form-encoded body.
Args parameters(const LocalService::Request& request)
{
    // Starts from the query items and adds body pairs only for a form-encoded content type, so a
    // multipart body adds nothing. A pair without '=' gets an empty value. Plus signs become
    // spaces before percent-decoding, following the form rule, so a literal '+' has to arrive as
    // %2B. Example: the body a=1&b=x+y%2B gives a=1 and b="x y+". QMap::insert keeps the last
    // value of a repeated name.
    QList<QPair<QByteArray, QByteArray>> items = request.encodedQueryItems;
    if (request.headers.value("content-type").startsWith("application/x-www-form-urlencoded")) {
        for (const QByteArray& part : request.body.split('&')) {
            if (part.isEmpty())
                continue;
            const int eq = part.indexOf('=');
            items.append({ part.left(eq), eq < 0 ? QByteArray() : part.mid(eq + 1) });
        }
    }
    Args result;
    for (const auto& item : items) {
        QByteArray name = item.first;
        QByteArray value = item.second;
        result.insert(QUrl::fromPercentEncoding(name.replace('+', ' ')),
            QUrl::fromPercentEncoding(value.replace('+', ' ')));
    }
    return result;
}

// How the result signal's map argument must look. None: the signal carries no map. Sent: the
// parameters as they arrive. Original: the caller's map unchanged, even where one value moved into
// the path. Empty: a map with no entries.
enum class MapArg { None, Sent, Original, Empty };

// One row of the catalogue: the call to make, the request it must produce and the signal that must
// bring its result back.
struct Case {
    QByteArray name;
    Call call;
    QByteArray method;
    QByteArray path; // as it arrives, without the query
    Args query; // decoded query items as they arrive
    // Whether the request must carry an authorization header whose signature the local service
    // accepts.
    bool isSigned;
    QByteArray signal; // the result signal
    int kind; // the request kind it carries, -1 when none
    MapArg map;
    Args caller; // the caller's map (for MapArg::Original)
    // The reply the local service gives; picture cases replace it with kPicture.
    QByteArray body = kJsonBody;
};

// Builds a map from UTF-8 literal pairs.
Args args(std::initializer_list<std::pair<const char*, const char*>> pairs)
{
    Args result;
    for (const auto& pair : pairs)
        result.insert(QString::fromUtf8(pair.first), QString::fromUtf8(pair.second));
    return result;
}

// Builds the catalogue. avatar is the local service's address for the account's picture, which the
// profile-image case fetches directly.
QVector<Case> cases(const QUrl& avatar)
{
    QVector<Case> c;
    using T = Tw::TwitterApi;
    // The parameter order differs from the field order of Case: caller comes second here but last
    // in Case, and body keeps its default.
    auto add = [&c](QByteArray name, Args caller, Call call, QByteArray method, QByteArray path,
                   Args query, bool isSigned, QByteArray signal, int kind, MapArg map) {
        c.append({ name, call, method, path, query, isSigned, signal, kind, map, caller });
    };

    // Tweets.
    {
        // id goes into the path, so only trim_user remains in the query, while the signal returns
        // the caller's whole map, id included.
        const Args a = args({ { "id", "123" }, { "trim_user", "true" } });
        add(
            "retrieveStatus", a, [a](T& api, int* id) { return api.retrieveStatus(a, id); }, "GET",
            "/1.1/statuses/show/123.json", args({ { "trim_user", "true" } }), true,
            "statusRetrieved", -1, MapArg::Original);
    }
    {
        // Non-ASCII bytes, '&', '=', '+' and '%' in the status must survive form encoding and
        // arrive as one parameter with the same value.
        const Args a = args({ { "status", "h\xc3\xa9llo & w=rld+%" }, { "lat", "1.5" } });
        add(
            "writeStatus", a, [a](T& api, int* id) { return api.writeStatus(a, id); }, "POST",
            "/1.1/statuses/update.json", a, true, "statusWritten", -1, MapArg::None);
    }
    {
        // Both calls put id into the path and send no parameters at all.
        const Args a = args({ { "id", "55" } });
        add(
            "deleteStatus", a, [a](T& api, int* id) { return api.deleteStatus(a, id); }, "POST",
            "/1.1/statuses/destroy/55.json", Args(), true, "statusDeleted", -1, MapArg::Original);
        add(
            "retweetStatus", a, [a](T& api, int* id) { return api.retweetStatus(a, id); }, "POST",
            "/1.1/statuses/retweet/55.json", Args(), true, "statusRetweeted", -1, MapArg::Original);
    }

    // Timelines: the map as sent comes back.
    {
        // kind is the number the signal carries. The friends timeline is served by the home path
        // with the same kind 1, and retweeted-by-me by the user path with kind 5.
        const Args a = args({ { "count", "5" } });
        const struct {
            const char* name;
            TimelineType::TimelineType type;
            const char* path;
            int kind;
        } timelines[] = {
            { "home", TimelineType::HomeTimeline, "/1.1/statuses/home_timeline.json", 1 },
            { "friends as home", TimelineType::FriendsTimeline, "/1.1/statuses/home_timeline.json",
                1 },
            { "user", TimelineType::UserTimeline, "/1.1/statuses/user_timeline.json", 3 },
            { "mentions", TimelineType::MentionsTimeline, "/1.1/statuses/mentions_timeline.json",
                4 },
            { "retweeted by me", TimelineType::RetweetedByMe, "/1.1/statuses/user_timeline.json",
                5 },
            { "retweets of me", TimelineType::RetweetsOfMe, "/1.1/statuses/retweets_of_me.json",
                7 },
        };
        for (const auto& t : timelines) {
            // Copied into a local so the lambda can capture it by value; the table goes out of
            // scope when this block ends.
            const auto type = t.type;
            add(
                QByteArray("timeline ") + t.name, a,
                [a, type](T& api, int* id) { return api.retrieveTimelineData(type, a, id); }, "GET",
                t.path, a, true, "timelineDataRetrieved", t.kind, MapArg::Sent);
        }
    }

    // Direct messages.
    {
        const Args a = args({ { "count", "2" } });
        add(
            "direct messages", a,
            [a](T& api, int* id) {
                return api.retrieveDirectMessage(DirectMessageType::DirectMessages, a, id);
            },
            "GET", "/1.1/direct_messages.json", a, true, "directMessagesRetrieved", 0,
            MapArg::Original);
        add(
            "direct messages sent", a,
            [a](T& api, int* id) {
                return api.retrieveDirectMessage(DirectMessageType::DirectMessagesSent, a, id);
            },
            "GET", "/1.1/direct_messages/sent.json", a, true, "directMessagesRetrieved", 1,
            MapArg::Original);
        // Sending a message needs both text and a recipient; the result signal carries no map.
        const Args w = args({ { "text", "hi there" }, { "screen_name", "bob" } });
        add(
            "writeDirectMessage", w, [w](T& api, int* id) { return api.writeDirectMessage(w, id); },
            "POST", "/1.1/direct_messages/new.json", w, true, "directMessageWritten", -1,
            MapArg::None);
        const Args x = args({ { "id", "9" } });
        add(
            "deleteDirectMessage", x,
            [x](T& api, int* id) { return api.deleteDirectMessage(x, id); }, "POST",
            "/1.1/direct_messages/destroy.json", x, true, "directMessageDeleted", -1,
            MapArg::Original);
    }

    // Users.
    {
        // query is what arrives beside the path. For the slug kind, slug moves into the path and
        // only lang remains. The expected kind is the enumeration value itself.
        const struct {
            const char* name;
            UserType::UserType type;
            Args args;
            const char* path;
            Args query;
        } users[] = {
            { "user show", UserType::UserShow, args({ { "screen_name", "bob" } }),
                "/1.1/users/show.json", args({ { "screen_name", "bob" } }) },
            { "user lookup", UserType::UserLookup, args({ { "user_id", "1,2" } }),
                "/1.1/users/lookup.json", args({ { "user_id", "1,2" } }) },
            { "user search", UserType::UserSearch, args({ { "q", "a b" } }),
                "/1.1/users/search.json", args({ { "q", "a b" } }) },
            { "user suggestions", UserType::UserSuggestions, Args(), "/1.1/users/suggestions.json",
                Args() },
            { "user suggestions slug", UserType::UserSuggestionsSlug,
                args({ { "slug", "sports" }, { "lang", "en" } }),
                "/1.1/users/suggestions/sports.json", args({ { "lang", "en" } }) },
        };
        for (const auto& u : users) {
            const auto type = u.type;
            const Args a = u.args;
            add(
                u.name, a, [a, type](T& api, int* id) { return api.retrieveUserData(type, a, id); },
                "GET", u.path, u.query, true, "userDataRetrieved", int(type), MapArg::Original);
        }
        // The picture is fetched, unsigned, from the url given among the arguments. Every
        // argument, url included, still arrives as a query item, and the signal starts with
        // screen_name and size, which the end of catalogue() checks.
        const Args p = args({ { "screen_name", "bob" }, { "size", "bigger" } });
        Args withUrl = p;
        withUrl.insert(QStringLiteral("url"), avatar.toString());
        add(
            "profile image", withUrl,
            [withUrl](T& api, int* id) {
                return api.retrieveUserData(UserType::ProfileImage, withUrl, id);
            },
            "GET", avatar.path().toUtf8(), withUrl, false, "profileImageReceived", -1,
            MapArg::None);
        // c.last() is the case just added; its reply is the picture bytes.
        c.last().body = kPicture;
    }

    // Search: the result carries no arguments.
    {
        // searchCompleted always carries an empty map, whatever was sent.
        const Args a = args({ { "q", "#qt" } });
        add(
            "search users", a,
            [a](T& api, int* id) { return api.searchResources(a, id, SearchType::SearchUsers); },
            "GET", "/1.1/users/search.json", a, true, "searchCompleted", 0, MapArg::Empty);
        add(
            "search tweets", a,
            [a](T& api, int* id) { return api.searchResources(a, id, SearchType::SearchTweets); },
            "GET", "/1.1/search/tweets.json", a, true, "searchCompleted", 1, MapArg::Empty);
    }

    // Social graph, favourites, blocks.
    {
        const Args s = args({ { "screen_name", "bob" } });
        add(
            "friend ids", s,
            [s](T& api, int* id) {
                return api.retrieveFaFData(FriendsFollowersType::FriendsIds, s, id);
            },
            "GET", "/1.1/friends/ids.json", s, true, "FaFRetrieved", 0, MapArg::Sent);
        // Follower ids take user_id and cursor as sent, and the signal returns them as they
        // arrived.
        const Args u = args({ { "user_id", "5" }, { "cursor", "-1" } });
        add(
            "follower ids", u,
            [u](T& api, int* id) {
                return api.retrieveFaFData(FriendsFollowersType::FollowersIds, u, id);
            },
            "GET", "/1.1/followers/ids.json", u, true, "FaFRetrieved", 1, MapArg::Sent);
        const Args f = args({ { "source_screen_name", "a" }, { "target_screen_name", "b" } });
        add(
            "friendshipExists", f, [f](T& api, int* id) { return api.friendshipExists(f, id); },
            "GET", "/1.1/friendships/show.json", f, true, "friendshipFetched", -1,
            MapArg::Original);
        add(
            "createFriendship", s, [s](T& api, int* id) { return api.createFriendship(s, id); },
            "POST", "/1.1/friendships/create.json", s, true, "friendshipCreated", -1,
            MapArg::Original);
        add(
            "destroyFriendship", s, [s](T& api, int* id) { return api.destroyFriendship(s, id); },
            "POST", "/1.1/friendships/destroy.json", s, true, "friendshipDestroyed", -1,
            MapArg::Original);
        const Args fav = args({ { "user_id", "77" }, { "count", "3" } });
        add(
            "favorites of a user", fav,
            [fav](T& api, int* id) { return api.retrieveFavorites(fav, id); }, "GET",
            "/1.1/favorites/list.json", fav, true, "favoritesRetrieved", -1, MapArg::Original);
        // With no arguments, the favourites of the account itself are requested.
        add(
            "favorites", Args(), [](T& api, int* id) { return api.retrieveFavorites(Args(), id); },
            "GET", "/1.1/favorites/list.json", Args(), true, "favoritesRetrieved", -1,
            MapArg::Original);
        const Args i = args({ { "id", "5" } });
        add(
            "createFavorite", i, [i](T& api, int* id) { return api.createFavorite(i, id); }, "POST",
            "/1.1/favorites/create.json", i, true, "favoriteCreated", -1, MapArg::Original);
        add(
            "destroyFavorite", i, [i](T& api, int* id) { return api.destroyFavorite(i, id); },
            "POST", "/1.1/favorites/destroy.json", i, true, "favoriteDestroyed", -1,
            MapArg::Original);
        // stringify_ids=true is added although the caller gives nothing, and the signal carries no
        // map.
        add(
            "blocked ids", Args(), [](T& api, int* id) { return api.retrieveBlockedIdsList(id); },
            "GET", "/1.1/blocks/ids.json", args({ { "stringify_ids", "true" } }), true,
            "blockedIdsList", -1, MapArg::None);
        const Args cur = args({ { "cursor", "-1" } });
        add(
            "blocked users", cur,
            [cur](T& api, int* id) { return api.retrieveBlockedUsersList(cur, id); }, "GET",
            "/1.1/blocks/list.json", cur, true, "blockedUsersList", -1, MapArg::Original);
        add(
            "createBlock", s, [s](T& api, int* id) { return api.createBlock(s, id); }, "POST",
            "/1.1/blocks/create.json", s, true, "blockCreated", -1, MapArg::Original);
        add(
            "destroyBlock", s, [s](T& api, int* id) { return api.destroyBlock(s, id); }, "POST",
            "/1.1/blocks/destroy.json", s, true, "blockDestroyed", -1, MapArg::Original);
    }

    // Lists: every kind, with arguments that meet every requirement.
    {
        struct ListKind {
            const char* file;
            const char* verb;
        };
        // Indexed by the kind's number.
        static const ListKind kinds[] = { { "list", "GET" }, { "memberships", "GET" },
            { "subscriptions", "GET" }, { "show", "GET" }, { "statuses", "GET" },
            { "create", "POST" }, { "update", "POST" }, { "destroy", "POST" }, { "members", "GET" },
            { "members/show", "GET" }, { "members/create", "POST" },
            { "members/create_all", "POST" }, { "members/destroy", "POST" },
            { "subscribers", "GET" }, { "subscribers/show", "GET" },
            { "subscribers/create", "POST" }, { "subscribers/destroy", "POST" } };
        // One map holding list_id, screen_name and name meets every kind's required keys, so every
        // kind from 0 to 16 goes out and returns the map as it arrived.
        const Args a = args({ { "list_id", "3" }, { "screen_name", "bob" }, { "name", "n" } });
        // 16 is the last index of the 17-entry table; kind 18 is among the refusals.
        for (int kind = 0; kind <= 16; ++kind) {
            const auto type = ListType::ListType(kind);
            const ListKind& k = kinds[kind];
            add(
                QByteArray("lists ") + k.file, a,
                [a, type](T& api, int* id) { return api.retrieveListData(type, a, id); }, k.verb,
                QByteArray("/1.1/lists/") + k.file + ".json", a, true, "listsRetrieved", kind,
                MapArg::Sent);
        }
        // members/show accepts a user key alone, while subscribers/show with only a user is
        // refused in refusalCases.
        const Args m = args({ { "screen_name", "bob" } });
        add(
            "lists members/show with a user key only", m,
            [m](T& api, int* id) {
                return api.retrieveListData(ListType::ListsMembersShow, m, id);
            },
            "GET", "/1.1/lists/members/show.json", m, true, "listsRetrieved", 9, MapArg::Sent);
    }

    // Trends, saved searches, geo.
    {
        // Only the TopTen kind is served; it needs id and returns kind 4 with the map as sent.
        const Args t = args({ { "id", "1" }, { "exclude", "hashtags" } });
        add(
            "trends", t,
            [t](T& api, int* id) { return api.retrieveTrendsData(TrendType::TopTen, t, id); },
            "GET", "/1.1/trends/place.json", t, true, "trendsRetrieved", 4, MapArg::Sent);
        // The saved-search signal carries no map. show and destroy put id into the path and send
        // nothing else.
        add(
            "saved searches", Args(),
            [](T& api, int* id) {
                return api.retrieveSavedSearch(SSType::SavedSearchesList, Args(), id);
            },
            "GET", "/1.1/saved_searches/list.json", Args(), true, "savedSearchCompleted", 0,
            MapArg::None);
        const Args i = args({ { "id", "9" } });
        add(
            "saved search show", i,
            [i](T& api, int* id) {
                return api.retrieveSavedSearch(SSType::SavedSearchShow, i, id);
            },
            "GET", "/1.1/saved_searches/show/9.json", Args(), true, "savedSearchCompleted", 1,
            MapArg::None);
        const Args q = args({ { "query", "qt quick" } });
        add(
            "saved search create", q,
            [q](T& api, int* id) {
                return api.retrieveSavedSearch(SSType::SavedSearchCreate, q, id);
            },
            "POST", "/1.1/saved_searches/create.json", q, true, "savedSearchCompleted", 2,
            MapArg::None);
        add(
            "saved search destroy", i,
            [i](T& api, int* id) {
                return api.retrieveSavedSearch(SSType::SavedSearchDestroy, i, id);
            },
            "POST", "/1.1/saved_searches/destroy/9.json", Args(), true, "savedSearchCompleted", 3,
            MapArg::None);

        // For the id kind, place_id goes into the path and also stays among the query items.
        const Args g0 = args({ { "place_id", "df51dec6f4ee2b2c" } });
        // Place creation needs all of these; leaving out token is refused in refusalCases.
        const Args g1 = args({ { "name", "Cafe" }, { "contained_within", "247f43d441defc03" },
            { "token", "t0k" }, { "lat", "37.7" }, { "long", "-122.4" } });
        const Args g2 = args({ { "lat", "37.7" }, { "long", "-122.4" } });
        const Args g4 = args({ { "lat", "37.7" }, { "long", "-122.4" }, { "name", "Cafe" } });
        const struct {
            const char* name;
            Args args;
            const char* method;
            const char* path;
        } geo[] = {
            { "geo id", g0, "GET", "/1.1/geo/id/df51dec6f4ee2b2c.json" },
            { "geo place", g1, "POST", "/1.1/geo/place.json" },
            { "geo reverse", g2, "GET", "/1.1/geo/reverse_geocode.json" },
            { "geo search", Args(), "GET", "/1.1/geo/search.json" },
            { "geo similar", g4, "GET", "/1.1/geo/similar_places.json" },
        };
        // Geo kinds 0 to 4 in table order; kind 5 is refused with a warning.
        for (int kind = 0; kind < 5; ++kind) {
            const Args a = geo[kind].args;
            const auto type = GeoType::GeoType(kind);
            add(
                geo[kind].name, a,
                [a, type](T& api, int* id) { return api.retrieveGeoData(type, a, id); },
                geo[kind].method, geo[kind].path, a, true, "geoRetrieved", kind, MapArg::Sent);
        }
    }

    // Account, help, legal.
    {
        // image marks the two upload kinds, which receive kPicture as their fourth argument; the
        // others get an empty array.
        const struct {
            const char* name;
            Args args;
            const char* method;
            const char* path;
            bool image;
        } account[] = {
            { "update profile", args({ { "name", "Bob" } }), "POST",
                "/1.1/account/update_profile.json", false },
            { "update profile image", Args(), "POST", "/1.1/account/update_profile_image.json",
                true },
            { "update background image", args({ { "tile", "true" } }), "POST",
                "/1.1/account/update_profile_background_image.json", true },
            { "update colors", args({ { "profile_link_color", "0000ff" } }), "POST",
                "/1.1/account/update_profile_colors.json", false },
            { "update delivery device", args({ { "device", "none" } }), "POST",
                "/1.1/account/update_delivery_device.json", false },
            { "rate limit status", Args(), "GET", "/1.1/application/rate_limit_status.json",
                false },
            { "verify credentials", args({ { "skip_status", "1" } }), "GET",
                "/1.1/account/verify_credentials.json", false },
        };
        for (int kind = 0; kind < 7; ++kind) {
            const Args a = account[kind].args;
            const auto type = AccountType::AccountType(kind);
            const QByteArray image = account[kind].image ? kPicture : QByteArray();
            add(
                account[kind].name, a,
                [a, type, image](
                    T& api, int* id) { return api.retrieveAccountData(type, a, id, image); },
                account[kind].method, account[kind].path, a, true, "retrievedAccount", kind,
                MapArg::None);
        }
        // Only kind 0 of help is served; kind 1 is refused.
        add(
            "help configuration", Args(),
            [](T& api, int* id) { return api.help(HelpType::HelpConfiguration, Args(), id); },
            "GET", "/1.1/help/configuration.json", Args(), true, "helpRetrieved", 0, MapArg::Sent);
        const Args l = args({ { "lang", "en" } });
        add(
            "legal tos", l,
            [l](T& api, int* id) { return api.retrieveLegalData(LegalType::LegalTos, l, id); },
            "GET", "/1.1/legal/tos.json", l, true, "LegalRetrieved", 0, MapArg::Sent);
        add(
            "legal privacy", l,
            [l](T& api, int* id) { return api.retrieveLegalData(LegalType::LegalPrivacy, l, id); },
            "GET", "/1.1/legal/privacy.json", l, true, "LegalRetrieved", 1, MapArg::Sent);
    }

    // Media post: the text travels in the body, nothing in the query.
    {
        // The status travels in a multipart body, so parameters() finds neither query nor form
        // items; mediaPostParts checks the parts themselves.
        const Args a = args({ { "status", "look" } });
        add(
            "status with media", a,
            [a](T& api, int* id) {
                // Keyed by file name.
                QMap<QString, QByteArray> media;
                media.insert(QStringLiteral("cat.png"), kPicture);
                return api.postStatusWithMedia(a, id, media);
            },
            "POST", "/1.1/statuses/update_with_media.json", Args(), true, "postedStatusWithMedia",
            -1, MapArg::None);
    }
    return c;
}

} // namespace

class TestTwitterApi : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void catalogue_data();
    void catalogue();
    void refusals();

    void pathArguments_data();
    void pathArguments();

    void linkShortening_data();
    void linkShortening();
    void sharedImage_data();
    void sharedImage();
    void mediaPostParts();
    void queryIdsAdvance();

private:
    // Uses the local service's credentials so that request signatures validate there, and is
    // parented to the test object.
    Tw::TwitterApi* newApi()
    {
        return new Tw::TwitterApi(LocalService::accessToken(), LocalService::accessTokenSecret(),
            LocalService::consumerKey(), LocalService::consumerSecret(), LocalService::accountId(),
            this);
    }

    LocalService m_service;
    // Temporary cache base, exported as XDG_CACHE_HOME, so picture files land under a path the
    // tests know.
    QTemporaryDir m_cache;
    QVector<Case> m_cases;
    Tw::TwitterApi* m_api = nullptr;
};

void TestTwitterApi::initTestCase()
{
    registerApiMetaTypes();
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    m_service.exportEnvironment(true);
    QVERIFY(m_cache.isValid());
    // Set before any API exists; sharedImage expects files under this path followed by
    // /data/twitter/.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cache.path()));
    // Built once, after the service has started, because the avatar address depends on it.
    m_cases = cases(m_service.avatarUrl(LocalService::accountId()));
}

void TestTwitterApi::init()
{
    // Faults and recorded requests are reset before each test function, so request counts start at
    // zero.
    m_service.clearFaults();
    m_service.clearRequests();
    m_api = newApi();
    // Each call sends exactly the arguments of its case; the tweet form that requests of
    // tweets add is checked with the client (tst_wholetweets).
    m_api->setExtendedTweets(false);
}

void TestTwitterApi::cleanup()
{
    delete m_api;
    m_api = nullptr;
}

void TestTwitterApi::catalogue_data()
{
    QTest::addColumn<int>("row");
    for (int i = 0; i < m_cases.size(); ++i)
        QTest::newRow(m_cases[i].name.constData()) << i;
}

void TestTwitterApi::catalogue()
{
    QFETCH(int, row);
    const Case& c = m_cases[row];
    // Queues the reply for the next request to this path; only the picture body is served as
    // image/png.
    m_service.rawNext(
        c.path, c.body, c.body == kPicture ? "image/png" : "application/json; charset=utf-8");
    // Created before the call so that no emission can be missed.
    ApiRecorder recorder(m_api);

    // Starts at -7 so the check below proves the call wrote an id.
    int queryId = -7;
    QVERIFY(c.call(*m_api, &queryId));
    QVERIFY(queryId >= 0);

    // The request as it arrived.
    QTRY_COMPARE_WITH_TIMEOUT(m_service.requestCount(c.path), 1, 5000);
    const LocalService::Request request = m_service.lastRequest(c.path);
    QCOMPARE(request.method, c.method);
    QCOMPARE(describe(parameters(request)), describe(c.query));
    // Signed cases must carry the header and a valid signature; unsigned ones must carry no
    // header.
    QCOMPARE(request.headers.contains("authorization"), c.isSigned);
    if (c.isSigned)
        QVERIFY(request.signatureValid);

    // Exactly one signal, the right one, with the right arguments.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.count(), 1, 5000);
    const Emission e = recorder.all().first();
    QCOMPARE(e.name, c.signal);
    // Every result signal in the table ends with the query id.
    QCOMPARE(e.args.last().toInt(), queryId);
    int kindSeen = -1;
    bool listSeen = false;
    bool mapSeen = false;
    // Classifies each argument before the id by its type. A scoped type name at position 0 marks
    // the kind enumeration. A QVariantList is the decoded reply, a string map is checked against
    // c.map, and a byte array is the raw body.
    for (int i = 0; i < e.args.size() - 1; ++i) {
        const QVariant& arg = e.args.at(i);
        const QByteArray type = arg.typeName();
        if (i == 0 && type.contains("::")) {
            kindSeen = arg.toInt();
        } else if (arg.userType() == QMetaType::QVariantList) {
            QCOMPARE(arg.toList(), expectedList());
            listSeen = true;
        } else if (arg.userType() == qMetaTypeId<Args>()) {
            mapSeen = true;
            const Args seen = arg.value<Args>();
            switch (c.map) {
            case MapArg::Sent:
                QCOMPARE(describe(seen), describe(c.query));
                break;
            case MapArg::Original:
                QCOMPARE(describe(seen), describe(c.caller));
                break;
            case MapArg::Empty:
                QCOMPARE(describe(seen), QString());
                break;
            case MapArg::None:
                // QFAIL ends the test function here.
                QFAIL("signal carries an unexpected map");
            }
        } else if (arg.userType() == QMetaType::QByteArray) {
            QCOMPARE(arg.toByteArray(), c.body);
        }
    }
    QCOMPARE(kindSeen, c.kind);
    QCOMPARE(mapSeen, c.map != MapArg::None);
    // The write and delete results for tweets and messages carry no list even with a JSON reply;
    // every other JSON reply must arrive decoded as expectedList().
    QCOMPARE(listSeen,
        c.body == kJsonBody && c.signal != "statusWritten" && c.signal != "statusDeleted"
            && c.signal != "directMessageWritten" && c.signal != "directMessageDeleted");
    if (c.signal == "profileImageReceived") {
        QCOMPARE(e.args.at(0).toString(), QStringLiteral("bob"));
        QCOMPARE(e.args.at(1).toString(), QStringLiteral("bigger"));
    }
}

namespace {

// warning is the text of the warning the call must print, or null when it refuses silently.
struct Refusal {
    const char* name;
    Call call;
    const char* warning;
};

// Each call lacks a required argument, passes arguments where none are allowed, uses a deprecated,
// cache-only or unserved kind, or names a picture file that would leave its folder. Every call
// must return false.
QVector<Refusal> refusalCases()
{
    using T = Tw::TwitterApi;
    const Args none;
    const Args x = args({ { "x", "1" } });
    const Args name = args({ { "screen_name", "bob" } });
    const Args list = args({ { "list_id", "3" } });
    // A page address that no supported picture service recognises.
    const Args image = args({ { "image_url", "http://example.com/page" } });
    return {
        { "status without id", [=](T& a, int* q) { return a.retrieveStatus(x, q); }, nullptr },
        { "write empty", [=](T& a, int* q) { return a.writeStatus(none, q); }, nullptr },
        { "write without status", [=](T& a, int* q) { return a.writeStatus(x, q); }, nullptr },
        { "delete empty", [=](T& a, int* q) { return a.deleteStatus(none, q); }, nullptr },
        { "retweet without id", [=](T& a, int* q) { return a.retweetStatus(name, q); }, nullptr },
        { "public timeline",
            [=](T& a, int* q) {
                return a.retrieveTimelineData(TimelineType::PublicTimeline, x, q);
            },
            "Deprecated use of PublicTimeline" },
        { "retweeted to me",
            [=](T& a, int* q) { return a.retrieveTimelineData(TimelineType::RetweetedToMe, x, q); },
            "Deprecated use of retweeted_to_me" },
        { "cache-only timeline",
            [=](T& a, int* q) { return a.retrieveTimelineData(TimelineType::DmSent, x, q); },
            nullptr },
        // Kinds beyond the served ones, only where the enumeration can hold the value:
        // making a value outside its range is undefined behaviour on the caller's side.
        { "timeline out of range",
            [=](T& a, int* q) {
                return a.retrieveTimelineData(TimelineType::TimelineType(15), x, q);
            },
            nullptr },
        { "message without recipient",
            [=](T& a, int* q) {
                return a.writeDirectMessage(args({ { "text", "t" } }), q);
            },
            nullptr },
        { "message without text", [=](T& a, int* q) { return a.writeDirectMessage(name, q); },
            nullptr },
        { "delete message empty", [=](T& a, int* q) { return a.deleteDirectMessage(none, q); },
            nullptr },
        { "user show without user",
            [=](T& a, int* q) { return a.retrieveUserData(UserType::UserShow, x, q); }, nullptr },
        { "user lookup without user",
            [=](T& a, int* q) { return a.retrieveUserData(UserType::UserLookup, none, q); },
            nullptr },
        { "user search without q",
            [=](T& a, int* q) { return a.retrieveUserData(UserType::UserSearch, name, q); },
            nullptr },
        { "suggestions with arguments",
            [=](T& a, int* q) { return a.retrieveUserData(UserType::UserSuggestions, x, q); },
            nullptr },
        { "suggestions slug without slug",
            [=](T& a, int* q) { return a.retrieveUserData(UserType::UserSuggestionsSlug, x, q); },
            nullptr },
        { "profile image without url",
            [=](T& a, int* q) { return a.retrieveUserData(UserType::ProfileImage, name, q); },
            nullptr },
        { "user kind 6",
            [=](T& a, int* q) { return a.retrieveUserData(UserType::UserType(6), name, q); },
            nullptr },
        { "friend ids without user",
            [=](T& a, int* q) { return a.retrieveFaFData(FriendsFollowersType::FriendsIds, x, q); },
            nullptr },
        { "lists list without user",
            [=](T& a, int* q) { return a.retrieveListData(ListType::ListsList, list, q); },
            nullptr },
        { "lists show without list",
            [=](T& a, int* q) { return a.retrieveListData(ListType::ListsShow, name, q); },
            nullptr },
        { "lists subscribers/show with a user only",
            [=](T& a, int* q) {
                return a.retrieveListData(ListType::ListsSubscribersShow, name, q);
            },
            nullptr },
        { "lists members/show without list or user",
            [=](T& a, int* q) { return a.retrieveListData(ListType::ListsMembersShow, x, q); },
            nullptr },
        { "lists members/create without user",
            [=](T& a, int* q) { return a.retrieveListData(ListType::ListsMembersCreate, list, q); },
            nullptr },
        { "lists create without name",
            [=](T& a, int* q) { return a.retrieveListData(ListType::ListsCreate, list, q); },
            nullptr },
        { "lists kind 18",
            [=](T& a, int* q) { return a.retrieveListData(ListType::ListType(18), list, q); },
            nullptr },
        { "trends other kind",
            [=](T& a, int* q) {
                return a.retrieveTrendsData(TrendType::Trends0, args({ { "id", "1" } }), q);
            },
            "Only TrendType::TopTen is supported" },
        { "trends without id",
            [=](T& a, int* q) { return a.retrieveTrendsData(TrendType::TopTen, x, q); },
            "Mandatory argument 'id' is missed" },
        { "saved searches with arguments",
            [=](T& a, int* q) { return a.retrieveSavedSearch(SSType::SavedSearchesList, x, q); },
            nullptr },
        { "saved search show without id",
            [=](T& a, int* q) { return a.retrieveSavedSearch(SSType::SavedSearchShow, x, q); },
            nullptr },
        { "saved search create without query",
            [=](T& a, int* q) { return a.retrieveSavedSearch(SSType::SavedSearchCreate, x, q); },
            nullptr },
        { "saved search destroy without id",
            [=](T& a, int* q) { return a.retrieveSavedSearch(SSType::SavedSearchDestroy, x, q); },
            nullptr },
        { "geo id without place",
            [=](T& a, int* q) { return a.retrieveGeoData(GeoType::GeoId, x, q); }, nullptr },
        { "geo place without token",
            [=](T& a, int* q) {
                return a.retrieveGeoData(GeoType::GeoPlace,
                    args({ { "name", "n" }, { "contained_within", "c" }, { "lat", "1" },
                        { "long", "2" } }),
                    q);
            },
            nullptr },
        { "reverse geocode without long",
            [=](T& a, int* q) {
                return a.retrieveGeoData(GeoType::GeoReverseGeocode, args({ { "lat", "1" } }), q);
            },
            nullptr },
        { "similar places without name",
            [=](T& a, int* q) {
                return a.retrieveGeoData(
                    GeoType::GeoSimilarPlaces, args({ { "lat", "1" }, { "long", "2" } }), q);
            },
            nullptr },
        { "geo kind 5", [=](T& a, int* q) { return a.retrieveGeoData(GeoType::GeoType(5), x, q); },
            "Unknown geoType: 5" },
        { "profile image upload without image",
            [=](T& a, int* q) {
                return a.retrieveAccountData(
                    AccountType::AccountUpdateProfileImage, x, q, QByteArray());
            },
            nullptr },
        { "background upload without image",
            [=](T& a, int* q) {
                return a.retrieveAccountData(
                    AccountType::AccountUpdateProfileBackgroundImage, x, q, QByteArray());
            },
            nullptr },
        { "delivery device without device",
            [=](T& a, int* q) {
                return a.retrieveAccountData(AccountType::AccountUpdateDeliveryDevice, x, q);
            },
            nullptr },
        { "account kind 7",
            [=](T& a, int* q) { return a.retrieveAccountData(AccountType::AccountType(7), x, q); },
            nullptr },
        { "help kind 1", [=](T& a, int* q) { return a.help(HelpType::HelpType(1), none, q); },
            nullptr },
        { "direct picture without address",
            [=](T& a, int* q) {
                return a.retrieveTinyUrlImage(args({ { "direct_url", "1" } }), QString(), q);
            },
            nullptr },
        { "picture id leaving its folder",
            [=](T& a, int* q) {
                // ".." as the picture name would point at the parent of the cache folder.
                return a.retrieveTinyUrlImage(
                    args({ { "image_url", "http://twitpic.com/abc12" } }), QStringLiteral(".."), q);
            },
            nullptr },
        { "direct picture named to leave its folder",
            [=](T& a, int* q) {
                // An image_id of ".." would do the same for a direct address.
                return a.retrieveTinyUrlImage(args({ { "direct_url", "1" }, { "image_id", ".." } }),
                    QStringLiteral("http://example.com/pics/cat.jpg"), q);
            },
            nullptr },
        { "picture of an unsupported service",
            [=](T& a, int* q) { return a.retrieveTinyUrlImage(image, QStringLiteral("page"), q); },
            nullptr },
    };
}

} // namespace

void TestTwitterApi::refusals()
{
    const QVector<Refusal> rows = refusalCases();
    for (const Refusal& r : rows) {
        // A fresh API for each row, so its transport's first id is still 0 when the help request
        // goes out.
        Tw::TwitterApi* api = newApi();
        ApiRecorder recorder(api);
        // ignoreMessage must be armed before the call prints its warning.
        if (r.warning)
            QTest::ignoreMessage(QtWarningMsg,
                QRegularExpression(QRegularExpression::escape(QLatin1String(r.warning))));
        // A sentinel: a refused call must leave the caller's id untouched.
        int queryId = 4242;
        QVERIFY2(!r.call(*api, &queryId), r.name);
        QVERIFY2(queryId == 4242, r.name);

        // Nothing was issued: the transport's first id is still free.
        int next = -1;
        // Had the refused call taken an id from the transport, this help request would get 1
        // instead of 0.
        QVERIFY(api->help(HelpType::HelpConfiguration, Args(), &next));
        QVERIFY2(next == 0, r.name);
        QTRY_COMPARE_WITH_TIMEOUT(recorder.count(), 1, 5000);
        // If the refused call had emitted a signal, that emission would be the recorded one and
        // the name check would fail.
        QVERIFY2(recorder.all().first().name == "helpRetrieved", r.name);
        delete api;
    }
    // Across all rows only the help requests reached the service: one per row and nothing else.
    QCOMPARE(m_service.requestCount("/1.1/help/configuration.json"), rows.size());
    QCOMPARE(m_service.requests().size(), rows.size());
}

namespace {

// A call whose path carries one of its arguments.
struct PathCase {
    const char* name;
    Call call;
    QByteArray path; // as it arrives, percent-encoded
    Args sent; // the parameters that arrive beside it
};

QVector<PathCase> pathCases()
{
    using T = Tw::TwitterApi;
    // "1/2" must become 1%2F2 so it stays one path segment.
    const Args slash = args({ { "id", "1/2" } });
    // '?' and '#' must become %3F and %23, so they can start neither a query nor a fragment, while
    // trim_user still arrives as a real query item.
    const Args marks = args({ { "id", "9?x#y" }, { "trim_user", "1" } });
    // A space becomes %20 in a path, not '+'.
    const Args slug = args({ { "slug", "a b/c" } });
    const Args place = args({ { "place_id", "p/1" } });
    // "7&x=1" must arrive as the single value of user_id, not as an extra item named x.
    const Args fav = args({ { "user_id", "7&x=1" }, { "count", "3" } });
    return {
        { "id with a slash", [=](T& a, int* q) { return a.retrieveStatus(slash, q); },
            "/1.1/statuses/show/1%2F2.json", Args() },
        { "id with query and fragment marks",
            [=](T& a, int* q) { return a.deleteStatus(marks, q); },
            "/1.1/statuses/destroy/9%3Fx%23y.json", args({ { "trim_user", "1" } }) },
        { "slug with a space and a slash",
            [=](T& a, int* q) {
                return a.retrieveUserData(UserType::UserSuggestionsSlug, slug, q);
            },
            "/1.1/users/suggestions/a%20b%2Fc.json", Args() },
        { "place id kept among the arguments",
            [=](T& a, int* q) { return a.retrieveGeoData(GeoType::GeoId, place, q); },
            "/1.1/geo/id/p%2F1.json", place },
        { "user of the favourites as one query item",
            [=](T& a, int* q) { return a.retrieveFavorites(fav, q); }, "/1.1/favorites/list.json",
            fav },
    };
}

} // namespace

void TestTwitterApi::pathArguments_data()
{
    QTest::addColumn<int>("row");
    const QVector<PathCase> rows = pathCases();
    for (int i = 0; i < rows.size(); ++i)
        QTest::newRow(rows[i].name) << i;
}

// An argument that becomes part of the path is escaped there: it cannot reach another
// resource or add query items of its own.
void TestTwitterApi::pathArguments()
{
    QFETCH(int, row);
    const PathCase c = pathCases().at(row);
    m_service.rawNext(c.path, kJsonBody, "application/json; charset=utf-8");
    int queryId = -1;
    QVERIFY(c.call(*m_api, &queryId));
    // Counts requests to every path, so a request sent to a wrong path still shows up here and
    // then fails the path comparison.
    QTRY_COMPARE_WITH_TIMEOUT(m_service.requests().size(), 1, 5000);
    const LocalService::Request request = m_service.requests().first();
    QCOMPARE(request.path, c.path);
    // The names too: a value holding "&" and "=" would read back the same as two items.
    QCOMPARE(parameters(request).keys(), c.sent.keys());
    QCOMPARE(describe(parameters(request)), describe(c.sent));
}

void TestTwitterApi::linkShortening_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QByteArray>("encoded");

    // The address travels as one query item, escaped as a whole. Reserved characters and '+' are
    // escaped, UTF-8 bytes become %XX, and an existing '%' becomes %25, so input that is already
    // escaped gets escaped again.
    QTest::newRow("plain") << "http://example.com/a" << QByteArray("http%3A%2F%2Fexample.com%2Fa");
    QTest::newRow("space and letter") << QString::fromUtf8("http://ex.com/a b\xc3\xa9")
                                      << QByteArray("http%3A%2F%2Fex.com%2Fa%20b%C3%A9");
    QTest::newRow("query delimiters")
        << "http://ex.com/?a=1&b=2+3#frag"
        << QByteArray("http%3A%2F%2Fex.com%2F%3Fa%3D1%26b%3D2%2B3%23frag");
    QTest::newRow("already escaped")
        << "http://ex.com/%41" << QByteArray("http%3A%2F%2Fex.com%2F%2541");
}

void TestTwitterApi::linkShortening()
{
    QFETCH(QString, url);
    QFETCH(QByteArray, encoded);
    const QByteArray path = "/1.1/urls/shorten.json";
    // The reply's url is the shortened address; the extra key must not disturb reading it.
    m_service.rawNext(path, "{\"url\":\"http://t.co/x1\",\"original\":1}");
    QSignalSpy spy(m_api, &Tw::TwitterApi::urlToTCoConverted);
    int queryId = -1;
    QVERIFY(m_api->retrieveUrlToTCo(url, &queryId));
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 5000);
    // Arguments in order: the original address, the short address, the query id.
    QCOMPARE(spy.first().at(0).toString(), url);
    QCOMPARE(spy.first().at(1).toString(), QStringLiteral("http://t.co/x1"));
    QCOMPARE(spy.first().at(2).toInt(), queryId);

    const LocalService::Request request = m_service.lastRequest(path);
    QCOMPARE(request.method, QByteArray("GET"));
    // Exactly one query item, checked in its encoded form as it arrived.
    QCOMPARE(request.encodedQueryItems.size(), 1);
    QCOMPARE(request.encodedQueryItems.first().first, QByteArray("url"));
    QCOMPARE(request.encodedQueryItems.first().second, encoded);
}

void TestTwitterApi::sharedImage_data()
{
    // Each row gives the arguments, the name passed as the second parameter, the path the picture
    // service must be asked for, and the file the picture is stored in.
    QTest::addColumn<Args>("arguments");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("file"); // relative to the cache base

    QTest::newRow("twitpic") << args({ { "image_url", "http://twitpic.com/abc12" } }) << "abc12"
                             << QByteArray("/show/large/abc12") << "twitpic/abc12";
    // Even an empty as_thumb value selects the small picture and a _thumb file name.
    QTest::newRow("twitpic thumb")
        << args({ { "image_url", "http://twitpic.com/abc12" }, { "as_thumb", "" } }) << "abc12"
        << QByteArray("/show/mini/abc12") << "twitpic/abc12_thumb";
    QTest::newRow("yfrog") << args({ { "image_url", "http://yfrog.com/h0x" } }) << "h0x"
                           << QByteArray("/h0x:iphone") << "yfrog/h0x";
    QTest::newRow("flickr thumb") << args(
        { { "image_url", "http://flic.kr/p/8ab" }, { "as_thumb", "1" } })
                                  << "8ab" << QByteArray("/p/img/8ab_s.jpg") << "flickr/8ab_thumb";
    // For a direct address, the name is the address to fetch and image_id names the stored file.
    QTest::newRow("direct") << args({ { "direct_url", "1" }, { "image_id", "cat.jpg" },
        { "image_url", "http://example.com/pics/cat.jpg" } })
                            << "http://example.com/pics/cat.jpg" << QByteArray("/pics/cat.jpg")
                            << "direct/cat.jpg";
    // Without "image_id" the address itself, made flat, names the file in the same folder.
    QTest::newRow("direct without image id")
        << args({ { "direct_url", "1" }, { "image_url", "http://example.com/pics/cat.jpg" } })
        << "http://example.com/pics/cat.jpg" << QByteArray("/pics/cat.jpg")
        << "direct/http%3A%2F%2Fexample.com%2Fpics%2Fcat.jpg";
}

void TestTwitterApi::sharedImage()
{
    QFETCH(Args, arguments);
    QFETCH(QString, name);
    QFETCH(QByteArray, path);
    QFETCH(QString, file);

    m_service.rawNext(path, kPicture, "image/png");
    ApiRecorder recorder(m_api);
    int queryId = -1;
    QVERIFY(m_api->retrieveTinyUrlImage(arguments, name, &queryId));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.count(), 1, 5000);
    const Emission e = recorder.all().first();
    QCOMPARE(e.name, QByteArray("retrievedTiny"));
    QCOMPARE(e.args.at(0).toByteArray(), kPicture);
    // The stored path is the cache base, then /data/twitter/, then the row's file.
    QCOMPARE(e.args.at(1).toString(), m_cache.path() + QLatin1String("/data/twitter/") + file);
    QCOMPARE(e.args.at(2).toInt(), queryId);

    // Pictures are fetched unsigned and without the caller's arguments.
    const LocalService::Request request = m_service.lastRequest(path);
    QCOMPARE(request.method, QByteArray("GET"));
    QVERIFY(!request.headers.contains("authorization"));
    QVERIFY(request.encodedQueryItems.isEmpty());
}

void TestTwitterApi::mediaPostParts()
{
    const QByteArray path = "/1.1/statuses/update_with_media.json";
    m_service.rawNext(path, kJsonBody);
    QSignalSpy spy(m_api, &Tw::TwitterApi::postedStatusWithMedia);
    QMap<QString, QByteArray> media;
    media.insert(QStringLiteral("a.png"), kPicture);
    media.insert(QStringLiteral("b.gif"), QByteArray("GIF89a"));
    int queryId = -1;
    QVERIFY(m_api->postStatusWithMedia(args({ { "status", "two pictures" } }), &queryId, media));
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 5000);
    // postedStatusWithMedia carries the query id at index 1.
    QCOMPARE(spy.first().at(1).toInt(), queryId);

    const LocalService::Request request = m_service.lastRequest(path);
    // The media post must arrive over HTTPS.
    QVERIFY(request.https);
    QStringList names;
    for (const auto& part : request.parts)
        names << QString::fromLatin1(part.name);
    // The status part comes first, then one media[] part per picture. QMap orders a.png before
    // b.gif, so the first picture part holds kPicture.
    QCOMPARE(names, (QStringList { "status", "media[]", "media[]" }));
    QCOMPARE(request.parts.at(0).data, QByteArray("two pictures"));
    QCOMPARE(request.parts.at(1).data, kPicture);
}

void TestTwitterApi::queryIdsAdvance()
{
    // Ids come from the transport: 0, 1, 2 in call order; each result carries its own.
    ApiRecorder recorder(m_api);
    int a = -1, b = -1, c = -1;
    QVERIFY(m_api->help(HelpType::HelpConfiguration, Args(), &a));
    QVERIFY(m_api->retrieveLegalData(LegalType::LegalTos, Args(), &b));
    QVERIFY(m_api->retrieveLegalData(LegalType::LegalPrivacy, Args(), &c));
    QCOMPARE((QList<int> { a, b, c }), (QList<int> { 0, 1, 2 }));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.count(), 3, 5000);
    // helpRetrieved carries the id at index 3. For LegalRetrieved the first argument is the kind,
    // 0 for tos and 1 for privacy, and their ids here are 1 and 2, so each id equals its kind plus
    // one.
    QCOMPARE(recorder.spy("helpRetrieved")->first().at(3).toInt(), 0);
    QSignalSpy* legal = recorder.spy("LegalRetrieved");
    QCOMPARE(legal->count(), 2);
    for (const QList<QVariant>& args : *legal)
        QCOMPARE(args.at(3).toInt(), args.at(0).toInt() + 1);
}

// Runs without a GUI application object; the core event loop carries the network traffic and the
// signals.
QTEST_GUILESS_MAIN(TestTwitterApi)
#include "tst_twitterapi.moc"
