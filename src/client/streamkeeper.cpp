/*
 * Keeps one stream of the TwitterApi (user, filter or sample) alive by reopening it after it
 * fails, with waits taken from a StreamBackoff. start() opens the stream and records the
 * arguments; onQueryFailed() turns a failure of the current stream into either a single-shot timer
 * wait (waitAfter) or a final stop (endFor), and the timer runs attempt(), which reopens with the
 * same arguments. The state moves from connecting to connected on the open signal, and the first
 * delivery after that resets the backoff. Every transition goes through setState(), which emits
 * stateChanged with the stream's name added to the reason.
 */
#include "client/streamkeeper.h"
#include "foundation/errorrecord.h"

#include "twitterapi.h"
#include "twlogger.h"

#include <QtCore/QTimer>

namespace Tw {

// The timer is single-shot, so each wait runs attempt() once. User-stream deliveries are taken
// without checking their query id, while public-stream deliveries are filtered by id.
StreamKeeper::StreamKeeper(TwitterApi* api, QObject* parent, Stream stream)
    : QObject(parent)
    , m_api(api)
    , m_stream(stream)
    , m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &StreamKeeper::attempt);
    connect(m_api, &TwitterApi::streamOpened, this, &StreamKeeper::onStreamOpened);
    switch (m_stream) {
    case User:
        connect(m_api, &TwitterApi::streamObjectReceived, this, &StreamKeeper::onStreamDelivered);
        break;
    case Filter:
    case Sample:
        // Public-stream objects carry their query id, so deliveries from any other query are
        // ignored.
        connect(m_api, &TwitterApi::publicStreamObjectReceived, this, [this](int queryId) {
            if (queryId == m_streamId)
                onStreamDelivered();
        });
        break;
    }
}

QString StreamKeeper::nameOf(Stream stream)
{
    switch (stream) {
    case User:
        return QStringLiteral("user");
    case Filter:
        return QStringLiteral("filter");
    case Sample:
        return QStringLiteral("sample");
    }
    // Reached only for a value outside the enum, which yields an empty name.
    return QString();
}

bool StreamKeeper::open(const QMap<QString, QString>& args, int* id)
{
    switch (m_stream) {
    case User:
        return m_api->startStreaming(args, id);
    case Filter:
        return m_api->startPublicStream(TwitterConnect::FilterStream, args, id);
    case Sample:
        return m_api->startPublicStream(TwitterConnect::SampleStream, args, id);
    }
    return false;
}

Twitter::ReturnCode StreamKeeper::start(const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    int id = -1;
    // open() writes the query id even when it fails; an id of -2 marks a stream that is already
    // running.
    const bool opened = open(args, &id);
    if (queryId)
        *queryId = id;
    if (!opened)
        return id == -2 ? Twitter::StreamRunning : Twitter::RequestFailed;
    // Asked for while waiting, the new stream replaces the wait and the outage goes on;
    // after a stop (or an end without reconnection) everything starts over.
    if (m_state == Twitter::StreamStopped) {
        m_backoff.reset();
        m_outage = false;
    }
    m_timer->stop();
    m_args = args;
    m_streamId = id;
    // m_appId keeps the id that the application itself started, so isOwnAttempt() never claims
    // that query, only the reconnections made here.
    m_appId = id;
    m_delivering = false;
    setState(Twitter::StreamConnecting, QVariantMap());
    return Twitter::Ok;
}

void StreamKeeper::stop()
{
    m_timer->stop();
    m_streamId = -1;
    m_appId = -1;
    m_outage = false;
    m_backoff.reset();
    switch (m_stream) {
    case User:
        m_api->stopStreaming();
        break;
    case Filter:
        m_api->stopPublicStream(TwitterConnect::FilterStream);
        break;
    case Sample:
        m_api->stopPublicStream(TwitterConnect::SampleStream);
        break;
    }
    setState(Twitter::StreamStopped, QVariantMap());
}

void StreamKeeper::setReconnect(bool on)
{
    m_reconnect = on;
    // Switched off while waiting: the wait ends, so does the stream.
    if (!on && m_state == Twitter::StreamWaiting) {
        m_timer->stop();
        setState(Twitter::StreamStopped, QVariantMap());
    }
}

// A report under id -1 belongs here while an attempt is being sent or while queued reports of
// unsent attempts are still due. Any other id belongs here only if it is the current stream and
// not the one start() opened.
bool StreamKeeper::isOwnAttempt(int queryId) const
{
    if (queryId == -1)
        return m_attempting || m_unsent > 0;
    return queryId >= 0 && queryId == m_streamId && queryId != m_appId;
}

