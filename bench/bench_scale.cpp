// How the library behaves as the cache grows: caches of 1,000 and 50,000 stored tweets by
// default (QN_SCALE_SIZES="1000,50000,200000" adds more; bench/run.sh --large sets it), and
// every row measured at every size, with the ratio of the largest size to the smallest.
//
// Two kinds of rows:
// - "_ms" rows are the median wall time of one operation;
// - "_stall" rows are the longest gap between two turns of the owning thread's event loop
//   while the work runs (a zero-interval timer notes every turn), reported as the
//   iteration time, so the median stall is what the summary shows. The gap is measured in
//   processor time of the owning thread, so that other programs loading the machine do not
//   count as stalls; the wall-clock gap is printed beside it ("wall_stall_ms").
// Stream messages and pages go through the whole library: the transport against the
// in-process local service over loopback HTTP, the API layer, the result handlers and the
// cache. Peak memory (maximum resident set) is printed with the summary.
//
// On a virtual machine the host sometimes takes the processor away from a thread for tens
// of milliseconds, and the thread's processor clock counts that pause as the thread's own.
// So that such pauses can be told from the library's work, the summary also prints:
// - each row's best run of the repetitions (a pause hits runs at random, the library's own
//   long work hits every run);
// - how often each stall row went more than 16 ms without a turn, per second, beside the
//   same rate for a row that runs nothing but 0.05 ms events ("machine_noise_stall");
// - for the upkeep, each step's least time over the runs, the longest of those (the runs
//   work on copies of one file and take the same steps).

#include "benchreport.h"
#include "scalebench_data.h"

#include "client/twitter_p.h"
#include "client/upkeeprun.h"
#include "localservice.h"
#include "twcache.h"
#include "twitter.h"
#include "twitterapi.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>

using namespace scalebench;

namespace {

double peakRssMb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// Processor time of the calling thread.
qint64 threadNanoseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// The application, noting the longest single event it handled (in processor time of the
// thread) and what received it, so that a stall can be traced to its work.
class TimedApplication : public QCoreApplication {
public:
    using QCoreApplication::QCoreApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        // Events of the local service's thread pass through here too: only the owning
        // thread's are timed, and only they may touch the depth.
        if (QThread::currentThread() != thread())
            return QCoreApplication::notify(receiver, event);
        if (m_depth++ > 0) {
            const bool handled = QCoreApplication::notify(receiver, event);
            --m_depth;
            return handled;
        }
        const qint64 start = threadNanoseconds();
        const QString name = QString::fromLatin1(receiver->metaObject()->className());
        const int type = event->type();
        const bool handled = QCoreApplication::notify(receiver, event);
        const qint64 spent = threadNanoseconds() - start;
        --m_depth;
        if (spent > longest) {
            longest = spent;
            longestWhat = name + QStringLiteral(" event ") + QString::number(type);
        }
        return handled;
    }
    void resetLongest()
    {
        longest = 0;
        longestWhat.clear();
    }
    qint64 longest = 0;
    QString longestWhat;

private:
    int m_depth = 0;
};

// Notes the longest gap between two turns of the event loop, in processor time of the
// thread and in wall-clock time.
class StallWatch {
public:
    StallWatch()
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        if (auto* timed = dynamic_cast<TimedApplication*>(QCoreApplication::instance()))
            timed->resetLongest();
        m_longest = m_longestWall = 0;
        m_overBudget = 0;
        m_last = threadNanoseconds();
        m_clock.start();
        m_run.start();
        m_timer.start();
    }
    //! The longest gap in processor time, in seconds.
    double stop()
    {
        tick();
        m_timer.stop();
        return m_longest / 1e9;
    }
    //! Counters beside the stall: the longest wall-clock gap, and how many gaps per second
    //! of the run were longer than a frame (16 ms), to hold against the machine's own rate.
    void report(benchmark::State& state) const
    {
        state.counters["wall_stall_ms"] = m_longestWall / 1e6;
        state.counters["over16_per_s"] = m_overBudget * 1000.0 / qMax<qint64>(1, m_run.elapsed());
    }
    //! Prints what received the longest event since start().
    static void tellLongestEvent(const char* row)
    {
        if (auto* timed = dynamic_cast<TimedApplication*>(QCoreApplication::instance()))
            std::fprintf(stderr, "%s: longest event %.1f ms: %s\n", row, timed->longest / 1e6,
                qPrintable(timed->longestWhat));
    }

    void tick()
    {
        const qint64 now = threadNanoseconds();
        if (now - m_last > FrameNanoseconds)
            ++m_overBudget;
        m_longest = qMax(m_longest, now - m_last);
        m_last = now;
        m_longestWall = qMax(m_longestWall, m_clock.nsecsElapsed());
        m_clock.restart();
    }

