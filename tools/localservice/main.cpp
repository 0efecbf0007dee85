// quillnest-service: the local stand-in for the service, as a program for the demo and for
// people who develop against it offline. It runs until it is told to stop (SIGINT/SIGTERM).
// With --background it detaches, and its first process prints the settings and the pid of
// the running service and ends, so that a shell can run: eval "$(quillnest-service --background)"

#include "localservice.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QSocketNotifier>
#include <QtCore/QTextStream>
#include <QtCore/QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int signalPipe[2] = { -1, -1 };

// Values as a POSIX shell reads them back when the output is sourced.
QString shellQuoted(const QString& value)
{
    // Only characters a POSIX shell takes literally pass unquoted, e.g. "/tmp/ca.pem" stays as is.
    // An empty value also matches and prints as nothing, which after "=" still assigns an empty
    // string.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./:@%+,=-]*$"));
    if (plain.match(value).hasMatch())
        return value;
    QString quoted = value;
    // Inside single quotes only the quote itself is special, so each ' becomes '\'' (close,
    // escaped quote, reopen): "it's" becomes 'it'\''s'.
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// Scans the raw argv before QCoreApplication exists, skipping argv[0]. It takes only exact
// matches, so forms like "--background=1" are not seen here.
bool hasArgument(int argc, char** argv, const char* wanted)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], wanted) == 0)
            return true;
    }
    return false;
}

