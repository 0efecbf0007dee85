// The local service's upload resources: the rules a chunked upload must follow, processing
// states, limits and alt text. Requests go out unsigned with signature checks off; the
// client's own tests show that real uploads are signed as the service expects.

#include "localservice.h"
#include "servicemodel.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QSslConfiguration>
#include <QtTest/QtTest>

namespace {

// Holds one HTTP exchange as call() reads it. status stays 0 when the reply carries no HTTP
// status, such as after the 30-second wait runs out. json stays an empty object when the body is
// not a JSON object.
struct Answer {
    int status = 0;
    QJsonObject json;
    QByteArray body;
};

// The explicit length of 16 is needed because the literal holds zero bytes, and QByteArray would
// otherwise stop at the first one. Uploads that start with these bytes pass processing as
// video/mp4, while 100 'x' bytes fail in processingStates.
const QByteArray kMp4Head("\x00\x00\x00\x18"
                          "ftypmp42\x00\x00\x00\x00",
    16);

// Pads the header with 'v' up to size, then resize trims when size is under 16. mp4(100) gives 16
// header bytes plus 84 'v'; mp4(10) appends nothing and keeps only the first 10 header bytes.
QByteArray mp4(int size)
{
    QByteArray bytes = kMp4Head;
    bytes.append(QByteArray(qMax(0, size - bytes.size()), 'v'));
    bytes.resize(size);
    return bytes;
}

} // namespace

// One LocalService is started once and shared by every test, so uploads from earlier tests stay in
// its model. Each test works only with the ids it creates itself.
class TestUploadResources : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();

    void chunkRules_data();
    void chunkRules();
    void processingStates();
    void limitsAtInit_data();
    void limitsAtInit();
    void altText();
    void tweetMediaRules();
    void messageAttachment_data();
    void messageAttachment();

private:
    // Sends one request and blocks until it finishes; init, append and command all build on it.
    Answer call(const QByteArray& method, const QString& resource,
        const QMap<QString, QString>& params, const QByteArray& media = QByteArray(),
        const QByteArray& json = QByteArray());
    // Sends INIT and returns the new media id, or an empty string when INIT is refused.
    QString init(const QString& type, qint64 total, const QString& category = QString());
    Answer append(const QString& id, int index, const QByteArray& bytes);
    Answer command(const QString& id, const char* name);

    LocalService m_service;
    QNetworkAccessManager m_nam;
};

// The requests below carry no signature, so every call depends on signature checks being off once
// start succeeds.
void TestUploadResources::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    m_service.setVerifySignatures(false);
}

// QtTest runs this before every test function and every data row, so the single processing poll is
// restored after tests that change it.
void TestUploadResources::init()
{
    m_service.model()->uploads()->setProcessingPolls(1);
}

Answer TestUploadResources::call(const QByteArray& method, const QString& resource,
    const QMap<QString, QString>& params, const QByteArray& media, const QByteArray& json)
{
    // resource is joined after "/1.1/", for example "media/upload.json".
    QUrl url(m_service.httpsOrigin().toString() + QStringLiteral("/1.1/") + resource);
    QUrlQuery query;
    // Each value is percent-encoded before it goes into the query; keys go in as given.
    for (auto it = params.begin(); it != params.end(); ++it)
        query.addQueryItem(it.key(), QString::fromLatin1(QUrl::toPercentEncoding(it.value())));
    url.setQuery(query);
    QNetworkRequest request(url);
    // The local service's certificate is accepted by adding the CA certificates at
    // LocalService::caCertificatesPath() to the default configuration.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslCertificate::fromPath(LocalService::caCertificatesPath()));
    request.setSslConfiguration(tls);
    // The body kind is picked by null-ness, not emptiness. A non-null media wins over json, and a
    // request with neither posts an empty form-urlencoded body.
    QByteArray body;
    if (!media.isNull()) {
        // The media bytes go in a single multipart part named "media" between fixed b0undary
        // markers; the Content-Type header below must name the same boundary.
        body = "--b0undary\r\nContent-Disposition: form-data; name=\"media\"\r\n\r\n" + media
            + "\r\n--b0undary--\r\n";
        request.setHeader(QNetworkRequest::ContentTypeHeader,
            QByteArray("multipart/form-data; boundary=b0undary"));
    } else if (!json.isNull()) {
        body = json;
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    } else {
        request.setHeader(
            QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));
    }
    // Only "GET" sends a GET; any other method name is sent as a POST with the body.
    QNetworkReply* reply = method == "GET" ? m_nam.get(request) : m_nam.post(request, body);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // Skips the wait for a reply that has already finished, since the spy would never see its
    // finished signal.
    if (!reply->isFinished())
        finished.wait(30000);
    Answer a;
    a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    a.body = reply->readAll();
    a.json = QJsonDocument::fromJson(a.body).object();
    reply->deleteLater();
    return a;
}

