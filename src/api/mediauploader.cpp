/*
 * Runs media uploads on a transport of its own, created in the constructor, whose answers and
 * errors are routed to whichever MediaUpload has that request id in flight. Each accepted upload
 * gets a query id reserved from the main transport and is kept in m_uploads until it finishes,
 * fails or is cancelled, and is then deleted later. The kinds of produced media ids are kept in a
 * bounded first-in, first-out record that postingProblem() reads.
 */
#include "api/mediauploader.h"

#include "transport/twitterconnect_p.h"
#include "twitterconnect.h"
#include "twlogger.h"

#include <QtCore/QFile>
#include <QtCore/QStringList>
#include <QtNetwork/QNetworkReply>

namespace {
// Media ids whose kind is kept for the checks before a post.
const int kRememberedIds = 256;
// Upper bound for setChunkSize(), matching the service's 5 MB segment limit.
const int kMaxChunk = 5 * 1024 * 1024;
} // namespace

namespace Tw {

MediaUploader::MediaUploader(TwitterConnect* idSource, const QString& accessToken,
    const QString& accessTokenSecret, const QString& consumerKey, const QString& consumerSecret,
    QObject* parent)
    : QObject(parent)
    , m_idSource(idSource)
{
    // Parented to the uploader, so it outlives the destructor body, where the uploads are deleted
    // first.
    m_connection
        = new TwitterConnect(accessToken, accessTokenSecret, consumerKey, consumerSecret, this);
    connect(m_connection, &TwitterConnect::response, this, &MediaUploader::onResponse);
    connect(m_connection, qOverload<Tw::TwitterError, int>(&TwitterConnect::error), this,
        &MediaUploader::onError);
}

MediaUploader::~MediaUploader()
{
    // The uploads go first, silently; the transport then aborts what is in flight.
    const QList<MediaUpload*> uploads = m_uploads.values();
    // Emptied and disconnected before deleting, so no finished or failed lambda runs forget() or
    // emits during teardown.
    m_uploads.clear();
    for (MediaUpload* upload : uploads) {
        upload->disconnect(this);
        delete upload;
    }
}

// Copied into m_settings, so only uploads created after this call use the new limit.
void MediaUploader::takeRequestTimeout()
{
    // The account's time limit holds for the requests of an upload started now.
    if (m_idSource)
        m_settings.requestTimeoutMs = m_idSource->requestTimeout();
}

void MediaUploader::setChunkSize(int bytes)
{
    // For example, 0 becomes 1 and 8 MB becomes 5 MB.
    m_settings.chunkSize = qBound(1, bytes, kMaxChunk);
}

int MediaUploader::uploadFile(
    const QString& filePath, const QMap<QString, QString>& args, QString* why)
{
    TwLogger logger(Q_FUNC_INFO);
    takeRequestTimeout();
    // The upload owns the file (ownsSource is true), so only this early failure path deletes it
    // here.
    auto* file = new QFile(filePath);
    if (!file->open(QIODevice::ReadOnly)) {
        *why = QStringLiteral("Cannot open %1: %2").arg(filePath, file->errorString());
        delete file;
        return -1;
    }
    // The query id stays -1 until begin() accepts the upload.
    return begin(new MediaUpload(-1, m_connection, file, true, m_settings, this), args,
        QByteArray(), filePath, why);
}

int MediaUploader::uploadDevice(
    QIODevice* device, const QByteArray& mimeType, const QMap<QString, QString>& args, QString* why)
{
    TwLogger logger(Q_FUNC_INFO);
    takeRequestTimeout();
    return begin(new MediaUpload(-1, m_connection, device, false, m_settings, this), args, mimeType,
        QString(), why);
}

int MediaUploader::begin(MediaUpload* upload, const QMap<QString, QString>& args,
    const QByteArray& type, const QString& filePath, QString* why)
{
    TwLogger logger(Q_FUNC_INFO);
    *why = upload->prepare(args, type, filePath);
    // m_idSource is a QPointer, so it is null once the main transport is gone, and the upload is
    // refused.
    TwitterConnectPrivate* ids = m_idSource ? TwitterConnectPrivate::get(m_idSource) : nullptr;
    if (why->isEmpty() && !ids)
        *why = QStringLiteral("The client is shutting down");
    if (why->isEmpty() && TwitterConnectPrivate::get(m_connection)->endpoints.isRefused())
        *why = TwitterConnectPrivate::get(m_connection)->endpoints.problem();
    if (!why->isEmpty()) {
        if (TwLogger::s_logLevel > 2)
            logger.logWarning(QStringLiteral("Upload refused: %1").arg(*why));
        // Deleting a refused upload also deletes an owned file; a caller's device stays with the
        // caller.
        delete upload;
        return -1;
    }
    // Reserved only after every check passed, so refused uploads use no id.
    const int queryId = ids->reserveId();
    upload->setQueryId(queryId);
    m_uploads.insert(queryId, upload);
    connect(upload, &MediaUpload::progress, this, &MediaUploader::progress);
    // A category ending in "_image" is recorded as Picture whatever kind was detected, which lets
    // such media share a post. forget() uses deleteLater because the signal comes from inside the
    // upload.
    connect(upload, &MediaUpload::finished, this,
        [this, upload](const QString& mediaId, const QVariantMap& info, int id) {
            remember(mediaId,
                upload->category().endsWith(QLatin1String("_image")) ? MediaType::Picture
                                                                     : upload->kind());
            forget(id);
            emit uploaded(mediaId, info, id);
        });
    connect(upload, &MediaUpload::failed, this, [this](int id, const QVariantMap& error) {
        forget(id);
        emit failed(id, error);
    });
    // Started only after the connections exist, so no signal is lost.
    upload->start();
    return queryId;
}

void MediaUploader::forget(int queryId)
{
    MediaUpload* upload = m_uploads.take(queryId);
    if (upload)
        upload->deleteLater();
}

// MediaUpload::cancel() emits nothing, so the uploader emits failed() itself, synchronously.
bool MediaUploader::cancel(int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    MediaUpload* upload = m_uploads.value(queryId);
    if (!upload)
        return false;
    upload->cancel();
    forget(queryId);
    QVariantMap error;
    error.insert(QStringLiteral("error"), QStringLiteral("Cancelled"));
    error.insert(
        QStringLiteral("errorCode"), QString::number(int(QNetworkReply::OperationCanceledError)));
    emit failed(queryId, error);
    return true;
}

// Matches by the request in flight on the shared transport. Segments on an upload's own connection
// are not routed here.
MediaUpload* MediaUploader::uploadOf(int requestId) const
{
    for (MediaUpload* upload : m_uploads) {
        if (upload->currentRequest() == requestId)
            return upload;
    }
    return nullptr;
}

void MediaUploader::onResponse(QNetworkReply* reply, int requestId)
{
    if (MediaUpload* upload = uploadOf(requestId))
        upload->handleResponse(reply, requestId);
}

void MediaUploader::onError(const TwitterError& err, int requestId)
{
    if (MediaUpload* upload = uploadOf(requestId))
        upload->handleError(err, requestId);
}

// A repeated id keeps its place in the queue. The 257th distinct id evicts the oldest.
void MediaUploader::remember(const QString& mediaId, MediaType::Kind kind)
{
    if (!m_kinds.contains(mediaId))
        m_kindOrder.enqueue(mediaId);
    m_kinds.insert(mediaId, kind);
    while (m_kindOrder.size() > kRememberedIds)
        m_kinds.remove(m_kindOrder.dequeue());
}

// Ids are trimmed, and unknown ids count as pictures. "a,,b" fails on the empty id; five ids fail
// the count; a video with a picture must go alone.
QString MediaUploader::postingProblem(const QString& mediaIds) const
{
    const QStringList ids = mediaIds.split(QLatin1Char(','));
    bool moving = false;
    for (const QString& id : ids) {
        if (id.trimmed().isEmpty())
            return QStringLiteral("\"media_ids\" holds an empty id");
        const MediaType::Kind kind = m_kinds.value(id.trimmed(), MediaType::Picture);
        moving = moving || kind == MediaType::Video || kind == MediaType::Gif;
    }
    if (ids.size() > MaxPicturesPerPost)
        return QStringLiteral("A tweet carries at most %1 pictures, not %2")
            .arg(MaxPicturesPerPost)
            .arg(ids.size());
    if (moving && ids.size() > 1)
        return QStringLiteral("A video or GIF goes alone in a tweet");
    return QString();
}

} // namespace Tw
