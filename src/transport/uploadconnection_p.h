#ifndef TW_UPLOADCONNECTION_P_H
#define TW_UPLOADCONNECTION_P_H

//
//  W A R N I N G
//  -------------
// This header is not part of the public API of libquillnest. It may change from version
// to version without notice, or even be removed.
//

#include "transport/uploadconnection.h"

#include <QtNetwork/QAbstractSocket>
#include <QtNetwork/QNetworkProxy>
#include <QtNetwork/QSslConfiguration>

class QTcpSocket;
class QTimer;

namespace Tw {

class UploadConnectionPrivate : public QObject {
    Q_OBJECT
public:
    enum Phase { Idle, Connecting, Sending, Receiving };

    explicit UploadConnectionPrivate(UploadConnection* owner);

    void open();
    void dropSocket();
    void begin();
    void pump();
    qint64 queued() const;
    void onReadyRead();
    void onClosed();
    void onSocketError(QAbstractSocket::SocketError error);
    void onProxyAuthentication(const QNetworkProxy& proxy, QAuthenticator* authenticator);
    void deliver();
    void fail(int code, const QString& text);
    QByteArray head() const;
    bool holdsForbidden(const QByteArray& slice);
    static int codeOf(QAbstractSocket::SocketError error);

    UploadConnection* q;
    QTcpSocket* socket = nullptr;
    bool secure = false;
    QSslConfiguration tls;
    QNetworkProxy proxy { QNetworkProxy::NoProxy };
    //! Credentials the application gave when the proxy asked, for the next connection.
    QString proxyUser;
    QString proxyPassword;
    int timeoutMs = 0;
    int sliceSize = 256 * 1024;
    QTimer* timer = nullptr;
    HttpReplyParser parser;
    UploadConnection::Request request;
    Phase phase = Idle;
    //! The socket carried an earlier answer (a close before any answer is a stale socket).
    bool reused = false;
    bool resentOnFresh = false;
    bool headSent = false;
    qint64 sourceSent = 0;
    bool suffixSent = false;
    //! The end of the last slice, searched with the next one for the forbidden bytes.
    QByteArray tail;
    int opened = 0;
};

} // namespace Tw

#endif // TW_UPLOADCONNECTION_P_H
