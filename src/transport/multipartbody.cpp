#include "multipartbody.h"

#include "twlogger.h"

namespace {

const char kBoundary[] = "---------------------------729dfj288okfdhqt";

QByteArray partStart()
{
    return QByteArrayLiteral("--") + kBoundary + "\r\n";
}

QByteArray closingDelimiter()
{
    return QByteArrayLiteral("\r\n--") + kBoundary + "--\r\n";
}

QByteArray textPart(const char* name, const QString& text)
{
    return partStart() + "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n"
        + text.toLatin1() + "\r\n";
}

bool startsWith(const QByteArray& data, const char* prefix, int size)
{
    return data.size() >= size && memcmp(data.constData(), prefix, size_t(size)) == 0;
}

} // namespace

QByteArray MultipartBody::boundary()
{
    return QByteArray(kBoundary);
}

QByteArray MultipartBody::contentType()
{
    return QByteArrayLiteral("multipart/form-data; boundary=") + kBoundary;
}

QByteArray MultipartBody::detectImageType(const QByteArray& image, bool* recognised)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    if (recognised)
        *recognised = true;
    if (image.left(3).toLower() == "gif")
        return QByteArrayLiteral("gif");

    const bool jpegMagic = image.size() >= 6 && startsWith(image, "\xFF\xD8\xFF", 3);
    if (jpegMagic) {
        // Only the JFIF marker (APP0) counts as JPEG.
        if (uchar(image.at(3)) == 0xE0 && uchar(image.at(4)) == 0x00)
            return QByteArrayLiteral("jpg");
    } else if (image.size() >= 5 && startsWith(image, "\x89PNG", 4)) {
        return QByteArrayLiteral("png");
    }

    if (image.left(2).toLower() == "bm")
        return QByteArrayLiteral("bmp");

    if (image.size() >= 5 && image.at(0) == 'P') {
        switch (image.at(1)) {
        case '1':
        case '4':
            return QByteArrayLiteral("pbm");
        case '2':
        case '5':
            return QByteArrayLiteral("pgm");
        case '3':
        case '6':
            return QByteArrayLiteral("ppm");
        case '7':
            return QByteArrayLiteral("pam");
        default:
            break;
        }
    }

    if (recognised)
        *recognised = false;
    return QByteArrayLiteral("png");
}

QByteArray MultipartBody::mediaTypeForFileName(const QString& fileName)
{
    if (fileName.size() < 4)
        return QByteArrayLiteral("jpeg");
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
    QByteArray body;
    body.reserve(image.size() + 256);
    body += partStart();
    body += "Content-Disposition: form-data; name=\"image\"; filename=\"";
    body += announced;
    body += "\"\r\nContent-Type: image/";
    body += imageType;
    body += "\r\n\r\n";
    body += image;
    body += closingDelimiter();
    return body;
}

QByteArray MultipartBody::statusBody(const QString& status, const QString& placeId,
    const QString& inReplyToStatusId, const QMap<QString, QByteArray>& images)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    int imageBytes = 0;
    for (const QByteArray& image : images)
        imageBytes += image.size();

    QByteArray body;
    body.reserve(imageBytes + 256 * (images.size() + 3) + status.size() * 3);

    // The status travels as UTF-8, up to its first NUL character.
    const int nul = status.indexOf(QChar(0));
    body += partStart();
    body += "Content-Disposition: form-data; name=\"status\"\r\n";
    body += "Content-Type: text/plain; charset=utf-8 \r\n\r\n";
    body += (nul < 0 ? status : status.left(nul)).toUtf8();
    body += "\r\n";

    if (!placeId.isEmpty())
        body += textPart("place_id", placeId);
    if (!inReplyToStatusId.isEmpty())
        body += textPart("in_reply_to_status_id", inReplyToStatusId);

    for (auto it = images.constBegin(); it != images.constEnd(); ++it) {
        body += partStart();
        body += "Content-Disposition: form-data; name=\"media[]\";\r\nContent-Type: image/";
        body += mediaTypeForFileName(it.key());
        body += "\r\n\r\n";
        body += it.value();
        // Every delimiter line is preceded by a line end (RFC 2046, 5.1.1); the closing
        // delimiter brings its own.
        if (std::next(it) != images.constEnd())
            body += "\r\n";
    }
    body += closingDelimiter();
    return body;
}
