/*
 * Wraps a Twitter client for QML: credentials arrive as properties, and rebuild() discards any
 * existing client and makes a new one once the element is complete and both an account id and a
 * consumer key are set. The client's signals are forwarded as the element's own, while its
 * settings (rate-limit waiting, retries, stream reconnect, timeout) live in the element so each
 * rebuild applies them again. m_streamId holds the query id of the user stream, -1 meaning none,
 * and isStreaming() reads only that. Actions without a client return false, -1, an empty map or
 * nothing.
 */
#include "qml/qmlclient.h"

#include <QtGui/QImage>

namespace Tw {

QmlClient::QmlClient(QObject* parent)
    : QObject(parent)
{
    // Each credential set after completion builds the client again.
    connect(this, &QmlClient::credentialsChanged, this, [this] {
        // Before componentComplete() the properties are still being assigned, so the first build
        // waits for completion instead of running once per property.
        if (m_complete)
            rebuild();
    });
}

Twitter* QmlClient::twitter() const
{
    // Stays null until rebuild() has run init() and set m_ready, even though m_twitter is assigned
    // a few steps earlier.
    return m_ready ? m_twitter : nullptr;
}

bool QmlClient::isReady() const
{
    return m_ready;
}

bool QmlClient::isStreaming() const
{
    return m_streamId >= 0;
}

void QmlClient::classBegin() { }

void QmlClient::componentComplete()
{
    m_complete = true;
    rebuild();
}

void QmlClient::rebuild()
{
    // Read before the reset so streamingChanged() fires only when the rebuild drops a running user
    // stream.
    const bool wasStreaming = isStreaming();
    m_streamId = -1;
    m_ready = false;
    // Deleting the old client also removes its signal connections to this element.
    delete m_twitter;
    m_twitter = nullptr;
    // Without an account id or consumer key no client exists, yet twitterChanged() still fires
    // below so bindings see the null client.
    if (!m_accountId.isEmpty() && !m_consumerKey.isEmpty()) {
        m_twitter = new Twitter(m_accessToken, m_accessTokenSecret, m_accountId, m_screenName,
            m_consumerKey, m_consumerSecret, this);
        // Delegates show avatars as discs; the client cuts them once when it stores them.
        m_twitter->setMask(Twitter::discMask(48));
        // A cache that cannot open still leaves a working network client.
        m_twitter->init();
        m_ready = true;
        // applySettings() needs m_twitter set; calling it here carries settings chosen before this
        // client existed over to it.
        applySettings();
        connect(m_twitter, &Twitter::rateLimitChanged, this, &QmlClient::rateLimitChanged);
        connect(m_twitter, &Twitter::statusWritten, this, [this](int) { emit posted(); });
        connect(m_twitter, &Twitter::publicStreamObject, this, &QmlClient::publicStreamObject);
        connect(m_twitter, &Twitter::mediaUploaded, this,
            [this](const QString& mediaId, const QVariantMap&, int queryId) {
                emit mediaUploaded(queryId, mediaId);
            });
        connect(m_twitter, &Twitter::uploadProgress, this, &QmlClient::uploadProgress);
        connect(m_twitter, &Twitter::networkRequestError, this,
            [this](int queryId, const QVariantMap& error) {
                // A failed user stream clears m_streamId so streaming turns false; every failure,
                // stream or not, is then reported through failed() with the map's "error" text.
                if (queryId == m_streamId) {
                    m_streamId = -1;
                    emit streamingChanged();
                }
                emit failed(error.value(QStringLiteral("error")).toString());
            });
    }
    emit twitterChanged();
    if (wasStreaming)
        emit streamingChanged();
}

bool QmlClient::post(const QString& text)
{
    int queryId = -1;
    return m_twitter && !text.isEmpty()
        && m_twitter->writeStatus({ { QStringLiteral("status"), text } }, &queryId) == Twitter::Ok;
}

int QmlClient::uploadMedia(const QUrl& file, const QString& altText)
{
    if (!m_twitter)
        return -1;
    // QML hands over file dialogs' URLs and plain paths alike.
    const QString path = file.isLocalFile() ? file.toLocalFile() : file.toString();
    QMap<QString, QString> args;
    if (!altText.isEmpty())
        args.insert(QStringLiteral("alt_text"), altText);
    int queryId = -1;
    // The query id is returned only when the upload started, else -1.
    return m_twitter->uploadMedia(path, args, &queryId) == Twitter::Ok ? queryId : -1;
}

bool QmlClient::postWithMedia(const QString& text, const QStringList& mediaIds)
{
    QMap<QString, QString> args { { QStringLiteral("status"), text } };
    // Media ids travel as one comma-separated member: ["11", "12"] becomes "11,12".
    if (!mediaIds.isEmpty())
        args.insert(QStringLiteral("media_ids"), mediaIds.join(QLatin1Char(',')));
    int queryId = -1;
    // Media without text is allowed; a post with neither is refused before any request.
    return m_twitter && (!text.isEmpty() || !mediaIds.isEmpty())
        && m_twitter->writeStatus(args, &queryId) == Twitter::Ok;
}

bool QmlClient::cancel(int queryId)
{
    return m_twitter && m_twitter->cancelQuery(queryId);
}

bool QmlClient::startStreaming()
{
    // Asking again while streaming returns true without opening a second stream; without a client
    // it returns false.
    if (!m_twitter || isStreaming())
        return isStreaming();
    int queryId = -1;
    if (m_twitter->startStreaming({}, &queryId) != Twitter::Ok)
        return false;
    m_streamId = queryId;
    emit streamingChanged();
    return true;
}

void QmlClient::stopStreaming()
{
    if (!m_twitter || !isStreaming())
        return;
    m_twitter->stopStreaming();
    // m_streamId is cleared at once, so streaming turns false without waiting for the client.
    m_streamId = -1;
    emit streamingChanged();
}

bool QmlClient::cancelQuery(int queryId)
{
    return m_twitter && m_twitter->cancelQuery(queryId);
}

QVariantMap QmlClient::rateLimit(const QString& resource) const
{
    return m_twitter ? m_twitter->rateLimit(resource) : QVariantMap();
}

QVariantMap QmlClient::rateLimits() const
{
    return m_twitter ? m_twitter->rateLimits() : QVariantMap();
}

void QmlClient::applySettings()
{
    if (!m_twitter)
        return;
    m_twitter->setWaitOnRateLimit(m_waitOnRateLimit);
    m_twitter->setRetryCount(m_retryCount);
    m_twitter->setStreamReconnect(m_streamReconnect);
    m_twitter->setRequestTimeout(m_requestTimeout);
}

void QmlClient::setWaitOnRateLimit(bool on)
{
    if (on == m_waitOnRateLimit)
        return;
    m_waitOnRateLimit = on;
    applySettings();
    emit settingsChanged();
}

void QmlClient::setRetryCount(int count)
{
    // Negative counts are clamped, so -3 is stored as 0; a value equal to the current one emits
    // nothing.
    count = qMax(0, count);
    if (count == m_retryCount)
        return;
    m_retryCount = count;
    applySettings();
    emit settingsChanged();
}

void QmlClient::setStreamReconnect(bool on)
{
    if (on == m_streamReconnect)
        return;
    m_streamReconnect = on;
    applySettings();
    emit settingsChanged();
}

void QmlClient::setRequestTimeout(int msecs)
{
    // Clamped the same way: a negative timeout is stored as 0.
    msecs = qMax(0, msecs);
    if (msecs == m_requestTimeout)
        return;
    m_requestTimeout = msecs;
    applySettings();
    emit settingsChanged();
}

bool QmlClient::startPublic(bool filter, const QVariantMap& args)
{
    if (!m_twitter)
        return false;
    QMap<QString, QString> text;
    // Each QML value is converted with QVariant::toString(), so the number 5 becomes "5".
    for (auto it = args.constBegin(); it != args.constEnd(); ++it)
        text.insert(it.key(), it.value().toString());
    // Checked here so failed() can name the refused predicates; the problem text is computed
    // twice, once to test and once for the message.
    if (filter && !Twitter::filterStreamProblem(text).isEmpty()) {
        emit failed(Twitter::filterStreamProblem(text));
        return false;
    }
    int queryId = -1;
    const Twitter::ReturnCode code = filter ? m_twitter->startFilterStream(text, &queryId)
                                            : m_twitter->startSampleStream(text, &queryId);
    // A stream that is already running counts as success.
    return code == Twitter::Ok || code == Twitter::StreamRunning;
}

bool QmlClient::startFilterStream(const QVariantMap& args)
{
    return startPublic(true, args);
}

void QmlClient::stopFilterStream()
{
    if (m_twitter)
        m_twitter->stopFilterStream();
}

bool QmlClient::startSampleStream(const QVariantMap& args)
{
    return startPublic(false, args);
}

void QmlClient::stopSampleStream()
{
    if (m_twitter)
        m_twitter->stopSampleStream();
}

} // namespace Tw
