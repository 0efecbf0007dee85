/*
 * Serves the tweet, timeline, favourite, direct-message and search resources of the local service
 * by routing each request to a static handler. Every handler reads its parameters from the
 * RequestContext, asks the ServiceModel to read or change state, and turns the result into an
 * HttpResponse. Tweets are turned into JSON through renderTweet, using a TweetView that viewOf
 * builds from the request. When the model refuses a change, it leaves the id empty or returns
 * false and fills a ServiceModel::Error, which modelError turns into the answer.
 */
#include "statusresources.h"

#include "imagefactory.h"
#include "jsonwriter.h"
#include "servicemodel.h"
#include "uploadstore.h"

#include <QtCore/QJsonDocument>
#include <QtGui/QImage>

namespace {

// Builds the rendering options shared by every tweet-returning handler. Entities are included
// unless "include_entities" is present and its flag is false. So a request with no such parameter
// gets entities, and "include_entities=false" does not. Extended text is used only when
// "tweet_mode" is exactly "extended".
ServiceModel::TweetView viewOf(const RequestContext& c)
{
    ServiceModel::TweetView view;
    view.trimUser = c.flag("trim_user");
    view.includeEntities = !(c.has("include_entities") && !c.flag("include_entities"));
    view.extended = c.arg("tweet_mode") == QLatin1String("extended");
    return view;
}

// Renders the given ids in order with one TweetView, so the list keeps whatever order the caller
// passed in.
QJsonArray renderTweets(const RequestContext& c, const QStringList& ids)
{
    QJsonArray out;
    const ServiceModel::TweetView view = viewOf(c);
    for (const QString& id : ids)
        out.append(c.model->renderTweet(id, c.viewer, view));
    return out;
}

// Passes the model's HTTP status, error code and message straight through as the error answer.
HttpResponse modelError(const ServiceModel::Error& e)
{
    return HttpResponse::error(e.httpStatus, e.code, e.message);
}

// A request with the wrong method gets the same answer as an unknown resource.
HttpResponse methodNotAllowed()
{
    return HttpResponse::notFound();
}

} // namespace

