/*
 * Checks StreamFramer, which cuts a byte stream of length-prefixed messages back into whole
 * messages: each message follows a decimal length line, and blank lines between messages produce
 * nothing. The helper run feeds a wire string through one framer in fixed-size arrivals and drains
 * next() after each append. It then records the delivered messages together with buffered() and
 * pendingLength(), so every table case can be compared across whole and chunked delivery. Separate
 * tests cover four further points: a message is released on exactly its last byte, an unterminated
 * run of bytes has a limit, a body larger than that limit still arrives, and reset() clears all
 * state.
 */
#include "transport/streamframer.h"

#include <QtTest/QtTest>

using namespace Tw;

namespace {

// A framed message: its length line, then the bytes.
QByteArray frame(const QByteArray& message, const QByteArray& lineEnd = "\r\n")
{
    // The prefix counts bytes, so frame("abcde\r\n") gives "7\r\nabcde\r\n"; with lineEnd "\n" the
    // same message becomes "7\nabcde\r\n".
    return QByteArray::number(message.size()) + lineEnd + message;
}

// Returns exactly size bytes, size - 2 fill bytes closed by CR LF, so body(1234, 'a') is 1232
// letters plus CR LF; callers pass at least 2.
QByteArray body(int size, char fill)
{
    QByteArray b(size - 2, fill);
    return b + "\r\n";
}

// What one pass of run leaves behind: the messages in delivery order, the bytes the framer still
// holds, and the length it is still waiting to fill.
struct Outcome {
    QByteArrayList messages;
    QByteArray buffered;
    int pending = 0;
};

// Feeds \a wire in pieces of \a chunk bytes (0: all at once), draining after each arrival.
Outcome run(const QByteArray& wire, int chunk)
{
    StreamFramer framer;
    Outcome out;
    // Chunk 0 means one arrival of the whole wire; qMax keeps the step at least 1 so the loop
    // always advances.
    const int step = chunk > 0 ? chunk : qMax(1, wire.size());
    for (int at = 0; at < wire.size(); at += step) {
        framer.append(wire.mid(at, step));
        QByteArray message;
        // Drained in a loop because one arrival can complete several messages, as the whole
        // many-messages wire does at chunk 0.
        while (framer.next(&message))
            out.messages.append(message);
    }
    out.buffered = framer.buffered();
    out.pending = framer.pendingLength();
    return out;
}

struct Case {
    const char* name;
    QByteArray wire;
    QByteArrayList messages;
    QByteArray buffered;
    int pending;
};

QList<Case> cases()
{
    // 1234 needs a four-digit length line, well inside the seven-character limit the rows below
    // exercise.
    const QByteArray m1234 = body(1234, 'a');
    QByteArray many;
    QByteArrayList manyMessages;
    // Bodies grow by 7 bytes per index modulo 300, so lengths vary: i = 0 gives the 10-byte
    // {"n":0,}\r\n, and i = 50 carries 50 x characters.
    for (int i = 0; i < 400; ++i) {
        const QByteArray m
            = "{\"n\":" + QByteArray::number(i) + "," + QByteArray(i * 7 % 300, 'x') + "}\r\n";
        many += frame(m);
        // An extra CR LF after every third frame (i = 0, 3, ..., 399, 134 in all) mixes
        // keep-alives into the stream.
        if (i % 3 == 0)
            many += "\r\n";
        manyMessages.append(m);
    }
    // Holds LF, CR LF and a blank line inside a 22-byte body; the framer must count these bytes
    // instead of reading them as line ends.
    const QByteArray withNewlines = "{\"t\":\"1\n22\r\n\n333\r\n\"}\r\n";
    // Together the rows fix the length-line rules: LF ends it with or without CR, a line of 8
    // characters is dropped whole, and the line must read as an integer of at least 5, with a
    // leading + allowed. A rejected line is dropped alone, without consuming the bytes after it.
    // An incomplete tail stays in buffered, with pending set only once its length line was
    // accepted.
    return {
        { "one message of 1234 bytes", frame(m1234), { m1234 }, {}, 0 },
        { "keep-alives produce nothing",
            "\r\n\r\n\n" + frame("abcde\r\n") + "\r\n\n" + frame("fghijk\r\n") + "\r\n",
            { "abcde\r\n", "fghijk\r\n" }, {}, 0 },
        { "LF alone ends a length line", frame("hello world\n", "\n"), { "hello world\n" }, {}, 0 },
        { "a line of 8 characters is dropped whole", "12345678\r\n" + frame("abcde\r\n"),
            { "abcde\r\n" }, {}, 0 },
        { "8 digits before LF are dropped too", "00000007\nabcde\r\n", {}, {}, 0 },
        { "7 characters still hold a length", "0000007\nabcde\r\n000007\r\nfghij\r\n",
            { "abcde\r\n", "fghij\r\n" }, {}, 0 },
        { "non-numeric lengths are dropped", "abc\r\n7x\r\n" + frame("abcde\r\n"), { "abcde\r\n" },
            {}, 0 },
        { "a length below 5 drops only its own line", "3\r\n4\r\n" + frame("abcde\r\n"),
            { "abcde\r\n" }, {}, 0 },
        { "5 is the shortest message", "5\r\nabc\r\n", { "abc\r\n" }, {}, 0 },
        { "zero and negative lengths are dropped", "0\r\n-7\r\n" + frame("abcde\r\n"),
            { "abcde\r\n" }, {}, 0 },
        { "a plus sign is read like QString::toInt", "+7\r\nabcde\r\n", { "abcde\r\n" }, {}, 0 },
        { "a message without CR LF is still delivered", "5\r\nabcde", { "abcde" }, {}, 0 },
        { "line ends inside a message are message bytes", frame(withNewlines), { withNewlines }, {},
            0 },
        { "many small messages", many, manyMessages, {}, 0 },
        { "a message still arriving waits with its length", frame("abcde\r\n") + "10\r\nabc",
            { "abcde\r\n" }, "abc", 10 },
        { "a length line still arriving waits for its LF", frame("abcde\r\n") + "12",
            { "abcde\r\n" }, "12", 0 },
    };
}

} // namespace

