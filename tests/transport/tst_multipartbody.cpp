#include "transport/multipartbody.h"

#include <QtTest/QtTest>

namespace {
const QByteArray B = "---------------------------729dfj288okfdhqt";
}

class tst_MultipartBody : public QObject {
    Q_OBJECT
private slots:
    void boundaryAndContentType();
    void detectImageType_data();
    void detectImageType();
    void mediaTypeForFileName_data();
    void mediaTypeForFileName();
    void imageBody_data();
    void imageBody();
    void statusBody_data();
    void statusBody();
};

void tst_MultipartBody::boundaryAndContentType()
{
    QCOMPARE(MultipartBody::boundary(), B);
    QCOMPARE(MultipartBody::boundary().count('-'), 27);
    QCOMPARE(MultipartBody::contentType(), "multipart/form-data; boundary=" + B);
}

void tst_MultipartBody::detectImageType_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<bool>("recognised");

    const QByteArray pngMagic("\x89PNG\r\n\x1a\n", 8);
    QTest::newRow("gif") << QByteArray("GIF89a\x01\x00") << QByteArray("gif") << true;
    QTest::newRow("gif, lower case, 3 bytes") << QByteArray("gif") << QByteArray("gif") << true;
    QTest::newRow("jpeg jfif") << QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10)
                               << QByteArray("jpg") << true;
    QTest::newRow("jpeg exif is announced as png") << QByteArray("\xFF\xD8\xFF\xE1\x00\x10"
                                                                 "Exif",
        10) << QByteArray("png") << false;
    QTest::newRow("jfif needs 6 bytes")
        << QByteArray("\xFF\xD8\xFF\xE0\x00", 5) << QByteArray("png") << false;
    QTest::newRow("png") << pngMagic + QByteArray(16, '\0') << QByteArray("png") << true;
    QTest::newRow("png, 5 bytes") << pngMagic.left(5) << QByteArray("png") << true;
    QTest::newRow("png, 4 bytes is not recognised")
        << pngMagic.left(4) << QByteArray("png") << false;
    QTest::newRow("bmp") << QByteArray("BM\x36\x00\x00\x00", 6) << QByteArray("bmp") << true;
    QTest::newRow("bmp, lower case, 2 bytes") << QByteArray("bm") << QByteArray("bmp") << true;
    QTest::newRow("non-jfif jpeg falls through to bm")
        << QByteArray("\xFF\xD8\xFF\xE1\x00\x00", 6) << QByteArray("png") << false;
    QTest::newRow("P1") << QByteArray("P1\n1 1") << QByteArray("pbm") << true;
    QTest::newRow("P4") << QByteArray("P4\n1 1") << QByteArray("pbm") << true;
    QTest::newRow("P2") << QByteArray("P2\n1 1") << QByteArray("pgm") << true;
    QTest::newRow("P5") << QByteArray("P5\n1 1") << QByteArray("pgm") << true;
    QTest::newRow("P3") << QByteArray("P3\n1 1") << QByteArray("ppm") << true;
    QTest::newRow("P6") << QByteArray("P6\n1 1") << QByteArray("ppm") << true;
    QTest::newRow("P7") << QByteArray("P7\nWI") << QByteArray("pam") << true;
    QTest::newRow("P6 needs 5 bytes") << QByteArray("P6\n1") << QByteArray("png") << false;
    QTest::newRow("P8") << QByteArray("P8\n1 1") << QByteArray("png") << false;
    QTest::newRow("empty") << QByteArray() << QByteArray("png") << false;
    QTest::newRow("text") << QByteArray("hello world") << QByteArray("png") << false;
}

void tst_MultipartBody::detectImageType()
{
    QFETCH(QByteArray, image);
    QFETCH(QByteArray, type);
    QFETCH(bool, recognised);
    bool actualRecognised = !recognised;
    QCOMPARE(MultipartBody::detectImageType(image, &actualRecognised), type);
    QCOMPARE(actualRecognised, recognised);
}

void tst_MultipartBody::mediaTypeForFileName_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("type");
    QTest::newRow(".gif") << "cat.gif" << QByteArray("gif");
    QTest::newRow(".png") << "cat.png" << QByteArray("png");
    QTest::newRow(".tif") << "cat.tif" << QByteArray("tiff");
    QTest::newRow(".tiff") << "cat.tiff" << QByteArray("tiff");
    QTest::newRow(".jpg") << "cat.jpg" << QByteArray("jpeg");
    QTest::newRow(".jpeg reads its third-last character") << "cat.jpeg" << QByteArray("png");
    QTest::newRow("upper case") << "CAT.GIF" << QByteArray("jpeg");
    QTest::newRow("short name") << "a.g" << QByteArray("jpeg");
    QTest::newRow("four characters") << "agxx" << QByteArray("gif");
    QTest::newRow("empty") << "" << QByteArray("jpeg");
}

void tst_MultipartBody::mediaTypeForFileName()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, type);
    QCOMPARE(MultipartBody::mediaTypeForFileName(fileName), type);
}