// Returns true once a response has been written, and false for resources this handler does not
// own, so another handler can try them. Inside a prefix block, an unmatched name also returns
// false. The id in "statuses/show/<id>.json" and similar paths comes from matchPath.
// "statuses/retweets/" cannot match the "statuses/retweet/" test, because the character after
// "retweet" differs.
bool StatusResources::handle(const RequestContext& c, HttpResponse* response)
{
    const QString& r = c.resource;
    QString id;
    if (r.startsWith(QLatin1String("statuses/"))) {
        if (r == QLatin1String("statuses/home_timeline.json")
            || r == QLatin1String("statuses/user_timeline.json")
            || r == QLatin1String("statuses/mentions_timeline.json")
            || r == QLatin1String("statuses/retweets_of_me.json")) {
            *response = c.isPost() ? methodNotAllowed() : timeline(c);
        } else if (matchPath(r, QStringLiteral("statuses/show/"), QStringLiteral(".json"), &id)) {
            *response = c.isPost() ? methodNotAllowed() : show(c, id);
        } else if (r == QLatin1String("statuses/show.json")) {
            *response = c.isPost() ? methodNotAllowed() : show(c, c.arg("id"));
        } else if (r == QLatin1String("statuses/update.json")) {
            *response = c.isPost() ? update(c) : methodNotAllowed();
        } else if (r == QLatin1String("statuses/update_with_media.json")) {
            *response = c.isPost() ? updateWithMedia(c) : methodNotAllowed();
        } else if (matchPath(
                       r, QStringLiteral("statuses/destroy/"), QStringLiteral(".json"), &id)) {
            *response = c.isPost() ? destroy(c, id) : methodNotAllowed();
        } else if (matchPath(
                       r, QStringLiteral("statuses/retweet/"), QStringLiteral(".json"), &id)) {
            *response = c.isPost() ? retweet(c, id) : methodNotAllowed();
        } else if (matchPath(
                       r, QStringLiteral("statuses/unretweet/"), QStringLiteral(".json"), &id)) {
            *response = c.isPost() ? unretweet(c, id) : methodNotAllowed();
        } else if (matchPath(
                       r, QStringLiteral("statuses/retweets/"), QStringLiteral(".json"), &id)) {
            *response = c.isPost() ? methodNotAllowed() : retweets(c, id);
        } else if (r == QLatin1String("statuses/retweeters/ids.json")) {
            *response = c.isPost() ? methodNotAllowed() : retweeterIds(c);
        } else if (r == QLatin1String("statuses/lookup.json")) {
            *response = lookup(c);
        } else {
            // An unknown name under "statuses/" is left to other handlers rather than answered
            // here.
            return false;
        }
        return true;
    }
    // Create and destroy share one handler; the resource suffix picks which one runs.
    if (r.startsWith(QLatin1String("favorites/"))) {
        if (r == QLatin1String("favorites/list.json"))
            *response = c.isPost() ? methodNotAllowed() : favorites(c);
        else if (r == QLatin1String("favorites/create.json")
            || r == QLatin1String("favorites/destroy.json"))
            *response = c.isPost() ? favorite(c, r.endsWith(QLatin1String("create.json")))
                                   : methodNotAllowed();
        else
            return false;
        return true;
    }
    // The events resources check for GET and DELETE by name instead of using isPost. So any method
    // other than the one named gets the not-found answer.
    if (r == QLatin1String("direct_messages.json")
        || r.startsWith(QLatin1String("direct_messages/"))) {
        if (r == QLatin1String("direct_messages.json")
            || r == QLatin1String("direct_messages/sent.json"))
            *response = c.isPost() ? methodNotAllowed()
                                   : directMessages(c, r.endsWith(QLatin1String("sent.json")));
        else if (r == QLatin1String("direct_messages/new.json"))
            *response = c.isPost() ? newDirectMessage(c) : methodNotAllowed();
        else if (r == QLatin1String("direct_messages/destroy.json"))
            *response = c.isPost() ? destroyDirectMessage(c) : methodNotAllowed();
        else if (r == QLatin1String("direct_messages/show.json"))
            *response = c.isPost() ? methodNotAllowed() : showDirectMessage(c);
        else if (r == QLatin1String("direct_messages/events/list.json"))
            *response = c.request.method == "GET" ? messageEvents(c) : methodNotAllowed();
        else if (r == QLatin1String("direct_messages/events/show.json"))
            *response = c.request.method == "GET" ? showMessageEvent(c) : methodNotAllowed();
        else if (r == QLatin1String("direct_messages/events/new.json"))
            *response = c.isPost() ? newMessageEvent(c) : methodNotAllowed();
        else if (r == QLatin1String("direct_messages/events/destroy.json"))
            *response = c.request.method == "DELETE" ? destroyMessageEvent(c) : methodNotAllowed();
        else
            return false;
        return true;
    }
    // Search takes any method except POST.
    if (r == QLatin1String("search/tweets.json")) {
        *response = c.isPost() ? methodNotAllowed() : search(c);
        return true;
    }
    return false;
}

// handle routes only four timeline names here. So the final else serves "retweets_of_me.json".
HttpResponse StatusResources::timeline(const RequestContext& c)
{
    const QString& r = c.resource;
    QStringList ids;
    if (r.endsWith(QLatin1String("home_timeline.json"))) {
        ids = c.model->homeTimeline(c.viewer);
        // Replies are dropped before paging, so a page is filled from non-replies only. Each
        // home-timeline id is looked up with tweet() and dereferenced without a check.
        if (c.flag("exclude_replies")) {
            QStringList kept;
            for (const QString& id : ids) {
                if (c.model->tweet(id)->inReplyToStatusId.isEmpty())
                    kept.append(id);
            }
            ids = kept;
        }
    } else if (r.endsWith(QLatin1String("user_timeline.json"))) {
        const QString who = subject(c);
        if (who.isEmpty())
            return userNotFound();
        // Retweets are kept unless "include_rts" is given with a false flag. This is the same
        // default-on rule viewOf applies to entities.
        const bool rts = !(c.has("include_rts") && !c.flag("include_rts"));
        ids = c.model->userTimeline(who, rts);
    } else if (r.endsWith(QLatin1String("mentions_timeline.json"))) {
        ids = c.model->mentions(c.viewer);
    } else {
        ids = c.model->retweetsOfMe(c.viewer);
    }
    // Paging is applied to the full id list of whichever timeline was chosen, then the page is
    // rendered.
    return HttpResponse::json(renderTweets(c, page(ids, c)));
}

