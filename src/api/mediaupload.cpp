/*
 * Uploads one media file from a readable, seekable device to the service and reports the outcome
 * as signals. prepare() checks the source and options and records the size, type and category;
 * start() then sends a small still picture as one multipart POST, and anything else as INIT, one
 * APPEND per chunk, and FINALIZE. STATUS is polled while the service processes the media, and a
 * metadata request carries any alt text. Transport answers are matched by the request id kept in
 * m_request, while APPEND segments travel over a separate UploadConnection gated by
 * m_appendInFlight. m_stage records the current step, and Done makes every later answer, retry or
 * failure a no-op.
 */
#include "api/mediaupload.h"

#include "api/twitterapi_p.h"
#include "foundation/errorrecord.h"
#include "transport/twitterconnect_p.h"
#include "transport/uploadconnection.h"
#include "twitterconnect.h"
#include "twlogger.h"

#include <QtCore/QFileInfo>
#include <QtCore/QIODevice>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTimer>
#include <QtNetwork/QAuthenticator>
#include <QtNetwork/QNetworkProxy>
#include <QtNetwork/QNetworkProxyFactory>
#include <QtNetwork/QNetworkReply>

namespace {

// Both paths are appended to the transport's upload base by uploadUrl().
const char kUploadPath[] = "media/upload.json";
const char kMetadataPath[] = "media/metadata/create.json";

// The service's largest APPEND segment.
const int kMaxChunk = 5 * 1024 * 1024;

// Returns an empty map when the trimmed body does not open with '{', when the JSON helper refuses
// it, or when it yields no value; otherwise it returns the first decoded value as a map.
QVariantMap decodeObject(QByteArray body)
{
    QVariantList list;
    // Only an object can fill the map; a transport's words ("Connection closed") stay text.
    if (!body.trimmed().startsWith('{') || !Tw::TwitterApiPrivate::getJsonData(body, &list)
        || list.isEmpty())
        return QVariantMap();
    return list.first().toMap();
}

// Local failures such as a missing media id default to QNetworkReply::UnknownContentError as their
// code.
QVariantMap errorMap(const QString& text, int code = QNetworkReply::UnknownContentError)
{
    return Tw::ErrorRecord().setError(text).setErrorCode(code).toMap();
}

// The map of a failed request: the service's error object when its body is one, otherwise
// \a text; the network layer's code and the HTTP status (a number, 0 without an answer).
QVariantMap requestErrorMap(const QByteArray& body, const QString& text, int code, int status)
{
    // A body that is no object gives an empty record, so the caller's text is used instead; the
    // code and status are attached in both cases.
    Tw::ErrorRecord record(decodeObject(body));
    if (record.toMap().isEmpty())
        record.setError(text);
    return record.setErrorCode(code).setHttpStatusNumber(status).toMap();
}

// The proxy a request to \a url takes, resolved as the network access manager resolves it:
// the transport's own, or else the application's for this address.
QNetworkProxy proxyFor(const QNetworkProxy& own, const QUrl& url)
{
    // DefaultProxy means the transport names no proxy of its own, so the application-wide factory
    // is asked for this URL.
    if (own.type() != QNetworkProxy::DefaultProxy)
        return own;
    const QList<QNetworkProxy> candidates
        = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    // The first usable candidate in the factory's order wins.
    for (const QNetworkProxy& proxy : candidates) {
        // A connection of its own can go direct or through a tunnel, never through a cache.
        if (proxy.type() == QNetworkProxy::NoProxy || proxy.type() == QNetworkProxy::HttpProxy
            || proxy.type() == QNetworkProxy::Socks5Proxy)
            return proxy;
    }
    // When only caching proxies are offered, the segment connection goes direct.
    return QNetworkProxy(QNetworkProxy::NoProxy);
}

// The words of an error map: its "error", or the service's "errors" as they came.
QString describe(const QVariantMap& error)
{
    // A local "error" text takes precedence over the service's "errors", which are shown as
    // compact JSON.
    if (error.contains(QStringLiteral("error")))
        return error.value(QStringLiteral("error")).toString();
    return QString::fromUtf8(QJsonDocument::fromVariant(error.value(QStringLiteral("errors")))
                                 .toJson(QJsonDocument::Compact));
}

// True when the service's error body names code 135: the request's timestamp was refused.
bool timestampRefused(const QByteArray& body)
{
    // A body that is not a JSON object yields an empty array, so the answer is false.
    const QJsonArray errors
        = QJsonDocument::fromJson(body).object().value(QStringLiteral("errors")).toArray();
    for (const QJsonValue& entry : errors) {
        if (entry.toObject().value(QStringLiteral("code")).toInt() == 135)
            return true;
    }
    return false;
}

// Two 64-bit random numbers in base 36 after a fixed prefix; callers still guard against the
// boundary occurring in the media.
QByteArray freshBoundary()
{
    const quint64 a = QRandomGenerator::global()->generate64();
    const quint64 b = QRandomGenerator::global()->generate64();
    return "quillnest-" + QByteArray::number(a, 36) + QByteArray::number(b, 36);
}

} // namespace

