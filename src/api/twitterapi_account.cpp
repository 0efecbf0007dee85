// Calls of TwitterApi for account settings and uploads, help and legal texts, link
// shortening, tweets with media and image-sharing downloads.

#include "twitterapi.h"

#include "api/twitterapi_p.h"
#include "tinyurlimage.h"
#include "twlogger.h"

#include <QtCore/QUrlQuery>

namespace Tw {

namespace {

    using Args = QMap<QString, QString>;

} // namespace

bool TwitterApi::retrieveAccountData(AccountType::AccountType type,
    const QMap<QString, QString>& args, int* queryId, const QByteArray& image)
{
    TwLogger logger(Q_FUNC_INFO);
    const TwitterApiOp::Operation operation = operationServing(type);
    QMap<QString, QByteArray> files;
    if (verbOf(operation) == OperationVerb::Upload) {
        if (image.isEmpty())
            return false;
        files.insert(QStringLiteral("image-noname"), image);
    }
    return d->startOperation(operation, args, queryId, files);
}

bool TwitterApi::help(
    const HelpType::HelpType& type, const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    return d->startOperation(operationServing(type), args, queryId);
}

bool TwitterApi::retrieveLegalData(
    LegalType::LegalType type, const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    return d->startOperation(operationServing(type), args, queryId);
}

bool TwitterApi::retrieveUrlToTCo(const QString& url, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    // The link travels as one query item, percent-encoded once over its UTF-8 bytes.
    QUrl target = d->endpoints.shortenUrl();
    target.setQuery(QStringLiteral("url=") + QString::fromLatin1(QUrl::toPercentEncoding(url)),
        QUrl::StrictMode);
    Args original;
    original.insert(QStringLiteral("url"), url);
    return d->start(TwitterApiOp(target, TwitterApiOp::UrlShorten), Args(), original, queryId);
}

bool TwitterApi::postStatusWithMedia(
    const QMap<QString, QString>& args, int* queryId, const QMap<QString, QByteArray>& media)
{
    TwLogger logger(Q_FUNC_INFO);
    return d->startOperation(TwitterApiOp::StatusUpdateWithMedia, args, queryId, media);
}

bool TwitterApi::retrieveTinyUrlImage(
    const QMap<QString, QString>& args, const QString& url, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    const bool direct = args.contains(QStringLiteral("direct_url"));
    const bool thumb = args.contains(QStringLiteral("as_thumb"));
    const TinyUrlImage::Service service = direct
        ? TinyUrlImage::Direct
        : TinyUrlImage::getImageType(args.value(QStringLiteral("image_url")));

    const QString target = direct ? url : TinyUrlImage::getImageUrl(url, service, thumb);
    if (target.isEmpty())
        return false;
    // A direct picture without "image_id" is stored in the direct folder under a name made
    // from its address, the same file the facade looks for before it asks for a download.
    const QString fileName = direct && args.contains(QStringLiteral("image_id"))
        ? TinyUrlImage::getFullFilename(
            args.value(QStringLiteral("image_id")), TinyUrlImage::Direct, thumb)
        : TinyUrlImage::getFullFilename(url, service, thumb);
    // No name: the id was refused (it would leave its folder) or there is no cache
    // directory. The picture could not be stored, so it is not fetched.
    if (fileName.isEmpty())
        return false;

    // Pictures are public: the caller's map is not sent, and the request goes unsigned.
    Args sent;
    sent.insert(QStringLiteral("no_oauth"), QStringLiteral("1"));
    Args recorded = sent;
    recorded.insert(QStringLiteral("filename"), fileName);
    return d->start(TwitterApiOp(QUrl(target), TwitterApiOp::SharedImage), sent, recorded, queryId);
}

} // namespace Tw
