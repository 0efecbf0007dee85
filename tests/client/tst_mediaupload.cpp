// Media uploads through the facade against the local service: simple and chunked uploads,
// the checks made before anything is sent, retries, cancellation, a source that changes,
// alt text, and tweets that carry the uploaded media.

#include "api/mediauploader.h"
#include "clienttestsupport.h"
#include "localservice.h"
#include "servicemodel.h"
#include "transport/uploadconnection.h"
#include "twitter.h"

#include <QtCore/QBuffer>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrlQuery>
#include <QtGui/QImage>
#include <QtTest/QtTest>

namespace {

// Only requests to this path or kMetadataPath count as upload traffic in uploadRequests(); every
// other request the service records is left out of the upload counts.
const QByteArray kUploadPath = "/1.1/media/upload.json";
const QByteArray kMetadataPath = "/1.1/media/metadata/create.json";
// init() sets this as the client's segment size, so every size in the rows is a multiple of it:
// kChunk * 5 / 2 is 163840 bytes, and kChunk + 1 is 65537.
const int kChunk = 64 * 1024;

// Builds a side by side RGB picture and encodes it as PNG in memory; each pixel depends on both
// coordinates, so pictures of different sides give different bytes.
QByteArray pngBytes(int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            image.setPixel(x, y, qRgb((x * 37) ^ y, (y * 11) & 255, (x + y) & 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Media of a given type and size: the magic bytes, then filler that is not all one byte.
QByteArray mediaBytes(const QByteArray& magic, qint64 size)
{
    // The filler starts from the same seed on every call, so two calls with the same magic and
    // size return identical bytes.
    QByteArray bytes = magic;
    bytes.reserve(int(size));
    quint32 seed = 12345;
    while (bytes.size() < size) {
        // The multiply-add wraps modulo 2^32 because seed is a quint32; the byte appended is taken
        // from bits 16 to 23 of the new seed.
        seed = seed * 1103515245 + 12345;
        bytes.append(char(seed >> 16));
    }
    // Trims the array when the magic alone is longer than size; with size 0 the result is empty.
    bytes.resize(int(size));
    return bytes;
}

// Header bytes that the rows pair with video/mp4. The explicit length of 16 keeps the embedded
// zero bytes, which would otherwise end the C string early.
const QByteArray kMp4Magic("\x00\x00\x00\x18"
                           "ftypmp42\x00\x00\x00\x00",
    16);
// Paired with video/quicktime in the chunked rows; the length is explicit for the same reason as
// kMp4Magic.
const QByteArray kMovMagic("\x00\x00\x00\x14"
                           "ftypqt  \x00\x00\x00\x00",
    16);
// Paired with image/gif, and with the 15 MB and 5 MB limits in the refusal rows.
const QByteArray kGifMagic("GIF89a\x10\x00\x10\x00\x00\x00\x00", 13);
// Paired with image/jpeg; it also stands behind every byte source that must be accepted as a
// picture.
const QByteArray kJpegMagic("\xFF\xD8\xFF\xE1\x00\x10"
                            "Exif\x00\x00",
    12);

// Empty for the single-request upload, which sends no command query item.
QString command(const LocalService::Request& r)
{
    return r.queryItem(QStringLiteral("command"));
}

// A random-access device that records the largest single read, to show that a source is
// read a chunk at a time.
class WatchedBuffer : public QBuffer {
public:
    // Holds the largest maxSize ever requested, not the number of bytes actually returned.
    qint64 largestRead = 0;

protected:
    // QIODevice routes reads through this override, so each read the uploader makes passes here
    // before QBuffer serves it.
    qint64 readData(char* data, qint64 maxSize) override
    {
        largestRead = qMax(largestRead, maxSize);
        return QBuffer::readData(data, maxSize);
    }
};

} // namespace

class TestMediaUpload : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void smallPictureGoesInOneRequest();
    void chunkedUpload_data();
    void chunkedUpload();
    void refusedBeforeAnythingIsSent_data();
    void refusedBeforeAnythingIsSent();
    void processingFailureReachesTheApplication();
    void failedSegmentIsSentAgain_data();
    void failedSegmentIsSentAgain();
    void segmentThatKeepsFailingEndsTheUpload();
    void cancelStopsAtOnce();
    void segmentsShareOneKeptConnection();
    void twoUploadsAtOnce();
    void redirectedSegmentIsNotTakenAsStored();
    void segmentRefusedForItsTimestampIsSignedAgain_data();
    void segmentRefusedForItsTimestampIsSignedAgain();
    void sourceThatChangesEndsTheUpload_data();
    void sourceThatChangesEndsTheUpload();
    void altTextGoesAsJsonMetadata();
    void deviceIsReadOneChunkAtATime();
    void tweetCarriesUploadedMedia();
    void postsBreakingTheMediaRuleAreRefused_data();
    void postsBreakingTheMediaRuleAreRefused();

private:
    // Starts an upload of \a bytes written to a file named \a name; -1 when refused.
    int uploadFile(const QString& name, const QByteArray& bytes,
        const QMap<QString, QString>& args = {}, Tw::Twitter::ReturnCode* code = nullptr);
    // Returns the full path in the temporary directory, or an empty string when the file cannot be
    // opened or not every byte is written.
    QString writeFile(const QString& name, const QByteArray& bytes);
    // Waits for the end of upload \a id: the media id, or empty after an error.
    QString waitForEnd(int id, QVariantMap* info = nullptr, QVariantMap* error = nullptr);
    // Keeps the service's recorded requests in arrival order, filtered to the upload and metadata
    // paths.
    QList<LocalService::Request> uploadRequests() const;

    LocalService m_service;
    std::unique_ptr<ClientTest::Client> m_client;
    // Argument layout relied on by waitForEnd(): 0 is the media id, 1 the info map, 2 the upload
    // id.
    std::unique_ptr<QSignalSpy> m_uploaded;
    // Argument layout: 0 is the query id (-1 for a refusal before any request), 1 a map with at
    // least an error text.
    std::unique_ptr<QSignalSpy> m_errors;
    // Argument layout: 0 is the upload id, 1 the bytes sent so far, 2 the total.
    std::unique_ptr<QSignalSpy> m_progress;
    // Every file the tests write lives here, so later tests overwrite rather than add to earlier
    // files of the same name.
    QTemporaryDir m_files;
    //! Connections a test makes to watch the traffic; they end with the test.
    QList<QMetaObject::Connection> m_hooks;
};

void TestMediaUpload::initTestCase()
{
    // The service is started once and shared by all tests; init() and cleanup() reset its faults
    // and requests between them.
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    QVERIFY(m_files.isValid());
}

void TestMediaUpload::init()
{
    m_service.clearFaults();
    // Default of one processing poll; chunkedUpload overrides it per row.
    m_service.model()->uploads()->setProcessingPolls(1);
    m_client.reset(new ClientTest::Client);
    QVERIFY(m_client->make(&m_service));
    QVERIFY(m_client->twitter->init());
    Tw::Twitter* twitter = m_client->twitter.get();
    twitter->setUploadChunkSize(kChunk);
    // The uploader is reached as a child of the Twitter object, because its delay settings are not
    // on the facade.
    auto* uploader = twitter->findChild<Tw::MediaUploader*>();
    QVERIFY(uploader);
    // No test waits for the service's seconds or for backoff.
    uploader->setRetryDelay(1);
    uploader->setPollSecond(1);
    // The spies are created after init() of the client, so no signal from set-up is counted.
    m_uploaded.reset(new QSignalSpy(twitter, &Tw::Twitter::mediaUploaded));
    m_errors.reset(new QSignalSpy(twitter, &Tw::Twitter::networkRequestError));
    m_progress.reset(new QSignalSpy(twitter, &Tw::Twitter::uploadProgress));
    // Drops the requests made during set-up, so each test counts only its own traffic.
    m_service.clearRequests();
}

void TestMediaUpload::cleanup()
{
    // The hooks capture a finished test's locals by reference; disconnecting them here keeps a
    // later test's traffic from reaching those lambdas.
    for (const QMetaObject::Connection& hook : qAsConst(m_hooks))
        QObject::disconnect(hook);
    m_hooks.clear();
    // The spies watch the client's Twitter object, so they are destroyed before the client that
    // owns it.
    m_uploaded.reset();
    m_errors.reset();
    m_progress.reset();
    m_client.reset();
    m_service.clearFaults();
}

QString TestMediaUpload::writeFile(const QString& name, const QByteArray& bytes)
{
    const QString path = m_files.filePath(name);
    QFile file(path);
    // A short write also counts as failure, so the caller never uploads a truncated file under a
    // valid path.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

int TestMediaUpload::uploadFile(const QString& name, const QByteArray& bytes,
    const QMap<QString, QString>& args, Tw::Twitter::ReturnCode* code)
{
    // Starts at -2 so the call, not this initial value, decides the id; a refused upload still
    // yields -1 from the return below.
    int id = -2;
    const Tw::Twitter::ReturnCode rc
        = m_client->twitter->uploadMedia(writeFile(name, bytes), args, &id);
    if (code)
        *code = rc;
    return rc == Tw::Twitter::Ok ? id : -1;
}

QString TestMediaUpload::waitForEnd(int id, QVariantMap* info, QVariantMap* error)
{
    // True once either spy holds an event for this id: success matches argument 2, failure matches
    // argument 0.
    const auto ended = [&] {
        for (const QList<QVariant>& e : *m_uploaded)
            if (e.at(2).toInt() == id)
                return true;
        for (const QList<QVariant>& e : *m_errors)
            if (e.at(0).toInt() == id)
                return true;
        return false;
    };
    // Gives up after 60000 ms with a warning; the empty result then fails the caller's check.
    if (!QTest::qWaitFor(ended, 60000)) {
        qWarning("Upload %d never ended", id);
        return QString();
    }
    // A success is looked for first, so it is reported even if an error with the same id was also
    // recorded.
    for (const QList<QVariant>& e : *m_uploaded) {
        if (e.at(2).toInt() == id) {
            if (info)
                *info = e.at(1).toMap();
            return e.at(0).toString();
        }
    }
    // When several errors carry the id, the last one ends up in *error; with no error pointer
    // nothing is copied.
    for (const QList<QVariant>& e : *m_errors) {
        if (e.at(0).toInt() == id && error)
            *error = e.at(1).toMap();
    }
    return QString();
}

QList<LocalService::Request> TestMediaUpload::uploadRequests() const
{
    QList<LocalService::Request> found;
    // Requests keep the order the service recorded them in, which the sequence checks in later
    // tests depend on.
    for (const LocalService::Request& r : m_service.requests()) {
        if (r.path == kUploadPath || r.path == kMetadataPath)
            found.append(r);
    }
    return found;
}

void TestMediaUpload::smallPictureGoesInOneRequest()
{
    const QByteArray png = pngBytes(40);
    // A 40 by 40 PNG must stay under one chunk, or the single-request path would not be taken.
    QVERIFY(png.size() < kChunk);
    const int id = uploadFile(QStringLiteral("small.png"), png);
    QVERIFY(id >= 0);
    QVariantMap info;
    const QString mediaId = waitForEnd(id, &info);
    QVERIFY(!mediaId.isEmpty());
    QCOMPARE(info.value(QStringLiteral("media_id_string")).toString(), mediaId);
    QCOMPARE(info.value(QStringLiteral("size")).toString(), QString::number(png.size()));

    const QList<LocalService::Request> requests = uploadRequests();
    // Exactly one request with no command means the chunked INIT, APPEND and FINALIZE steps were
    // skipped entirely.
    QCOMPARE(requests.size(), 1);
    const LocalService::Request& r = requests.first();
    QVERIFY(r.https);
    QVERIFY2(r.signatureValid, qPrintable(r.signatureProblem));
    QVERIFY(!r.hasQueryItem(QStringLiteral("command")));
    // The whole file goes as one multipart part named media, byte for byte.
    QCOMPARE(r.parts.size(), 1);
    QCOMPARE(r.parts.first().name, QByteArray("media"));
    QCOMPARE(r.parts.first().data, png);
    QCOMPARE(m_errors->size(), 0);
    // The last progress event reports the full size both as sent and as total.
    QCOMPARE(m_progress->last().at(1).toLongLong(), qint64(png.size()));
    QCOMPARE(m_progress->last().at(2).toLongLong(), qint64(png.size()));
}

void TestMediaUpload::chunkedUpload_data()
{
    // sentCategory is what INIT must carry; polls is how many STATUS answers the service keeps the
    // upload pending.
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("mediaType");
    QTest::addColumn<QString>("sentCategory");
    QTest::addColumn<int>("polls");

    // The names lie: the type comes from the bytes.
    QTest::newRow("mp4 video, two and a half chunks")
        << "clip.png" << mediaBytes(kMp4Magic, kChunk * 5 / 2) << QString() << "video/mp4"
        << "tweet_video" << 2;
    // 131072 bytes fill exactly two segments with no short last one; zero polls still leave one
    // STATUS, so five requests.
    QTest::newRow("mov video, exactly two chunks")
        << "clip.txt" << mediaBytes(kMovMagic, kChunk * 2) << QString() << "video/quicktime"
        << "tweet_video" << 0;
    // 65537 bytes give two segments, the second of one byte; dm_gif does not end in _image, so it
    // is polled: 1 + 2 + 1 + 2 = 6 requests.
    QTest::newRow("gif for a direct message")
        << "anim.jpg" << mediaBytes(kGifMagic, kChunk + 1) << "dm_gif"
        << "image/gif"
        << "dm_gif" << 1;
    // A picture category ends in _image, so no STATUS follows FINALIZE: 1 + 3 + 1 = 5 requests.
    QTest::newRow("picture larger than a chunk")
        << "photo" << mediaBytes(kJpegMagic, kChunk * 3) << QString() << "image/jpeg"
        << "tweet_image" << 0;
}

void TestMediaUpload::chunkedUpload()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, category);
    QFETCH(QString, mediaType);
    QFETCH(QString, sentCategory);
    QFETCH(int, polls);
    // Set before the upload starts, so the service answers FINALIZE and STATUS with this many
    // pending polls.
    m_service.model()->uploads()->setProcessingPolls(polls);

    QMap<QString, QString> args;
    // An empty category sends no media_category argument, leaving the choice to the client.
    if (!category.isEmpty())
        args.insert(QStringLiteral("media_category"), category);
    const int id = uploadFile(fileName, bytes, args);
    QVERIFY(id >= 0);
    QVariantMap info;
    const QString mediaId = waitForEnd(id, &info);
    // On failure the message shows the last recorded error as JSON.
    QVERIFY2(!mediaId.isEmpty(),
        qPrintable(m_errors->isEmpty()
                ? QString()
                : QString::fromUtf8(QJsonDocument::fromVariant(m_errors->last().at(1)).toJson())));
    QCOMPARE(m_uploaded->size(), 1);
    QCOMPARE(m_errors->size(), 0);

    const QList<LocalService::Request> requests = uploadRequests();
    // Rounds up: for 163840 bytes, (163840 + 65535) / 65536 = 3.
    const int segments = int((bytes.size() + kChunk - 1) / kChunk);
    // Categories ending in _image are expected to end at FINALIZE; all others are polled until
    // processing succeeds.
    const bool processed = !sentCategory.endsWith(QLatin1String("_image"));
    // INIT, one APPEND per segment, FINALIZE, then polls + 1 STATUS requests when processed: the
    // last STATUS is the one that reports success.
    QCOMPARE(requests.size(), 1 + segments + 1 + (processed ? polls + 1 : 0));
    const LocalService::Request& first = requests.first();
    QCOMPARE(command(first), QStringLiteral("INIT"));
    QCOMPARE(first.queryItem(QStringLiteral("total_bytes")), QString::number(bytes.size()));
    QCOMPARE(first.queryItem(QStringLiteral("media_type")), mediaType);
    QCOMPARE(first.queryItem(QStringLiteral("media_category")), sentCategory);
    QByteArray received;
    // APPENDs must come right after INIT, in index order, each carrying the media id that the
    // upload finally reports.
    for (int i = 0; i < segments; ++i) {
        const LocalService::Request& r = requests.at(1 + i);
        QCOMPARE(command(r), QStringLiteral("APPEND"));
        QCOMPARE(r.queryItem(QStringLiteral("media_id")), mediaId);
        QCOMPARE(r.queryItem(QStringLiteral("segment_index")), QString::number(i));
        QCOMPARE(r.parts.size(), 1);
        received += r.parts.first().data;
    }
    // The concatenated segment payloads must equal the source exactly, so no byte is lost,
    // repeated or reordered.
    QCOMPARE(received, bytes);
    QCOMPARE(command(requests.at(1 + segments)), QStringLiteral("FINALIZE"));
    // Everything after FINALIZE must be a STATUS sent as GET.
    for (int i = 2 + segments; i < requests.size(); ++i) {
        QCOMPARE(command(requests.at(i)), QStringLiteral("STATUS"));
        QCOMPARE(requests.at(i).method, QByteArray("GET"));
    }
    for (const LocalService::Request& r : requests)
        QVERIFY2(r.signatureValid, qPrintable(r.signatureProblem));
    if (processed)
        QCOMPARE(info.value(QStringLiteral("processing_info"))
                     .toMap()
                     .value(QStringLiteral("state"))
                     .toString(),
            QStringLiteral("succeeded"));

    // Progress never goes back and ends at the total.
    qint64 last = -1;
    // Every event belongs to this upload and strictly increases, so a repeated or falling value
    // fails here.
    for (const QList<QVariant>& p : *m_progress) {
        QCOMPARE(p.at(0).toInt(), id);
        QVERIFY(p.at(1).toLongLong() > last);
        QCOMPARE(p.at(2).toLongLong(), qint64(bytes.size()));
        last = p.at(1).toLongLong();
    }
    QCOMPARE(last, qint64(bytes.size()));
}

void TestMediaUpload::refusedBeforeAnythingIsSent_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QByteArray>("magic");
    QTest::addColumn<QString>("category");
    QTest::addColumn<int>("altTextLength");
    QTest::addColumn<QString>("why");

