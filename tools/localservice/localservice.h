#ifndef LOCALSERVICE_H
#define LOCALSERVICE_H

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QUrl>

class LocalServicePrivate;
class ServiceModel;

//! A local stand-in for the remote service, for tests, the demo and offline work.
//!
//! It listens on 127.0.0.1 over HTTP and HTTPS (ephemeral ports unless given), verifies the
//! OAuth 1.0a signature of every signed request, answers the REST resources from an in-memory
//! model seeded with a few accounts, tweets, users, lists and places, serves avatars and
//! image-sharing pictures, and keeps the length-delimited user stream "/1.1/user.json".
//!
//! Tests run it in-process on their own thread's event loop: everything is asynchronous and
//! single-threaded, so a test that waits with QTRY_COMPARE or QSignalSpy::wait lets it work.
//!
//! Faults are set for "the next request whose path equals P" (the path without its query,
//! e.g. "/1.1/statuses/home_timeline.json") and fire once each, in the order they were set.
class LocalService : public QObject {
    Q_OBJECT
public:
    //! One request as it arrived.
    struct Request {
        QByteArray method; //!< "GET", "POST", ... as sent
        QByteArray path; //!< percent-encoded path, without the query
        QByteArray rawQuery; //!< the query as sent, without "?"
        //! The query items in their order, both halves still percent-encoded as sent.
        QList<QPair<QByteArray, QByteArray>> encodedQueryItems;
        QMap<QByteArray, QByteArray> headers; //!< names in lower case; repeated ones joined by ", "
        QByteArray body; //!< the body as received (Content-Length bytes)
        bool signatureValid = false; //!< the OAuth "Authorization" header verified
        bool echoSignatureValid = false; //!< an OAuth Echo header pair verified
        //! Why a signature that was present was refused ("signature mismatch", "unknown
        //! access token", "timestamp out of bounds", "nonce used before", ...).
        QString signatureProblem;
        bool https = false; //!< arrived over the TLS listener
        //! Parts of a multipart body: name, filename, content type and bytes of each.
        struct Part {
            QByteArray name;
            QByteArray fileName;
            QByteArray contentType;
            QByteArray data;
        };
        QList<Part> parts;

        //! The decoded value of the first query item named \a name (empty if absent).
        QString queryItem(const QString& name) const;
        //! True when a query item named \a name exists.
        bool hasQueryItem(const QString& name) const;
    };

    //! A body the API layer must survive, sent instead of the normal answer.
    enum class HostileBody {
        Script, //!< a JavaScript program instead of JSON
        DeepNesting, //!< arrays nested 100000 levels deep
        InvalidUtf8, //!< a JSON object whose string holds bytes that are not UTF-8
        NulBytes, //!< a JSON object with NUL bytes inside and after a string
        HtmlErrorPage, //!< an HTML page of a front-end proxy (Content-Type text/html)
        Huge, //!< a valid JSON array of about 40 MB
        CutMidBody, //!< Content-Length promises more than is sent, then the connection closes
        Empty //!< no body at all (Content-Length 0)
    };

    explicit LocalService(QObject* parent = nullptr);
    ~LocalService() override;

    //! Listens on 127.0.0.1; 0 picks an ephemeral port. False with errorString() on failure
    //! (also when the TLS certificate cannot be loaded).
    bool start(quint16 httpPort = 0, quint16 httpsPort = 0);
    //! Stops listening and closes every connection (also done by the destructor). The
    //! model (accounts, tweets, ...) is kept: a later start() serves the same state.
    void stop();
    //! Stops and starts again on the same ports, keeping the state, as a service restart
    //! does: every connection and stream is cut. False with errorString() on failure.
    bool restart();
    //! Stops now (connections are refused) and listens again on the same ports after \a ms
    //! milliseconds, keeping the state; listeningAgain() tells when.
    void refuseConnectionsFor(int ms);
    //! Why start() failed.
    QString errorString() const;

