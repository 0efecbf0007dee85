/*
 * Serves the media upload resource and alt-text metadata, keeping every upload as an UploadStore
 * record owned by the viewer. An upload either arrives whole, or in steps that must come in order:
 * INIT creates a record with the announced size, APPEND counts numbered segments, FINALIZE checks
 * the total and the detected type and may start simulated processing, and STATUS polls that
 * processing to an end. describe turns a record into the JSON every step returns. A record counts
 * as usable for tweets and alt text only when the store reports it as ready.
 */
#include "uploadresources.h"

#include "jsonwriter.h"
#include "servicemodel.h"
#include "uploadstore.h"

#include <QtCore/QJsonDocument>
#include <QtGui/QImage>

namespace {

HttpResponse badRequest(int code, const QString& message)
{
    return HttpResponse::error(400, code, message);
}

HttpResponse noContent()
{
    // This is the answer to an accepted APPEND segment: 204 with an empty body.
    HttpResponse r = HttpResponse::bytes(QByteArray(), "text/plain", 204);
    return r;
}

} // namespace

// Only STATUS may be sent without POST; any other command by another method gets the not-found
// answer. An empty command means a one-shot upload. An unknown command gets 400 with code 38.
bool UploadResources::handle(const RequestContext& c, HttpResponse* response)
{
    if (c.resource == QLatin1String("media/metadata/create.json")) {
        *response = c.isPost() ? metadata(c) : HttpResponse::notFound();
        return true;
    }
    if (c.resource != QLatin1String("media/upload.json"))
        return false;
    const QString command = c.arg("command");
    if (!c.isPost() && command != QLatin1String("STATUS")) {
        *response = HttpResponse::notFound();
    } else if (command.isEmpty()) {
        *response = simple(c);
    } else if (command == QLatin1String("INIT")) {
        *response = init(c);
    } else if (command == QLatin1String("APPEND")) {
        *response = append(c);
    } else if (command == QLatin1String("FINALIZE")) {
        *response = finalize(c);
    } else if (command == QLatin1String("STATUS")) {
        *response = status(c);
    } else {
        *response = badRequest(38, QStringLiteral("Unknown command: ") + command);
    }
    return true;
}

// The first part named "media" (raw bytes) or "media_data" (base64) wins, by part order. Failing
// those, a "media_data" argument is decoded from base64. The method returns false only when none
// of these exist.
bool UploadResources::mediaBytes(const RequestContext& c, QByteArray* bytes)
{
    for (const LocalService::Request::Part& part : c.request.parts) {
        if (part.name == "media") {
            *bytes = part.data;
            return true;
        }
        if (part.name == "media_data") {
            *bytes = QByteArray::fromBase64(part.data);
            return true;
        }
    }
    if (c.has("media_data")) {
        *bytes = QByteArray::fromBase64(c.arg("media_data").toLatin1());
        return true;
    }
    return false;
}

// The record must exist, because it is dereferenced without a check. "image" appears only when a
// width is known, and "processing_info" only when a processing state is set.
QJsonObject UploadResources::describe(const UploadStore* store, const QString& id)
{
    const UploadStore::Media* m = store->find(id);
    QJsonObject o { { QStringLiteral("media_id"), JsonWriter::integer(id) },
        { QStringLiteral("media_id_string"), id },
        { QStringLiteral("media_key"), QStringLiteral("3_") + id },
        { QStringLiteral("size"), m->totalBytes },
        { QStringLiteral("expires_after_secs"), 86400 } };
    if (m->width > 0)
        o.insert(QStringLiteral("image"),
            QJsonObject { { QStringLiteral("image_type"), m->mediaType },
                { QStringLiteral("w"), m->width }, { QStringLiteral("h"), m->height } });
    if (!m->state.isEmpty()) {
        QJsonObject processing { { QStringLiteral("state"), m->state } };
        // A pending or in_progress upload asks to be polled again after a second. in_progress
        // reports 50%, succeeded reports 100%, and failed carries the stored failure message.
        if (m->state == QLatin1String("pending") || m->state == QLatin1String("in_progress"))
            processing.insert(QStringLiteral("check_after_secs"), 1);
        if (m->state == QLatin1String("in_progress"))
            processing.insert(QStringLiteral("progress_percent"), 50);
        if (m->state == QLatin1String("succeeded"))
            processing.insert(QStringLiteral("progress_percent"), 100);
        if (m->state == QLatin1String("failed"))
            processing.insert(QStringLiteral("error"),
                QJsonObject { { QStringLiteral("code"), 1 },
                    { QStringLiteral("name"), QStringLiteral("InvalidMedia") },
                    { QStringLiteral("message"), m->failure } });
        o.insert(QStringLiteral("processing_info"), processing);
    }
    return o;
}

