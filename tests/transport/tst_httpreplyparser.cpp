// The reply parser against well-formed, unusual and hostile answers, each fed whole, one
// byte at a time and in odd pieces: the outcome never depends on how the bytes arrive.
#include "transport/httpreplyparser.h"

#include <QtTest/QtTest>

using Tw::HttpReplyParser;

namespace {

struct Outcome {
    bool complete = false;
    bool failed = false;
    int status = 0;
    QByteArray body;
    bool keepAlive = false;
    QString error;
    qint64 consumed = 0;
    bool consumedTooMuch = false;
    QByteArray header;
};

// Limits small enough that each oversize row trips them within a few hundred bytes: five filler
// lines of about 104 bytes each pass the 400-byte header limit while each stays under the 200-byte
// line limit, and nine headers pass the count of 8.
HttpReplyParser::Limits smallLimits()
{
    HttpReplyParser::Limits limits;
    limits.maxLineBytes = 200;
    limits.maxHeaderBytes = 400;
    limits.maxHeaderCount = 8;
    limits.maxBodyBytes = 1000;
    return limits;
}

// Feeds \a wire in pieces of \a piece bytes (0: all at once); \a closed ends the input after.
Outcome run(const QByteArray& wire, int piece, bool closed, const QByteArray& headerName)
{
    // A fresh parser on every call, so no two rows or piece sizes share state.
    HttpReplyParser parser(smallLimits());
    Outcome out;
    // Piece 0 sends the whole wire in one feed; qMax keeps the step positive even for an empty
    // wire.
    const int step = piece > 0 ? piece : qMax(1, wire.size());
    // Feeding stops as soon as the parser is complete or has failed, so bytes beyond the answer
    // are never offered to it.
    for (int at = 0; at < wire.size() && !parser.isComplete() && !parser.hasFailed(); at += step) {
        const QByteArray part = wire.mid(at, step);
        const qint64 used = parser.feed(part);
        out.consumedTooMuch = out.consumedTooMuch || used < 0 || used > part.size();
        // Set when any feed() call returns a negative count or more than the piece it was given;
        // the running total in consumed alone could hide one such overshoot behind another.
        out.consumed += used;
        // A piece not taken in full ends the feeding, because the next piece would start after
        // bytes the parser never read.
        if (used < part.size())
            break;
    }
    // Rows marked closed depend on this call to finish a body read until close, or to fail an
    // answer cut off part-way.
    if (closed)
        parser.finishInput();
    // Results are read only after finishInput, so a close is already reflected in every value
    // captured here.
    out.complete = parser.isComplete();
    out.failed = parser.hasFailed();
    out.status = parser.status();
    out.body = parser.body();
    out.keepAlive = parser.keepAlive();
    out.error = parser.errorString();
    out.header = parser.header(headerName);
    return out;
}

// Appends CR LF after each line, so a trailing empty string yields the blank line that ends a
// header block: A and an empty string give A, CR LF, CR LF.
QByteArray lines(const QList<QByteArray>& all)
{
    QByteArray text;
    for (const QByteArray& line : all)
        text += line + "\r\n";
    return text;
}

} // namespace

class TestHttpReplyParser : public QObject {
    Q_OBJECT
private slots:
    void answers_data();
    void answers();
    void stopsAtTheEndOfTheAnswer();
    void resetReadsTheNextAnswer();
};

