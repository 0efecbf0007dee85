/*
 * Answers the user, relationship, block, mute, account and rate-limit resources from the shared
 * ServiceModel in c.model. handle matches the resource path and request method and calls one
 * handler. Each handler resolves the subject user, reads or changes the model, and renders users
 * through renderUser as seen by c.viewer. The list resources share the cursorPage paging helper,
 * with 5000 ids or 20 users per page. Changes made here, such as follows, blocks, mutes and
 * profile edits, are visible to every later request.
 */
#include "userresources.h"

#include "imagefactory.h"
#include "jsonwriter.h"
#include "servicemodel.h"

#include <QtCore/QDateTime>
#include <QtGui/QImage>

namespace {

// With stringify_ids the id goes out as a string. Otherwise it goes out in the numeric form
// JsonWriter::integer builds.
QJsonValue idValue(const QString& id, bool asString)
{
    if (asString)
        return id;
    return JsonWriter::integer(id);
}

// The slug appears in the URL and the JSON, and the name is the display label.
struct SuggestionCategory {
    const char* slug;
    const char* name;
};
// The order of this array is the order of the list that suggestions returns.
const SuggestionCategory categories[]
    = { { "close-to-home", "Close to home" }, { "around-the-world", "Around the world" } };

// Both categories draw on every user except the viewer and users the viewer blocks.
// "close-to-home" takes those the viewer follows, and any other slug takes the rest. Example: if
// the viewer follows A but not B, "close-to-home" gives [A] and "around-the-world" gives [B].
QStringList suggestedUsers(const ServiceModel* model, const QString& slug, const QString& viewer)
{
    QStringList out;
    for (const QString& id : model->userIds()) {
        if (id == viewer || model->isBlocked(viewer, id))
            continue;
        const bool local = model->follows(viewer, id);
        if ((slug == QLatin1String("close-to-home")) == local)
            out.append(id);
    }
    return out;
}

} // namespace

// Read resources answer GET only, and create, destroy and update_ resources answer POST only; the
// wrong method gets notFound. lookup takes both methods. The exact "users/suggestions.json" is
// tested before the slug pattern so it is not read as a slug. Unknown resources return false and
// leave response untouched.
bool UserResources::handle(const RequestContext& c, HttpResponse* response)
{
    const QString& r = c.resource;
    const bool post = c.isPost();
    QString slug;
    if (r == QLatin1String("users/show.json"))
        *response = post ? HttpResponse::notFound() : show(c);
    else if (r == QLatin1String("users/lookup.json"))
        *response = lookup(c);
    else if (r == QLatin1String("users/search.json"))
        *response = post ? HttpResponse::notFound() : search(c);
    else if (r == QLatin1String("users/suggestions.json"))
        *response = post ? HttpResponse::notFound() : suggestions(c);
    else if (matchPath(r, QStringLiteral("users/suggestions/"), QStringLiteral(".json"), &slug))
        *response = post ? HttpResponse::notFound() : suggestionsSlug(c, slug);
    else if (r == QLatin1String("friends/ids.json") || r == QLatin1String("followers/ids.json"))
        *response
            = post ? HttpResponse::notFound() : ids(c, r.startsWith(QLatin1String("friends")));
    else if (r == QLatin1String("friends/list.json") || r == QLatin1String("followers/list.json"))
        *response
            = post ? HttpResponse::notFound() : userList(c, r.startsWith(QLatin1String("friends")));
    else if (r == QLatin1String("friendships/show.json"))
        *response = post ? HttpResponse::notFound() : friendship(c);
    else if (r == QLatin1String("friendships/create.json")
        || r == QLatin1String("friendships/destroy.json"))
        *response = post ? changeFriendship(c, r.endsWith(QLatin1String("create.json")))
                         : HttpResponse::notFound();
    else if (r == QLatin1String("blocks/ids.json"))
        *response = post ? HttpResponse::notFound() : blockIds(c);
    else if (r == QLatin1String("blocks/list.json"))
        *response = post ? HttpResponse::notFound() : blockList(c);
    else if (r == QLatin1String("blocks/create.json") || r == QLatin1String("blocks/destroy.json"))
        *response = post ? changeBlock(c, r.endsWith(QLatin1String("create.json")))
                         : HttpResponse::notFound();
    else if (r == QLatin1String("mutes/users/ids.json"))
        *response = post ? HttpResponse::notFound() : muteIds(c);
    else if (r == QLatin1String("mutes/users/list.json"))
        *response = post ? HttpResponse::notFound() : muteList(c);
    else if (r == QLatin1String("mutes/users/create.json")
        || r == QLatin1String("mutes/users/destroy.json"))
        *response = post ? changeMute(c, r.endsWith(QLatin1String("create.json")))
                         : HttpResponse::notFound();
    else if (r == QLatin1String("account/verify_credentials.json"))
        *response = post ? HttpResponse::notFound() : verifyCredentials(c);
    else if (r.startsWith(QLatin1String("account/update_")))
        *response = post ? updateAccount(c) : HttpResponse::notFound();
    else if (r == QLatin1String("application/rate_limit_status.json"))
        *response = post ? HttpResponse::notFound() : rateLimitStatus(c);
    else
        return false;
    return true;
}