    // mb is a qint64, so products such as 5 * mb + 1 stay qint64 and match the column type that
    // QTest checks on each row.
    const qint64 mb = 1024 * 1024;
    // The bytes match no known media type, so the extension alone must not get the file accepted.
    QTest::newRow("text file named .jpg") << "notes.jpg" << qint64(1000) << QByteArray("hello")
                                          << QString() << 0 << "Unsupported media type";
    QTest::newRow("picture over 5 MB")
        << "big.jpg" << 5 * mb + 1 << kJpegMagic << QString() << 0 << "too large";
    QTest::newRow("gif over 15 MB")
        << "big.gif" << 15 * mb + 1 << kGifMagic << QString() << 0 << "too large";
    // The same GIF bytes are held to the picture limit once the category says tweet_image.
    QTest::newRow("gif as a picture over 5 MB")
        << "big2.gif" << 5 * mb + 1 << kGifMagic << "tweet_image" << 0 << "too large";
    QTest::newRow("video over 512 MB")
        << "big.mp4" << 512 * mb + 1 << kMp4Magic << QString() << 0 << "too large";
    QTest::newRow("video as a picture")
        << "v.mp4" << qint64(2000) << kMp4Magic << "tweet_image" << 0 << "cannot be uploaded as";
    QTest::newRow("unknown category")
        << "p.jpg" << qint64(2000) << kJpegMagic << "tweet_banner" << 0 << "Unknown media category";
    // Zero bytes carry no magic, so the type cannot be found and the file is refused as
    // unsupported.
    QTest::newRow("empty file") << "empty.jpg" << qint64(0) << QByteArray() << QString() << 0
                                << "Unsupported media type";
    // 1001 characters of alt text are refused before any upload starts.
    QTest::newRow("alt text of 1001 characters")
        << "a.jpg" << qint64(2000) << kJpegMagic << QString() << 1001 << "alt text";
}

