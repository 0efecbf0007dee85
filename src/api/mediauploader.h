#ifndef TW_MEDIAUPLOADER_H
#define TW_MEDIAUPLOADER_H

//
//  W A R N I N G
//  -------------
// This header is not part of the public API of libquillnest.
//

#include "api/mediaupload.h"
#include "foundation/mediatype.h"
#include "quillnest_global.h"
#include "twittererror.h"

#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QQueue>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

class QIODevice;
class QNetworkReply;

namespace Tw {

class TwitterConnect;

//! \brief Runs the media uploads of one account.
//!
//! Uploads travel on a transport of their own, so that none of their requests reaches the
//! API layer's result handling; each upload is known to the application by a query id
//! taken from the account's main transport (\a idSource), so it never equals the id of
//! another query. Remembers the kind of every media id it produced, for the checks made
//! before a tweet with media is posted.
class QUILLNEST_AUTOTEST_EXPORT MediaUploader : public QObject {
    Q_OBJECT
public:
    //! The most pictures one tweet carries.
    static constexpr int MaxPicturesPerPost = 4;

    MediaUploader(TwitterConnect* idSource, const QString& accessToken,
        const QString& accessTokenSecret, const QString& consumerKey, const QString& consumerSecret,
        QObject* parent = nullptr);
    ~MediaUploader() override;

    //! \brief Starts uploading the file at \a filePath.
    //! \return the query id, or -1 with \a why set when nothing was sent
    int uploadFile(const QString& filePath, const QMap<QString, QString>& args, QString* why);
    //! \brief Starts uploading from \a device (the caller's: it must stay alive, open and
    //! unchanged until the upload ends), read from its start.
    //! \return the query id, or -1 with \a why set when nothing was sent
    int uploadDevice(QIODevice* device, const QByteArray& mimeType,
        const QMap<QString, QString>& args, QString* why);
    //! Stops upload \a queryId at once; it ends with failed() "Cancelled" before this
    //! returns. False when it is not an upload in progress.
    bool cancel(int queryId);
    //! True while \a queryId is an upload in progress.
    bool isUploading(int queryId) const { return m_uploads.contains(queryId); }

    //! The segment size of chunked uploads, at most the service's 5 MB (default 1 MB).
    void setChunkSize(int bytes);
    int chunkSize() const { return m_settings.chunkSize; }
    //! The pause before an APPEND is sent again; it doubles with every attempt.
    void setRetryDelay(int milliseconds) { m_settings.retryDelayMs = qMax(0, milliseconds); }
    //! The milliseconds one second of the service's "check_after_secs" lasts (tests: 1).
    void setPollSecond(int milliseconds) { m_settings.msPerPollSecond = qMax(0, milliseconds); }

    //! The transport the uploads travel on (its proxy and credentials are the client's).
    TwitterConnect* transport() const { return m_connection; }

    //! \brief Why the media ids \a mediaIds (comma-separated) cannot go with one post: more
    //! than four, or a video or GIF with anything else. Empty when they can.
    QString postingProblem(const QString& mediaIds) const;

Q_SIGNALS:
    void uploaded(const QString& mediaId, const QVariantMap& info, int queryId);
    void failed(int queryId, const QVariantMap& error);
    void progress(int queryId, qint64 sent, qint64 total);

private:
    int begin(MediaUpload* upload, const QMap<QString, QString>& args, const QByteArray& type,
        const QString& filePath, QString* why);
    void onResponse(QNetworkReply* reply, int requestId);
    void onError(const Tw::TwitterError& err, int requestId);
    MediaUpload* uploadOf(int requestId) const;
    void forget(int queryId);
    void takeRequestTimeout();
    void remember(const QString& mediaId, MediaType::Kind kind);

    QPointer<TwitterConnect> m_idSource;
    TwitterConnect* m_connection = nullptr;
    MediaUpload::Settings m_settings;
    QHash<int, MediaUpload*> m_uploads;
    //! Kinds of the media ids produced, oldest forgotten first.
    QHash<QString, MediaType::Kind> m_kinds;
    QQueue<QString> m_kindOrder;
};

} // namespace Tw

#endif // TW_MEDIAUPLOADER_H
