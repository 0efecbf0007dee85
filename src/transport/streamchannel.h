#ifndef TW_STREAMCHANNEL_H
#define TW_STREAMCHANNEL_H

//
//  W A R N I N G
//  -------------
// This header is not part of the public API of libquillnest.
//

#include "quillnest_global.h"
#include "twittererror.h"

#include "transport/streamframer.h"

#include <QtCore/QObject>
#include <QtCore/QString>

class QNetworkReply;
class QTimer;

namespace Tw {

class TwitterConnectPrivate;

//! \brief One long-lived stream of the transport: its reply, its framing, the batches its
//! messages go out in, its watch for silence and its single end.
//!
//! The user stream and each public stream have a channel of their own, so that one
//! stalling or ending never touches the others. The channel reports through the transport's
//! signals (streamOpened, streamObject, error) under the stream's request id.
class QUILLNEST_AUTOTEST_EXPORT StreamChannel : public QObject {
    Q_OBJECT
public:
    //! \a name names the stream in the log ("User stream").
    StreamChannel(TwitterConnectPrivate* owner, const QString& name);

    //! Whether a stream is open on this channel.
    bool isOpen() const { return m_id != -1 && m_reply; }
    int id() const { return m_id; }
    QNetworkReply* reply() const { return m_reply; }

    //! Takes \a reply, registered as request \a id, as the channel's stream.
    void attach(QNetworkReply* reply, int id);
    //! Closes the stream without any signal.
    void stop();
    //! Stopped on purpose: the next end is worth a warning again.
    void forgetWarning() { m_endWarned = false; }
    //! Emits at once every whole message buffered now, without the stream's end.
    void deliverBuffered();
    //! Sets the interval of silence after which the stream ends; takes effect at once.
    void setTimeout(int milliseconds);
    //! The transport goes away: nothing is reported any more.
    void shutDown();

    //! Takes what \a reply (the stream's, or a stale one) has received.
    void read(QNetworkReply* reply);
    //! The server ended \a reply's stream.
    void onFinished(QNetworkReply* reply);
    //! \a reply's stream failed.
    void onError(QNetworkReply* reply);

private:
    bool deliverBatch();
    void endAfterBacklog(const TwitterError& err);
    void fail(QNetworkReply* reply, const QString& why);
    void end(const TwitterError& err);
    void onTimeout();
    bool isStale(QNetworkReply* sender);

    TwitterConnectPrivate* m_owner;
    QString m_name;
    int m_id = -1;
    QNetworkReply* m_reply = nullptr;
    //! The stream buffer and the pending message length.
    StreamFramer m_framer;
    //! A batch of buffered messages waits for the next turn of the event loop.
    bool m_batchPending = false;
    //! The stream has ended; m_end is reported after the buffered messages.
    bool m_ending = false;
    TwitterError m_end;
    //! An end was logged as a warning and no stream has delivered since.
    bool m_endWarned = false;
    QTimer* m_timer;
    int m_timeout;
};

} // namespace Tw

#endif // TW_STREAMCHANNEL_H
