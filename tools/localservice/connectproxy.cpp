/*
 * Runs an HTTP proxy for tests that reaches only the loopback. The server hands each accepted
 * socket to a Client, and that socket owns the Client. A Client buffers bytes until a request head
 * and its Content-Length body are both complete. It then checks the refusing flag, the expected
 * Basic credentials and the host list held by ConnectProxy, and bumps that object's counters. A
 * CONNECT puts the Client into tunnel mode, after which client bytes go upstream unparsed; other
 * requests are rewritten to origin form and sent over an upstream socket that is reused while host
 * name and port stay the same.
 */
#include "connectproxy.h"

#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

// One client connection: reads request heads until it becomes a tunnel; plain requests
// are rewritten to origin form and sent on to their server, whose bytes come back as
// they are.
class ConnectProxy::Client : public QObject {
public:
    // The socket is the QObject parent, so this Client lives exactly as long as its client socket.
    Client(ConnectProxy* proxy, QTcpSocket* socket)
        : QObject(socket)
        , m_proxy(proxy)
        , m_socket(socket)
    {
        connect(socket, &QTcpSocket::readyRead, this, [this] { onClientData(); });
        // On client disconnect the upstream is closed too; deleting the socket later also deletes
        // this Client and, as its child, the upstream socket.
        connect(socket, &QTcpSocket::disconnected, this, [this] {
            if (m_upstream)
                m_upstream->disconnectFromHost();
            m_socket->deleteLater();
        });
    }

private:
    void onClientData()
    {
        // In tunnel mode bytes are relayed without parsing; bytes that came in with the CONNECT
        // head stay in m_buffer until the upstream connects and flushes them.
        if (m_tunnel) {
            if (m_upstream)
                m_upstream->write(m_socket->readAll());
            return;
        }
        m_buffer += m_socket->readAll();
        // One read can hold several pipelined requests, so they are handled until none is
        // complete, one returns false (error or tunnel), or the connection becomes a tunnel.
        while (!m_tunnel && handleOneRequest()) { }
    }

    // Handles the first whole request in the buffer; false when none is whole yet.
    bool handleOneRequest()
    {
        // Example: for "GET / HTTP/1.1\r\nHost: a\r\n\r\n", headEnd is the index of the blank
        // line's \r, so left(headEnd + 2) keeps the last header's CRLF and drops the blank line.
        const int headEnd = m_buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return false;
        const QByteArray head = m_buffer.left(headEnd + 2);
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        // The request line must be exactly method, target and version separated by single spaces;
        // a double space adds an empty part, which also gets 400 and closes.
        if (requestLine.size() != 3) {
            answer("400 Bad Request");
            return false;
        }
        int contentLength = 0;
        QByteArray authorization;
        QByteArray rest;
        // Names are compared lower-cased; Proxy-Authorization and Proxy-Connection are kept out of
        // the forwarded headers, and every other header, Content-Length included, is passed on
        // trimmed.
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const int colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            // A repeated Content-Length keeps the last value; a non-numeric one gives 0.
            if (name == "content-length")
                contentLength = value.toInt();
            if (name == "proxy-authorization")
                authorization = value;
            else if (name != "proxy-connection")
                rest += line + "\r\n";
        }
        // Example: a head of 30 bytes including its blank line has headEnd 26; with Content-Length
        // 5 it needs 26 + 4 + 5 = 35 buffered bytes, and until then the head is parsed again on
        // the next read.
        const int total = headEnd + 4 + contentLength;
        if (m_buffer.size() < total)
            return false;
        const QByteArray body = m_buffer.mid(headEnd + 4, contentLength);
        m_buffer.remove(0, total);