namespace Tw {

// When ownsSource is set, the source is reparented to the upload, so it is deleted with it.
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
    // Clamped to 1 byte up to 5 MiB: 0 becomes 1, and 8 MiB becomes 5 MiB.
    m_settings.chunkSize = qBound(1, m_settings.chunkSize, kMaxChunk);
    if (connection) {
        // Connected after the client's relay, so the application has answered by the time
        // this runs: the segments' connection then needs not ask it again.
        connect(
            connection, &TwitterConnect::proxyAuthenticationRequired, this,
            [this](const QNetworkProxy& proxy, QAuthenticator* authenticator) {
                // An answer with no user name is not recorded, so no credentials are later handed
                // to the segment connection.
                if (authenticator->user().isEmpty())
                    return;
                // This host:port key is compared in prepareSegmentConnection() to decide whether
                // the stored credentials belong to the segment's proxy.
                m_proxyAt = proxy.hostName() + QLatin1Char(':') + QString::number(proxy.port());
                m_proxyUser = authenticator->user();
                m_proxyPassword = authenticator->password();
            },
            Qt::DirectConnection);
    }
    // One single-shot timer serves both processing polls and retry delays; its timeout target is
    // rewired each time it is armed.
    m_wait = new QTimer(this);
    m_wait->setSingleShot(true);
}

MediaUpload::~MediaUpload() = default;

// Must succeed (return an empty string) before start(); any other return value is a reason in
// plain words, and the upload is not begun.
QString MediaUpload::prepare(
    const QMap<QString, QString>& args, const QByteArray& declaredType, const QString& filePath)
{
    TwLogger logger(Q_FUNC_INFO);
    if (!m_source || !m_source->isOpen() || !m_source->isReadable())
        return QStringLiteral("The media source cannot be read");
    // A sequential device is refused because the size is needed up front and every segment is
    // re-read at its offset with seek().
    if (m_source->isSequential())
        return QStringLiteral("The media source must tell its size and allow seeking");
    m_total = m_source->size();
    if (!m_source->seek(0))
        return QStringLiteral("The media source cannot be read from its start");
    // The type is detected from the first HeadBytes bytes without consuming them; a declared type
    // is rejected only when both it and the detected type are known and differ.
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
    // The limit is counted in QString units, that is, UTF-16 code units.
    if (m_altText.size() > MaxAltText)
        return QStringLiteral("The alt text has %1 characters, at most %2 are allowed")
            .arg(m_altText.size())
            .arg(MaxAltText);
    m_additionalOwners = args.value(QStringLiteral("additional_owners"));
    m_filePath = filePath;
    // The modification time is kept so sourceUnchanged() can tell whether the file was rewritten
    // mid-upload.
    if (!filePath.isEmpty())
        m_fileTime = QFileInfo(filePath).lastModified();
    return QString();
}

// With a 5 MiB chunk size, a 3 MiB JPEG goes in one request, while a 3 MiB video or a 3 MiB GIF
// without an "_image" category goes in segments.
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
    // Done is set first, so any answer, timer or failure arriving afterwards is ignored.
    m_stage = Done;
    m_wait->stop();
    // The id is cleared before cancelling, so a cancellation reply can no longer match in
    // handleResponse() or handleError().
    const int request = m_request;
    m_request = -1;
    m_appendInFlight = false;
    if (m_bulk)
        m_bulk->abort();
    if (request >= 0 && m_connection)
        m_connection->cancel(request);
}

