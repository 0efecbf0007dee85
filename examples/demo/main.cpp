// quillnest-demo: a short tour of the QuillNest client library.
//
// It opens the account's cache, reads the home timeline (first from the cache, then from the
// service), opens the user stream, posts a tweet and watches it arrive on the stream, and
// stores the account's avatar cut to a round mask. Run it a second time with the service
// stopped: the answers then come from the cache alone.
//
// By default it talks to the bundled local service with its built-in account; pass another
// compatible service and other credentials with the options (see --help).

#include <twitter.h>
#include <twlogger.h>

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTextStream>
#include <QtCore/QTimer>
#include <QtGui/QImage>

#include <functional>

namespace {

// Settings gathered from the command line, the environment and built-in defaults.
struct Options {
    QString serviceUrl;
    QString caFile;
    QString cacheHome;
    QString consumerKey;
    QString consumerSecret;
    QString accessToken;
    QString accessTokenSecret;
    QString accountId;
    QString screenName;
    // Milliseconds that each waitUntil() call may wait.
    int timeoutMs = 10000;
    bool verbose = false;
};

// Each option falls back to an environment variable, then to the local service's account.
Options readOptions(const QCoreApplication& app)
{
    // One table row per string option. field is a pointer to member, so a single loop can fill
    // every member of Options.
    struct Setting {
        QString name;
        const char* variable;
        QString fallback;
        QString description;
        QString Options::*field;
    };
    // Only cache-home and the account settings have fallbacks; with no service URL given, the
    // library's own default origin is used.
    const QList<Setting> settings = {
        { "service-url", "QUILLNEST_SERVICE_URL", QString(),
            "Origin of the service, e.g. https://127.0.0.1:8443", &Options::serviceUrl },
        { "ca-file", "QUILLNEST_CA_CERTIFICATES", QString(),
            "PEM file of extra certificate authorities to trust", &Options::caFile },
        { "cache-home", "XDG_CACHE_HOME", QDir::homePath() + "/.cache",
            "Cache directory (the cache goes to <dir>/data/twitter)", &Options::cacheHome },
        { "consumer-key", "QUILLNEST_CONSUMER_KEY", "qnLocalConsumerKey", "OAuth consumer key",
            &Options::consumerKey },
        { "consumer-secret", "QUILLNEST_CONSUMER_SECRET", "qnLocalConsumerSecret",
            "OAuth consumer secret", &Options::consumerSecret },
        { "access-token", "QUILLNEST_ACCESS_TOKEN", "1048576001-qnLocalAccessToken",
            "OAuth access token", &Options::accessToken },
        { "access-token-secret", "QUILLNEST_ACCESS_TOKEN_SECRET", "qnLocalAccessTokenSecret",
            "OAuth access token secret", &Options::accessTokenSecret },
        { "account-id", "QUILLNEST_ACCOUNT_ID", "1048576001", "User id of the account",
            &Options::accountId },
        { "screen-name", "QUILLNEST_SCREEN_NAME", "quillnest", "Screen name of the account",
            &Options::screenName },
    };

    QCommandLineParser parser;
    parser.setApplicationDescription("A short tour of the QuillNest client library.");
    parser.addHelpOption();
    // The help text ends with the environment variable's name in brackets.
    for (const Setting& setting : settings)
        parser.addOption(
            { setting.name, setting.description + " [$" + setting.variable + "]", "value" });
    parser.addOption({ "timeout", "Seconds to wait for each answer (default 10)", "seconds" });
    parser.addOption({ "verbose", "Show the library's own log lines" });
    parser.process(app);

    Options options;
    for (const Setting& setting : settings) {
        QString value = parser.value(setting.name);
        // An option that is absent or given empty falls back to the environment variable, and to
        // the row's fallback when that variable is unset.
        if (value.isEmpty())
            value = qEnvironmentVariable(setting.variable, setting.fallback);
        options.*setting.field = value;
    }
    if (parser.isSet("timeout"))
        options.timeoutMs = qMax(1, parser.value("timeout").toInt()) * 1000;
    options.verbose = parser.isSet("verbose");
    return options;
}

void say(const QString& text)
{
    // A new stream per call; Qt::endl flushes, so lines show at once.
    QTextStream(stdout) << text << Qt::endl;
}

// Runs the event loop until done() holds or the time is up; results arrive meanwhile.
bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    // The clock measures the whole wait, not the time since the last tick.
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer tick;
    // Checks every 20 ms whether the condition holds or time has run out. The signals that fill
    // the result maps are delivered while this loop runs.
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done() || clock.hasExpired(timeoutMs))
            loop.quit();
    });
    tick.start(20);
    // An already satisfied condition returns without entering the loop.
    if (!done())
        loop.exec();
    // Checked again so that a timeout reports false.
    return done();
}

// Formats a line such as "  @name: text"; simplified() folds line breaks and runs of spaces into
// single spaces.
QString describeTweet(const QVariant& tweet)
{
    const QVariantMap map = tweet.toMap();
    return QString("  @%1: %2")
        .arg(map.value("user").toMap().value("screen_name").toString(),
            map.value("text").toString().simplified());
}