// INIT answers 202 with media_id_string. Any other status yields an empty string, which
// limitsAtInit reads as a rejection.
QString TestUploadResources::init(const QString& type, qint64 total, const QString& category)
{
    QMap<QString, QString> params { { QStringLiteral("command"), QStringLiteral("INIT") },
        { QStringLiteral("media_type"), type },
        { QStringLiteral("total_bytes"), QString::number(total) } };
    // media_category is left out entirely when empty, as in the picture rows of limitsAtInit.
    if (!category.isEmpty())
        params.insert(QStringLiteral("media_category"), category);
    const Answer a = call("POST", QStringLiteral("media/upload.json"), params);
    return a.status == 202 ? a.json.value(QStringLiteral("media_id_string")).toString() : QString();
}

// index goes in segment_index and the bytes go in the multipart media part. The service answers
// 204 for an accepted segment.
Answer TestUploadResources::append(const QString& id, int index, const QByteArray& bytes)
{
    return call("POST", QStringLiteral("media/upload.json"),
        { { QStringLiteral("command"), QStringLiteral("APPEND") },
            { QStringLiteral("media_id"), id },
            { QStringLiteral("segment_index"), QString::number(index) } },
        bytes);
}

// STATUS is the only command sent as GET. FINALIZE and the others are POSTs carrying just command
// and media_id.
Answer TestUploadResources::command(const QString& id, const char* name)
{
    return call(qstrcmp(name, "STATUS") == 0 ? "GET" : "POST", QStringLiteral("media/upload.json"),
        { { QStringLiteral("command"), QLatin1String(name) }, { QStringLiteral("media_id"), id } });
}

void TestUploadResources::chunkRules_data()
{
    // Segments of 100 bytes each (the first carries the magic), then FINALIZE.
    QTest::addColumn<int>("total");
    // indexes and appendStatus are paired by position, with one expected status for each APPEND.
    QTest::addColumn<QList<int>>("indexes");
    QTest::addColumn<QList<int>>("appendStatus");
    QTest::addColumn<int>("finalizeStatus");
    QTest::newRow("in order, all bytes")
        << 300 << QList<int> { 0, 1, 2 } << QList<int> { 204, 204, 204 } << 201;
    // Sending segment 2 right after segment 0 skips segment 1, so it is refused and the upload
    // never completes.
    QTest::newRow("segment out of order")
        << 300 << QList<int> { 0, 2 } << QList<int> { 204, 400 } << 400;
    // Segment 1 alone carries bytes 100..199 and none of the header bytes.
    QTest::newRow("first segment missing") << 200 << QList<int> { 1 } << QList<int> { 400 } << 400;
    QTest::newRow("segment sent twice")
        << 200 << QList<int> { 0, 0 } << QList<int> { 204, 400 } << 400;
    // Only 200 of the 300 announced bytes arrive, so FINALIZE is refused.
    QTest::newRow("finalize before all bytes")
        << 300 << QList<int> { 0, 1 } << QList<int> { 204, 204 } << 400;
    // total is 150, but segments 0 and 1 would bring 200 bytes, so the second APPEND gets 400.
    QTest::newRow("more bytes than announced")
        << 150 << QList<int> { 0, 1 } << QList<int> { 204, 400 } << 400;
}