    //! "http://127.0.0.1:<port>" (no trailing slash).
    QUrl httpOrigin() const;
    //! "https://127.0.0.1:<port>" (no trailing slash).
    QUrl httpsOrigin() const;
    //! The PEM file of the self-signed certificate, to pass as QUILLNEST_CA_CERTIFICATES.
    static QString caCertificatesPath();
    //! Sets QUILLNEST_SERVICE_URL to the HTTPS (or HTTP) origin and QUILLNEST_CA_CERTIFICATES
    //! to caCertificatesPath(), so that transports made afterwards talk to this service.
    void exportEnvironment(bool https = true) const;

    //! Credentials of the seeded, authenticated account; any other signature is refused.
    static QString consumerKey();
    static QString consumerSecret();
    static QString accessToken();
    static QString accessTokenSecret();
    //! The user id of the seeded account (the account tag the client uses).
    static QString accountId();
    static QString screenName();

    //! One account whose tokens the service accepts.
    struct Account {
        QString id; //!< user id (the account tag)
        QString screenName;
        QString accessToken;
        QString accessTokenSecret;
    };
    //! Every account the service accepts: the seeded account first, then a second one
    //! ("second_nest") for tests that run two accounts side by side. All share consumerKey()
    //! and consumerSecret().
    static QList<Account> accounts();

    //! The password of every seeded account: xAuth accepts it.
    static QString password();
    //! Every request token issued so far expires now: its authorisation page and its
    //! exchange are refused from then on.
    void expireRequestTokens();

    //! The in-memory state (accounts, tweets, lists, ...); tests may read and change it.
    ServiceModel* model() const;

    //! Every request received since start() or clearRequests(), in order of arrival.
    QList<Request> requests() const;
    void clearRequests();
    //! The last request to \a path (method and body included); an empty Request if none.
    Request lastRequest(const QByteArray& path) const;
    //! How many requests to \a path arrived.
    int requestCount(const QByteArray& path) const;

    //! False lets unsigned or wrongly signed requests through (the result is still recorded
    //! in Request::signatureValid). On by default.
    void setVerifySignatures(bool on);
    //! The "X-RateLimit-*" headers of every answer. Defaults: 180, 179, now + 900 s.
    void setRateLimit(int limit, int remaining, qint64 resetEpochSeconds);
    //! \brief Rate-limit windows per resource, as the service keeps them: each account's
    //! reads (GET) of a REST resource count against that resource's window (15 minutes, with
    //! the service's limits, e.g. 15 calls of "/statuses/home_timeline", 180 of
    //! "/search/tweets"); answers carry "x-rate-limit-limit", "-remaining" and "-reset", a
    //! call past the limit gets 429 (code 88), and application/rate_limit_status reports the
    //! live windows. Off by default; turning it on or off forgets every count.
    void setEndpointRateLimits(bool on);
    //! The calls \a resource ("/statuses/home_timeline") allows per window.
    void setEndpointRateLimit(const QString& resource, int limit);
    //! The length of every window, in seconds (default 900).
    void setRateLimitWindow(int seconds);
    //! Shifts the service's clock by \a seconds from the real one: the "Date" header of every
    //! answer, and the clock that OAuth timestamps must be within 15 minutes of (401 with
    //! code 135 otherwise).
    void setClockOffset(qint64 seconds);

