/*
 * Checks how MultipartBody builds multipart/form-data bodies: the fixed boundary and content type,
 * the image type word read from leading bytes, the media type read from a file name, and the exact
 * bytes of image and status bodies. Expected bodies are assembled by hand from the same opening,
 * header and closing pieces, so every comparison pins down each CR LF. The last test hides the
 * boundary inside texts and images, checks that such a body uses another boundary reported by
 * boundaryOf, and reads it back with a small splitter that ends parts where a receiver would.
 */
#include "transport/multipartbody.h"

#include <QtTest/QtTest>

using namespace Tw;

namespace {
// The default boundary from which every expected body here is built; its 27 dashes are checked
// below and reused in the pattern a replacement boundary must match.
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
    void boundaryNeverInsidePart_data();
    void boundaryNeverInsidePart();
};

void tst_MultipartBody::boundaryAndContentType()
{
    QCOMPARE(MultipartBody::boundary(), B);
    QCOMPARE(MultipartBody::boundary().count('-'), 27);
    QCOMPARE(MultipartBody::contentType(), "multipart/form-data; boundary=" + B);
}

// Rows with recognised false expect png as the fallback word, and the short rows show how many
// leading bytes each signature needs.
void tst_MultipartBody::detectImageType_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<bool>("recognised");

    const QByteArray pngMagic("\x89PNG\r\n\x1a\n", 8);
    QTest::newRow("gif") << QByteArray("GIF89a\x01\x00") << QByteArray("gif") << true;
    // The letter signatures are matched without regard to case, so three lower-case bytes still
    // count as gif.
    QTest::newRow("gif, lower case, 3 bytes") << QByteArray("gif") << QByteArray("gif") << true;
    // Every JPEG starts FF D8 FF: JFIF, Exif (what cameras write) and plain alike.
    QTest::newRow("jpeg jfif") << QByteArray("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10)
                               << QByteArray("jpg") << true;
    QTest::newRow("jpeg exif") << QByteArray("\xFF\xD8\xFF\xE1\x00\x10"
                                             "Exif",
        10) << QByteArray("jpg")
                               << true;
    QTest::newRow("jpeg, tables first")
        << QByteArray("\xFF\xD8\xFF\xDB\x00\x43", 6) << QByteArray("jpg") << true;
    QTest::newRow("jpeg magic alone") << QByteArray("\xFF\xD8\xFF", 3) << QByteArray("jpg") << true;
    // FF D8 must be followed by FF; with 00 instead the bytes are unrecognised and fall back to
    // png.
    QTest::newRow("FF D8 alone is no jpeg")
        << QByteArray("\xFF\xD8\x00\x00\x00", 5) << QByteArray("png") << false;
    QTest::newRow("png") << pngMagic + QByteArray(16, '\0') << QByteArray("png") << true;
    // Five signature bytes are enough to recognise png; four are not.
    QTest::newRow("png, 5 bytes") << pngMagic.left(5) << QByteArray("png") << true;
    QTest::newRow("png, 4 bytes is not recognised")
        << pngMagic.left(4) << QByteArray("png") << false;
    QTest::newRow("bmp") << QByteArray("BM\x36\x00\x00\x00", 6) << QByteArray("bmp") << true;
    QTest::newRow("bmp, lower case, 2 bytes") << QByteArray("bm") << QByteArray("bmp") << true;
    // The P rows follow the netpbm letters: P1 and P4 give pbm, P2 and P5 pgm, P3 and P6 ppm, P7
    // pam.
    QTest::newRow("P1") << QByteArray("P1\n1 1") << QByteArray("pbm") << true;
    QTest::newRow("P4") << QByteArray("P4\n1 1") << QByteArray("pbm") << true;
    QTest::newRow("P2") << QByteArray("P2\n1 1") << QByteArray("pgm") << true;
    QTest::newRow("P5") << QByteArray("P5\n1 1") << QByteArray("pgm") << true;
    QTest::newRow("P3") << QByteArray("P3\n1 1") << QByteArray("ppm") << true;
    QTest::newRow("P6") << QByteArray("P6\n1 1") << QByteArray("ppm") << true;
    QTest::newRow("P7") << QByteArray("P7\nWI") << QByteArray("pam") << true;
    // Four bytes are too few for the P checks, which accept five as in the rows above.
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
    // Starting from the opposite of the expected value makes the test fail unless detectImageType
    // writes the flag.
    bool actualRecognised = !recognised;
    QCOMPARE(MultipartBody::detectImageType(image, &actualRecognised), type);
    QCOMPARE(actualRecognised, recognised);
}