HttpResponse UserResources::show(const RequestContext& c)
{
    // Naming no user at all is a 403 with code 50. A name or id that resolves to no one goes to
    // userNotFound instead.
    if (!c.has("user_id") && !c.has("screen_name"))
        return HttpResponse::error(403, 50, QStringLiteral("User not found."));
    const QString id = subject(c);
    if (id.isEmpty())
        return userNotFound();
    return HttpResponse::json(c.model->renderUser(id, c.viewer, !c.flag("skip_status")));
}

HttpResponse UserResources::lookup(const RequestContext& c)
{
    QStringList ids;
    // Both lists are comma-separated, and SkipEmptyParts turns "1,,2" into two entries.
    const QStringList byId = c.arg("user_id").split(QLatin1Char(','), Qt::SkipEmptyParts);
    const QStringList byName = c.arg("screen_name").split(QLatin1Char(','), Qt::SkipEmptyParts);
    // Ids come before screen names in the result. Unknown entries are skipped, and a user named
    // both ways appears once.
    for (const QString& raw : byId) {
        const QString id = raw.trimmed();
        if (c.model->hasUser(id) && !ids.contains(id))
            ids.append(id);
    }
    for (const QString& raw : byName) {
        const QString id = c.model->userIdByScreenName(raw.trimmed());
        if (!id.isEmpty() && !ids.contains(id))
            ids.append(id);
    }
    if (ids.isEmpty())
        return HttpResponse::error(404, 17, QStringLiteral("No user matches for specified terms."));
    QJsonArray out;
    // The 100 cap applies after duplicates and unknown entries are removed.
    for (const QString& id : ids.mid(0, 100))
        out.append(c.model->renderUser(id, c.viewer, true));
    return HttpResponse::json(out);
}

HttpResponse UserResources::search(const RequestContext& c)
{
    // A blank q such as "  " is trimmed to empty and rejected with code 25.
    const QString q = c.arg("q").trimmed();
    if (q.isEmpty())
        return HttpResponse::error(400, 25, QStringLiteral("Query parameters are missing."));
    QJsonArray out;
    // The match is a case-insensitive substring test on screen name, name and description. The
    // results are unpaged and follow userIds order.
    for (const QString& id : c.model->userIds()) {
        const ServiceModel::User* u = c.model->user(id);
        if (u->screenName.contains(q, Qt::CaseInsensitive)
            || u->name.contains(q, Qt::CaseInsensitive)
            || u->description.contains(q, Qt::CaseInsensitive))
            out.append(c.model->renderUser(id, c.viewer, true));
    }
    return HttpResponse::json(out);
}

HttpResponse UserResources::suggestions(const RequestContext& c)
{
    QJsonArray out;
    for (const SuggestionCategory& cat : categories) {
        const QString slug = QLatin1String(cat.slug);
        // The size is counted for the current viewer, so it changes with the viewer's follows and
        // blocks.
        out.append(QJsonObject { { QStringLiteral("name"), QLatin1String(cat.name) },
            { QStringLiteral("slug"), slug },
            { QStringLiteral("size"), suggestedUsers(c.model, slug, c.viewer).size() } });
    }
    return HttpResponse::json(out);
}

HttpResponse UserResources::suggestionsSlug(const RequestContext& c, const QString& slug)
{
    for (const SuggestionCategory& cat : categories) {
        if (slug != QLatin1String(cat.slug))
            continue;
        QJsonArray users;
        const QStringList ids = suggestedUsers(c.model, slug, c.viewer);
        for (const QString& id : ids)
            users.append(c.model->renderUser(id, c.viewer, true));
        return HttpResponse::json(QJsonObject { { QStringLiteral("name"), QLatin1String(cat.name) },
            { QStringLiteral("slug"), slug }, { QStringLiteral("size"), ids.size() },
            { QStringLiteral("users"), users } });
    }
    // A slug that names no category falls through to notFound.
    return HttpResponse::notFound();
}