void TestMediaUpload::refusedBeforeAnythingIsSent()
{
    QFETCH(QString, fileName);
    QFETCH(qint64, size);
    QFETCH(QByteArray, magic);
    QFETCH(QString, category);
    QFETCH(int, altTextLength);
    QFETCH(QString, why);

    // Large files are sparse: their size is what counts, not their bytes.
    const QString path = writeFile(fileName, magic.left(int(qMin<qint64>(size, magic.size()))));
    // Extends the file to the row's size; the added bytes are zeros.
    QVERIFY(QFile::resize(path, size));
    QMap<QString, QString> args;
    if (!category.isEmpty())
        args.insert(QStringLiteral("media_category"), category);
    if (altTextLength > 0)
        args.insert(QStringLiteral("alt_text"), QString(altTextLength, QLatin1Char('x')));
    int id = -2;
    // Refused synchronously: the call returns RequestFailed and writes -1 into id.
    QCOMPARE(m_client->twitter->uploadMedia(path, args, &id), Tw::Twitter::RequestFailed);
    QCOMPARE(id, -1);
    // A single error event with query id -1 reports the refusal; why is matched case-insensitively
    // inside its text.
    QCOMPARE(m_errors->size(), 1);
    QCOMPARE(m_errors->first().at(0).toInt(), -1);
    const QString text = m_errors->first().at(1).toMap().value(QStringLiteral("error")).toString();
    QVERIFY2(text.contains(why, Qt::CaseInsensitive), qPrintable(text));
    QVERIFY(m_client->markerAnswered());
    // No upload request reached the service and no progress was emitted, so the checks all come
    // before the first byte is sent.
    QCOMPARE(uploadRequests().size(), 0);
    QCOMPARE(m_progress->size(), 0);
}