// An empty id, whether from the path or the "id" argument, is reported as a missing parameter
// before the model is asked. An unknown id gets 404 with code 144.
HttpResponse StatusResources::show(const RequestContext& c, const QString& id)
{
    if (id.isEmpty())
        return HttpResponse::missingParameter(QStringLiteral("id"));
    if (!c.model->hasTweet(id))
        return HttpResponse::error(404, 144, QStringLiteral("No status found with that ID."));
    return HttpResponse::json(c.model->renderTweet(id, c.viewer, viewOf(c)));
}

// Only the presence of "status" is checked, so an empty status text passes this test and is left
// to postTweet.
HttpResponse StatusResources::update(const RequestContext& c)
{
    if (!c.has("status"))
        return HttpResponse::missingParameter(QStringLiteral("status"));
    ServiceModel::Tweet t;
    t.authorId = c.viewer;
    t.text = c.arg("status");
    t.inReplyToStatusId = c.arg("in_reply_to_status_id");
    t.placeId = c.arg("place_id");
    // Coordinates are kept only when both values parse and lie in range. For example, lat=91 with
    // long=10 leaves the tweet without coordinates. A place is then chosen only if no place_id was
    // given, taking the first place placesAt returns.
    bool okLat = false;
    bool okLong = false;
    const double lat = c.arg("lat").toDouble(&okLat);
    const double lon = c.arg("long").toDouble(&okLong);
    if (okLat && okLong && qAbs(lat) <= 90 && qAbs(lon) <= 180) {
        t.hasCoordinates = true;
        t.latitude = lat;
        t.longitude = lon;
        if (t.placeId.isEmpty()) {
            const QStringList places = c.model->placesAt(lat, lon);
            if (!places.isEmpty())
                t.placeId = places.first();
        }
    }
    // Media is attached before posting. A refusal therefore returns before postTweet, and no tweet
    // is created.
    if (c.has("media_ids")) {
        const HttpResponse refusal = attachMedia(c, &t.text, &t.media);
        if (refusal.status != 200)
            return refusal;
    }
    // postTweet signals failure with an empty id and describes it in error.
    ServiceModel::Error error;
    const QString id = c.model->postTweet(t, &error);
    if (id.isEmpty())
        return modelError(error);
    return HttpResponse::json(c.model->renderTweet(id, c.viewer, viewOf(c)));
}

// Every listed id must name a finished upload owned by the viewer, or the tweet is refused with
// 400 and code 324. Ids are trimmed for lookup but quoted untrimmed in the message. The count rule
// is checked only after every id passes: at most 4 items, or exactly one when any category does
// not end in "_image".
HttpResponse StatusResources::attachMedia(const RequestContext& c, QString* text, QJsonArray* media)
{
    const QStringList ids = c.arg("media_ids").split(QLatin1Char(','));
    UploadStore* store = c.model->uploads();
    bool moving = false;
    for (const QString& id : ids) {
        const UploadStore::Media* m = store->find(id.trimmed());
        if (!m || m->ownerId != c.viewer || !store->isReady(id.trimmed()))
            return HttpResponse::error(400, 324, QStringLiteral("Invalid media id: ") + id);
        moving = moving || !m->category.endsWith(QLatin1String("_image"));
    }
    if (ids.size() > 4 || (moving && ids.size() > 1))
        return HttpResponse::error(
            400, 324, QStringLiteral("A tweet takes up to 4 pictures, or one video or GIF."));
    // One short link stands for all the media, at the end of the text.
    const QString first = c.model->mediaOrigin().toString(QUrl::StripTrailingSlash)
        + QStringLiteral("/media/") + ids.first().trimmed();
    // One short link covers all the media. The link built from the first id is appended to the
    // text, and every entity points at it with the same indices.
    const QString shortUrl = c.model->shorten(first);
    // The start index counts code points of the existing text, plus one for the joining space. For
    // example, text "hi" gives start 3, and a 20-character link gives indices [3, 23]. Empty text
    // gives start 0.
    const int start = text->toUcs4().size() + (text->isEmpty() ? 0 : 1);
    *text = text->isEmpty() ? shortUrl : *text + QLatin1Char(' ') + shortUrl;
    for (const QString& id : ids) {
        QJsonObject e = store->entity(
            id.trimmed(), c.model->mediaOrigin().toString(QUrl::StripTrailingSlash), shortUrl);
        e.insert(QStringLiteral("indices"), QJsonArray { start, start + shortUrl.size() });
        media->append(e);
    }
    // update continues only when the status is 200; this default response is the success path.
    HttpResponse ok;
    return ok;
}

