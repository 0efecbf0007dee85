#include "api/mediaupload.h"

#include "api/twitterapi_p.h"
#include "transport/twitterconnect_p.h"
#include "twitterconnect.h"
#include "twlogger.h"

#include <QtCore/QFileInfo>
#include <QtCore/QIODevice>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkReply>

namespace {

const char kUploadPath[] = "media/upload.json";
const char kMetadataPath[] = "media/metadata/create.json";

// The service's largest APPEND segment.
const int kMaxChunk = 5 * 1024 * 1024;

QVariantMap decodeObject(QByteArray body)
{
    QVariantList list;
    // Only an object can fill the map; a transport's words ("Connection closed") stay text.
    if (!body.trimmed().startsWith('{') || !Tw::TwitterApiPrivate::getJsonData(body, &list)
        || list.isEmpty())
        return QVariantMap();
    return list.first().toMap();
}

QVariantMap errorMap(const QString& text, int code = QNetworkReply::UnknownContentError)
{
    QVariantMap map;
    map.insert(QStringLiteral("error"), text);
    map.insert(QStringLiteral("errorCode"), QString::number(code));
    return map;
}

// The words of an error map: its "error", or the service's "errors" as they came.
QString describe(const QVariantMap& error)
{
    if (error.contains(QStringLiteral("error")))
        return error.value(QStringLiteral("error")).toString();
    return QString::fromUtf8(QJsonDocument::fromVariant(error.value(QStringLiteral("errors")))
                                 .toJson(QJsonDocument::Compact));
}

QByteArray freshBoundary()
{
    const quint64 a = QRandomGenerator::global()->generate64();
    const quint64 b = QRandomGenerator::global()->generate64();
    return "quillnest-" + QByteArray::number(a, 36) + QByteArray::number(b, 36);
}

} // namespace