// Each row gives the wire bytes, whether the connection closes after them, and the expected
// outcome; a row with complete false expects failure, and its error column is one word the reason
// must contain, case ignored.
void TestHttpReplyParser::answers_data()
{
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<bool>("closed"); // the connection ends after the bytes
    QTest::addColumn<bool>("complete");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("keepAlive");
    QTest::addColumn<QString>("error"); // a word of the reason when it fails

    // The length is computed from the bytes, so the Content-Length header always matches the body.
    const QByteArray json = R"({"media_id_string":"710511363345354753"})";
    QTest::newRow("content-length")
        << lines({ "HTTP/1.1 200 OK", "Content-Type: application/json",
               "Content-Length: " + QByteArray::number(json.size()), "" })
            + json
        << false << true << 200 << json << true << QString();
    QTest::newRow("204 without length") << lines({ "HTTP/1.1 204 No Content", "" }) << false << true
                                        << 204 << QByteArray() << true << QString();
    // A 204 has no body whatever its Content-Length says, so the answer completes without waiting
    // for ten bytes.
    QTest::newRow("204 ignores its length")
        << lines({ "HTTP/1.1 204 No Content", "Content-Length: 10", "" }) << false << true << 204
        << QByteArray() << true << QString();
    // A close token anywhere in the Connection list turns keep-alive off, even alongside
    // Keep-Alive.
    QTest::newRow("connection close")
        << lines({ "HTTP/1.1 200 OK", "Connection: Keep-Alive, close", "Content-Length: 2", "" })
            + "ok"
        << false << true << 200 << QByteArray("ok") << false << QString();
    // HTTP/1.0 answers are not kept unless they ask for it, as the next row does.
    QTest::newRow("HTTP/1.0 closes unless asked")
        << lines({ "HTTP/1.0 200 OK", "Content-Length: 2", "" }) + "ok" << false << true << 200
        << QByteArray("ok") << false << QString();
    QTest::newRow("HTTP/1.0 keep-alive")
        << lines({ "HTTP/1.0 200 OK", "Connection: keep-alive", "Content-Length: 2", "" }) + "ok"
        << false << true << 200 << QByteArray("ok") << true << QString();
    // Chunked as the last listed coding, in any case, selects chunked framing; extensions after a
    // semicolon are ignored, 5 and 6 are the hex sizes of hello and the space-led world, and the
    // trailer after the zero chunk is consumed.
    QTest::newRow("chunked with extensions and trailers")
        << lines({ "HTTP/1.1 201 Created", "Transfer-Encoding: gzip, Chunked", "", "5;name=val",
               "hello", "6 ; x=\"y\"", " world", "0;last", "Trailer-One: 1", "" })
        << false << true << 201 << QByteArray("hello world") << true << QString();
    // The 100 answer and its blank line are read past, and only the final 200 is reported.
    QTest::newRow("interim 100 skipped")
        << lines({ "HTTP/1.1 100 Continue", "", "HTTP/1.1 200 OK", "Content-Length: 1", "" }) + "x"
        << false << true << 200 << QByteArray("x") << true << QString();
    QTest::newRow("bare line feeds")
        << QByteArray("HTTP/1.1 200 OK\nContent-Length: 2\n\nok") << false << true << 200
        << QByteArray("ok") << true << QString();
    // No length and no chunking: the body runs until the close, and the connection cannot be kept.
    QTest::newRow("body until close")
        << lines({ "HTTP/1.1 200 OK", "" }) + "until the end" << true << true << 200
        << QByteArray("until the end") << false << QString();
    // 46 is the exact size of the JSON, so an error status completes normally with its body.
    QTest::newRow("5xx answer with its body")
        << lines({ "HTTP/1.1 503 Service Unavailable", "Content-Length: 46", "" })
            + R"({"errors":[{"code":130,"message":"Over cap"}]})"
        << false << true << 503 << QByteArray(R"({"errors":[{"code":130,"message":"Over cap"}]})")
        << true << QString();
    // With both framings present, chunked decides the body, and the answer is expected not to be
    // kept.
    QTest::newRow("both lengths: chunked wins, not kept")
        << lines({ "HTTP/1.1 200 OK", "Content-Length: 99", "Transfer-Encoding: chunked", "", "2",
               "ok", "0", "" })
        << false << true << 200 << QByteArray("ok") << false << QString();
    // A list of Content-Length values is accepted when all the values agree.
    QTest::newRow("repeated equal lengths")
        << lines({ "HTTP/1.1 200 OK", "Content-Length: 2, 2", "" }) + "ok" << false << true << 200
        << QByteArray("ok") << true << QString();

    // Malformed or too large: each fails with its reason.
    QTest::newRow("bad status line") << lines({ "HTTP/2 200 OK", "" }) << false << false << 0
                                     << QByteArray() << false << "status line";
    QTest::newRow("not http") << QByteArray("SSH-2.0-OpenSSH\r\n") << false << false << 0
                              << QByteArray() << false << "status line";
    QTest::newRow("status not three digits") << lines({ "HTTP/1.1 20 OK", "" }) << false << false
                                             << 0 << QByteArray() << false << "status line";
    // The status is parsed before the control byte is rejected, so status reads 200 although the
    // answer failed.
    QTest::newRow("control byte in the reason")
        << lines({ QByteArray("HTTP/1.1 200 O\x01K"), "" }) << false << false << 200 << QByteArray()
        << false << "malformed";
    QTest::newRow("header without colon")
        << lines({ "HTTP/1.1 200 OK", "Content-Length 2", "" }) << false << false << 200
        << QByteArray() << false << "header line";
    QTest::newRow("space in header name")
        << lines({ "HTTP/1.1 200 OK", "Content Length: 2", "" }) << false << false << 200
        << QByteArray() << false << "header line";
    // A line starting with a space would continue the previous header; the parser refuses such
    // folds.
    QTest::newRow("folded header") << lines({ "HTTP/1.1 200 OK", "X-A: 1", " folded", "" }) << false
                                   << false << 200 << QByteArray() << false << "folds";
    // Five bytes of name plus 300 of value exceed the 200-byte line limit.
    QTest::newRow("oversize line") << lines({ "HTTP/1.1 200 OK", "X-A: " + QByteArray(300, 'a') })
                                   << false << false << 200 << QByteArray() << false << "longer";
    QByteArray manyLines;
    for (int i = 0; i < 5; ++i)
        manyLines += "X-Filler-" + QByteArray::number(i) + ": " + QByteArray(90, 'f') + "\r\n";
    QTest::newRow("oversize header block")
        << QByteArray("HTTP/1.1 200 OK\r\n") + manyLines + "\r\n"
        << false << false << 200 << QByteArray() << false << "headers are larger";
    QByteArray countLines;
    for (int i = 0; i < 9; ++i)
        countLines += "X-" + QByteArray::number(i) + ": 1\r\n";
    QTest::newRow("too many headers")
        << QByteArray("HTTP/1.1 200 OK\r\n") + countLines + "\r\n"
        << false << false << 200 << QByteArray() << false << "more than 8";
    // 1001 exceeds the 1000-byte body limit, so the header alone fails the answer before any body
    // arrives.
    QTest::newRow("oversize body by length")
        << lines({ "HTTP/1.1 200 OK", "Content-Length: 1001", "" }) << false << false << 200
        << QByteArray() << false << "larger than";
    // Twenty digits do not fit a 64-bit count; the row expects this as malformed, not as too
    // large.
    QTest::newRow("huge length") << lines(
        { "HTTP/1.1 200 OK", "Content-Length: 99999999999999999999", "" })
                                 << false << false << 200 << QByteArray() << false << "malformed";
    QTest::newRow("negative length")
        << lines({ "HTTP/1.1 200 OK", "Content-Length: -1", "" }) << false << false << 200
        << QByteArray() << false << "malformed";
    // Two different lengths leave the body size undecidable.
    QTest::newRow("conflicting lengths")
        << lines({ "HTTP/1.1 200 OK", "Content-Length: 2", "Content-Length: 3", "" }) + "ok"
        << false << false << 200 << QByteArray() << false << "malformed";
    // Hex 3e8 is 1000, exactly the limit, so the first chunk fits; the following 1-byte chunk
    // would bring the total to 1001.
    QTest::newRow("oversize chunks add up")
        << lines({ "HTTP/1.1 200 OK", "Transfer-Encoding: chunked", "", "3e8" })
            + QByteArray(1000, 'c') + "\r\n1\r\n"
        << false << false << 200 << QByteArray(1000, 'c') << false << "larger than";
    QTest::newRow("chunk size not hex")
        << lines({ "HTTP/1.1 200 OK", "Transfer-Encoding: chunked", "", "zz", "" }) << false
        << false << 200 << QByteArray() << false << "chunk size";
    // Eighteen hex digits need 72 bits, more than a 64-bit size holds.
    QTest::newRow("chunk size overflow")
        << lines({ "HTTP/1.1 200 OK", "Transfer-Encoding: chunked", "", "ffffffffffffffffff" })
        << false << false << 200 << QByteArray() << false << "chunk size";
    // The chunk announces 2 bytes, but ay follows ok where CR LF belongs.
    QTest::newRow("chunk longer than its size")
        << lines({ "HTTP/1.1 200 OK", "Transfer-Encoding: chunked", "", "2", "okay", "0", "" })
        << false << false << 200 << QByteArray("ok") << false << "longer than its size";
    // Unlike the chunked row above, gzip alone leaves no framing the parser can read.
    QTest::newRow("unknown transfer coding")
        << lines({ "HTTP/1.1 200 OK", "Transfer-Encoding: gzip", "" }) << false << false << 200
        << QByteArray() << false << "not supported";
    QTest::newRow("oversize body until close")
        << lines({ "HTTP/1.1 200 OK", "" }) + QByteArray(1001, 'b') << true << false << 200
        << QByteArray() << false << "larger than";
    // Only 4 of the announced 10 bytes arrive before the close.
    QTest::newRow("closed mid-body")
        << lines({ "HTTP/1.1 200 OK", "Content-Length: 10", "" }) + "half" << true << false << 200
        << QByteArray("half") << false << "middle of the answer";
    // Hex a is 10; half and its CR LF are only 6 of those bytes.
    QTest::newRow("closed mid-chunk")
        << lines({ "HTTP/1.1 200 OK", "Transfer-Encoding: chunked", "", "a", "half" }) << true
        << false << 200 << QByteArray("half\r\n") << false << "middle of the answer";
    QTest::newRow("closed mid-headers")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Le") << true << false << 200 << QByteArray()
        << false << "middle of the answer";
    // An empty wire followed by a close leaves status at 0.
    QTest::newRow("closed before anything")
        << QByteArray() << true << false << 0 << QByteArray() << false << "before an answer";
    // A 101 hands the connection to another protocol, which this parser reports as a failure.
    QTest::newRow("switching protocols")
        << lines({ "HTTP/1.1 101 Switching Protocols", "" }) << false << false << 101
        << QByteArray() << false << "switched";
}