void TestMediaUpload::processingFailureReachesTheApplication()
{
    // The service fails the next processing run with this message; the client must pass the text
    // on unchanged.
    m_service.model()->uploads()->failNextProcessing(QStringLiteral("Unsupported video codec"));
    // kChunk + 10 bytes give two segments, so the failure comes from polling after FINALIZE.
    const int id = uploadFile(QStringLiteral("bad.mp4"), mediaBytes(kMp4Magic, kChunk + 10));
    QVERIFY(id >= 0);
    QVariantMap error;
    QCOMPARE(waitForEnd(id, nullptr, &error), QString());
    QVERIFY2(error.value(QStringLiteral("error"))
                 .toString()
                 .contains(QLatin1String("Unsupported video codec")),
        qPrintable(error.value(QStringLiteral("error")).toString()));
    QCOMPARE(m_uploaded->size(), 0);
    // Nothing in the error names the media id of the unfinished upload.
    const QString mediaId = uploadRequests().at(1).queryItem(QStringLiteral("media_id"));
    QVERIFY(!QJsonDocument::fromVariant(error).toJson().contains(mediaId.toLatin1()));
}

void TestMediaUpload::failedSegmentIsSentAgain_data()
{
    QTest::addColumn<QString>("fault");
    // The fault names are read by the hook below: a 503, two 500s in a row, a dropped connection,
    // or no answer until the client's timeout.
    QTest::newRow("503") << "503";
    QTest::newRow("500 twice") << "500x2";
    QTest::newRow("dropped connection") << "drop";
    QTest::newRow("no answer within the time limit") << "hang";
}

