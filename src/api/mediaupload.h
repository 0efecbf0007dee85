#ifndef TW_MEDIAUPLOAD_H
#define TW_MEDIAUPLOAD_H

//
//  W A R N I N G
//  -------------
// This header is not part of the public API of libquillnest.
//

#include "foundation/mediatype.h"
#include "quillnest_global.h"
#include "twittererror.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

class QIODevice;
class QNetworkReply;
class QTimer;

namespace Tw {

class TwitterConnect;
class UploadConnection;

//! \brief One media upload, from the first request to the media id: a single multipart
//! request for a small picture, or INIT, APPEND in order, FINALIZE and STATUS until the
//! service has processed it; then the alt text, when there is one.
//!
//! The source is read one chunk at a time, as each APPEND is sent, so a file of any size
//! costs about one chunk of memory. A source that changes size or time while it is read ends
//! the upload with an error. A failed APPEND (no answer, a network error, a 5xx) is sent
//! again after a growing pause, a few times, without starting over.
//!
//! The segments travel on a connection of the upload's own (UploadConnection), streamed
//! from the source as the socket drains, signed and proxied as the transport's requests
//! are; every other request goes through \a connection, and the owner passes each of its
//! answers to handleResponse()/handleError().
//!
//! It ends with exactly one finished() or failed().
class QUILLNEST_AUTOTEST_EXPORT MediaUpload : public QObject {
    Q_OBJECT
public:
    //! What the upload is doing.
    enum Stage : int { Idle, Simple, Init, Append, Finalize, Status, Metadata, Done };
    Q_ENUM(Stage)

    //! How it is sent and paced (the owner's settings when it started).
    struct Settings {
        int chunkSize = 1024 * 1024;
        //! The pause before the first new attempt of an APPEND; it doubles each time.
        int retryDelayMs = 1000;
        //! How many times one APPEND is sent again before the upload fails.
        int maxRetries = 3;
        //! Milliseconds waited per second of the service's "check_after_secs".
        int msPerPollSecond = 1000;
        //! The time limit of each request (0: none).
        int requestTimeoutMs = 60000;
    };

    //! The longest alt text the service takes, in characters.
    static constexpr int MaxAltText = 1000;

    //! \a source is read from its start; \a ownsSource makes it a child of the upload.
    MediaUpload(int queryId, TwitterConnect* connection, QIODevice* source, bool ownsSource,
        const Settings& settings, QObject* parent = nullptr);
    ~MediaUpload() override;

    //! \brief Reads the media type and checks every rule before anything is sent.
    //! \param declaredType the caller's media type ("" for a file): it must match the bytes
    //! \param filePath the source's file, watched for changes (empty for a device)
    //! \return an empty text when the upload may start, otherwise why not
    QString prepare(const QMap<QString, QString>& args, const QByteArray& declaredType,
        const QString& filePath);
    //! Sends the first request. Call once, after prepare() accepted it.
    void start();
    //! Stops at once: the request in flight is aborted and nothing more is sent. No signal.
    void cancel();

    int queryId() const { return m_queryId; }
    //! Gives the upload the id it reports under (before start()).
    void setQueryId(int queryId) { m_queryId = queryId; }
    Stage stage() const { return m_stage; }
    //! The id of the request in flight on the transport (-1 between requests, and while a
    //! segment is on the upload's own connection).
    int currentRequest() const { return m_request; }
    //! The connection the segments travel on (null before the first).
    UploadConnection* segmentConnection() const { return m_bulk; }
    //! The kind of media (valid after prepare()).
    MediaType::Kind kind() const { return m_kind; }
    //! The category it is sent under (valid after prepare()).
    QString category() const { return m_category; }

    //! The answer to request \a requestId; \a reply is readable during the call only.
    void handleResponse(QNetworkReply* reply, int requestId);
    //! The failure of request \a requestId.
    void handleError(const Tw::TwitterError& err, int requestId);

Q_SIGNALS:
    //! The upload is complete: \a info is the service's last answer about the media.
    void finished(const QString& mediaId, const QVariantMap& info, int queryId);
    //! The upload ended without a usable media id; \a error says why.
    void failed(int queryId, const QVariantMap& error);
    //! \brief \a sent of \a total bytes of media have gone out (never decreasing): after
    //! each chunk the service accepted.
    //!
    //! Not finer: connected to QNetworkReply::uploadProgress, Qt hands every 16 KB written
    //! from its network thread to this one, which cost two thirds of the throughput.
    void progress(int queryId, qint64 sent, qint64 total);

private:
    QUrl uploadUrl(const QString& path) const;
    int post(const QUrl& url, const QMap<QString, QString>& params, const QByteArray& body,
        const QByteArray& contentType);
    void sendSimple();
    void sendInit();
    void sendAppend();
    void prepareSegmentConnection();
    void onSegmentAnswered();
    void onSegmentFailed(int code, const QString& text);
    void appendAccepted();
    //! Ends a failed request, or sends the segment again when the failure may pass.
    void requestFailed(const QVariantMap& error, int status, int code);
    void sendFinalize();
    void sendStatus();
    void sendMetadata();
    //! Reads the next chunk straight into a multipart body; false (upload failed) when the
    //! source changed or could not be read.
    bool chunkBody(qint64 length, QByteArray* body, QByteArray* contentType);
    bool sourceUnchanged(QString* why) const;
    void afterProcessing(const QVariantMap& info);
    void retryAppend(const QVariantMap& error);
    void fail(const QVariantMap& error);
    void fail(const QString& text);
    void succeed();
    void report(qint64 sent);

    int m_queryId;
    QPointer<TwitterConnect> m_connection;
    QPointer<QIODevice> m_source;
    Settings m_settings;
    Stage m_stage = Idle;
    int m_request = -1;
    QByteArray m_mimeType;
    MediaType::Kind m_kind = MediaType::Unsupported;
    QString m_category;
    QString m_altText;
    QString m_additionalOwners;
    QString m_filePath;
    QDateTime m_fileTime;
    qint64 m_total = 0;
    qint64 m_offset = 0;
    qint64 m_reported = -1;
    int m_segment = 0;
    int m_attempt = 0;
    QString m_mediaId;
    QVariantMap m_info;
    QTimer* m_wait = nullptr;
    UploadConnection* m_bulk = nullptr;
    bool m_appendInFlight = false;
    //! The segment in flight was sent again after the service refused its timestamp.
    bool m_clockResent = false;
    //! What the application answered when the transport's proxy asked, and for which proxy.
    QString m_proxyAt;
    QString m_proxyUser;
    QString m_proxyPassword;
};

} // namespace Tw

#endif // TW_MEDIAUPLOAD_H