HttpResponse UserResources::ids(const RequestContext& c, bool friendsList)
{
    const QString who = subject(c);
    if (who.isEmpty())
        return userNotFound();
    const QStringList all = friendsList ? c.model->friends(who) : c.model->followers(who);
    QJsonObject out;
    // cursorPage picks this page of at most 5000 ids and adds its own fields to out before "ids"
    // is inserted.
    const QStringList pageIds = cursorPage(all, c, 5000, &out);
    QJsonArray list;
    const bool asString = c.flag("stringify_ids");
    for (const QString& id : pageIds)
        list.append(idValue(id, asString));
    out.insert(QStringLiteral("ids"), list);
    return HttpResponse::json(out);
}

HttpResponse UserResources::userList(const RequestContext& c, bool friendsList)
{
    const QString who = subject(c);
    if (who.isEmpty())
        return userNotFound();
    const QStringList all = friendsList ? c.model->friends(who) : c.model->followers(who);
    QJsonObject out;
    QJsonArray users;
    // User pages hold 20 entries, since each entry is a full rendered user.
    for (const QString& id : cursorPage(all, c, 20, &out))
        users.append(c.model->renderUser(id, c.viewer, !c.flag("skip_status")));
    out.insert(QStringLiteral("users"), users);
    return HttpResponse::json(out);
}

HttpResponse UserResources::friendship(const RequestContext& c)
{
    // The source defaults to the viewer. When a source parameter is given but resolves to no one,
    // source becomes empty and the 404 below follows.
    QString source = c.viewer;
    if (c.has("source_id") || c.has("source_screen_name"))
        source = c.model->resolveUser(c.arg("source_id"), c.arg("source_screen_name"));
    // The missing-target check comes first, so a request with no target gets 403 even when its
    // source is unknown.
    if (!c.has("target_id") && !c.has("target_screen_name"))
        return HttpResponse::error(403, 163, QStringLiteral("You must specify a target user."));
    const QString target = c.model->resolveUser(c.arg("target_id"), c.arg("target_screen_name"));
    if (source.isEmpty() || target.isEmpty())
        return HttpResponse::error(404, 163, QStringLiteral("Could not determine target user."));
    const ServiceModel::User* s = c.model->user(source);
    const ServiceModel::User* t = c.model->user(target);
    // "following" means source follows target. can_dm repeats followed_by: the source may message
    // the target only when the target follows it. muting is always reported false here.
    const QJsonObject sourceObject {
        { QStringLiteral("id"), JsonWriter::integer(source) },
        { QStringLiteral("id_str"), source },
        { QStringLiteral("screen_name"), s->screenName },
        { QStringLiteral("following"), c.model->follows(source, target) },
        { QStringLiteral("followed_by"), c.model->follows(target, source) },
        { QStringLiteral("live_following"), false },
        { QStringLiteral("following_received"), false },
        { QStringLiteral("following_requested"), false },
        { QStringLiteral("notifications_enabled"), false },
        { QStringLiteral("can_dm"), c.model->follows(target, source) },
        { QStringLiteral("blocking"), c.model->isBlocked(source, target) },
        { QStringLiteral("blocked_by"), c.model->isBlocked(target, source) },
        { QStringLiteral("muting"), false },
        { QStringLiteral("want_retweets"), true },
        { QStringLiteral("all_replies"), false },
        { QStringLiteral("marked_spam"), false },
    };
    // The target's flags mirror the source's: its "following" is the source's "followed_by".
    const QJsonObject targetObject {
        { QStringLiteral("id"), JsonWriter::integer(target) },
        { QStringLiteral("id_str"), target },
        { QStringLiteral("screen_name"), t->screenName },
        { QStringLiteral("following"), c.model->follows(target, source) },
        { QStringLiteral("followed_by"), c.model->follows(source, target) },
        { QStringLiteral("following_received"), false },
        { QStringLiteral("following_requested"), false },
    };
    return HttpResponse::json(QJsonObject { { QStringLiteral("relationship"),
        QJsonObject { { QStringLiteral("source"), sourceObject },
            { QStringLiteral("target"), targetObject } } } });
}

HttpResponse UserResources::changeFriendship(const RequestContext& c, bool create)
{
    if (!c.has("user_id") && !c.has("screen_name"))
        return HttpResponse::error(403, 108, QStringLiteral("Cannot find specified user."));
    const QString target = subject(c);
    if (target.isEmpty())
        return HttpResponse::error(404, 108, QStringLiteral("Cannot find specified user."));
    ServiceModel::Error error;
    // Refusals from follow or unfollow pass through with the model's own status, code and message.
    const bool ok = create ? c.model->follow(c.viewer, target, &error)
                           : c.model->unfollow(c.viewer, target, &error);
    if (!ok)
        return HttpResponse::error(error.httpStatus, error.code, error.message);
    return HttpResponse::json(c.model->renderUser(target, c.viewer, true));
}

