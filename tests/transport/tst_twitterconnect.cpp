/*
 * Exercises Tw::TwitterConnect end to end against a LocalService started once for the whole test
 * case. Each test first points the environment at the service with useService. It then builds a
 * connection from the service's fixed credentials with makeConnect and attaches a
 * TransportRecorder, which turns the connection's signals into recorded events. The service keeps
 * every request it received, so lastRequest can check the method, query, headers, multipart parts
 * and whether the OAuth signature verified. Waits go through QTRY_COMPARE and
 * TransportRecorder::settle. After every test, cleanup resets the service's clock offset, queued
 * faults and request log so that nothing leaks into the next test.
 */
#include "twitterconnect.h"

#include "localservice.h"
#include "oauth.h"
#include "transport/multipartbody.h"
#include "transportrecorder.h"
#include "twlogger.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QImage>
#include <QtTest/QtTest>

#include <memory>

using namespace Tw;

namespace {

using Params = QMap<QString, QString>;

// Selects which entry point a signedRequests row drives: relative GET, GET below the streaming
// base, GET of an absolute URL, POST, or del.
enum Call { GetPath, GetStreamingPath, GetUrl, Post, Delete };

// The four credentials come from the service, so its signature check passes; another tokenSecret,
// or an empty one, gives a connection the service refuses.
std::unique_ptr<Tw::TwitterConnect> makeConnect(
    const QString& tokenSecret = LocalService::accessTokenSecret())
{
    return std::make_unique<Tw::TwitterConnect>(LocalService::accessToken(), tokenSecret,
        LocalService::consumerKey(), LocalService::consumerSecret());
}

// Pulls one quoted field out of an OAuth Authorization header, so oauth_nonce="abc" yields abc; a
// missing field gives an empty array, because captured(1) of a failed match is empty.
QByteArray headerField(const QByteArray& header, const QByteArray& name)
{
    const QRegularExpression re(QStringLiteral("%1=\"([^\"]*)\"").arg(QString::fromLatin1(name)));
    return re.match(QString::fromLatin1(header)).captured(1).toLatin1();
}

} // namespace

// QTest columns of a custom type need it declared as a metatype, and the Params alias keeps the
// comma of QMap<QString, QString> out of the macro argument.
Q_DECLARE_METATYPE(Params)

class tst_TwitterConnect : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void signedRequests_data();
    void signedRequests();
    void noOAuthAndPriority_data();
    void noOAuthAndPriority();
    void echoRequest();
    void idsCountUpAndAreNeverReused();
    void failedRequests_data();
    void failedRequests();
    void brokenAnswers_data();
    void brokenAnswers();
    void unsignedTransportIsRefusedByTheService();
    void unusableTransportFailsAtOnce();
    void destructionWithRequestsInFlightEmitsNothing();
    void secretsStayOutOfTheLog();
    void postImage();
    void postStatusWithMedia();
    void uploadsOfOtherPeoplesBytes();
    void clockOffsetComesFromTheServiceOnly_data();
    void clockOffsetComesFromTheServiceOnly();

private:
    void useService(bool https);
    LocalService m_service;
};

// Registers TwitterError as a metatype before any test records errors, and stops the run at once,
// with the service's error text, if the service cannot start.
void tst_TwitterConnect::initTestCase()
{
    qRegisterMetaType<Tw::TwitterError>();
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    m_service.setKeepAliveInterval(0);
}

// Runs after every test function, so a clock offset, an unused one-shot fault or old requests
// cannot affect what the next test reads through lastRequest.
void tst_TwitterConnect::cleanup()
{
    m_service.setClockOffset(0);
    m_service.clearFaults();
    m_service.clearRequests();
}

// Each test therefore calls it before makeConnect.
void tst_TwitterConnect::useService(bool https)
{
    // A transport reads the service address when it is made.
    m_service.exportEnvironment(https);
}