// A legacy one-shot upload that is posted in the same request as the tweet. A content type other
// than multipart/form-data gets 403 with code 195.
HttpResponse StatusResources::updateWithMedia(const RequestContext& c)
{
    if (!c.request.headers.value("content-type").startsWith("multipart/form-data"))
        return HttpResponse::error(403, 195, QStringLiteral("Missing or invalid url parameter."));
    ServiceModel::Tweet t;
    t.authorId = c.viewer;
    QList<QByteArray> images;
    // When a field repeats, the last part wins for text fields. Images from "media[]" or "media"
    // parts are collected in order.
    for (const LocalService::Request::Part& part : c.request.parts) {
        if (part.name == "status")
            t.text = QString::fromUtf8(part.data);
        else if (part.name == "place_id")
            t.placeId = QString::fromUtf8(part.data);
        else if (part.name == "in_reply_to_status_id")
            t.inReplyToStatusId = QString::fromUtf8(part.data);
        else if (part.name == "media[]" || part.name == "media")
            images.append(part.data);
    }
    // Only the first image is used. It must decode as a QImage, or the request gets 400 with code
    // 324.
    if (images.isEmpty())
        return HttpResponse::error(403, 44, QStringLiteral("media parameter is missing."));
    const QImage probe = QImage::fromData(images.first());
    if (probe.isNull())
        return HttpResponse::error(400, 324, QStringLiteral("Image file is invalid."));
    // The stored file's extension comes from the image data, with "png" when formatOf finds none.
    QString extension = ImageFactory::formatOf(images.first());
    if (extension.isEmpty())
        extension = QStringLiteral("png");
    const QString path = c.model->storeMedia(images.first(), extension);
    const QString mediaUrl = c.model->mediaOrigin().toString(QUrl::StripTrailingSlash) + path;
    const QString shortUrl = c.model->shorten(mediaUrl);
    // The media id is the stored file name without its path or extension. For example, a path
    // ending in "/77.png" gives "77".
    const QString mediaId = path.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 0, 0);
    // This places the short link the same way attachMedia does: after a space, or alone when the
    // status is empty.
    const int start = t.text.toUcs4().size() + (t.text.isEmpty() ? 0 : 1);
    t.text = t.text.isEmpty() ? shortUrl : t.text + QLatin1Char(' ') + shortUrl;
    // All four size variants report the probed image's own width and height.
    const QJsonObject size { { QStringLiteral("w"), probe.width() },
        { QStringLiteral("h"), probe.height() },
        { QStringLiteral("resize"), QStringLiteral("fit") } };
    t.media.append(QJsonObject {
        { QStringLiteral("id"), JsonWriter::integer(mediaId) },
        { QStringLiteral("id_str"), mediaId },
        { QStringLiteral("indices"), QJsonArray { start, start + shortUrl.size() } },
        { QStringLiteral("media_url"), mediaUrl },
        { QStringLiteral("media_url_https"), mediaUrl },
        { QStringLiteral("url"), shortUrl },
        { QStringLiteral("display_url"), QStringLiteral("pic.local") + path },
        { QStringLiteral("expanded_url"), mediaUrl },
        { QStringLiteral("type"), QStringLiteral("photo") },
        { QStringLiteral("sizes"),
            QJsonObject { { QStringLiteral("large"), size }, { QStringLiteral("medium"), size },
                { QStringLiteral("small"), size }, { QStringLiteral("thumb"), size } } },
    });
    // This is the same post-and-render step as update, with the same error path.
    ServiceModel::Error error;
    const QString id = c.model->postTweet(t, &error);
    if (id.isEmpty())
        return modelError(error);
    return HttpResponse::json(c.model->renderTweet(id, c.viewer, viewOf(c)));
}

