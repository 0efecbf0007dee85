#ifndef TW_TWITTERCONNECT_H
#define TW_TWITTERCONNECT_H

#include "quillnest_global.h"
#include "twittererror.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QVariant>
#include <QtNetwork/QAuthenticator>
#include <QtNetwork/QNetworkProxy>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QSslError>

namespace Tw {

class TwitterConnectPrivate;

//! \brief The library's HTTP client for the service: signed requests, media uploads and
//! the user stream.
//!
//! Every request operation returns a request id at once: 0, 1, 2 ... per object, never
//! reused, the user stream included. The request is later reported exactly once under that
//! id, either by response() or by error(). A request that cannot be issued returns -1 after
//! error() has been emitted with id -1 and reply error code 99
//! (QNetworkReply::UnknownNetworkError). Destroying the object aborts every outstanding
//! request and the stream without reporting them. A request that gets no answer ends after
//! requestTimeout(); a signed request refused for its timestamp (401, code 135) is signed
//! again with the service's clock and sent once more under the same id.
//!
//! Addresses come from the real service's defaults, or from the QUILLNEST_SERVICE_URL and
//! QUILLNEST_CA_CERTIFICATES environment variables read when the object is made.
//!
//! All parameters travel in the URL query, POST requests included, percent-encoded as
//! UTF-8. The parameter "no_oauth" (any value) is not sent: it marks a request that goes
//! out at low priority and, for a GET, without an Authorization header.
class QUILLNEST_EXPORT TwitterConnect : public QObject {
    Q_OBJECT
public:
    //! Selects the base URL of a resource path.
    enum QueryType : int {
        StreamingQuery = 1, //!< the streaming API base URL
        RestQuery = 2 //!< the REST API base URL (also every value other than 1)
    };
    Q_ENUM(QueryType)

    //! The default interval of silence after which the user stream is declared dead.
    static const int DefaultStreamTimeout = 64000;

    //! The public streams of the streaming API, each open beside the user stream.
    enum PublicStream : int {
        FilterStream = 0, //!< POST statuses/filter.json: the tweets matching a filter
        SampleStream = 1 //!< GET statuses/sample.json: a small sample of all tweets
    };
    //! The default time limit of a request, in milliseconds.
    static const int DefaultRequestTimeout = 60000;

    //! An unusable transport: every request fails with error code 99 and id -1.
    explicit TwitterConnect(QObject* parent = nullptr);

    //! \brief A transport for one account.
    //!
    //! Requests are signed when both \a accessToken and \a accessTokenSecret are non-empty;
    //! otherwise they go out unsigned. No network activity happens here.
    TwitterConnect(const QString& accessToken, const QString& accessTokenSecret,
        const QString& consumerKey, const QString& consumerSecret, QObject* parent = nullptr);

    //! Aborts every outstanding request and the stream; none of them is reported.
    ~TwitterConnect() override;

    //! GET of an absolute \a url with the query parameters \a params: a picture or a link
    //! shortener, another host than the service's, so its answer never sets clockOffset().
    //! \return the request id, or -1
    int get(const QUrl& url, QMap<QString, QString> params);
    //! GET of an absolute \a url, like the call above. \return the request id, or -1
    int get(const QUrl& url);
    //! GET of \a path below the streaming API base (\a type StreamingQuery) or the REST API
    //! base (any other \a type). \return the request id, or -1
    int get(Tw::TwitterConnect::QueryType type, const QString& path, QMap<QString, QString> params);
    //! GET of \a path below the REST API base. \return the request id, or -1
    int get(const QString& path, QMap<QString, QString> params);
    //! GET of \a path below the REST API base. \return the request id, or -1
    int get(const QString& path);
    //! POST to \a path below the REST API base; \a params travel in the query, \a body (when
    //! not null) is the request body. \return the request id, or -1
    int post(const QString& path, const QMap<QString, QString>& params, const QByteArray& body);
    //! POST to \a path below the REST API base. \return the request id, or -1
    int post(const QString& path, const QByteArray& body);
    //! POST of the JSON document \a json to \a path below the REST API base, as
    //! "application/json". The body is not part of the OAuth signature, as OAuth 1.0a asks
    //! for a body that is not a form. \return the request id, or -1
    int postJson(const QString& path, const QByteArray& json);
    //! DELETE of \a path below the REST API base with the signed query parameters \a params.
    //! \return the request id, or -1
    int deleteResource(const QString& path, const QMap<QString, QString>& params);
    //! Emulated DELETE: a POST to \a path below the REST API base with the single query item
    //! "method" = "delete". \return the request id, or -1
    int del(const QString& path);

