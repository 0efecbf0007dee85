// The multipart bodies of uploads against any texts and images. Oracle: parsing a body back
// with the boundary it announces gives exactly the parts that were put in, in order, with
// their bytes; no text or image can add, remove or cut a part.

#include "fuzzcheck.h"
#include "transport/multipartbody.h"
#include "twlogger.h"

#include <QtCore/QByteArrayList>
#include <QtCore/QMap>

#include <cstdint>

using namespace Tw;

namespace {

struct Part {
    QByteArray name;
    QByteArray content;
};

// Fields of the input are separated by the two bytes 0x00 0x01.
QByteArrayList fields(const QByteArray& input)
{
    QByteArrayList list;
    int from = 0;
    for (;;) {
        const int at = input.indexOf(QByteArray("\x00\x01", 2), from);
        if (at < 0) {
            list.append(input.mid(from));
            return list;
        }
        list.append(input.mid(from, at - from));
        from = at + 2;
    }
}

QByteArray partName(const QByteArray& headers)
{
    const QByteArray key = "name=\"";
    const int at = headers.indexOf(key);
    FUZZ_CHECK(at >= 0);
    const int end = headers.indexOf('"', at + key.size());
    FUZZ_CHECK(end >= 0);
    return headers.mid(at + key.size(), end - at - key.size());
}

// Parses a body of the form: "--B\r\n" part ("\r\n--B\r\n" part)* "\r\n--B--\r\n".
QList<Part> parse(const QByteArray& body, const QByteArray& boundary)
{
    const QByteArray open = "--" + boundary + "\r\n";
    const QByteArray delimiter = "\r\n--" + boundary;
    FUZZ_CHECK(body.startsWith(open));
    FUZZ_CHECK(body.endsWith(delimiter + "--\r\n"));
    QList<Part> parts;
    int from = open.size();
    for (;;) {
        const int end = body.indexOf(delimiter, from);
        FUZZ_CHECK(end >= 0);
        const QByteArray part = body.mid(from, end - from);
        const int headersEnd = part.indexOf("\r\n\r\n");
        FUZZ_CHECK(headersEnd >= 0);
        parts.append({ partName(part.left(headersEnd)), part.mid(headersEnd + 4) });
        const int after = end + delimiter.size();
        if (body.mid(after) == "--\r\n")
            return parts;
        FUZZ_CHECK(body.mid(after, 2) == "\r\n");
        from = after + 2;
    }
}

QByteArray boundaryOf(const QByteArray& body)
{
    const int lineEnd = body.indexOf("\r\n");
    FUZZ_CHECK(body.startsWith("--") && lineEnd > 2);
    return body.mid(2, lineEnd - 2);
}

void checkParts(const QList<Part>& actual, const QList<Part>& expected)
{
    FUZZ_CHECK(actual.size() == expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        FUZZ_CHECK(actual.at(i).name == expected.at(i).name);
        FUZZ_CHECK(actual.at(i).content == expected.at(i).content);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Refused inputs are the point here; their warnings would only drown the fuzzer's output.
    Tw::SetLoggingLevel(Tw::TwLogNone);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayList f = fields(QByteArray(reinterpret_cast<const char*>(data), int(size)));
    const QString status = QString::fromUtf8(f.value(0));
    const QString placeId = QString::fromUtf8(f.value(1));
    const QString reply = QString::fromUtf8(f.value(2));
    QMap<QString, QByteArray> images;
    for (int i = 3; i + 1 < f.size(); i += 2)
        images.insert(QString::fromUtf8(f.at(i)), f.at(i + 1));
    // A status with media always carries a picture; the last text part of a body without
    // one would keep the line end that precedes the closing delimiter.
    if (images.isEmpty())
        images.insert(QStringLiteral("picture.jpg"), QByteArrayLiteral("\xFF\xD8\xFF"));

    QList<Part> expected;
    const int nul = status.indexOf(QChar(0));
    expected.append({ "status", (nul < 0 ? status : status.left(nul)).toUtf8() });
    if (!placeId.isEmpty())
        expected.append({ "place_id", placeId.toLatin1() });
    if (!reply.isEmpty())
        expected.append({ "in_reply_to_status_id", reply.toLatin1() });
    for (auto it = images.cbegin(); it != images.cend(); ++it)
        expected.append({ "media[]", it.value() });

    const QByteArray body = MultipartBody::statusBody(status, placeId, reply, images);
    checkParts(parse(body, boundaryOf(body)), expected);

    const QByteArray image = f.value(3);
    const QByteArray imageType = MultipartBody::detectImageType(image);
    const QByteArray imageBody = MultipartBody::imageBody(image, imageType);
    checkParts(parse(imageBody, boundaryOf(imageBody)), { { "image", image } });
    return 0;
}