// The tweet is rendered before deletion, because the answer is that rendering and the tweet may be
// gone afterwards. If destroyTweet refuses, the model's error is returned instead.
HttpResponse StatusResources::destroy(const RequestContext& c, const QString& id)
{
    const QJsonObject before = c.model->renderTweet(id, c.viewer, viewOf(c));
    ServiceModel::Error error;
    if (!c.model->destroyTweet(c.viewer, id, &error))
        return modelError(error);
    return HttpResponse::json(before);
}

// The answer is the new retweet, rendered from the id the model returns.
HttpResponse StatusResources::retweet(const RequestContext& c, const QString& id)
{
    ServiceModel::Error error;
    const QString rt = c.model->retweet(c.viewer, id, &error);
    if (rt.isEmpty())
        return modelError(error);
    return HttpResponse::json(c.model->renderTweet(rt, c.viewer, viewOf(c)));
}

// unretweet returns the id of the original tweet, so the answer shows the original rather than the
// removed retweet.
HttpResponse StatusResources::unretweet(const RequestContext& c, const QString& id)
{
    ServiceModel::Error error;
    const QString original = c.model->unretweet(c.viewer, id, &error);
    if (original.isEmpty())
        return modelError(error);
    return HttpResponse::json(c.model->renderTweet(original, c.viewer, viewOf(c)));
}

// Existence is checked first, so an unknown tweet gets 404 with code 144 instead of an empty list.
HttpResponse StatusResources::retweets(const RequestContext& c, const QString& id)
{
    if (!c.model->hasTweet(id))
        return HttpResponse::error(404, 144, QStringLiteral("No status found with that ID."));
    // A missing, unparsable or non-positive count means 100, and larger values are capped at 100.
    // For example, count=5 gives 5 and count=250 gives 100.
    bool ok = false;
    const int count = c.arg("count").toInt(&ok);
    const QStringList ids
        = c.model->retweetsOf(id).mid(0, ok && count > 0 ? qMin(count, 100) : 100);
    return HttpResponse::json(renderTweets(c, ids));
}

// Ids come from the "id" argument only; there is no path form. One author is listed per retweet,
// in the order retweetsOf returns.
HttpResponse StatusResources::retweeterIds(const RequestContext& c)
{
    if (!c.has("id"))
        return HttpResponse::missingParameter(QStringLiteral("id"));
    if (!c.model->hasTweet(c.arg("id")))
        return HttpResponse::error(404, 144, QStringLiteral("No status found with that ID."));
    QStringList authors;
    for (const QString& rt : c.model->retweetsOf(c.arg("id")))
        authors.append(c.model->tweet(rt)->authorId);
    QJsonObject out;
    QJsonArray ids;
    const bool asString = c.flag("stringify_ids");
    // cursorPage receives out before "ids" is inserted, so the answer combines whatever it adds
    // with the page of ids. "stringify_ids" selects strings over JsonWriter integers.
    for (const QString& author : cursorPage(authors, c, 100, &out))
        ids.append(asString ? QJsonValue(author) : JsonWriter::integer(author));
    out.insert(QStringLiteral("ids"), ids);
    return HttpResponse::json(out);
}

