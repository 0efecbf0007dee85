#ifndef CLIENTTESTSUPPORT_H
#define CLIENTTESTSUPPORT_H

// A facade on its own cache directory, talking to an in-process local service over HTTPS.

#include "localservice.h"
#include "signalrecorder.h"

#include <QtCore/QTemporaryDir>

#include <memory>

#include <time.h>

namespace ClientTest {

// One facade on its own cache directory, talking to an in-process local service over HTTPS.
struct Client {
    QTemporaryDir cacheHome;
    LocalService* service = nullptr;
    std::unique_ptr<Tw::Twitter> twitter;
    std::unique_ptr<Recorder> recorder;

    // \a accessToken empty makes an anonymous client.
    bool make(LocalService* localService, bool anonymous = false)
    {
        service = localService;
        if (!cacheHome.isValid())
            return false;
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cacheHome.path()));
        service->exportEnvironment(true);
        twitter.reset(new Tw::Twitter(anonymous ? QString() : LocalService::accessToken(),
            anonymous ? QString() : LocalService::accessTokenSecret(), LocalService::accountId(),
            LocalService::screenName(), LocalService::consumerKey(),
            LocalService::consumerSecret()));
        recorder.reset(new Recorder(twitter.get()));
        return true;
    }
    QString cacheDir() const { return cacheHome.path() + QStringLiteral("/data/twitter"); }

    // Sends a help request and waits until it is answered: the point after which a check
    // that nothing more came holds at any machine speed. Requests leave in the order they are
    // made, so whatever the client sent before has reached the service first; late signals
    // of earlier requests were queued ahead of this answer and have run. Returns whether the
    // answer came.
    bool markerAnswered(int timeout = 30000)
    {
        int id = -1;
        QVariantMap help;
        if (twitter->retrieveHelp(
                HelpType::HelpConfiguration, &help, {}, &id, Tw::Twitter::CacheAndNetwork)
                != Tw::Twitter::Ok
            || id < 0)
            return false;
        return QTest::qWaitFor([&] { return !recorder->forQuery(id).isEmpty(); }, timeout)
            && recorder->count("helpRetrieved", id) == 1;
    }
};

// Sets the process's local time zone (a TZ value) while it lives; an empty zone changes
// nothing.
struct LocalZone {
    explicit LocalZone(const QByteArray& zone)
        : active(!zone.isEmpty())
        , hadZone(qEnvironmentVariableIsSet("TZ"))
        , saved(qgetenv("TZ"))
    {
        if (active) {
            qputenv("TZ", zone);
            tzset();
        }
    }
    ~LocalZone()
    {
        if (!active)
            return;
        if (hadZone)
            qputenv("TZ", saved);
        else
            qunsetenv("TZ");
        tzset();
    }
    bool active;
    bool hadZone;
    QByteArray saved;
};

} // namespace ClientTest

#endif // CLIENTTESTSUPPORT_H