// Seven rows per scheme, 14 in all. rawQuery is the exact query the service received, with items
// percent-encoded, and the same string must have been signed.
void tst_TwitterConnect::signedRequests_data()
{
    QTest::addColumn<bool>("https");
    QTest::addColumn<int>("call");
    QTest::addColumn<QString>("path");
    QTest::addColumn<Params>("params");
    QTest::addColumn<QByteArray>("servicePath");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("rawQuery");

    for (bool https : { true, false }) {
        const char* scheme = https ? "https" : "http";
        // Params is a QMap, so the items are kept in key order and arrive as
        // include_entities=true&skip_status=1.
        QTest::addRow("%s: GET with parameters", scheme)
            << https << int(GetPath) << "account/verify_credentials.json"
            << Params { { "skip_status", "1" }, { "include_entities", "true" } }
            << QByteArray("/1.1/account/verify_credentials.json") << QByteArray("GET")
            << QByteArray("include_entities=true&skip_status=1");
        // Values with reserved and non-ASCII characters travel as UTF-8 percent-escapes and
        // are signed in exactly that form.
        QTest::addRow("%s: GET with awkward values", scheme)
            << https << int(GetPath) << "account/verify_credentials.json"
            << Params { { "q", QString::fromUtf8("a b&c=d é+~*'()") }, { "count", "5" },
                   { "x y", "日本" } }
            << QByteArray("/1.1/account/verify_credentials.json") << QByteArray("GET")
            << QByteArray("count=5&q=a%20b%26c%3Dd%20%C3%A9%2B~%2A%27%28%29"
                          "&x%20y=%E6%97%A5%E6%9C%AC");
        // A null value is written as an empty one, with its "=", as it was signed.
        QTest::addRow("%s: GET with a null value", scheme)
            << https << int(GetPath) << "account/verify_credentials.json"
            << Params { { "size", QString() }, { "a", "1" } }
            << QByteArray("/1.1/account/verify_credentials.json") << QByteArray("GET")
            << QByteArray("a=1&size=");
        // Every host is the local service here, so the streaming-base GET lands on the same /1.1/
        // path as a REST GET.
        QTest::addRow("%s: GET below the streaming base", scheme)
            << https << int(GetStreamingPath) << "account/verify_credentials.json"
            << Params { { "a", "1" } } << QByteArray("/1.1/account/verify_credentials.json")
            << QByteArray("GET") << QByteArray("a=1");
        // path is appended to the service origin, and the parameters b and a still go out as
        // a=1&b=2.
        QTest::addRow("%s: GET of an absolute URL", scheme)
            << https << int(GetUrl) << "/echo/x" << Params { { "b", "2" }, { "a", "1" } }
            << QByteArray("/echo/x") << QByteArray("GET") << QByteArray("a=1&b=2");
        // No body is sent: the status goes in the query, UTF-8 percent-encoded, with each space as
        // %20.
        QTest::addRow("%s: POST carries its parameters in the query", scheme)
            << https << int(Post) << "statuses/update.json"
            << Params { { "status", QString::fromUtf8("Grüße & more") } }
            << QByteArray("/1.1/statuses/update.json") << QByteArray("POST")
            << QByteArray("status=Gr%C3%BC%C3%9Fe%20%26%20more");
        // del sends a POST whose only query item is method=delete.
        QTest::addRow("%s: emulated DELETE", scheme)
            << https << int(Delete) << "statuses/destroy/1.json" << Params()
            << QByteArray("/1.1/statuses/destroy/1.json") << QByteArray("POST")
            << QByteArray("method=delete");
    }
}

// Each row runs on a fresh connection and must produce exactly one event, with id 0. The request
// must reach the expected path with the expected method and scheme, carry no body and pass the
// service's signature check.
void tst_TwitterConnect::signedRequests()
{
    QFETCH(bool, https);
    QFETCH(int, call);
    QFETCH(QString, path);
    QFETCH(Params, params);
    QFETCH(QByteArray, servicePath);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, rawQuery);

    useService(https);
    auto connection = makeConnect();
    TransportRecorder recorder(connection.get());
    const QUrl origin = https ? m_service.httpsOrigin() : m_service.httpOrigin();
    int id = -1;
    switch (call) {
    case GetPath:
        id = connection->get(path, params);
        break;
    case GetStreamingPath:
        id = connection->get(Tw::TwitterConnect::StreamingQuery, path, params);
        break;
    case GetUrl:
        id = connection->get(QUrl(origin.toString() + path), params);
        break;
    case Post:
        id = connection->post(path, params, QByteArray());
        break;
    case Delete:
        id = connection->del(path);
        break;
    }
    QCOMPARE(id, 0);
    // QTRY_COMPARE waits for the first event, and settle then gives a late second event time to
    // show up, so a request reported twice is caught.
    QTRY_COMPARE(recorder.events.size(), 1);
    TransportRecorder::settle();
    QCOMPARE(recorder.events.size(), 1);
    QCOMPARE(recorder.events.first().id, 0);

    const LocalService::Request request = m_service.lastRequest(servicePath);
    QCOMPARE(request.method, method);
    QCOMPARE(request.https, https);
    QCOMPARE(request.rawQuery, rawQuery);
    QVERIFY(request.body.isEmpty());
    // On failure the Authorization header is printed, showing what was sent.
    QVERIFY2(request.signatureValid, request.headers.value("authorization").constData());
    QVERIFY(request.headers.value("authorization").startsWith("OAuth oauth_consumer_key="));
    if (recorder.events.first().kind == TransportEvent::Error) {
        // The resource may refuse (no such tweet), but never the signature.
        QVERIFY(recorder.events.first().error.replyErrorCode()
            != QNetworkReply::AuthenticationRequiredError);
    } else {
        QCOMPARE(recorder.events.first().status, 200);
    }
}

// no_oauth is tried on GET and on POST; the plain GET row is the baseline for signing and
// priority.
void tst_TwitterConnect::noOAuthAndPriority_data()
{
    QTest::addColumn<bool>("post");
    QTest::addColumn<bool>("noOAuth");
    QTest::newRow("GET") << false << false;
    QTest::newRow("GET with no_oauth: unsigned, low priority") << false << true;
    QTest::newRow("POST with no_oauth: signed all the same, low priority") << true << true;
}

