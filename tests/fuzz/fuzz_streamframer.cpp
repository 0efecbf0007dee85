// The stream framer against any bytes. Oracle: the messages do not depend on how the bytes
// arrive. The same stream given in one arrival, in pieces whose sizes the input chooses, and
// one byte at a time yields the same messages in the same order, and leaves the same
// unfinished message behind.

#include "fuzzcheck.h"
#include "transport/streamframer.h"
#include "twlogger.h"

#include <QtCore/QByteArrayList>

#include <cstdint>

using namespace Tw;

namespace {

struct Outcome {
    QByteArrayList messages;
    int pendingLength = 0;
    QByteArray buffered;
};

template <typename NextPieceSize>
Outcome frame(const QByteArray& stream, NextPieceSize nextPieceSize)
{
    StreamFramer framer;
    Outcome outcome;
    int at = 0;
    while (at < stream.size()) {
        const int size = qMin(nextPieceSize(), stream.size() - at);
        framer.append(stream.mid(at, size));
        at += size;
        QByteArray message;
        while (framer.next(&message))
            outcome.messages.append(message);
    }
    outcome.pendingLength = framer.pendingLength();
    outcome.buffered = framer.buffered();
    return outcome;
}

void checkSame(const Outcome& a, const Outcome& b)
{
    FUZZ_CHECK(a.messages == b.messages);
    FUZZ_CHECK(a.pendingLength == b.pendingLength);
    FUZZ_CHECK(a.buffered == b.buffered);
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
    if (size < 2)
        return 0;
    // The first two bytes seed the piece sizes; the rest is the stream.
    uint32_t state = uint32_t(data[0]) << 8 | data[1];
    const QByteArray stream(reinterpret_cast<const char*>(data + 2), int(size - 2));

    const Outcome whole = frame(stream, [&] { return stream.size(); });
    const Outcome pieces = frame(stream, [&] {
        state = state * 1103515245u + 12345u;
        return int((state >> 16) % 97) + 1;
    });
    const Outcome bytes = frame(stream, [] { return 1; });

    checkSame(whole, pieces);
    checkSame(whole, bytes);
    for (const QByteArray& message : whole.messages)
        FUZZ_CHECK(message.size() >= StreamFramer::MinMessageLength);
    return 0;
}