    //! \brief Uploads one image as a multipart body under the part name "image".
    //! \param path resource path below the REST API base
    //! \param params may hold "image" = the file name to announce; every other entry is a
    //!        signed query parameter
    //! \param images the first entry's bytes (in key order) are sent
    //! \return the request id, or -1
    int post_image(const QString& path, const QMap<QString, QString>& params,
        const QMap<QString, QByteArray>& images);

    //! \brief Posts a status with media as a multipart body.
    //! \param url the absolute upload URL
    //! \param params "status", "place_id" and "in_reply_to_status_id" become body parts;
    //!        every other entry is sent as a query parameter, outside the signature
    //! \param images file name to bytes; each becomes one "media[]" part, in key order
    //! \return the request id, or -1
    int postStatusWithMedia(
        const QString& url, QMap<QString, QString> params, const QMap<QString, QByteArray>& images);

    //! \brief Opens the user stream with the extra query parameters \a params.
    //!
    //! Each message arrives through streamObject(), a batch at a time between turns of the
    //! event loop. The stream ends with exactly one error() of type
    //! TwitterError::StreamErrorType under its id: on a network error, when the server ends
    //! it, or after streamTimeout() milliseconds without any byte (counted from the opening,
    //! then from every arrival), always after the messages that arrived before the end.
    //! stopUserStream() ends it silently, whatever of it is still to be delivered.
    //! \return the stream's request id, -2 when a stream is already open, -1 when it cannot
    //!         be opened (no signer, no network access manager)
    int getUserStream(QMap<QString, QString> params);
    //! Closes the user stream without any signal.
    void stopUserStream();

    //! \brief Opens the public stream \a stream with the parameters \a params.
    //!
    //! The filtered stream is a POST whose parameters travel in a form body, signed as
    //! OAuth 1.0a signs form bodies; the sampled stream is a GET. Both are length-delimited
    //! and behave as the user stream does (messages through streamObject(), one error() at
    //! the end, the same inactivity interval), each with its own state.
    //! \return the stream's request id, -2 when that stream is already open, -1 when it
    //!         cannot be opened
    int getPublicStream(Tw::TwitterConnect::PublicStream stream, QMap<QString, QString> params);
    //! Closes the public stream \a stream without any signal.
    void stopPublicStream(Tw::TwitterConnect::PublicStream stream);

    //! \brief Sets the interval of silence after which the user stream ends with an error.
    //! The default is DefaultStreamTimeout (64 s); tests make it short. Takes effect at once.
    void setStreamTimeout(int milliseconds);
    //! The user stream's inactivity interval in milliseconds.
    int streamTimeout() const;

    //! \brief Bounds every request other than the user stream: one that has not finished
    //! \a milliseconds after it was sent ends with error() (code
    //! QNetworkReply::TimeoutError, "Request timed out after N ms"). 0 means never. The
    //! default is DefaultRequestTimeout; it applies to requests sent afterwards.
    void setRequestTimeout(int milliseconds);
    //! The time limit of requests in milliseconds (0: none).
    int requestTimeout() const;

    //! \brief Aborts request \a id, which then ends with error() (code
    //! QNetworkReply::OperationCanceledError, "Cancelled"), emitted before this returns.
    //! \return false when \a id is not a request in flight; the user stream is closed with
    //!         stopUserStream() instead.
    bool cancel(int id);

