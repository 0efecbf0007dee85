#ifndef USERSTREAMHUB_H
#define USERSTREAMHUB_H

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

class HttpConnection;

//! The open user streams: long-lived chunked answers on which messages go out, each one a
//! decimal length line followed by the JSON text and "\r\n" (when the client asked for
//! "delimited=length"), with keep-alive lines ("\r\n") on an interval.
class UserStreamHub : public QObject {
    Q_OBJECT
public:
    explicit UserStreamHub(QObject* parent = nullptr);
    ~UserStreamHub() override;

    //! Takes \a connection over: writes the answer head \a head (status line and headers,
    //! announcing chunked transfer), then \a firstMessage unless new streams are stalled.
    void open(HttpConnection* connection, const QString& userId, bool lengthDelimited,
        const QByteArray& head, const QByteArray& firstMessage);
    int count() const;

    //! Raw bytes to the streams of \a userId (every stream when empty).
    void sendRaw(const QByteArray& bytes, const QString& userId = QString());
    //! One message (framed as its stream asked) to the streams of \a userId (all if empty).
    void sendMessage(const QByteArray& json, const QString& userId = QString());
    void keepAlive();
    //! Ends every stream (of \a userId, when given) cleanly: \a lastBytes, the last chunk,
    //! then the connection closes.
    void closeAll(const QByteArray& lastBytes, const QString& userId = QString());
    //! Cuts every stream's connection at once, without the last chunk.
    void abortAll();

    void setStalled(bool on) { m_stalled = on; }
    void setDrip(bool on) { m_drip = on; }
    void setKeepAliveInterval(int ms);

Q_SIGNALS:
    void opened();
    void closed();

private:
    struct Stream {
        QPointer<HttpConnection> connection;
        QString userId;
        bool lengthDelimited = true;
        bool stalled = false;
        QByteArray dripQueue;
        bool closeAfterDrip = false;
    };

    void writeChunk(Stream& stream, const QByteArray& data);
    void dripOne();
    void forget(HttpConnection* connection);
    static QByteArray frame(const QByteArray& json, bool lengthDelimited);

    QList<Stream> m_streams;
    QTimer m_keepAlive;
    QTimer m_dripTimer;
    bool m_stalled = false;
    bool m_drip = false;
};

#endif // USERSTREAMHUB_H
