// What media bytes are, from their first bytes, and the service's rules for uploading them.

#include "foundation/mediatype.h"

#include <QtTest/QtTest>

using namespace Tw;

// Table-driven tests: detect types the leading bytes of a file, and problem judges a MIME type, an
// upload category and a byte size.
class TestMediaType : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void detect_data();
    void detect();
    void problem_data();
    void problem();
};

void TestMediaType::detect_data()
{
    // Each row gives the first bytes of a file and the MIME type detect must return; an empty
    // expected type means the bytes are not recognised.
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("type");
    // Built without a length, the array stops at the first zero byte, so this row hands detect
    // only the four bytes before it.
    QTest::newRow("jpeg jfif") << QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF")
                               << QByteArray("image/jpeg");
    // The literal is split so the hex escape ends before the letters: an escape takes every hex
    // digit that follows it, and E would join it; the video rows split theirs for the same reason.
    QTest::newRow("jpeg exif") << QByteArray("\xFF\xD8\xFF\xE1\x12\x34"
                                             "Exif")
                               << QByteArray("image/jpeg");
    // The length 16 is passed because the bytes contain zeros, which would otherwise end the array
    // early; the other sized rows do the same.
    QTest::newRow("png") << QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16)
                         << QByteArray("image/png");
    QTest::newRow("gif87a") << QByteArray("GIF87a\x01\x00") << QByteArray("image/gif");
    QTest::newRow("gif89a") << QByteArray("GIF89a\x01\x00") << QByteArray("image/gif");
    QTest::newRow("webp") << QByteArray("RIFF\x24\x00\x00\x00WEBPVP8 ", 16)
                          << QByteArray("image/webp");
    // Same first four bytes as the webp row but a different tag after the size field, so the
    // container start alone gives no type.
    QTest::newRow("riff that is not webp")
        << QByteArray("RIFF\x24\x00\x00\x00WAVEfmt ", 16) << QByteArray();
    QTest::newRow("mp4") << QByteArray("\x00\x00\x00\x20"
                                       "ftypisom\x00\x00\x02\x00",
        16) << QByteArray("video/mp4");
    QTest::newRow("quicktime brand") << QByteArray("\x00\x00\x00\x14"
                                                   "ftypqt  \x00\x00\x00\x00",
        16) << QByteArray("video/quicktime");
    // There is no ftyp tag at offset four, yet detect still reports quicktime.
    QTest::newRow("quicktime without ftyp") << QByteArray("\x00\x00\x00\x08"
                                                          "wide\x00\x00\x00\x00",
        12) << QByteArray("video/quicktime");
    // Fewer bytes than the signature needs give no type, not a partial match.
    QTest::newRow("png cut short") << QByteArray("\x89PN") << QByteArray();
    QTest::newRow("text") << QByteArray("hello, world") << QByteArray();
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestMediaType::detect()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, type);
    QCOMPARE(MediaType::detect(head), type);
}

void TestMediaType::problem_data()
{
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QString>("category");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("accepted");
    // mb is qint64, so products such as 512 * mb are computed in 64 bits.
    const qint64 mb = 1024 * 1024;
    // The rows bound each limit from both sides: pictures 5 MiB, GIFs 15 MiB, videos 512 MiB, with
    // the exact limit accepted and one byte more refused.
    QTest::newRow("picture at the limit")
        << QByteArray("image/webp") << "tweet_image" << 5 * mb << true;
    QTest::newRow("picture over the limit")
        << QByteArray("image/jpeg") << "dm_image" << 5 * mb + 1 << false;
    QTest::newRow("gif as gif") << QByteArray("image/gif") << "tweet_gif" << 15 * mb << true;
    QTest::newRow("gif as gif, too large")
        << QByteArray("image/gif") << "dm_gif" << 15 * mb + 1 << false;
    // A GIF sent under a picture category is held to the picture limit: 6 MiB fails there though
    // it fits the GIF limit.
    QTest::newRow("gif as picture, picture limit")
        << QByteArray("image/gif") << "tweet_image" << 6 * mb << false;
    QTest::newRow("video at the limit")
        << QByteArray("video/mp4") << "dm_video" << 512 * mb << true;
    QTest::newRow("video over the limit")
        << QByteArray("video/quicktime") << "tweet_video" << 512 * mb + 1 << false;
    // Type and category must agree: a picture as video, a video as GIF, an unknown category and an
    // unsupported type are each refused at 1 MiB.
    QTest::newRow("picture as video") << QByteArray("image/png") << "tweet_video" << mb << false;
    QTest::newRow("video as gif") << QByteArray("video/mp4") << "tweet_gif" << mb << false;
    QTest::newRow("unknown category") << QByteArray("image/png") << "amplify_video" << mb << false;
    QTest::newRow("unsupported type") << QByteArray("image/bmp") << "tweet_image" << mb << false;
    // Zero bytes are refused even for a type and category that are otherwise accepted.
    QTest::newRow("empty") << QByteArray("image/png") << "tweet_image" << qint64(0) << false;
}

void TestMediaType::problem()
{
    QFETCH(QByteArray, type);
    QFETCH(QString, category);
    QFETCH(qint64, size);
    QFETCH(bool, accepted);
    const QString why = MediaType::problem(type, category, size);
    // An empty reason means accepted; the reason is printed when a refusal was not expected.
    QVERIFY2(why.isEmpty() == accepted, qPrintable(why));
}

// Runs without creating an application object, since these checks need none.
QTEST_APPLESS_MAIN(TestMediaType)
#include "tst_mediatype.moc"
