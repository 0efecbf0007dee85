#include "tinyurlimage.h"

#include "foundation/cachelocation.h"
#include "twlogger.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QVector>

using Tw::CacheLocation;

namespace {

// Host names as they appear in tweets. Downloads go through the transport, which
// redirects them to a configured service origin when one is set.
const char kTwitpicHost[] = "twitpic.com";
const char kYfrogHost[] = "yfrog.com";
const char kFlickrShortHost[] = "flic.kr";
const char kFlickrImageHost[] = "www.flic.kr";

bool hasLink(const QString& url, const char* host, const char* path)
{
    const QString bare = QLatin1String("http://") + QLatin1String(host) + QLatin1String(path);
    const QString www = QLatin1String("http://www.") + QLatin1String(host) + QLatin1String(path);
    return url.contains(bare) || url.contains(www);
}

bool escapesDirectory(const QString& name)
{
    return name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.contains(QChar(0));
}

// Percent-encodes every character but letters, digits, ".", "_" and "-" over its UTF-8
// bytes, so an address becomes one plain file name and different addresses stay apart.
QString flattenName(const QString& name)
{
    static const char hex[] = "0123456789ABCDEF";
    QString flat;
    const QByteArray utf8 = name.toUtf8();
    flat.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        const uchar u = static_cast<uchar>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.'
            || u == '_' || u == '-') {
            flat.append(QLatin1Char(c));
        } else {
            flat.append(QLatin1Char('%'));
            flat.append(QLatin1Char(hex[u >> 4]));
            flat.append(QLatin1Char(hex[u & 0x0f]));
        }
    }
    return flat;
}

} // namespace

QString TinyUrlImage::getImagePrefix(Service service)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    switch (service) {
    case Twitpic:
        return QLatin1String(kTwitpicHost) + QLatin1Char('/');
    case Yfrog:
        return QLatin1String(kYfrogHost) + QLatin1Char('/');
    case Flickr:
        return QLatin1String(kFlickrShortHost) + QLatin1String("/p/");
    default:
        return QString();
    }
}

QString TinyUrlImage::getImageHost(Service service)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    switch (service) {
    case Twitpic:
        return QStringLiteral("twitpic");
    case Yfrog:
        return QStringLiteral("yfrog");
    case Flickr:
        return QStringLiteral("flickr");
    case Direct:
        return QStringLiteral("direct");
    default:
        return QString();
    }
}

QString TinyUrlImage::getIdFromStatus(const QString& text, Service service)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    // The id comes from one word: the first that holds the service's link or, for a
    // direct or unknown link, the first that is a link at all (else the first word). A "/"
    // of other words must not choose it.
    const QString prefix = getImagePrefix(service);
    const QStringList words
        = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    QString link;
    for (const QString& word : words) {
        const bool found
            = prefix.isEmpty() ? word.contains(QLatin1String("://")) : word.contains(prefix);
        if (found) {
            link = word;
            break;
        }
    }
    if (link.isNull() && prefix.isEmpty() && !words.isEmpty())
        link = words.first();
    if (link.isNull())
        return QString();
    return link.mid(link.lastIndexOf(QLatin1Char('/')) + 1);
}

QString TinyUrlImage::getImageUrl(const QString& id, Service service, bool thumb)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    switch (service) {
    case Twitpic:
        return QStringLiteral("http://%1/show/%3/%2")
            .arg(QLatin1String(kTwitpicHost), id,
                thumb ? QStringLiteral("mini") : QStringLiteral("large"));
    case Yfrog:
        return QStringLiteral("http://%1/%2:%3")
            .arg(QLatin1String(kYfrogHost), id,
                thumb ? QStringLiteral("small") : QStringLiteral("iphone"));
    case Flickr:
        return QStringLiteral("http://%1/p/img/%2_%3.jpg")
            .arg(QLatin1String(kFlickrImageHost), id,
                thumb ? QStringLiteral("s") : QStringLiteral("m"));
    default:
        return QString();
    }
}

TinyUrlImage::Service TinyUrlImage::getImageType(const QString& url)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    if (hasLink(url, kTwitpicHost, "/"))
        return Twitpic;
    if (hasLink(url, kYfrogHost, "/"))
        return Yfrog;
    if (hasLink(url, kFlickrShortHost, "/p/"))
        return Flickr;
    return Unsupported;
}

QString TinyUrlImage::getFilename(const QString& text)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return getIdFromStatus(text, getImageType(text));
}

QString TinyUrlImage::getFullFilename(const QString& name, Service service, bool thumb)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    // Only a service's own folder holds its pictures: the folder above holds the database
    // and the avatars.
    if (name.isEmpty() || getImageHost(service).isEmpty())
        return QString();
    const QString cacheHome = CacheLocation::cacheHome();
    if (cacheHome.isEmpty()) {
        if (Tw::TwLogger::s_logLevel > 2)
            logger.logWarning(
                QStringLiteral("%1; no file for '%2'").arg(CacheLocation::missingReason(), name));
        return QString();
    }

    // Names come from tweets, that is from other people: none may leave its directory.
    QString fileName = name;
    if (escapesDirectory(fileName)) {
        // Picture ids of the sharing services never hold these characters; a direct
        // address (or an unrecognised link) used as a name is made flat instead.
        const bool serviceId = service == Twitpic || service == Yfrog || service == Flickr;
        const bool dots = fileName == QLatin1String(".") || fileName == QLatin1String("..");
        const bool address = !serviceId && !dots;
        if (!address) {
            if (Tw::TwLogger::s_logLevel > 2)
                logger.logWarning(QStringLiteral("Refusing picture name '%1'").arg(name));
            return QString();
        }
        fileName = flattenName(fileName);
    }
    if (thumb)
        fileName += QLatin1String("_thumb");

    const QString base = cacheHome + QLatin1String("/data/twitter/");
    const QString dir = QDir::cleanPath(base + getImageHost(service));
    if (!QFileInfo::exists(dir))
        QDir().mkpath(dir);
    return QFileInfo(dir + QLatin1Char('/') + fileName).absoluteFilePath();
}