// The rows show that the third-last character decides, case-sensitively: g gives gif, p gives png,
// t or i gives tiff, and anything else gives jpeg, including an empty name; cat.jpeg has p there
// and so gives png, while agxx gives gif.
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

    // The image's own CR LF and dashes show that image bytes are copied unchanged into the part.
    const QByteArray png("\x89PNG\r\n\x1a\n\x00\x00\r\n--", 14);
    // An empty file name becomes profile, with the type word as its extension.
    QTest::newRow("default file name") << png << QByteArray("png") << QString()
                                       << "--" + B
            + "\r\n"
              "Content-Disposition: form-data; name=\"image\"; filename=\"profile.png\"\r\n"
              "Content-Type: image/png\r\n\r\n"
            + png + "\r\n--" + B + "--\r\n";
    // The type word names the file; the part's content type is the media type.
    const QByteArray exif("\xFF\xD8\xFF\xE1\x00\x10"
                          "Exif\0\0",
        12);
    QTest::newRow("camera JPEG") << exif << QByteArray("jpg") << QString()
                                 << "--" + B
            + "\r\n"
              "Content-Disposition: form-data; name=\"image\"; filename=\"profile.jpg\"\r\n"
              "Content-Type: image/jpeg\r\n\r\n"
            + exif + "\r\n--" + B + "--\r\n";
    // A given file name is used exactly as passed, with no type word added.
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
    // The status part's content type ends with a space before CR LF; the exact comparison keeps
    // that byte.
    const QByteArray statusHead = start
        + "Content-Disposition: form-data; name=\"status\"\r\n"
          "Content-Type: text/plain; charset=utf-8 \r\n\r\n";
    // Media parts carry a semicolon after their name and no filename, and their image type comes
    // from the file name, not from the bytes.
    auto media = [&](const char* type, const QByteArray& bytes) {
        return start
            + "Content-Disposition: form-data; name=\"media[]\";\r\n"
              "Content-Type: image/"
            + type + "\r\n\r\n" + bytes;
    };
    // Image bytes are the file name's bytes, reversed, with a CR LF inside.
    auto bytesOf = [](const QString& name) {
        // These bytes must match the ones statusBody() inserts into its map, or the rows would
        // describe other images.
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
    // Only the text before the NUL, ab, is sent.
    QTest::newRow("status up to its first NUL")
        << QString::fromLatin1("ab\0cd", 5) << QString() << QString() << QStringList { "x.gif" }
        << statusHead + "ab\r\n" + media("gif", bytesOf("x.gif")) + close;
    // A null status still produces an empty status part.
    QTest::newRow("no status still sends the part")
        << QString() << QString() << QString() << QStringList { "x.gif" }
        << statusHead + "\r\n" + media("gif", bytesOf("x.gif")) + close;
    // QMap orders by key, so a.gif comes before b.tif although the list names b.tif first; the
    // place and reply parts carry no content type.
    QTest::newRow("place and reply between status and media, images in key order")
        << QStringLiteral("s") << QStringLiteral("df51dec6f4ee2b2c") << QStringLiteral("123456789")
        << QStringList { "b.tif", "a.gif" }
        << statusHead + "s\r\n" + start
            + "Content-Disposition: form-data; name=\"place_id\"\r\n\r\ndf51dec6f4ee2b2c\r\n"
            + start
            + "Content-Disposition: form-data; name=\"in_reply_to_status_id\"\r\n\r\n"
              "123456789\r\n"
            + media("gif", bytesOf("a.gif")) + "\r\n" + media("tiff", bytesOf("b.tif")) + close;
    // Without images, the closing delimiter follows the reply part directly.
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
    // The body always ends with the closing delimiter, whose boundary is followed by two dashes.
    QVERIFY(body.endsWith("\r\n--" + B + "--\r\n"));
}