void TestMediaUpload::failedSegmentIsSentAgain()
{
    QFETCH(QString, fault);
    if (fault == QLatin1String("hang"))
        m_client->twitter->setRequestTimeout(300);
    // Two faults only for the 500x2 row, so segment 1 fails twice before it gets through.
    int faults = fault == QLatin1String("500x2") ? 2 : 1;
    // The fault is set as segment 1 arrives, so it hits that request.
    m_hooks << QObject::connect(
        &m_service, &LocalService::requestReceived, this, [&](const LocalService::Request& r) {
            // Only arrivals of segment 1 trigger a fault, and only while faults remain, so retries
            // after the last fault go through.
            if (faults == 0 || command(r) != QLatin1String("APPEND")
                || r.queryItem(QStringLiteral("segment_index")) != QLatin1String("1"))
                return;
            --faults;
            if (fault == QLatin1String("drop"))
                m_service.dropNext(kUploadPath);
            else if (fault == QLatin1String("hang"))
                m_service.hangNext(kUploadPath);
            else
                m_service.failNext(kUploadPath, fault.startsWith(QLatin1String("503")) ? 503 : 500,
                    R"({"errors":[{"code":131,"message":"Internal error"}]})");
        });
    // Three chunks give segments 0, 1 and 2, so the failing middle segment has neighbours on both
    // sides.
    const QByteArray bytes = mediaBytes(kMp4Magic, kChunk * 3);
    const int id = uploadFile(QStringLiteral("retry.mp4"), bytes);
    QVERIFY(id >= 0);
    QVERIFY(!waitForEnd(id).isEmpty());
    QCOMPARE(faults, 0);
    QCOMPARE(m_errors->size(), 0);

    // One INIT; segment 1 went more than once, every segment in order, nothing started over.
    QStringList sequence;
    for (const LocalService::Request& r : uploadRequests())
        sequence << command(r) + r.queryItem(QStringLiteral("segment_index"));
    // At least one more send of segment 1 than there were faults: two for a single fault, three
    // for 500x2.
    QVERIFY2(sequence.count(QStringLiteral("APPEND1")) >= (fault == QLatin1String("500x2") ? 3 : 2),
        qPrintable(sequence.join(QLatin1Char(' '))));
    // removeDuplicates() keeps first occurrences, so INIT APPEND0 APPEND1 APPEND1 APPEND2 FINALIZE
    // becomes INIT APPEND0 APPEND1 APPEND2 FINALIZE, and the check then proves first sends
    // happened in order.
    sequence.removeDuplicates();
    QVERIFY2(sequence.join(QLatin1Char(' '))
                 .startsWith(QLatin1String("INIT APPEND0 APPEND1 APPEND2 FINALIZE")),
        qPrintable(sequence.join(QLatin1Char(' '))));
}

void TestMediaUpload::segmentThatKeepsFailingEndsTheUpload()
{
    m_hooks << QObject::connect(
        &m_service, &LocalService::requestReceived, this, [&](const LocalService::Request& r) {
            // Every APPEND that arrives arms a 503 for the next upload request, so no retry of a
            // segment can ever succeed.
            if (command(r) == QLatin1String("APPEND"))
                m_service.failNext(
                    kUploadPath, 503, R"({"errors":[{"code":131,"message":"Over capacity"}]})");
        });
    // Two chunks, so a second segment exists but is never reached while the first keeps failing.
    const int id = uploadFile(QStringLiteral("doomed.mp4"), mediaBytes(kMp4Magic, kChunk * 2));
    QVariantMap error;
    QCOMPARE(waitForEnd(id, nullptr, &error), QString());
    // The error carries the status of the last failed attempt, and no FINALIZE may follow.
    QCOMPARE(error.value(QStringLiteral("httpStatus")).toInt(), 503);
    QCOMPARE(m_uploaded->size(), 0);
    QVERIFY(m_client->markerAnswered());
    int appends = 0;
    for (const LocalService::Request& r : uploadRequests()) {
        QVERIFY(command(r) != QLatin1String("FINALIZE"));
        appends += command(r) == QLatin1String("APPEND");
    }
    QCOMPARE(appends, 4); // the first attempt and three more
}

void TestMediaUpload::cancelStopsAtOnce()
{
    // Segment 1 is held by the service: the upload is in the middle when it is cancelled.
    m_hooks << QObject::connect(
        &m_service, &LocalService::requestReceived, this, [&](const LocalService::Request& r) {
            // Only segment 1 is held, so segment 0 has been stored and the upload is mid-way when
            // cancelled.
            if (command(r) == QLatin1String("APPEND")
                && r.queryItem(QStringLiteral("segment_index")) == QLatin1String("1"))
                m_service.holdNext(kUploadPath);
        });
    const int id = uploadFile(QStringLiteral("cancel.mp4"), mediaBytes(kMp4Magic, kChunk * 4));
    QVERIFY(id >= 0);
    // Waits until the service really holds the request before cancelling.
    QTRY_COMPARE(m_service.heldCount(), 1);
    QVERIFY(m_client->twitter->cancelQuery(id));
    // The end is told before cancelQuery() returns, once.
    QCOMPARE(m_errors->size(), 1);
    QCOMPARE(m_errors->first().at(0).toInt(), id);
    QCOMPARE(m_errors->first().at(1).toMap().value(QStringLiteral("error")).toString(),
        QStringLiteral("Cancelled"));
    // A second cancel of the same id returns false, since the upload has already ended.
    QVERIFY(!m_client->twitter->cancelQuery(id));
    // Releasing the held request afterwards must cause no further upload request and no second end
    // event.
    const int before = uploadRequests().size();
    m_service.releaseHeld();
    QVERIFY(m_client->markerAnswered());
    QCOMPARE(uploadRequests().size(), before);
    QCOMPARE(m_uploaded->size(), 0);
    QCOMPARE(m_errors->size(), 1);
}