void tst_TwitterConnect::noOAuthAndPriority()
{
    QFETCH(bool, post);
    QFETCH(bool, noOAuth);
    useService(true);
    auto connection = makeConnect();
    TransportRecorder recorder(connection.get());
    Params params { { "a", "1" } };
    if (noOAuth)
        params.insert(QStringLiteral("no_oauth"), QStringLiteral("yes"));
    // The POST row sends no_oauth as 1, while the GET row uses yes; both values take effect.
    const int id = post
        ? connection->post(QStringLiteral("statuses/update.json"),
            Params { { "status", "x" }, { "no_oauth", "1" } }, QByteArray())
        : connection->get(QUrl(m_service.httpsOrigin().toString() + "/echo"), params);
    QTRY_COMPARE(recorder.forId(id).size(), 1);
    const TransportEvent event = recorder.forId(id).first();
    QCOMPARE(int(event.kind), int(TransportEvent::Response));
    // Priority follows no_oauth on both methods, although only the GET loses its signature.
    QCOMPARE(
        event.priority, noOAuth ? QNetworkRequest::LowPriority : QNetworkRequest::NormalPriority);

    const LocalService::Request request
        = m_service.lastRequest(post ? "/1.1/statuses/update.json" : "/echo");
    // no_oauth is a flag for the connection and must not reach the service.
    QVERIFY(!request.hasQueryItem(QStringLiteral("no_oauth")));
    // Only the GET with no_oauth goes out unsigned: no Authorization header and therefore no valid
    // signature.
    const bool signedRequest = post || !noOAuth;
    QCOMPARE(request.headers.contains("authorization"), signedRequest);
    QCOMPARE(request.signatureValid, signedRequest);
    QCOMPARE(request.rawQuery, post ? QByteArray("status=x") : QByteArray("a=1"));
}

// A realm item in the path switches the POST to echo authorization. The service gets no
// Authorization header, but an X-Auth-Service-Provider naming verify_credentials on its own
// origin, plus a header signed for that GET.
void tst_TwitterConnect::echoRequest()
{
    useService(true);
    auto connection = makeConnect();
    TransportRecorder recorder(connection.get());
    const int id = connection->post(
        QStringLiteral("statuses/update.json?realm=http%3A%2F%2Fapi.twitter.com%2F"),
        Params { { "status", "echo" } }, QByteArray());
    QTRY_COMPARE(recorder.forId(id).size(), 1);

    const LocalService::Request request = m_service.lastRequest("/1.1/statuses/update.json");
    QVERIFY(!request.headers.contains("authorization"));
    // The provider URL is built on the configured service's origin, not on the host the realm
    // value names.
    QCOMPARE(request.headers.value("x-auth-service-provider"),
        m_service.httpsOrigin().toEncoded() + "/1.1/account/verify_credentials.json");
    const QByteArray echoHeader = request.headers.value("x-verify-credentials-authorization");
    // Signed for the verify-credentials GET, a URL without query: no realm field.
    QVERIFY(echoHeader.startsWith("OAuth oauth_consumer_key="));
    QVERIFY(request.echoSignatureValid);
    // The realm item is taken out of the request URL.
    QCOMPARE(request.rawQuery, QByteArray("status=echo"));
    QCOMPARE(int(recorder.forId(id).first().kind), int(TransportEvent::Response));
}

// Ids start at 0 on a new connection and go up by one per request across get, post and del.
void tst_TwitterConnect::idsCountUpAndAreNeverReused()
{
    useService(false);
    auto connection = makeConnect();
    TransportRecorder recorder(connection.get());
    const QString path = QStringLiteral("account/verify_credentials.json");
    QCOMPARE(connection->get(path), 0);
    QTRY_COMPARE(recorder.forId(0).size(), 1);
    QCOMPARE(connection->get(path), 1);
    QCOMPARE(connection->post(QStringLiteral("statuses/update.json"), Params { { "status", "s" } },
                 QByteArray()),
        2);
    QTRY_COMPARE(recorder.events.size(), 3);
    // Every id finished: the next request still gets a new one.
    QCOMPARE(connection->del(QStringLiteral("statuses/destroy/1.json")), 3);
    QTRY_COMPARE(recorder.events.size(), 4);
    TransportRecorder::settle();
    QList<int> ids;
    for (const TransportEvent& e : recorder.events)
        ids.append(e.id);
    // Events arrive in completion order, which need not match request order, so the ids are sorted
    // before comparing.
    std::sort(ids.begin(), ids.end());
    QCOMPARE(ids, QList<int>({ 0, 1, 2, 3 }));
}