        // Refusal is checked only after the request is removed from the buffer, and it takes
        // precedence over the credential check.
        if (m_proxy->m_refusing) {
            ++m_proxy->m_refusals;
            answer("403 Forbidden");
            return false;
        }
        // An empty expected value means no credentials are required; otherwise the whole header
        // value, scheme included, must match byte for byte.
        if (!m_proxy->m_expectedAuthorization.isEmpty()
            && authorization != m_proxy->m_expectedAuthorization) {
            ++m_proxy->m_challenges;
            // The 407 keeps the connection open and returns true, so the client can resend with
            // credentials on the same socket and further buffered requests are still handled.
            answer("407 Proxy Authentication Required",
                "Proxy-Authenticate: Basic realm=\"quillnest-proxy\"\r\n", false);
            return true;
        }
        const QByteArray method = requestLine.at(0);
        if (method == "CONNECT")
            return openTunnel(requestLine.at(1));
        return forward(method, requestLine.at(1), requestLine.at(2), rest, body);
    }

    bool openTunnel(const QByteArray& target)
    {
        // lastIndexOf splits at the port: "localhost:8443" gives host "localhost", which must
        // match an entry of m_hosts exactly; a target without a colon gets 403.
        const int colon = target.lastIndexOf(':');
        if (colon < 0 || !m_proxy->m_hosts.contains(target.left(colon))) {
            answer("403 Forbidden");
            return false;
        }
        // The flag is set before connecting so later client bytes are relayed rather than parsed;
        // returning false ends the request loop.
        m_tunnel = true;
        ++m_proxy->m_tunnels;
        // Port digits that do not parse give port 0. The 200 reply is sent only once the upstream
        // connects.
        connectUpstream(target.left(colon), quint16(target.mid(colon + 1).toUInt()), [this] {
            m_socket->write("HTTP/1.1 200 Connection established\r\n\r\n");
            if (!m_buffer.isEmpty())
                m_upstream->write(m_buffer);
            m_buffer.clear();
        });
        return false;
    }

    bool forward(const QByteArray& method, const QByteArray& target, const QByteArray& version,
        const QByteArray& headers, const QByteArray& body)
    {
        // Only absolute-form http URLs whose host is listed are forwarded; an origin-form target
        // such as "/x" has no scheme and gets 403.
        const QUrl url(QString::fromLatin1(target));
        if (!url.isValid() || url.scheme() != QLatin1String("http")
            || !m_proxy->m_hosts.contains(url.host().toLatin1())) {
            answer("403 Forbidden");
            return false;
        }
        ++m_proxy->m_forwarded;
        QByteArray originForm = url.path(QUrl::FullyEncoded).toLatin1();
        if (originForm.isEmpty())
            originForm = "/";
        if (url.hasQuery())
            originForm += '?' + url.query(QUrl::FullyEncoded).toLatin1();
        // Each kept header already ends in CRLF, so the extra CRLF makes the blank line; the
        // client's Host header goes on unchanged.
        const QByteArray request
            = method + ' ' + originForm + ' ' + version + "\r\n" + headers + "\r\n" + body;
        const QString host = url.host();
        const quint16 port = quint16(url.port(80));
        if (m_upstream && m_upstreamHost == host && m_upstreamPort == port
            && m_upstream->state() == QAbstractSocket::ConnectedState) {
            m_upstream->write(request);
            return true;
        }
        // The old upstream is detached from this Client before it is aborted, so its disconnected
        // and error signals no longer reach the new state.
        if (m_upstream) {
            m_upstream->disconnect(this);
            m_upstream->abort();
            m_upstream->deleteLater();
        }
        // The request is captured by value and written once the new socket connects.
        connectUpstream(host.toLatin1(), port, [this, request] { m_upstream->write(request); });
        return true;
    }

    template <typename Ready>
    void connectUpstream(const QByteArray& host, quint16 port, Ready ready)
    {
        // The upstream is a child of this Client and is deleted with it.
        m_upstream = new QTcpSocket(this);
        m_upstreamHost = QString::fromLatin1(host);
        m_upstreamPort = port;
        QTcpSocket* upstream = m_upstream;
        connect(upstream, &QTcpSocket::connected, this, ready);
        connect(upstream, &QTcpSocket::readyRead, this,
            [this, upstream] { m_socket->write(upstream->readAll()); });
        // Only the current upstream closing ends the client connection.
        connect(upstream, &QTcpSocket::disconnected, this, [this, upstream] {
            if (upstream == m_upstream)
                m_socket->disconnectFromHost();
        });
        // A failure before connecting answers 502 and closes the client; errors on a replaced or
        // established socket are left to the disconnected handler.
        connect(upstream, &QTcpSocket::errorOccurred, this, [this, upstream] {
            if (upstream != m_upstream || upstream->state() == QAbstractSocket::ConnectedState)
                return;
            answer("502 Bad Gateway");
        });
        // Every name it serves is the loopback: the proxy never becomes a way out.
        upstream->connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    }

    // The body is the status plus a newline: "403 Forbidden" gives a 14-byte body. With close set,
    // Connection: close is added and the client socket is closed after the write.
    void answer(const QByteArray& status, const QByteArray& headers = {}, bool close = true)
    {
        const QByteArray body = status + '\n';
        m_socket->write("HTTP/1.1 " + status + "\r\n" + headers
            + "Content-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size())
            + (close ? "\r\nConnection: close" : "") + "\r\n\r\n" + body);
        if (close)
            m_socket->disconnectFromHost();
    }

    ConnectProxy* m_proxy;
    QTcpSocket* m_socket;
    // Null until the first tunnel or forward; replaced when a forward targets another name or
    // port.
    QTcpSocket* m_upstream = nullptr;
    // Name and port of the current upstream, compared to decide reuse.
    QString m_upstreamHost;
    quint16 m_upstreamPort = 0;
    // Bytes received but not yet consumed as a complete request.
    QByteArray m_buffer;
    // Set once by an allowed CONNECT and never cleared.
    bool m_tunnel = false;
};

ConnectProxy::ConnectProxy(QObject* parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &ConnectProxy::onNewConnection);
}

ConnectProxy::~ConnectProxy() = default;

bool ConnectProxy::start()
{
    // Port 0 lets the system pick a free port; read it back with port().
    return m_server->listen(QHostAddress::LocalHost, 0);
}

quint16 ConnectProxy::port() const
{
    // Qt reports 0 here while the server is not listening.
    return m_server->serverPort();
}

void ConnectProxy::setCredentials(const QString& user, const QString& password)
{
    // Example: user "u" and password "p" give "Basic dTpw". An empty user clears the requirement
    // even if a password is given.
    m_expectedAuthorization = user.isEmpty()
        ? QByteArray()
        : "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
}

void ConnectProxy::onNewConnection()
{
    // Every pending socket is taken, since one signal can stand for several connections.
    while (m_server->hasPendingConnections()) {
        QTcpSocket* socket = m_server->nextPendingConnection();
        // The socket owns its handler; both go when the client disconnects.
        new Client(this, socket);
    }
}