private:
    static constexpr qint64 FrameNanoseconds = 16000000;
    QTimer m_timer;
    QElapsedTimer m_clock;
    QElapsedTimer m_run;
    int m_overBudget = 0;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    qint64 m_longestWall = 0;
};

// Turns the event loop until \a done, or fails after a minute.
bool spinUntil(const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

// The cache files of one size: the filled one, and the same with half of its tweets and
// users last touched ten days ago (for the upkeep), once as a file that an earlier upkeep
// has compacted and set up for giving free pages back step by step, once as it was filled.
struct SizeFiles {
    QString filled;
    QString aged;
    QString agedFirst;
    int pages = 0;
};

struct Environment {
    QTemporaryDir dir;
    LocalService service;
    std::map<int, SizeFiles> sizes;
    TimedApplication* app = nullptr;
    int runs = 0;

    Environment()
    {
        static int argc = 1;
        static char name[] = "bench_scale";
        static char* argv[] = { name, nullptr };
        app = new TimedApplication(argc, argv);
        if (!service.start())
            qFatal("local service: %s", qPrintable(service.errorString()));
        service.setKeepAliveInterval(0);
        service.exportEnvironment(false);
    }

    QString dbName() const
    {
        return QStringLiteral("/twcache") + LocalService::accountId() + QStringLiteral(".db");
    }

    const SizeFiles& files(int tweets)
    {
        auto found = sizes.find(tweets);
        if (found != sizes.end())
            return found->second;
        SizeFiles f;
        const QString sub = dir.path() + "/template" + QString::number(tweets);
        QDir().mkpath(sub);
        f.filled = sub + dbName();
        f.pages = (tweets + kPageSize - 1) / kPageSize;
        {
            TwCache cache(sub);
            if (!cache.init(LocalService::accountId(), LocalService::screenName(),
                    LocalService::consumerSecret()))
                qFatal("cannot open the template cache");
            UserIds users;
            for (int p = 0; p < f.pages; ++p)
                if (cache.updateTimeline(uniquePage(p, &users), TimelineType::HomeTimeline, {})
                    != TwCache::Updated)
                    qFatal("cannot fill the template cache");
        }
        f.aged = sub + "/aged.db";
        f.agedFirst = sub + "/agedfirst.db";
        QFile::copy(f.filled, f.agedFirst);
        QFile::copy(f.filled, f.aged);
        for (const QString& file : { f.aged, f.agedFirst }) {
            cachebench::RawSqlite raw(file);
            if (file == f.agedFirst) {
                // A file as earlier versions left it: a rollback journal and no stepwise
                // page return, which the first upkeep sets up by a whole compaction.
                raw.run("PRAGMA journal_mode = DELETE", {}, nullptr);
                raw.run("PRAGMA auto_vacuum = NONE", {}, nullptr);
                raw.run("VACUUM", {}, nullptr);
            }
            raw.run("UPDATE tweet SET modified_date = modified_date - 10 WHERE rowid % 2 = 0", {},
                nullptr);
            raw.run("UPDATE user SET modified_date = modified_date - 10 WHERE rowid % 2 = 0", {},
                nullptr);
        }
        std::fprintf(stderr, "filled %d tweets (%d pages); peak memory %.0f MB\n", tweets, f.pages,
            peakRssMb());
        return sizes.emplace(tweets, f).first->second;
    }

    // A facade of the account over a copy of \a file, in a directory of its own.
    std::unique_ptr<Tw::Twitter> client(const QString& file)
    {
        const QString home = dir.path() + "/run" + QString::number(++runs);
        const QString cacheDir = home + "/data/twitter";
        QDir().mkpath(cacheDir);
        QFile::copy(file, cacheDir + dbName());
        qputenv("XDG_CACHE_HOME", QFile::encodeName(home));
        std::unique_ptr<Tw::Twitter> twitter(
            new Tw::Twitter(LocalService::accessToken(), LocalService::accessTokenSecret(),
                LocalService::accountId(), LocalService::screenName(), LocalService::consumerKey(),
                LocalService::consumerSecret()));
        if (!twitter->init())
            qFatal("the facade does not open its cache");
        return twitter;
    }
};

Environment& env()
{
    static Environment e;
    return e;
}

// A stored tweet: entry \a n of all stored home-timeline entries, spread over the pages.
QString storedTweet(const SizeFiles& f, int n)
{
    const int page = (n * 7919) % f.pages;
    return tweetIdOf(page, (n / f.pages) % kPageSize, false);
}

// Ids newer than everything stored.
qint64 g_freshId = kTweetBase + 900000000000000LL;
QString freshId()
{
    return QString::number(++g_freshId);
}

void deliver(Tw::Twitter* twitter, const QByteArray& json)
{
    Tw::TwitterApi* api = Tw::TwitterPrivate::get(twitter)->api;
    QMetaObject::invokeMethod(api, "onStreamResponse", Qt::DirectConnection,
        Q_ARG(QByteArray, json + "\r\n"), Q_ARG(int, 1));
}

// A retweet of a stored tweet, the stream object handed to the API layer as the
// transport would, cache work included.
void streamRetweet(benchmark::State& state, int size)
{
    const SizeFiles& f = env().files(size);
    auto twitter = env().client(f.filled);
    int n = 0;
    for (auto _ : state)
        deliver(twitter.get(), retweetJson(freshId(), storedTweet(f, n++), "4000000001"));
}

void streamDelete(benchmark::State& state, int size)
{
    const SizeFiles& f = env().files(size);
    auto twitter = env().client(f.filled);
    int n = 0;
    for (auto _ : state)
        deliver(twitter.get(), deleteJson(storedTweet(f, n++)));
}

// Opens the user stream and waits until it delivered its friends list.
bool openStream(Tw::Twitter* twitter)
{
    int friends = 0;
    auto c = QObject::connect(twitter, &Tw::Twitter::streamObject,
        [&](StreamObjectType::StreamObjectType type, const QVariantList&) {
            friends += type == StreamObjectType::Friends;
        });
    int id = -1;
    const bool ok = twitter->startStreaming({}, &id) == Tw::Twitter::Ok
        && spinUntil([&] { return friends > 0; });
    QObject::disconnect(c);
    return ok;
}

// 2,000 stream messages (new tweets, retweets and delete notices of stored tweets); the
// last one is a new tweet whose id is written to \a last.
QByteArray backlogBurst(const SizeFiles& f, int* n, QString* last)
{
    QByteArray burst;
    for (int i = 0; i < 1999; ++i) {
        const int kind = i % 4;
        if (kind == 0)
            burst += frame(deleteJson(storedTweet(f, (*n)++)));
        else if (kind == 1)
            burst += frame(retweetJson(freshId(), storedTweet(f, (*n)++), "4000000001"));
        else
            burst += frame(tweetJson(freshId(), "4000000002"));
    }
    *last = freshId();
    burst += frame(tweetJson(*last, "4000000002"));
    return burst;
}

// 2,000 messages sent in one burst; the stall is the longest event until the last one
// reached the application.
void streamBacklog(benchmark::State& state, int size)
{
    const SizeFiles& f = env().files(size);
    auto twitter = env().client(f.filled);
    if (!openStream(twitter.get())) {
        state.SkipWithError("the stream did not open");
        return;
    }
    int n = 0;
    StallWatch watch;
    for (auto _ : state) {
        QString last;
        const QByteArray burst = backlogBurst(f, &n, &last);
        bool arrived = false;
        auto c = QObject::connect(twitter.get(), &Tw::Twitter::streamObject,
            [&](StreamObjectType::StreamObjectType, const QVariantList& data) {
                arrived |= data.value(0).toMap().value("id").toString() == last;
            });
        watch.start();
        QElapsedTimer wall;
        wall.start();
        env().service.streamSend(burst);
        const bool ok = spinUntil([&] { return arrived; });
        state.counters["msgs_per_s"] = 2000 * 1000.0 / qMax<qint64>(1, wall.elapsed());
        state.SetIterationTime(watch.stop());
        watch.report(state);
        StallWatch::tellLongestEvent("stream backlog");
        QObject::disconnect(c);
        if (!ok) {
            state.SkipWithError("the backlog was not delivered");
            break;
        }
    }
    twitter->stopStreaming();
}

// 2,000 tweets of the world sent at once on the filtered stream, beside the user stream's
// backlog above: they go to the application without the cache, so this is the stream path
// alone (framing, batching, decoding once, delivery). The stall is the longest event until
// the last one reached the application; "msgs_per_s" the rate from sending to that point.
void filterBacklog(benchmark::State& state, int size)
{
    const SizeFiles& f = env().files(size);
    auto twitter = env().client(f.filled);
    bool connected = false;
    auto s = QObject::connect(twitter.get(), &Tw::Twitter::streamStateChanged,
        [&](Tw::Twitter::StreamState st, const QVariantMap& reason) {
            connected |= st == Tw::Twitter::StreamConnected
                && reason.value("stream").toString() == QLatin1String("filter");
        });
    int id = -1;
    if (twitter->startFilterStream({ { "track", "bench" } }, &id) != Tw::Twitter::Ok
        || !spinUntil([&] { return connected; })) {
        state.SkipWithError("the filtered stream did not open");
        return;
    }
    QObject::disconnect(s);
    StallWatch watch;
    for (auto _ : state) {
        QByteArray burst;
        for (int i = 0; i < 1999; ++i)
            burst += frame(tweetJson(freshId(), "4000000002"));
        const QString last = freshId();
        burst += frame(tweetJson(last, "4000000002"));
        bool arrived = false;
        auto c = QObject::connect(twitter.get(), &Tw::Twitter::publicStreamObject,
            [&](int, StreamObjectType::StreamObjectType, const QVariantList& data) {
                arrived |= data.value(0).toMap().value("id").toString() == last;
            });
        watch.start();
        QElapsedTimer wall;
        wall.start();
        env().service.publicStreamSend(burst, "filter");
        const bool ok = spinUntil([&] { return arrived; });
        state.counters["msgs_per_s"] = 2000 * 1000.0 / qMax<qint64>(1, wall.elapsed());
        state.SetIterationTime(watch.stop());
        watch.report(state);
        StallWatch::tellLongestEvent("filtered stream backlog");
        QObject::disconnect(c);
        if (!ok) {
            state.SkipWithError("the backlog was not delivered");
            break;
        }
    }
    twitter->stopFilterStream();
}

// The same burst, after which the service ends the stream: everything arrives at once
// with the end. The stall is the longest event until the end reached the application,
// after the last message; the open stream's row above is its baseline.
void streamBacklogEnd(benchmark::State& state, int size)
{
    const SizeFiles& f = env().files(size);
    auto twitter = env().client(f.filled);
    int n = 0;
    StallWatch watch;
    for (auto _ : state) {
        if (!openStream(twitter.get())) {
            state.SkipWithError("the stream did not open");
            break;
        }
        QString last;
        const QByteArray burst = backlogBurst(f, &n, &last);
        bool arrived = false;
        bool endedAfterLast = false;
        bool ended = false;
        auto c = QObject::connect(twitter.get(), &Tw::Twitter::streamObject,
            [&](StreamObjectType::StreamObjectType, const QVariantList& data) {
                arrived |= data.value(0).toMap().value("id").toString() == last;
            });
        auto e = QObject::connect(twitter.get(), &Tw::Twitter::streamStateChanged,
            [&](Tw::Twitter::StreamState s, const QVariantMap&) {
                if (s != Tw::Twitter::StreamStopped)
                    return;
                ended = true;
                endedAfterLast = arrived;
            });
        watch.start();
        env().service.streamClose(burst);
        const bool ok = spinUntil([&] { return ended; });
        state.SetIterationTime(watch.stop());
        watch.report(state);
        StallWatch::tellLongestEvent("stream backlog, then the end");
        QObject::disconnect(c);
        QObject::disconnect(e);
        if (!ok || !endedAfterLast) {
            state.SkipWithError("the end did not come after the backlog");
            break;
        }
    }
    twitter->stopStreaming();
}

// A 200-tweet home page arrives from the service and is stored; the stall is the longest
// event until timelineUpdated() reached the application.
void homePage(benchmark::State& state, int size)
{
    const SizeFiles& f = env().files(size);
    auto twitter = env().client(f.filled);
    UserIds users;
    int page = f.pages;
    StallWatch watch;
    for (auto _ : state) {
        state.PauseTiming();
        env().service.rawNext(
            "/1.1/statuses/home_timeline.json", pageJson(uniquePage(page++, &users)));
        state.ResumeTiming();
        int queryId = -2;
        bool arrived = false;
        auto c = QObject::connect(twitter.get(), &Tw::Twitter::timelineUpdated,
            [&](TimelineType::TimelineType, const QVariantList& data, int id) {
                arrived |= id == queryId && data.size() == kPageSize;
            });
        watch.start();
        twitter->retrieveTimelineResources(nullptr, &queryId, TimelineType::HomeTimeline,
            { { "count", "200" } }, Tw::Twitter::CacheAndNetwork);
        const bool ok = spinUntil([&] { return arrived; });
        state.SetIterationTime(watch.stop());
        watch.report(state);
        StallWatch::tellLongestEvent("home page");
        QObject::disconnect(c);
        if (!ok) {
            state.SkipWithError("the page was not delivered");
            break;
        }
    }
}

// A 4,000-tweet home page requested as the first upkeep of an earlier file begins its
// whole compaction on the other thread; meanwhile the application reads its home timeline
// from the cache ("read_ms"). The stall is the longest event until timelineUpdated()
// reached the application; a page reported without all of its entries fails the row.
void pageDuringCompaction(benchmark::State& state, int size)
{
    const SizeFiles& f = env().files(size);
    UserIds users;
    int page = f.pages + 1000;
    StallWatch watch;
    for (auto _ : state) {
        state.PauseTiming();
        auto twitter = env().client(f.agedFirst);
        Tw::TwitterPrivate* d = Tw::TwitterPrivate::get(twitter.get());
        QVariantList tweets;
        for (int i = 0; i < 20; ++i)
            tweets += uniquePage(page++, &users);
        env().service.rawNext("/1.1/statuses/home_timeline.json", pageJson(tweets));
        state.ResumeTiming();
        int queryId = -2;
        bool arrived = false;
        bool failed = false;
        auto c = QObject::connect(twitter.get(), &Tw::Twitter::timelineUpdated,
            [&](TimelineType::TimelineType, const QVariantList& data, int id) {
                arrived |= id == queryId && data.size() == tweets.size();
            });
        auto e = QObject::connect(twitter.get(), &Tw::Twitter::networkRequestError,
            [&](int id, const QVariantMap&) { failed |= id == queryId; });
        watch.start();
        twitter->deleteOldStuff();
        spinUntil([&] { return d->isCompacting() || !d->upkeepRun; });
        const bool during = d->isCompacting();
        twitter->retrieveTimelineResources(nullptr, &queryId, TimelineType::HomeTimeline,
            { { "count", "200" } }, Tw::Twitter::CacheAndNetwork);
        QElapsedTimer read;
        read.start();
        QVariantList newest;
        twitter->retrieveTimelineResources(&newest, nullptr, TimelineType::HomeTimeline,
            { { "count", "20" } }, Tw::Twitter::CacheOnly);
        state.counters["read_ms"] = read.nsecsElapsed() / 1e6;
        state.counters["read_during_compaction"] = during ? 1 : 0;
        const bool ok = spinUntil([&] { return arrived || failed; }) && arrived;
        state.SetIterationTime(watch.stop());
        watch.report(state);
        StallWatch::tellLongestEvent("page during compaction");
        QObject::disconnect(c);
        QObject::disconnect(e);
        state.PauseTiming();
        spinUntil([&] { return !d->upkeepRun; });
        twitter.reset();
        state.ResumeTiming();
        if (!ok || newest.size() != 20) {
            state.SkipWithError("the page was not stored whole, or the read failed");
            break;
        }
    }
}

// Opening the cache of the account (file in the page cache).
void openCache(benchmark::State& state, int size)
{
    const SizeFiles& f = env().files(size);
    const QString dir = QFileInfo(f.filled).absolutePath();
    for (auto _ : state) {
        TwCache cache(dir);
        if (!cache.init(LocalService::accountId(), LocalService::screenName(),
                LocalService::consumerSecret()))
            state.SkipWithError("init failed");
    }
}

// The upkeep's steps, timed one by one. Every run of a row works on a copy of the same file
// and so takes the same steps in the same order: a step's least time over the runs is the
// library's own work, without the pauses that the machine put into single runs.
class UpkeepSteps {
public:
    //! Starts timing the steps of a run of \a row.
    static void begin(const std::string& row)
    {
        s_current.clear();
        s_row = row;
        Tw::UpkeepRun::setStepObserver([](int step, bool ended) {
            if (!ended)
                s_started = threadNanoseconds();
            else
                s_current.push_back({ step, threadNanoseconds() - s_started });
        });
    }
    //! Ends the run and keeps each step's least time.
    static void end()
    {
        Tw::UpkeepRun::setStepObserver(nullptr);
        std::vector<qint64>& least = s_least[s_row];
        for (const auto& step : s_current) {
            if (size_t(step.first) >= least.size())
                least.resize(size_t(step.first) + 1, std::numeric_limits<qint64>::max());
            least[size_t(step.first)] = qMin(least[size_t(step.first)], step.second);
        }
    }
    //! By row: the longest of the steps' least times, in ms.
    static std::map<std::string, double> longest()
    {
        std::map<std::string, double> out;
        for (const auto& row : s_least) {
            if (!row.second.empty())
                out[row.first] = *std::max_element(row.second.begin(), row.second.end()) / 1e6;
        }
        return out;
    }

private:
    static inline std::string s_row;
    static inline qint64 s_started = 0;
    static inline std::vector<std::pair<int, qint64>> s_current;
    static inline std::map<std::string, std::vector<qint64>> s_least;
};

// The upkeep call on a cache of which half is older than the cut-off.
void deleteOldStuff(benchmark::State& state, int size, bool first)
{
    const SizeFiles& f = env().files(size);
    StallWatch watch;
    for (auto _ : state) {
        state.PauseTiming();
        auto twitter = env().client(first ? f.agedFirst : f.aged);
        state.ResumeTiming();
        bool called = false;
        UpkeepSteps::begin(
            (first ? "delete_old_first_stall/" : "delete_old_stall/") + std::to_string(size));
        watch.start();
        QTimer::singleShot(0, [&] {
            twitter->deleteOldStuff();
            called = true;
        });
        // Until the work handed to later turns is done too (the upkeep runs as a child
        // object of the client while it lasts).
        QObject* d = Tw::TwitterPrivate::get(twitter.get());
        auto upkeepRunning = [d] {
            for (const QObject* child : d->children())
                if (qstrcmp(child->metaObject()->className(), "Tw::UpkeepRun") == 0)
                    return true;
            return false;
        };
        if (!spinUntil([&] { return called && !upkeepRunning(); }))
            state.SkipWithError("the upkeep did not end");
        state.SetIterationTime(watch.stop());
        UpkeepSteps::end();
        watch.report(state);
        StallWatch::tellLongestEvent("upkeep");
        state.PauseTiming();
        twitter.reset();
        state.ResumeTiming();
    }
}

void deleteOldStuffAgain(benchmark::State& state, int size)
{
    deleteOldStuff(state, size, false);
}

void deleteOldStuffFirst(benchmark::State& state, int size)
{
    deleteOldStuff(state, size, true);
}

// The machine's own stalls, for comparison: the longest event while the owning thread
// does nothing but short events (about 50 microseconds of arithmetic each) for \a ms.
// On a virtual machine the host may take the processor away from the thread in the middle
// of any event; the thread's processor clock goes on counting then, so such a pause looks
// like a stall of whatever work was running. This row shows how long those pauses get.
void machineNoise(benchmark::State& state, int ms)
{
    StallWatch watch;
    for (auto _ : state) {
        QElapsedTimer clock;
        volatile double sink = 0;
        QTimer work;
        work.setInterval(0);
        QObject::connect(&work, &QTimer::timeout, [&] {
            const qint64 until = threadNanoseconds() + 50000;
            while (threadNanoseconds() < until)
                sink = sink + 0.5;
        });
        watch.start();
        clock.start();
        work.start();
        spinUntil([&] { return clock.elapsed() >= ms; });
        work.stop();
        state.SetIterationTime(watch.stop());
        watch.report(state);
    }
}

// Prints every "<row>/<size>" at each size, with the ratio of the largest size to the
// smallest; then every row's best run, the stall rows' rate of gaps over a frame beside the
// machine's own, and the upkeep's longest step.
class ScaleReporter : public qnbench::MedianReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        MedianReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Aggregate)
                continue;
            const auto over = run.counters.find("over16_per_s");
            if (run.aggregate_name == "median" && over != run.counters.end())
                m_overRate[run.run_name.str()] = over->second.value;
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nScale summary (median ms; ratio = largest size / smallest)\n");
        printRows(m_medians, "  ", true);
        std::printf("  peak memory (max resident set): %.0f MB\n", peakRssMb());
        printBaseline(m_medians, "stream_backlog_end_stall", "stream_backlog_stall",
            "backlog that ends the stream / the same on an open stream");
        if (m_best.empty())
            return;
        std::printf("\nBest run of the repetitions (ms; ratio = largest size / smallest): a\n"
                    "pause of the machine hits a run at random, work of the library's own\n"
                    "hits every run\n");
        printRows(m_best, "  ", true);
        std::printf("\nGaps over 16 ms per second of the run (median of the runs): the\n"
                    "library's rows against the machine's own rate\n");
        printRows(m_overRate, "  ", false);
        const std::map<std::string, double> steps = UpkeepSteps::longest();
        if (steps.empty())
            return;
        std::printf("\nUpkeep steps (ms): each step's least time over the runs, the longest\n"
                    "of those; a turn of the event loop takes steps for up to %d ms\n",
            Tw::UpkeepRun::TurnMilliseconds);
        printRows(steps, "  ", false);
    }

