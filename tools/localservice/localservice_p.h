#ifndef LOCALSERVICE_P_H
#define LOCALSERVICE_P_H

//
//  W A R N I N G
//  -------------
// This header is not part of the public API of the local service.
//

#include "endpointlimits.h"
#include "httpresponse.h"
#include "localservice.h"
#include "oauthverifier.h"
#include "signinresources.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <memory>
#include <vector>

class HttpConnection;
class QTcpServer;
class ResourceHandler;
class ServiceModel;
class TlsServer;
class UserStreamHub;
class PublicStreams;

//! One fault waiting for the next request to its path.
struct PendingFault {
    enum Kind { Fail, Delay, Drop, CutBody, Redirect, Hostile, Raw, Hang, Hold };
    Kind kind = Fail;
    QByteArray path;
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    QList<QPair<QByteArray, QByteArray>> headers;
    int ms = 0;
    LocalService::HostileBody hostile = LocalService::HostileBody::Script;
};

class LocalServicePrivate : public QObject {
    Q_OBJECT
public:
    explicit LocalServicePrivate(LocalService* q);
    ~LocalServicePrivate() override;

    // The installed copy of a file made at build time when the program runs installed,
    // else \a builtPath.
    static QString resourcePath(const QString& builtPath);

    void onNewConnection(QTcpServer* server, bool https);
    void onRequest(HttpConnection* connection, LocalService::Request request);
    void answer(QPointer<HttpConnection> connection, const LocalService::Request& request,
        const PendingFault& fault, bool hasFault);
    HttpResponse route(
        HttpConnection* connection, const LocalService::Request& request, bool* handedOver);
    void send(HttpConnection* connection, const HttpResponse& response, int cutAt = -1);
    QList<QPair<QByteArray, QByteArray>> standardHeaders() const;
    void verify(LocalService::Request* request);
    //! The URL a request's signature covers: scheme, host and path, without the port.
    static QUrl signedUrl(const LocalService::Request& request);
    //! The answer to an app-only (bearer) request to the REST \a resource, or a null
    //! response (status 0) when it may go on.
    HttpResponse refuseAppOnly(const LocalService::Request& request, const QString& resource) const;
    HttpResponse echo(const LocalService::Request& request) const;
    void openStream(HttpConnection* connection, const LocalService::Request& request);
    //! The head of a stream's answer: 200, chunked, the standard headers.
    QByteArray streamHead() const;
    bool takeFault(const QByteArray& path, PendingFault::Kind kind, PendingFault* out);
    bool takeAnswerFault(const QByteArray& path, PendingFault* out);
    bool isDroppedRetry(const LocalService::Request& request);
    void onModelMessage(const QJsonObject& message, const QStringList& audience);

    static void parseMultipart(LocalService::Request* request);
    static QByteArray requestKey(const LocalService::Request& request);
    //! The items of an "application/x-www-form-urlencoded" body, still percent-encoded.
    static QList<QPair<QByteArray, QByteArray>> formItems(const LocalService::Request& request);

    LocalService* q;
    std::unique_ptr<QTcpServer> http;
    std::unique_ptr<TlsServer> https;
    ServiceModel* model = nullptr;
    UserStreamHub* streams = nullptr;
    PublicStreams* publicStreams = nullptr;
    OAuthVerifier verifier;
    std::unique_ptr<SignInResources> signIn;
    std::vector<std::unique_ptr<ResourceHandler>> handlers;
    QString error;
    QList<LocalService::Request> log;
    QList<PendingFault> faults;
    QMap<QByteArray, QPair<int, QByteArray>> redirects;
    //! Requests held back by holdNext(), answered by releaseHeld().
    QList<QPair<QPointer<HttpConnection>, LocalService::Request>> held;
    //! Requests dropped on purpose, with when: clients resend an unanswered request on a
    //! fresh connection, and the resend must meet the same fate.
    QList<QPair<QByteArray, qint64>> dropped;
    QElapsedTimer clock;
    QList<QPointer<HttpConnection>> connections;
    bool verifySignatures = true;
    //! QUILLNEST_SERVICE_TRACE set: every request is written to the log as it arrives.
    bool trace = false;
    int rateLimit = 180;
    int rateRemaining = 179;
    qint64 rateReset = 0;
    qint64 clockOffset = 0;
    QSet<QString> streamUsers;
    EndpointLimits endpointLimits;
    bool endpointLimitsOn = false;

    //! The service's clock, epoch seconds.
    qint64 serviceNow() const;
    //! Whose window a request counts against: its access token, "app" for the
    //! application-only token, empty when unsigned.
    static QString accountOf(const LocalService::Request& request);
    //! \brief Counts \a request against its resource's window when windows are on: false
    //! after answering 429 for a window without calls left. \a headers receives the
    //! window's headers for the answer.
    bool countCall(HttpConnection* connection, const LocalService::Request& request,
        QList<QPair<QByteArray, QByteArray>>* headers);
};

#endif // LOCALSERVICE_P_H