// Maps each HTTP status to the QNetworkReply code the error event must carry; the body becomes the
// error text whether it is JSON, plain UTF-8 or empty.
void tst_TwitterConnect::failedRequests_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("code");

    const QByteArray json = "{\"errors\":[{\"message\":\"Rate limit exceeded\",\"code\":88}]}";
    QTest::newRow("404") << 404 << QByteArray("{\"errors\":[{\"code\":34}]}")
                         << int(QNetworkReply::ContentNotFoundError);
    QTest::newRow("401") << 401 << QByteArray("{\"errors\":[{\"code\":32}]}")
                         << int(QNetworkReply::AuthenticationRequiredError);
    QTest::newRow("403") << 403 << QByteArray("{\"error\":\"forbidden\"}")
                         << int(QNetworkReply::ContentAccessDenied);
    // 429 is expected to land on UnknownContentError.
    QTest::newRow("429") << 429 << json << int(QNetworkReply::UnknownContentError);
    QTest::newRow("500, UTF-8 text body")
        << 500 << QByteArray("Überlastet – später") << int(QNetworkReply::InternalServerError);
    // With no body, the error text comes from the reply instead, and it is checked below for the
    // words server replied.
    QTest::newRow("503, empty body gives the reply's error text")
        << 503 << QByteArray() << int(QNetworkReply::ServiceUnavailableError);
}

void tst_TwitterConnect::failedRequests()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, code);

    useService(true);
    auto connection = makeConnect();
    TransportRecorder recorder(connection.get());
    // The fault applies to the next request on this path and adds a header with UTF-8 bytes, to
    // check how header values are decoded.
    m_service.failNext("/1.1/help/configuration.json", status, body,
        { { "X-Custom", QByteArray("caf\xc3\xa9") } });
    const int id = connection->get(QStringLiteral("help/configuration.json"));
    QTRY_COMPARE(recorder.events.size(), 1);
    TransportRecorder::settle();
    QCOMPARE(recorder.events.size(), 1);

    const TransportEvent event = recorder.events.first();
    QCOMPARE(int(event.kind), int(TransportEvent::Error));
    QCOMPARE(event.id, id);
    QCOMPARE(int(event.error.replyErrorCode()), code);
    // Even with an errors array in the body, the error keeps NoErrorType, and replyErrorString
    // stays empty while the text sits in twitterErrorString.
    QCOMPARE(event.error.errorType(), Tw::TwitterError::NoErrorType);
    QVERIFY(event.error.replyErrorString().isEmpty());
    if (body.isEmpty())
        QVERIFY2(event.error.twitterErrorString().contains(QLatin1String("server replied")),
            qPrintable(event.error.twitterErrorString()));
    else
        QCOMPARE(event.error.twitterErrorString(), QString::fromUtf8(body));
    const QMap<QString, QVariant> headers = event.error.twitterErrorHeaders();
    // Header values are decoded as UTF-8, and the service's own Date and rate-limit headers come
    // along with the custom one.
    QCOMPARE(headers.value(QStringLiteral("X-Custom")), QVariant(QString::fromUtf8("café")));
    QVERIFY(headers.contains(QStringLiteral("Date")));
    QVERIFY(headers.contains(QStringLiteral("X-RateLimit-Remaining")));

    // lastError must mirror the emitted error in its text, code and headers.
    const Tw::TwitterError last = connection->lastError();
    QCOMPARE(last.twitterErrorString(), event.error.twitterErrorString());
    QCOMPARE(last.replyErrorCode(), event.error.replyErrorCode());
    QCOMPARE(last.twitterErrorHeaders(), headers);
}

void tst_TwitterConnect::brokenAnswers_data()
{
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    // The unknown resource gets the service's own 404 body, while a dropped connection and a cut
    // body both end in RemoteHostClosedError.
    QTest::newRow("unknown resource") << QByteArray() << int(QNetworkReply::ContentNotFoundError)
                                      << "Sorry, that page does not exist";
    QTest::newRow("connection dropped")
        << QByteArray("drop") << int(QNetworkReply::RemoteHostClosedError) << QString();
    QTest::newRow("body cut short")
        << QByteArray("cut") << int(QNetworkReply::RemoteHostClosedError) << QString();
}

void tst_TwitterConnect::brokenAnswers()
{
    QFETCH(QByteArray, fault);
    QFETCH(int, code);
    QFETCH(QString, text);
    useService(true);
    auto connection = makeConnect();
    TransportRecorder recorder(connection.get());
    const QByteArray path
        = fault.isEmpty() ? "/1.1/no/such/resource.json" : "/1.1/account/verify_credentials.json";
    if (fault == "drop")
        m_service.dropNext(path);
    else if (fault == "cut")
        m_service.cutBodyNext(path);
    // mid(5) strips the leading /1.1/, giving the relative form that get prefixes again.
    const int id = connection->get(QString::fromLatin1(path.mid(5)), Params { { "a", "1" } });
    QTRY_COMPARE(recorder.events.size(), 1);
    TransportRecorder::settle();
    QCOMPARE(recorder.events.size(), 1);
    const TransportEvent event = recorder.events.first();
    QCOMPARE(int(event.kind), int(TransportEvent::Error));
    QCOMPARE(event.id, id);
    QCOMPARE(int(event.error.replyErrorCode()), code);
    // For the two fault rows text is empty and contains always matches, so the non-empty check
    // below is what requires some error text.
    QVERIFY2(event.error.twitterErrorString().contains(text),
        qPrintable(event.error.twitterErrorString()));
    QVERIFY(!event.error.twitterErrorString().isEmpty());
}

