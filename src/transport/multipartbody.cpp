/*
 * Builds multipart/form-data request bodies in memory. imageBody() makes a single image part, and
 * statusBody() makes a status part, optional text parts and one part per image. Both first pick a
 * boundary with boundaryFor() over every byte string that goes inside a part, then frame each part
 * with partStart() and end the body with closingDelimiter().
 */
#include "multipartbody.h"

#include "foundation/imagetype.h"
#include "twlogger.h"

#include <QtCore/QList>
#include <QtCore/QRandomGenerator>

namespace Tw {

namespace {

    const char kBoundary[] = "---------------------------729dfj288okfdhqt";
    // The boundary text is 27 dashes followed by a 16-character tail; boundaryFor() rewrites only
    // the tail positions, 27 to 42.
    const int kBoundaryDashes = 27;
    const int kBoundaryTail = 16;

    QByteArray partStart(const QByteArray& boundary)
    {
        return QByteArrayLiteral("--") + boundary + "\r\n";
    }

    QByteArray closingDelimiter(const QByteArray& boundary)
    {
        // The leading CRLF ends the last part's content, so the content itself needs no trailing
        // line end.
        return QByteArrayLiteral("\r\n--") + boundary + "--\r\n";
    }

    QByteArray textPart(const QByteArray& boundary, const char* name, const QString& text)
    {
        // Ends with CRLF so that the next delimiter follows a line end; the text is sent as
        // Latin-1.
        return partStart(boundary) + "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n"
            + text.toLatin1() + "\r\n";
    }

    bool occursIn(const QByteArray& boundary, const QList<QByteArray>& contents)
    {
        for (const QByteArray& content : contents) {
            if (content.contains(boundary))
                return true;
        }
        return false;
    }

    // The fixed boundary, or, when a part's bytes contain it, another of the same form: 27
    // dashes and 16 random lower-case letters and digits. A part that holds the boundary would
    // end early at it, and what follows would be read as parts of its own. The tail is random,
    // so no content can be made to hold every candidate.
    QByteArray boundaryFor(const QList<QByteArray>& contents)
    {
        QByteArray boundary(kBoundary);
        static const char alphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";
        // Draws new tails until the candidate occurs in no content, with the fixed boundary tried
        // first.
        while (occursIn(boundary, contents)) {
            for (int i = kBoundaryDashes; i < kBoundaryDashes + kBoundaryTail; ++i)
                boundary[i] = alphabet[QRandomGenerator::global()->bounded(36)];
        }
        return boundary;
    }

} // namespace

QByteArray MultipartBody::boundary()
{
    return QByteArray(kBoundary);
}

QByteArray MultipartBody::contentType()
{
    return contentType(boundary());
}

QByteArray MultipartBody::contentType(const QByteArray& boundary)
{
    return QByteArrayLiteral("multipart/form-data; boundary=") + boundary;
}

QByteArray MultipartBody::boundaryOf(const QByteArray& body)
{
    if (!body.startsWith("--"))
        return QByteArray();
    // For a body starting with "--abc" and a CRLF, this returns "abc"; a body without the leading
    // dashes or without any CRLF gives an empty array.
    const int end = body.indexOf("\r\n");
    return end < 0 ? QByteArray() : body.mid(2, end - 2);
}

QByteArray MultipartBody::detectImageType(const QByteArray& image, bool* recognised)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    const QByteArray type = ImageType::typeOf(image);
    if (recognised)
        *recognised = !type.isEmpty();
    // Unrecognised bytes are labelled png, and *recognised is set to false when a pointer is
    // given.
    return type.isEmpty() ? QByteArrayLiteral("png") : type;
}

QByteArray MultipartBody::mediaTypeForFileName(const QString& fileName)
{
    if (fileName.size() < 4)
        return QByteArrayLiteral("jpeg");
    // Only the third character from the end is checked: "a.gif" gives gif, "a.tif" gives tiff,
    // "a.tiff" gives tiff through its 'i', and "a.jpg" gives jpeg.
    switch (fileName.at(fileName.size() - 3).unicode()) {
    case 'g':
        return QByteArrayLiteral("gif");
    case 'p':
        return QByteArrayLiteral("png");
    case 'i':
    case 't':
        return QByteArrayLiteral("tiff");
    default:
        return QByteArrayLiteral("jpeg");
    }
}

QByteArray MultipartBody::imageBody(
    const QByteArray& image, const QByteArray& imageType, const QString& fileName)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    const QByteArray announced
        = fileName.isNull() ? QByteArrayLiteral("profile.") + imageType : fileName.toLatin1();
    const QByteArray mimeType = ImageType::mimeTypeOf(imageType);
    // The file name and content type are searched as well, since they also sit inside the part.
    const QByteArray boundary = boundaryFor({ image, announced, mimeType });
    QByteArray body;
    // The extra 256 bytes cover the delimiters and the part headers.
    body.reserve(image.size() + 256);
    body += partStart(boundary);
    body += "Content-Disposition: form-data; name=\"image\"; filename=\"";
    body += announced;
    body += "\"\r\nContent-Type: ";
    body += mimeType;
    body += "\r\n\r\n";
    body += image;
    body += closingDelimiter(boundary);
    return body;
}

QByteArray MultipartBody::statusBody(const QString& status, const QString& placeId,
    const QString& inReplyToStatusId, const QMap<QString, QByteArray>& images)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    int imageBytes = 0;
    for (const QByteArray& image : images)
        imageBytes += image.size();

    // The status travels as UTF-8, up to its first NUL character.
    const int nul = status.indexOf(QChar(0));
    // With truncation at the first NUL, "hi" followed by NUL and "x" sends only "hi".
    const QByteArray statusText = (nul < 0 ? status : status.left(nul)).toUtf8();
    QList<QByteArray> contents = images.values();
    contents << statusText << placeId.toLatin1() << inReplyToStatusId.toLatin1();
    const QByteArray boundary = boundaryFor(contents);

    QByteArray body;
    // Three bytes per UTF-16 unit is the most UTF-8 needs for the status, and 256 bytes per part
    // covers the headers and delimiters.
    body.reserve(imageBytes + 256 * (images.size() + 3) + status.size() * 3);
    body += partStart(boundary);
    body += "Content-Disposition: form-data; name=\"status\"\r\n";
    body += "Content-Type: text/plain; charset=utf-8 \r\n\r\n";
    body += statusText;
    body += "\r\n";

    if (!placeId.isEmpty())
        body += textPart(boundary, "place_id", placeId);
    if (!inReplyToStatusId.isEmpty())
        body += textPart(boundary, "in_reply_to_status_id", inReplyToStatusId);

    // Iterating the QMap gives the media parts in ascending file-name order.
    for (auto it = images.constBegin(); it != images.constEnd(); ++it) {
        body += partStart(boundary);
        body += "Content-Disposition: form-data; name=\"media[]\";\r\nContent-Type: image/";
        body += mediaTypeForFileName(it.key());
        body += "\r\n\r\n";
        body += it.value();
        // Every delimiter line is preceded by a line end (RFC 2046, 5.1.1); the closing
        // delimiter brings its own.
        if (std::next(it) != images.constEnd())
            body += "\r\n";
    }
    body += closingDelimiter(boundary);
    return body;
}

} // namespace Tw
