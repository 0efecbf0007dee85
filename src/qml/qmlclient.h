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

private:
    void rebuild();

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
};

} // namespace Tw

#endif // QML_QMLCLIENT_H