void listTweets(const QVariantList& tweets, int count)
{
    // Prints at most count tweets; fewer if the list is shorter.
    for (int i = 0; i < tweets.size() && i < count; ++i)
        say(describeTweet(tweets.at(i)));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    app.setApplicationName("quillnest-demo");
    const Options options = readOptions(app);
    // Without --verbose, Qt debug messages are dropped and all other messages go to stderr.
    if (!options.verbose) {
        // Keep the tour readable: only the library's critical messages, no debug lines.
        Tw::SetLoggingLevel(Tw::TwLogCritical);
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type != QtDebugMsg)
                QTextStream(stderr) << text << Qt::endl;
        });
    }

    // The library reads these when the client is constructed.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(options.cacheHome));
    // Set only when a value exists; otherwise the library falls back to its own default service.
    if (!options.serviceUrl.isEmpty())
        qputenv("QUILLNEST_SERVICE_URL", options.serviceUrl.toUtf8());
    if (!options.caFile.isEmpty())
        qputenv("QUILLNEST_CA_CERTIFICATES", QFile::encodeName(options.caFile));
    say(QString("Service: %1")
            .arg(options.serviceUrl.isEmpty() ? "the real service" : options.serviceUrl));
    say(QString("Account: @%1 (id %2)").arg(options.screenName, options.accountId));

    // Built only after the environment above is in place.
    Tw::Twitter twitter(options.accessToken, options.accessTokenSecret, options.accountId,
        options.screenName, options.consumerKey, options.consumerSecret);

    // Every request hands back a query id; its result or error arrives later by signal with
    // that id. Collect them here so the steps below can wait for the one they started.
    QMap<int, QVariantList> results;
    QMap<int, QString> failures;
    QList<QPair<int, QVariantMap>> streamed;
    // Each answered request is recorded by its query id. A failed request lands in failures
    // instead, and answered() checks both maps.
    auto store = [&](int queryId, const QVariantList& data) { results.insert(queryId, data); };
    QObject::connect(&twitter, &Tw::Twitter::timelineUpdated,
        [&](TimelineType::TimelineType, QVariantList data, int id) { store(id, data); });
    QObject::connect(&twitter, &Tw::Twitter::accountUpdated,
        [&](AccountType::AccountType, QVariantList data, int id) { store(id, data); });
    QObject::connect(&twitter, &Tw::Twitter::userUpdated,
        [&](UserType::UserType, QVariantList data, int id) { store(id, data); });
    // A written status carries no data, so an empty list marks it as answered.
    QObject::connect(&twitter, &Tw::Twitter::statusWritten, [&](int id) { store(id, {}); });
    // This demo only stores pictures, so any errorWarning is reported as a failed store.
    QObject::connect(&twitter, &Tw::Twitter::errorWarning,
        [&](int id) { failures.insert(id, "the picture could not be stored"); });
    // The reason is the first entry's "message" when the error has an "errors" list, otherwise its
    // "error" text, otherwise the error code.
    QObject::connect(&twitter, &Tw::Twitter::networkRequestError, [&](int id, QVariantMap err) {
        QString why = err.value("error").toString();
        const QVariantList errors = err.value("errors").toList();
        if (!errors.isEmpty())
            why = errors.first().toMap().value("message").toString();
        failures.insert(id,
            why.isEmpty() ? QString("network error %1").arg(err.value("errorCode").toString())
                          : why);
    });
    QObject::connect(&twitter, &Tw::Twitter::streamObject,
        [&](StreamObjectType::StreamObjectType type, QVariantList data) {
            // Stream objects have no query id; only the type and the first data element are kept.
            streamed.append({ int(type), data.value(0).toMap() });
        });
    auto answered = [&](int id) { return results.contains(id) || failures.contains(id); };

    say("\n1. Opening the cache");
    // Without the cache there is nothing to show offline either, so the demo stops with code 1.
    if (!twitter.init()) {
        say("   The cache could not be opened; see the messages above.");
        return 1;
    }
    say(QString("   Cache directory: %1/data/twitter").arg(options.cacheHome));

    say("\n2. Home timeline");
    QVariantList cached;
    int homeId = -1;
    // With CacheAndNetwork, cached is filled before the call returns, and homeId names the network
    // request whose result arrives later through timelineUpdated.
    twitter.retrieveTimelineResources(&cached, &homeId, TimelineType::HomeTimeline,
        { { "count", "5" } }, Tw::Twitter::CacheAndNetwork);
    say(QString("   The cache answered at once with %1 tweet(s)%2")
            .arg(cached.size())
            .arg(cached.isEmpty() ? "." : ":"));
    listTweets(cached, 3);
    say(QString("   Asked the service too (query %1)...").arg(homeId));
    // A timeout and a reported failure both lead to the offline path.
    if (!waitUntil([&] { return answered(homeId); }, options.timeoutMs)
        || failures.contains(homeId)) {
        say(QString("   The service did not answer: %1.").arg(failures.value(homeId, "timed out")));
        // Offline: the avatar stored by an earlier run is still there.
        QVariantList user;
        int unused = -1;
        // CacheOnly looks up the stored profile; when no earlier run stored it, user stays empty
        // and so does url.
        twitter.retrieveUserResources(&user, &unused, UserType::UserShow,
            { { "screen_name", options.screenName } }, Tw::Twitter::CacheOnly);
        const QString url = user.value(0).toMap().value("profile_image_url").toString();
        QVariantList avatar;
        // The avatar is looked up only when the profile holds its address; the first element of
        // the answer is the stored file's path.
        if (!url.isEmpty())
            twitter.retrieveUserResources(&avatar, &unused, UserType::ProfileImage,
                { { "url", url }, { "screen_name", options.screenName }, { "size", "normal" } },
                Tw::Twitter::CacheOnly);
        const QString avatarFile = avatar.value(0).toString();
        say(QString("   Avatar from the cache: %1")
                .arg(avatarFile.isEmpty() ? "none stored yet" : avatarFile));
        say("\nEverything above came from the cache. Done.");
        // Answering from the cache alone counts as success, so the offline run exits with 0.
        return 0;
    }
    say(QString("   The service answered with %1 tweet(s); the cache holds them now:")
            .arg(results.value(homeId).size()));
    listTweets(results.value(homeId), 3);

    say("\n3. User stream");
    int streamId = -1;
    // Starts the stream with no parameters; any result other than Ok ends the run with code 1.
    if (twitter.startStreaming({}, &streamId) != Tw::Twitter::Ok) {
        say("   The stream could not be started.");
        return 1;
    }
    // The stream counts as open once any stream object has arrived and no failure is recorded for
    // its query.
    const bool streamOpen
        = waitUntil(
              [&] { return !streamed.isEmpty() || failures.contains(streamId); }, options.timeoutMs)
        && !failures.contains(streamId);
    say(streamOpen ? "   The stream is open (it began with the list of friends)."
                   : "   The stream did not open.");

    say("\n4. Posting a tweet");
    // The timestamp makes the text differ from run to run, so the match below finds this post and
    // not one from an earlier run.
    const QString text = QString("Hello from the QuillNest demo at %1")
                             .arg(QDateTime::currentDateTime().toString(Qt::ISODate));
    int postId = -1;
    twitter.writeStatus({ { "status", text } }, &postId);
    // The demo goes on even if this wait times out.
    waitUntil([&] { return answered(postId); }, options.timeoutMs);
    say(failures.contains(postId) ? QString("   Posting failed: %1").arg(failures.value(postId))
                                  : QString("   Posted: \"%1\"").arg(text));
    // Looks through every stream object received so far for a tweet with exactly the posted text.
    auto arrived = [&] {
        for (const auto& object : streamed) {
            if (object.first == StreamObjectType::Tweet
                && object.second.value("text").toString() == text)
                return true;
        }
        return false;
    };
    // Only checked when the stream opened; the home timeline is then read from the cache alone,
    // newest tweet first.
    if (streamOpen && waitUntil(arrived, options.timeoutMs)) {
        QVariantList home;
        int unused = -1;
        twitter.retrieveTimelineResources(&home, &unused, TimelineType::HomeTimeline,
            { { "count", "1" } }, Tw::Twitter::CacheOnly);
        say("   It arrived on the user stream, and the cached home timeline now starts with it:");
        listTweets(home, 1);
    } else {
        say("   It did not arrive on the stream in time.");
    }

    say("\n5. Avatar");
    int accountId = -1;
    // Asks the service for the account's own profile, with an empty body, to get its avatar
    // address.
    twitter.retrieveAccountResources(&accountId, AccountType::VerifyCredentials, {}, QByteArray());
    waitUntil([&] { return answered(accountId); }, options.timeoutMs);
    const QString url
        = results.value(accountId).value(0).toMap().value("profile_image_url").toString();
    if (url.isEmpty()) {
        say(QString("   No avatar address: %1").arg(failures.value(accountId, "timed out")));
    } else {
        // The 48-pixel disc mask is set before the avatar request below.
        twitter.setMask(Tw::Twitter::discMask(48));
        QVariantList stored;
        int avatarId = -1;
        // As with the timeline, stored gets any cached file at once, while the network result
        // arrives later under avatarId.
        twitter.retrieveUserResources(&stored, &avatarId, UserType::ProfileImage,
            { { "url", url }, { "screen_name", options.screenName }, { "size", "normal" } },
            Tw::Twitter::CacheAndNetwork);
        const QString before = stored.value(0).toString();
        say(QString("   Cached avatar before: %1").arg(before.isEmpty() ? "none" : before));
        waitUntil([&] { return answered(avatarId); }, options.timeoutMs);
        if (results.contains(avatarId))
            say(QString("   Masked avatar stored as %1")
                    .arg(results.value(avatarId).value(0).toString()));
        else
            say(QString("   No avatar: %1").arg(failures.value(avatarId, "timed out")));
    }

    // The stream is closed before the program exits.
    twitter.stopStreaming();
    say("\nDone. Stop the service and run me again: the answers will come from the cache.");
    return 0;
}