namespace {

struct Part {
    QByteArray headers;
    QByteArray content;
};

// Reads a body back as a receiver does: parts end where "CR LF -- boundary" first occurs.
QList<Part> parseBody(const QByteArray& body, const QByteArray& boundary)
{
    QList<Part> parts;
    const QByteArray delimiter = "\r\n--" + boundary;
    // A body that does not open with two dashes, the boundary and CR LF yields no parts.
    if (!body.startsWith("--" + boundary + "\r\n"))
        return parts;
    // Skips the opening line: two dashes, the boundary and CR LF make boundary.size() + 4 bytes.
    QByteArray rest = body.mid(boundary.size() + 4);
    for (;;) {
        // The first occurrence ends the part, just as for a receiver, so a boundary left inside
        // content would split it.
        const int end = rest.indexOf(delimiter);
        if (end < 0)
            return QList<Part>();
        const QByteArray part = rest.left(end);
        // Headers end at the first blank line, and the content is everything after it up to the
        // delimiter.
        const int blank = part.indexOf("\r\n\r\n");
        parts.append({ part.left(blank), part.mid(blank + 4) });
        rest = rest.mid(end + delimiter.size());
        // Two dashes after a delimiter mark the end of the body; otherwise a CR LF comes before
        // the next part's headers.
        if (rest.startsWith("--"))
            return parts;
        rest = rest.mid(2);
    }
}

} // namespace

// A text or an image that holds the boundary would end its part early, and whatever
// follows would be read as parts of its own: such a body gets another boundary.
void tst_MultipartBody::boundaryNeverInsidePart_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("placeId");
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<bool>("statusBody");

    // A complete extra part written with the default boundary; if the boundary stayed B, a
    // receiver would read it as a part of its own.
    const QByteArray injected = "\r\n--" + B
        + "\r\nContent-Disposition: form-data; name=\"in_reply_to_status_id\"\r\n\r\n1\r\n";
    const QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QTest::newRow("status injects a part")
        << QString::fromLatin1("hi" + injected) << QString() << png << true;
    // The boundary alone, with no CR LF around it, is still enough to force another one.
    QTest::newRow("status holds the bare boundary")
        << QString::fromLatin1("x " + B + " y") << QString() << png << true;
    QTest::newRow("place id injects a part")
        << QStringLiteral("s") << QString::fromLatin1(injected) << png << true;
    QTest::newRow("image bytes hold the boundary")
        << QStringLiteral("s") << QString() << png + injected + png << true;
    // Here imageBody is tested instead, with the closing sequence placed inside the image.
    QTest::newRow("account image holds the boundary")
        << QString() << QString() << png + "--" + B + "--\r\n" + png << false;
}

void tst_MultipartBody::boundaryNeverInsidePart()
{
    QFETCH(QString, status);
    QFETCH(QString, placeId);
    QFETCH(QByteArray, image);
    QFETCH(bool, statusBody);

    QMap<QString, QByteArray> images { { QStringLiteral("a.png"), image } };
    const QByteArray body = statusBody
        ? MultipartBody::statusBody(status, placeId, QString(), images)
        : MultipartBody::imageBody(image, "png");
    const QByteArray boundary = MultipartBody::boundaryOf(body);
    QVERIFY(boundary != B);
    // A replacement keeps the 27 dashes and has 16 lower-case letters or digits after them, as
    // long as B's own tail.
    QVERIFY2(QRegularExpression(QStringLiteral("^-{27}[0-9a-z]{16}$"))
                 .match(QString::fromLatin1(boundary))
                 .hasMatch(),
        boundary.constData());
    QVERIFY(body.endsWith("\r\n--" + boundary + "--\r\n"));

    // Read back, the body holds exactly the parts put in, each with its bytes unchanged.
    const QList<Part> parts = parseBody(body, boundary);
    if (!statusBody) {
        QCOMPARE(parts.size(), 1);
        QCOMPARE(parts.at(0).content, image);
        return;
    }
    // Status and media, plus a place part when a place id is given; no reply id is passed here.
    QCOMPARE(parts.size(), placeId.isEmpty() ? 2 : 3);
    QVERIFY(parts.at(0).headers.contains("name=\"status\""));
    // The status is compared as UTF-8 and the place id as Latin-1, the encodings these rows expect
    // the builder to use.
    QCOMPARE(parts.at(0).content, status.toUtf8());
    if (!placeId.isEmpty())
        QCOMPARE(parts.at(1).content, placeId.toLatin1());
    QVERIFY(parts.last().headers.contains("name=\"media[]\""));
    QCOMPARE(parts.last().content, image);

    // Everything but the boundary stays byte for byte.
    QByteArray expected = statusBody ? MultipartBody::statusBody(status, placeId, QString(), images)
                                     : MultipartBody::imageBody(image, "png");
    // replace changes the array in place, so the compared body is a copy.
    QByteArray withFixed = body;
    QCOMPARE(withFixed.replace(boundary, "<b>"),
        expected.replace(MultipartBody::boundaryOf(expected), "<b>"));
}

QTEST_GUILESS_MAIN(tst_MultipartBody)
#include "tst_multipartbody.moc"
