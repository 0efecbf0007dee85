#include "client/twitter_p.h"

#include "api/mediauploader.h"
#include "api/operationcatalogue.h"
#include "api/twitterapi_p.h"
#include "api/twitterapiop.h"
#include "cache/cachetransaction.h"
#include "cache/twcache_p.h"
#include "client/homecatchup.h"
#include "client/streamkeeper.h"
#include "client/upkeeprun.h"
#include "foundation/cachelocation.h"
#include "transport/twitterconnect_p.h"

#include "twcache.h"
#include "twitterapi.h"
#include "twlogger.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QLocale>
#include <QtCore/QPointer>
#include <QtCore/QSignalBlocker>
#include <QtCore/QTimer>

#include <type_traits>

namespace Tw {

namespace {

    // The result signal and the handler of each catalogue line, as written there.
    struct RouteLine {
        const char* signal;
        const char* handler;
    };
#define QN_ROUTE_TEXT(Name, Verb, Path, Requires, Signal, Args, Kind, Handler)                     \
    { #Signal, #Handler },
    constexpr RouteLine routeLines[] = { QN_OPERATIONS(QN_ROUTE_TEXT) };
#undef QN_ROUTE_TEXT
    constexpr int routeLineCount = sizeof(routeLines) / sizeof(routeLines[0]);

    constexpr bool sameText(const char* a, const char* b)
    {
        for (; *a && *a == *b; ++a, ++b) { }
        return *a == *b;
    }

    // The first catalogue line with the signal of line \a line.
    constexpr int firstLineOfSignal(int line)
    {
        int first = 0;
        while (!sameText(routeLines[first].signal, routeLines[line].signal))
            ++first;
        return first;
    }

    // Whether the lines sharing a signal all name the handler of its first line: the signal
    // is connected once, to that handler.
    constexpr bool handlersAgree()
    {
        for (int line = 0; line < routeLineCount; ++line) {
            if (!sameText(routeLines[firstLineOfSignal(line)].handler, routeLines[line].handler))
                return false;
        }
        return true;
    }
    static_assert(handlersAgree(), "operations sharing a result signal must name the same handler");

} // namespace

TwitterPrivate::TwitterPrivate(const QString& accessToken, const QString& accessTokenSecret,
    const QString& accountTag, const QString& screenName, const QString& consumerKey,
    const QString& consumerSecret)
    : anonymous(accessToken.isEmpty() || accessTokenSecret.isEmpty())
    , accountTag(accountTag)
    , screenName(screenName)
    , consumerSecret(consumerSecret)
{
    TwLogger logger(Q_FUNC_INFO);
    // A child, so that it moves to another thread with the client.
    api = new TwitterApi(
        accessToken, accessTokenSecret, consumerKey, consumerSecret, accountTag, this);
    streams = new StreamKeeper(api, this);
    catchUp = new HomeCatchUp(api, this);
    connect(streams, &StreamKeeper::reconnected, catchUp, &HomeCatchUp::start);
    uploads = new MediaUploader(&TwitterApiPrivate::get(api)->connection, accessToken,
        accessTokenSecret, consumerKey, consumerSecret, this);
}

TwitterPrivate::~TwitterPrivate()
{
    TwLogger logger(Q_FUNC_INFO);
    detach();
    // The helpers talk to the API object; they go before it.
    delete catchUp;
    catchUp = nullptr;
    delete streams;
    streams = nullptr;
    delete api;
    api = nullptr;
}

void TwitterPrivate::detach()
{
    if (m_detached)
        return;
    // A compaction stops at once (it starts over with the next upkeep), so that what the
    // client received can be written now rather than after the compaction.
    stopUpkeep();
    // Stream messages that arrived but wait for their batch join the queue first.
    m_draining = true;
    TwitterConnectPrivate::get(&TwitterApiPrivate::get(api)->connection)->deliverBufferedStream();
    m_detached = true;
    drain();
    // The helpers may still be on the stack (a stream state being told): they stay until
    // this half goes, but without the cache.
    if (catchUp)
        catchUp->setCache(nullptr);
    delete cache;
    cache = nullptr;
}

void TwitterPrivate::drain()
{
    // Everything received is stored, but no signal reaches the application any more: it
    // is destroying the client.
    m_draining = true;
    const QSignalBlocker silence(q);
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

bool TwitterPrivate::init()
{
    TwLogger logger(Q_FUNC_INFO);
    // A second call on a ready client must not build a second cache or connect every
    // handler twice (each result would then be delivered twice).
    if (cache && cache->isInitialized())
        return true;

    // A cache left by a failed attempt is unusable: try again with a fresh one. Without a
    // usable directory the new cache stays closed, as when it fails to open: cache-first
    // operations answer Unavailable and network operations still run.
    stopUpkeep();
    delete cache;
    cacheDir = usableCacheDirectory();
    media.setCacheDir(cacheDir);
    cache = new TwCache(cacheDir, this);
    bool opened = false;
    if (!cacheDir.isEmpty()) {
        opened = cache->init(accountTag, screenName, consumerSecret);
        if (!opened && TwLogger::s_logLevel > 1)
            TwLogger::logMessage(QtCriticalMsg, cache->lastErrorDescription());
    }
    catchUp->setCache(cache);

    // Network requests work without a cache, so their results must still be delivered.
    connectApi();
    return opened;
}

QString TwitterPrivate::usableCacheDirectory() const
{
    const QString dir = CacheLocation::twitterDirectory();
    if (dir.isEmpty()) {
        if (TwLogger::s_logLevel > 1)
            TwLogger::logMessage(QtCriticalMsg, CacheLocation::missingReason());
        return QString();
    }
    if (!QDir(dir).exists() && !QDir().mkpath(dir)) {
        if (TwLogger::s_logLevel > 1)
            TwLogger::logMessage(
                QtCriticalMsg, QStringLiteral("Cannot create directory: %1").arg(dir));
        return QString();
    }
    return dir;
}

template <typename... SignalArgs, typename... SlotArgs>
void TwitterPrivate::route(
    void (TwitterApi::*signal)(SignalArgs...), void (TwitterPrivate::*slot)(SlotArgs...))
{
    // Every result goes through the queue of the account, so that none overtakes a page
    // still being stored.
    connect(api, signal, this, [this, slot](SignalArgs... args) {
        if (!m_detached)
            enqueue([this, slot, args...] { (this->*slot)(args...); });
    });
}

void TwitterPrivate::connectApi()
{
    if (m_connected)
        return;
    m_connected = true;

    route(&TwitterApi::networkRequestError, &TwitterPrivate::onNetworkRequestError);
    // Each result signal of the catalogue once, to the handler its lines name.
    const auto routeLine = [this](int line, auto signal, auto handler) {
        if constexpr (!std::is_null_pointer<decltype(signal)>::value) {
            if (firstLineOfSignal(line) == line)
                route(signal, handler);
        }
    };
#define QN_ROUTE_LINE(Name, Verb, Path, Requires, Signal, Args, Kind, Handler)                     \
    routeLine(TwitterApiOp::Name - 1, Signal, Handler);
    QN_OPERATIONS(QN_ROUTE_LINE)
#undef QN_ROUTE_LINE
    route(&TwitterApi::streamObjectReceived, &TwitterPrivate::onStreamObjectReceived);
}

QDateTime TwitterPrivate::convertDateTime(const QString& text, bool rfc822) const
{
    TwLogger logger(Q_FUNC_INFO);
    // The text is UTC: the date and the clock time are read apart and joined as UTC. Read
    // as one local time, an hour that the local clock skips (the daylight-saving gap)
    // would not exist.
    const QStringList parts = text.split(QLatin1Char(' '));
    if (parts.size() != 6 || parts.at(rfc822 ? 5 : 4) != QLatin1String("+0000"))
        return QDateTime();
    const QString dateText = rfc822
        ? QStringList(parts.mid(0, 4)).join(QLatin1Char(' '))
        : QStringList { parts.at(0), parts.at(1), parts.at(2), parts.at(5) }.join(QLatin1Char(' '));
    const QDate date
        = QLocale(QStringLiteral("en_US"))
              .toDate(dateText,
                  rfc822 ? QStringLiteral("ddd, dd MMM yyyy") : QStringLiteral("ddd MMM dd yyyy"));
    const QTime time = QTime::fromString(parts.at(rfc822 ? 4 : 3), QStringLiteral("hh:mm:ss"));
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time, Qt::UTC).toLocalTime();
}

QString TwitterPrivate::getCacheProfileImage(const QString& userKey, const QString& size) const
{
    return media.getCacheProfileImage(userKey, size);
}

void TwitterPrivate::setMask(const QImage& image)
{
    media.setMask(image);
}

void TwitterPrivate::cleanOldProfileImages()
{
    // Without a cache directory the paths would be taken from the file system's root.
    if (!cacheDir.isEmpty())
        media.cleanOldProfileImages();
}

void TwitterPrivate::cleanOldThumbnails()
{
    if (!cacheDir.isEmpty())
        media.cleanOldThumbnails();
}

void TwitterPrivate::clearDirectory(const QString& path)
{
    MediaFileStore::clearDirectory(path);
}

void TwitterPrivate::startUpkeep(const QDate& cutOff)
{
    if (upkeepRun || m_detached)
        return;
    upkeepRun = new UpkeepRun(cache, cutOff, this);
    // Results and the application's writes wait while the file is compacted on the other
    // thread, then go on in order. Queued: the run is never on the stack of a result's
    // signal, so the application may stop it (or destroy the client) in its handler.
    connect(upkeepRun, &UpkeepRun::compacted, this, &TwitterPrivate::resumeAfterCompaction,
        Qt::QueuedConnection);
    connect(upkeepRun, &UpkeepRun::finished, this, [this] {
        upkeepRun->deleteLater();
        upkeepRun = nullptr;
    });
    upkeepRun->start();
}

void TwitterPrivate::stopUpkeep()
{
    if (!upkeepRun)
        return;
    const bool held = upkeepRun->isCompacting();
    // The compaction is interrupted, not waited for.
    delete upkeepRun;
    upkeepRun = nullptr;
    // Results held back during a compaction go on with the next turn.
    if (held && !m_detached)
        QTimer::singleShot(0, this, &TwitterPrivate::resumeAfterCompaction);
}

void TwitterPrivate::resumeAfterCompaction()
{
    if (isCompacting() || m_detached)
        return;
    while (!m_heldWrites.isEmpty())
        m_heldWrites.dequeue()();
    // A page interrupted by the compaction goes on before the results behind it.
    if (m_page)
        QTimer::singleShot(0, this, &TwitterPrivate::storeNextSlice);
    else
        runJobs();
}

bool TwitterPrivate::isCompacting() const
{
    return upkeepRun && upkeepRun->isCompacting();
}

void TwitterPrivate::writeCache(std::function<void()> write)
{
    if (isCompacting())
        m_heldWrites.enqueue(std::move(write));
    else
        write();
}

void TwitterPrivate::relayStreamState(Twitter::StreamState state, const QVariantMap& reason)
{
    if (m_detached)
        return;
    ++m_relaying;
    emit q->streamStateChanged(state, reason);
    --m_relaying;
}

void TwitterPrivate::enqueue(std::function<void()> job)
{
    m_jobs.enqueue(std::move(job));
    runJobs();
}

void TwitterPrivate::runJobs()
{
    // A job that arrives while one runs (from an application's signal handler) is taken
    // by the loop below, after the running one.
    if (m_runningJobs)
        return;
    if (m_draining)
        return;
    m_runningJobs = true;
    QPointer<TwitterPrivate> alive(this);
    while (!m_page && !isCompacting() && !m_jobs.isEmpty()) {
        const std::function<void()> job = m_jobs.dequeue();
        job();
        // A signal handler may have destroyed the client: its results are stored, and
        // this half goes with the next turn of the event loop.
        if (!alive || m_detached)
            return;
    }
    m_runningJobs = false;
}

void TwitterPrivate::storeTimeline(const QVariantList& tweets, TimelineType::TimelineType type,
    const QMap<QString, QString>& args, int queryId, std::function<void()> then)
{
    const quint64 failures = TwCachePrivate::get(cache)->failures;
    m_page.reset(new PendingPage { tweets, type, args, queryId, failures, 0, std::move(then) });
    if (tweets.size() > TweetsStoredAtOnce && !m_draining) {
        QTimer::singleShot(0, this, &TwitterPrivate::storeNextSlice);
        return;
    }
    // A small page is one transaction of the timeline store.
    m_page->next = tweets.size();
    cache->updateTimeline(tweets, type, args);
    completePage(false);
}

void TwitterPrivate::storeNextSlice()
{
    TwLogger logger(Q_FUNC_INFO);
    // The compaction holds the write lock: the slices go on once it has ended.
    if (!m_page || isCompacting() || m_detached)
        return;
    storeSlice(false);
    if (m_page->next < m_page->tweets.size()) {
        QTimer::singleShot(0, this, &TwitterPrivate::storeNextSlice);
        return;
    }
    completePage(true);
    runJobs();
}

void TwitterPrivate::completePage(bool sliced)
{
    // The signal goes out only now that the cache holds the whole page, ahead of every
    // result that arrived meanwhile. A page the open cache failed to hold in part ends
    // its query with the cause instead: the application must not take it as stored.
    const bool open = cache->isInitialized();
    const quint64 failuresBefore = m_page->failures;
    const int queryId = m_page->queryId;
    std::function<void()> then = std::move(m_page->then);
    if (sliced)
        finishPage();
    else
        m_page.reset();
    if (open && TwCachePrivate::get(cache)->failures != failuresBefore) {
        const QVariantMap error = storeFailure();
        m_jobs.prepend([this, queryId, error] { onNetworkRequestError(queryId, error); });
    } else {
        m_jobs.prepend(std::move(then));
    }
}

QVariantMap TwitterPrivate::storeFailure() const
{
    const QString why = cache->lastErrorDescription();
    if (TwLogger::s_logLevel > 1)
        TwLogger::logMessage(
            QtCriticalMsg, QStringLiteral("The cache could not store a page: ") + why);
    QVariantMap error;
    error.insert(
        QStringLiteral("error"), QStringLiteral("The cache could not store the result: ") + why);
    error.insert(QStringLiteral("cacheError"), why);
    return error;
}

void TwitterPrivate::storeSlice(bool whole)
{
    // The tweets themselves are most of the work; each slice is one transaction.
    TwCachePrivate* store = TwCachePrivate::get(cache);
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

void TwitterPrivate::finishPage()
{
    // Only the timeline's entries are left to write: a few milliseconds for any page.
    TwCachePrivate::get(cache)->timelines.updateTimeline(
        m_page->tweets, m_page->type, m_page->args, true);
    m_page.reset();
}

QVariantList TwitterPrivate::convertRetweetedByMeList(const QVariantList& list)
{
    QVariantList result = list;
    for (const QVariant& item : list) {
        const QVariantMap tweet = item.toMap();
        if (tweet.value(QStringLiteral("retweet_count")).toInt() == 0
            || tweet.value(QStringLiteral("retweeted_status")).toMap().isEmpty())
            result.removeOne(item);
    }
    return result;
}

} // namespace Tw
