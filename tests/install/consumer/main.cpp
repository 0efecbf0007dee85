// A program an application developer could write against the installed library.
#include <twitter.h>
#include <twlogger.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QVariantList>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Level none, so the library's own log lines do not mix with this program's output.
    Tw::SetLoggingLevel(Tw::TwLogNone);

    Tw::Twitter client(QStringLiteral("token"), QStringLiteral("secret"), QStringLiteral("12345"),
        QStringLiteral("someone"), QStringLiteral("key"), QStringLiteral("consumer"));
    QVariantList tweets;
    int queryId = 0;
    // Before init() every operation answers NotReady.
    if (client.retrieveTimelineResources(
            &tweets, &queryId, TimelineType::HomeTimeline, {}, Tw::Twitter::CacheOnly)
        != Tw::Twitter::NotReady) {
        std::puts("operation before init() was not refused");
        return 1;
    }
    // The same call must give NotReady before init() and Ok after it, which shows that init() is
    // what enables operations.
    if (!client.init()) {
        std::puts("init() failed");
        return 1;
    }
    if (client.retrieveTimelineResources(
            &tweets, &queryId, TimelineType::HomeTimeline, {}, Tw::Twitter::CacheOnly)
        != Tw::Twitter::Ok) {
        std::puts("cache read failed");
        return 1;
    }
    // Any count, zero included, means success here; only the Ok status is required.
    std::printf("installed library works: %d cached tweets\n", int(tweets.size()));
    return 0;
}