namespace Tw {

MediaUpload::MediaUpload(int queryId, TwitterConnect* connection, QIODevice* source,
    bool ownsSource, const Settings& settings, QObject* parent)
    : QObject(parent)
    , m_queryId(queryId)
    , m_connection(connection)
    , m_source(source)
    , m_settings(settings)
{
    if (ownsSource && source)
        source->setParent(this);
    m_settings.chunkSize = qBound(1, m_settings.chunkSize, kMaxChunk);
    m_wait = new QTimer(this);
    m_wait->setSingleShot(true);
}

MediaUpload::~MediaUpload() = default;

QString MediaUpload::prepare(
    const QMap<QString, QString>& args, const QByteArray& declaredType, const QString& filePath)
{
    TwLogger logger(Q_FUNC_INFO);
    if (!m_source || !m_source->isOpen() || !m_source->isReadable())
        return QStringLiteral("The media source cannot be read");
    if (m_source->isSequential())
        return QStringLiteral("The media source must tell its size and allow seeking");
    m_total = m_source->size();
    if (!m_source->seek(0))
        return QStringLiteral("The media source cannot be read from its start");
    m_mimeType = MediaType::detect(m_source->peek(MediaType::HeadBytes));
    if (!declaredType.isEmpty() && !m_mimeType.isEmpty() && declaredType != m_mimeType)
        return QStringLiteral("The media is %1, not %2")
            .arg(QString::fromLatin1(m_mimeType), QString::fromLatin1(declaredType));
    m_kind = MediaType::kindOf(m_mimeType);
    m_category = args.value(QStringLiteral("media_category"));
    if (m_category.isEmpty())
        m_category = MediaType::defaultCategory(m_kind);
    const QString problem = MediaType::problem(m_mimeType, m_category, m_total);
    if (!problem.isEmpty())
        return problem;
    m_altText = args.value(QStringLiteral("alt_text"));
    if (m_altText.size() > MaxAltText)
        return QStringLiteral("The alt text has %1 characters, at most %2 are allowed")
            .arg(m_altText.size())
            .arg(MaxAltText);
    m_additionalOwners = args.value(QStringLiteral("additional_owners"));
    m_filePath = filePath;
    if (!filePath.isEmpty())
        m_fileTime = QFileInfo(filePath).lastModified();
    return QString();
}

void MediaUpload::start()
{
    // A picture that fits in one chunk goes in one request; the rest in segments.
    const bool still = m_kind == MediaType::Picture
        || (m_kind == MediaType::Gif && m_category.endsWith(QLatin1String("_image")));
    if (still && m_total <= m_settings.chunkSize)
        sendSimple();
    else
        sendInit();
}

void MediaUpload::cancel()
{
    m_stage = Done;
    m_wait->stop();
    const int request = m_request;
    m_request = -1;
    if (request >= 0 && m_connection)
        m_connection->cancel(request);
}

QUrl MediaUpload::uploadUrl(const QString& path) const
{
    return QUrl(TwitterConnectPrivate::get(m_connection)->endpoints.uploadBase() + path);
}

int MediaUpload::post(const QUrl& url, const QMap<QString, QString>& params, const QByteArray& body,
    const QByteArray& contentType)
{
    TwitterConnectPrivate* transport = TwitterConnectPrivate::get(m_connection);
    m_connection->setRequestTimeout(m_settings.requestTimeoutMs);
    TwitterConnectPrivate::KnownHeaders headers;
    if (!contentType.isEmpty())
        headers.insert(QNetworkRequest::ContentTypeHeader, contentType);
    // Only the query is signed: a multipart or JSON body never enters the signature.
    m_request = transport->makeRequest(url, TwitterConnectPrivate::HttpPost, params, body, headers);
    return m_request;
}

void MediaUpload::report(qint64 sent)
{
    if (sent <= m_reported)
        return;
    m_reported = sent;
    emit progress(m_queryId, sent, m_total);
}

bool MediaUpload::sourceUnchanged(QString* why) const
{
    if (!m_source) {
        *why = QStringLiteral("The media source was destroyed during the upload");
        return false;
    }
    const qint64 size = m_filePath.isEmpty() ? m_source->size() : QFileInfo(m_filePath).size();
    if (size != m_total) {
        *why = QStringLiteral("The media changed during the upload (%1 bytes, was %2)")
                   .arg(size)
                   .arg(m_total);
        return false;
    }
    if (!m_filePath.isEmpty() && QFileInfo(m_filePath).lastModified() != m_fileTime) {
        *why = QStringLiteral("The media file was modified during the upload");
        return false;
    }
    return true;
}

bool MediaUpload::chunkBody(qint64 length, QByteArray* body, QByteArray* contentType)
{
    QString why;
    if (!sourceUnchanged(&why) || !m_source->seek(m_offset)) {
        fail(why.isEmpty() ? QStringLiteral("The media source cannot be read") : why);
        return false;
    }
    QByteArray boundary = freshBoundary();
    const QByteArray head = "Content-Disposition: form-data; name=\"media\"\r\n"
                            "Content-Type: application/octet-stream\r\n\r\n";
    // The media is read straight into its place in the body: no second copy of the chunk.
    body->clear();
    body->reserve(int(length) + 200);
    body->append("--" + boundary + "\r\n" + head);
    const int dataAt = body->size();
    body->resize(dataAt + int(length));
    const qint64 got = m_source->read(body->data() + dataAt, length);
    if (got != length) {
        body->clear();
        fail(QStringLiteral("The media ended early: %1 bytes read where %2 were expected at "
                            "byte %3")
                 .arg(qMax<qint64>(got, 0))
                 .arg(length)
                 .arg(m_offset));
        return false;
    }
    // A boundary must never occur inside the part.
    while (body->indexOf(boundary, dataAt) >= 0) {
        const QByteArray next = freshBoundary();
        body->replace(2, boundary.size(), next);
        boundary = next;
    }
    body->append("\r\n--" + boundary + "--\r\n");
    *contentType = "multipart/form-data; boundary=" + boundary;
    return true;
}

void MediaUpload::sendSimple()
{
    TwLogger logger(Q_FUNC_INFO);
    m_stage = Simple;
    m_offset = 0;
    QByteArray body;
    QByteArray type;
    if (!chunkBody(m_total, &body, &type))
        return;
    QMap<QString, QString> params;
    params.insert(QStringLiteral("media_category"), m_category);
    if (!m_additionalOwners.isEmpty())
        params.insert(QStringLiteral("additional_owners"), m_additionalOwners);
    if (TwLogger::s_logLevel > 3)
        logger.logDebug(QStringLiteral("Uploading %1 of %2 bytes in one request")
                            .arg(QString::fromLatin1(m_mimeType))
                            .arg(m_total));
    if (post(uploadUrl(QLatin1String(kUploadPath)), params, body, type) < 0)
        fail(QStringLiteral("The upload could not be sent"));
}

void MediaUpload::sendInit()
{
    m_stage = Init;
    QMap<QString, QString> params;
    params.insert(QStringLiteral("command"), QStringLiteral("INIT"));
    params.insert(QStringLiteral("total_bytes"), QString::number(m_total));
    params.insert(QStringLiteral("media_type"), QString::fromLatin1(m_mimeType));
    params.insert(QStringLiteral("media_category"), m_category);
    if (!m_additionalOwners.isEmpty())
        params.insert(QStringLiteral("additional_owners"), m_additionalOwners);
    if (post(uploadUrl(QLatin1String(kUploadPath)), params, QByteArray(), QByteArray()) < 0)
        fail(QStringLiteral("The upload could not be sent"));
}

void MediaUpload::sendAppend()
{
    m_stage = Append;
    const qint64 length = qMin<qint64>(m_settings.chunkSize, m_total - m_offset);
    QByteArray body;
    QByteArray type;
    if (!chunkBody(length, &body, &type))
        return;
    QMap<QString, QString> params;
    params.insert(QStringLiteral("command"), QStringLiteral("APPEND"));
    params.insert(QStringLiteral("media_id"), m_mediaId);
    params.insert(QStringLiteral("segment_index"), QString::number(m_segment));
    if (post(uploadUrl(QLatin1String(kUploadPath)), params, body, type) < 0)
        fail(QStringLiteral("The upload could not be sent"));
}

void MediaUpload::sendFinalize()
{
    m_stage = Finalize;
    QString why;
    if (!sourceUnchanged(&why)) {
        fail(why);
        return;
    }
    QMap<QString, QString> params;
    params.insert(QStringLiteral("command"), QStringLiteral("FINALIZE"));
    params.insert(QStringLiteral("media_id"), m_mediaId);
    if (post(uploadUrl(QLatin1String(kUploadPath)), params, QByteArray(), QByteArray()) < 0)
        fail(QStringLiteral("The upload could not be sent"));
}

void MediaUpload::sendStatus()
{
    m_stage = Status;
    m_connection->setRequestTimeout(m_settings.requestTimeoutMs);
    QMap<QString, QString> params;
    params.insert(QStringLiteral("command"), QStringLiteral("STATUS"));
    params.insert(QStringLiteral("media_id"), m_mediaId);
    m_request = TwitterConnectPrivate::get(m_connection)
                    ->makeRequest(uploadUrl(QLatin1String(kUploadPath)),
                        TwitterConnectPrivate::HttpGet, params);
    if (m_request < 0)
        fail(QStringLiteral("The upload could not be sent"));
}

void MediaUpload::sendMetadata()
{
    m_stage = Metadata;
    const QJsonObject body { { QStringLiteral("media_id"), m_mediaId },
        { QStringLiteral("alt_text"), QJsonObject { { QStringLiteral("text"), m_altText } } } };
    if (post(uploadUrl(QLatin1String(kMetadataPath)), QMap<QString, QString>(),
            QJsonDocument(body).toJson(QJsonDocument::Compact), "application/json; charset=UTF-8")
        < 0)
        fail(QStringLiteral("The alt text could not be sent"));
}

void MediaUpload::handleResponse(QNetworkReply* reply, int requestId)
{
    TwLogger logger(Q_FUNC_INFO);
    if (requestId != m_request || m_stage == Done)
        return;
    m_request = -1;
    const QVariantMap answer = decodeObject(reply->readAll());
    switch (m_stage) {
    case Simple:
    case Init:
        m_mediaId = answer.value(QStringLiteral("media_id_string")).toString();
        if (m_mediaId.isEmpty()) {
            fail(QStringLiteral("The service's answer holds no media id"));
            return;
        }
        m_info = answer;
        if (m_stage == Simple) {
            report(m_total);
            afterProcessing(answer);
        } else {
            sendAppend();
        }
        return;
    case Append: {
        const qint64 length = qMin<qint64>(m_settings.chunkSize, m_total - m_offset);
        m_offset += length;
        ++m_segment;
        m_attempt = 0;
        report(m_offset);
        if (m_offset < m_total)
            sendAppend();
        else
            sendFinalize();
        return;
    }
    case Finalize:
    case Status:
        m_info = answer;
        afterProcessing(answer);
        return;
    case Metadata:
        succeed();
        return;
    default:
        return;
    }
}

void MediaUpload::afterProcessing(const QVariantMap& info)
{
    const QVariantMap processing = info.value(QStringLiteral("processing_info")).toMap();
    const QString state = processing.value(QStringLiteral("state")).toString();
    if (state == QLatin1String("failed")) {
        QVariantMap error = processing.value(QStringLiteral("error")).toMap();
        QVariantMap map = errorMap(error.value(QStringLiteral("message")).toString().isEmpty()
                ? QStringLiteral("The service could not process the media")
                : error.value(QStringLiteral("message")).toString());
        map.insert(QStringLiteral("processing_info"), processing);
        fail(map);
        return;
    }
    if (state == QLatin1String("pending") || state == QLatin1String("in_progress")) {
        const int seconds = qMax(1, processing.value(QStringLiteral("check_after_secs")).toInt());
        m_stage = Status;
        m_wait->disconnect(this);
        connect(m_wait, &QTimer::timeout, this, &MediaUpload::sendStatus);
        m_wait->start(seconds * m_settings.msPerPollSecond);
        return;
    }
    if (!m_altText.isEmpty())
        sendMetadata();
    else
        succeed();
}

void MediaUpload::handleError(const TwitterError& err, int requestId)
{
    TwLogger logger(Q_FUNC_INFO);
    if (requestId != m_request || m_stage == Done)
        return;
    m_request = -1;
    QVariantMap map = decodeObject(err.twitterErrorString().toUtf8());
    if (map.isEmpty())
        map.insert(QStringLiteral("error"), err.twitterErrorString());
    map.insert(QStringLiteral("errorCode"), QString::number(int(err.replyErrorCode())));
    map.insert(QStringLiteral("httpStatus"), err.httpStatus());
    const int status = err.httpStatus();
    const bool transient = status >= 500
        || (status == 0 && err.replyErrorCode() != QNetworkReply::OperationCanceledError);
    if (m_stage == Append && transient && m_attempt < m_settings.maxRetries) {
        retryAppend(map);
        return;
    }
    fail(map);
}

void MediaUpload::retryAppend(const QVariantMap& error)
{
    TwLogger logger(Q_FUNC_INFO);
    const int delay = m_settings.retryDelayMs << m_attempt;
    ++m_attempt;
    if (TwLogger::s_logLevel > 2)
        logger.logWarning(QStringLiteral("Segment %1 failed (%2); sent again in %3 ms")
                              .arg(m_segment)
                              .arg(describe(error))
                              .arg(delay));
    m_wait->disconnect(this);
    connect(m_wait, &QTimer::timeout, this, &MediaUpload::sendAppend);
    m_wait->start(delay);
}

void MediaUpload::fail(const QString& text)
{
    fail(errorMap(text));
}

void MediaUpload::fail(const QVariantMap& error)
{
    TwLogger logger(Q_FUNC_INFO);
    if (m_stage == Done)
        return;
    m_stage = Done;
    m_wait->stop();
    if (TwLogger::s_logLevel > 2)
        logger.logWarning(
            QStringLiteral("Upload %1 failed: %2").arg(m_queryId).arg(describe(error)));
    emit failed(m_queryId, error);
}

void MediaUpload::succeed()
{
    m_stage = Done;
    report(m_total);
    emit finished(m_mediaId, m_info, m_queryId);
}

} // namespace Tw