void TestMediaUpload::segmentsShareOneKeptConnection()
{
    // Looked at as the FINALIZE arrives, while the upload is still alive.
    int opened = -1;
    m_hooks << QObject::connect(
        &m_service, &LocalService::requestReceived, this, [&](const LocalService::Request& r) {
            // Looked at only when FINALIZE arrives, after every APPEND has gone through the
            // segment connection.
            if (command(r) != QLatin1String("FINALIZE"))
                return;
            auto* upload = m_client->twitter->findChild<Tw::MediaUpload*>();
            // opened stays -1 if no upload object or connection is found, which then fails the
            // final comparison.
            if (upload && upload->segmentConnection())
                opened = upload->segmentConnection()->connectionsOpened();
        });
    const int id = uploadFile(QStringLiteral("kept.mp4"), mediaBytes(kMp4Magic, kChunk * 4));
    QVERIFY(!waitForEnd(id).isEmpty());
    int appends = 0;
    for (const LocalService::Request& r : uploadRequests())
        appends += command(r) == QLatin1String("APPEND");
    QCOMPARE(appends, 4);
    // Four APPENDs over a single opened connection shows the segments reused it.
    QCOMPARE(opened, 1);
}

void TestMediaUpload::twoUploadsAtOnce()
{
    // Each upload has its own segments' connection; their answers never cross.
    const QByteArray first = mediaBytes(kMp4Magic, kChunk * 3 + 5);
    QByteArray second = mediaBytes(kMp4Magic, kChunk * 2 + 9);
    // Both sources come from the same seed and magic, so one byte is changed to keep their
    // contents apart.
    second[100] = 'x';
    const int a = uploadFile(QStringLiteral("first.mp4"), first);
    const int b = uploadFile(QStringLiteral("second.mp4"), second);
    QVERIFY(a >= 0 && b >= 0 && a != b);
    QVERIFY(!waitForEnd(a).isEmpty());
    QVERIFY(!waitForEnd(b).isEmpty());
    QCOMPARE(m_errors->size(), 0);
    QMap<QString, int> appends;
    for (const LocalService::Request& r : uploadRequests()) {
        if (command(r) == QLatin1String("APPEND"))
            ++appends[r.queryItem(QStringLiteral("media_id"))];
    }
    QList<int> counts = appends.values();
    std::sort(counts.begin(), counts.end());
    // One media id must get four APPENDs and the other three; a crossed answer would change these
    // counts.
    QCOMPARE(counts, QList<int>({ 3, 4 }));
}

void TestMediaUpload::redirectedSegmentIsNotTakenAsStored()
{
    // A redirect stores nothing: the upload ends at that segment with its status, and no
    // FINALIZE claims bytes the service never kept.
    bool redirected = false;
    m_hooks << QObject::connect(
        &m_service, &LocalService::requestReceived, this, [&](const LocalService::Request& r) {
            // The flag limits the redirect to the first arrival of segment 1, so a resend would
            // not be redirected again.
            if (redirected || command(r) != QLatin1String("APPEND")
                || r.queryItem(QStringLiteral("segment_index")) != QLatin1String("1"))
                return;
            redirected = true;
            m_service.redirectNext(kUploadPath, 302, "/1.1/elsewhere.json");
        });
    const int id = uploadFile(QStringLiteral("moved.mp4"), mediaBytes(kMp4Magic, kChunk * 3));
    QVariantMap error;
    QCOMPARE(waitForEnd(id, nullptr, &error), QString());
    QVERIFY(redirected);
    QCOMPARE(error.value(QStringLiteral("httpStatus")).toInt(), 302);
    QVERIFY(error.contains(QStringLiteral("errorCode")));
    QStringList sequence;
    for (const LocalService::Request& r : uploadRequests())
        sequence << command(r) + r.queryItem(QStringLiteral("segment_index"));
    // The exact sequence rules out a retry, a segment 2 and a FINALIZE after the redirect.
    QCOMPARE(sequence.join(QLatin1Char(' ')), QStringLiteral("INIT APPEND0 APPEND1"));
    QCOMPARE(m_uploaded->size(), 0);
}

void TestMediaUpload::segmentRefusedForItsTimestampIsSignedAgain_data()
{
    QTest::addColumn<QString>("fault");
    // Each entry is a segment index followed by + or -, as the service judged that APPEND's
    // signature.
    QTest::addColumn<QString>("appends"); // index, and "+" when the service took the signature
    QTest::addColumn<bool>("uploaded");
    // The service's clock jumps 40 minutes ahead once segment 0 is in: the answer's date
    // tells it, and segment 1 is signed with it.
    QTest::newRow("service clock jumps") << "jump"
                                         << "0+ 1+ 2+" << true;
    // Refused for its timestamp: sent once more, signed anew.
    QTest::newRow("refused once") << "once"
                                  << "0+ 1+ 1+ 2+" << true;
    // Segment 1 is refused both times, so the upload ends with 401 and segment 2 is never sent.
    QTest::newRow("refused twice") << "twice"
                                   << "0+ 1+ 1+" << false;
}