// The foreground half of --background: passes on what the service printed once it listens,
// adds its pid and ends. When the service could not start, its own exit code is returned
// (its message went to the shared stderr).
int relayFromBackground(int reportFd, pid_t service)
{
    QByteArray report;
    char buffer[4096];
    // EOF comes only once every write end is closed, that is when the child closes its report or
    // exits. EINTR retries the read; any other error stops with what was read so far.
    for (;;) {
        const ssize_t n = ::read(reportFd, buffer, sizeof buffer);
        if (n > 0)
            report.append(buffer, int(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(reportFd);
    // An empty report means the child ended without printing its settings. Its nonzero exit code
    // is passed on; an exit code of 0 or death by a signal becomes 1, so the caller still sees a
    // failure.
    if (report.isEmpty()) {
        int status = 0;
        if (::waitpid(service, &status, 0) == service && WIFEXITED(status))
            return WEXITSTATUS(status) != 0 ? WEXITSTATUS(status) : 1;
        return 1;
    }
    // The child's lines are copied verbatim, followed by the pid export and a stop hint written as
    // a shell comment, so eval ignores the hint.
    std::fwrite(report.constData(), 1, size_t(report.size()), stdout);
    std::printf(
        "export QUILLNEST_SERVICE_PID=%d\n# stop it with: kill %d\n", int(service), int(service));
    return 0;
}

// Leaves the terminal and the caller's pipes alone: a shell's $(...) ends only when every
// writer of its pipe has closed it.
void detachOutput()
{
    // Opened read-write so that one descriptor can replace stdin, stdout and stderr. If the open
    // fails, the streams are left as they were.
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0)
        return;
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    // When open returned 0, 1 or 2, the descriptor is itself one of the standard streams and must
    // stay open.
    if (null > STDERR_FILENO)
        ::close(null);
}

void onSignal(int)
{
    // Any byte will do: the reader acts on its arrival, not on its value.
    const char c = 1;
    // Only async-signal-safe work here: the event loop picks the byte up.
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
}

} // namespace

int main(int argc, char** argv)
{
    // The fork happens before Qt starts anything (no threads, no sockets yet).
    int reportFd = -1;
    // With --help or -h the program runs in the foreground. Otherwise the child would print the
    // help and exit 0 with an empty report, and the relay would turn that into exit code 1.
    if (hasArgument(argc, argv, "--background") && !hasArgument(argc, argv, "--help")
        && !hasArgument(argc, argv, "-h")) {
        int report[2];
        if (::pipe(report) != 0) {
            std::perror("quillnest-service");
            return 1;
        }
        // Forking first means no Qt threads or sockets exist yet; only the calling thread survives
        // a fork.
        const pid_t child = ::fork();
        if (child < 0) {
            std::perror("quillnest-service");
            return 1;
        }
        // The parent closes its copy of the write end, or its read loop would never see EOF.
        if (child > 0) {
            ::close(report[1]);
            return relayFromBackground(report[0], child);
        }
        ::close(report[0]);
        ::setsid();
        // From here on, a non-negative reportFd marks the detached child.
        reportFd = report[1];
    }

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
    QCommandLineOption background(QStringLiteral("background"),
        QStringLiteral("Run in the background: print the shell assignments of --print-env and "
                       "QUILLNEST_SERVICE_PID, then return, for "
                       "eval \"$(quillnest-service --background)\". Stop it with "
                       "kill \"$QUILLNEST_SERVICE_PID\"."));
    parser.addOption(background);
    parser.addOption(httpPort);
    parser.addOption(httpsPort);
    parser.addOption(printEnv);
    QCommandLineOption trace(QStringLiteral("trace"),
        QStringLiteral("Log every request as it arrives (method, path, "
                       "query, whether it was signed, headers)."));
    QCommandLineOption noLimits(QStringLiteral("no-rate-limits"),
        QStringLiteral("Serve every request: no per-resource rate-limit windows "
                       "(by default 15-minute windows with the service's limits, 429 past them)."));
    QCommandLineOption publicFaults(QStringLiteral("public-stream-faults"),
        QStringLiteral("Follow every tweet on the filtered and sampled streams with a limit "
                       "notice and a stall warning."));
    QCommandLineOption noLog(QStringLiteral("no-request-log"),
        QStringLiteral("Keep no request once it is answered (for long uploads: the log "
                       "would hold every byte sent)."));
    parser.addOption(keepAlive);
    parser.addOption(trace);
    parser.addOption(noLimits);
    parser.addOption(publicFaults);
    parser.addOption(noLog);
    // process() prints the help or the parse error and exits by itself.
    parser.process(app);
    // Set before LocalService is constructed, so the service sees it from its first request.
    if (parser.isSet(trace))
        qputenv("QUILLNEST_SERVICE_TRACE", "1");

    bool okHttp = false;
    bool okHttps = false;
    // Each value is parsed as uint and range-checked before the cast to quint16; otherwise 70000
    // would wrap to port 4464.
    const uint portHttp = parser.value(httpPort).toUInt(&okHttp);
    const uint portHttps = parser.value(httpsPort).toUInt(&okHttps);
    if (!okHttp || !okHttps || portHttp > 65535 || portHttps > 65535) {
        QTextStream(stderr) << "quillnest-service: ports must be numbers from 0 to 65535\n";
        return 2;
    }

    // The handler writes to signalPipe[1]; the notifier below watches signalPipe[0].
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
        QTextStream(stderr) << "quillnest-service: cannot set up signal handling\n";
        return 1;
    }
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    // Reading the byte drains it, so the notifier does not fire again. quit() makes exec() return,
    // after which service.stop() runs.
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [] {
        char c = 0;
        [[maybe_unused]] const ssize_t n = ::read(signalPipe[0], &c, 1);
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes system calls that the signal interrupts instead of failing them with
    // EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    LocalService service;
    service.setKeepAliveInterval(parser.value(keepAlive).toInt());
    service.setEndpointRateLimits(!parser.isSet(noLimits));
    service.setPublicStreamFaults(parser.isSet(publicFaults));
    // requestReceived is emitted before the answer, so each arriving request empties the log at
    // once.
    if (parser.isSet(noLog))
        QObject::connect(
            &service, &LocalService::requestReceived, &service, &LocalService::clearRequests);
    // The narrowing casts keep the values because the range was checked above.
    if (!service.start(static_cast<quint16>(portHttp), static_cast<quint16>(portHttps))) {
        QTextStream(stderr) << "quillnest-service: " << service.errorString() << '\n';
        return 1;
    }

    // value(1) yields an Account with empty strings if fewer than two accounts exist.
    const LocalService::Account second = LocalService::accounts().value(1);
    QTextStream out(stdout);
    QFile report;
    // In the background child, output goes into the report pipe instead of stdout. AutoCloseHandle
    // makes report.close() close the descriptor, which gives the parent its EOF.
    if (reportFd >= 0) {
        report.open(reportFd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle);
        out.setDevice(&report);
    }
    // The background path always prints the export form, because the parent's output is meant for
    // eval.
    if (parser.isSet(printEnv) || reportFd >= 0) {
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
            { "QUILLNEST_SECOND_ACCESS_TOKEN", second.accessToken },
            { "QUILLNEST_SECOND_ACCESS_TOKEN_SECRET", second.accessTokenSecret },
            { "QUILLNEST_SECOND_ACCOUNT_ID", second.id },
            { "QUILLNEST_SECOND_SCREEN_NAME", second.screenName },
        };
        for (const auto& setting : settings)
            out << "export " << setting.first << '=' << shellQuoted(setting.second) << '\n';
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
            << "  second account:   @" << second.screenName << " (id " << second.id << ")\n"
            << "    access token:   " << second.accessToken << '\n'
            << "    token secret:   " << second.accessTokenSecret << '\n'
            << "Point a client at it with:\n"
            << "  export QUILLNEST_SERVICE_URL=" << service.httpsOrigin().toString() << '\n'
            << "  export QUILLNEST_CA_CERTIFICATES=" << LocalService::caCertificatesPath() << '\n'
            << "Stop it with Ctrl+C.\n";
    }
    out.flush();
    if (reportFd >= 0) {
        report.close(); // the waiting foreground half reads up to here and ends
        // After this, nothing in the child holds the caller's pipes, so a shell's $(...) completes
        // while the service keeps running.
        detachOutput();
    }

    // Nobody reads the request log of the program; keep it from growing without bound.
    QTimer logTrim;
    QObject::connect(&logTrim, &QTimer::timeout, &service, &LocalService::clearRequests);
    // Empties the request log once a minute.
    logTrim.start(60000);

    // After quit() from the signal notifier, rc is 0.
    const int rc = app.exec();
    service.stop();
    return rc;
}