// The type is detected from the first 16 bytes, not taken from the request. The category defaults
// to "tweet_image".
HttpResponse UploadResources::simple(const RequestContext& c)
{
    QByteArray bytes;
    if (!mediaBytes(c, &bytes))
        return badRequest(38, QStringLiteral("media parameter is missing."));
    UploadStore::Media m;
    m.mediaType = UploadStore::detect(bytes.left(16));
    m.category = c.has("media_category") ? c.arg("media_category") : QStringLiteral("tweet_image");
    const qint64 limit = UploadStore::limitOf(m.mediaType, m.category);
    // A zero limit means the type is not accepted in that category. Video categories are refused
    // too, so they must go through INIT.
    if (limit == 0 || m.category.endsWith(QLatin1String("_video")))
        return badRequest(324, QStringLiteral("Unsupported media type for a simple upload."));
    if (bytes.size() > limit)
        return badRequest(324, QStringLiteral("File size exceeds %1 bytes.").arg(limit));
    const QImage probe = QImage::fromData(bytes);
    // Data that QImage cannot decode is refused unless the detected type ends in "webp". An
    // undecoded webp leaves width 0, so describe omits "image".
    if (probe.isNull() && !m.mediaType.endsWith(QLatin1String("webp")))
        return badRequest(324, QStringLiteral("Image file is invalid."));
    m.ownerId = c.viewer;
    m.totalBytes = bytes.size();
    m.received = bytes.size();
    m.finalized = true;
    m.width = probe.width();
    m.height = probe.height();
    // The file extension is the subtype of the detected type; for example, "image/png" gives
    // "png".
    m.path = c.model->storeMedia(bytes, m.mediaType.section(QLatin1Char('/'), 1));
    UploadStore* store = c.model->uploads();
    // The record is finalized but has no state, so it is ready at once and STATUS refuses it.
    const QString id = store->create(m);
    return HttpResponse::json(describe(store, id));
}

// Both arguments are checked for presence first, then the size is checked for being a positive
// number. After that comes the per-type limit, where zero means the type is not accepted in the
// category.
HttpResponse UploadResources::init(const RequestContext& c)
{
    if (!c.has("total_bytes"))
        return HttpResponse::missingParameter(QStringLiteral("total_bytes"));
    if (!c.has("media_type"))
        return HttpResponse::missingParameter(QStringLiteral("media_type"));
    bool ok = false;
    UploadStore::Media m;
    m.totalBytes = c.arg("total_bytes").toLongLong(&ok);
    m.mediaType = c.arg("media_type");
    m.category = c.has("media_category") ? c.arg("media_category")
                                         : UploadStore::defaultCategory(m.mediaType);
    if (!ok || m.totalBytes <= 0)
        return badRequest(324, QStringLiteral("total_bytes must be a positive number."));
    const qint64 limit = UploadStore::limitOf(m.mediaType, m.category);
    if (limit == 0)
        return badRequest(324,
            QStringLiteral("Media type %1 is not accepted as %2.").arg(m.mediaType, m.category));
    if (m.totalBytes > limit)
        return badRequest(324, QStringLiteral("File size exceeds %1 bytes.").arg(limit));
    m.ownerId = c.viewer;
    UploadStore* store = c.model->uploads();
    // Nothing has been received yet. The answer is 202, without "size".
    const QString id = store->create(m);
    QJsonObject o = describe(store, id);
    o.remove(QStringLiteral("size"));
    return HttpResponse::json(o, 202);
}

// Segments must arrive as 0, 1, 2 and so on: the index must equal the count taken so far. For
// example, sending segment 2 after only segment 0 is refused.
HttpResponse UploadResources::append(const RequestContext& c)
{
    UploadStore::Media* m = c.model->uploads()->find(c.arg("media_id"));
    if (!m || m->ownerId != c.viewer)
        return badRequest(324, QStringLiteral("Invalid media_id."));
    if (m->finalized)
        return badRequest(324, QStringLiteral("The upload was finalized already."));
    bool ok = false;
    const int index = c.arg("segment_index").toInt(&ok);
    if (!ok || index < 0 || index > 999)
        return badRequest(324, QStringLiteral("segment_index must be between 0 and 999."));
    if (index != m->segments)
        return badRequest(324,
            QStringLiteral("Segment %1 out of order: expected segment %2.")
                .arg(index)
                .arg(m->segments));
    QByteArray bytes;
    if (!mediaBytes(c, &bytes) || bytes.isEmpty())
        return badRequest(38, QStringLiteral("media parameter is missing."));
    // Each segment is limited to MaxSegmentBytes, and the running total may never exceed
    // total_bytes.
    if (bytes.size() > UploadStore::MaxSegmentBytes)
        return badRequest(324, QStringLiteral("Segment larger than 5 MB."));
    if (m->received + bytes.size() > m->totalBytes)
        return badRequest(324, QStringLiteral("More bytes than total_bytes announced."));
    // Only the first 16 bytes across all segments are kept, for type detection in finalize. For
    // example, a 10-byte first segment and a 30-byte second one contribute 10 and 6 bytes.
    if (m->head.size() < 16)
        m->head += bytes.left(16 - m->head.size());
    m->received += bytes.size();
    ++m->segments;
    return noContent();
}