// A wrong secret still sends an Authorization header that fails verification, while an empty
// secret sends none; both are answered with AuthenticationRequiredError.
void tst_TwitterConnect::unsignedTransportIsRefusedByTheService()
{
    useService(true);
    // A wrong secret, and no secret at all (no signer: requests go out unsigned).
    for (const QString& secret : { QStringLiteral("wrong"), QString() }) {
        auto connection = makeConnect(secret);
        TransportRecorder recorder(connection.get());
        const int id = connection->get(QStringLiteral("account/verify_credentials.json"));
        // Each loop pass builds a new connection, so ids start again at 0.
        QCOMPARE(id, 0);
        QTRY_COMPARE(recorder.events.size(), 1);
        const TransportEvent event = recorder.events.first();
        QCOMPARE(int(event.kind), int(TransportEvent::Error));
        QCOMPARE(event.error.replyErrorCode(), QNetworkReply::AuthenticationRequiredError);
        QVERIFY(
            event.error.twitterErrorString().contains(QLatin1String("Could not authenticate you")));
        // The header is present only when a secret was given.
        QCOMPARE(m_service.lastRequest("/1.1/account/verify_credentials.json")
                     .headers.contains("authorization"),
            !secret.isEmpty());
        // No signer, no stream.
        if (secret.isEmpty())
            QCOMPARE(connection->getUserStream(Params()), -1);
    }
}

// A default-constructed connection has nothing to send through, so each request method must return
// -1 and report its error synchronously.
void tst_TwitterConnect::unusableTransportFailsAtOnce()
{
    Tw::TwitterConnect connection;
    TransportRecorder recorder(&connection);
    // Checks the single event the call emitted before returning, then takes it out so the next
    // call starts from an empty list.
    auto expectFailure = [&](int result) {
        QCOMPARE(result, -1);
        // Reported before the call returned.
        QCOMPARE(recorder.events.size(), 1);
        const TransportEvent e = recorder.events.takeFirst();
        QCOMPARE(int(e.kind), int(TransportEvent::Error));
        QCOMPARE(e.id, -1);
        QCOMPARE(e.error.replyErrorCode(), QNetworkReply::UnknownNetworkError);
        QVERIFY(e.error.twitterErrorString().isEmpty());
        QVERIFY(e.error.twitterErrorHeaders().isEmpty());
        QCOMPARE(e.error.errorType(), Tw::TwitterError::NoErrorType);
        QCOMPARE(connection.lastError().replyErrorCode(), QNetworkReply::UnknownNetworkError);
    };
    expectFailure(connection.get(QStringLiteral("help/configuration.json")));
    expectFailure(
        connection.get(QUrl(QStringLiteral("http://127.0.0.1:1/x")), Params { { "a", "1" } }));
    expectFailure(connection.post(QStringLiteral("statuses/update.json"), QByteArray("x")));
    expectFailure(connection.del(QStringLiteral("statuses/destroy/1.json")));
    expectFailure(connection.postStatusWithMedia(
        QStringLiteral("https://x/1.1/u.json"), Params(), { { "a.png", "png" } }));
    // getUserStream returns -1 and, unlike the request methods, emits no error event.
    QCOMPARE(connection.getUserStream(Params()), -1);
    QVERIFY(recorder.events.isEmpty());

    // An image upload without an image is refused the same way, on a working transport too.
    useService(true);
    auto working = makeConnect();
    TransportRecorder workingRecorder(working.get());
    // An empty image map is refused with -1 and one error event, even though this connection
    // works.
    QCOMPARE(working->post_image(QStringLiteral("account/update_profile_image.json"), Params(),
                 QMap<QString, QByteArray>()),
        -1);
    QCOMPARE(workingRecorder.events.size(), 1);
    QCOMPARE(workingRecorder.events.first().id, -1);
    QCOMPARE(
        workingRecorder.events.first().error.replyErrorCode(), QNetworkReply::UnknownNetworkError);
}

// When the connection is destroyed, two requests are held back by the service and a user stream is
// open. No response, error or stream signal may follow, and the service must see the stream close.
void tst_TwitterConnect::destructionWithRequestsInFlightEmitsNothing()
{
    useService(true);
    auto connection = makeConnect();
    int signals_ = 0;
    connect(connection.get(), &Tw::TwitterConnect::response, this, [&] { ++signals_; });
    connect(connection.get(), &Tw::TwitterConnect::error, this, [&] { ++signals_; });
    connect(connection.get(), &Tw::TwitterConnect::streamObject, this, [&] { ++signals_; });
    // The 5000 ms delays keep the GET and the POST in flight while the connection is destroyed.
    m_service.delayNext("/1.1/help/configuration.json", 5000);
    m_service.delayNext("/1.1/statuses/update.json", 5000);
    QCOMPARE(connection->get(QStringLiteral("help/configuration.json")), 0);
    QCOMPARE(connection->post(QStringLiteral("statuses/update.json"), Params { { "status", "s" } },
                 QByteArray()),
        1);
    QCOMPARE(connection->getUserStream(Params()), 2);
    // Waiting until the service holds all three requests and the stream makes destruction hit them
    // mid-flight, not before they were sent.
    QTRY_COMPARE(m_service.requests().size(), 3);
    QTRY_COMPARE(m_service.openStreams(), 1);
    signals_ = 0; // the stream's first message may have arrived already
    // Any signal emitted during destruction would raise the counter above 0.
    connection.reset();
    QCOMPARE(signals_, 0);
    // The connections are really dropped, not left to run in the background.
    QTRY_COMPARE(m_service.openStreams(), 0);
}