// Empty pieces are skipped when splitting, so "1,,2" counts as two ids. The limit of 100 is
// checked on that count before trimming.
HttpResponse StatusResources::lookup(const RequestContext& c)
{
    if (!c.has("id"))
        return HttpResponse::missingParameter(QStringLiteral("id"));
    const QStringList ids = c.arg("id").split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (ids.size() > 100)
        return HttpResponse::error(403, 18, QStringLiteral("Too many terms specified in query."));
    const ServiceModel::TweetView view = viewOf(c);
    if (c.flag("map")) {
        // Every id asked for is answered; one the service does not show is null.
        QJsonObject byId;
        // Trimmed ids are the keys, so a repeated id yields one entry.
        for (const QString& raw : ids) {
            const QString id = raw.trimmed();
            byId.insert(id,
                c.model->hasTweet(id) ? QJsonValue(c.model->renderTweet(id, c.viewer, view))
                                      : QJsonValue(QJsonValue::Null));
        }
        return HttpResponse::json(QJsonObject { { QStringLiteral("id"), byId } });
    }
    // Without "map", unknown ids are simply left out and repeated ids are rendered again.
    QJsonArray out;
    for (const QString& raw : ids) {
        const QString id = raw.trimmed();
        if (c.model->hasTweet(id))
            out.append(c.model->renderTweet(id, c.viewer, view));
    }
    return HttpResponse::json(out);
}

// The cursor is the id of the first event on the wanted page, found by its position in the
// viewer's list.
HttpResponse StatusResources::messageEvents(const RequestContext& c)
{
    // A page of up to 50 events, newest first; "next_cursor" only when more follow.
    const QStringList all = c.model->directMessagesOf(c.viewer);
    // A missing or non-positive count means 20, and larger counts are capped at 50.
    bool ok = false;
    int count = c.arg("count").toInt(&ok);
    count = ok && count > 0 ? qMin(count, 50) : 20;
    int from = 0;
    if (c.has("cursor")) {
        from = all.indexOf(c.arg("cursor"));
        if (from < 0)
            return HttpResponse::error(400, 44, QStringLiteral("cursor parameter is invalid."));
    }
    QJsonArray events;
    for (const QString& id : all.mid(from, count))
        events.append(c.model->renderMessageEvent(id));
    QJsonObject out { { QStringLiteral("events"), events } };
    // For example, with 45 events and count 20, the first page ends with next_cursor set to the
    // 21st id. A cursor naming the 41st id gives five events and no next_cursor.
    if (from + count < all.size())
        out.insert(QStringLiteral("next_cursor"), all.at(from + count));
    return HttpResponse::json(out);
}

// Only events in the viewer's own list can be shown. Any other id, known or not, gets 404 with
// code 34.
HttpResponse StatusResources::showMessageEvent(const RequestContext& c)
{
    if (!c.has("id"))
        return HttpResponse::missingParameter(QStringLiteral("id"));
    if (!c.model->directMessagesOf(c.viewer).contains(c.arg("id")))
        return HttpResponse::error(404, 34, QStringLiteral("Sorry, that page does not exist."));
    return HttpResponse::json(
        QJsonObject { { QStringLiteral("event"), c.model->renderMessageEvent(c.arg("id")) } });
}

