#ifndef TW_UPLOADCONNECTION_H
#define TW_UPLOADCONNECTION_H

//
//  W A R N I N G
//  -------------
// This header is not part of the public API of libquillnest. It may change from version
// to version without notice, or even be removed.
//

#include "quillnest_global.h"
#include "transport/httpreplyparser.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPair>
#include <QtCore/QPointer>
#include <QtCore/QUrl>

class QAuthenticator;
class QIODevice;
class QNetworkProxy;
class QSslConfiguration;

namespace Tw {

class UploadConnectionPrivate;

//! \brief One keep-alive HTTP/1.1 connection that sends large request bodies at the
//! socket's pace, one request at a time.
//!
//! Qt's HTTP channel hands a request body to the socket 16 KB per event-loop turn; here the
//! body goes in large slices read from its source as the socket's buffer drains, so a chunk
//! of any size costs about two slices of memory. The connection (TLS for https://, plain
//! TCP for http://, through the given proxy) stays open for the next request while the
//! server keeps it alive, and is opened again when it was closed in between.
//!
//! Each send() ends with exactly one finished() or failed(), unless abort() ends it first.
class QUILLNEST_AUTOTEST_EXPORT UploadConnection : public QObject {
    Q_OBJECT
public:
    //! failed() code for a source that could not be read (never a network error code).
    static constexpr int SourceError = -1;
    //! failed() code for a slice of the source that holds Request::forbidden.
    static constexpr int ForbiddenBytes = -2;

    //! One request: its head, and a body made of a prefix, a slice of a source and a suffix.
    struct Request {
        QByteArray method = "POST";
        //! Where it goes: scheme, host, port, and the path and query sent as they are.
        QUrl url;
        //! Headers besides Host, Content-Length and Connection.
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray bodyPrefix;
        //! Read from \a sourceOffset, \a sourceLength bytes, while the body is sent.
        QPointer<QIODevice> source;
        qint64 sourceOffset = 0;
        qint64 sourceLength = 0;
        QByteArray bodySuffix;
        //! Bytes the slice of the source must not hold (a multipart boundary): when they
        //! turn up, the request stops with ForbiddenBytes.
        QByteArray forbidden;
    };

    explicit UploadConnection(QObject* parent = nullptr);
    ~UploadConnection() override;

    //! The TLS settings of https:// connections opened from now on.
    void setSslConfiguration(const QSslConfiguration& tls);
    //! The proxy of connections opened from now on (NoProxy: direct). Credentials given
    //! for another proxy are forgotten.
    void setProxy(const QNetworkProxy& proxy);
    //! Credentials the application already gave for the proxy: answered when the proxy
    //! asks, before the application is asked again.
    void setProxyCredentials(const QString& user, const QString& password);
    //! The time limit of each request, from send() to the end of its answer (0: none).
    void setTimeout(int milliseconds);
    //! The most body bytes read from the source and queued on the socket at once.
    void setSliceSize(int bytes);
    //! The limits the answers are read with.
    void setReplyLimits(const HttpReplyParser::Limits& limits);

    //! \brief Sends \a request; false (nothing sent, no signal) while another is in flight.
    bool send(const Request& request);
    //! Stops the request in flight at once: the connection is closed and nothing more is
    //! sent. No signal.
    void abort();
    bool isBusy() const;

    //! The answer of the last request that finished (valid during finished() and after).
    const HttpReplyParser& reply() const;
    //! Connections opened so far.
    int connectionsOpened() const;

    //! The QNetworkReply::NetworkError that an HTTP \a status is reported under, as Qt's
    //! network layer reports it.
    static int networkErrorOf(int status);

Q_SIGNALS:
    //! The answer arrived whole (any status): see reply().
    void finished();
    //! The request ended without an answer: \a code is a QNetworkReply::NetworkError, or
    //! SourceError.
    void failed(int code, const QString& text);
    //! The proxy wants credentials: fill \a authenticator during the emission.
    void proxyAuthenticationRequired(const QNetworkProxy& proxy, QAuthenticator* authenticator);

private:
    friend class UploadConnectionPrivate;
    UploadConnectionPrivate* d;
};

} // namespace Tw

#endif // TW_UPLOADCONNECTION_H
