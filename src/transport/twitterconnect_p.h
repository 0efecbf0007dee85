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

class TwitterConnectPrivate : public QObject {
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
    //! Marks request \a id as one to an address the caller supplied (a picture, a link to
    //! shorten): its answer comes from another host, whose clock says nothing about the
    //! service's. Returns \a id.
    int foreign(int id);
    //! Sends the request of \a reply once more under the same id when the service refused
    //! its timestamp (401 with code 135) and it has not been resent yet.
    bool resendAfterClockRefusal(QNetworkReply* reply);

    //! Gives \a request the application-only token when \a routed is a REST address.
    bool addBearer(QNetworkRequest& request, const QUrl& routed) const;

    //! \brief Takes an id from this transport's sequence without sending anything: work
    //! made of several requests elsewhere (an upload) reports under it, and no request of
    //! this transport ever gets the same id.
    int reserveId()
    {
        replies.append(nullptr);
        return replies.size() - 1;
    }
    int addReply(QNetworkReply* reply);
    int removeReply(QNetworkReply* reply);
    int replyId(QNetworkReply* reply) const;

    QUrl restUrl(const QString& path) const;
    QUrl streamingUrl(const QString& path) const;

    int makeUserStreamRequest(const QMap<QString, QString>& params);
    void stopUserStreaming();
    //! Takes what \a reply has received and emits its whole messages, in batches.
    void readStream(QNetworkReply* reply);
    //! \brief Emits up to one batch of buffered messages; when the stream has ended and
    //! this was the last of them, reports the end.
    //! \return true when more are buffered and the next batch waits for the next turn of
    //! the event loop.
    bool deliverStreamBatch();
    //! \brief Emits at once every whole message buffered now, without the stream's end:
    //! for an owner going away, which stores what arrived before it goes.
    void deliverBufferedStream();
    //! The private half of \a connection (for the library's own layers).
    static TwitterConnectPrivate* get(TwitterConnect* connection) { return connection->d; }
    //! \brief Reports \a err as the stream's end once every whole message that arrived
    //! before it has been emitted, batch by batch across turns of the event loop.
    void endAfterBacklog(const TwitterError& err);
    //! Ends the open stream with "Stream error" (or the service's body), \a why telling the
    //! network's side of it; \a reply is the stream's reply, if there is one. The end is
    //! reported after the messages that arrived before it.
    void failStream(QNetworkReply* reply, const QString& why);
    //! Stops the stream, then reports \a err under the stream's id.
    void endStream(const TwitterError& err);

public Q_SLOTS:
    void onStreamTimeout();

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

    int streamId = -1;
    QNetworkReply* streamReply = nullptr;
    //! The stream buffer and the pending message length.
    StreamFramer streamFramer;
    //! A batch of buffered messages waits for the next turn of the event loop.
    bool streamBatchPending = false;
    //! The stream has ended; streamEnd is reported after the buffered messages.
    bool streamEnding = false;
    TwitterError streamEnd;
    //! A stream's end was logged as a warning and no stream has delivered since.
    bool streamEndWarned = false;
    //! The most messages, and about the longest time, one batch takes.
    static const int StreamBatchSize = 50;
    static const int StreamBatchMilliseconds = 5;
    QTimer* streamTimer = nullptr;
    int streamTimeout = TwitterConnect::DefaultStreamTimeout;

    ServiceEndpoints endpoints;
};

} // namespace Tw

#endif // TW_TWITTERCONNECT_P_H