QUrl MediaUpload::uploadUrl(const QString& path) const
{
    return QUrl(TwitterConnectPrivate::get(m_connection)->endpoints.uploadBase() + path);
}

// Applies the configured timeout to each request and stores the returned id in m_request; callers
// treat a negative id as a send failure.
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
    // Progress only moves forward: a retried segment or the repeated report(m_total) in succeed()
    // emits nothing new.
    if (sent <= m_reported)
        return;
    m_reported = sent;
    emit progress(m_queryId, sent, m_total);
}

// Compares the current size, taken from the file on disk when a path is known and otherwise from
// the device, against m_total from prepare(); why is written only when the answer is false.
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

// Builds a one-part multipart body of length bytes from m_offset. On failure it calls fail()
// itself, so callers only need to return.
bool MediaUpload::chunkBody(qint64 length, QByteArray* body, QByteArray* contentType)
{
    QString why;
    // A failed seek leaves why empty, and then the generic reason is given.
    if (!sourceUnchanged(&why) || !m_source->seek(m_offset)) {
        fail(why.isEmpty() ? QStringLiteral("The media source cannot be read") : why);
        return false;
    }
    QByteArray boundary = freshBoundary();
    const QByteArray head = "Content-Disposition: form-data; name=\"media\"\r\n"
                            "Content-Type: application/octet-stream\r\n\r\n";
    // The media is read straight into its place in the body: no second copy of the chunk.
    body->clear();
    // The 200 extra bytes leave room for the delimiters around the part.
    body->reserve(int(length) + 200);
    body->append("--" + boundary + "\r\n" + head);
    const int dataAt = body->size();
    body->resize(dataAt + int(length));
    const qint64 got = m_source->read(body->data() + dataAt, length);
    // A short read or an error (-1, shown as 0) stops the upload.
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
        // The boundary of the opening delimiter starts right after its leading "--".
        body->replace(2, boundary.size(), next);
        boundary = next;
    }
    body->append("\r\n--" + boundary + "--\r\n");
    *contentType = "multipart/form-data; boundary=" + boundary;
    return true;
}

// The whole media goes as one part from offset 0; its answer is handled in handleResponse() under
// Simple.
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

// INIT carries no body; its answer supplies the media id that every later command names.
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

// The segment connection is created once, but its TLS settings, proxy, credentials and timeout are
// set again before every segment.
void MediaUpload::prepareSegmentConnection()
{
    TwitterConnectPrivate* transport = TwitterConnectPrivate::get(m_connection);
    if (!m_bulk) {
        m_bulk = new UploadConnection(this);
        connect(m_bulk, &UploadConnection::finished, this, &MediaUpload::onSegmentAnswered);
        connect(m_bulk, &UploadConnection::failed, this, &MediaUpload::onSegmentFailed);
        // Asked through the transport, so the application hears it where it hears the rest.
        QPointer<TwitterConnect> transportObject = m_connection;
        connect(
            m_bulk, &UploadConnection::proxyAuthenticationRequired, this,
            [transportObject](const QNetworkProxy& proxy, QAuthenticator* authenticator) {
                if (transportObject)
                    emit transportObject->proxyAuthenticationRequired(proxy, authenticator);
            },
            Qt::DirectConnection);
    }
    const QUrl url = transport->endpoints.route(uploadUrl(QLatin1String(kUploadPath)));
    // The TLS settings the transport's requests carry, with the extra authorities it trusts.
    QNetworkRequest probe(url);
    transport->endpoints.prepare(probe);
    m_bulk->setSslConfiguration(probe.sslConfiguration());
    const QNetworkProxy proxy = proxyFor(m_connection->proxy(), url);
    m_bulk->setProxy(proxy);
    // Credentials are passed only when the resolved proxy is the one the application last answered
    // for.
    if (m_proxyAt == proxy.hostName() + QLatin1Char(':') + QString::number(proxy.port()))
        m_bulk->setProxyCredentials(m_proxyUser, m_proxyPassword);
    m_bulk->setTimeout(m_settings.requestTimeoutMs);
}