void TestUploadResources::chunkRules()
{
    QFETCH(int, total);
    QFETCH(QList<int>, indexes);
    QFETCH(QList<int>, appendStatus);
    QFETCH(int, finalizeStatus);
    const QString id = init(QStringLiteral("video/mp4"), total);
    QVERIFY(!id.isEmpty());
    // Every row slices the same 300-byte mp4, so a segment's content depends only on its index;
    // index 2 is bytes 200..299.
    const QByteArray bytes = mp4(300);
    for (int i = 0; i < indexes.size(); ++i) {
        const Answer a = append(id, indexes.at(i), bytes.mid(indexes.at(i) * 100, 100));
        QCOMPARE(a.status, appendStatus.at(i));
    }
    const Answer f = command(id, "FINALIZE");
    QCOMPARE(f.status, finalizeStatus);
    // On success FINALIZE echoes the id and reports the announced total as size.
    if (finalizeStatus == 201) {
        QCOMPARE(f.json.value(QStringLiteral("media_id_string")).toString(), id);
        QCOMPARE(f.json.value(QStringLiteral("size")).toInt(), total);
    } else {
        // An upload that did not finish never becomes media a tweet can carry.
        QVERIFY(!m_service.model()->uploads()->isReady(id));
    }
}

void TestUploadResources::processingStates()
{
    // With two polls, the three STATUS calls below see in_progress twice, then succeeded.
    m_service.model()->uploads()->setProcessingPolls(2);
    const QString id = init(QStringLiteral("video/mp4"), 100);
    // STATUS on a known id before FINALIZE gives 400, while an id that was never issued gives 404.
    QCOMPARE(command(id, "STATUS").status, 400); // nothing to report before FINALIZE
    QCOMPARE(command(QStringLiteral("42"), "STATUS").status, 404);
    QCOMPARE(append(id, 0, mp4(100)).status, 204);
    const QJsonObject finalized = command(id, "FINALIZE").json;
    QCOMPARE(finalized.value(QStringLiteral("processing_info"))
                 .toObject()
                 .value(QStringLiteral("state"))
                 .toString(),
        QStringLiteral("pending"));
    // check_after_secs must be positive, telling a client to wait before its first STATUS.
    QVERIFY(finalized.value(QStringLiteral("processing_info"))
                .toObject()
                .value(QStringLiteral("check_after_secs"))
                .toInt()
        > 0);
    QStringList states;
    for (int i = 0; i < 3; ++i)
        states << command(id, "STATUS")
                      .json.value(QStringLiteral("processing_info"))
                      .toObject()
                      .value(QStringLiteral("state"))
                      .toString();
    QCOMPARE(states,
        (QStringList { QStringLiteral("in_progress"), QStringLiteral("in_progress"),
            QStringLiteral("succeeded") }));
    // Only after succeeded does the model report the upload as ready.
    QVERIFY(m_service.model()->uploads()->isReady(id));

    // Bytes that are not what INIT declared fail in processing.
    const QString other = init(QStringLiteral("video/mp4"), 100);
    // The 'x' bytes are accepted as a segment. Rejection comes only at FINALIZE, whose
    // processing_info already reads failed with a non-empty error message.
    QCOMPARE(append(other, 0, QByteArray(100, 'x')).status, 204);
    const QJsonObject failed
        = command(other, "FINALIZE").json.value(QStringLiteral("processing_info")).toObject();
    QCOMPARE(failed.value(QStringLiteral("state")).toString(), QStringLiteral("failed"));
    QVERIFY(!failed.value(QStringLiteral("error"))
                 .toObject()
                 .value(QStringLiteral("message"))
                 .toString()
                 .isEmpty());
}