void tst_MultipartBody::imageBody_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray png("\x89PNG\r\n\x1a\n\x00\x00\r\n--", 14);
    QTest::newRow("default file name") << png << QByteArray("png") << QString()
                                       << "--" + B
            + "\r\n"
              "Content-Disposition: form-data; name=\"image\"; filename=\"profile.png\"\r\n"
              "Content-Type: image/png\r\n\r\n"
            + png + "\r\n--" + B + "--\r\n";
    QTest::newRow("announced file name")
        << QByteArray("GIF89a") << QByteArray("gif") << QStringLiteral("me.gif")
        << "--" + B
            + "\r\n"
              "Content-Disposition: form-data; name=\"image\"; filename=\"me.gif\"\r\n"
              "Content-Type: image/gif\r\n\r\nGIF89a\r\n--"
            + B + "--\r\n";
}

void tst_MultipartBody::imageBody()
{
    QFETCH(QByteArray, image);
    QFETCH(QByteArray, type);
    QFETCH(QString, fileName);
    QFETCH(QByteArray, expected);
    QCOMPARE(MultipartBody::imageBody(image, type, fileName), expected);
}

void tst_MultipartBody::statusBody_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("placeId");
    QTest::addColumn<QString>("inReplyTo");
    QTest::addColumn<QStringList>("imageNames");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray start = "--" + B + "\r\n";
    const QByteArray close = "\r\n--" + B + "--\r\n";
    const QByteArray statusHead = start
        + "Content-Disposition: form-data; name=\"status\"\r\n"
          "Content-Type: text/plain; charset=utf-8 \r\n\r\n";
    auto media = [&](const char* type, const QByteArray& bytes) {
        return start
            + "Content-Disposition: form-data; name=\"media[]\";\r\n"
              "Content-Type: image/"
            + type + "\r\n\r\n" + bytes;
    };
    // Image bytes are the file name's bytes, reversed, with a CR LF inside.
    auto bytesOf = [](const QString& name) {
        QByteArray b = name.toLatin1();
        std::reverse(b.begin(), b.end());
        return b + QByteArray("\r\n\x00\xff", 4);
    };

    QTest::newRow("status and one image")
        << QStringLiteral("hello") << QString() << QString() << QStringList { "a.png" }
        << statusHead + "hello\r\n" + media("png", bytesOf("a.png")) + close;
    QTest::newRow("non-ASCII status as UTF-8")
        << QStringLiteral("café 日本 😀") << QString() << QString() << QStringList { "a.jpg" }
        << statusHead + QByteArray("caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80") + "\r\n"
            + media("jpeg", bytesOf("a.jpg")) + close;
    QTest::newRow("status up to its first NUL")
        << QString::fromLatin1("ab\0cd", 5) << QString() << QString() << QStringList { "x.gif" }
        << statusHead + "ab\r\n" + media("gif", bytesOf("x.gif")) + close;
    QTest::newRow("no status still sends the part")
        << QString() << QString() << QString() << QStringList { "x.gif" }
        << statusHead + "\r\n" + media("gif", bytesOf("x.gif")) + close;
    QTest::newRow("place and reply between status and media, images in key order")
        << QStringLiteral("s") << QStringLiteral("df51dec6f4ee2b2c") << QStringLiteral("123456789")
        << QStringList { "b.tif", "a.gif" }
        << statusHead + "s\r\n" + start
            + "Content-Disposition: form-data; name=\"place_id\"\r\n\r\ndf51dec6f4ee2b2c\r\n"
            + start
            + "Content-Disposition: form-data; name=\"in_reply_to_status_id\"\r\n\r\n"
              "123456789\r\n"
            + media("gif", bytesOf("a.gif")) + "\r\n" + media("tiff", bytesOf("b.tif")) + close;
    QTest::newRow("no images: text parts alone")
        << QStringLiteral("s") << QString() << QStringLiteral("1") << QStringList()
        << statusHead + "s\r\n" + start
            + "Content-Disposition: form-data; name=\"in_reply_to_status_id\"\r\n\r\n1\r\n" + close;
}

void tst_MultipartBody::statusBody()
{
    QFETCH(QString, status);
    QFETCH(QString, placeId);
    QFETCH(QString, inReplyTo);
    QFETCH(QStringList, imageNames);
    QFETCH(QByteArray, expected);

    QMap<QString, QByteArray> images;
    for (const QString& name : imageNames) {
        QByteArray b = name.toLatin1();
        std::reverse(b.begin(), b.end());
        images.insert(name, b + QByteArray("\r\n\x00\xff", 4));
    }
    const QByteArray body = MultipartBody::statusBody(status, placeId, inReplyTo, images);
    QCOMPARE(body, expected);
    QVERIFY(body.endsWith("\r\n--" + B + "--\r\n"));
}

QTEST_GUILESS_MAIN(tst_MultipartBody)
#include "tst_multipartbody.moc"