// A repeated FINALIZE just describes the record again, without the 201 status. Before the first
// FINALIZE succeeds, the received count must equal total_bytes exactly.
HttpResponse UploadResources::finalize(const RequestContext& c)
{
    UploadStore* store = c.model->uploads();
    UploadStore::Media* m = store->find(c.arg("media_id"));
    if (!m || m->ownerId != c.viewer)
        return badRequest(324, QStringLiteral("Invalid media_id."));
    if (m->finalized)
        return HttpResponse::json(describe(store, m->id));
    if (m->received != m->totalBytes)
        return badRequest(324,
            QStringLiteral("File size mismatch: %1 of %2 bytes received.")
                .arg(m->received)
                .arg(m->totalBytes));
    m->finalized = true;
    const bool moving = !m->category.endsWith(QLatin1String("_image"));
    // takeFailMessage is called on every finalize that gets this far, even when the type check
    // then fails.
    const QString failure = store->takeFailMessage();
    // A type mismatch fails the upload at once. A failure message, or any category not ending in
    // "_image", starts pending processing that lasts processingPolls polls. A matching image with
    // no failure message keeps no state, which makes it ready immediately.
    if (UploadStore::detect(m->head) != m->mediaType) {
        m->state = QStringLiteral("failed");
        m->failure = QStringLiteral("The media is not %1.").arg(m->mediaType);
    } else if (!failure.isEmpty()) {
        m->state = QStringLiteral("pending");
        m->failing = true;
        m->failure = failure;
        m->pollsLeft = store->processingPolls();
    } else if (moving) {
        m->state = QStringLiteral("pending");
        m->pollsLeft = store->processingPolls();
    }
    return HttpResponse::json(describe(store, m->id), 201);
}

// An unknown or foreign id gets 404 here, unlike the 400 that APPEND and FINALIZE use.
HttpResponse UploadResources::status(const RequestContext& c)
{
    UploadStore* store = c.model->uploads();
    UploadStore::Media* m = store->find(c.arg("media_id"));
    if (!m || m->ownerId != c.viewer)
        return HttpResponse::error(404, 324, QStringLiteral("Invalid media_id."));
    if (!m->finalized || m->state.isEmpty())
        return badRequest(324, QStringLiteral("The media has no processing to report."));
    // Each poll with polls left spends one and reports in_progress. The next poll after they run
    // out ends at failed or succeeded. For example, with 2 polls the answers are in_progress,
    // in_progress, then succeeded. A state that is already failed or succeeded is reported
    // unchanged.
    if (m->state == QLatin1String("pending") || m->state == QLatin1String("in_progress")) {
        if (m->pollsLeft > 0) {
            --m->pollsLeft;
            m->state = QStringLiteral("in_progress");
        } else {
            m->state = m->failing ? QStringLiteral("failed") : QStringLiteral("succeeded");
        }
    }
    return HttpResponse::json(describe(store, m->id));
}

// A JSON body is required. The media must be the viewer's and ready, and "media_id" is read as a
// JSON string.
HttpResponse UploadResources::metadata(const RequestContext& c)
{
    if (!c.request.headers.value("content-type").startsWith("application/json"))
        return badRequest(38, QStringLiteral("A JSON body is required."));
    const QJsonObject body = QJsonDocument::fromJson(c.request.body).object();
    const QString id = body.value(QStringLiteral("media_id")).toString();
    UploadStore* store = c.model->uploads();
    UploadStore::Media* m = store->find(id);
    if (!m || m->ownerId != c.viewer || !store->isReady(id))
        return badRequest(324, QStringLiteral("Invalid media_id."));
    const QString text = body.value(QStringLiteral("alt_text"))
                             .toObject()
                             .value(QStringLiteral("text"))
                             .toString();
    // The limit counts UTF-16 units of the text. On success the text replaces any earlier alt
    // text, and the answer is an empty 200.
    if (text.size() > 1000)
        return badRequest(44, QStringLiteral("alt_text.text may hold at most 1000 characters."));
    m->altText = text;
    return HttpResponse::bytes(QByteArray(), "text/plain", 200);
}
