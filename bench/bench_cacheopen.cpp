// Opening the cache: Tw::Twitter::init() on a cache of 1,000 and of 50,000 stored tweets,
// the file in the page cache. After a clean close the file is trusted as it was left;
// after an unclean one (no mark beside the file) it is read whole by the integrity check
// first, which is what every opening used to cost. Closing, which makes the file durable
// before marking it, is measured as well.

#include "benchreport.h"
#include "cachebench_data.h"
#include "twcache.h"
#include "twitter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

namespace {

const char kAccount[] = "42";
const char kSecret[] = "consumer-secret";

// One cache directory per size, laid out as the client expects it under XDG_CACHE_HOME.
struct Environment {
    QTemporaryDir dir;
    QCoreApplication* app = nullptr;

    Environment()
    {
        static int argc = 1;
        static char name[] = "bench_cacheopen";
        static char* argv[] = { name, nullptr };
        app = new QCoreApplication(argc, argv);
        const QVariantList model = cachebench::page(1);
        for (int tweets : { 1000, 50000 })
            fill(tweets, model);
    }

    QString home(int tweets) const { return dir.path() + QStringLiteral("/%1").arg(tweets); }
    QString dbPath(int tweets) const
    {
        return home(tweets) + QStringLiteral("/data/twitter/twcache") + QLatin1String(kAccount)
            + QStringLiteral(".db");
    }

    // Copies of the model page with ids of their own, so that every stored tweet is new.
    void fill(int tweets, const QVariantList& model)
    {
        const QString cacheDir = home(tweets) + QStringLiteral("/data/twitter");
        QDir().mkpath(cacheDir);
        TwCache cache(cacheDir);
        cache.init(QLatin1String(kAccount), QStringLiteral("me"), QLatin1String(kSecret),
            TwCache::InitOptions());
        for (int stored = 0, batch = 0; stored < tweets; ++batch) {
            QVariantList page;
            for (int i = 0; i < model.size() && stored < tweets; ++i, ++stored) {
                QVariantMap tweet = model.at(i).toMap();
                const QString id = QString::number(8000000000000LL - stored);
                tweet.insert(QStringLiteral("id"), id);
                tweet.insert(QStringLiteral("id_str"), id);
                page << tweet;
            }
            cache.updateTimeline(page, TimelineType::HomeTimeline, {});
        }
    }
};

Environment& env()
{
    static Environment e;
    return e;
}

// init() of a new client; \a cleanClose false removes the mark the last close left, as
// a process that died would not have written it.
void openCache(benchmark::State& state, int tweets, bool cleanClose)
{
    Environment& e = env();
    qputenv("XDG_CACHE_HOME", e.home(tweets).toUtf8());
    for (auto _ : state) {
        if (!cleanClose)
            QFile::remove(e.dbPath(tweets) + QStringLiteral("-closed"));
        Tw::Twitter twitter(QStringLiteral("token"), QStringLiteral("secret"),
            QLatin1String(kAccount), QStringLiteral("me"), QStringLiteral("key"),
            QLatin1String(kSecret));
        QElapsedTimer timer;
        timer.start();
        const bool opened = twitter.init();
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        if (!opened)
            state.SkipWithError("init failed");
    }
}

// Destroying an open client: closing the cache, making it durable and marking it.
void closeCache(benchmark::State& state, int tweets)
{
    Environment& e = env();
    qputenv("XDG_CACHE_HOME", e.home(tweets).toUtf8());
    for (auto _ : state) {
        auto* twitter = new Tw::Twitter(QStringLiteral("token"), QStringLiteral("secret"),
            QLatin1String(kAccount), QStringLiteral("me"), QStringLiteral("key"),
            QLatin1String(kSecret));
        if (!twitter->init())
            state.SkipWithError("init failed");
        QElapsedTimer timer;
        timer.start();
        delete twitter;
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
    }
}

} // namespace

BENCHMARK_CAPTURE(openCache, clean_1k, 1000, true)
    ->Name("init/closed_cleanly_1k")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(openCache, clean_50k, 50000, true)
    ->Name("init/closed_cleanly_50k")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(openCache, check_1k, 1000, false)
    ->Name("init/integrity_check_1k")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(openCache, check_50k, 50000, false)
    ->Name("init/integrity_check_50k")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(closeCache, close_1k, 1000)
    ->Name("close/1k")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(closeCache, close_50k, 50000)
    ->Name("close/50k")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

QN_BENCH_MAIN()
