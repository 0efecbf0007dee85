// A small application that owns its clients in one of the ways applications do, and ends.
// Run as a child process by tst_cleanexit, which checks that it exits with code 0.
//   exitscenario <scenario>

#include "localservice.h"
#include "twitter.h"
#include "twlogger.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>

#include <cstdio>
#include <memory>

namespace {

Tw::Twitter* makeClient(const LocalService::Account& account, QObject* parent = nullptr)
{
    return new Tw::Twitter(account.accessToken, account.accessTokenSecret, account.id,
        account.screenName, LocalService::consumerKey(), LocalService::consumerSecret(), parent);
}

LocalService::Account firstAccount()
{
    return LocalService::accounts().first();
}

bool initialised(Tw::Twitter* client)
{
    if (client->init())
        return true;
    std::fputs("init() failed\n", stderr);
    return false;
}

// Reads the home timeline from the cache, which runs the cache's cipher.
bool useCache(Tw::Twitter* client)
{
    QVariantList tweets;
    int id = -1;
    return client->retrieveTimelineResources(
               &tweets, &id, TimelineType::HomeTimeline, {}, Tw::Twitter::CacheOnly)
        == Tw::Twitter::Ok;
}

void quitSoon()
{
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

// The stream is open and its friends list has arrived; a few requests are left in flight
// (the service holds their answers back) when the application returns from main.
int streamWithRequestsInFlight(QCoreApplication& app, bool stopStream)
{
    // The service belongs to the test, not to the application: it goes first, with what
    // it still had to delete, so that only the client is left to the application's end.
    std::unique_ptr<LocalService> ownedService(new LocalService);
    LocalService* service = ownedService.get();
    if (!service->start())
        return 3;
    service->exportEnvironment(true);
    Tw::Twitter* client = makeClient(firstAccount(), &app);
    if (!initialised(client))
        return 4;
    QObject::connect(client, &Tw::Twitter::streamObject, &app,
        [client, service, stopStream](StreamObjectType::StreamObjectType type) {
            if (type != StreamObjectType::Friends)
                return;
            service->delayNext("/1.1/statuses/home_timeline.json", 60000);
            service->delayNext("/1.1/search/tweets.json", 60000);
            QVariantList tweets;
            int id = -1;
            client->retrieveTimelineResources(
                &tweets, &id, TimelineType::HomeTimeline, {}, Tw::Twitter::CacheAndNetwork);
            client->searchResources({ { QStringLiteral("q"), QStringLiteral("quiet") } }, &id,
                SearchType::SearchTweets);
            if (stopStream)
                client->stopStreaming();
            // Leave the requests time to reach the service before the application ends.
            QTimer::singleShot(200, qApp, &QCoreApplication::quit);
        });
    int streamId = -1;
    if (client->startStreaming({}, &streamId) != Tw::Twitter::Ok)
        return 5;
    QTimer::singleShot(120000, &app, [] { QCoreApplication::exit(6); });
    const int rc = app.exec();
    ownedService.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return rc;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Tw::SetLoggingLevel(Tw::TwLogNone);
    const QString scenario = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();

    if (scenario == QLatin1String("parent-is-application")) {
        Tw::Twitter* client = makeClient(firstAccount(), &app);
        return initialised(client) && useCache(client) ? 0 : 2;
    }
    if (scenario == QLatin1String("stack-after-application")) {
        const LocalService::Account account = firstAccount();
        Tw::Twitter client(account.accessToken, account.accessTokenSecret, account.id,
            account.screenName, LocalService::consumerKey(), LocalService::consumerSecret());
        return initialised(&client) && useCache(&client) ? 0 : 2;
    }
    if (scenario == QLatin1String("deleted-after-exec")) {
        Tw::Twitter* client = makeClient(firstAccount());
        if (!initialised(client) || !useCache(client))
            return 2;
        quitSoon();
        const int rc = app.exec();
        delete client;
        return rc;
    }
    if (scenario == QLatin1String("deleteLater-on-aboutToQuit")) {
        Tw::Twitter* client = makeClient(firstAccount());
        QObject::connect(&app, &QCoreApplication::aboutToQuit, client, &QObject::deleteLater);
        if (!initialised(client) || !useCache(client))
            return 2;
        quitSoon();
        return app.exec();
    }
    if (scenario == QLatin1String("two-accounts")) {
        const QList<LocalService::Account> accounts = LocalService::accounts();
        Tw::Twitter* first = makeClient(accounts.at(0), &app);
        Tw::Twitter* second = makeClient(accounts.at(1), &app);
        return initialised(first) && initialised(second) && useCache(first) && useCache(second) ? 0
                                                                                                : 2;
    }
    if (scenario == QLatin1String("stream-and-requests-in-flight"))
        return streamWithRequestsInFlight(app, false);
    if (scenario == QLatin1String("stream-stopped-requests-in-flight"))
        return streamWithRequestsInFlight(app, true);
    std::fprintf(stderr, "unknown scenario '%s'\n", argv[argc > 1 ? 1 : 0]);
    return 64;
}
