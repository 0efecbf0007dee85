/*
 * Reads HTTP/1.1 requests from one socket into LocalService::Request values and hands them out
 * through requestReady(). Incoming bytes accumulate in m_buffer, and parseOne() takes one complete
 * request off its front. m_busy then holds off further parsing until finish(), which re-runs
 * parsing for any pipelined leftovers. Malformed, oversized or chunked requests get a short
 * refusal and a graceful close, and m_takenOver stops parsing for streams and closing connections.
 * Every way of closing ends in onDisconnected(), which reports closed() once and deletes the
 * object later.
 */
#include "httpconnection.h"

#include <QtCore/QTimer>
#include <QtNetwork/QTcpSocket>

namespace {
// Headers larger than this are refused: a client that never ends its header block should
// not make the service buffer without bound.
const int MaxHeaderBytes = 64 * 1024;
// Bodies are capped here, which keeps the int casts in parseOne() in range.
const qint64 MaxBodyBytes = 256LL * 1024 * 1024;
} // namespace

HttpConnection::HttpConnection(QTcpSocket* socket, bool https, QObject* parent)
    : QObject(parent)
    , m_socket(socket)
    , m_https(https)
{
    // The connection owns the socket from here on, so the socket is deleted along with it.
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &HttpConnection::onDisconnected);
    // A remote close already arrives as disconnected(). Other errors count as a close only when
    // they leave the socket unconnected.
    connect(socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        if (e != QAbstractSocket::RemoteHostClosedError && m_socket
            && m_socket->state() != QAbstractSocket::ConnectedState)
            onDisconnected();
    });
}

HttpConnection::~HttpConnection() = default;

bool HttpConnection::isOpen() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

void HttpConnection::write(const QByteArray& bytes)
{
    if (isOpen())
        m_socket->write(bytes);
}

void HttpConnection::finish()
{
    m_busy = false;
    // Parsing resumes from the event loop rather than inside the caller that just answered, so the
    // next requestReady() is not emitted from within finish().
    if (!m_buffer.isEmpty())
        QTimer::singleShot(0, this, &HttpConnection::onReadyRead);
}

void HttpConnection::refuse(int status, const QByteArray& reason)
{
    // Refusals carry no body and always close, so the client sends nothing more on a connection
    // that is about to end.
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
        + "\r\nContent-Length: 0\r\nConnection: close\r\n";
    if (m_extraHeaders)
        head += m_extraHeaders();
    write(head + "\r\n");
}

void HttpConnection::closeGracefully()
{
    m_takenOver = true;
    if (m_socket)
        m_socket->disconnectFromHost();
}

void HttpConnection::abort()
{
    m_takenOver = true;
    if (m_socket)
        m_socket->abort();
    // onDisconnected() is called directly here; its m_closedReported guard makes any later
    // disconnected() signal harmless.
    onDisconnected();
}

void HttpConnection::onDisconnected()
{
    // Both the socket signals and abort() lead here, so closed() is emitted and deleteLater() is
    // called only once.
    if (m_closedReported)
        return;
    m_closedReported = true;
    m_takenOver = true;
    emit closed(this);
    deleteLater();
}

void HttpConnection::onReadyRead()
{
    if (!m_socket)
        return;
    m_buffer += m_socket->readAll();
    // parseOne() sets m_busy on success, so this loop hands out one request per call. It also
    // stops when a request is incomplete or has been refused.
    while (!m_busy && !m_takenOver && parseOne()) { }
}

static QList<QPair<QByteArray, QByteArray>> splitQuery(const QByteArray& query)
{
    QList<QPair<QByteArray, QByteArray>> items;
    if (query.isEmpty())
        return items;
    // Items stay percent-encoded, and empty parts are skipped: "a=1&&b" gives ("a", "1") and ("b",
    // empty).
    for (const QByteArray& part : query.split('&')) {
        if (part.isEmpty())
            continue;
        const int eq = part.indexOf('=');
        if (eq < 0)
            items.append({ part, QByteArray() });
        else
            items.append({ part.left(eq), part.mid(eq + 1) });
    }
    return items;
}

bool HttpConnection::parseOne()
{
    // Until the blank line arrives, the bytes stay buffered and are parsed again on the next read.
    const int end = m_buffer.indexOf("\r\n\r\n");
    if (end < 0) {
        if (m_buffer.size() > MaxHeaderBytes) {
            refuse(431, "Request Header Fields Too Large");
            closeGracefully();
        }
        return false;
    }
    // Splitting on '\n' leaves '\r' at the end of each line, which the trimmed() calls below
    // remove.
    const QList<QByteArray> lines = m_buffer.left(end).split('\n');
    LocalService::Request request;
    request.https = m_https;
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    // A request line needs a method, a target and a version.
    if (requestLine.size() < 3) {
        refuse(400, "Bad Request");
        closeGracefully();
        return false;
    }
    request.method = requestLine.at(0);
    const QByteArray target = requestLine.at(1);
    const int q = target.indexOf('?');
    request.path = q < 0 ? target : target.left(q);
    request.rawQuery = q < 0 ? QByteArray() : target.mid(q + 1);
    const int hash = request.rawQuery.indexOf('#');
    if (hash >= 0)
        request.rawQuery.truncate(hash);
    request.encodedQueryItems = splitQuery(request.rawQuery);
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        // Names are lower-cased, and repeated headers are joined with ", " into one value.
        if (request.headers.contains(name))
            request.headers[name] += ", " + value;
        else
            request.headers.insert(name, value);
    }
    bool ok = true;
    // A missing Content-Length means no body. A non-numeric, negative, too large or chunked length
    // is refused.
    const qint64 length = request.headers.value("content-length", "0").toLongLong(&ok);
    if (!ok || length < 0 || length > MaxBodyBytes
        || request.headers.value("transfer-encoding").toLower().contains("chunked")) {
        refuse(411, "Length Required");
        closeGracefully();
        return false;
    }
    // With the blank line at offset 100 and a length of 10, 114 bytes must be buffered. Until then
    // the headers are parsed again on each read.
    if (m_buffer.size() < end + 4 + length)
        return false;
    request.body = m_buffer.mid(end + 4, static_cast<int>(length));
    // Removing exactly this request leaves any pipelined request at the front of the buffer for
    // finish().
    m_buffer.remove(0, end + 4 + static_cast<int>(length));
    m_busy = true;
    emit requestReady(this, request);
    return true;
}
