// Image types read from the bytes, and image headers checked before anything decodes them.

#include "foundation/imagetype.h"

#include "imagesamples.h"

#include <QtTest/QtTest>

using namespace Tw;

using namespace imagesamples;

class TestImageType : public QObject {
    Q_OBJECT

private slots:
    void typeFromBytes_data();
    void typeFromBytes();
    void boundsBeforeDecoding_data();
    void boundsBeforeDecoding();
};

// Each row gives the type typeOf must read from the bytes, the MIME type mimeTypeOf must give for
// that type, and whether isImage accepts the bytes.
void TestImageType::typeFromBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("mime");
    QTest::addColumn<bool>("image");

    // Every JPEG starts FF D8 FF, whatever segment follows.
    QTest::newRow("JFIF JPEG") << jfifJpeg() << QByteArray("jpg") << QByteArray("image/jpeg")
                               << true;
    QTest::newRow("Exif JPEG (camera)")
        << exifJpeg() << QByteArray("jpg") << QByteArray("image/jpeg") << true;
    QTest::newRow("plain JPEG") << plainJpeg() << QByteArray("jpg") << QByteArray("image/jpeg")
                                << true;
    // The three magic bytes alone are enough for a JPEG.
    QTest::newRow("JPEG magic alone")
        << QByteArray("\xFF\xD8\xFF", 3) << QByteArray("jpg") << QByteArray("image/jpeg") << true;
    QTest::newRow("PNG") << encoded(sampleImage(), "PNG") << QByteArray("png")
                         << QByteArray("image/png") << true;
    // A ten-byte GIF header with no image data is enough.
    QTest::newRow("GIF") << QByteArray("GIF89a\x01\x00\x01\x00", 10) << QByteArray("gif")
                         << QByteArray("image/gif") << true;
    QTest::newRow("BMP") << encoded(sampleImage(), "BMP") << QByteArray("bmp")
                         << QByteArray("image/bmp") << true;
    QTest::newRow("PPM") << encoded(sampleImage(), "PPM") << QByteArray("ppm")
                         << QByteArray("image/ppm") << true;
    QTest::newRow("PGM") << QByteArray("P5 1 1 255\n\x7f") << QByteArray("pgm")
                         << QByteArray("image/pgm") << true;
    // Not images: nothing recognised.
    QTest::newRow("HTML page") << QByteArray("<!DOCTYPE html><html></html>") << QByteArray()
                               << QByteArray("image/") << false;
    // With no type recognised, mimeTypeOf gives the bare "image/" prefix, the same as for the HTML
    // row.
    QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray("image/") << false;
}

// mimeTypeOf gets the expected type from the table rather than the result of typeOf.
void TestImageType::typeFromBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, mime);
    QFETCH(bool, image);
    QCOMPARE(ImageType::typeOf(bytes), type);
    QCOMPARE(ImageType::mimeTypeOf(type), mime);
    QCOMPARE(ImageType::isImage(bytes), image);
}

// The rows put the limit for each side at 4096: 4096 by 4096 passes, while 4097 on either side is
// refused. A 10000 by 10000 RGBA header would decode to 10000 * 10000 * 4 = 400,000,000 bytes.
void TestImageType::boundsBeforeDecoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("declared");
    QTest::addColumn<bool>("within");

    // 48 by 32 is the default size of sampleImage().
    QTest::newRow("small PNG") << encoded(sampleImage(), "PNG") << QSize(48, 32) << true;
    QTest::newRow("Exif JPEG") << exifJpeg() << QSize(48, 32) << true;
    QTest::newRow("4096 x 4096 PNG header") << declaredPng(4096, 4096) << QSize(4096, 4096) << true;
    // A hundred-odd bytes that would take hundreds of megabytes decoded.
    QTest::newRow("10000 x 10000 PNG header")
        << declaredPng(10000, 10000) << QSize(10000, 10000) << false;
    QTest::newRow("one side too wide") << declaredPng(4097, 1) << QSize(4097, 1) << false;
    QTest::newRow("one side too tall") << declaredPng(1, 4097) << QSize(1, 4097) << false;
    // Nothing can tell a size: not refused here (nothing decodes it either).
    QTest::newRow("not an image") << QByteArray("<html></html>") << QSize() << true;
}

void TestImageType::boundsBeforeDecoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, declared);
    QFETCH(bool, within);
    // An invalid QSize marks bytes that declare no size, so only the invalid result is checked.
    if (!declared.isValid())
        QCOMPARE(ImageType::declaredSize(bytes).isValid(), false);
    else
        QCOMPARE(ImageType::declaredSize(bytes), declared);
    QCOMPARE(ImageType::isWithinBounds(bytes), within);
}

QTEST_GUILESS_MAIN(TestImageType)
#include "tst_imagetype.moc"
