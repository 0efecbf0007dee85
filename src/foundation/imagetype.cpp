#include "foundation/imagetype.h"

#include <QtCore/QBuffer>
#include <QtGui/QImageReader>

#include <cstring>

namespace Tw {

namespace {

    bool startsWith(const QByteArray& data, const char* prefix, int size)
    {
        return data.size() >= size && std::memcmp(data.constData(), prefix, size_t(size)) == 0;
    }

    // The portable anymap family: "P1" to "P7" and at least a few bytes of header.
    QByteArray anymapType(const QByteArray& data)
    {
        if (data.size() < 5 || data.at(0) != 'P')
            return QByteArray();
        switch (data.at(1)) {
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
            return QByteArray();
        }
    }

} // namespace

QByteArray ImageType::typeOf(const QByteArray& data)
{
    if (data.left(3).toLower() == "gif")
        return QByteArrayLiteral("gif");
    // Start of image and the first marker's FF: JFIF (APP0), Exif (APP1), plain JPEG
    // (tables or a frame first) alike.
    if (startsWith(data, "\xFF\xD8\xFF", 3))
        return QByteArrayLiteral("jpg");
    if (data.size() >= 5 && startsWith(data, "\x89PNG", 4))
        return QByteArrayLiteral("png");
    if (data.left(2).toLower() == "bm")
        return QByteArrayLiteral("bmp");
    return anymapType(data);
}

QByteArray ImageType::mimeTypeOf(const QByteArray& type)
{
    if (type == "jpg")
        return QByteArrayLiteral("image/jpeg");
    return QByteArrayLiteral("image/") + type;
}

bool ImageType::isImage(const QByteArray& data)
{
    if (!typeOf(data).isEmpty())
        return true;
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    return !QImageReader::imageFormat(&buffer).isEmpty();
}

QSize ImageType::declaredSize(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Reading the size reads the header only.
    return reader.canRead() ? reader.size() : QSize();
}

bool ImageType::isWithinBounds(const QByteArray& data)
{
    const QSize size = declaredSize(data);
    return !size.isValid() || (size.width() <= MaxSide && size.height() <= MaxSide);
}

} // namespace Tw
