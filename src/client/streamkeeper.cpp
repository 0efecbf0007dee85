#include "client/streamkeeper.h"

#include "twitterapi.h"
#include "twlogger.h"

#include <QtCore/QTimer>

namespace Tw {

StreamKeeper::StreamKeeper(TwitterApi* api, QObject* parent)
    : QObject(parent)
    , m_api(api)
    , m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &StreamKeeper::attempt);
    connect(m_api, &TwitterApi::streamOpened, this, &StreamKeeper::onStreamOpened);
}

Twitter::ReturnCode StreamKeeper::start(const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    int id = -1;
    const bool opened = m_api->startStreaming(args, &id);
    if (queryId)
        *queryId = id;
    if (!opened)
        return id == -2 ? Twitter::StreamRunning : Twitter::RequestFailed;
    // Asked for while waiting: the new stream replaces the wait.
    m_replacing = m_state == Twitter::StreamWaiting;
    m_timer->stop();
    m_args = args;
    m_streamId = id;
    setState(Twitter::StreamConnecting, QVariantMap());
    return Twitter::Ok;
}

void StreamKeeper::stop()
{
    m_timer->stop();
    m_streamId = -1;
    m_replacing = false;
    m_api->stopStreaming();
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

bool StreamKeeper::onQueryFailed(int queryId, const QVariantMap& err)
{
    if (queryId < 0 || queryId != m_streamId)
        return false;
    m_streamId = -1;
    QVariantMap reason;
    reason.insert(QStringLiteral("httpStatus"), err.value(QStringLiteral("httpStatus")).toInt());
    reason.insert(QStringLiteral("error"), err.value(QStringLiteral("networkError")).toString());
    reason.insert(QStringLiteral("errorMap"), err);
    const StreamBackoff::Cause cause = StreamBackoff::causeOf(err);
    if (!m_reconnect || cause == StreamBackoff::Refused) {
        setState(Twitter::StreamStopped, reason);
        return true;
    }
    waitAfter(cause, reason);
    return true;
}

void StreamKeeper::onStreamOpened(int queryId)
{
    if (queryId != m_streamId)
        return;
    m_backoff.reset();
    setState(Twitter::StreamConnected, QVariantMap());
    if (m_replacing) {
        m_replacing = false;
        emit reconnected();
    }
}

void StreamKeeper::attempt()
{
    TwLogger logger(Q_FUNC_INFO);
    int id = -1;
    if (m_api->startStreaming(m_args, &id)) {
        m_streamId = id;
        m_replacing = true;
        setState(Twitter::StreamConnecting, QVariantMap());
        return;
    }
    // Not even sent (the transport has reported why under id -1): try again later.
    QVariantMap reason;
    reason.insert(QStringLiteral("httpStatus"), 0);
    reason.insert(QStringLiteral("error"), QStringLiteral("The stream could not be opened"));
    waitAfter(StreamBackoff::NetworkFailure, reason);
}

void StreamKeeper::waitAfter(StreamBackoff::Cause cause, QVariantMap reason)
{
    const int delay = m_backoff.next(cause);
    reason.insert(QStringLiteral("delay"), delay);
    m_replacing = true;
    m_timer->start(int(qMax(0.0, delay * m_timeScale)));
    setState(Twitter::StreamWaiting, reason);
}

void StreamKeeper::setState(Twitter::StreamState state, const QVariantMap& reason)
{
    if (state == m_state && state == Twitter::StreamStopped)
        return;
    m_state = state;
    emit stateChanged(state, reason);
}

} // namespace Tw