// Any content type other than JSON gets 415. Malformed JSON yields empty objects, so it fails the
// type check with 400 and code 214.
HttpResponse StatusResources::newMessageEvent(const RequestContext& c)
{
    if (!c.request.headers.value("content-type").startsWith("application/json"))
        return HttpResponse::error(415, 0, QStringLiteral("Unsupported Media Type"));
    const QJsonObject event = QJsonDocument::fromJson(c.request.body)
                                  .object()
                                  .value(QStringLiteral("event"))
                                  .toObject();
    const QJsonObject create = event.value(QStringLiteral("message_create")).toObject();
    if (event.value(QStringLiteral("type")).toString() != QLatin1String("message_create")
        || create.isEmpty())
        return HttpResponse::error(400, 214, QStringLiteral("event.type: invalid value."));
    const QString to = create.value(QStringLiteral("target"))
                           .toObject()
                           .value(QStringLiteral("recipient_id"))
                           .toString();
    // The recipient id must name a known user.
    if (!c.model->hasUser(to))
        return HttpResponse::error(
            400, 214, QStringLiteral("event.message_create.target.recipient_id: invalid value."));
    const QString text = create.value(QStringLiteral("message_data"))
                             .toObject()
                             .value(QStringLiteral("text"))
                             .toString();
    // A media attachment names one finished upload of the sender's.
    const QJsonValue attachmentValue = create.value(QStringLiteral("message_data"))
                                           .toObject()
                                           .value(QStringLiteral("attachment"));
    QJsonObject media;
    // The attachment is checked only when the key exists at all. A present key whose value is not
    // an object still fails the type check.
    if (!attachmentValue.isUndefined()) {
        const QJsonObject attachment = attachmentValue.toObject();
        const QString mediaId = attachment.value(QStringLiteral("media"))
                                    .toObject()
                                    .value(QStringLiteral("id"))
                                    .toString();
        const UploadStore::Media* m = c.model->uploads()->find(mediaId);
        if (attachment.value(QStringLiteral("type")).toString() != QLatin1String("media"))
            return HttpResponse::error(400, 214,
                QStringLiteral(
                    "event.message_create.message_data.attachment.type: invalid value."));
        if (!m || m->ownerId != c.viewer || !c.model->uploads()->isReady(mediaId))
            return HttpResponse::error(400, 324, QStringLiteral("Invalid media_id."));
        // The kind follows the upload's category suffix: "_gif" gives animated_gif, "_video" gives
        // video, and anything else gives photo.
        const QString kind = m->category.endsWith(QLatin1String("_gif"))
            ? QStringLiteral("animated_gif")
            : m->category.endsWith(QLatin1String("_video")) ? QStringLiteral("video")
                                                            : QStringLiteral("photo");
        media = QJsonObject { { QStringLiteral("id"), JsonWriter::integer(mediaId) },
            { QStringLiteral("id_str"), mediaId }, { QStringLiteral("type"), kind },
            { QStringLiteral("media_key"), QStringLiteral("3_") + mediaId } };
    }
    // sendDirectMessage receives only the text. The media object built above is added to the
    // answer afterwards, not passed to the model.
    ServiceModel::Error error;
    const QString id = c.model->sendDirectMessage(c.viewer, to, text, &error);
    if (id.isEmpty())
        return modelError(error);
    QJsonObject rendered = c.model->renderMessageEvent(id);
    if (!media.isEmpty()) {
        // The answer carries the attachment back, as the service does, in the message's data.
        QJsonObject sent = rendered.value(QStringLiteral("message_create")).toObject();
        QJsonObject data = sent.value(QStringLiteral("message_data")).toObject();
        data.insert(QStringLiteral("attachment"),
            QJsonObject { { QStringLiteral("type"), QStringLiteral("media") },
                { QStringLiteral("media"), media } });
        sent.insert(QStringLiteral("message_data"), data);
        rendered.insert(QStringLiteral("message_create"), sent);
    }
    return HttpResponse::json(QJsonObject { { QStringLiteral("event"), rendered } });
}

HttpResponse StatusResources::destroyMessageEvent(const RequestContext& c)
{
    if (!c.has("id"))
        return HttpResponse::missingParameter(QStringLiteral("id"));
    ServiceModel::Error error;
    if (!c.model->destroyDirectMessage(c.viewer, c.arg("id"), &error))
        return modelError(error);
    // Success is 204 with an empty body and empty content type.
    return HttpResponse::bytes(QByteArray(), QByteArray(), 204);
}

// subject picks the user whose favourites are listed. An empty result gets the user-not-found
// answer.
HttpResponse StatusResources::favorites(const RequestContext& c)
{
    const QString who = subject(c);
    if (who.isEmpty())
        return userNotFound();
    return HttpResponse::json(renderTweets(c, page(c.model->favorites(who), c)));
}

// The id is required. The tweet is rendered after the change, and the model's error is returned
// when favouriting or unfavouriting is refused.
HttpResponse StatusResources::favorite(const RequestContext& c, bool create)
{
    const QString id = c.arg("id");
    if (id.isEmpty())
        return HttpResponse::missingParameter(QStringLiteral("id"));
    ServiceModel::Error error;
    const bool ok = create ? c.model->favorite(c.viewer, id, &error)
                           : c.model->unfavorite(c.viewer, id, &error);
    if (!ok)
        return modelError(error);
    return HttpResponse::json(c.model->renderTweet(id, c.viewer, viewOf(c)));
}

