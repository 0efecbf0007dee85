/*
 * Serves the unsigned picture, media and short-link paths of the local service. isMediaPath is a
 * quick prefix test on the raw path bytes. handle tries each path shape in a fixed order and fills
 * *response for the first that matches, returning false for anything else. Shapes that carry a
 * picture id go through picture(): ids containing "missing" answer 404, and ids beginning with
 * "moved" redirect into "/cdn/", whose path handle serves again. Generated images come from
 * ImageFactory; avatars and uploads come from the model.
 */
#include "mediaresources.h"

#include "imagefactory.h"
#include "servicemodel.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>

bool MediaResources::isMediaPath(const QByteArray& path)
{
    // Every branch is anchored at the start of the path, but the ":iphone"/":small" form must also
    // end it. The pattern is built once and shared by all calls.
    static const QRegularExpression pattern(
        QStringLiteral("^/(profile_images/|media/|t/|show/(large|mini)/|p/img/|pictures/|cdn/"
                       "|images/|[^/]+:(iphone|small)$)"));
    return pattern.match(QString::fromLatin1(path)).hasMatch();
}

HttpResponse MediaResources::pictureNotFound()
{
    return HttpResponse::bytes(
        "<html><head><title>404 Not Found</title></head><body><h1>Not Found</h1>"
        "<p>No such picture.</p></body></html>",
        "text/html; charset=utf-8", 404);
}

HttpResponse MediaResources::picture(
    const RequestContext& c, const QString& id, int width, int height, const QString& format)
{
    // An empty id, or one containing "missing" anywhere (as in "gone-missing-1"), answers 404
    // before the "moved" test, so "movedmissing" is a 404 as well.
    if (id.isEmpty() || id.contains(QLatin1String("missing")))
        return pictureNotFound();
    if (id.startsWith(QLatin1String("moved"))) {
        const QByteArray host = c.request.headers.value("host", "127.0.0.1");
        return HttpResponse::redirect(
            302, "//" + host + "/cdn/" + QUrl::toPercentEncoding(id) + '.' + format.toLatin1());
    }
    return HttpResponse::bytes(
        ImageFactory::picture(id, width, height, format), ImageFactory::mimeType(format));
}

bool MediaResources::handle(const RequestContext& c, HttpResponse* response)
{
    // Only GET is answered here; any other method returns false with *response untouched.
    if (c.request.method != "GET")
        return false;
    // The path is decoded once, so every pattern below sees "%3A" as ":".
    const QString path = QUrl::fromPercentEncoding(c.request.path);
    QRegularExpressionMatch m;

    static const QRegularExpression avatar(QStringLiteral(
        "^/profile_images/([0-9]+)/[0-9]+/avatar(?:_(normal|bigger|mini))?\\.(png|jpg|jpeg|gif)$"));
    // "/profile_images/42/7/avatar_bigger.png" gives id "42" and size "bigger". Without a size
    // suffix or a "size" argument, the size passed on is empty.
    if ((m = avatar.match(path)).hasMatch()) {
        const QString id = m.captured(1);
        // Clients may ask for another size with a "size" item; it wins over the file name.
        const QString size = c.arg("size").isEmpty() ? m.captured(2) : c.arg("size");
        const QByteArray bytes = c.model->avatarImage(id, size);
        // An empty result answers 404. Otherwise the content type follows the bytes' own format,
        // not the extension in the path.
        if (bytes.isEmpty())
            *response = pictureNotFound();
        else
            *response
                = HttpResponse::bytes(bytes, ImageFactory::mimeType(ImageFactory::formatOf(bytes)));
        return true;
    }
    if (path.startsWith(QLatin1String("/media/"))) {
        // The whole decoded path, prefix included, is the model's key.
        const QByteArray bytes = c.model->media(path);
        *response = bytes.isEmpty()
            ? pictureNotFound()
            : HttpResponse::bytes(bytes, ImageFactory::mimeType(ImageFactory::formatOf(bytes)));
        return true;
    }
    if (path.startsWith(QLatin1String("/t/"))) {
        // The model expands the code after "/t/". A target answers 301 with its encoded URL, and
        // no target answers 404.
        const QString target = c.model->expand(path.mid(3));
        *response = target.isEmpty() ? pictureNotFound()
                                     : HttpResponse::redirect(301, QUrl(target).toEncoded());
        return true;
    }
    // Any "/images/..." path gets a generated 64x64 PNG named after the full path, whatever
    // extension it asks for.
    if (path.startsWith(QLatin1String("/images/"))) {
        *response = HttpResponse::bytes(
            ImageFactory::picture(path, 64, 64, QStringLiteral("png")), "image/png");
        return true;
    }
    static const QRegularExpression twitpic(QStringLiteral("^/show/(large|mini)/([^/]+)$"));
    if ((m = twitpic.match(path)).hasMatch()) {
        // "large" gives a 600x400 JPEG and "mini" a 75x75 JPEG.
        const bool large = m.captured(1) == QLatin1String("large");
        *response
            = picture(c, m.captured(2), large ? 600 : 75, large ? 400 : 75, QStringLiteral("jpg"));
        return true;
    }
    static const QRegularExpression yfrog(QStringLiteral("^/([^/]+):(iphone|small)$"));
    if ((m = yfrog.match(path)).hasMatch()) {
        // ":iphone" gives a 320x480 PNG and ":small" a 100x100 GIF.
        const bool large = m.captured(2) == QLatin1String("iphone");
        *response = picture(c, m.captured(1), large ? 320 : 100, large ? 480 : 100,
            large ? QStringLiteral("png") : QStringLiteral("gif"));
        return true;
    }
    static const QRegularExpression flickr(QStringLiteral("^/p/img/([^/]+)_(m|s)\\.jpg$"));
    if ((m = flickr.match(path)).hasMatch()) {
        // "_m" gives a 240x180 JPEG and "_s" a 75x75 JPEG.
        const bool large = m.captured(2) == QLatin1String("m");
        *response
            = picture(c, m.captured(1), large ? 240 : 75, large ? 180 : 75, QStringLiteral("jpg"));
        return true;
    }
    // The lazy name lets a known extension split off. "/pictures/cat.jpg" gives "cat" and "jpg",
    // while "/cdn/cat.tar" gives "cat.tar" and the default PNG.
    static const QRegularExpression direct(
        QStringLiteral("^/(pictures|cdn)/([^/]+?)(?:\\.(png|jpg|jpeg|gif))?$"));
    if ((m = direct.match(path)).hasMatch()) {
        const QString name = m.captured(2);
        const QString format = m.captured(3).isEmpty() ? QStringLiteral("png") : m.captured(3);
        // The project's own sample pictures, when present, are served as they are.
        QFile sample(
            QStringLiteral(LOCALSERVICE_DATA_DIR "/images/") + name + QLatin1Char('.') + format);
        // Only "/pictures/" reads a file from the data directory, because the open is skipped for
        // "/cdn/". Names under "/cdn/", and files that cannot be opened, get a generated 320x240
        // picture in the asked format.
        if (m.captured(1) == QLatin1String("pictures") && sample.open(QIODevice::ReadOnly)) {
            *response = HttpResponse::bytes(sample.readAll(), ImageFactory::mimeType(format));
            return true;
        }
        *response = HttpResponse::bytes(
            ImageFactory::picture(name, 320, 240, format), ImageFactory::mimeType(format));
        return true;
    }
    return false;
}