// Re-entered for retries and resends, so each call signs anew. Segment lengths are min(chunkSize,
// remaining): with a 12 MiB total and 5 MiB chunks, segments 0, 1 and 2 carry 5, 5 and 2 MiB.
void MediaUpload::sendAppend()
{
    TwLogger logger(Q_FUNC_INFO);
    m_stage = Append;
    const qint64 length = qMin<qint64>(m_settings.chunkSize, m_total - m_offset);
    QString why;
    if (!m_connection || !sourceUnchanged(&why)) {
        fail(why.isEmpty() ? QStringLiteral("The client is shutting down") : why);
        return;
    }
    prepareSegmentConnection();
    QMap<QString, QString> params;
    params.insert(QStringLiteral("command"), QStringLiteral("APPEND"));
    params.insert(QStringLiteral("media_id"), m_mediaId);
    params.insert(QStringLiteral("segment_index"), QString::number(m_segment));
    UploadConnection::Request request;
    QByteArray authorization;
    // Only the query is signed: the multipart body never enters the signature.
    request.url = TwitterConnectPrivate::get(m_connection)
                      ->signPost(uploadUrl(QLatin1String(kUploadPath)), params, &authorization);
    // Each attempt gets a fresh boundary; passing it as forbidden lets the connection report
    // ForbiddenBytes when the media contains it.
    const QByteArray boundary = freshBoundary();
    if (!authorization.isEmpty())
        request.headers.append(qMakePair(QByteArray("Authorization"), authorization));
    request.headers.append(
        qMakePair(QByteArray("Content-Type"), "multipart/form-data; boundary=" + boundary));
    request.bodyPrefix = "--" + boundary
        + "\r\nContent-Disposition: form-data; name=\"media\"\r\n"
          "Content-Type: application/octet-stream\r\n\r\n";
    request.bodySuffix = "\r\n--" + boundary + "--\r\n";
    request.forbidden = boundary;
    request.source = m_source;
    request.sourceOffset = m_offset;
    request.sourceLength = length;
    // With m_request at -1 no transport reply can match while the segment is in flight;
    // m_appendInFlight gates the segment signals instead.
    m_request = -1;
    m_appendInFlight = true;
    if (TwLogger::s_logLevel > 3)
        logger.logDebug(QStringLiteral("Sending segment %1: %2 bytes at %3")
                            .arg(m_segment)
                            .arg(length)
                            .arg(m_offset));
    if (!m_bulk->send(request)) {
        m_appendInFlight = false;
        fail(QStringLiteral("The upload could not be sent"));
    }
}

void MediaUpload::onSegmentAnswered()
{
    // Signals that arrive after a cancel, failure or stage change are dropped.
    if (!m_appendInFlight || m_stage != Append)
        return;
    m_appendInFlight = false;
    if (!m_connection) {
        fail(QStringLiteral("The client is shutting down"));
        return;
    }
    const HttpReplyParser& reply = m_bulk->reply();
    const int status = reply.status();
    // The service's clock, as every answer of the transport's sets it.
    TwitterConnectPrivate::get(m_connection)->noteServiceDate(reply.header("Date"));
    if (status >= 200 && status < 300) {
        appendAccepted();
        return;
    }
    // A refused timestamp (code 135) is resent once per segment; appendAccepted() resets the flag
    // for the next one.
    if (status == 401 && !m_clockResent && timestampRefused(reply.body())) {
        // Signed anew with the clock the refusal told, once, as the transport does.
        m_clockResent = true;
        sendAppend();
        return;
    }
    // Anything else, a redirect included, did not store the segment.
    const QString text
        = QStringLiteral("HTTP status %1 %2").arg(status).arg(QString::fromLatin1(reply.reason()));
    // The status is mapped to a network error code, so requestFailed() can retry a 5xx and fail on
    // anything else.
    requestFailed(
        requestErrorMap(reply.body(), text, UploadConnection::networkErrorOf(status), status),
        status, UploadConnection::networkErrorOf(status));
}

