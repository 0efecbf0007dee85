#ifndef HTTPCONNECTION_H
#define HTTPCONNECTION_H

#include "localservice.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <functional>

#include <QtNetwork/QTcpSocket>

//! One client connection of the local service: reads HTTP/1.1 requests (Content-Length
//! bodies, keep-alive, pipelining answered in order) and writes answers.
//!
//! Requests are handed out one at a time: after requestReady() the connection reads no
//! further request until the current one is answered with respond()/finish() (or the
//! connection is taken over by a stream, or closed).
class HttpConnection : public QObject {
    Q_OBJECT
public:
    HttpConnection(QTcpSocket* socket, bool https, QObject* parent = nullptr);
    ~HttpConnection() override;

    bool isHttps() const { return m_https; }
    bool isOpen() const;
    QTcpSocket* socket() const { return m_socket; }

    //! Writes raw bytes (used for streams and for faults that need exact bytes).
    void write(const QByteArray& bytes);
    //! Ends the current request; the next pipelined request, if any, is read.
    void finish();
    //! Closes after the pending writes have gone out.
    void closeGracefully();
    //! Closes at once, dropping anything not yet sent.
    void abort();
    //! The connection now carries a long-lived answer (a stream): no more requests are read.
    void takeOver() { m_takenOver = true; }
    //! Header lines ("Name: value\r\n"...) added to the answers the connection makes by itself
    //! (to requests it cannot read).
    void setExtraHeaders(std::function<QByteArray()> headers)
    {
        m_extraHeaders = std::move(headers);
    }

Q_SIGNALS:
    void requestReady(HttpConnection* connection, const LocalService::Request& request);
    void closed(HttpConnection* connection);

private:
    void onReadyRead();
    void onDisconnected();
    bool parseOne();
    void refuse(int status, const QByteArray& reason);

    QPointer<QTcpSocket> m_socket;
    QByteArray m_buffer;
    bool m_https = false;
    bool m_busy = false;
    bool m_takenOver = false;
    bool m_closedReported = false;
    std::function<QByteArray()> m_extraHeaders;
};

#endif // HTTPCONNECTION_H