void TestMediaUpload::segmentRefusedForItsTimestampIsSignedAgain()
{
    QFETCH(QString, fault);
    QFETCH(QString, appends);
    QFETCH(bool, uploaded);
    // Counts down once per refusal, so only the first refusals of segment 1 are armed.
    int refusals = fault == QLatin1String("twice") ? 2 : 1;
    m_hooks << QObject::connect(
        &m_service, &LocalService::requestReceived, this, [&](const LocalService::Request& r) {
            if (command(r) != QLatin1String("APPEND"))
                return;
            const QString index = r.queryItem(QStringLiteral("segment_index"));
            // The jump takes effect as segment 0 arrives, so only later segments must follow the
            // new clock.
            if (fault == QLatin1String("jump") && index == QLatin1String("0")) {
                m_service.setClockOffset(40 * 60);
            } else if (fault != QLatin1String("jump") && index == QLatin1String("1")
                && refusals > 0) {
                --refusals;
                m_service.failNext(kUploadPath, 401,
                    R"({"errors":[{"code":135,"message":"Timestamp out of bounds."}]})");
            }
        });
    const int id = uploadFile(QStringLiteral("skewed.mp4"), mediaBytes(kMp4Magic, kChunk * 3));
    QVariantMap error;
    const QString mediaId = waitForEnd(id, nullptr, &error);
    // Reset right after the wait and before any check that could return early, so no later test
    // runs against a shifted clock.
    m_service.setClockOffset(0);
    QCOMPARE(!mediaId.isEmpty(), uploaded);
    if (!uploaded)
        QCOMPARE(error.value(QStringLiteral("httpStatus")).toInt(), 401);
    QStringList sequence;
    for (const LocalService::Request& r : uploadRequests()) {
        if (command(r) == QLatin1String("APPEND"))
            sequence << r.queryItem(QStringLiteral("segment_index"))
                    + (r.signatureValid ? QStringLiteral("+") : QStringLiteral("-"));
    }
    // Lists only APPENDs, in order; in the jump row the plain "0+ 1+ 2+" shows the client adapted
    // without a refusal.
    QCOMPARE(sequence.join(QLatin1Char(' ')), appends);
}

void TestMediaUpload::sourceThatChangesEndsTheUpload_data()
{
    QTest::addColumn<bool>("shrink");
    QTest::newRow("file shrinks") << true;
    QTest::newRow("file rewritten with the same size") << false;
}