void MediaUpload::onSegmentFailed(int code, const QString& text)
{
    if (!m_appendInFlight || m_stage != Append)
        return;
    m_appendInFlight = false;
    // A changed source explains a read error better than the connection's text, so its reason
    // wins.
    if (code == UploadConnection::SourceError) {
        QString why;
        fail(sourceUnchanged(&why) ? text : why);
        return;
    }
    // Boundary collisions draw on the same m_attempt budget as transient failures.
    if (code == UploadConnection::ForbiddenBytes && m_attempt < m_settings.maxRetries) {
        // The media held the random boundary: the segment goes again with another one.
        ++m_attempt;
        sendAppend();
        return;
    }
    // Status 0 marks a failure with no HTTP answer, which requestFailed() retries unless it was a
    // cancellation.
    requestFailed(requestErrorMap(QByteArray(), text, code, 0), 0, code);
}

void MediaUpload::sendFinalize()
{
    m_stage = Finalize;
    QString why;
    // The source is checked one last time, so media that changed after its last segment is not
    // finalized.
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

// Reached from the poll timer; it is a signed GET whose answer returns to afterProcessing()
// through handleResponse().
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
    // Sent as {"media_id":…,"alt_text":{"text":…}}; the JSON body is not signed.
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
    // An id of -1 (a request another upload could not issue) is no answer of this one's,
    // whose segment may be in flight meanwhile.
    if (requestId < 0 || requestId != m_request || m_stage == Done)
        return;
    m_request = -1;
    // A non-object body gives an empty map, which fails below as a missing media id or counts as
    // finished processing.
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
    case Append:
        appendAccepted();
        return;
    // Both hand the answer to afterProcessing(), so polling repeats until the state leaves pending
    // or in_progress.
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

void MediaUpload::appendAccepted()
{
    m_clockResent = false;
    // Advances by the same length sendAppend() computed, and resets m_attempt so every segment
    // gets the full retry budget.
    const qint64 length = qMin<qint64>(m_settings.chunkSize, m_total - m_offset);
    m_offset += length;
    ++m_segment;
    m_attempt = 0;
    report(m_offset);
    if (m_offset < m_total)
        sendAppend();
    else
        sendFinalize();
}

void MediaUpload::afterProcessing(const QVariantMap& info)
{
    // An answer without processing_info has an empty state and goes straight on to metadata or
    // success.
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
        // With check_after_secs 5 and msPerPollSecond 1000 the wait is 5000 ms; a missing value or
        // 0 becomes 1 second.
        const int seconds = qMax(1, processing.value(QStringLiteral("check_after_secs")).toInt());
        m_stage = Status;
        // Disconnecting first drops an earlier target, such as sendAppend from a retry, so only
        // one slot fires.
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
    // An id of -1 (a request another upload could not issue) is no answer of this one's,
    // whose segment may be in flight meanwhile.
    if (requestId < 0 || requestId != m_request || m_stage == Done)
        return;
    m_request = -1;
    const int code = int(err.replyErrorCode());
    // The service's error string is also offered as a body, so a JSON error object in it yields
    // the service's own record.
    requestFailed(requestErrorMap(err.twitterErrorString().toUtf8(), err.twitterErrorString(), code,
                      err.httpStatus()),
        err.httpStatus(), code);
}

void MediaUpload::requestFailed(const QVariantMap& error, int status, int code)
{
    // Transient means a 5xx, or no HTTP answer at all unless it was cancelled. Only APPEND is
    // retried: a 503 on a segment with attempts left waits and resends, while a 400 fails the
    // upload.
    const bool transient
        = status >= 500 || (status == 0 && code != int(QNetworkReply::OperationCanceledError));
    if (m_stage == Append && transient && m_attempt < m_settings.maxRetries) {
        retryAppend(error);
        return;
    }
    fail(error);
}

void MediaUpload::retryAppend(const QVariantMap& error)
{
    TwLogger logger(Q_FUNC_INFO);
    // The delay doubles per attempt and is computed before the increment: with 500 ms the waits
    // are 500, 1000 and 2000 ms.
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
    // Returning when already Done means failed is emitted at most once, and never after a cancel.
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
    // The final report brings progress to the total when the last segment or simple upload did not
    // already.
    report(m_total);
    emit finished(m_mediaId, m_info, m_queryId);
}

} // namespace Tw
