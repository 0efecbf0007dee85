#ifndef TW_TWITTERCONNECT_P_H
#define TW_TWITTERCONNECT_P_H

//
//  W A R N I N G
//  -------------
// This header is not part of the public API of libquillnest. It may change from version
// to version without notice, or even be removed.
//

#include "twitterconnect.h"

#include "foundation/serviceendpoints.h"
#include "transport/ratelimittable.h"
#include "transport/streamchannel.h"
#include "transport/streamframer.h"
#include "twittererror.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QVariant>
#include <QtNetwork/QNetworkRequest>

class OAuth;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace Tw {

class QUILLNEST_AUTOTEST_EXPORT TwitterConnectPrivate : public QObject {
    Q_OBJECT
public:
    enum HttpVerb : int { HttpGet = 0, HttpPost = 1, HttpDelete = 2 };

    using KnownHeaders = QMap<QNetworkRequest::KnownHeaders, QVariant>;

    //! What it takes to send a request again (signed anew) under the same id.
    struct Outgoing {
        QUrl url;
        HttpVerb verb = HttpGet;
        QMap<QString, QString> params;
        QByteArray body;
        KnownHeaders headers;
        bool excludeQuery = false;
        bool resent = false;
        //! The rate-limit resource it counts against (empty: not a REST request).
        QString resource;
        //! How often it has been handed to the network.
        int sends = 0;
        //! A 429 refusal has been waited out once already.
        bool limitRetried = false;
    };

    explicit TwitterConnectPrivate(TwitterConnect* owner);

    //! Signs and sends one request; returns its id, or -1 after reporting the failure.
    int makeRequest(const QUrl& url, HttpVerb verb, const QMap<QString, QString>& params,
        const QByteArray& body = QByteArray(), const KnownHeaders& headers = KnownHeaders(),
        bool excludeQuery = false);
    //! Reports a request that could not be issued (code 99, id -1, \a why as the service
    //! error text); returns -1.
    int failToIssue(const QString& why = QString());
    //! Signs \a request with the current clock and hands it to the network; null on failure.
    QNetworkReply* issue(const Outgoing& request);
    //! Connects \a reply to the transport and starts its time limit.
    void watch(QNetworkReply* reply);
    //! Ends request \a reply at once with \a err: it is aborted, forgotten and reported.
    void finishEarly(QNetworkReply* reply, TwitterError err);
    //! Reads the service's clock from the "Date" header of \a reply into the signer, unless
    //! the request went to an address the caller supplied (see foreign()).
    void noteServiceClock(QNetworkReply* reply);
    //! Reads the service's clock from the HTTP date \a date (a "Date" header of the
    //! service's answer) into the signer; false when it is no such date.
    bool noteServiceDate(const QByteArray& date);
    //! Marks request \a id as one to an address the caller supplied (a picture, a link to
    //! shorten): its answer comes from another host, whose clock says nothing about the
    //! service's. Returns \a id.
    int foreign(int id);
    //! Sends the request of \a reply once more under the same id when the service refused
    //! its timestamp (401 with code 135) and it has not been resent yet.
    bool resendAfterClockRefusal(QNetworkReply* reply);

    //! \brief Sends the request of \a reply again later under the same id when its failure
    //! allows it: a 429 while waiting on rate limits is on (once, after the window ends), a
    //! GET's server or network failure while retries are left. \a err is the failure; when
    //! the request gives up after retries were allowed, its attempts are written into it.
    bool sendAgainLater(QNetworkReply* reply, TwitterError* err);
    //! True when a GET that failed with \a code and HTTP \a status may succeed if sent again.
    static bool isTransient(HttpVerb verb, QNetworkReply::NetworkError code, int status);
    //! Keeps the request \a id (in outgoing) unsent for \a delayMs milliseconds.
    void sendLater(int id, qint64 delayMs);
    //! Sends the waiting request \a id now.
    void sendWaiting(int id);
    //! \brief Takes an id from this transport's sequence without sending anything: a
    //! request waiting for its rate-limit window, or work made of several requests
    //! elsewhere (an upload), reports under it, and no other request gets the same id.
    int reserveId();
    //! Takes the rate-limit window \a reply announces for its resource; false when a
    //! receiver of the change destroyed the transport.
    bool noteLimits(QNetworkReply* reply);
    //! The service's clock, epoch seconds.
    qint64 serviceNow() const;

    //! \brief Signs a POST of \a params to \a url as issue() signs it, for a request sent on
    //! a connection of its own: returns the address it goes to (routed, with the query) and
    //! sets \a authorization to its Authorization header (empty without a token).
    QUrl signPost(const QUrl& url, const QMap<QString, QString>& params, QByteArray* authorization);
    //! Gives \a request the application-only token when \a routed is a REST address.
    bool addBearer(QNetworkRequest& request, const QUrl& routed) const;

    int addReply(QNetworkReply* reply);
    int removeReply(QNetworkReply* reply);
    int replyId(QNetworkReply* reply) const;

    QUrl restUrl(const QString& path) const;
    QUrl streamingUrl(const QString& path) const;

    int makeUserStreamRequest(const QMap<QString, QString>& params);
    //! Opens the public stream \a stream with \a params (the filter's travel in a signed
    //! form body). \return its id, -2 when it is open already, -1 when it cannot be opened
    int makePublicStreamRequest(
        TwitterConnect::PublicStream stream, const QMap<QString, QString>& params);
    //! The channel of \a stream.
    StreamChannel* channel(TwitterConnect::PublicStream stream) const;
    //! The channel whose stream \a reply is, if any.
    StreamChannel* channelOf(QNetworkReply* reply) const;
    //! The raw header pairs of \a reply, decoded as UTF-8.
    static QMap<QString, QVariant> headersOf(const QNetworkReply* reply);
    //! The private half of \a connection (for the library's own layers).
    static TwitterConnectPrivate* get(TwitterConnect* connection) { return connection->d; }

public:
    OAuth* oauth = nullptr;
    QByteArray lastHeader;
    TwitterConnect* q;
    QString accessToken;
    QString accessTokenSecret;
    //! The application-only token unsigned requests carry (empty: none).
    QString bearerToken;
    QNetworkAccessManager* manager = nullptr;
    //! Index in this list = request id; slots of finished requests hold null.
    QList<QNetworkReply*> replies;
    //! The requests in flight that may be sent again, by id.
    QHash<int, Outgoing> outgoing;
    //! The requests in flight whose answers never set the clock (foreign()).
    QSet<int> foreignIds;
    int requestTimeout = TwitterConnect::DefaultRequestTimeout;
    qint64 clockOffset = 0;
    TwitterError lastError;
    bool shuttingDown = false;

    //! The user stream and the public streams, each with its own state.
    StreamChannel* userStream = nullptr;
    StreamChannel* filterStream = nullptr;
    StreamChannel* sampleStream = nullptr;
    //! The most messages, and about the longest time, one batch takes.
    static const int StreamBatchSize = 50;
    static const int StreamBatchMilliseconds = 5;
    int streamTimeout = TwitterConnect::DefaultStreamTimeout;

    ServiceEndpoints endpoints;

    RateLimitTable limits;
    bool waitOnRateLimit = false;
    int retryCount = 0;
    //! The first retry's wait; tests shorten it.
    int retryBaseMs = 1000;
    //! Scales the wait for a rate-limit window; tests shorten it.
    double limitWaitScale = 1.0;
    //! The requests waiting to be sent, with their timers, by id.
    QHash<int, QTimer*> waiting;
};

} // namespace Tw

#endif // TW_TWITTERCONNECT_P_H
