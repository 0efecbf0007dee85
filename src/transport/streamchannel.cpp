#include "transport/streamchannel.h"

#include "twitterconnect.h"
#include "twitterconnect_p.h"
#include "twlogger.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkReply>

namespace Tw {

namespace {

    int statusOf(const QNetworkReply* reply)
    {
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }

} // namespace

StreamChannel::StreamChannel(TwitterConnectPrivate* owner, const QString& name)
    : QObject(owner)
    , m_owner(owner)
    , m_name(name)
    , m_timer(new QTimer(this))
    , m_timeout(TwitterConnect::DefaultStreamTimeout)
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &StreamChannel::onTimeout);
}

void StreamChannel::attach(QNetworkReply* reply, int id)
{
    TwitterConnect* q = m_owner->q;
    m_reply = reply;
    m_id = id;
    // readyRead, not downloadProgress: Qt emits the latter at most every 100 ms, so a
    // message followed by silence would wait for the next arrival.
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] { read(reply); });
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply, q] {
        if (m_owner->shuttingDown || reply != m_reply)
            return;
        m_owner->noteServiceClock(reply);
        if (statusOf(reply) == 200)
            emit q->streamOpened(m_id);
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onFinished(reply); });
    connect(reply, &QNetworkReply::errorOccurred, this, [this, reply] { onError(reply); });

    // Bytes left by an ended stream must not prefix this stream's first message.
    m_framer.reset();
    m_batchPending = false;
    m_ending = false;
    // Watching starts now, not with the first byte: a connection that is accepted and then
    // stays silent is a dead stream too.
    m_timer->start(m_timeout);
}

bool StreamChannel::isStale(QNetworkReply* sender)
{
    if (m_id != -1 && m_reply && sender == m_reply && !m_ending)
        return false;
    TwLogger logger(Q_FUNC_INFO);
    if (TwLogger::s_logLevel > 3)
        logger.logDebug(QStringLiteral("Already stopped stream."));
    return true;
}

void StreamChannel::read(QNetworkReply* reply)
{
    TwLogger logger(Q_FUNC_INFO);
    if (m_owner->shuttingDown || isStale(reply))
        return;
    // The body of a refusal (420, 401, ...) is the service's reason, kept for the error.
    if (statusOf(m_reply) >= 300)
        return;
    m_timer->stop();
    m_framer.append(m_reply->readAll());
    m_timer->start(m_timeout);
    // Messages go out in batches; a batch already waiting for the next turn takes these
    // bytes too, after the ones before them.
    if (!m_batchPending)
        deliverBatch();
}

bool StreamChannel::deliverBatch()
{
    TwLogger logger(Q_FUNC_INFO);
    m_batchPending = false;
    const int id = m_id;
    if (m_owner->shuttingDown || id == -1)
        return false;
    QPointer<StreamChannel> alive(this);
    QElapsedTimer clock;
    clock.start();
    QByteArray message;
    int delivered = 0;
    while (m_framer.next(&message)) {
        // A stream that delivers is a live one: its end is worth a warning again.
        m_endWarned = false;
        emit m_owner->q->streamObject(message, id);
        // A receiver may stop the stream, open another one or destroy the transport.
        if (!alive || m_id != id)
            return false;
        if (++delivered >= TwitterConnectPrivate::StreamBatchSize
            || clock.elapsed() >= TwitterConnectPrivate::StreamBatchMilliseconds) {
            // The rest waits for the next turn, so that a backlog never holds the thread.
            // The silence of the connection counts from the end of this work; an ended
            // stream has nothing left to watch.
            if (!m_ending)
                m_timer->start(m_timeout);
            m_batchPending = true;
            QTimer::singleShot(0, this, [this, id] {
                if (m_batchPending && m_id == id)
                    deliverBatch();
            });
            return true;
        }
    }
    if (TwLogger::s_logLevel > 3) {
        const QByteArray rest = m_framer.buffered();
        logger.logDebug(QStringLiteral("StreamBuffer (%2,%3):%1")
                            .arg(QString::fromUtf8(rest), QString::number(rest.size()),
                                QString::number(m_framer.pendingLength())));
    }
    // The last message before the end has gone out: now the end.
    if (m_ending) {
        const TwitterError last = m_end;
        end(last);
    }
    return false;
}

void StreamChannel::deliverBuffered()
{
    TwLogger logger(Q_FUNC_INFO);
    const int id = m_id;
    if (m_owner->shuttingDown || id == -1)
        return;
    QPointer<StreamChannel> alive(this);
    QByteArray message;
    while (m_framer.next(&message)) {
        emit m_owner->q->streamObject(message, id);
        if (!alive || m_id != id)
            return;
    }
}

