// The child process of the cache fault tests: it opens or fills a cache in a process of
// its own, so that the test can kill it at any moment or run it without Blowfish.
//
//   cachefaultchild store <cache dir> <first page>   stores pages until killed; prints
//                                                   "ready", then "stored <page>" after
//                                                   each page that the cache reported stored
//   cachefaultchild open <cache dir> [key text]      prints "opened" or "failed: <cause>"

#include "cachetestsupport.h"

#include <QtCore/QCoreApplication>

#include <cstdio>

namespace {
void say(const QString& line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

int storeUntilKilled(TwCache* cache, int firstPage)
{
    for (int page = firstPage;; ++page) {
        const QVariantList tweets = CacheTest::generatedPage(page);
        if (cache->updateTimeline(tweets, TimelineType::HomeTimeline, {})
            == TwCache::UpdateFailed) {
            say(QStringLiteral("failed: ") + cache->lastErrorDescription());
            return 1;
        }
        say(QStringLiteral("stored %1").arg(page));
    }
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    TwCache cache(args.at(2));
    const bool open = args.at(1) == QLatin1String("open");
    const QString key = open && args.size() > 3 ? args.at(3) : CacheTest::keyText();
    if (!cache.init(QStringLiteral("42"), QStringLiteral("me"), key, TwCache::InitOptions())) {
        say(QStringLiteral("failed: ") + cache.lastErrorDescription());
        return 1;
    }
    if (args.at(1) == QLatin1String("store") && args.size() > 3) {
        say(QStringLiteral("ready"));
        return storeUntilKilled(&cache, args.at(3).toInt());
    }
    say(QStringLiteral("opened"));
    return 0;
}
