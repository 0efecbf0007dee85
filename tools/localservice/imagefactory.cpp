/*
 * Draws small, deterministic images from a seed string and encodes them as PNG, JPEG or GIF bytes.
 * avatar() and picture() hash the seed with SHA-1 and take their colours from consecutive
 * three-byte slices of the 20-byte digest, so one seed always gives the same image. Both then go
 * through encode(), which uses Qt's image writers for PNG and JPEG and hands GIF to encodeGif().
 * mimeType() and formatOf() map between format names, MIME types and the leading bytes of encoded
 * data.
 */
#include "imagefactory.h"

#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>
#include <QtGui/QImage>
#include <QtGui/QPainter>

namespace {

// Reads bytes offset to offset + 2 as red, green and blue. The highest offset used, 12 in
// picture(), reads up to byte 14 of the 20.
QColor colourFrom(const QByteArray& hash, int offset)
{
    return QColor(static_cast<uchar>(hash.at(offset)), static_cast<uchar>(hash.at(offset + 1)),
        static_cast<uchar>(hash.at(offset + 2)));
}

} // namespace

QByteArray ImageFactory::mimeType(const QString& format)
{
    if (format == QLatin1String("jpg") || format == QLatin1String("jpeg"))
        return "image/jpeg";
    if (format == QLatin1String("gif"))
        return "image/gif";
    // Any other name, including an empty one, is treated as PNG, the same default encode() uses.
    return "image/png";
}

QString ImageFactory::formatOf(const QByteArray& data)
{
    // Checks the leading signature bytes of each format; anything else gives an empty string.
    if (data.startsWith("\x89PNG"))
        return QStringLiteral("png");
    if (data.startsWith("\xFF\xD8\xFF"))
        return QStringLiteral("jpg");
    if (data.startsWith("GIF8"))
        return QStringLiteral("gif");
    return {};
}

QByteArray ImageFactory::avatar(const QString& seed, int side, const QString& format)
{
    const QByteArray hash = QCryptographicHash::hash(seed.toUtf8(), QCryptographicHash::Sha1);
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(colourFrom(hash, 0));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colourFrom(hash, 3));
    // The head is a circle centred horizontally. The shoulders ellipse reaches down to 1.2 times
    // the side and is clipped at the image's bottom edge.
    p.drawEllipse(QRectF(side * 0.3, side * 0.15, side * 0.4, side * 0.4));
    p.setBrush(colourFrom(hash, 6));
    p.drawEllipse(QRectF(side * 0.15, side * 0.6, side * 0.7, side * 0.6));
    p.end();
    return encode(image, format);
}

QByteArray ImageFactory::picture(const QString& seed, int width, int height, const QString& format)
{
    const QByteArray hash = QCryptographicHash::hash(seed.toUtf8(), QCryptographicHash::Sha1);
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colourFrom(hash, 0));
    QPainter p(&image);
    p.setPen(Qt::NoPen);
    // Four stripes, each an eighth of the height, cover the lower half, starting at 0.5, 0.625,
    // 0.75 and 0.875 of the height.
    for (int i = 0; i < 4; ++i) {
        p.setBrush(colourFrom(hash, 3 + i * 3));
        p.drawRect(QRectF(0, height * (0.5 + i * 0.125), width, height * 0.125));
    }
    p.setBrush(QColor(255, 220, 80));
    p.drawEllipse(QPointF(width * 0.75, height * 0.25), height * 0.12, height * 0.12);
    p.end();
    return encode(image, format);
}

QByteArray ImageFactory::encode(const QImage& image, const QString& format)
{
    if (format == QLatin1String("gif"))
        return encodeGif(image);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const bool jpeg = format == QLatin1String("jpg") || format == QLatin1String("jpeg");
    // Falls back only when a JPEG save fails. The buffer is rewound and emptied so no partial JPEG
    // bytes precede the PNG.
    if (!image.save(&buffer, jpeg ? "JPG" : "PNG") && jpeg) {
        // Without the JPEG plugin there is no JPEG to give; a PNG is still a real image.
        buffer.seek(0);
        bytes.clear();
        image.save(&buffer, "PNG");
    }
    return bytes;
}

QByteArray ImageFactory::encodeGif(const QImage& source)
{
    // 8-bit palette (3-3-2 colour cube) and LZW data with a clear code before the code table
    // grows, so every code stays 9 bits wide: larger than real LZW, but valid and simple.
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    const int w = image.width();
    const int h = image.height();
    QByteArray out("GIF89a");
    auto put16 = [&out](int v) {
        out.append(static_cast<char>(v & 0xff));
        out.append(static_cast<char>((v >> 8) & 0xff));
    };
    // Writes the logical screen size as 16-bit little-endian values, followed by flags, background
    // index and aspect ratio.
    put16(w);
    put16(h);
    out.append(static_cast<char>(0xF7)); // global colour table of 256 entries
    out.append('\0');
    out.append('\0');
    for (int i = 0; i < 256; ++i) {
        // Entry i holds 3 bits of red, 3 of green and 2 of blue, each scaled to 0..255. For
        // example, entry 204 gives red 6 * 255 / 7 = 218, green 3 * 255 / 7 = 109 and blue 0.
        out.append(static_cast<char>(((i >> 5) & 7) * 255 / 7));
        out.append(static_cast<char>(((i >> 2) & 7) * 255 / 7));
        out.append(static_cast<char>((i & 3) * 255 / 3));
    }
    // Image descriptor: position 0,0, full size and flags 0, so the global table applies and the
    // image is not interlaced.
    out.append(',');
    put16(0);
    put16(0);
    put16(w);
    put16(h);
    out.append('\0');
    out.append(static_cast<char>(8)); // minimum code size

    QByteArray data;
    quint32 bitBuffer = 0;
    int bitCount = 0;
    // Packs each 9-bit code least significant bit first and moves out every full byte. For
    // example, the first clear code, 256, writes 0x00 and leaves one bit pending.
    auto emitCode = [&](int code) {
        bitBuffer |= static_cast<quint32>(code) << bitCount;
        bitCount += 9;
        while (bitCount >= 8) {
            data.append(static_cast<char>(bitBuffer & 0xff));
            bitBuffer >>= 8;
            bitCount -= 8;
        }
    };
    const int clear = 256;
    const int end = 257;
    int sinceClear = 0;
    emitCode(clear);
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb c = line[x];
            // Keeps the top 3 bits of red and green and the top 2 of blue, matching the palette.
            // For example, red 200, green 100 and blue 50 give (6 << 5) | (3 << 2) | 0 = 204.
            const int index = ((qRed(c) >> 5) << 5) | ((qGreen(c) >> 5) << 2) | (qBlue(c) >> 6);
            // After a clear, every literal but the first adds a decoder table entry, numbered from
            // 258. Restarting after 250 literals keeps the next code at 507, below 512, so the
            // decoder never widens codes beyond 9 bits.
            if (sinceClear == 250) {
                emitCode(clear);
                sinceClear = 0;
            }
            emitCode(index);
            ++sinceClear;
        }
    }
    emitCode(end);
    // Flushes the last partial byte; its unused high bits are zero.
    if (bitCount > 0)
        data.append(static_cast<char>(bitBuffer & 0xff));
    // GIF image data goes in sub-blocks of at most 255 bytes, each preceded by its length. The
    // zero byte below ends the sequence, and ';' ends the file.
    for (int i = 0; i < data.size(); i += 255) {
        const int n = qMin(255, data.size() - i);
        out.append(static_cast<char>(n));
        out.append(data.mid(i, n));
    }
    out.append('\0');
    out.append(';');
    return out;
}
