#ifndef CLIENTTESTSUPPORT_H
#define CLIENTTESTSUPPORT_H

// A facade on its own cache directory, talking to an in-process local service over HTTPS.

#include "localservice.h"
#include "signalrecorder.h"

#include <QtCore/QTemporaryDir>

#include <memory>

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
};

} // namespace ClientTest

#endif // CLIENTTESTSUPPORT_H
