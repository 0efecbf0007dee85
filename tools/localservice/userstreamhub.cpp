/*
 * Keeps a list of long-lived chunked HTTP streams and writes to them through writeChunk.
 * writeChunk either sends a chunk at once or, in drip mode, queues the bytes for a 1 ms timer that
 * sends one byte per chunk per stream. A keep-alive timer runs while streams exist. Each stream is
 * dropped when its connection reports closed, and closing a stream waits for its drip queue to
 * empty.
 */
#include "userstreamhub.h"

#include "httpconnection.h"

#include <QtNetwork/QTcpSocket>

namespace {

// Wraps data as one HTTP/1.1 chunk with a hex size line, so 26 bytes give "1a\r\n", then the
// bytes, then "\r\n".
QByteArray chunk(const QByteArray& data)
{
    return QByteArray::number(data.size(), 16) + "\r\n" + data + "\r\n";
}

} // namespace

UserStreamHub::UserStreamHub(QObject* parent)
    : QObject(parent)
{
    m_keepAlive.setInterval(30000);
    connect(&m_keepAlive, &QTimer::timeout, this, &UserStreamHub::keepAlive);
    m_dripTimer.setInterval(1);
    connect(&m_dripTimer, &QTimer::timeout, this, &UserStreamHub::dripOne);
}

UserStreamHub::~UserStreamHub() = default;

// Appends "\r\n", and with length delimiting prefixes the decimal size that includes it, so json
// "{}" gives "4\r\n{}\r\n".
QByteArray UserStreamHub::frame(const QByteArray& json, bool lengthDelimited)
{
    const QByteArray message = json + "\r\n";
    if (!lengthDelimited)
        return message;
    return QByteArray::number(message.size()) + "\r\n" + message;
}

void UserStreamHub::open(HttpConnection* connection, const QString& userId, bool lengthDelimited,
    const QByteArray& head, const QByteArray& firstMessage)
{
    connection->takeOver();
    if (connection->socket())
        connection->socket()->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(connection, &HttpConnection::closed, this, &UserStreamHub::forget);
    Stream s;
    s.connection = connection;
    s.userId = userId;
    s.lengthDelimited = lengthDelimited;
    // The stalled flag is copied at open time, so later setStalled calls affect only streams
    // opened afterwards.
    s.stalled = m_stalled;
    connection->write(head);
    m_streams.append(s);
    if (!s.stalled && !firstMessage.isEmpty())
        writeChunk(m_streams.last(), frame(firstMessage, lengthDelimited));
    if (m_keepAlive.interval() > 0 && !m_keepAlive.isActive())
        m_keepAlive.start();
    emit opened();
}

int UserStreamHub::count() const
{
    int n = 0;
    for (const Stream& s : m_streams) {
        if (s.connection && s.connection->isOpen())
            ++n;
    }
    return n;
}

void UserStreamHub::writeChunk(Stream& stream, const QByteArray& data)
{
    if (!stream.connection || data.isEmpty())
        return;
    // A non-empty queue keeps taking data even after drip is turned off, so new bytes never
    // overtake ones still queued.
    if (m_drip || !stream.dripQueue.isEmpty()) {
        stream.dripQueue += data;
        if (!m_dripTimer.isActive())
            m_dripTimer.start();
        return;
    }
    stream.connection->write(chunk(data));
}

void UserStreamHub::dripOne()
{
    bool more = false;
    for (Stream& s : m_streams) {
        if (s.dripQueue.isEmpty() || !s.connection)
            continue;
        // Each tick sends one byte per stream, each as its own one-byte chunk.
        s.connection->write(chunk(s.dripQueue.left(1)));
        s.dripQueue.remove(0, 1);
        // Finishes a close that closeAll put off until the queue emptied.
        if (s.dripQueue.isEmpty() && s.closeAfterDrip) {
            s.connection->write("0\r\n\r\n");
            s.connection->closeGracefully();
        }
        more = more || !s.dripQueue.isEmpty();
    }
    if (!more)
        m_dripTimer.stop();
}

void UserStreamHub::sendRaw(const QByteArray& bytes, const QString& userId)
{
    for (Stream& s : m_streams) {
        if (userId.isEmpty() || s.userId == userId)
            writeChunk(s, bytes);
    }
}

void UserStreamHub::sendMessage(const QByteArray& json, const QString& userId)
{
    for (Stream& s : m_streams) {
        if (!s.stalled && (userId.isEmpty() || s.userId == userId))
            writeChunk(s, frame(json, s.lengthDelimited));
    }
}

void UserStreamHub::keepAlive()
{
    for (Stream& s : m_streams) {
        if (!s.stalled)
            writeChunk(s, "\r\n");
    }
}

void UserStreamHub::closeAll(const QByteArray& lastBytes, const QString& userId)
{
    for (Stream& s : m_streams) {
        if (!s.connection || (!userId.isEmpty() && s.userId != userId))
            continue;
        writeChunk(s, lastBytes);
        if (!s.dripQueue.isEmpty()) {
            s.closeAfterDrip = true;
            continue;
        }
        s.connection->write("0\r\n\r\n");
        s.connection->closeGracefully();
    }
}

void UserStreamHub::abortAll()
{
    // Iterates a copy so the loop stays valid if an abort leads to forget removing entries.
    const QList<Stream> streams = m_streams;
    for (const Stream& s : streams) {
        if (s.connection)
            s.connection->abort();
    }
}

void UserStreamHub::setKeepAliveInterval(int ms)
{
    m_keepAlive.stop();
    m_keepAlive.setInterval(ms);
    if (ms > 0 && !m_streams.isEmpty())
        m_keepAlive.start();
}

void UserStreamHub::forget(HttpConnection* connection)
{
    for (int i = 0; i < m_streams.size(); ++i) {
        // Also prunes entries whose connection pointer has become null.
        if (m_streams.at(i).connection == connection || !m_streams.at(i).connection) {
            m_streams.removeAt(i);
            --i;
        }
    }
    if (m_streams.isEmpty())
        m_keepAlive.stop();
    // Emits closed on every call, even when no entry matched.
    emit closed();
}