// The sent flag picks which model list is paged; "direct_messages.json" lists received messages.
HttpResponse StatusResources::directMessages(const RequestContext& c, bool sent)
{
    const QStringList ids
        = sent ? c.model->directMessagesSent(c.viewer) : c.model->directMessagesReceived(c.viewer);
    QJsonArray out;
    for (const QString& id : page(ids, c))
        out.append(c.model->renderDirectMessage(id, c.viewer));
    return HttpResponse::json(out);
}

// An empty rendering is taken as "not found", which also covers a missing id argument.
HttpResponse StatusResources::showDirectMessage(const RequestContext& c)
{
    const QJsonObject m = c.model->renderDirectMessage(c.arg("id"), c.viewer);
    if (m.isEmpty())
        return HttpResponse::notFound();
    return HttpResponse::json(m);
}

// The recipient may be named by user_id or screen_name, whichever resolveUser accepts. An
// unresolved recipient gets 404 with code 108.
HttpResponse StatusResources::newDirectMessage(const RequestContext& c)
{
    if (!c.has("text"))
        return HttpResponse::missingParameter(QStringLiteral("text"));
    const QString to = c.model->resolveUser(c.arg("user_id"), c.arg("screen_name"));
    if (to.isEmpty())
        return HttpResponse::error(404, 108, QStringLiteral("Cannot find specified user."));
    ServiceModel::Error error;
    const QString id = c.model->sendDirectMessage(c.viewer, to, c.arg("text"), &error);
    if (id.isEmpty())
        return modelError(error);
    return HttpResponse::json(c.model->renderDirectMessage(id, c.viewer));
}

// Like destroy, this renders the message before deleting it and answers with that rendering.
HttpResponse StatusResources::destroyDirectMessage(const RequestContext& c)
{
    const QString id = c.arg("id");
    if (id.isEmpty())
        return HttpResponse::missingParameter(QStringLiteral("id"));
    const QJsonObject before = c.model->renderDirectMessage(id, c.viewer);
    ServiceModel::Error error;
    if (!c.model->destroyDirectMessage(c.viewer, id, &error))
        return modelError(error);
    return HttpResponse::json(before);
}

// An empty query gets 400 with code 25.
HttpResponse StatusResources::search(const RequestContext& c)
{
    const QString q = c.arg("q");
    if (q.isEmpty())
        return HttpResponse::error(400, 25, QStringLiteral("Query parameters are missing."));
    const QStringList ids = page(c.model->searchTweets(q), c, 15, 100);
    QJsonArray statuses;
    const ServiceModel::TweetView view = viewOf(c);
    // Each status carries the same fixed metadata block.
    for (const QString& id : ids) {
        QJsonObject t = c.model->renderTweet(id, c.viewer, view);
        t.insert(QStringLiteral("metadata"),
            QJsonObject { { QStringLiteral("result_type"), QStringLiteral("recent") },
                { QStringLiteral("iso_language_code"), QStringLiteral("en") } });
        statuses.append(t);
    }
    // max_id is the first id on the page, or "0" when nothing matched. since_id echoes the
    // argument, or "0". completed_in is a constant.
    const QString maxId = ids.isEmpty() ? QStringLiteral("0") : ids.first();
    const QString sinceId = c.arg("since_id").isEmpty() ? QStringLiteral("0") : c.arg("since_id");
    // The query is percent-encoded in both "query" and "refresh_url". For example, "a b" becomes
    // "a%20b".
    const QJsonObject metadata {
        { QStringLiteral("completed_in"), 0.012 },
        { QStringLiteral("max_id"), JsonWriter::integer(maxId) },
        { QStringLiteral("max_id_str"), maxId },
        { QStringLiteral("query"), QString::fromLatin1(QUrl::toPercentEncoding(q)) },
        { QStringLiteral("refresh_url"),
            QStringLiteral("?since_id=") + maxId + QStringLiteral("&q=")
                + QString::fromLatin1(QUrl::toPercentEncoding(q)) },
        { QStringLiteral("count"), ids.size() },
        { QStringLiteral("since_id"), JsonWriter::integer(sinceId) },
        { QStringLiteral("since_id_str"), sinceId },
    };
    return HttpResponse::json(QJsonObject { { QStringLiteral("statuses"), statuses },
        { QStringLiteral("search_metadata"), metadata } });
}
