// Uploading a large video to the local service over loopback TLS: the library's chunked
// upload against curl sending the same INIT/APPEND/FINALIZE requests (one process, one
// connection, the same 1 MB segments, signed the same way), both in the same run. The
// service runs as its own process, so that only the uploader's memory is in this one: the
// peak growth of this process during each upload is reported as "peak_growth_MB".
//
// QN_UPLOAD_MB sets the size of the video (200 by default); QN_UPLOAD_CHUNK the library's
// chunk size in bytes (1 MB by default; curl and the bare access manager always send 1 MB).

#include "api/mediauploader.h"
#include "benchreport.h"
#include "oauth.h"
#include "twitter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QSslConfiguration>

#include <cstdio>
#include <memory>

namespace {

// Times three ways of sending one generated video to a local service in chunked
// INIT/APPEND/FINALIZE requests: the library's uploader, a bare QNetworkAccessManager, and curl.
// main builds a single Setup that every way reads through g_setup: it writes the video and one
// file per segment, starts the service, reads its printed environment and creates the library
// client from it. Each way signs its own requests with the same OAuth tokens and counts the whole
// video as bytes processed per iteration. Only the library way measures memory, by resetting the
// kernel's peak resident size before each upload and reading it back afterwards.
const int kChunk = 1024 * 1024;

// Shared state for all ways: dir holds the video, the segment files, the client cache and curl's
// config; env maps the names from the service's "export" lines to their values; size is segments ×
// kChunk bytes, for instance 200 segments give 209,715,200 bytes.
struct Setup {
    QTemporaryDir dir;
    QProcess service;
    QMap<QString, QString> env;
    QString video;
    qint64 size = 0;
    int segments = 0;
    std::unique_ptr<Tw::Twitter> client;
};
Setup* g_setup = nullptr;

// Returns the number on the first /proc/self/status line starting with field: "VmRSS:    51200 kB"
// gives 51200. Yields 0 if the file cannot be read or no line matches.
qint64 statusKb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

// Resets the peak resident size to the current one (Linux "clear_refs" 5).
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// Writes segments copies of one 1 MiB block into video.mp4 and into segments/<index>, so the video
// and the concatenated segment files hold the same bytes.
bool writeVideo(Setup* s)
{
    s->video = s->dir.filePath(QStringLiteral("video.mp4"));
    QFile file(s->video);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk(kChunk, '\0');
    quint32 seed = 7;
    // A linear congruential step seeded with 7 fills the block with the same pseudo-random bytes
    // on every run.
    for (int i = 0; i < chunk.size(); ++i) {
        seed = seed * 1103515245 + 12345;
        chunk[i] = char(seed >> 16);
    }
    QDir().mkpath(s->dir.filePath(QStringLiteral("segments")));
    for (int i = 0; i < s->segments; ++i) {
        QByteArray part = chunk;
        if (i == 0)
            part.replace(0, 16,
                QByteArray("\x00\x00\x00\x18"
                           "ftypmp42\x00\x00\x00\x00",
                    16));
        // The index is stored as a char, so it repeats every 256 segments.
        part[20] = char(i); // no two segments alike
        file.write(part);
        // The baseline's segments, as curl can only send whole files.
        QFile segment(s->dir.filePath(QStringLiteral("segments/%1").arg(i)));
        if (!segment.open(QIODevice::WriteOnly) || segment.write(part) != part.size())
            return false;
    }
    s->size = file.size();
    return true;
}

bool startService(Setup* s)
{
    // The service runs in its own process, so its memory stays out of this process's resident-size
    // figures.
    s->service.start(QStringLiteral(QN_SERVICE_PROGRAM),
        { QStringLiteral("--print-env"), QStringLiteral("--no-request-log") });
    if (!s->service.waitForStarted(10000))
        return false;
    static const QRegularExpression line(QStringLiteral("^export (\\w+)=(.*)$"));
    // Lines are read until QUILLNEST_SECOND_SCREEN_NAME has been seen; ten seconds without new
    // output gives up. Single quotes are stripped from the captured values.
    while (!s->env.contains(QStringLiteral("QUILLNEST_SECOND_SCREEN_NAME"))) {
        if (!s->service.canReadLine() && !s->service.waitForReadyRead(10000))
            return false;
        const QString text = QString::fromUtf8(s->service.readLine()).trimmed();
        const auto m = line.match(text);
        if (m.hasMatch())
            s->env.insert(m.captured(1), m.captured(2).remove(QLatin1Char('\'')));
    }
    // The service URL and CA file go into this process's environment before makeClient creates the
    // client.
    qputenv(
        "QUILLNEST_SERVICE_URL", s->env.value(QStringLiteral("QUILLNEST_SERVICE_URL")).toUtf8());
    qputenv("QUILLNEST_CA_CERTIFICATES",
        s->env.value(QStringLiteral("QUILLNEST_CA_CERTIFICATES")).toUtf8());
    return true;
}

bool makeClient(Setup* s)
{
    // Set before the client is constructed, pointing its cache into the temporary directory that
    // main's Setup removes on exit.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(s->dir.filePath(QStringLiteral("cache"))));
    s->client.reset(new Tw::Twitter(s->env.value(QStringLiteral("QUILLNEST_ACCESS_TOKEN")),
        s->env.value(QStringLiteral("QUILLNEST_ACCESS_TOKEN_SECRET")),
        s->env.value(QStringLiteral("QUILLNEST_ACCOUNT_ID")),
        s->env.value(QStringLiteral("QUILLNEST_SCREEN_NAME")),
        s->env.value(QStringLiteral("QUILLNEST_CONSUMER_KEY")),
        s->env.value(QStringLiteral("QUILLNEST_CONSUMER_SECRET"))));
    if (!s->client->init())
        return false;
    // An unset or non-numeric QN_UPLOAD_CHUNK reads as 0, so the chunk size falls back to kChunk.
    const int chunk = qEnvironmentVariableIntValue("QN_UPLOAD_CHUNK");
    s->client->setUploadChunkSize(chunk > 0 ? chunk : kChunk);
    // The service's processing takes "seconds" here that pass at once: the time measured is
    // the transfer's.
    s->client->findChild<Tw::MediaUploader*>()->setPollSecond(0);
    return true;
}

void uploadOurs(benchmark::State& state)
{
    Setup* s = g_setup;
    qint64 peakGrowthKb = 0;
    for (auto _ : state) {
        // Peak growth is VmHWM after the upload minus VmRSS before it, both in kB; the largest
        // value over all iterations is kept.
        resetPeak();
        const qint64 before = statusKb("VmRSS:");
        QEventLoop loop;
        QString mediaId;
        QString error;
        // uploadMedia fills queryId before loop.exec() runs; the lambdas capture it by reference,
        // so only signals for this upload, plus errors reported with query -1, end the loop.
        int queryId = -1;
        const auto c1 = QObject::connect(s->client.get(), &Tw::Twitter::mediaUploaded, &loop,
            [&](const QString& id, const QVariantMap&, int q) {
                if (q == queryId) {
                    mediaId = id;
                    loop.quit();
                }
            });
        const auto c2 = QObject::connect(s->client.get(), &Tw::Twitter::networkRequestError, &loop,
            [&](int q, const QVariantMap& err) {
                if (q == queryId || q == -1) {
                    error = err.value(QStringLiteral("error")).toString();
                    loop.quit();
                }
            });
        // If uploadMedia does not return Ok the loop never runs, mediaId stays empty and the
        // benchmark is skipped with an error below.
        if (s->client->uploadMedia(s->video, {}, &queryId) == Tw::Twitter::Ok)
            loop.exec();
        // Both connections are removed before the locals they capture go out of scope at the end
        // of the iteration.
        QObject::disconnect(c1);
        QObject::disconnect(c2);
        peakGrowthKb = qMax(peakGrowthKb, statusKb("VmHWM:") - before);
        if (mediaId.isEmpty()) {
            state.SkipWithError(qPrintable(QStringLiteral("upload failed: ") + error));
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * s->size);
    // 51200 kB of growth is reported as 50 MB.
    state.counters["peak_growth_MB"] = double(peakGrowthKb) / 1024.0;
}

QByteArray quoted(const QString& text)
{
    // Backslashes are doubled before quotes are escaped, so the backslashes added for quotes are
    // not doubled again: a"b\c becomes "a\"b\\c". The result is one value in curl's config file.
    return '"' + text.toUtf8().replace('\\', "\\\\").replace('"', "\\\"") + '"';
}

// INIT with one curl, then every APPEND and the FINALIZE with a second curl that keeps one
// connection for all of them.
void uploadCurl(benchmark::State& state)
{
    Setup* s = g_setup;
    OAuth signer;
    signer.setOAuthTokens(s->env.value(QStringLiteral("QUILLNEST_ACCESS_TOKEN")).toUtf8(),
        s->env.value(QStringLiteral("QUILLNEST_ACCESS_TOKEN_SECRET")).toUtf8(),
        s->env.value(QStringLiteral("QUILLNEST_CONSUMER_KEY")).toUtf8(),
        s->env.value(QStringLiteral("QUILLNEST_CONSUMER_SECRET")).toUtf8());
    const QString base = s->env.value(QStringLiteral("QUILLNEST_SERVICE_URL"))
        + QStringLiteral("/1.1/media/upload.json");
    const QString ca = s->env.value(QStringLiteral("QUILLNEST_CA_CERTIFICATES"));
    const auto urlOf = [&](const QList<QPair<QString, QString>>& items) {
        QUrl url(base);
        QUrlQuery query;
        for (const auto& item : items)
            // Encoded as the library encodes them: the signature covers this form.
            query.addQueryItem(
                item.first, QString::fromLatin1(QUrl::toPercentEncoding(item.second)));
        url.setQuery(query);
        return url;
    };
    for (auto _ : state) {
        // A new INIT each iteration gives a new media id, so every APPEND and FINALIZE URL, and
        // its signature, is rebuilt inside the loop.
        const QUrl init = urlOf({ { QStringLiteral("command"), QStringLiteral("INIT") },
            { QStringLiteral("media_category"), QStringLiteral("tweet_video") },
            { QStringLiteral("media_type"), QStringLiteral("video/mp4") },
            { QStringLiteral("total_bytes"), QString::number(s->size) } });
        QProcess curl;
        // The empty --data value makes INIT a POST with an empty body, while its parameters travel
        // in the signed query string.
        curl.start(QStringLiteral("curl"),
            { QStringLiteral("-sS"), QStringLiteral("--cacert"), ca, QStringLiteral("-X"),
                QStringLiteral("POST"), QStringLiteral("-H"),
                QStringLiteral("Authorization: ")
                    + QString::fromLatin1(signer.generateAuthorizationHeader(init, OAuth::POST)),
                QStringLiteral("--data"), QString(), init.toString(QUrl::FullyEncoded) });
        curl.waitForFinished(-1);
        const QString mediaId = QJsonDocument::fromJson(curl.readAllStandardOutput())
                                    .object()
                                    .value(QStringLiteral("media_id_string"))
                                    .toString();
        if (mediaId.isEmpty()) {
            std::fprintf(stderr, "%s\n", curl.readAllStandardError().constData());
            std::fprintf(stderr, "%s\n", curl.readAllStandardOutput().constData());
            state.SkipWithError("curl INIT failed");
            return;
        }
        // Each request block ends with "next", so the single curl run in -K mode treats the
        // following lines as a new transfer on the same connection.
        QByteArray config;
        for (int i = 0; i < s->segments; ++i) {
            const QUrl append = urlOf({ { QStringLiteral("command"), QStringLiteral("APPEND") },
                { QStringLiteral("media_id"), mediaId },
                { QStringLiteral("segment_index"), QString::number(i) } });
            config += "url = " + quoted(append.toString(QUrl::FullyEncoded))
                + "\ncacert = " + quoted(ca) + "\nheader = "
                + quoted(QStringLiteral("Authorization: ")
                    + QString::fromLatin1(signer.generateAuthorizationHeader(append, OAuth::POST)))
                + "\nform = "
                + quoted(QStringLiteral("media=@")
                    + s->dir.filePath(QStringLiteral("segments/%1").arg(i)))
                // No "Expect: 100-continue": the service answers at once, without it.
                + (qEnvironmentVariableIsSet("QN_CURL_NAGLE") ? "\nno-tcp-nodelay" : "")
                + "\nheader = \"Expect:\"\noutput = \"/dev/null\"\nwrite-out = "
                  "\"%{http_code}\\n\"\nnext\n";
        }
        const QUrl finalize = urlOf({ { QStringLiteral("command"), QStringLiteral("FINALIZE") },
            { QStringLiteral("media_id"), mediaId } });
        config += "url = " + quoted(finalize.toString(QUrl::FullyEncoded))
            + "\ncacert = " + quoted(ca) + "\nheader = "
            + quoted(QStringLiteral("Authorization: ")
                + QString::fromLatin1(signer.generateAuthorizationHeader(finalize, OAuth::POST)))
            + "\nrequest = \"POST\"\ndata = \"\"\noutput = \"/dev/null\"\nwrite-out = "
              "\"%{http_code}\\n\"\n";
        QFile file(s->dir.filePath(QStringLiteral("curl.conf")));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(config);
        file.close();
        curl.start(QStringLiteral("curl"),
            { QStringLiteral("-sS"), QStringLiteral("-K"), file.fileName() });
        curl.waitForFinished(-1);
        const QList<QByteArray> codes = curl.readAllStandardOutput().trimmed().split('\n');
        // Every transfer prints its HTTP code on its own line, so a complete run gives segments +
        // 1 codes; besides that count, only FINALIZE's code is checked, and it must be 201.
        if (codes.size() != s->segments + 1 || codes.last() != "201") {
            std::fprintf(stderr, "%s\n%s\n", codes.join(' ').constData(),
                curl.readAllStandardError().constData());
            state.SkipWithError("curl upload failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * s->size);
}

// The same requests through a bare QNetworkAccessManager, each segment read whole from its
// file and sent as one multipart body: what Qt's network stack costs by itself.
void uploadQtNetwork(benchmark::State& state)
{
    Setup* s = g_setup;
    OAuth signer;
    signer.setOAuthTokens(s->env.value(QStringLiteral("QUILLNEST_ACCESS_TOKEN")).toUtf8(),
        s->env.value(QStringLiteral("QUILLNEST_ACCESS_TOKEN_SECRET")).toUtf8(),
        s->env.value(QStringLiteral("QUILLNEST_CONSUMER_KEY")).toUtf8(),
        s->env.value(QStringLiteral("QUILLNEST_CONSUMER_SECRET")).toUtf8());
    const QString base = s->env.value(QStringLiteral("QUILLNEST_SERVICE_URL"))
        + QStringLiteral("/1.1/media/upload.json");
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(
        QSslCertificate::fromPath(s->env.value(QStringLiteral("QUILLNEST_CA_CERTIFICATES"))));
    QNetworkAccessManager manager;
    const auto send = [&](const QList<QPair<QString, QString>>& items, const QByteArray& body,
                          const QByteArray& type, QByteArray* answer) {
        QUrl url(base);
        QUrlQuery query;
        for (const auto& item : items)
            query.addQueryItem(
                item.first, QString::fromLatin1(QUrl::toPercentEncoding(item.second)));
        url.setQuery(query);
        QNetworkRequest request(url);
        // The service's CA file is the only trust source given, so its TLS certificate verifies
        // against it.
        request.setSslConfiguration(tls);
        request.setRawHeader("Authorization", signer.generateAuthorizationHeader(url, OAuth::POST));
        request.setHeader(QNetworkRequest::ContentTypeHeader, type);
        QNetworkReply* reply = manager.post(request, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const bool ok = reply->error() == QNetworkReply::NoError;
        if (answer)
            *answer = reply->readAll();
        reply->deleteLater();
        return ok;
    };
    for (auto _ : state) {
        QByteArray answer;
        send({ { QStringLiteral("command"), QStringLiteral("INIT") },
                 { QStringLiteral("media_category"), QStringLiteral("tweet_video") },
                 { QStringLiteral("media_type"), QStringLiteral("video/mp4") },
                 { QStringLiteral("total_bytes"), QString::number(s->size) } },
            QByteArray(""), "application/x-www-form-urlencoded", &answer);
        const QString mediaId = QJsonDocument::fromJson(answer)
                                    .object()
                                    .value(QStringLiteral("media_id_string"))
                                    .toString();
        bool ok = !mediaId.isEmpty();
        for (int i = 0; ok && i < s->segments; ++i) {
            QFile segment(s->dir.filePath(QStringLiteral("segments/%1").arg(i)));
            segment.open(QIODevice::ReadOnly);
            // Each segment file is read whole into memory and wrapped in a hand-built multipart
            // body with a fixed boundary, matching the Content-Type passed below.
            const QByteArray body
                = "--b0undary\r\nContent-Disposition: form-data; name=\"media\"\r\n\r\n"
                + segment.readAll() + "\r\n--b0undary--\r\n";
            ok = send({ { QStringLiteral("command"), QStringLiteral("APPEND") },
                          { QStringLiteral("media_id"), mediaId },
                          { QStringLiteral("segment_index"), QString::number(i) } },
                body, "multipart/form-data; boundary=b0undary", nullptr);
        }
        // The first failed request stops the remaining APPENDs and skips FINALIZE.
        ok = ok
            && send({ { QStringLiteral("command"), QStringLiteral("FINALIZE") },
                        { QStringLiteral("media_id"), mediaId } },
                QByteArray(""), "application/x-www-form-urlencoded", nullptr);
        if (!ok) {
            state.SkipWithError("Qt network upload failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * s->size);
}

} // namespace

// Wall-clock time is used because the service and curl do their work in other processes, whose
// time this thread's CPU clock would not include.
QN_BENCHMARK_WAY("upload 200 MB video/qt-network", uploadQtNetwork)->UseRealTime();
QN_BENCHMARK_WAY("upload 200 MB video/ours", uploadOurs)->UseRealTime();
QN_BENCHMARK_WAY("upload 200 MB video/curl", uploadCurl)->UseRealTime();

int main(int argc, char** argv)
{
    // The application object exists before anything that needs Qt's event loop, and
    // benchmark::Initialize removes its own flags from argv.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Setup setup;
    g_setup = &setup;
    // QN_UPLOAD_MB is the number of 1 MiB segments; unset or non-positive values mean 200.
    setup.segments = qEnvironmentVariableIntValue("QN_UPLOAD_MB");
    if (setup.segments <= 0)
        setup.segments = 200;
    if (!setup.dir.isValid() || !writeVideo(&setup) || !startService(&setup)
        || !makeClient(&setup)) {
        std::fprintf(stderr, "bench_upload: cannot set up the video, the service or the client\n");
        setup.service.kill();
        return 1;
    }
    qnbench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The client is destroyed first, while the service it talks to is still running; the service
    // then gets up to ten seconds to exit.
    setup.client.reset();
    setup.service.terminate();
    setup.service.waitForFinished(10000);
    return 0;
}
