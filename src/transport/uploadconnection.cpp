/*
 * Sends one HTTP/1.1 request at a time over a socket it opens and keeps, reading the body from a
 * device in slices as the socket drains, and reads the answer with an HttpReplyParser. send()
 * resets the per-request state, then either calls begin() on a kept socket to the same server or
 * calls open(). begin() runs once the TCP connection or TLS handshake is up and moves to Sending,
 * and pump() writes the head, the slices and the suffix, then moves to Receiving. deliver() or
 * fail() ends each request, and both set phase to Idle; while Idle, later socket events only drop
 * the socket. A kept socket the server closed before any answer began gets the request once more
 * on a fresh connection.
 */
#include "transport/uploadconnection.h"
#include "transport/uploadconnection_p.h"

#include "twlogger.h"

#include <QtCore/QIODevice>
#include <QtCore/QTimer>
#include <QtNetwork/QAuthenticator>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QSslSocket>
#include <QtNetwork/QTcpSocket>

namespace Tw {

// ---------------------------------------------------------------------------------------
// UploadConnectionPrivate

UploadConnectionPrivate::UploadConnectionPrivate(UploadConnection* owner)
    : QObject(owner)
    , q(owner)
    , timer(new QTimer(this))
{
    // One limit per request: send() starts it, and deliver(), fail() and abort() stop it. If it
    // fires after the request ended, fail() returns at once because phase is Idle.
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this] {
        fail(QNetworkReply::TimeoutError,
            QStringLiteral("Request timed out after %1 ms").arg(timeoutMs));
    });
}