HttpResponse UserResources::blockIds(const RequestContext& c)
{
    QJsonObject out;
    const QStringList pageIds = cursorPage(c.model->blocks(c.viewer), c, 5000, &out);
    QJsonArray list;
    const bool asString = c.flag("stringify_ids");
    for (const QString& id : pageIds)
        list.append(idValue(id, asString));
    out.insert(QStringLiteral("ids"), list);
    return HttpResponse::json(out);
}

HttpResponse UserResources::blockList(const RequestContext& c)
{
    QJsonObject out;
    QJsonArray users;
    for (const QString& id : cursorPage(c.model->blocks(c.viewer), c, 20, &out))
        users.append(c.model->renderUser(id, c.viewer, !c.flag("skip_status")));
    out.insert(QStringLiteral("users"), users);
    return HttpResponse::json(out);
}

HttpResponse UserResources::changeBlock(const RequestContext& c, bool create)
{
    if (!c.has("user_id") && !c.has("screen_name"))
        return HttpResponse::error(403, 108, QStringLiteral("Cannot find specified user."));
    const QString target = subject(c);
    // Blocking oneself is treated like an unknown user: 404 with code 108.
    if (target.isEmpty() || target == c.viewer)
        return HttpResponse::error(404, 108, QStringLiteral("Cannot find specified user."));
    // block and unblock report nothing, so repeating either one still answers with the user.
    if (create)
        c.model->block(c.viewer, target);
    else
        c.model->unblock(c.viewer, target);
    return HttpResponse::json(c.model->renderUser(target, c.viewer, !c.flag("skip_status")));
}

HttpResponse UserResources::muteIds(const RequestContext& c)
{
    QJsonObject out;
    QJsonArray list;
    const bool asString = c.flag("stringify_ids");
    for (const QString& id : cursorPage(c.model->mutes(c.viewer), c, 5000, &out))
        list.append(idValue(id, asString));
    out.insert(QStringLiteral("ids"), list);
    return HttpResponse::json(out);
}

HttpResponse UserResources::muteList(const RequestContext& c)
{
    QJsonObject out;
    QJsonArray users;
    for (const QString& id : cursorPage(c.model->mutes(c.viewer), c, 20, &out))
        users.append(c.model->renderUser(id, c.viewer, !c.flag("skip_status")));
    out.insert(QStringLiteral("users"), users);
    return HttpResponse::json(out);
}

HttpResponse UserResources::changeMute(const RequestContext& c, bool create)
{
    if (!c.has("user_id") && !c.has("screen_name"))
        return HttpResponse::error(403, 108, QStringLiteral("Cannot find specified user."));
    const QString target = subject(c);
    // The viewer or an unknown user gets the same 403 code 272 as destroying a mute that does not
    // exist.
    if (target.isEmpty() || target == c.viewer)
        return HttpResponse::error(
            403, 272, QStringLiteral("You are not muting the specified user."));
    // Muting twice is accepted. Unmuting someone not muted is refused with 403 code 272.
    if (create)
        c.model->mute(c.viewer, target);
    else if (!c.model->mutes(c.viewer).contains(target))
        return HttpResponse::error(
            403, 272, QStringLiteral("You are not muting the specified user."));
    else
        c.model->unmute(c.viewer, target);
    return HttpResponse::json(c.model->renderUser(target, c.viewer, !c.flag("skip_status")));
}

HttpResponse UserResources::verifyCredentials(const RequestContext& c)
{
    return HttpResponse::json(c.model->renderUser(c.viewer, c.viewer, !c.flag("skip_status")));
}