void tst_TwitterConnect::secretsStayOutOfTheLog()
{
    // Static because the handler is a captureless lambda converted to a QtMessageHandler function
    // pointer, which cannot capture a local.
    static QStringList messages;
    messages.clear();
    // The old level and handler are saved and restored after the block, so trace logging and the
    // capture end with this test.
    const int level = Tw::TwLogger::s_logLevel;
    Tw::SetLoggingLevel(Tw::TwLogTrace);
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { messages.append(text); });
    {
        // Inside the block so the connection is destroyed while capture is still on, and its
        // teardown messages are checked too.
        useService(true);
        auto connection = makeConnect();
        TransportRecorder recorder(connection.get());
        connection->post(
            QStringLiteral("statuses/update.json"), Params { { "status", "s" } }, QByteArray());
        connection->getUserStream(Params());
        // Waiting for a stream object makes sure the stream path has logged as well as the POST.
        QTRY_COMPARE(recorder.streamObjects().size(), 1);
    }
    qInstallMessageHandler(previous);
    Tw::SetLoggingLevel(Tw::TwLogLevel(level));

    const QString all = messages.join(QLatin1Char('\n'));
    // The positive checks prove that trace output was captured at all; the secret may only be
    // announced by its marker line, never appear itself.
    QVERIFY(all.contains(LocalService::accessToken()));
    QVERIFY(all.contains(QStringLiteral("Using access token secret [")));
    QVERIFY(!all.contains(LocalService::accessTokenSecret()));
    QVERIFY(!all.contains(LocalService::consumerSecret()));
}

// Posts a real in-memory PNG as a profile image. It checks the multipart body byte for byte, the
// part's name, file name and type, and that the leftover parameter travels signed in the query.
void tst_TwitterConnect::postImage()
{
    useService(true);
    auto connection = makeConnect();
    TransportRecorder recorder(connection.get());
    // A 4x4 red image is enough to get genuine PNG bytes from QImage::save into the QBuffer.
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(picture.save(&buffer, "PNG"));

    // The map orders its keys, so first comes before second and only the PNG is sent; the image
    // parameter supplies the file name and leaves the query.
    const int id = connection->post_image(QStringLiteral("account/update_profile_image.json"),
        Params { { "image", "me.png" }, { "include_entities", "true" } },
        { { QStringLiteral("second"), QByteArray("GIF89a-not-sent") },
            { QStringLiteral("first"), png } });
    QTRY_COMPARE(recorder.forId(id).size(), 1);

    const LocalService::Request request
        = m_service.lastRequest("/1.1/account/update_profile_image.json");
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.headers.value("content-type"), MultipartBody::contentType());
    // The first image in key order, under the announced name; the body byte for byte.
    QCOMPARE(request.body, MultipartBody::imageBody(png, "png", QStringLiteral("me.png")));
    QCOMPARE(request.parts.size(), 1);
    QCOMPARE(request.parts.first().name, QByteArray("image"));
    QCOMPARE(request.parts.first().fileName, QByteArray("me.png"));
    QCOMPARE(request.parts.first().contentType, QByteArray("image/png"));
    QVERIFY(request.parts.first().data == png);
    // The remaining parameter is a query item, and it is signed.
    QCOMPARE(request.rawQuery, QByteArray("include_entities=true"));
    QVERIFY(request.signatureValid);
    // The signature is recomputed independently over the received path plus raw query, using the
    // header's own timestamp and nonce.
    const QByteArray header = request.headers.value("authorization");
    OAuth signer;
    signer.setOAuthTokens(LocalService::accessToken().toLatin1(),
        LocalService::accessTokenSecret().toLatin1(), LocalService::consumerKey().toLatin1(),
        LocalService::consumerSecret().toLatin1());
    const QUrl sent(m_service.httpsOrigin().toString() + QString::fromLatin1(request.path) + '?'
        + QString::fromLatin1(request.rawQuery));
    // Built with false as the last argument, the base must reproduce the sent signature exactly.
    QCOMPARE(headerField(header, "oauth_signature"),
        signer.generateSignatureHMACSHA1(signer.generateSignatureBase(sent, OAuth::POST,
            headerField(header, "oauth_timestamp"), headerField(header, "oauth_nonce"), false)));
}

