#include "client/resultqueue.h"

#include "cache/cachetransaction.h"
#include "cache/twcache_p.h"
#include "foundation/errorrecord.h"

#include "twcache.h"
#include "twlogger.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

namespace Tw {

struct ResultQueue::PendingPage {
    QVariantList tweets;
    TimelineType::TimelineType type;
    QMap<QString, QString> args;
    int queryId = -1;
    //! The cache's failure count when the page began.
    quint64 failures = 0;
    int next = 0;
    std::function<void()> then;
};

ResultQueue::ResultQueue(std::function<bool()> compacting,
    std::function<void(int, const QVariantMap&)> failQuery, QObject* parent)
    : QObject(parent)
    , m_compacting(std::move(compacting))
    , m_failQuery(std::move(failQuery))
{
}

ResultQueue::~ResultQueue() = default;

void ResultQueue::drain()
{
    m_draining = true;
    m_heldWrites.clear();
    if (m_page) {
        storeSlice(true);
        finishPage();
    }
    while (!m_jobs.isEmpty()) {
        const std::function<void()> job = m_jobs.dequeue();
        job();
    }
}

void ResultQueue::resume()
{
    while (!m_heldWrites.isEmpty())
        m_heldWrites.dequeue()();
    // A page interrupted by the compaction goes on before the results behind it.
    if (m_page)
        QTimer::singleShot(0, this, &ResultQueue::storeNextSlice);
    else
        runJobs();
}

void ResultQueue::writeCache(std::function<void()> write)
{
    if (m_compacting())
        m_heldWrites.enqueue(std::move(write));
    else
        write();
}

void ResultQueue::enqueue(std::function<void()> job)
{
    m_jobs.enqueue(std::move(job));
    runJobs();
}

void ResultQueue::runJobs()
{
    // A job that arrives while one runs (from an application's signal handler) is taken
    // by the loop below, after the running one.
    if (m_running)
        return;
    if (m_draining)
        return;
    m_running = true;
    QPointer<ResultQueue> alive(this);
    while (!m_page && !m_compacting() && !m_jobs.isEmpty()) {
        const std::function<void()> job = m_jobs.dequeue();
        job();
        // A signal handler may have destroyed the client: its results are stored, and
        // the queue goes with the next turn of the event loop.
        if (!alive || m_stopped)
            return;
    }
    m_running = false;
}

void ResultQueue::storeTimeline(const QVariantList& tweets, TimelineType::TimelineType type,
    const QMap<QString, QString>& args, int queryId, std::function<void()> then)
{
    const quint64 failures = TwCachePrivate::get(m_cache)->failures;
    m_page.reset(new PendingPage { tweets, type, args, queryId, failures, 0, std::move(then) });
    if (tweets.size() > TweetsStoredAtOnce && !m_draining) {
        QTimer::singleShot(0, this, &ResultQueue::storeNextSlice);
        return;
    }
    // A small page is one transaction of the timeline store.
    m_page->next = tweets.size();
    m_cache->updateTimeline(tweets, type, args);
    completePage(false);
}

void ResultQueue::storeNextSlice()
{
    TwLogger logger(Q_FUNC_INFO);
    // The compaction holds the write lock: the slices go on once it has ended.
    if (!m_page || m_compacting() || m_stopped)
        return;
    storeSlice(false);
    if (m_page->next < m_page->tweets.size()) {
        QTimer::singleShot(0, this, &ResultQueue::storeNextSlice);
        return;
    }
    completePage(true);
    runJobs();
}

void ResultQueue::completePage(bool sliced)
{
    // The signal goes out only now that the cache holds the whole page, ahead of every
    // result that arrived meanwhile. A page the open cache failed to hold in part ends
    // its query with the cause instead: the application must not take it as stored.
    const bool open = m_cache->isInitialized();
    const quint64 failuresBefore = m_page->failures;
    const int queryId = m_page->queryId;
    std::function<void()> then = std::move(m_page->then);
    if (sliced)
        finishPage();
    else
        m_page.reset();
    if (open && TwCachePrivate::get(m_cache)->failures != failuresBefore) {
        const QVariantMap error = storeFailure();
        m_jobs.prepend([this, queryId, error] { m_failQuery(queryId, error); });
    } else {
        m_jobs.prepend(std::move(then));
    }
}

QVariantMap ResultQueue::storeFailure() const
{
    const QString why = m_cache->lastErrorDescription();
    if (TwLogger::s_logLevel > 1)
        TwLogger::logMessage(
            QtCriticalMsg, QStringLiteral("The cache could not store a page: ") + why);
    return ErrorRecord()
        .setError(QStringLiteral("The cache could not store the result: ") + why)
        .set(ErrorRecord::CacheError, why)
        .toMap();
}

void ResultQueue::storeSlice(bool whole)
{
    // The tweets themselves are most of the work; each slice is one transaction.
    TwCachePrivate* store = TwCachePrivate::get(m_cache);
    CacheTransaction transaction(store);
    QElapsedTimer clock;
    clock.start();
    const QVariantList& tweets = m_page->tweets;
    while (m_page->next < tweets.size()) {
        store->tweets.updateTweet(tweets.at(m_page->next).toMap(), false);
        ++m_page->next;
        if (!whole && clock.elapsed() >= SliceMilliseconds)
            break;
    }
}

void ResultQueue::finishPage()
{
    // Only the timeline's entries are left to write: a few milliseconds for any page.
    TwCachePrivate::get(m_cache)->timelines.updateTimeline(
        m_page->tweets, m_page->type, m_page->args, true);
    m_page.reset();
}

} // namespace Tw
