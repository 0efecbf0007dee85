/*
 * Sniffs a media type from the leading bytes, maps it to a Kind, and applies upload rules per Kind
 * and category. problem() runs its checks in a fixed order: type, category name, category fit,
 * emptiness, then size limit. It returns the first failure as a sentence, or an empty string when
 * all pass.
 */
#include "foundation/mediatype.h"

#include <QtCore/QStringList>

namespace Tw {

QByteArray MediaType::detect(const QByteArray& head)
{
    if (head.startsWith("\xFF\xD8\xFF"))
        return QByteArrayLiteral("image/jpeg");
    // The full eight-byte signature is required, so a head shorter than eight bytes gives no PNG
    // match.
    if (head.startsWith("\x89PNG\r\n\x1A\n"))
        return QByteArrayLiteral("image/png");
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a"))
        return QByteArrayLiteral("image/gif");
    // Bytes 0 to 3 must be the container tag and bytes 8 to 11 the form type; bytes 4 to 7 hold
    // the chunk size and are not checked.
    if (head.size() >= 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WEBP")
        return QByteArrayLiteral("image/webp");
    // ISO base media files begin with a box: four bytes of length, then its type. An
    // "ftyp" box names the brand ("qt  " is QuickTime); older QuickTime files start with
    // a movie, data or padding box instead.
    if (head.size() >= 12) {
        const QByteArray box = head.mid(4, 4);
        // Only a brand of exactly "qt  ", with two trailing spaces, counts as QuickTime; any other
        // ftyp brand is reported as video/mp4.
        if (box == "ftyp")
            return head.mid(8, 4) == "qt  " ? QByteArrayLiteral("video/quicktime")
                                            : QByteArrayLiteral("video/mp4");
        if (box == "moov" || box == "mdat" || box == "wide" || box == "free")
            return QByteArrayLiteral("video/quicktime");
    }
    return QByteArray();
}

MediaType::Kind MediaType::kindOf(const QByteArray& mimeType)
{
    if (mimeType == "image/jpeg" || mimeType == "image/png" || mimeType == "image/webp")
        return Picture;
    if (mimeType == "image/gif")
        return Gif;
    if (mimeType == "video/mp4" || mimeType == "video/quicktime")
        return Video;
    return Unsupported;
}

QString MediaType::defaultCategory(Kind kind)
{
    switch (kind) {
    case Gif:
        return QStringLiteral("tweet_gif");
    case Video:
        return QStringLiteral("tweet_video");
    default:
        return QStringLiteral("tweet_image");
    }
}

bool MediaType::isKnownCategory(const QString& category)
{
    static const QStringList known { QStringLiteral("tweet_image"), QStringLiteral("tweet_gif"),
        QStringLiteral("tweet_video"), QStringLiteral("dm_image"), QStringLiteral("dm_gif"),
        QStringLiteral("dm_video") };
    return known.contains(category);
}

bool MediaType::fits(Kind kind, const QString& category)
{
    // Categories are matched by suffix only, so the tweet_ or dm_ prefix never matters here;
    // problem() rejects unknown categories before calling this.
    const bool image = category.endsWith(QLatin1String("_image"));
    switch (kind) {
    case Picture:
        return image;
    case Gif:
        return image || category.endsWith(QLatin1String("_gif"));
    case Video:
        return category.endsWith(QLatin1String("_video"));
    default:
        return false;
    }
}

qint64 MediaType::maxBytes(Kind kind, const QString& category)
{
    switch (kind) {
    case Picture:
        return MaxPictureBytes;
    case Gif:
        // A GIF sent under an image category, for example dm_image, gets the 5 MB picture limit;
        // under dm_gif it gets 15 MB.
        return category.endsWith(QLatin1String("_image")) ? MaxPictureBytes : MaxGifBytes;
    case Video:
        return MaxVideoBytes;
    default:
        return 0;
    }
}

QString MediaType::problem(const QByteArray& mimeType, const QString& category, qint64 size)
{
    const Kind kind = kindOf(mimeType);
    if (kind == Unsupported)
        return QStringLiteral("Unsupported media type: only JPEG, PNG, GIF, WEBP, MP4 and MOV "
                              "can be uploaded");
    if (!isKnownCategory(category))
        return QStringLiteral("Unknown media category \"%1\"").arg(category);
    if (!fits(kind, category))
        return QStringLiteral("A %1 file cannot be uploaded as \"%2\"")
            .arg(QString::fromLatin1(mimeType), category);
    // Checked after the type and category checks, so an empty file of an unsupported type reports
    // the type, not the emptiness.
    if (size <= 0)
        return QStringLiteral("The media is empty");
    const qint64 limit = maxBytes(kind, category);
    if (size > limit)
        return QStringLiteral("The media is too large: %1 bytes, at most %2 for \"%3\"")
            .arg(size)
            .arg(limit)
            .arg(category);
    return QString();
}

} // namespace Tw
