// quillnest-service: the local stand-in for the service, as a program for the demo and for
// people who develop against it offline. It runs until it is told to stop (SIGINT/SIGTERM).

#include "localservice.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QRegularExpression>
#include <QtCore/QSocketNotifier>
#include <QtCore/QTextStream>
#include <QtCore/QTimer>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2] = { -1, -1 };

// Values as a POSIX shell reads them back when the output is sourced.
QString shellQuoted(const QString& value)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:@%+,=-]*$"));
    if (plain.match(value).hasMatch())
        return value;
    QString quoted = value;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

void onSignal(int)
{
    const char c = 1;
    // Only async-signal-safe work here: the event loop picks the byte up.
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quillnest-service"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A local stand-in for the remote service: REST resources, the user stream, avatars and "
        "pictures over HTTP and HTTPS on 127.0.0.1."));
    parser.addHelpOption();
    QCommandLineOption httpPort(QStringLiteral("port-http"),
        QStringLiteral("HTTP port (default: any free port)."), QStringLiteral("N"),
        QStringLiteral("0"));
    QCommandLineOption httpsPort(QStringLiteral("port-https"),
        QStringLiteral("HTTPS port (default: any free port)."), QStringLiteral("N"),
        QStringLiteral("0"));
    QCommandLineOption printEnv(QStringLiteral("print-env"),
        QStringLiteral("Print shell assignments (QUILLNEST_SERVICE_URL, "
                       "QUILLNEST_CA_CERTIFICATES and the credentials) "
                       "instead of the description."));
    QCommandLineOption keepAlive(QStringLiteral("keep-alive-ms"),
        QStringLiteral("Interval of keep-alive lines on user streams."), QStringLiteral("ms"),
        QStringLiteral("30000"));
    parser.addOption(httpPort);
    parser.addOption(httpsPort);
    parser.addOption(printEnv);
    QCommandLineOption trace(QStringLiteral("trace"),
        QStringLiteral("Log every request as it arrives (method, path, "
                       "query, whether it was signed, headers)."));
    parser.addOption(keepAlive);
    parser.addOption(trace);
    parser.process(app);
    if (parser.isSet(trace))
        qputenv("QUILLNEST_SERVICE_TRACE", "1");

    bool okHttp = false;
    bool okHttps = false;
    const uint portHttp = parser.value(httpPort).toUInt(&okHttp);
    const uint portHttps = parser.value(httpsPort).toUInt(&okHttps);
    if (!okHttp || !okHttps || portHttp > 65535 || portHttps > 65535) {
        QTextStream(stderr) << "quillnest-service: ports must be numbers from 0 to 65535\n";
        return 2;
    }

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
        QTextStream(stderr) << "quillnest-service: cannot set up signal handling\n";
        return 1;
    }
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [] {
        char c = 0;
        [[maybe_unused]] const ssize_t n = ::read(signalPipe[0], &c, 1);
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    LocalService service;
    service.setKeepAliveInterval(parser.value(keepAlive).toInt());
    if (!service.start(static_cast<quint16>(portHttp), static_cast<quint16>(portHttps))) {
        QTextStream(stderr) << "quillnest-service: " << service.errorString() << '\n';
        return 1;
    }

    QTextStream out(stdout);
    if (parser.isSet(printEnv)) {
        const QList<QPair<const char*, QString>> settings {
            { "QUILLNEST_SERVICE_URL", service.httpsOrigin().toString() },
            { "QUILLNEST_SERVICE_HTTP_URL", service.httpOrigin().toString() },
            { "QUILLNEST_CA_CERTIFICATES", LocalService::caCertificatesPath() },
            { "QUILLNEST_CONSUMER_KEY", LocalService::consumerKey() },
            { "QUILLNEST_CONSUMER_SECRET", LocalService::consumerSecret() },
            { "QUILLNEST_ACCESS_TOKEN", LocalService::accessToken() },
            { "QUILLNEST_ACCESS_TOKEN_SECRET", LocalService::accessTokenSecret() },
            { "QUILLNEST_ACCOUNT_ID", LocalService::accountId() },
            { "QUILLNEST_SCREEN_NAME", LocalService::screenName() },
        };
        for (const auto& setting : settings)
            out << setting.first << '=' << shellQuoted(setting.second) << '\n';
    } else {
        out << "quillnest-service is listening on 127.0.0.1\n"
            << "  HTTPS origin:     " << service.httpsOrigin().toString() << '\n'
            << "  HTTP origin:      " << service.httpOrigin().toString() << '\n'
            << "  CA certificate:   " << LocalService::caCertificatesPath() << '\n'
            << "  account:          @" << LocalService::screenName() << " (id "
            << LocalService::accountId() << ")\n"
            << "  consumer key:     " << LocalService::consumerKey() << '\n'
            << "  consumer secret:  " << LocalService::consumerSecret() << '\n'
            << "  access token:     " << LocalService::accessToken() << '\n'
            << "  token secret:     " << LocalService::accessTokenSecret() << '\n'
            << "Point a client at it with:\n"
            << "  export QUILLNEST_SERVICE_URL=" << service.httpsOrigin().toString() << '\n'
            << "  export QUILLNEST_CA_CERTIFICATES=" << LocalService::caCertificatesPath() << '\n'
            << "Stop it with Ctrl+C.\n";
    }
    out.flush();

    // Nobody reads the request log of the program; keep it from growing without bound.
    QTimer logTrim;
    QObject::connect(&logTrim, &QTimer::timeout, &service, &LocalService::clearRequests);
    logTrim.start(60000);

    const int rc = app.exec();
    service.stop();
    return rc;
}