private:
    // The ratio of \a row to its \a baseline, measured in the same run, at each size.
    static void printBaseline(const std::map<std::string, double>& values, const char* row,
        const char* baseline, const char* what)
    {
        bool any = false;
        for (const auto& entry : values) {
            const std::string name = entry.first;
            if (name.compare(0, std::strlen(row) + 1, std::string(row) + "/") != 0)
                continue;
            // "<size>/<options>": both rows run with the same options.
            const std::string rest = name.substr(std::strlen(row) + 1);
            const auto base = values.find(std::string(baseline) + "/" + rest);
            if (base == values.end() || base->second <= 0)
                continue;
            if (!any)
                std::printf("  %s:\n", what);
            any = true;
            std::printf("    %7d: %9.3f / %9.3f ms   x%.2f\n", std::stoi(rest), entry.second,
                base->second, entry.second / base->second);
        }
    }

    // Rows named "<row>/<size>" (ms) at each size; the machine's row ("<row>/<ms of work>")
    // is printed apart.
    static void printRows(
        const std::map<std::string, double>& values, const char* indent, bool ratios)
    {
        std::map<std::string, std::map<int, double>> rows;
        for (const auto& entry : values) {
            const size_t slash = entry.first.find('/');
            rows[entry.first.substr(0, slash)][std::stoi(entry.first.substr(slash + 1))]
                = entry.second;
        }
        for (const auto& row : rows) {
            if (row.first == MachineRow) {
                for (const auto& length : row.second)
                    std::printf("%s%-22s  %5d ms of 0.05 ms events: %9.3f\n", indent,
                        row.first.c_str(), length.first, length.second);
                continue;
            }
            std::printf("%s%-22s", indent, row.first.c_str());
            for (const auto& size : row.second)
                std::printf("  %7d: %9.3f", size.first, size.second);
            const double small = row.second.begin()->second;
            const double large = row.second.rbegin()->second;
            if (ratios)
                std::printf("   ratio x%.2f", small > 0 ? large / small : 0.0);
            std::printf("\n");
        }
    }

    static constexpr const char* MachineRow = "machine_noise_stall";
    std::map<std::string, double> m_overRate;
};