    //! \brief Seconds by which the service's clock is ahead of this device's, read from
    //! the "Date" header of every answer of the REST, upload and stream endpoints (never of
    //! requests to an absolute address); signatures carry the service's time.
    qint64 clockOffset() const;
    //! Sets the clock offset until the next answer tells better.
    void setClockOffset(qint64 seconds);

    //! \brief Sets the application-only token: a transport without an access token then
    //! sends its REST requests with "Authorization: Bearer <token>" instead of unsigned. A
    //! transport with an access token signs as before. Applies to requests sent afterwards.
    void setBearerToken(const QString& token);
    //! The application-only token (empty when none is set).
    QString bearerToken() const;

    //! A copy of the error most recently reported.
    Tw::TwitterError lastError() const;

    //! \brief The window of \a resource as the service's answers announced it: "limit",
    //! "remaining" and "reset" (the service's epoch seconds); empty when none came yet.
    //! Resources are named as the service's rate-limit status names them
    //! ("/statuses/home_timeline", "/users/show/:id").
    QVariantMap rateLimit(const QString& resource) const;
    //! Every window known, resource to the map rateLimit() gives.
    QVariantMap rateLimits() const;

    //! \brief With \a on, a request whose resource has no calls left waits, unsent, until
    //! its window ends (plus a second), and a request refused with 429 is sent once more
    //! after the window ends. It keeps its id and can be cancelled while it waits; its time
    //! limit counts from sending. Off by default.
    void setWaitOnRateLimit(bool on);
    bool waitOnRateLimit() const;

    //! \brief A GET that fails with HTTP 500, 502, 503, 504 or a network error (a timeout
    //! included) is sent again, signed anew, up to \a count times, after 1, 2, 4... seconds
    //! and a little at random; under the same id. Other requests are never sent twice.
    //! The error of a request that gives up tells its attempts. 0 (the default) turns
    //! retries off.
    void setRetryCount(int count);
    int retryCount() const;

    //! \brief The proxy every request and the user stream go through. Without one set, the
    //! application's proxy (QNetworkProxy::setApplicationProxy()) applies.
    void setProxy(const QNetworkProxy& proxy);
    QNetworkProxy proxy() const;

Q_SIGNALS:
    //! \brief Request \a id finished without a network or HTTP error.
    //! \a reply is readable during the emission only; it is deleted later.
    void response(QNetworkReply* reply, int id);
    //! \brief Request \a id failed, or (id -1) could not be issued.
    //! For the user stream the record's error type is TwitterError::StreamErrorType.
    void error(Tw::TwitterError err, int id);
    //! The user stream \a id was accepted: its answer's status is 200.
    void streamOpened(int id);
    //! \brief One whole message of the user stream \a id, exactly as received including its
    //! trailing "\r\n".
    void streamObject(QByteArray object, int id);
    //! The window of \a resource changed: \a limit holds "limit", "remaining" and "reset".
    void rateLimitChanged(QString resource, QVariantMap limit);
    //! \brief The proxy asks for credentials that the QNetworkProxy does not hold. Emitted
    //! directly, on the transport's thread: fill \a authenticator before returning.
    void proxyAuthenticationRequired(const QNetworkProxy& proxy, QAuthenticator* authenticator);

private Q_SLOTS:
    void onFinished();
    void onError(QNetworkReply::NetworkError err);
    void onSslErrors(QList<QSslError> errors);
    void onStreamDownload(qint64 bytesReceived, qint64 bytesTotal);
    void onStreamFinished();
    void onStreamError(QNetworkReply::NetworkError err);

private:
    Q_DISABLE_COPY(TwitterConnect)
    friend class TwitterConnectPrivate;
    TwitterConnectPrivate* d;
};

} // namespace Tw

#endif // TW_TWITTERCONNECT_H
