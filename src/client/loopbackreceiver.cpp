/*
 * Handles the browser's return from the authorisation page on a local port. listen() binds a
 * server to the loopback address, and each accepted socket is read until its request head is
 * complete. The request line, path and query are then checked against the token given to expect().
 * A matching callback gets a page, stops the server and emits verifierReceived() or denied(); any
 * other request gets an error page while the server keeps waiting.
 */
#include "client/loopbackreceiver.h"

#include <QtCore/QUrlQuery>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

namespace {

const char kCallbackPath[] = "/callback";
// The bytes received so far are kept on the socket itself under this property, so each connection
// buffers on its own without a map in the receiver.
const char kBufferProperty[] = "quillnestRequest";

// Only the statuses answer() is called with here have their own phrase; any other gets a generic
// one.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return QByteArrayLiteral("OK");
    case 400:
        return QByteArrayLiteral("Bad Request");
    case 404:
        return QByteArrayLiteral("Not Found");
    default:
        return QByteArrayLiteral("Error");
    }
}

} // namespace

namespace Tw {

LoopbackReceiver::LoopbackReceiver(QObject* parent)
    : QObject(parent)
{
}

LoopbackReceiver::~LoopbackReceiver()
{
    stop();
}

bool LoopbackReceiver::listen(quint16 port)
{
    // Calling listen() again first drops the previous server, so at most one server exists.
    stop();
    m_server = new QTcpServer(this);
    connect(m_server, &QTcpServer::newConnection, this, &LoopbackReceiver::onNewConnection);
    if (m_server->listen(QHostAddress::LocalHost, port))
        return true;
    // On failure the server just made is removed again, leaving isListening() false.
    stop();
    return false;
}

bool LoopbackReceiver::isListening() const
{
    return m_server && m_server->isListening();
}

QUrl LoopbackReceiver::callbackUrl() const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    // Before listen() succeeds the URL carries no port.
    if (m_server)
        url.setPort(m_server->serverPort());
    url.setPath(QLatin1String(kCallbackPath));
    return url;
}

void LoopbackReceiver::stop()
{
    if (!m_server)
        return;
    m_server->close();
    // Connections still reading go with the server; answered ones finish on their own.
    m_server->deleteLater();
    m_server = nullptr;
}

void LoopbackReceiver::onNewConnection()
{
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket* socket = m_server->nextPendingConnection();
        // The lambda captures the socket because readyRead carries no argument naming its sender.
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void LoopbackReceiver::onReadyRead(QTcpSocket* socket)
{
    // A head split over two reads, such as "GET /callback?oauth_token=a" and then
    // "&oauth_verifier=b HTTP/1.1\r\n\r\n", is joined here; past 16384 bytes the connection is
    // aborted.
    QByteArray request = socket->property(kBufferProperty).toByteArray() + socket->readAll();
    if (request.size() > MaxRequestBytes) {
        socket->abort();
        return;
    }
    if (!request.contains("\r\n\r\n")) {
        socket->setProperty(kBufferProperty, request);
        return;
    }
    // The whole head is here; the callback is a GET without a body.
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    const QList<QByteArray> requestLine = request.left(request.indexOf("\r\n")).split(' ');
    if (requestLine.size() != 3 || requestLine.at(0) != "GET"
        || !requestLine.at(2).startsWith("HTTP/1.")) {
        answer(socket, 400, tr("Bad request"), tr("This address only takes the sign-in's answer."));
        return;
    }
    const QUrl target = QUrl::fromEncoded(requestLine.at(1), QUrl::StrictMode);
    if (!target.isValid() || target.path() != QLatin1String(kCallbackPath)) {
        answer(socket, 404, tr("Not found"), tr("This address only takes the sign-in's answer."));
        return;
    }
    const QUrlQuery query(target);
    const QString token = query.queryItemValue(QStringLiteral("oauth_token"), QUrl::FullyDecoded);
    const QString refused = query.queryItemValue(QStringLiteral("denied"), QUrl::FullyDecoded);
    const QString verifier
        = query.queryItemValue(QStringLiteral("oauth_verifier"), QUrl::FullyDecoded);
    // A refusal names the expected token in its "denied" item and needs no verifier, so it is
    // checked before the token test below.
    if (!m_expected.isEmpty() && refused == m_expected) {
        answer(socket, 200, tr("Sign-in cancelled"),
            tr("The application was not given access. You may close this window."));
        // stop() comes before the signal, so the receiver no longer listens when the slots run.
        stop();
        emit denied();
        return;
    }
    // With no expected token nothing matches, so every callback before expect() is refused.
    if (m_expected.isEmpty() || token != m_expected || verifier.isEmpty()) {
        answer(socket, 400, tr("Unknown sign-in"),
            tr("This is not the sign-in the application waits for."));
        return;
    }
    answer(socket, 200, tr("Signed in"),
        tr("The application has its answer. You may close this window."));
    stop();
    emit verifierReceived(verifier);
}

void LoopbackReceiver::answer(
    QTcpSocket* socket, int status, const QString& title, const QString& text)
{
    const QByteArray body = QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
                                           "<title>%1</title></head>\n<body><h1>%1</h1><p>%2</p>"
                                           "</body></html>\n")
                                .arg(title.toHtmlEscaped(), text.toHtmlEscaped())
                                .toUtf8();
    // "Connection: close" together with the exact Content-Length lets the browser show the whole
    // page and then see the socket close.
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status)
        + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    // The socket outlives the listener: it is ours until the browser has the page.
    socket->setParent(this);
    socket->disconnectFromHost();
}

} // namespace Tw