QList<int> sizes()
{
    QList<int> out;
    const QString text = qEnvironmentVariable("QN_SCALE_SIZES", QStringLiteral("1000,50000"));
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        out << part.trimmed().toInt();
    return out;
}

void registerRows()
{
    using Fn = void (*)(benchmark::State&, int);
    struct Row {
        const char* name;
        Fn fn;
        int iterations;
        bool manual;
    };
    const Row rows[] = {
        { "stream_retweet_ms", streamRetweet, 200, false },
        { "stream_delete_ms", streamDelete, 200, false },
        { "stream_backlog_stall", streamBacklog, 2, true },
        { "stream_backlog_end_stall", streamBacklogEnd, 2, true },
        { "filter_backlog_stall", filterBacklog, 2, true },
        { "home_page_stall", homePage, 5, true },
        { "page_during_compaction_stall", pageDuringCompaction, 2, true },
        { "init_ms", openCache, 5, false },
        { "delete_old_stall", deleteOldStuffAgain, 1, true },
        { "delete_old_first_stall", deleteOldStuffFirst, 1, true },
    };
    for (const Row& row : rows) {
        for (int size : sizes()) {
            const std::string name = std::string(row.name) + "/" + std::to_string(size);
            auto* b = benchmark::RegisterBenchmark(
                name.c_str(), [row, size](benchmark::State& s) { row.fn(s, size); });
            b->Apply(qnbench::inMsWithBestRun)->Iterations(row.iterations);
            if (row.manual)
                b->UseManualTime();
        }
    }
    // As long as the longest stall rows last at the sizes measured.
    for (int ms : { 1000, 4000 }) {
        const std::string name = std::string("machine_noise_stall/") + std::to_string(ms);
        benchmark::RegisterBenchmark(
            name.c_str(), [ms](benchmark::State& s) { machineNoise(s, ms); })
            ->Apply(qnbench::inMsWithBestRun)
            ->Iterations(1)
            ->UseManualTime();
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    registerRows();
    ScaleReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
