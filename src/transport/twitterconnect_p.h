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
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QObject>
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

    explicit TwitterConnectPrivate(TwitterConnect* owner);

    //! Signs and sends one request; returns its id, or -1 after reporting the failure.
    int makeRequest(const QUrl& url, HttpVerb verb, const QMap<QString, QString>& params,
        const QByteArray& body = QByteArray(), const KnownHeaders& headers = KnownHeaders(),
        bool excludeQuery = false);
    //! Reports a request that could not be issued (code 99, id -1, \a why as the service
    //! error text); returns -1.
    int failToIssue(const QString& why = QString());

    int addReply(QNetworkReply* reply);
    int removeReply(QNetworkReply* reply);
    int replyId(QNetworkReply* reply) const;

    QUrl restUrl(const QString& path) const;
    QUrl streamingUrl(const QString& path) const;

    int makeUserStreamRequest(const QMap<QString, QString>& params);
    void stopUserStreaming();
    //! Takes what \a reply has received and emits its whole messages, in batches.
    void readStream(QNetworkReply* reply);
    //! \brief Emits up to one batch of buffered messages.
    //! \return true when more are buffered and the next batch waits for the next turn of
    //! the event loop.
    bool deliverStreamBatch();
    //! \brief Emits every whole buffered message now.
    //! \return false when a receiver stopped the stream or destroyed the transport.
    bool flushStream();
    //! Ends the open stream with "Stream error".
    void failStream();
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
    QNetworkAccessManager* manager = nullptr;
    //! Index in this list = request id; slots of finished requests hold null.
    QList<QNetworkReply*> replies;
    TwitterError lastError;
    bool shuttingDown = false;

    int streamId = -1;
    QNetworkReply* streamReply = nullptr;
    //! The stream buffer and the pending message length.
    StreamFramer streamFramer;
    //! A batch of buffered messages waits for the next turn of the event loop.
    bool streamBatchPending = false;
    //! The most messages, and about the longest time, one batch takes.
    static const int StreamBatchSize = 50;
    static const int StreamBatchMilliseconds = 5;
    QTimer* streamTimer = nullptr;
    int streamTimeout = TwitterConnect::DefaultStreamTimeout;

    ServiceEndpoints endpoints;
};

} // namespace Tw

#endif // TW_TWITTERCONNECT_P_H
