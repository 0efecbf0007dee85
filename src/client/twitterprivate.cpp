#include "client/twitter_p.h"

#include "api/mediauploader.h"
#include "api/operationcatalogue.h"
#include "api/twitterapi_p.h"
#include "api/twitterapiop.h"
#include "client/homecatchup.h"
#include "client/resultqueue.h"
#include "client/resultroutes.h"
#include "client/streamkeeper.h"
#include "client/upkeeprun.h"
#include "foundation/cachelocation.h"
#include "foundation/errorrecord.h"
#include "foundation/servicedate.h"
#include "transport/twitterconnect_p.h"

#include "twcache.h"
#include "twitterapi.h"
#include "twlogger.h"

#include <QtCore/QDir>
#include <QtCore/QSignalBlocker>
#include <QtCore/QTimer>

#include <type_traits>

namespace Tw {

namespace {

    // Whether the client handles the result signal \a Signal of a catalogue line: a line
    // whose signal has no route does not compile.
    // Decided by the type of the route's handler, not its value: comparing a member
    // function pointer is no constant expression under every compiler's instrumentation.
    template <auto Signal> constexpr bool routed()
    {
        if constexpr (std::is_null_pointer<decltype(Signal)>::value)
            return true;
        else
            return std::is_member_function_pointer<
                std::remove_cv_t<decltype(ResultRoute<Signal>::handler)>>::value;
    }
#define QN_CHECK_ROUTE(Name, Verb, Path, Requires, Access, Signal, Args, Kind, Call)               \
    static_assert(routed<Signal>(), #Name ": the client has no handler of its result signal");
    QN_OPERATIONS(QN_CHECK_ROUTE)
#undef QN_CHECK_ROUTE

} // namespace

TwitterPrivate::TwitterPrivate(const QString& accessToken, const QString& accessTokenSecret,
    const QString& accountTag, const QString& screenName, const QString& consumerKey,
    const QString& consumerSecret)
    : anonymous(accessToken.isEmpty() || accessTokenSecret.isEmpty())
    , accountTag(accountTag)
    , screenName(screenName)
    , consumerSecret(consumerSecret)
    , handlers(this)
{
    TwLogger logger(Q_FUNC_INFO);
    // A child, so that it moves to another thread with the client.
    api = new TwitterApi(
        accessToken, accessTokenSecret, consumerKey, consumerSecret, accountTag, this);
    results = new ResultQueue([this] { return isCompacting(); },
        [this](int queryId, const QVariantMap& error) {
            handlers.onNetworkRequestError(queryId, error);
        },
        this);
    streams = new StreamKeeper(api, this);
    filterStreams = new StreamKeeper(api, this, StreamKeeper::Filter);
    sampleStreams = new StreamKeeper(api, this, StreamKeeper::Sample);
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
    delete filterStreams;
    filterStreams = nullptr;
    delete sampleStreams;
    sampleStreams = nullptr;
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
    results->hold();
    TwitterConnectPrivate::get(&TwitterApiPrivate::get(api)->connection)
        ->userStream->deliverBuffered();
    m_detached = true;
    results->stop();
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
    const QSignalBlocker silence(q);
    results->drain();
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
    results->setCache(cache);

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
    void (TwitterApi::*signal)(SignalArgs...), void (ResultHandlers::*handler)(SlotArgs...))
{
    // Every result goes through the queue of the account, so that none overtakes a page
    // still being stored.
    connect(api, signal, this, [this, handler](SignalArgs... args) {
        if (!m_detached)
            results->enqueue([this, handler, args...] { (handlers.*handler)(args...); });
    });
}

void TwitterPrivate::connectApi()
{
    if (m_connected)
        return;
    m_connected = true;

#define QN_CONNECT_ROUTE(Signal, Handler)                                                          \
    route(&TwitterApi::Signal, ResultRoute<&TwitterApi::Signal>::handler);
    QN_RESULT_ROUTES(QN_CONNECT_ROUTE)
#undef QN_CONNECT_ROUTE
    // Public stream objects touch no cache: they go out as they come.
    connect(api, &TwitterApi::publicStreamObjectReceived, this,
        [this](int queryId, StreamObjectType::StreamObjectType type, const QVariantList& data) {
            if (!m_detached)
                emit q->publicStreamObject(queryId, type, data);
        });
}

QDateTime TwitterPrivate::convertDateTime(const QString& text, bool rfc822) const
{
    TwLogger logger(Q_FUNC_INFO);
    const QDateTime utc
        = ServiceDate::parse(text, rfc822 ? ServiceDate::Rfc822 : ServiceDate::Tweet);
    return utc.isValid() ? utc.toLocalTime() : QDateTime();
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
    results->resume();
}

bool TwitterPrivate::isCompacting() const
{
    return upkeepRun && upkeepRun->isCompacting();
}

void TwitterPrivate::relayStreamState(Twitter::StreamState state, const QVariantMap& reason)
{
    if (m_detached)
        return;
    ++m_relaying;
    emit q->streamStateChanged(state, reason);
    --m_relaying;
}

} // namespace Tw
