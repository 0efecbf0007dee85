#ifndef PUBLICSTREAMS_H
#define PUBLICSTREAMS_H

#include "httpresponse.h"
#include "localservice.h"

#include <QtCore/QJsonObject>
#include <QtCore/QObject>
#include <QtCore/QStringList>

class HttpConnection;
class UserStreamHub;

//! The public streams: "/1.1/statuses/filter.json" (POST, predicates in the form body or
//! the query) and "/1.1/statuses/sample.json" (GET). Tweets posted on the service go out
//! on the sampled streams and on the filtered streams whose "track" phrase (every word of
//! it, in any case) or "follow" id they match; deletion notices go to both. The fault mode
//! follows every tweet with a limit notice and a stall warning, as a service whose client
//! falls behind does; disconnect() sends a disconnect message and closes.
class PublicStreams : public QObject {
    Q_OBJECT
public:
    explicit PublicStreams(QObject* parent = nullptr);

    static bool isPublicStreamPath(const QByteArray& path);
    //! Answers \a request on \a connection: an error (405, 406) is returned to be sent,
    //! otherwise the connection is taken over and \a handedOver is set.
    HttpResponse open(HttpConnection* connection, const LocalService::Request& request,
        const QMap<QString, QString>& args, const QByteArray& head, bool* handedOver);

    int count() const;
    //! A message to the public streams named \a stream ("filter", "sample"; all when empty).
    void send(const QByteArray& json, const QString& stream = QString());
    //! Raw bytes to the public streams named \a stream (all when empty).
    void sendRaw(const QByteArray& raw, const QString& stream = QString());
    //! Sends a disconnect message with \a code and \a reason, then ends the streams.
    void disconnect(int code, const QString& reason, const QString& stream = QString());
    void closeAll();
    void setFaults(bool on) { m_faults = on; }
    void setKeepAliveInterval(int ms);

    //! A message of the service's model: tweets and deletion notices go out here too.
    void onModelMessage(const QJsonObject& message);

Q_SIGNALS:
    void opened();
    void closed();

private:
    bool matchesFilter(const QJsonObject& tweet) const;
    void sendTweet(const QByteArray& json, const QString& stream);

    UserStreamHub* m_hub;
    QStringList m_track;
    QStringList m_follow;
    bool m_faults = false;
    qint64 m_undelivered = 0;
    QString m_lastTweet;
};

#endif // PUBLICSTREAMS_H