bool StreamKeeper::onQueryFailed(int queryId, const QVariantMap& err)
{
    // An attempt that could not be sent waits already; its report needs nothing more.
    if (queryId == -1 && m_attempting) {
        m_unsentReported = true;
        return true;
    }
    // Each queued report of an earlier unsent attempt uses up one count, so later -1 reports from
    // other requests are not taken.
    if (queryId == -1 && m_unsent > 0) {
        --m_unsent;
        return true;
    }
    // Failures of other queries, or of a stream already replaced or ended, are left to the caller,
    // which gets false.
    if (queryId < 0 || queryId != m_streamId)
        return false;
    TwLogger logger(Q_FUNC_INFO);
    // Clearing the id makes late open or delivery signals of the dead stream fall through the
    // checks in onStreamOpened() and onStreamDelivered().
    m_streamId = -1;
    m_delivering = false;
    const QVariantMap reason
        = ErrorRecord()
              .setHttpStatusNumber(ErrorRecord::value(err, ErrorRecord::HttpStatus).toInt())
              .setError(ErrorRecord::value(err, ErrorRecord::NetworkError).toString())
              .set(ErrorRecord::ErrorMap, err)
              .toMap();
    if (!m_reconnect) {
        endFor(reason);
        return true;
    }
    waitAfter(StreamBackoff::causeOf(err), reason);
    return true;
}

void StreamKeeper::onStreamOpened(int queryId)
{
    if (queryId != m_streamId)
        return;
    // Accepted is not yet alive: a stream that the service closes at once keeps the waits
    // growing. Only a delivery (onStreamDelivered) ends the outage.
    setState(Twitter::StreamConnected, QVariantMap());
}

void StreamKeeper::onStreamDelivered()
{
    if (m_streamId < 0 || m_delivering || m_state != Twitter::StreamConnected)
        return;
    TwLogger logger(Q_FUNC_INFO);
    m_delivering = true;
    m_backoff.reset();
    if (!m_outage)
        return;
    m_outage = false;
    if (TwLogger::s_logLevel > 3)
        logger.logDebug(QStringLiteral("Stream %1 delivers again (id %2)")
                            .arg(nameOf(m_stream))
                            .arg(m_streamId));
    emit reconnected();
}

void StreamKeeper::attempt()
{
    TwLogger logger(Q_FUNC_INFO);
    int id = -1;
    // The transport reports a request it could not send under id -1, at once or, when the
    // client's results are queued, later: either way the report is this attempt's own.
    m_attempting = true;
    m_unsentReported = false;
    const bool sent = open(m_args, &id);
    m_attempting = false;
    if (sent) {
        if (TwLogger::s_logLevel > 3)
            logger.logDebug(QStringLiteral("Opening the %1 stream again (id %2)")
                                .arg(nameOf(m_stream))
                                .arg(id));
        m_streamId = id;
        setState(Twitter::StreamConnecting, QVariantMap());
        return;
    }
    // If the report arrived during open(), m_unsentReported is set and no later report is
    // expected. Otherwise one report is still queued and must be absorbed by onQueryFailed().
    if (id == -1 && !m_unsentReported)
        ++m_unsent;
    const QVariantMap reason = ErrorRecord()
                                   .setHttpStatusNumber(0)
                                   .setError(QStringLiteral("The stream could not be opened"))
                                   .toMap();
    // A failed send counts as a network failure; for example, a third one in a row waits 3 × 250 =
    // 750 ms.
    waitAfter(StreamBackoff::NetworkFailure, reason);
}

void StreamKeeper::waitAfter(StreamBackoff::Cause cause, QVariantMap reason)
{
    TwLogger logger(Q_FUNC_INFO);
    // For example, successive HttpFailure causes give 5000, then 10000, then 20000 ms until the
    // next reset. A negative delay means no attempt follows.
    const int delay = m_backoff.next(cause);
    if (delay < 0) {
        // Refused again with a freshly signed request (or forbidden): waiting heals nothing.
        if (TwLogger::s_logLevel > 3)
            logger.logDebug(QStringLiteral("User stream refused (HTTP status %1): no more attempts")
                                .arg(ErrorRecord::value(reason, ErrorRecord::HttpStatus).toInt()));
        endFor(reason);
        return;
    }
    reason.insert(ErrorRecord::name(ErrorRecord::Delay), delay);
    m_outage = true;
    if (TwLogger::s_logLevel > 3)
        logger.logDebug(QStringLiteral("User stream down (HTTP status %1): next attempt in %2 ms")
                            .arg(ErrorRecord::value(reason, ErrorRecord::HttpStatus).toInt())
                            .arg(delay));
    // m_timeScale scales the real wait, and a scaled delay below zero is clamped to zero.
    m_timer->start(int(qMax(0.0, delay * m_timeScale)));
    setState(Twitter::StreamWaiting, reason);
}

void StreamKeeper::endFor(const QVariantMap& reason)
{
    m_timer->stop();
    // Clearing m_appId and m_outage leaves nothing that a later start() could treat as part of
    // this outage.
    m_appId = -1;
    m_outage = false;
    setState(Twitter::StreamStopped, reason);
}

void StreamKeeper::setState(Twitter::StreamState state, QVariantMap reason)
{
    // Only a repeated Stopped is suppressed, so stop() after endFor() emits once. A repeated
    // Waiting still emits, because its reason carries a new delay.
    if (state == m_state && state == Twitter::StreamStopped)
        return;
    m_state = state;
    reason.insert(ErrorRecord::name(ErrorRecord::Stream), nameOf(m_stream));
    emit stateChanged(state, reason);
}

} // namespace Tw
