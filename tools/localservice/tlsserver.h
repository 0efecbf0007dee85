#ifndef TLSSERVER_H
#define TLSSERVER_H

#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslKey>
#include <QtNetwork/QTcpServer>

//! A listener whose connections are QSslSockets that start the server side of TLS with the
//! given certificate and key. Connections come out of nextPendingConnection() as usual.
class TlsServer : public QTcpServer {
    Q_OBJECT
public:
    explicit TlsServer(QObject* parent = nullptr);
    void setIdentity(const QSslCertificate& certificate, const QSslKey& key);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    QSslCertificate m_certificate;
    QSslKey m_key;
};

#endif // TLSSERVER_H