void StreamChannel::endAfterBacklog(const TwitterError& err)
{
    TwLogger logger(Q_FUNC_INFO);
    // Whatever arrived before the end is delivered first, in batches as on an open stream;
    // the batch that empties the buffer reports the end.
    m_timer->stop();
    m_end = err;
    m_ending = true;
    if (!m_batchPending)
        deliverBatch();
}

void StreamChannel::stop()
{
    TwLogger logger(Q_FUNC_INFO);
    m_timer->stop();
    if (!isOpen())
        return;
    // The id goes first: every signal the closing reply emits now ends in
    // "Already stopped stream.".
    m_id = -1;
    m_batchPending = false;
    m_ending = false;
    QNetworkReply* reply = m_reply;
    m_reply = nullptr;
    disconnect(reply, nullptr, this, nullptr);
    // abort() rather than close(): it also drops the connection, so the server stops
    // sending at once. A reply that failed or finished already is ending by itself;
    // aborting it would make it report a second error (Qt complains of "Internal problem").
    if (reply->error() == QNetworkReply::NoError && !reply->isFinished())
        reply->abort();
    m_owner->removeReply(reply);
    reply->deleteLater();
}

void StreamChannel::setTimeout(int milliseconds)
{
    m_timeout = milliseconds;
    if (m_timer->isActive())
        m_timer->start(milliseconds);
}

void StreamChannel::shutDown()
{
    m_timer->stop();
    m_reply = nullptr;
}

void StreamChannel::fail(QNetworkReply* reply, const QString& why)
{
    TwLogger logger(Q_FUNC_INFO);
    TwitterError err;
    // The code stays 0 for every stream failure; the status, the service's body and the
    // network's words tell the causes apart.
    err.setErrorType(TwitterError::StreamErrorType);
    err.setReplyErrorString(why);
    QString text;
    if (reply) {
        const int status = statusOf(reply);
        err.setHttpStatus(status);
        err.setTwitterErrorHeaders(TwitterConnectPrivate::headersOf(reply));
        if (status >= 300)
            text = QString::fromUtf8(reply->readAll());
    }
    err.setTwitterErrorString(text.isEmpty() ? QStringLiteral("Stream error") : text);
    // One warning per outage: the attempts that follow it fail for the same reason, until a
    // stream delivers again.
    const QString line
        = QStringLiteral("%1 ended: %2 (HTTP status %3)").arg(m_name, why).arg(err.httpStatus());
    if (TwLogger::s_logLevel > 2 && !m_endWarned)
        logger.logWarning(line);
    else if (TwLogger::s_logLevel > 3)
        logger.logDebug(line);
    m_endWarned = true;
    endAfterBacklog(err);
}

void StreamChannel::end(const TwitterError& err)
{
    TwLogger logger(Q_FUNC_INFO);
    m_owner->lastError = err;
    const int id = m_id;
    stop();
    emit m_owner->q->error(err, id);
}

void StreamChannel::onFinished(QNetworkReply* reply)
{
    TwLogger logger(Q_FUNC_INFO);
    if (m_owner->shuttingDown || isStale(reply))
        return;
    TwitterError record;
    record.setTwitterErrorString(QString::fromUtf8(m_reply->readAll()));
    record.setTwitterErrorHeaders(TwitterConnectPrivate::headersOf(m_reply));
    record.setHttpStatus(statusOf(m_reply));
    record.setReplyErrorString(QStringLiteral("The service ended the stream"));
    record.setErrorType(TwitterError::StreamErrorType);
    endAfterBacklog(record);
}

void StreamChannel::onError(QNetworkReply* reply)
{
    TwLogger logger(Q_FUNC_INFO);
    // The record keeps code 0; its status and texts say what happened.
    if (m_owner->shuttingDown || isStale(reply))
        return;
    m_owner->noteServiceClock(m_reply);
    fail(m_reply, m_reply->errorString());
}

void StreamChannel::onTimeout()
{
    TwLogger logger(Q_FUNC_INFO);
    if (m_owner->shuttingDown)
        return;
    if (m_id == -1 || m_ending) {
        if (TwLogger::s_logLevel > 3)
            logger.logDebug(QStringLiteral("Already stopped stream."));
        return;
    }
    fail(m_reply, QStringLiteral("Stream stalled: no data for %1 ms").arg(m_timeout));
}

} // namespace Tw