// What the service receives when the bytes are hostile or unusual: a camera JPEG is a
// JPEG, and a status text holding the boundary stays one part.
void tst_TwitterConnect::uploadsOfOtherPeoplesBytes()
{
    useService(true);
    auto connection = makeConnect();
    TransportRecorder recorder(connection.get());

    // The explicit length 16 keeps the embedded NUL bytes, and the literal is split because \x10
    // followed directly by Exif would read the E as a further hex digit.
    const QByteArray exif("\xFF\xD8\xFF\xE1\x00\x10"
                          "Exif\0\0MM\0*",
        16);
    // Neither an image parameter nor a key with an extension is given, yet the part must arrive as
    // profile.jpg with image/jpeg and the bytes unchanged.
    int id = connection->post_image(QStringLiteral("account/update_profile_image.json"), Params(),
        { { QStringLiteral("a"), exif } });
    QTRY_COMPARE(recorder.forId(id).size(), 1);
    LocalService::Request request = m_service.lastRequest("/1.1/account/update_profile_image.json");
    QCOMPARE(request.parts.size(), 1);
    QCOMPARE(request.parts.first().fileName, QByteArray("profile.jpg"));
    QCOMPARE(request.parts.first().contentType, QByteArray("image/jpeg"));
    QVERIFY(request.parts.first().data == exif);

    // The status embeds the default boundary followed by a forged part header.
    const QString status = QStringLiteral("look\r\n--")
        + QString::fromLatin1(MultipartBody::boundary())
        + QStringLiteral("\r\nContent-Disposition: form-data; name=\"place_id\"\r\n\r\nevil");
    id = connection->postStatusWithMedia(
        QStringLiteral("https://api.twitter.com/1.1/statuses/update_with_media.json"),
        Params { { "status", status } }, { { QStringLiteral("a.gif"), QByteArray("GIF89a") } });
    QTRY_COMPARE(recorder.forId(id).size(), 1);
    request = m_service.lastRequest("/1.1/statuses/update_with_media.json");
    // boundaryOf reads the boundary the body actually used. It must differ from the default one
    // inside the status and match the content type, which keeps the service at two parts.
    const QByteArray boundary = MultipartBody::boundaryOf(request.body);
    QVERIFY(boundary != MultipartBody::boundary());
    QCOMPARE(request.headers.value("content-type"), MultipartBody::contentType(boundary));
    QCOMPARE(request.parts.size(), 2);
    QCOMPARE(request.parts.at(0).name, QByteArray("status"));
    QCOMPARE(request.parts.at(0).data, status.toUtf8());
    QCOMPARE(request.parts.at(1).name, QByteArray("media[]"));
}

// Posts a status with two images to an absolute upload URL. It checks the multipart layout, which
// parameters become parts, which one stays in the query, and how the signature treats that query
// item.
void tst_TwitterConnect::postStatusWithMedia()
{
    useService(true);
    auto connection = makeConnect();
    TransportRecorder recorder(connection.get());
    // Explicit lengths keep the NUL bytes; the JPEG bytes also contain CR LF and two dashes,
    // characters that multipart framing uses.
    const QByteArray jpeg("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\r\n--x", 17);
    const QByteArray gif("GIF89a\x01\x00\x01\x00", 10);
    const QString status = QString::fromUtf8("Grüße aus dem Süden 😀");
    // QMap orders by key, so a.gif becomes part 2 and b.jpg part 3, whatever the initializer
    // order.
    const QMap<QString, QByteArray> images { { QStringLiteral("b.jpg"), jpeg },
        { QStringLiteral("a.gif"), gif } };
    const int id = connection->postStatusWithMedia(
        QStringLiteral("https://api.twitter.com/1.1/statuses/update_with_media.json"),
        Params { { "status", status }, { "in_reply_to_status_id", "12345" },
            { "possibly_sensitive", "true" } },
        images);
    QTRY_COMPARE(recorder.forId(id).size(), 1);

    // The absolute upload URL went to the configured service.
    const LocalService::Request request
        = m_service.lastRequest("/1.1/statuses/update_with_media.json");
    QCOMPARE(request.method, QByteArray("POST"));
    QVERIFY(request.https);
    QCOMPARE(request.headers.value("content-type"), MultipartBody::contentType());
    // The whole body must equal what MultipartBody::statusBody builds from the status, the reply
    // id and the images.
    QCOMPARE(request.body,
        MultipartBody::statusBody(status, QString(), QStringLiteral("12345"), images));
    QCOMPARE(request.parts.size(), 4);
    QCOMPARE(request.parts.at(0).name, QByteArray("status"));
    QCOMPARE(request.parts.at(0).data, status.toUtf8());
    QCOMPARE(request.parts.at(1).name, QByteArray("in_reply_to_status_id"));
    QCOMPARE(request.parts.at(2).contentType, QByteArray("image/gif"));
    QCOMPARE(request.parts.at(3).contentType, QByteArray("image/jpeg"));
    // possibly_sensitive does not become a part; it is the only query item.
    QCOMPARE(request.rawQuery, QByteArray("possibly_sensitive=true"));

    // The remaining parameter travels in the query but stays out of the signature.
    const QByteArray header = request.headers.value("authorization");
    OAuth signer;
    signer.setOAuthTokens(LocalService::accessToken().toLatin1(),
        LocalService::accessTokenSecret().toLatin1(), LocalService::consumerKey().toLatin1(),
        LocalService::consumerSecret().toLatin1());
    const QUrl sent(m_service.httpsOrigin().toString() + QString::fromLatin1(request.path) + '?'
        + QString::fromLatin1(request.rawQuery));
    const QByteArray timestamp = headerField(header, "oauth_timestamp");
    const QByteArray nonce = headerField(header, "oauth_nonce");
    // With the header's timestamp and nonce, the signature must match the base built with true;
    // the check below makes sure the false form really differs for this URL.
    QCOMPARE(headerField(header, "oauth_signature"),
        signer.generateSignatureHMACSHA1(
            signer.generateSignatureBase(sent, OAuth::POST, timestamp, nonce, true)));
    QVERIFY(headerField(header, "oauth_signature")
        != signer.generateSignatureHMACSHA1(
            signer.generateSignatureBase(sent, OAuth::POST, timestamp, nonce, false)));
}

