#ifndef TW_TWITTER_P_H
#define TW_TWITTER_P_H

//
//  W A R N I N G
//  -------------
// This header is not part of the public API of libquillnest.
//

#include "quillnest_global.h"
#include "twitter.h"
#include "twittertypes.h"

#include "client/mediafilestore.h"
#include "client/resulthandlers.h"
#include "client/resultqueue.h"

#include <QtCore/QDateTime>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QQueue>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <functional>
#include <memory>

class TwCache;

namespace Tw {

class TwitterApi;
class UpkeepRun;
class StreamKeeper;
class HomeCatchUp;
class ResultQueue;
class MediaUploader;

//! The private half of Twitter: owns the API object and the cache, and composes the parts
//! that keep the account: its result queue and handlers, stream keeping, the catch-up, the
//! media files and the upkeep.
class QUILLNEST_AUTOTEST_EXPORT TwitterPrivate : public QObject {
    Q_OBJECT
public:
    TwitterPrivate(const QString& accessToken, const QString& accessTokenSecret,
        const QString& accountTag, const QString& screenName, const QString& consumerKey,
        const QString& consumerSecret);
    ~TwitterPrivate() override;

    //! The private half of \a twitter (for the library's own tests).
    static TwitterPrivate* get(Twitter* twitter) { return twitter->d; }

    bool init();
    //! The cache exists (it may have failed to open) and so does the API object.
    bool isReady() const { return cache && api; }

    QDateTime convertDateTime(const QString& text, bool rfc822) const;

    // Profile images and pictures; the files themselves are handled by the media store.
    QString getCacheProfileImage(const QString& userKey, const QString& size) const;
    void setMask(const QImage& image);
    void cleanOldProfileImages();
    void cleanOldThumbnails();
    void clearDirectory(const QString& path);

    //! Starts removing the tweets and users last changed on or before \a cutOff, then
    //! compacting the file, in steps between turns of the event loop. A run in progress
    //! goes on instead.
    void startUpkeep(const QDate& cutOff);
    //! Abandons the upkeep in progress, if any (what it removed stays removed).
    void stopUpkeep();

    //! Runs \a job (a result's cache work and signal) in the order of the account's results.
    void enqueue(std::function<void()> job) { results->enqueue(std::move(job)); }
    //! Stores a timeline page, then runs \a then (see ResultQueue::storeTimeline()).
    void storeTimeline(const QVariantList& tweets, TimelineType::TimelineType type,
        const QMap<QString, QString>& args, int queryId, std::function<void()> then)
    {
        results->storeTimeline(tweets, type, args, queryId, std::move(then));
    }
    //! Runs \a write, a cache write of the application's own, now or after the compaction.
    void writeCache(std::function<void()> write) { results->writeCache(std::move(write)); }
    //! \brief True while a signal of the client is being delivered to the application.
    //!
    //! The application may destroy the client in its handler; the internals that
    //! delivered the signal are still on the stack then (see detach()).
    bool isDelivering() const { return results->isRunning() || m_relaying > 0; }
    //! \brief Makes the client's results and the cache final, for a client that is going
    //! away: the compaction stops, the page being stored and every queued result are
    //! stored (their signals are not delivered any more), and the cache closes.
    void detach();
    //! Tells the application that the stream's state changed, with the client's signal.
    void relayStreamState(Twitter::StreamState state, const QVariantMap& reason);
    //! A page is being stored in slices.
    bool isStoringPage() const { return results->isStoringPage(); }
    //! True while the file is compacted on another thread: results wait in the queue.
    bool isCompacting() const;
    //! The client is going away: results are stored but no longer delivered.
    bool isDetached() const { return m_detached; }

    Twitter* q = nullptr;
    TwitterApi* api = nullptr;
    bool anonymous = false;
    TwCache* cache = nullptr;
    QString accountTag;
    QString screenName;
    QString consumerSecret;
    QString cacheDir;
    MediaFileStore media;
    UpkeepRun* upkeepRun = nullptr;
    StreamKeeper* streams = nullptr;
    //! The filtered and the sampled stream; their tweets never reach the cache.
    StreamKeeper* filterStreams = nullptr;
    StreamKeeper* sampleStreams = nullptr;
    HomeCatchUp* catchUp = nullptr;
    ResultQueue* results = nullptr;
    ResultHandlers handlers;
    MediaUploader* uploads = nullptr;
    //! The resources the direct-message operations use.
    Twitter::DirectMessageApi directMessageApi = Twitter::MessageEvents;
    //! The "next_cursor" of the last events page (empty at the end).
    QString nextMessageCursor;

private:
    template <typename... SignalArgs, typename... SlotArgs>
    void route(
        void (TwitterApi::*signal)(SignalArgs...), void (ResultHandlers::*handler)(SlotArgs...));
    void connectApi();
    // The cache directory, created when missing; empty (after a critical message) when
    // there is none or it cannot be created.
    QString usableCacheDirectory() const;

    void resumeAfterCompaction();
    //! Stores everything at once from now on: nothing waits for another turn.
    void drain();

    bool m_connected = false;
    bool m_detached = false;
    int m_relaying = 0;
};

} // namespace Tw

#endif // TW_TWITTER_P_H