// Each row runs whole, one byte at a time and in 7-byte pieces, which split CR LF pairs and header
// names at shifting places; every piece size must give the same outcome, and the size is named in
// each failure message.
void TestHttpReplyParser::answers()
{
    QFETCH(QByteArray, wire);
    QFETCH(bool, closed);
    QFETCH(bool, complete);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, keepAlive);
    QFETCH(QString, error);

    for (const int piece : { 0, 1, 7 }) {
        const QByteArray at = "pieces of " + QByteArray::number(piece);
        const Outcome out = run(wire, piece, closed, "X-A");
        QVERIFY2(!out.consumedTooMuch, at.constData());
        QVERIFY2(out.complete == complete, at.constData());
        // Every row ends exactly one way: complete or failed, never both and never neither.
        QVERIFY2(out.failed == !complete, at.constData());
        QVERIFY2(out.status == status, at.constData());
        // Body and keep-alive are compared only for complete answers; a failed answer must report
        // keepAlive false, so its connection is never reused.
        if (complete) {
            QCOMPARE(out.body, body);
            QVERIFY2(out.keepAlive == keepAlive, at.constData());
            QVERIFY(out.error.isEmpty());
        } else {
            QVERIFY2(out.error.contains(error, Qt::CaseInsensitive),
                qPrintable(QString::fromLatin1(at) + QStringLiteral(": ") + out.error));
            QVERIFY(!out.keepAlive);
        }
    }
}