void TestUploadResources::limitsAtInit_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("category");
    QTest::addColumn<bool>("accepted");
    // Each limit is tested at its exact value, which is accepted, and one byte over, which is
    // refused. 5 MB is 5242880 bytes, so 5242881 fails.
    const qint64 mb = 1024 * 1024;
    QTest::newRow("picture at 5 MB") << "image/png" << 5 * mb << QString() << true;
    QTest::newRow("picture over 5 MB") << "image/png" << 5 * mb + 1 << QString() << false;
    QTest::newRow("gif at 15 MB") << "image/gif" << 15 * mb << "tweet_gif" << true;
    QTest::newRow("gif over 15 MB") << "image/gif" << 15 * mb + 1 << "dm_gif" << false;
    QTest::newRow("video at 512 MB") << "video/quicktime" << 512 * mb << "tweet_video" << true;
    QTest::newRow("video over 512 MB") << "video/mp4" << 512 * mb + 1 << "tweet_video" << false;
    // A video type sent with tweet_image, and an unsupported image type, are both refused at 1 MB,
    // well under every size limit.
    QTest::newRow("video as a picture") << "video/mp4" << mb << "tweet_image" << false;
    QTest::newRow("unknown type") << "image/tiff" << mb << "tweet_image" << false;
}

void TestUploadResources::limitsAtInit()
{
    QFETCH(QString, type);
    QFETCH(qint64, total);
    QFETCH(QString, category);
    QFETCH(bool, accepted);
    // Acceptance is judged only by whether INIT returned an id.
    QCOMPARE(!init(type, total, category).isEmpty(), accepted);
}

void TestUploadResources::altText()
{
    // With the single poll set by init(), FINALIZE leaves this upload pending.
    const QString id = init(QStringLiteral("video/mp4"), 100, QStringLiteral("tweet_video"));
    QCOMPARE(append(id, 0, mp4(100)).status, 204);
    command(id, "FINALIZE");
    const auto metadata = [&](const QString& mediaId, const QString& text) {
        const QJsonObject body { { QStringLiteral("media_id"), mediaId },
            { QStringLiteral("alt_text"), QJsonObject { { QStringLiteral("text"), text } } } };
        return call("POST", QStringLiteral("media/metadata/create.json"), {}, QByteArray(),
            QJsonDocument(body).toJson())
            .status;
    };
    // Alt text is refused while processing has not finished.
    QCOMPARE(metadata(id, QStringLiteral("still processing")), 400);
    // With one poll, the first STATUS reports in_progress and the second succeeded, following the
    // pattern in processingStates.
    command(id, "STATUS");
    command(id, "STATUS");
    // 1000 characters is the largest accepted length; 1001 is refused.
    QCOMPARE(metadata(id, QString(1001, QLatin1Char('a'))), 400);
    QCOMPARE(metadata(id, QString(1000, QLatin1Char('a'))), 200);
    // Reads the stored alt text from the model to show that all 1000 characters were kept.
    QCOMPARE(m_service.model()->uploads()->find(id)->altText.size(), 1000);
    // An unknown id gives 400 here, unlike the 404 from STATUS.
    QCOMPARE(metadata(QStringLiteral("42"), QStringLiteral("nobody's")), 400);
}

void TestUploadResources::tweetMediaRules()
{
    // With zero polls, the single STATUS in video() is enough for an upload to count as finished,
    // as the successful post(first) confirms.
    m_service.model()->uploads()->setProcessingPolls(0);
    const auto video = [&] {
        const QString id = init(QStringLiteral("video/mp4"), 100, QStringLiteral("tweet_video"));
        append(id, 0, mp4(100));
        command(id, "FINALIZE");
        command(id, "STATUS");
        return id;
    };
    const QString first = video();
    const QString second = video();
    const QString unfinished
        = init(QStringLiteral("video/mp4"), 100, QStringLiteral("tweet_video"));
    // The ids go in media_ids as a comma-separated list, and the status text ends with them.
    const auto post = [&](const QString& ids) {
        return call("POST", QStringLiteral("statuses/update.json"),
            { { QStringLiteral("status"), QStringLiteral("clip ") + ids },
                { QStringLiteral("media_ids"), ids } });
    };
    // Two finished videos in one tweet are refused, and so is an upload that never got FINALIZE.
    QCOMPARE(post(first + QLatin1Char(',') + second).status, 400);
    QCOMPARE(post(unfinished).status, 400);
    const Answer ok = post(first);
    QCOMPARE(ok.status, 200);
    // The new tweet lists its media under entities.media, which must hold exactly one entry with
    // the uploaded id and type video.
    const QJsonArray media = ok.json.value(QStringLiteral("entities"))
                                 .toObject()
                                 .value(QStringLiteral("media"))
                                 .toArray();
    QCOMPARE(media.size(), 1);
    QCOMPARE(media.first().toObject().value(QStringLiteral("id_str")).toString(), first);
    QCOMPARE(
        media.first().toObject().value(QStringLiteral("type")).toString(), QStringLiteral("video"));
}

