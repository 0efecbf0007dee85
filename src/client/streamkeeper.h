#ifndef TW_STREAMKEEPER_H
#define TW_STREAMKEEPER_H

//
//  W A R N I N G
//  -------------
// This header is not part of the public API of libquillnest.
//

#include "quillnest_global.h"
#include "twitter.h"

#include "client/streambackoff.h"

#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QVariantMap>

class QTimer;

namespace Tw {

class TwitterApi;

//! \brief Keeps the state of one stream (the user stream, or a public one) and, when asked
//! to, opens it again after it ended, waiting as StreamBackoff says.
//!
//! An outage lasts from the end of a stream until a stream delivers something again (the
//! friends list comes first): a stream that the service accepts and closes at once does not
//! end it, so the waits keep growing, and what came meanwhile is fetched once, when it ends.
//! The attempts made here were never handed to the application: their ends reach it through
//! stateChanged() only.
class QUILLNEST_AUTOTEST_EXPORT StreamKeeper : public QObject {
    Q_OBJECT
public:
    //! The streams a keeper may keep.
    enum Stream : int { User, Filter, Sample };

    explicit StreamKeeper(TwitterApi* api, QObject* parent = nullptr, Stream stream = User);

    //! The stream's name in the reason maps under "stream": "user", "filter", "sample".
    static QString nameOf(Stream stream);

    //! Opens the stream with \a args; \a queryId receives its id (or -1, -2).
    Twitter::ReturnCode start(const QMap<QString, QString>& args, int* queryId);
    //! Closes the stream and gives up any waiting reconnection.
    void stop();

    void setReconnect(bool on);
    bool reconnect() const { return m_reconnect; }
    Twitter::StreamState state() const { return m_state; }
    //! The id of the stream open or opening now, -1 otherwise.
    int streamId() const { return m_streamId; }

    //! Multiplies every wait (not the delays reported): tests make minutes pass in
    //! milliseconds. 1 by default.
    void setTimeScale(double scale) { m_timeScale = scale; }

    //! Whether the failure of \a queryId belongs to an attempt made here, which the
    //! application never received an id for and never hears of by networkRequestError().
    bool isOwnAttempt(int queryId) const;
    //! Takes the end of query \a queryId if it is the stream or an attempt made here;
    //! returns whether it was.
    bool onQueryFailed(int queryId, const QVariantMap& err);

Q_SIGNALS:
    void stateChanged(Tw::Twitter::StreamState state, const QVariantMap& reason);
    //! An outage ended: a stream delivers again, so what came meanwhile must be fetched.
    void reconnected();

private:
    void onStreamOpened(int queryId);
    void onStreamDelivered();
    void attempt();
    void waitAfter(StreamBackoff::Cause cause, QVariantMap reason);
    void endFor(const QVariantMap& reason);
    void setState(Twitter::StreamState state, QVariantMap reason);
    bool open(const QMap<QString, QString>& args, int* id);

    TwitterApi* m_api;
    Stream m_stream;
    QTimer* m_timer;
    StreamBackoff m_backoff;
    QMap<QString, QString> m_args;
    Twitter::StreamState m_state = Twitter::StreamStopped;
    int m_streamId = -1;
    //! The id start() handed to the application; attempts made here have others.
    int m_appId = -1;
    //! Attempts that could not even be sent, whose report under id -1 is still to come.
    int m_unsent = 0;
    //! An attempt is being sent now, and whether its failure was reported meanwhile.
    bool m_attempting = false;
    bool m_unsentReported = false;
    bool m_reconnect = false;
    //! The stream open now has delivered something.
    bool m_delivering = false;
    //! A stream ended and none has delivered since.
    bool m_outage = false;
    double m_timeScale = 1.0;
};

} // namespace Tw

#endif // TW_STREAMKEEPER_H
