/*
 * Keeps every media upload in one hash keyed by id, with ids handed out by create from a rising
 * counter. It also answers the fixed questions the upload resources ask: what a file's first bytes
 * are, which category an upload without one gets, and how large a type may be in a category. find
 * gives callers a pointer into that hash to update in place. isReady and entity read back the
 * stored state. takeFailMessage hands a queued failure to one upload only.
 */
#include "uploadstore.h"

#include "jsonwriter.h"

#include <QtCore/QJsonArray>

UploadStore::UploadStore(QObject* parent)
    : QObject(parent)
{
}

QString UploadStore::detect(const QByteArray& head)
{
    // Only the leading bytes are compared, so a short head that matches no prefix gives "" and the
    // upload is refused as unknown.
    if (head.startsWith("\xFF\xD8\xFF"))
        return QStringLiteral("image/jpeg");
    if (head.startsWith("\x89PNG\r\n\x1A\n"))
        return QStringLiteral("image/png");
    if (head.startsWith("GIF8"))
        return QStringLiteral("image/gif");
    if (head.startsWith("RIFF") && head.mid(8, 4) == "WEBP")
        return QStringLiteral("image/webp");
    // Any ISO media box counts as video: brand "qt  " at offset 8 gives QuickTime, every other
    // brand gives MP4.
    if (head.mid(4, 4) == "ftyp")
        return head.mid(8, 4) == "qt  " ? QStringLiteral("video/quicktime")
                                        : QStringLiteral("video/mp4");
    return QString();
}

QString UploadStore::defaultCategory(const QString& mediaType)
{
    if (mediaType.startsWith(QLatin1String("video/")))
        return QStringLiteral("tweet_video");
    if (mediaType == QLatin1String("image/gif"))
        return QStringLiteral("tweet_gif");
    return QStringLiteral("tweet_image");
}

// The category splits at its first '_': "dm_gif" gives scope "dm" and kind "gif". Sending
// image/gif as "tweet_image" gives MaxPictureBytes (5 MB), and as "tweet_gif" gives MaxGifBytes
// (15 MB). Sending image/png as "tweet_video" or anything as "amplify_video" gives 0, which means
// refused.
qint64 UploadStore::limitOf(const QString& mediaType, const QString& category)
{
    const bool picture = mediaType == QLatin1String("image/jpeg")
        || mediaType == QLatin1String("image/png") || mediaType == QLatin1String("image/webp");
    const bool gif = mediaType == QLatin1String("image/gif");
    const bool video
        = mediaType == QLatin1String("video/mp4") || mediaType == QLatin1String("video/quicktime");
    const QString scope = category.section(QLatin1Char('_'), 0, 0);
    const QString what = category.section(QLatin1Char('_'), 1);
    if (scope != QLatin1String("tweet") && scope != QLatin1String("dm"))
        return 0;
    if (what == QLatin1String("image") && (picture || gif))
        return MaxPictureBytes;
    if (what == QLatin1String("gif") && gif)
        return MaxGifBytes;
    if (what == QLatin1String("video") && video)
        return MaxVideoBytes;
    return 0;
}

QString UploadStore::create(Media media)
{
    // The counter only grows, so each create gets a fresh id and never overwrites an existing
    // entry.
    media.id = QString::number(m_next++);
    m_media.insert(media.id, media);
    return media.id;
}

UploadStore::Media* UploadStore::find(const QString& id)
{
    auto it = m_media.find(id);
    // The pointer points into the hash, so it stays usable only until the next insertion.
    return it == m_media.end() ? nullptr : &it.value();
}

const UploadStore::Media* UploadStore::find(const QString& id) const
{
    auto it = m_media.constFind(id);
    return it == m_media.constEnd() ? nullptr : &it.value();
}

bool UploadStore::isReady(const QString& id) const
{
    const Media* m = find(id);
    // Images never enter processing and keep an empty state, so they are ready at FINALIZE. Videos
    // and GIFs stay unready until "succeeded". An unknown id is unready too.
    return m && m->finalized && (m->state.isEmpty() || m->state == QLatin1String("succeeded"));
}

QString UploadStore::takeFailMessage()
{
    // Clearing the message makes one failNextProcessing affect exactly one upload.
    const QString message = m_failMessage;
    m_failMessage.clear();
    return message;
}

QJsonObject UploadStore::entity(
    const QString& id, const QString& mediaOrigin, const QString& url) const
{
    const Media* m = find(id);
    if (!m)
        return QJsonObject();
    const bool video = m->mediaType.startsWith(QLatin1String("video/"));
    // The kind comes from the category, so image/gif sent as "tweet_image" is rendered as a
    // "photo".
    const bool gif = m->category.endsWith(QLatin1String("_gif"));
    const QString type = video ? QStringLiteral("video")
                               : (gif ? QStringLiteral("animated_gif") : QStringLiteral("photo"));
    const QString path
        = m->path.isEmpty() ? QStringLiteral("/media/") + id + QStringLiteral(".jpg") : m->path;
    const QString mediaUrl = mediaOrigin + path;
    // The size is at least 640x360: an upload with no recorded size (0x0) reports 640x360, while
    // 1280x720 stays as it is. The same size object fills all four size names.
    const QJsonObject size { { QStringLiteral("w"), qMax(m->width, 640) },
        { QStringLiteral("h"), qMax(m->height, 360) },
        { QStringLiteral("resize"), QStringLiteral("fit") } };
    QJsonObject e { { QStringLiteral("id"), JsonWriter::integer(id) },
        { QStringLiteral("id_str"), id }, { QStringLiteral("media_url"), mediaUrl },
        { QStringLiteral("media_url_https"), mediaUrl }, { QStringLiteral("url"), url },
        { QStringLiteral("display_url"), QStringLiteral("pic.local") + path },
        { QStringLiteral("expanded_url"), mediaUrl }, { QStringLiteral("type"), type },
        { QStringLiteral("sizes"),
            QJsonObject { { QStringLiteral("large"), size }, { QStringLiteral("medium"), size },
                { QStringLiteral("small"), size }, { QStringLiteral("thumb"), size } } } };
    if (!m->altText.isEmpty())
        e.insert(QStringLiteral("ext_alt_text"), m->altText);
    return e;
}