void TestHttpReplyParser::stopsAtTheEndOfTheAnswer()
{
    // Bytes after the answer are not its own: they are left to the caller, and no header is
    // lost between lines that arrive apart.
    const QByteArray first
        = lines({ "HTTP/1.1 200 OK", "X-A: one", "x-a: two", "Content-Length: 3", "" }) + "abc";
    HttpReplyParser parser;
    // The count covers exactly the first answer; the 204 in the same buffer is left for the
    // caller.
    QCOMPARE(parser.feed(first + "HTTP/1.1 204 No Content\r\n\r\n"), qint64(first.size()));
    QVERIFY(parser.isComplete());
    QCOMPARE(parser.body(), QByteArray("abc"));
    // Names differing only in case are one header: values join with comma and space in arrival
    // order, and the lookup ignores case.
    QCOMPARE(parser.header("X-A"), QByteArray("one, two"));
    // Once complete, the parser takes nothing more until it is reset.
    QCOMPARE(parser.feed("more"), qint64(0));
}

void TestHttpReplyParser::resetReadsTheNextAnswer()
{
    HttpReplyParser parser;
    parser.feed(lines({ "HTTP/1.1 500 Internal Server Error", "Content-Length: 1", "" }) + "e");
    QVERIFY(parser.isComplete());
    QCOMPARE(parser.status(), 500);
    // Reset clears the previous answer, so hasStarted is false before any new byte.
    parser.reset(true);
    QVERIFY(!parser.hasStarted());
    // After a HEAD request, a length announces nothing that follows.
    parser.feed(lines({ "HTTP/1.1 200 OK", "Content-Length: 99", "" }));
    // The answer is complete at the blank line, although Content-Length says 99.
    QVERIFY(parser.isComplete());
    QCOMPARE(parser.status(), 200);
    QVERIFY(parser.body().isEmpty());
    // Only the new answer's single header remains; the 500's header went with the reset.
    QCOMPARE(parser.headers().size(), 1);
}

QTEST_APPLESS_MAIN(TestHttpReplyParser)
#include "tst_httpreplyparser.moc"
