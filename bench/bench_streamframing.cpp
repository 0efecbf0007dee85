// Framing a burst of user-stream messages: the framer's read offset against removing each
// message from the front of the buffer.
//
// 50,000 length-delimited messages of about 2 KB (about 100 MB, with keep-alive lines)
// arrive in chunks of 16 KiB, 64 KiB and 1 MiB; every way frames all of them and is checked
// to deliver exactly the 50,000 messages.

#include "benchreport.h"

#include "transport/streamframer.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QRandomGenerator>
#include <QtCore/QString>

#include <string>

namespace {

// Builds one fixed wire image of 50,000 length-prefixed JSON messages, slices it into per-read
// arrivals, and times two framers over the same arrivals for each chunk size. frameOurs appends
// each arrival to a Tw::StreamFramer and drains next(); frameFrontRemoval feeds the local
// FrontRemovalFramer, which reports messages through a callback. Both total the messages and bytes
// over all iterations and pass them to finish, which fails the run unless exactly kMessages
// arrived per iteration. The block at the end registers one pair of benchmarks per chunk size
// during static initialisation.
const int kMessages = 50000;

const QByteArray& wire()
{
    // Built once, on the first call, from a fixed seed, so every run and every way sees the same
    // bytes; chunks() calls this before any timed loop starts.
    static const QByteArray bytes = [] {
        QRandomGenerator random(42);
        QByteArray out;
        out.reserve(kMessages * 2100);
        const QByteArray text = "{\"created_at\":\"Sat Dec 12 15:00:00 +0000 2026\",\"id_str\":\"";
        for (int i = 0; i < kMessages; ++i) {
            QByteArray message
                = text + QByteArray::number(1000000000000000000LL + i) + "\",\"text\":\"";
            // Target length is 1800 to 2299 bytes: padding stops at size - 4 and the four closing
            // bytes land exactly on size, so a target of 2057 is framed as "2057\r\n" followed by
            // 2057 bytes.
            const int size = 1800 + random.bounded(500);
            while (message.size() < size - 4)
                message += char('a' + random.bounded(26));
            message += "\"}\r\n";
            out += QByteArray::number(message.size()) + "\r\n" + message;
            // Fires for i = 0, 50, ..., 49950, giving 1000 bare "\r\n" lines that a framer must
            // skip.
            if (i % 50 == 0)
                out += "\r\n"; // keep-alive
        }
        return out;
    }();
    return bytes;
}

// The arrivals, as the network layer hands them over: one byte array per read.
QList<QByteArray> chunks(int chunkSize)
{
    QList<QByteArray> list;
    const QByteArray& all = wire();
    // Each arrival points into the static wire without copying it; the last one holds only the
    // remainder.
    for (int at = 0; at < all.size(); at += chunkSize)
        list.append(
            QByteArray::fromRawData(all.constData() + at, qMin(chunkSize, all.size() - at)));
    return list;
}

// The straightforward way: append each arrival, then cut every message and line off the
// front of the buffer, so each removal moves every byte behind it.
class FrontRemovalFramer {
public:
    // Emits every message that is complete once the bytes are appended, and keeps any partial
    // length line or body in m_buffer for the next call.
    template <typename Emit> void arrive(const QByteArray& bytes, Emit emitMessage)
    {
        m_buffer.append(bytes);
        // A length was read on an earlier call but its body had not fully arrived; the body is
        // emitted only once all m_pending bytes are buffered.
        if (m_pending > 0) {
            if (m_buffer.size() < m_pending)
                return;
            emitMessage(m_buffer.left(m_pending));
            m_buffer.remove(0, m_pending);
            m_pending = 0;
        }
        while (!m_buffer.isEmpty()) {
            const int i = m_buffer.indexOf('\n');
            if (i < 0) {
                // A buffer of more than 100000 bytes with no newline is dropped whole.
                if (m_buffer.size() > 100000) {
                    m_buffer.clear();
                    m_pending = 0;
                }
                break;
            }
            // A line of eight or more characters cannot be a length prefix, so it is discarded
            // unread.
            if (i >= 8) {
                m_buffer.remove(0, i + 1);
                continue;
            }
            const int textEnd = (i > 0 && m_buffer.at(i - 1) == '\r') ? i - 1 : i;
            // An empty line, with or without '\r', is a keep-alive.
            if (textEnd == 0) {
                m_buffer.remove(0, i + 1);
                continue;
            }
            bool ok = false;
            const int n = QString::fromLatin1(m_buffer.left(textEnd)).toInt(&ok, 10);
            m_buffer.remove(0, i + 1);
            // Non-numeric lines and lengths under 5 are skipped; their line has already been
            // removed.
            if (!ok || n < 5)
                continue;
            if (n > m_buffer.size()) {
                m_pending = n;
                // A pending body is given up, together with the buffer, once more than 100000
                // bytes are waiting.
                if (m_buffer.size() > 100000) {
                    m_buffer.clear();
                    m_pending = 0;
                }
                break;
            }
            emitMessage(m_buffer.left(n));
            m_buffer.remove(0, n);
        }
    }

private:
    QByteArray m_buffer;
    int m_pending = 0;
};

// DoNotOptimize keeps the byte total live so the per-message work is not optimised away;
// throughput counts the whole wire, prefixes and keep-alives included.
void finish(benchmark::State& state, qint64 messages, qint64 bytes)
{
    if (messages != qint64(kMessages) * state.iterations())
        state.SkipWithError("wrong number of messages");
    benchmark::DoNotOptimize(bytes);
    state.SetBytesProcessed(state.iterations() * qint64(wire().size()));
    state.SetItemsProcessed(messages);
}

void frameOurs(benchmark::State& state, int chunkSize)
{
    const QList<QByteArray> arrivals = chunks(chunkSize);
    qint64 messages = 0;
    qint64 bytes = 0;
    for (auto _ : state) {
        // A fresh framer per iteration, so no partial message carries over from the previous pass.
        Tw::StreamFramer framer;
        QByteArray message;
        for (const QByteArray& arrival : arrivals) {
            framer.append(arrival);
            // next() is polled until it returns false after every append, so each arrival's
            // complete messages are taken before the next arrival.
            while (framer.next(&message)) {
                ++messages;
                bytes += message.size();
            }
        }
    }
    finish(state, messages, bytes);
}

void frameFrontRemoval(benchmark::State& state, int chunkSize)
{
    const QList<QByteArray> arrivals = chunks(chunkSize);
    qint64 messages = 0;
    qint64 bytes = 0;
    for (auto _ : state) {
        FrontRemovalFramer framer;
        for (const QByteArray& arrival : arrivals) {
            framer.arrive(arrival, [&](const QByteArray& message) {
                ++messages;
                bytes += message.size();
            });
        }
    }
    finish(state, messages, bytes);
}

// Runs during static initialisation, before main, registering six benchmarks named like
// "frame_16KiB/ours" and "frame_16KiB/front_removal".
const bool registered = [] {
    const std::pair<const char*, int> sizes[]
        = { { "16KiB", 16 * 1024 }, { "64KiB", 64 * 1024 }, { "1MiB", 1024 * 1024 } };
    for (const auto& size : sizes) {
        const std::string group = std::string("frame_") + size.first;
        const int chunkSize = size.second;
        benchmark::RegisterBenchmark((group + "/ours").c_str(), [chunkSize](benchmark::State& s) {
            frameOurs(s, chunkSize);
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((group + "/front_removal").c_str(),
            [chunkSize](benchmark::State& s) { frameFrontRemoval(s, chunkSize); })
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace

QN_BENCH_MAIN()