// Lets failed() carry the same codes as Qt's network layer. All three TLS errors become a
// handshake failure, and any error not listed becomes UnknownNetworkError.
int UploadConnectionPrivate::codeOf(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::RemoteHostClosedError:
        return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::HostNotFoundError:
        return QNetworkReply::HostNotFoundError;
    case QAbstractSocket::SocketTimeoutError:
        return QNetworkReply::TimeoutError;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return QNetworkReply::SslHandshakeFailedError;
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    case QAbstractSocket::ProxyConnectionRefusedError:
        return QNetworkReply::ProxyConnectionRefusedError;
    case QAbstractSocket::ProxyConnectionClosedError:
        return QNetworkReply::ProxyConnectionClosedError;
    case QAbstractSocket::ProxyConnectionTimeoutError:
        return QNetworkReply::ProxyTimeoutError;
    case QAbstractSocket::ProxyNotFoundError:
        return QNetworkReply::ProxyNotFoundError;
    case QAbstractSocket::ProxyProtocolError:
        return QNetworkReply::UnknownProxyError;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

// Content-Length must equal what pump() writes. For example, a 100-byte prefix, a 5000-byte source
// span and a 40-byte suffix give 5140. An empty path is sent as "/", and the query is added only
// when the URL has one.
QByteArray UploadConnectionPrivate::head() const
{
    const QUrl& url = request.url;
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    const qint64 length
        = request.bodyPrefix.size() + request.sourceLength + request.bodySuffix.size();
    // The Host value drops user info and carries a port only when the URL names one.
    QByteArray text = request.method + ' ' + target + " HTTP/1.1\r\nHost: "
        + url.adjusted(QUrl::RemoveUserInfo).authority(QUrl::FullyEncoded).toLatin1() + "\r\n";
    for (const auto& header : request.headers)
        text += header.first + ": " + header.second + "\r\n";
    text += "Content-Length: " + QByteArray::number(length) + "\r\nConnection: keep-alive\r\n\r\n";
    return text;
}

// Keeps the last needle-1 bytes of each slice in tail, so a needle split between two slices is
// still found. Example: needle "ABCD", previous slice ending "xAB" leaves tail "xAB"; next slice
// "CDy…" makes seam "xABCDy", a match. An empty needle never matches.
bool UploadConnectionPrivate::holdsForbidden(const QByteArray& slice)
{
    const QByteArray& needle = request.forbidden;
    if (needle.isEmpty())
        return false;
    // Searched across the seam with the previous slice, then only the slice's own end kept.
    const int keep = needle.size() - 1;
    const QByteArray seam = tail + slice.left(keep);
    if (seam.indexOf(needle) >= 0 || slice.indexOf(needle) >= 0)
        return true;
    tail = slice.right(keep);
    return false;
}

// The member is cleared and signals are disconnected before abort(), so the disconnected or error
// signals abort() may raise reach no handler. deleteLater is used because this may run inside one
// of the socket's own signals.
void UploadConnectionPrivate::dropSocket()
{
    if (!socket)
        return;
    QTcpSocket* gone = socket;
    socket = nullptr;
    gone->disconnect(this);
    gone->abort();
    gone->deleteLater();
}

// Any earlier socket is dropped, and reused becomes false because this socket is new. The port
// defaults to 443 or 80 when the URL has none.
void UploadConnectionPrivate::open()
{
    TwLogger logger(Q_FUNC_INFO);
    dropSocket();
    secure = request.url.scheme() == QLatin1String("https");
    QSslSocket* tlsSocket = secure ? new QSslSocket(this) : nullptr;
    socket = tlsSocket ? tlsSocket : new QTcpSocket(this);
    socket->setProxy(proxy);
    reused = false;
    ++opened;
    connect(socket, &QTcpSocket::readyRead, this, &UploadConnectionPrivate::onReadyRead);
    connect(socket, &QTcpSocket::bytesWritten, this, &UploadConnectionPrivate::pump);
    connect(socket, &QTcpSocket::disconnected, this, &UploadConnectionPrivate::onClosed);
    connect(socket, &QAbstractSocket::errorOccurred, this, &UploadConnectionPrivate::onSocketError);
    // Direct: the authenticator lives only during the emission.
    connect(socket, &QAbstractSocket::proxyAuthenticationRequired, this,
        &UploadConnectionPrivate::onProxyAuthentication, Qt::DirectConnection);
    const QString host = request.url.host();
    if (tlsSocket) {
        tlsSocket->setSslConfiguration(tls);
        // Over TLS, begin waits for encrypted rather than connected, so no plain bytes are queued
        // before the handshake ends.
        connect(tlsSocket, &QSslSocket::encrypted, this, &UploadConnectionPrivate::begin);
        connect(
            tlsSocket, &QSslSocket::encryptedBytesWritten, this, &UploadConnectionPrivate::pump);
        tlsSocket->connectToHostEncrypted(host, quint16(request.url.port(443)));
    } else {
        connect(socket, &QTcpSocket::connected, this, &UploadConnectionPrivate::begin);
        socket->connectToHost(host, quint16(request.url.port(80)));
    }
    if (TwLogger::s_logLevel > 3)
        logger.logDebug(
            QStringLiteral("Upload connection %1 to %2:%3 (%4)")
                .arg(opened)
                .arg(host)
                .arg(request.url.port())
                .arg(proxy.type() == QNetworkProxy::NoProxy ? QStringLiteral("direct")
                                                            : QStringLiteral("through a proxy")));
}

// Runs only while Connecting with a socket, so a late encrypted or connected signal cannot restart
// a request already sending or finished. LowDelay turns off Nagle's delay for the small head
// write.
void UploadConnectionPrivate::begin()
{
    if (phase != Connecting || !socket)
        return;
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    phase = Sending;
    pump();
}

// Over TLS, bytes moved into the encryption buffer have left bytesToWrite but not the wire.
// Counting them stops pump() from queueing past one slice. The cast rests on open() setting secure
// together with creating a QSslSocket.
qint64 UploadConnectionPrivate::queued() const
{
    qint64 pending = socket->bytesToWrite();
    if (secure)
        pending += static_cast<QSslSocket*>(socket)->encryptedBytesToWrite();
    return pending;
}

// Each pass writes one piece: the head with the prefix, one source slice, or the suffix, which is
// followed by Receiving. Example: sliceSize 1 MB and sourceLength 2.5 MB give slices of 1 MB, 1 MB
// and 0.5 MB, each written when less than 1 MB waits. bytesWritten and encryptedBytesWritten call
// this again as the queue drains.
void UploadConnectionPrivate::pump()
{
    // Refilled when less than a slice waits on the socket (plain or encrypted): the
    // kernel always has bytes to take while at most two slices are in memory.
    while (phase == Sending && socket && queued() < sliceSize) {
        if (!headSent) {
            headSent = true;
            socket->write(head() + request.bodyPrefix);
            continue;
        }
        const qint64 left = request.sourceLength - sourceSent;
        if (left > 0) {
            QIODevice* source = request.source;
            const qint64 want = qMin<qint64>(sliceSize, left);
            QByteArray slice;
            qint64 got = -1;
            // Seeking before each slice reads the right bytes even if the device's position moved
            // between slices. got stays -1 when the source is gone or the seek fails, and it
            // differs from want on a short read; the message shows -1 as 0.
            if (source && source->seek(request.sourceOffset + sourceSent)) {
                slice.resize(int(want));
                got = source->read(slice.data(), want);
            }
            if (got != want) {
                fail(UploadConnection::SourceError,
                    QStringLiteral("The media ended early: %1 bytes read where %2 were "
                                   "expected at byte %3")
                        .arg(qMax<qint64>(got, 0))
                        .arg(want)
                        .arg(request.sourceOffset + sourceSent));
                return;
            }
            // The check runs before sourceSent grows and before the write, so a slice holding the
            // boundary never reaches the socket.
            if (holdsForbidden(slice)) {
                fail(UploadConnection::ForbiddenBytes,
                    QStringLiteral("The media holds the body's boundary"));
                return;
            }
            sourceSent += got;
            socket->write(slice);
            continue;
        }
        // deliver() reads suffixSent to tell whether the whole body went out.
        if (!suffixSent) {
            suffixSent = true;
            socket->write(request.bodySuffix);
        }
        phase = Receiving;
    }
}

void UploadConnectionPrivate::onReadyRead()
{
    if (!socket)
        return;
    if (phase == Idle || phase == Connecting) {
        // Nothing was asked: bytes on an idle connection make it unusable.
        dropSocket();
        return;
    }
    // used is the part of the bytes the parser consumed; when it is less than the bytes read, the
    // leftover follows the answer.
    const QByteArray bytes = socket->readAll();
    const qint64 used = parser.feed(bytes);
    if (parser.hasFailed()) {
        fail(QNetworkReply::ProtocolFailure, parser.errorString());
        return;
    }
    if (!parser.isComplete())
        return;
    if (used < bytes.size())
        dropSocket(); // bytes beyond the answer: the connection cannot be trusted again
    deliver();
}

// Bytes still buffered are read first, since they may complete the answer. If the answer is then
// delivered or failed, phase is Idle and nothing more happens.
void UploadConnectionPrivate::onClosed()
{
    TwLogger logger(Q_FUNC_INFO);
    if (phase == Idle) {
        dropSocket();
        return;
    }
    if (socket && socket->bytesAvailable() > 0) {
        onReadyRead();
        if (phase == Idle)
            return;
    }
    // A socket kept from an earlier answer may have been closed by the server before this
    // request reached it: the request goes once more on a fresh connection.
    if (reused && !parser.hasStarted() && !resentOnFresh) {
        if (TwLogger::s_logLevel > 3)
            logger.logDebug(QStringLiteral("Kept connection closed by the server; reopening"));
        resentOnFresh = true;
        headSent = false;
        suffixSent = false;
        sourceSent = 0;
        tail.clear();
        phase = Connecting;
        open();
        return;
    }
    // Lets the parser finish an answer whose end is marked only by the connection closing.
    parser.finishInput();
    if (parser.isComplete()) {
        dropSocket();
        deliver();
        return;
    }
    fail(QNetworkReply::RemoteHostClosedError,
        parser.hasStarted() ? parser.errorString()
                            : QStringLiteral("Connection closed before the answer came"));
}

void UploadConnectionPrivate::onSocketError(QAbstractSocket::SocketError error)
{
    if (phase == Idle) {
        dropSocket();
        return;
    }
    // A remote close goes through onClosed() so that a kept socket can still get its one resend.
    if (error == QAbstractSocket::RemoteHostClosedError) {
        onClosed();
        return;
    }
    fail(codeOf(error), socket ? socket->errorString() : QString());
}

// If the authenticator already holds the saved user, those credentials were just tried and
// refused, so the application is asked. Whatever it fills in is saved for later connections.
void UploadConnectionPrivate::onProxyAuthentication(
    const QNetworkProxy& asking, QAuthenticator* authenticator)
{
    // The credentials given once are tried first on every later connection; when they
    // fail, the application is asked again.
    if (!proxyUser.isEmpty() && authenticator->user() != proxyUser) {
        authenticator->setUser(proxyUser);
        authenticator->setPassword(proxyPassword);
        return;
    }
    emit q->proxyAuthenticationRequired(asking, authenticator);
    proxyUser = authenticator->user();
    proxyPassword = authenticator->password();
}

// The socket is kept only when the server keeps it alive and the whole body went out. Otherwise
// the unsent rest would reach the server as the next request. reused then tells the next send()
// and onClosed() whether a kept socket is in use.
void UploadConnectionPrivate::deliver()
{
    timer->stop();
    phase = Idle;
    if (!parser.keepAlive() || sourceSent < request.sourceLength || !suffixSent)
        dropSocket(); // answered before the whole body went: the rest must not follow
    reused = socket != nullptr;
    request.source = nullptr;
    emit q->finished();
}

// Returns while Idle, so each request reports at most once, even if a timeout and a socket error
// both arrive.
void UploadConnectionPrivate::fail(int code, const QString& text)
{
    TwLogger logger(Q_FUNC_INFO);
    if (phase == Idle)
        return;
    timer->stop();
    phase = Idle;
    dropSocket();
    request.source = nullptr;
    if (TwLogger::s_logLevel > 2)
        logger.logWarning(QStringLiteral("Upload request failed: %1").arg(text));
    emit q->failed(code, text);
}

// ---------------------------------------------------------------------------------------
// UploadConnection

UploadConnection::UploadConnection(QObject* parent)
    : QObject(parent)
    , d(new UploadConnectionPrivate(this))
{
}

UploadConnection::~UploadConnection()
{
    // Idle first, so any handler still reached during teardown returns without emitting.
    d->phase = UploadConnectionPrivate::Idle;
    d->dropSocket();
}

void UploadConnection::setSslConfiguration(const QSslConfiguration& tls)
{
    d->tls = tls;
}

void UploadConnection::setProxy(const QNetworkProxy& proxy)
{
    // Only host and port are compared; a change of proxy type alone keeps the saved credentials.
    if (proxy.hostName() != d->proxy.hostName() || proxy.port() != d->proxy.port()) {
        d->proxyUser.clear();
        d->proxyPassword.clear();
    }
    d->proxy = proxy;
}

void UploadConnection::setProxyCredentials(const QString& user, const QString& password)
{
    d->proxyUser = user;
    d->proxyPassword = password;
}

void UploadConnection::setTimeout(int milliseconds)
{
    // 0 means send() starts no timer.
    d->timeoutMs = qMax(0, milliseconds);
}

void UploadConnection::setSliceSize(int bytes)
{
    // At least 1, so each pump() pass can move the body forward.
    d->sliceSize = qMax(1, bytes);
}

void UploadConnection::setReplyLimits(const HttpReplyParser::Limits& limits)
{
    // A new parser also discards the last answer that reply() returned.
    d->parser = HttpReplyParser(limits);
}

bool UploadConnection::send(const Request& request)
{
    TwLogger logger(Q_FUNC_INFO);
    if (d->phase != UploadConnectionPrivate::Idle)
        return false;
    // A kept socket is reused only for the same scheme, host and port; otherwise open() replaces
    // it.
    const bool sameServer = d->socket && d->request.url.scheme() == request.url.scheme()
        && d->request.url.host() == request.url.host()
        && d->request.url.port() == request.url.port();
    d->request = request;
    // A HEAD answer carries no body, so the parser must not wait for one.
    d->parser.reset(request.method == "HEAD");
    d->headSent = false;
    d->suffixSent = false;
    d->sourceSent = 0;
    d->tail.clear();
    d->resentOnFresh = false;
    d->phase = UploadConnectionPrivate::Connecting;
    // Started before connecting, so the limit covers connection setup too.
    if (d->timeoutMs > 0)
        d->timer->start(d->timeoutMs);
    // begin() on a kept socket leaves reused true from deliver(), which enables the resend in
    // onClosed().
    if (sameServer && d->socket->state() == QAbstractSocket::ConnectedState) {
        d->begin();
    } else {
        d->open();
    }
    return true;
}

void UploadConnection::abort()
{
    d->timer->stop();
    d->phase = UploadConnectionPrivate::Idle;
    d->request.source = nullptr;
    d->dropSocket();
}

bool UploadConnection::isBusy() const
{
    return d->phase != UploadConnectionPrivate::Idle;
}

const HttpReplyParser& UploadConnection::reply() const
{
    return d->parser;
}

int UploadConnection::connectionsOpened() const
{
    return d->opened;
}

// Examples: 502 becomes UnknownServerError, 450 becomes UnknownContentError, and 302 becomes
// ProtocolFailure. Status 418 is grouped with 400.
int UploadConnection::networkErrorOf(int status)
{
    switch (status) {
    case 400:
    case 418:
        return QNetworkReply::ProtocolInvalidOperationError;
    case 401:
        return QNetworkReply::AuthenticationRequiredError;
    case 403:
        return QNetworkReply::ContentAccessDenied;
    case 404:
        return QNetworkReply::ContentNotFoundError;
    case 405:
        return QNetworkReply::ContentOperationNotPermittedError;
    case 407:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    case 409:
        return QNetworkReply::ContentConflictError;
    case 410:
        return QNetworkReply::ContentGoneError;
    case 500:
        return QNetworkReply::InternalServerError;
    case 501:
        return QNetworkReply::OperationNotImplementedError;
    case 503:
        return QNetworkReply::ServiceUnavailableError;
    default:
        if (status > 500)
            return QNetworkReply::UnknownServerError;
        if (status >= 400)
            return QNetworkReply::UnknownContentError;
        return QNetworkReply::ProtocolFailure;
    }
}

} // namespace Tw
