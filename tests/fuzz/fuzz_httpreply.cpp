// The upload connection's reply parser against any bytes. Oracle: the outcome does not
// depend on how the bytes arrive (whole, in pieces the input chooses, one byte at a time),
// the parser never takes more bytes than it is given, never keeps more than its limits
// allow, and an answer it calls complete is a final one (status 200 or more).

#include "fuzzcheck.h"
#include "transport/httpreplyparser.h"
#include "twlogger.h"

#include <cstdint>

using namespace Tw;

namespace {

struct Outcome {
    bool complete = false;
    bool failed = false;
    int status = 0;
    QByteArray body;
    bool keepAlive = false;
    qint64 consumed = 0;
    int headers = 0;
};

HttpReplyParser::Limits limits()
{
    HttpReplyParser::Limits l;
    l.maxLineBytes = 256;
    l.maxHeaderBytes = 1024;
    l.maxHeaderCount = 16;
    l.maxBodyBytes = 4096;
    return l;
}

template <typename NextPieceSize>
Outcome parse(const QByteArray& wire, bool closed, NextPieceSize nextPieceSize)
{
    HttpReplyParser parser(limits());
    Outcome out;
    int at = 0;
    while (at < wire.size() && !parser.isComplete() && !parser.hasFailed()) {
        const int size = qMin(nextPieceSize(), wire.size() - at);
        const qint64 used = parser.feed(wire.constData() + at, size);
        FUZZ_CHECK(used >= 0 && used <= size);
        out.consumed += used;
        at += size;
        if (used < size)
            break;
    }
    if (closed)
        parser.finishInput();
    out.complete = parser.isComplete();
    out.failed = parser.hasFailed();
    out.status = parser.status();
    out.body = parser.body();
    out.keepAlive = parser.keepAlive();
    out.headers = parser.headers().size();
    FUZZ_CHECK(!(out.complete && out.failed));
    FUZZ_CHECK(out.body.size() <= limits().maxBodyBytes);
    FUZZ_CHECK(out.headers <= limits().maxHeaderCount);
    FUZZ_CHECK(!out.complete || out.status >= 200);
    FUZZ_CHECK(!out.failed || !parser.errorString().isEmpty());
    return out;
}

void checkSame(const Outcome& a, const Outcome& b)
{
    FUZZ_CHECK(a.complete == b.complete);
    FUZZ_CHECK(a.failed == b.failed);
    FUZZ_CHECK(a.status == b.status);
    FUZZ_CHECK(a.keepAlive == b.keepAlive);
    FUZZ_CHECK(a.headers == b.headers);
    // A failure may come at a different byte of the last piece; what was read up to a
    // completed answer is the same.
    if (a.complete) {
        FUZZ_CHECK(a.body == b.body);
        FUZZ_CHECK(a.consumed == b.consumed);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Tw::SetLoggingLevel(Tw::TwLogNone);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    // The first two bytes seed the piece sizes, the third says whether the connection
    // closes after the bytes; the rest is the answer.
    uint32_t state = uint32_t(data[0]) << 8 | data[1];
    const bool closed = data[2] & 1;
    const QByteArray wire(reinterpret_cast<const char*>(data + 3), int(size - 3));

    const Outcome whole = parse(wire, closed, [&] { return wire.size(); });
    const Outcome pieces = parse(wire, closed, [&] {
        state = state * 1103515245u + 12345u;
        return int((state >> 16) % 61) + 1;
    });
    const Outcome bytes = parse(wire, closed, [] { return 1; });
    checkSame(whole, pieces);
    checkSame(whole, bytes);
    return 0;
}