class tst_StreamFramer : public QObject {
    Q_OBJECT
private slots:
    void framing_data();
    void framing();
    void messageLeavesWithItsLastByte();
    void unterminatedRunLimit_data();
    void unterminatedRunLimit();
    void largeMessageSurvivesAnyArrivalPattern_data();
    void largeMessageSurvivesAnyArrivalPattern();
    void resetForgetsEverything();
};

// Crosses the 16 cases with 7 arrival patterns, 112 rows in all.
void tst_StreamFramer::framing_data()
{
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<int>("chunk");
    QTest::addColumn<QByteArrayList>("messages");
    QTest::addColumn<QByteArray>("buffered");
    QTest::addColumn<int>("pending");

    // Every case in one piece and in several arrival patterns, one-byte drip included.
    for (const Case& c : cases()) {
        for (int chunk : { 0, 1, 2, 3, 7, 64, 1000 }) {
            QTest::addRow("%s / %s", c.name,
                chunk ? qPrintable(QStringLiteral("chunks of %1").arg(chunk)) : "whole")
                << c.wire << chunk << c.messages << c.buffered << c.pending;
        }
    }
}

void tst_StreamFramer::framing()
{
    QFETCH(QByteArray, wire);
    QFETCH(int, chunk);
    QFETCH(QByteArrayList, messages);
    QFETCH(QByteArray, buffered);
    QFETCH(int, pending);

    const Outcome out = run(wire, chunk);
    // Comparing counts first makes a missing or extra message show as a plain size mismatch before
    // the element-wise comparison.
    QCOMPARE(out.messages.size(), messages.size());
    QCOMPARE(out.messages, messages);
    QCOMPARE(out.buffered, buffered);
    QCOMPARE(out.pending, pending);
}

// Drips the wire one byte at a time: next() must succeed exactly at the byte that completes a
// message, neither earlier nor one byte later.
void tst_StreamFramer::messageLeavesWithItsLastByte()
{
    const QByteArrayList messages = { "abcde\r\n", body(300, 'q'), "{\"x\":1}\r\n" };
    QByteArray wire;
    QList<int> lastBytes; // index of each message's last byte in the wire
    for (const QByteArray& m : messages) {
        // With a keep-alive before each frame, the first message's last byte is at index 11, since
        // \r\n7\r\nabcde\r\n is 12 bytes.
        wire += "\r\n" + frame(m);
        lastBytes.append(wire.size() - 1);
    }
    StreamFramer framer;
    QByteArrayList out;
    for (int i = 0; i < wire.size(); ++i) {
        framer.append(wire.mid(i, 1));
        QByteArray message;
        const bool got = framer.next(&message);
        QCOMPARE(got, lastBytes.contains(i));
        if (got) {
            out.append(message);
            // A second call right after a success must fail, so one byte completes at most one
            // message.
            QVERIFY(!framer.next(&message));
        }
    }
    QCOMPARE(out, messages);
}