HttpResponse UserResources::updateAccount(const RequestContext& c)
{
    // Every update works on the viewer's own record, and the answer renders the updated viewer.
    ServiceModel::User* u = c.model->user(c.viewer);
    const QString& r = c.resource;
    if (r == QLatin1String("account/update_profile.json")) {
        // Only parameters that are present change a field, and a present but empty value clears
        // it. The name is cut to 50 characters and the description to 160. The url and location
        // are stored whole.
        if (c.has("name"))
            u->name = c.arg("name").left(50);
        if (c.has("url"))
            u->url = c.arg("url");
        if (c.has("location"))
            u->location = c.arg("location");
        if (c.has("description"))
            u->description = c.arg("description").left(160);
        if (c.has("profile_link_color"))
            u->linkColor = c.arg("profile_link_color");
    } else if (r == QLatin1String("account/update_profile_image.json")
        || r == QLatin1String("account/update_profile_background_image.json")) {
        QByteArray image;
        // When several parts are named "image", the last one wins.
        for (const LocalService::Request::Part& part : c.request.parts) {
            if (part.name == "image")
                image = part.data;
        }
        if (image.isEmpty())
            return HttpResponse::error(400, 38, QStringLiteral("image parameter is missing."));
        // The bytes must decode as a QImage; anything else gets 400 code 324.
        if (QImage::fromData(image).isNull())
            return HttpResponse::error(400, 324, QStringLiteral("Image file is invalid."));
        // A new avatar keeps its bytes and its detected format, with "png" when none is found. It
        // also bumps avatarVersion so the new avatar's address changes. A background image is only
        // checked, not stored; only tile changes, and only when given.
        if (r == QLatin1String("account/update_profile_image.json")) {
            u->uploadedAvatar = image;
            const QString format = ImageFactory::formatOf(image);
            u->avatarFormat = format.isEmpty() ? QStringLiteral("png") : format;
            ++u->avatarVersion;
        } else if (c.has("tile")) {
            u->backgroundTile = c.flag("tile");
        }
    } else if (r == QLatin1String("account/update_profile_colors.json")) {
        if (c.has("profile_background_color"))
            u->backgroundColor = c.arg("profile_background_color");
        if (c.has("profile_link_color"))
            u->linkColor = c.arg("profile_link_color");
        if (c.has("profile_sidebar_border_color"))
            u->sidebarBorderColor = c.arg("profile_sidebar_border_color");
        if (c.has("profile_sidebar_fill_color"))
            u->sidebarFillColor = c.arg("profile_sidebar_fill_color");
        if (c.has("profile_text_color"))
            u->textColor = c.arg("profile_text_color");
    } else if (r == QLatin1String("account/update_delivery_device.json")) {
        // A missing device gets missingParameter. Any value other than "sms" or "none" gets 400
        // code 44.
        if (!c.has("device"))
            return HttpResponse::missingParameter(QStringLiteral("device"));
        const QString device = c.arg("device");
        if (device != QLatin1String("sms") && device != QLatin1String("none"))
            return HttpResponse::error(400, 44, QStringLiteral("device parameter is invalid."));
        u->device = device;
    } else {
        // Any other "account/update_" resource reaches here and gets notFound.
        return HttpResponse::notFound();
    }
    return HttpResponse::json(c.model->renderUser(c.viewer, c.viewer, !c.flag("skip_status")));
}

HttpResponse UserResources::rateLimitStatus(const RequestContext& c)
{
    // The reset is 15 minutes from each call, and remaining always equals the limit, so no count
    // is ever spent.
    const qint64 reset = QDateTime::currentSecsSinceEpoch() + 900;
    auto limit = [reset](int n) {
        return QJsonObject { { QStringLiteral("limit"), n }, { QStringLiteral("remaining"), n },
            { QStringLiteral("reset"), reset } };
    };
    const QJsonObject resources {
        { QStringLiteral("statuses"),
            QJsonObject { { QStringLiteral("/statuses/home_timeline"), limit(15) },
                { QStringLiteral("/statuses/user_timeline"), limit(900) },
                { QStringLiteral("/statuses/mentions_timeline"), limit(75) },
                { QStringLiteral("/statuses/retweets_of_me"), limit(75) },
                { QStringLiteral("/statuses/show/:id"), limit(900) } } },
        { QStringLiteral("users"),
            QJsonObject { { QStringLiteral("/users/show/:id"), limit(900) },
                { QStringLiteral("/users/lookup"), limit(900) },
                { QStringLiteral("/users/search"), limit(900) } } },
        { QStringLiteral("friends"),
            QJsonObject { { QStringLiteral("/friends/ids"), limit(15) } } },
        { QStringLiteral("followers"),
            QJsonObject { { QStringLiteral("/followers/ids"), limit(15) } } },
        { QStringLiteral("search"),
            QJsonObject { { QStringLiteral("/search/tweets"), limit(180) } } },
        { QStringLiteral("help"),
            QJsonObject { { QStringLiteral("/help/configuration"), limit(15) } } },
        { QStringLiteral("application"),
            QJsonObject { { QStringLiteral("/application/rate_limit_status"), limit(180) } } },
    };
    // The access_token entry carries the viewer's user id.
    return HttpResponse::json(
        QJsonObject { { QStringLiteral("rate_limit_context"),
                          QJsonObject { { QStringLiteral("access_token"), c.viewer } } },
            { QStringLiteral("resources"), resources } });
}