void TestMediaUpload::sourceThatChangesEndsTheUpload()
{
    QFETCH(bool, shrink);
    const QByteArray bytes = mediaBytes(kMp4Magic, kChunk * 3);
    // Three chunks, so the change made after the first segment comes before the last two.
    const QString path = writeFile(QStringLiteral("changing.mp4"), bytes);
    // An hour ago, so that a rewrite now is seen whatever the file system's time resolution.
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The modification time is set an hour back; setFileTime needs the file open.
        QVERIFY(file.setFileTime(
            QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    }
    int id = -1;
    m_hooks << QObject::connect(
        m_client->twitter.get(), &Tw::Twitter::uploadProgress, this, [&](int, qint64 sent, qint64) {
            // Fires once, when progress reaches exactly one chunk, that is, after segment 0.
            if (sent != kChunk)
                return;
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            // Shrinking leaves kChunk + 100 bytes, so segment 1 is short and segment 2 is gone;
            // rewriting puts 7 bytes at offset 0, keeping the size.
            if (shrink)
                QVERIFY(file.resize(kChunk + 100));
            else
                QVERIFY(file.write("changed") == 7);
        });
    QCOMPARE(m_client->twitter->uploadMedia(path, {}, &id), Tw::Twitter::Ok);
    QVariantMap error;
    QCOMPARE(waitForEnd(id, nullptr, &error), QString());
    // The error must say the source changed or was modified.
    QVERIFY2(error.value(QStringLiteral("error")).toString().contains(QLatin1String("changed"))
            || error.value(QStringLiteral("error")).toString().contains(QLatin1String("modified")),
        qPrintable(error.value(QStringLiteral("error")).toString()));
    // No FINALIZE may follow, and no success may be reported for the changed file.
    QVERIFY(m_client->markerAnswered());
    for (const LocalService::Request& r : uploadRequests())
        QVERIFY(command(r) != QLatin1String("FINALIZE"));
    QCOMPARE(m_uploaded->size(), 0);
}

void TestMediaUpload::altTextGoesAsJsonMetadata()
{
    // Non-ASCII characters and an ampersand plus 900 dots, so encoding and length must both
    // survive the JSON body.
    const QString alt
        = QString::fromUtf8("A heron on one leg, \xE2\x80\x9Cpatient\xE2\x80\x9D & still")
        + QString(900, QLatin1Char('.'));
    QMap<QString, QString> args;
    args.insert(QStringLiteral("alt_text"), alt);
    const int id = uploadFile(QStringLiteral("heron.png"), pngBytes(30), args);
    const QString mediaId = waitForEnd(id);
    QVERIFY(!mediaId.isEmpty());
    // The service's last request to the metadata path is the one the client made for this upload.
    const LocalService::Request r = m_service.lastRequest(kMetadataPath);
    QCOMPARE(r.method, QByteArray("POST"));
    QVERIFY(r.headers.value("content-type").startsWith("application/json"));
    // Signed over the URL alone: the JSON body is no form and never enters the signature.
    QVERIFY2(r.signatureValid, qPrintable(r.signatureProblem));
    // No query string is sent; the media id and alt text travel only in the JSON body.
    QVERIFY(r.rawQuery.isEmpty());
    const QJsonObject body = QJsonDocument::fromJson(r.body).object();
    QCOMPARE(body.value(QStringLiteral("media_id")).toString(), mediaId);
    QCOMPARE(
        body.value(QStringLiteral("alt_text")).toObject().value(QStringLiteral("text")).toString(),
        alt);
    // The service's model holds the same text for this media id, so the stored copy matches what
    // was sent.
    QCOMPARE(m_service.model()->uploads()->find(mediaId)->altText, alt);
    // The media id comes only after the alt text was stored.
    QCOMPARE(uploadRequests().last().path, kMetadataPath);
}

void TestMediaUpload::deviceIsReadOneChunkAtATime()
{
    WatchedBuffer buffer;
    // kChunk * 4 + 7 bytes give five segments, the last of seven bytes.
    buffer.setData(mediaBytes(kJpegMagic, kChunk * 4 + 7));
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    int id = -1;
    // A declared type that contradicts the bytes is refused.
    QCOMPARE(m_client->twitter->uploadMedia(&buffer, QStringLiteral("image/png"), {}, &id),
        Tw::Twitter::RequestFailed);
    // The same buffer is accepted once the declared type agrees with the JPEG bytes.
    QCOMPARE(m_client->twitter->uploadMedia(&buffer, QStringLiteral("image/jpeg"), {}, &id),
        Tw::Twitter::Ok);
    QVERIFY(!waitForEnd(id).isEmpty());
    // Reads never asked for more than one chunk, so the source is never taken in whole.
    QVERIFY(buffer.largestRead > 0);
    QVERIFY2(buffer.largestRead <= kChunk, qPrintable(QString::number(buffer.largestRead)));
    // INIT, five APPENDs and FINALIZE; a picture gets no STATUS.
    QCOMPARE(uploadRequests().size(), 1 + 5 + 1);
}

void TestMediaUpload::tweetCarriesUploadedMedia()
{
    QStringList ids;
    for (int i = 0; i < 2; ++i) {
        // Sides 20 and 21 give different PNG bytes, so the two uploads hold distinct content.
        const int id = uploadFile(QStringLiteral("p%1.png").arg(i), pngBytes(20 + i));
        ids << waitForEnd(id);
        QVERIFY(!ids.last().isEmpty());
    }
    QMap<QString, QString> args;
    args.insert(QStringLiteral("status"), QStringLiteral("Two herons"));
    // The two media ids from the uploads, joined by commas, go into the post.
    args.insert(QStringLiteral("media_ids"), ids.join(QLatin1Char(',')));
    int queryId = -1;
    QCOMPARE(m_client->twitter->writeStatus(args, &queryId), Tw::Twitter::Ok);
    // Waits up to 30 seconds for the recorder to see statusWritten for this query.
    QTRY_COMPARE_WITH_TIMEOUT(m_client->recorder->count("statusWritten", queryId), 1, 30000);

    QString tweetId;
    // Searches the account's timeline in the service model; if several tweets match the text, the
    // last one found is used.
    for (const QString& id : m_service.model()->userTimeline(LocalService::accountId(), true)) {
        if (m_service.model()->tweet(id)->text.startsWith(QLatin1String("Two herons")))
            tweetId = id;
    }
    QCOMPARE(m_service.model()->tweet(tweetId)->media.size(), 2);
    // The tweet comes back from the service and is stored with its media.
    int readId = -1;
    // The first read only waits for statusUpdated, so the tweet is in the client's store before it
    // is read back below.
    QCOMPARE(
        m_client->twitter->retrieveStatus(nullptr, { { QStringLiteral("id"), tweetId } }, &readId),
        Tw::Twitter::Ok);
    QTRY_COMPARE_WITH_TIMEOUT(m_client->recorder->count("statusUpdated", readId), 1, 30000);
    QVariantList data;
    // The data pointer is filled before the call returns; with include_entities the media list
    // must hold both ids.
    QCOMPARE(m_client->twitter->retrieveStatus(&data,
                 { { QStringLiteral("id"), tweetId },
                     { QStringLiteral("include_entities"), QStringLiteral("true") } },
                 &readId),
        Tw::Twitter::Ok);
    QCOMPARE(data.size(), 1);
    const QVariantList media = data.first()
                                   .toMap()
                                   .value(QStringLiteral("entities"))
                                   .toMap()
                                   .value(QStringLiteral("media"))
                                   .toList();
    QCOMPARE(media.size(), 2);
    QStringList stored;
    for (const QVariant& m : media)
        stored << m.toMap().value(QStringLiteral("id")).toString();
    // Both lists are sorted, since the order of the stored media is not checked.
    stored.sort();
    ids.sort();
    QCOMPARE(stored, ids);
}

void TestMediaUpload::postsBreakingTheMediaRuleAreRefused_data()
{
    QTest::addColumn<int>("pictures");
    QTest::addColumn<bool>("withVideo");
    QTest::newRow("five pictures") << 5 << false;
    QTest::newRow("a video and a picture") << 1 << true;
}

void TestMediaUpload::postsBreakingTheMediaRuleAreRefused()
{
    QFETCH(int, pictures);
    QFETCH(bool, withVideo);
    QStringList ids;
    // Ids counted up from a fixed base that were never uploaded; the post must be refused before
    // any request is made.
    for (int i = 0; i < pictures; ++i)
        ids << QString::number(1160000000000000000LL + i);
    if (withVideo) {
        // kChunk + 1 bytes give a real video in two segments, uploaded so it can be mixed with a
        // picture id.
        const int id = uploadFile(QStringLiteral("v.mp4"), mediaBytes(kMp4Magic, kChunk + 1));
        ids << waitForEnd(id);
        QVERIFY(!ids.last().isEmpty());
    }
    // Drops the video upload's traffic, so only a possible post request would be counted.
    m_service.clearRequests();
    QMap<QString, QString> args;
    args.insert(QStringLiteral("status"), QStringLiteral("Too much"));
    args.insert(QStringLiteral("media_ids"), ids.join(QLatin1Char(',')));
    int queryId = -1;
    // Refused synchronously with RequestFailed, and no request to statuses/update reaches the
    // service.
    QCOMPARE(m_client->twitter->writeStatus(args, &queryId), Tw::Twitter::RequestFailed);
    QVERIFY(m_client->markerAnswered());
    QCOMPARE(m_service.requestCount("/1.1/statuses/update.json"), 0);
}

QTEST_MAIN(TestMediaUpload)
#include "tst_mediaupload.moc"