    // --- faults (one shot each, for the next request to `path`) ---
    //! Answers \a status with \a body and the extra \a headers instead of the normal answer.
    void failNext(const QByteArray& path, int status, const QByteArray& body,
        const QList<QPair<QByteArray, QByteArray>>& headers = {});
    //! \brief Answers the next \a times requests to \a path with \a status and the service's
    //! body for it: 429 "Rate limit exceeded" (code 88, with a window that has no calls left
    //! and ends a window's length from now), 503 "Over capacity" (code 130), any other
    //! status "Internal error" (code 131).
    void failNextTimes(const QByteArray& path, int status, int times = 1);
    //! Holds the answer back for \a ms milliseconds.
    void delayNext(const QByteArray& path, int ms);
    //! Closes the connection without answering.
    void dropNext(const QByteArray& path);
    //! Accepts the request and never answers it (the connection stays open until stop()).
    void hangNext(const QByteArray& path);
    //! Holds the request back until releaseHeld(), which answers it as the state is then.
    void holdNext(const QByteArray& path);
    //! Requests held back by holdNext() and not released yet.
    int heldCount() const;
    //! Answers every held request normally, from the state as it is now.
    void releaseHeld();
    //! Sends the headers and half the body of the normal answer, then closes.
    void cutBodyNext(const QByteArray& path);
    //! Answers \a status (301, 302, ...) with "Location: <location>" (sent as given: it may be
    //! relative or scheme-relative, "//127.0.0.1:port/x").
    void redirectNext(const QByteArray& path, int status, const QByteArray& location);
    //! Answers every request to \a path with a redirect to \a location until cleared; a
    //! path that redirects to itself is a redirect loop.
    void setRedirect(const QByteArray& path, int status, const QByteArray& location);
    void clearRedirect(const QByteArray& path);
    //! Answers 200 with a hostile body of \a kind.
    void hostileNext(const QByteArray& path, HostileBody kind);
    //! Answers 200 with exactly \a rawBody and \a contentType.
    void rawNext(const QByteArray& path, const QByteArray& rawBody,
        const QByteArray& contentType = "application/json; charset=utf-8");
    //! Drops every fault that has not fired yet, and every redirect set with setRedirect().
    void clearFaults();
    //! "//127.0.0.1:<http port>" + \a path: a scheme-relative "Location" for redirects.
    QByteArray schemeRelative(const QByteArray& path) const;

    // --- user stream ("/1.1/user.json") ---
    //! Streams currently open (answer headers sent, connection alive).
    int openStreams() const;
    //! Raw bytes to every open stream (tests build malformed frames with this).
    void streamSend(const QByteArray& raw);
    //! A length line, \a json and "\r\n" to every open stream; \a json is sent as given.
    void streamSendMessage(const QByteArray& json);
    //! An empty keep-alive line ("\r\n") to every open stream.
    void streamKeepAlive();
    //! Ends every open stream cleanly after sending \a lastBytes (last chunk, then close).
    void streamClose(const QByteArray& lastBytes = {});
    //! Cuts the connection of every open stream at once (a network failure for the client).
    void streamAbort();
    //! New streams get the answer headers and then nothing (no friends list, no keep-alives).
    void setStreamStalled(bool on);
    //! Everything sent on streams goes out one byte per write, with an event-loop turn
    //! between bytes.
    void setStreamDrip(bool on);
    //! Keep-alive lines every \a ms milliseconds on open streams (0 turns them off; default
    //! 30000).
    void setKeepAliveInterval(int ms);

    // --- public streams ("/1.1/statuses/filter.json", "/1.1/statuses/sample.json") ---
    //! Public streams currently open. Posted tweets go out on the sampled ones and on the
    //! filtered ones they match ("track" words, "follow" ids); deletion notices on both.
    int openPublicStreams() const;
    //! A length line, \a json and "\r\n" to the open public streams named \a stream
    //! ("filter", "sample"; every one when empty).
    void publicStreamSendMessage(const QByteArray& json, const QString& stream = QString());
    //! Raw bytes to the open public streams named \a stream (every one when empty).
    void publicStreamSend(const QByteArray& raw, const QString& stream = QString());
    //! A disconnect message ({"disconnect":{"code":..., "reason":...}}) to the public
    //! streams named \a stream (all when empty), which then end.
    void publicStreamDisconnect(int code, const QString& reason, const QString& stream = QString());
    //! Ends every open public stream cleanly.
    void publicStreamClose();
    //! Fault mode: every tweet on a public stream is followed by a limit notice (the count
    //! of undelivered tweets growing) and a stall warning (FALLING_BEHIND).
    void setPublicStreamFaults(bool on);

    //! The path the service serves the avatar of \a userId at (http origin).
    QUrl avatarUrl(const QString& userId) const;

Q_SIGNALS:
    //! A request was parsed (before it is answered).
    void requestReceived(const LocalService::Request& request);
    //! A user stream was opened (answer headers sent).
    void streamOpened();
    //! A user stream ended (by either side).
    void streamClosed();
    //! The listeners of refuseConnectionsFor() are back (\a ok) or could not be opened.
    void listeningAgain(bool ok);

private:
    friend class LocalServicePrivate;
    LocalServicePrivate* d;
};

Q_DECLARE_METATYPE(LocalService::Request)

#endif // LOCALSERVICE_H
