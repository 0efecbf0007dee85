#ifndef UPLOADSTORE_H
#define UPLOADSTORE_H

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QString>

//! The media uploads the local service has received: simple uploads, chunked ones (INIT,
//! APPEND, FINALIZE) with their processing states, and the alt texts of metadata.
//!
//! Segment bytes are counted and dropped, never kept: a 500 MB video costs nothing here.
//! Only the first bytes of a chunked upload stay, to check that they are what INIT
//! declared.
class UploadStore : public QObject {
    Q_OBJECT
public:
    //! The service's limits and its segment size.
    static constexpr qint64 MaxPictureBytes = 5LL * 1024 * 1024;
    static constexpr qint64 MaxGifBytes = 15LL * 1024 * 1024;
    static constexpr qint64 MaxVideoBytes = 512LL * 1024 * 1024;
    static constexpr qint64 MaxSegmentBytes = 5LL * 1024 * 1024;

    struct Media {
        QString id;
        QString ownerId;
        QString mediaType; //!< "image/jpeg", "video/mp4", ...
        QString category; //!< "tweet_image", "tweet_video", ...
        qint64 totalBytes = 0;
        qint64 received = 0;
        int segments = 0; //!< segments received, in order
        QByteArray head; //!< the first bytes received
        bool finalized = false;
        QString state; //!< "", "pending", "in_progress", "succeeded" or "failed"
        int pollsLeft = 0; //!< STATUS answers before the processing ends
        bool failing = false; //!< the processing ends "failed"
        QString failure; //!< what a failed processing says
        QString altText;
        QString path; //!< where a simple upload's bytes are served ("/media/...")
        int width = 0;
        int height = 0;
    };

    explicit UploadStore(QObject* parent = nullptr);

    //! How many STATUS answers say "in_progress" before a video or GIF is ready (default 1).
    void setProcessingPolls(int polls) { m_polls = polls; }
    //! The next finalized upload fails its processing with \a message.
    void failNextProcessing(const QString& message) { m_failMessage = message; }
    //! The media type detected from \a head, "" when none the service takes.
    static QString detect(const QByteArray& head);
    //! The category of an upload of \a mediaType that names none.
    static QString defaultCategory(const QString& mediaType);
    //! The limit of \a mediaType sent as \a category; 0 when the pair is refused.
    static qint64 limitOf(const QString& mediaType, const QString& category);

    //! A new upload; returns its id.
    QString create(Media media);
    Media* find(const QString& id);
    const Media* find(const QString& id) const;
    //! True once a media can go with a tweet: fully received and processed.
    bool isReady(const QString& id) const;
    //! The message processing failures carry (empty: processing succeeds).
    QString takeFailMessage();
    int processingPolls() const { return m_polls; }

    //! The media entity of \a id in a tweet, with \a url as its short link.
    QJsonObject entity(const QString& id, const QString& mediaOrigin, const QString& url) const;

private:
    QHash<QString, Media> m_media;
    quint64 m_next = 1160000000000000000ULL;
    int m_polls = 1;
    QString m_failMessage;
};

#endif // UPLOADSTORE_H