void tst_StreamFramer::unterminatedRunLimit_data()
{
    QTest::addColumn<int>("runLength");
    QTest::addColumn<int>("chunk");
    QTest::addColumn<bool>("cleared");

    for (int chunk : { 0, 1000, 1 }) {
        const QByteArray how = chunk ? "chunks of " + QByteArray::number(chunk) : "whole";
        QTest::addRow("100000 bytes stay / %s", how.constData()) << 100000 << chunk << false;
        // One byte over 100000 clears the whole run, so buffered ends empty instead of holding the
        // excess.
        QTest::addRow("100001 bytes are cleared / %s", how.constData()) << 100001 << chunk << true;
    }
}

void tst_StreamFramer::unterminatedRunLimit()
{
    QFETCH(int, runLength);
    QFETCH(int, chunk);
    QFETCH(bool, cleared);

    const QByteArray run0(runLength, 'x');
    const Outcome out = run(run0, chunk);
    QVERIFY(out.messages.isEmpty());
    QCOMPARE(out.buffered.size(), cleared ? 0 : runLength);

    // What follows in a later arrival: after the clear it is framed normally; without the
    // clear its line end closes one over-long line, which is dropped with its message bytes.
    StreamFramer framer;
    // A fresh framer gets the same arrival pattern run used, so its state before the next arrival
    // matches the one checked above.
    for (int at = 0; at < run0.size(); at += chunk ? chunk : run0.size())
        framer.append(run0.mid(at, chunk ? chunk : run0.size()));
    QByteArray message;
    QVERIFY(!framer.next(&message));
    // Without the clear, the first CR LF closes a 100001-character line, the x's followed by 7,
    // which is far over the length-line limit.
    framer.append(frame("abcde\r\n") + frame("fghij\r\n"));
    QByteArrayList got;
    while (framer.next(&message))
        got.append(message);
    if (cleared)
        QCOMPARE(got, QByteArrayList({ "abcde\r\n", "fghij\r\n" }));
    else
        QCOMPARE(got, QByteArrayList({ "fghij\r\n" }));
}

// The last pattern puts the 8-byte length line and 99993 body bytes into one 100001-byte arrival,
// one byte over the run limit.
void tst_StreamFramer::largeMessageSurvivesAnyArrivalPattern_data()
{
    QTest::addColumn<int>("chunk");
    QTest::newRow("one arrival") << 0;
    QTest::newRow("16 KiB arrivals") << 16 * 1024;
    QTest::newRow("arrivals of 100001 bytes") << 100001;
}

void tst_StreamFramer::largeMessageSurvivesAnyArrivalPattern()
{
    // A friends list of a big account easily passes 100000 bytes; it must arrive whole
    // however the network happens to cut it.
    QFETCH(int, chunk);
    // 12 + 150000 + 4 = 150016 bytes, so the length line reads 150016, six digits, while the body
    // itself is far over the 100000-byte run limit.
    const QByteArray big = "{\"friends\":[" + QByteArray(150000, '7') + "]}\r\n";
    const QByteArray wire = frame(big) + "\r\n" + frame("abcde\r\n");
    const Outcome out = run(wire, chunk);
    QCOMPARE(out.messages.size(), 2);
    QVERIFY(out.messages.at(0) == big);
    QCOMPARE(out.messages.at(1), QByteArray("abcde\r\n"));
    QCOMPARE(out.pending, 0);
}

void tst_StreamFramer::resetForgetsEverything()
{
    StreamFramer framer;
    // The length line is accepted, but only 3 of the 10 body bytes arrive, so next() has nothing
    // to give.
    framer.append("10\r\nabc");
    QByteArray message;
    QVERIFY(!framer.next(&message));
    QCOMPARE(framer.pendingLength(), 10);
    QCOMPARE(framer.bufferedSize(), 3);
    // Had the pending length survived, the next 7 bytes, "7\r\nabcd", would have been taken as the
    // rest of a 10-byte message.
    framer.reset();
    QCOMPARE(framer.pendingLength(), 0);
    QCOMPARE(framer.bufferedSize(), 0);
    framer.append(frame("abcde\r\n"));
    QVERIFY(framer.next(&message));
    QCOMPARE(message, QByteArray("abcde\r\n"));
}

// The .moc include below is needed because the Q_OBJECT test class is defined in this .cpp file.
QTEST_GUILESS_MAIN(tst_StreamFramer)
#include "tst_streamframer.moc"
