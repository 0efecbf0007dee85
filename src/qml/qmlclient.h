// This file is not part of the public API of QuillNest. It may change without notice.

#ifndef QML_QMLCLIENT_H
#define QML_QMLCLIENT_H

#include "twitter.h"

#include <QtCore/QUrl>
#include <QtQml/QQmlParserStatus>

namespace Tw {

//! \brief The "Client" element of the QuillNest QML module: a Tw::Twitter made from
//! credentials set as properties.
//!
//! The client is built and its cache opened once the element is complete with an access
//! token (or when a credential changes afterwards); \c twitter then holds it for the models.
class QmlClient : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString consumerKey MEMBER m_consumerKey NOTIFY credentialsChanged)
    Q_PROPERTY(QString consumerSecret MEMBER m_consumerSecret NOTIFY credentialsChanged)
    Q_PROPERTY(QString accessToken MEMBER m_accessToken NOTIFY credentialsChanged)
    Q_PROPERTY(QString accessTokenSecret MEMBER m_accessTokenSecret NOTIFY credentialsChanged)
    Q_PROPERTY(QString accountId MEMBER m_accountId NOTIFY credentialsChanged)
    Q_PROPERTY(QString screenName MEMBER m_screenName NOTIFY credentialsChanged)
    Q_PROPERTY(Tw::Twitter* twitter READ twitter NOTIFY twitterChanged)
    Q_PROPERTY(bool ready READ isReady NOTIFY twitterChanged)
    Q_PROPERTY(bool streaming READ isStreaming NOTIFY streamingChanged)
    //! Requests wait for a rate-limit window with no calls left (Twitter::setWaitOnRateLimit()).
    Q_PROPERTY(
        bool waitOnRateLimit READ waitOnRateLimit WRITE setWaitOnRateLimit NOTIFY settingsChanged)
    //! How often a failed read is sent again (Twitter::setRetryCount()).
    Q_PROPERTY(int retryCount READ retryCount WRITE setRetryCount NOTIFY settingsChanged)
    //! The user stream reopens after it ends (Twitter::setStreamReconnect()).
    Q_PROPERTY(
        bool streamReconnect READ streamReconnect WRITE setStreamReconnect NOTIFY settingsChanged)
    //! The time limit of requests in milliseconds (Twitter::setRequestTimeout()).
    Q_PROPERTY(
        int requestTimeout READ requestTimeout WRITE setRequestTimeout NOTIFY settingsChanged)
public:
    explicit QmlClient(QObject* parent = nullptr);

    Twitter* twitter() const;
    bool isReady() const;
    bool isStreaming() const;

    void classBegin() override;
    void componentComplete() override;

    //! Posts \a text; false when the client is not ready or the request did not start.
    Q_INVOKABLE bool post(const QString& text);
    //! Opens the user stream; new tweets then arrive in the models by themselves.
    Q_INVOKABLE bool startStreaming();
    //! \brief Uploads the picture, GIF or video at \a file (a path or a "file:" URL) with
    //! the alt text \a altText (may be empty). Progress comes with uploadProgress(), the end
    //! with mediaUploaded() or failed().
    //! \return the upload's id, or -1 when it was refused (failed() says why)
    Q_INVOKABLE int uploadMedia(const QUrl& file, const QString& altText);
    //! Posts \a text with the uploaded media \a mediaIds; false when it did not start.
    Q_INVOKABLE bool postWithMedia(const QString& text, const QStringList& mediaIds);
    //! Stops the upload or request \a queryId; false when it is not in flight.
    Q_INVOKABLE bool cancel(int queryId);
    Q_INVOKABLE void stopStreaming();
    //! Opens the filtered stream with \a args ("track", "follow", "locations", "language",
    //! ...; values are converted to text); its objects arrive through publicStreamObject().
    //! False, and failed() saying why, when the predicates are refused or it did not start.
    Q_INVOKABLE bool startFilterStream(const QVariantMap& args);
    Q_INVOKABLE void stopFilterStream();
    //! Opens the sampled stream with \a args ("language", ...), like startFilterStream().
    Q_INVOKABLE bool startSampleStream(const QVariantMap& args = QVariantMap());
    Q_INVOKABLE void stopSampleStream();

    //! Ends query \a queryId still in flight or waiting (Twitter::cancelQuery()).
    Q_INVOKABLE bool cancelQuery(int queryId);
    //! The rate-limit window of \a resource (Twitter::rateLimit()).
    Q_INVOKABLE QVariantMap rateLimit(const QString& resource) const;
    //! Every rate-limit window known (Twitter::rateLimits()).
    Q_INVOKABLE QVariantMap rateLimits() const;

    bool waitOnRateLimit() const { return m_waitOnRateLimit; }
    int retryCount() const { return m_retryCount; }
    bool streamReconnect() const { return m_streamReconnect; }
    int requestTimeout() const { return m_requestTimeout; }

public Q_SLOTS:
    // Kept across rebuilds of the client: a credential set later keeps them.
    void setWaitOnRateLimit(bool on);
    void setRetryCount(int count);
    void setStreamReconnect(bool on);
    void setRequestTimeout(int msecs);

Q_SIGNALS:
    void credentialsChanged();
    void twitterChanged();
    void streamingChanged();
    //! A post was accepted by the service.
    void posted();
    //! Upload \a queryId is complete: \a mediaId can go with a post.
    void mediaUploaded(int queryId, const QString& mediaId);
    //! \a sent of \a total bytes of upload \a queryId have gone out.
    void uploadProgress(int queryId, qint64 sent, qint64 total);
    //! A request failed; \a message says why.
    void failed(const QString& message);
    void settingsChanged();
    //! The rate-limit window of \a resource changed (Twitter::rateLimitChanged()).
    void rateLimitChanged(const QString& resource, const QVariantMap& limit);
    //! An object of the filtered or sampled stream \a queryId (Twitter::publicStreamObject()).
    void publicStreamObject(
        int queryId, StreamObjectType::StreamObjectType type, QVariantList data);

private:
    void rebuild();
    //! Gives the client the settings of the element.
    void applySettings();
    bool startPublic(bool filter, const QVariantMap& args);

    QString m_consumerKey;
    QString m_consumerSecret;
    QString m_accessToken;
    QString m_accessTokenSecret;
    QString m_accountId;
    QString m_screenName;
    Twitter* m_twitter = nullptr;
    bool m_complete = false;
    bool m_ready = false;
    int m_streamId = -1;
    bool m_waitOnRateLimit = false;
    int m_retryCount = 0;
    bool m_streamReconnect = false;
    int m_requestTimeout = 60000;
};

} // namespace Tw

#endif // QML_QMLCLIENT_H