// Eight rows: answers to REST, streaming, upload and user-stream requests, errors included, must
// set the clock offset, while picture and shortener answers must leave it at 0.
void tst_TwitterConnect::clockOffsetComesFromTheServiceOnly_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("sets");
    // Every host is the local service here, ten minutes ahead: what tells the service's
    // answers from the others is what the request was for.
    QTest::newRow("REST") << "rest" << true;
    QTest::newRow("REST error answer") << "rest error" << true;
    QTest::newRow("streaming base") << "streaming" << true;
    QTest::newRow("upload") << "upload" << true;
    QTest::newRow("user stream") << "stream" << true;
    QTest::newRow("picture") << "picture" << false;
    QTest::newRow("picture not found") << "picture error" << false;
    QTest::newRow("link shortener") << "shorten" << false;
}

void tst_TwitterConnect::clockOffsetComesFromTheServiceOnly()
{
    QFETCH(QString, kind);
    QFETCH(bool, sets);
    useService(true);
    // 600 seconds ahead; the checks below allow 2 seconds of slack between the service's clock and
    // the offset the connection derives.
    const qint64 ahead = 600;
    m_service.setClockOffset(ahead);
    auto connection = makeConnect();
    TransportRecorder recorder(connection.get());
    const QString origin = m_service.httpsOrigin().toString();
    int id = -1;
    if (kind == QLatin1String("rest")) {
        id = connection->get(QStringLiteral("help/configuration.json"));
    } else if (kind == QLatin1String("rest error")) {
        m_service.failNext("/1.1/help/configuration.json", 503, "Over capacity");
        id = connection->get(QStringLiteral("help/configuration.json"));
    } else if (kind == QLatin1String("streaming")) {
        id = connection->get(
            Tw::TwitterConnect::StreamingQuery, QStringLiteral("help/configuration.json"), {});
    } else if (kind == QLatin1String("upload")) {
        id = connection->postStatusWithMedia(
            QStringLiteral("https://api.twitter.com/1.1/statuses/update_with_media.json"),
            Params { { "status", "clock" } },
            { { QStringLiteral("a.gif"), QByteArray("GIF89a\x01\x00\x01\x00", 10) } });
    } else if (kind == QLatin1String("stream")) {
        id = connection->getUserStream(Params());
        // The offset is read once the first stream object has arrived, then the stream is stopped,
        // and the row returns early instead of waiting on forId below.
        QTRY_COMPARE(recorder.streamObjects().size(), 1);
        m_service.setClockOffset(0);
        QVERIFY(qAbs(connection->clockOffset() - ahead) <= 2);
        connection->stopUserStream();
        return;
    } else if (kind == QLatin1String("picture")) {
        id = connection->get(m_service.avatarUrl(LocalService::accountId()));
    } else if (kind == QLatin1String("picture error")) {
        id = connection->get(QUrl(origin + QStringLiteral("/pictures/missing")), Params());
    } else if (kind == QLatin1String("shorten")) {
        // Although it names the API host, this shortener URL must leave the offset at 0.
        id = connection->get(
            QUrl(QStringLiteral("http://api.twitter.com/1.1/urls/shorten.json?url=x")));
    }
    QVERIFY(id >= 0);
    QTRY_COMPARE(recorder.forId(id).size(), 1);
    // Zeroed before reading, so that no answer arriving after the checked one can supply the 600.
    m_service.setClockOffset(0);
    if (sets)
        QVERIFY2(qAbs(connection->clockOffset() - ahead) <= 2,
            qPrintable(QString::number(connection->clockOffset())));
    else
        QCOMPARE(connection->clockOffset(), qint64(0));
}

// The .moc include below is needed because the Q_OBJECT test class is defined in this .cpp file.
QTEST_GUILESS_MAIN(tst_TwitterConnect)
#include "tst_twitterconnect.moc"
