#ifndef IMAGESAMPLES_H
#define IMAGESAMPLES_H

// Image bytes as other people send them: the three kinds of JPEG (JFIF, Exif, plain) and
// headers that declare far more pixels than the file holds.

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtCore/QtEndian>
#include <QtGui/QImage>

namespace imagesamples {

inline quint32 crc32(const QByteArray& data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : data) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline QByteArray bigEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

inline QByteArray pngChunk(const QByteArray& type, const QByteArray& data)
{
    return bigEndian32(quint32(data.size())) + type + data + bigEndian32(crc32(type + data));
}

// A PNG whose header declares width x height pixels of 8-bit RGBA, with a few bytes of
// pixel data: a hundred-odd bytes that would take width * height * 4 bytes decoded.
inline QByteArray declaredPng(quint32 width, quint32 height)
{
    const QByteArray header
        = bigEndian32(width) + bigEndian32(height) + QByteArray("\x08\x06\x00\x00\x00", 5);
    // A zlib stream of a few zero bytes: valid, and far too short for the declared size.
    const QByteArray pixels("\x78\x9c\x63\x60\x00\x00\x00\x02\x00\x01", 10);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", pixels)
        + pngChunk("IEND", QByteArray());
}

inline QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

inline QImage sampleImage(int width = 48, int height = 32)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
}

// A JFIF JPEG as an image library writes it: FF D8, then the APP0 "JFIF" segment.
inline QByteArray jfifJpeg()
{
    return encoded(sampleImage(), "JPEG");
}

// The same image with its APP0 segment replaced by an APP1 "Exif" segment (an empty
// big-endian TIFF directory), as a camera writes it.
inline QByteArray exifJpeg()
{
    const QByteArray jfif = jfifJpeg();
    const int app0Length = (quint8(jfif.at(4)) << 8) | quint8(jfif.at(5));
    const QByteArray exif = QByteArray("Exif\0\0MM\0*\0\0\0\x08\0\0", 16);
    QByteArray app1("\xFF\xE1", 2);
    app1 += char((exif.size() + 2) >> 8);
    app1 += char((exif.size() + 2) & 0xFF);
    return jfif.left(2) + app1 + exif + jfif.mid(4 + app0Length);
}

// The same image without any application segment: FF D8 directly followed by the tables.
inline QByteArray plainJpeg()
{
    const QByteArray jfif = jfifJpeg();
    const int app0Length = (quint8(jfif.at(4)) << 8) | quint8(jfif.at(5));
    return jfif.left(2) + jfif.mid(4 + app0Length);
}

} // namespace imagesamples

#endif // IMAGESAMPLES_H