void TestUploadResources::messageAttachment_data()
{
    QTest::addColumn<QString>("media"); // "ready", "unfinished" or "unknown"
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("status");
    QTest::newRow("finished video") << "ready"
                                    << "media" << 200;
    QTest::newRow("unfinished upload") << "unfinished"
                                       << "media" << 400;
    QTest::newRow("unknown id") << "unknown"
                                << "media" << 400;
    // The media is ready but the attachment type is "location", so the refusal comes from the type
    // alone.
    QTest::newRow("not a media attachment") << "ready"
                                            << "location" << 400;
}

void TestUploadResources::messageAttachment()
{
    QFETCH(QString, media);
    QFETCH(QString, type);
    QFETCH(int, status);
    m_service.model()->uploads()->setProcessingPolls(0);
    // Used only by the "unknown" row; INIT never issues this id.
    QString id = QStringLiteral("4242424242");
    if (media != QLatin1String("unknown")) {
        id = init(QStringLiteral("video/mp4"), 100, QStringLiteral("dm_video"));
        QVERIFY(!id.isEmpty());
        QCOMPARE(append(id, 0, mp4(100)).status, 204);
    }
    // The "unfinished" row skips FINALIZE and STATUS, leaving only an appended segment.
    if (media == QLatin1String("ready")) {
        command(id, "FINALIZE");
        command(id, "STATUS");
    }
    const QString recipient = QStringLiteral("783214");
    // The message needs a recipient the model already knows, so the test first checks that this
    // user exists.
    QVERIFY(m_service.model()->hasUser(recipient));
    const QJsonObject attachment { { QStringLiteral("type"), type },
        { QStringLiteral("media"), QJsonObject { { QStringLiteral("id"), id } } } };
    // Builds event.message_create, with target.recipient_id and a message_data that holds the text
    // and the attachment.
    const QJsonObject event { { QStringLiteral("type"), QStringLiteral("message_create") },
        { QStringLiteral("message_create"),
            QJsonObject { { QStringLiteral("target"),
                              QJsonObject { { QStringLiteral("recipient_id"), recipient } } },
                { QStringLiteral("message_data"),
                    QJsonObject { { QStringLiteral("text"), QStringLiteral("see this") },
                        { QStringLiteral("attachment"), attachment } } } } } };
    const Answer a = call("POST", QStringLiteral("direct_messages/events/new.json"), {},
        QByteArray(), QJsonDocument(QJsonObject { { QStringLiteral("event"), event } }).toJson());
    QCOMPARE(a.status, status);
    // Rows that expect a refusal check only the status.
    if (status != 200)
        return;
    // The answer carries the attachment back, with what the service knows of the media.
    const QJsonObject data = a.json.value(QStringLiteral("event"))
                                 .toObject()
                                 .value(QStringLiteral("message_create"))
                                 .toObject()
                                 .value(QStringLiteral("message_data"))
                                 .toObject();
    QCOMPARE(data.value(QStringLiteral("text")).toString(), QStringLiteral("see this"));
    const QJsonObject echoed = data.value(QStringLiteral("attachment")).toObject();
    QCOMPARE(echoed.value(QStringLiteral("type")).toString(), QStringLiteral("media"));
    const QJsonObject echoedMedia = echoed.value(QStringLiteral("media")).toObject();
    QCOMPARE(echoedMedia.value(QStringLiteral("id_str")).toString(), id);
    QCOMPARE(echoedMedia.value(QStringLiteral("type")).toString(), QStringLiteral("video"));
}

// QTEST_MAIN supplies main(). The moc include is needed because a Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestUploadResources)
#include "tst_uploadresources.moc"
