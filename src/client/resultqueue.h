#ifndef TW_RESULTQUEUE_H
#define TW_RESULTQUEUE_H

//
//  W A R N I N G
//  -------------
// This header is not part of the public API of libquillnest.
//

#include "twittertypes.h"

#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QQueue>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <functional>
#include <memory>

class TwCache;

namespace Tw {

//! \brief The results of one account, stored and delivered in the order they arrived.
//!
//! A result's job (its cache work and its signal) runs at once, or after the results before
//! it once they are stored. A large timeline page is stored in slices between turns of the
//! event loop, and nothing that writes the file runs while it is compacted on another thread.
class QUILLNEST_AUTOTEST_EXPORT ResultQueue : public QObject {
    Q_OBJECT
public:
    //! \a compacting tells whether the file is being compacted; \a failQuery ends a query
    //! whose page the cache could not hold.
    ResultQueue(std::function<bool()> compacting,
        std::function<void(int queryId, const QVariantMap& error)> failQuery, QObject* parent);
    ~ResultQueue() override;

    void setCache(TwCache* cache) { m_cache = cache; }

    //! Runs \a job now, or after the results that arrived before it once they are stored.
    void enqueue(std::function<void()> job);
    //! \brief Stores a timeline page, then runs \a then.
    //!
    //! A page of more than TweetsStoredAtOnce tweets is stored in slices of about
    //! SliceMilliseconds; later results wait for it, and so do the slices while the file is
    //! compacted. When the open cache could not store all of the page, \a then does not run:
    //! query \a queryId ends with the cause instead.
    void storeTimeline(const QVariantList& tweets, TimelineType::TimelineType type,
        const QMap<QString, QString>& args, int queryId, std::function<void()> then);
    //! Runs \a write now, or once the compaction in progress has ended: the compaction
    //! holds the file's write lock, and a write meanwhile would fail after the busy timeout.
    void writeCache(std::function<void()> write);
    //! Goes on after a compaction: the held writes, then the page or the queued results.
    void resume();
    //! Holds every result from now on (the client is going away).
    void hold() { m_draining = true; }
    //! \brief Stores the page being stored and every queued result at once; nothing waits
    //! for another turn any more, and no held write of the application runs.
    void drain();
    //! The client is gone: a job or slice in progress returns as soon as it can.
    void stop() { m_stopped = true; }

    //! A job is running (its signal may be being delivered to the application).
    bool isRunning() const { return m_running; }
    //! A page is being stored in slices.
    bool isStoringPage() const { return bool(m_page); }

    static const int TweetsStoredAtOnce = 20;
    static const int SliceMilliseconds = 5;

private:
    struct PendingPage;

    void runJobs();
    void storeNextSlice();
    void storeSlice(bool whole);
    //! Reports the page stored (\a sliced: its timeline entries are still to write).
    void completePage(bool sliced);
    void finishPage();
    QVariantMap storeFailure() const;

    std::function<bool()> m_compacting;
    std::function<void(int, const QVariantMap&)> m_failQuery;
    TwCache* m_cache = nullptr;
    std::unique_ptr<PendingPage> m_page;
    QQueue<std::function<void()>> m_jobs;
    QQueue<std::function<void()>> m_heldWrites;
    bool m_running = false;
    bool m_draining = false;
    bool m_stopped = false;
};

} // namespace Tw

#endif // TW_RESULTQUEUE_H
