#include "tlsserver.h"

#include <QtNetwork/QSslSocket>

TlsServer::TlsServer(QObject* parent)
    : QTcpServer(parent)
{
}

void TlsServer::setIdentity(const QSslCertificate& certificate, const QSslKey& key)
{
    m_certificate = certificate;
    m_key = key;
}

void TlsServer::incomingConnection(qintptr descriptor)
{
    auto* socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    socket->setLocalCertificate(m_certificate);
    socket->setPrivateKey(m_key);
    socket->setProtocol(QSsl::TlsV1_2OrLater);
    // A client that fails the handshake (e.g. one that does not trust the certificate) just
    // loses its connection.
    connect(socket, QOverload<const QList<QSslError>&>::of(&QSslSocket::sslErrors), socket,
        [socket](const QList<QSslError>&) { socket->abort(); });
    socket->startServerEncryption();
    addPendingConnection(socket);
    emit newConnection();
}
