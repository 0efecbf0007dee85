// How replies become results: decoding, error maps, clock offset and rate limits,
// picture redirects, and replies that are not what they should be.

#include "apirecorder.h"
#include "localservice.h"
#include "twitterapi.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <time.h>

namespace {

using Args = QMap<QString, QString>;
// Drives a Tw::TwitterApi against a LocalService and checks what each reply turns into: decoded
// help results, error maps for failing statuses and bodies, the clock offset and rate limits read
// from replies, picture retrievals through chains of redirects, and replies whose bodies or
// connections go wrong. Each test first arms the service with a one-shot reply (rawNext, failNext,
// redirectNext, hostileNext, dropNext), then sends one request and waits on an ApiRecorder until a
// signal arrives. init gives every test or data row a fresh API and a service with no armed
// replies; cleanup deletes the API and removes the persistent redirect and the clock offset. Most
// tests end with settle, which sends one more help request and checks that exactly one more
// emission came.
const QByteArray kHelp = "/1.1/help/configuration.json";
// Redirects and failures for picture requests are armed on this path, so retrieveTinyUrlImage for
// image id abc is expected to reach it first.
const QByteArray kPicturePath = "/show/large/abc";
// Built with an explicit length of 16 so the zero bytes inside the literal stay part of the body
// instead of ending it; redirects compares the delivered bytes against it.
const QByteArray kPicture = QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);

// Builds a QVariantMap from name/value pairs so expected maps read like the JSON they mirror; a
// repeated name keeps the last value, because insert replaces an existing key.
QVariantMap object(std::initializer_list<std::pair<const char*, QVariant>> members)
{
    QVariantMap map;
    for (const auto& m : members)
        map.insert(QLatin1String(m.first), m.second);
    return map;
}

} // namespace

// Registers HostileBody with the meta-type system so it can be held in a QVariant.
Q_DECLARE_METATYPE(LocalService::HostileBody)

class TestTwitterApiReplies : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void decoding_data();
    void decoding();
    void errorMaps_data();
    void errorMaps();
    void wrongSignature();
    void clockAndLimits();
    void redirects_data();
    void redirects();
    void redirectThenFailure();
    void badReplies_data();
    void badReplies();
    void undecodableReplies_data();
    void undecodableReplies();

private:
    // Builds an API with the service's credentials; passing another secret signs requests with the
    // wrong key, which wrongSignature relies on to get a rejection.
    Tw::TwitterApi* newApi(const QString& secret = LocalService::accessTokenSecret())
    {
        return new Tw::TwitterApi(LocalService::accessToken(), secret, LocalService::consumerKey(),
            LocalService::consumerSecret(), LocalService::accountId(), this);
    }
    // Returns the query id of a new help/configuration request, or -1 when help refuses to start
    // it, so callers can check id >= 0.
    int askHelp()
    {
        int id = -1;
        if (!m_api->help(HelpType::HelpConfiguration, Args(), &id))
            return -1;
        return id;
    }
    // A later request whose result arrives proves that nothing else is on its way for the
    // earlier one: both travel the same connection.
    bool settle(ApiRecorder& recorder, int expectedTotal)
    {
        const int id = askHelp();
        if (id < 0)
            return false;
        // Reading the count after the request was sent is enough: the result can only be delivered
        // once the event loop runs inside qWaitFor.
        QSignalSpy* help = recorder.spy("helpRetrieved");
        const int before = help->count();
        // Fails after 5 s without a result, or when the total differs, e.g. a late second signal
        // for the earlier query makes the count 3 where settle(recorder, 2) expects 2.
        return QTest::qWaitFor([&] { return help->count() > before; }, 5000)
            && recorder.count() == expectedTotal;
    }

    LocalService m_service;
    // Exported as XDG_CACHE_HOME; redirects expects the retrieved picture cached at
    // data/twitter/twitpic/abc below it.
    QTemporaryDir m_cache;
    // Created by init and deleted by cleanup for each test function and each data row.
    Tw::TwitterApi* m_api = nullptr;
};

void TestTwitterApiReplies::initTestCase()
{
    registerApiMetaTypes();
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    m_service.exportEnvironment(true);
    QVERIFY(m_cache.isValid());
    // Set before init builds any API, so every API in this run sees the temporary directory as its
    // cache home.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cache.path()));
}

void TestTwitterApiReplies::init()
{
    // Drops armed replies and request counts left by a previous row, so requestCount and one-shot
    // replies only see this test's requests.
    m_service.clearFaults();
    m_service.clearRequests();
    m_api = newApi();
}

void TestTwitterApiReplies::cleanup()
{
    delete m_api;
    m_api = nullptr;
    // setRedirect, used by the redirect loop row, persists across requests unlike redirectNext;
    // clearing it here keeps a later picture request from looping.
    m_service.clearRedirect(kPicturePath);
    // clockAndLimits shifts the service clock; resetting here keeps a later test's time difference
    // at zero even when that test stopped early.
    m_service.setClockOffset(0);
}

void TestTwitterApiReplies::decoding_data()
{
    // Each row is a help reply body and the list helpRetrieved is expected to carry: a top-level
    // value that is not an array becomes a one-element list, and numbers come out as text.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QVariantList>("expected");

    QTest::newRow("empty array") << QByteArray("[]") << QVariantList();
    QTest::newRow("lone string") << QByteArray("\"lone\"") << QVariantList { "lone" };
    QTest::newRow("null") << QByteArray("null") << QVariantList { QVariant() };
    // The id is beyond the 64-bit range; the expected map holds the id_str text under id, so no
    // rounded double reaches the caller.
    QTest::newRow("object, id from its _str twin")
        << QByteArray("{\"id\":12345678901234567890,\"id_str\":\"12345678901234567890\"}")
        << QVariantList { object(
               { { "id", "12345678901234567890" }, { "id_str", "12345678901234567890" } }) };
    // Numbers keep their value as short text: 1.0 becomes 1, 1e21 becomes 1e+21, -0 becomes 0, and
    // the 21-digit integer keeps every digit.
    QTest::newRow("numbers as text")
        << QByteArray("[1.0,1e21,0.000001,-0,2.5e-7,123456789012345678901]")
        << QVariantList { "1", "1e+21", "0.000001", "0", "2.5e-7", "123456789012345678901" };
    QTest::newRow("nested retweet")
        << QByteArray(
               "[{\"retweeted_status\":{\"user\":{\"id\":1,\"id_str\":\"99999999999999999999\"}},"
               "\"text\":\"\\u00e9\xc3\xa9\",\"t\":true,\"n\":null}]")
        << QVariantList { object({ { "retweeted_status",
                                       object({ { "user",
                                           object({ { "id", "99999999999999999999" },
                                               { "id_str", "99999999999999999999" } }) } }) },
               { "text", QString::fromUtf8("\xc3\xa9\xc3\xa9") }, { "t", true },
               { "n", QVariant() } }) };
}

void TestTwitterApiReplies::decoding()
{
    QFETCH(QByteArray, body);
    QFETCH(QVariantList, expected);
    // Serves this exact body for the next help request only.
    m_service.rawNext(kHelp, body);
    ApiRecorder recorder(m_api);
    const int id = askHelp();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.count(), 1, 5000);
    QSignalSpy* help = recorder.spy("helpRetrieved");
    QCOMPARE(help->count(), 1);
    // Argument 1 of helpRetrieved carries the decoded list and argument 3 the query id; the
    // recorder count of 1 shows no error signal came alongside.
    QCOMPARE(help->first().at(1).toList(), expected);
    QCOMPARE(help->first().at(3).toInt(), id);
}

void TestTwitterApiReplies::errorMaps_data()
{
    // Each row is an HTTP status and body; service is the map left once errorCode, errorHeaders
    // and httpStatus are taken out, and errorCode is the QNetworkReply error the status maps to,
    // e.g. 404 to ContentNotFoundError.
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QVariantMap>("service"); // the map without errorCode and errorHeaders
    QTest::addColumn<QString>("errorCode");

    // A JSON error body is decoded into the map as is, with numbers as text, so code 34 arrives as
    // "34".
    QTest::newRow("errors array")
        << 404
        << QByteArray(
               "{\"errors\":[{\"message\":\"Sorry, that page does not exist\",\"code\":34}]}")
        << object({ { "errors",
               QVariantList { object(
                   { { "message", "Sorry, that page does not exist" }, { "code", "34" } }) } } })
        << QString::number(QNetworkReply::ContentNotFoundError);
    QTest::newRow("error member") << 403
                                  << QByteArray(
                                         "{\"error\":\"Not allowed\",\"request\":\"/1.1/x\"}")
                                  << object({ { "error", "Not allowed" }, { "request", "/1.1/x" } })
                                  << QString::number(QNetworkReply::ContentAccessDenied);
    // A body that is not JSON is put whole under error, HTML markup included.
    QTest::newRow("plain text") << 500 << QByteArray("Internal trouble")
                                << object({ { "error", "Internal trouble" } })
                                << QString::number(QNetworkReply::InternalServerError);
    QTest::newRow("html page") << 502 << QByteArray("<html><body>Bad gateway</body></html>")
                               << object({ { "error", "<html><body>Bad gateway</body></html>" } })
                               << QString::number(QNetworkReply::UnknownServerError);
}

void TestTwitterApiReplies::errorMaps()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QVariantMap, service);
    QFETCH(QString, errorCode);

    // The extra header shows that all reply headers reach errorHeaders, not only ones the API
    // knows.
    m_service.failNext(kHelp, status, body, { { "X-Extra", "yes" } });
    ApiRecorder recorder(m_api);
    const int id = askHelp();
    QTRY_COMPARE_WITH_TIMEOUT(recorder.count(), 1, 5000);
    QSignalSpy* errors = recorder.spy("networkRequestError");
    QCOMPARE(errors->count(), 1);
    QCOMPARE(errors->first().at(0).toInt(), id);
    QVariantMap map = errors->first().at(1).toMap();
    // Each computed entry is taken out of the map so the final comparison sees only what came from
    // the body.
    QCOMPARE(map.take(QStringLiteral("errorCode")).toString(), errorCode);
    const QVariantMap headers = map.take(QStringLiteral("errorHeaders")).toMap();
    QCOMPARE(headers.value(QStringLiteral("X-Extra")).toString(), QStringLiteral("yes"));
    // Date is expected as well, so headers the service adds by itself are passed on too.
    QVERIFY(headers.contains(QStringLiteral("Date")));
    QCOMPARE(map.take(QStringLiteral("httpStatus")).toString(), QString::number(status));
    QCOMPARE(map, service);
    // Two emissions in total, the error and the settling help result, so the failed query produced
    // nothing else.
    QVERIFY(settle(recorder, 2));
}

void TestTwitterApiReplies::wrongSignature()
{
    // A wrong token secret makes the service reject the signature; the error map is expected to
    // hold the service's code 32 inside errors and AuthenticationRequiredError as errorCode.
    Tw::TwitterApi* api = newApi(QStringLiteral("not the secret"));
    QSignalSpy spy(api, &Tw::TwitterApi::networkRequestError);
    int id = -1;
    QVERIFY(api->retrieveStatus(Args { { QStringLiteral("id"), QStringLiteral("1") } }, &id));
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 1, 5000);
    QCOMPARE(spy.first().at(0).toInt(), id);
    const QVariantMap map = spy.first().at(1).toMap();
    const QVariantList errors = map.value(QStringLiteral("errors")).toList();
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().toMap().value(QStringLiteral("code")).toString(), QStringLiteral("32"));
    QCOMPARE(map.value(QStringLiteral("errorCode")).toString(),
        QString::number(QNetworkReply::AuthenticationRequiredError));
    // Deleted here because cleanup only deletes m_api.
    delete api;
}

void TestTwitterApiReplies::clockAndLimits()
{
    // Before any reply the offset is 0 and every limit is an empty string.
    QCOMPARE(m_api->getTimeDiff(), 0);
    const QVariantMap empty = object({ { "hourly_limit", QString() },
        { "remaining_hits", QString() }, { "reset_time_in_seconds", QString() } });
    QCOMPARE(m_api->getLimits(), empty);

    // A successful reply.
    m_service.setClockOffset(3600);
    // Limit, remaining and reset, in that order; they reach getLimits as text under hourly_limit,
    // remaining_hits and reset_time_in_seconds.
    m_service.setRateLimit(150, 42, 1700000000);
    QSignalSpy help(m_api, &Tw::TwitterApi::helpRetrieved);
    askHelp();
    QTRY_COMPARE_WITH_TIMEOUT(help.count(), 1, 5000);
    // Compared with 2 s of slack for the round trip and the whole-second resolution of the
    // service's clock.
    QVERIFY2(
        qAbs(m_api->getTimeDiff() - 3600) <= 2, qPrintable(QString::number(m_api->getTimeDiff())));
    QCOMPARE(m_api->getLimits(),
        object({ { "hourly_limit", "150" }, { "remaining_hits", "42" },
            { "reset_time_in_seconds", "1700000000" } }));

    // An error reply updates them too.
    m_service.setClockOffset(-10);
    m_service.setRateLimit(15, 0, 1700000900);
    // A 429 with code 88: the offset and limits are taken from this error reply too, replacing
    // those of the earlier success.
    m_service.failNext(
        kHelp, 429, "{\"errors\":[{\"message\":\"Rate limit exceeded\",\"code\":88}]}");
    QSignalSpy errors(m_api, &Tw::TwitterApi::networkRequestError);
    askHelp();
    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, 5000);
    QVERIFY2(
        qAbs(m_api->getTimeDiff() + 10) <= 2, qPrintable(QString::number(m_api->getTimeDiff())));
    QCOMPARE(m_api->getLimits(),
        object({ { "hourly_limit", "15" }, { "remaining_hits", "0" },
            { "reset_time_in_seconds", "1700000900" } }));

    // The service's clock reads an hour that the local clock skips (02:30 UTC on the day
    // central European clocks jump from 02:00 to 03:00): the date is still read.
    const QByteArray savedZone = qgetenv("TZ");
    // Whether TZ was set is kept apart from its value, so an unset TZ is unset again rather than
    // set to empty.
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    // tzset makes the C library reread TZ, so local-time conversion in this process uses the rule
    // just set.
    tzset();
    // Seconds from now to 2026-03-29 02:30 UTC; the service clock is shifted by this so its dates
    // read that moment.
    const qint64 offset = QDateTime::currentDateTimeUtc().secsTo(
        QDateTime(QDate(2026, 3, 29), QTime(2, 30), Qt::UTC));
    m_service.setClockOffset(offset);
    askHelp();
    QTRY_COMPARE_WITH_TIMEOUT(help.count(), 2, 5000);
    // Read before TZ is restored; the check itself comes after restoring, so a failing check
    // cannot leave the zone rule in place for later tests.
    const int diff = m_api->getTimeDiff();
    if (hadZone)
        qputenv("TZ", savedZone);
    else
        qunsetenv("TZ");
    tzset();
    m_service.setClockOffset(0);
    QVERIFY2(qAbs(diff - offset) <= 2, qPrintable(QString::number(diff)));
}

void TestTwitterApiReplies::redirects_data()
{
    // Up to five redirects are expected to be followed; a sixth makes the retrieval end with an
    // error instead.
    QTest::addColumn<int>("hops"); // redirects before the picture
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("form"); // "absolute", "scheme-relative", "relative"
    QTest::addColumn<bool>("delivered"); // false: networkRequestError saying why

    QTest::newRow("301 absolute") << 1 << 301 << "absolute" << true;
    QTest::newRow("302 scheme-relative") << 1 << 302 << "scheme-relative" << true;
    QTest::newRow("302 relative path") << 1 << 302 << "relative" << true;
    QTest::newRow("three hops") << 3 << 302 << "scheme-relative" << true;
    QTest::newRow("five hops") << 5 << 301 << "relative" << true;
    // One hop past five: the final path must never be requested.
    QTest::newRow("six hops") << 6 << 302 << "relative" << false;
}

void TestTwitterApiReplies::redirects()
{
    QFETCH(int, hops);
    QFETCH(int, status);
    QFETCH(QString, form);
    QFETCH(bool, delivered);

    const QUrl origin = m_service.httpOrigin();
    auto location = [&](const QByteArray& path) -> QByteArray {
        if (form == QLatin1String("absolute"))
            return origin.toString().toUtf8() + path;
        if (form == QLatin1String("scheme-relative"))
            return "//" + origin.authority().toUtf8() + path;
        return path;
    };
    QByteArray from = kPicturePath;
    // Chains the hops: with hops 3 the requests go from kPicturePath to /pics/hop1, /pics/hop2 and
    // /pics/final.png, each redirect armed once on the path before it.
    for (int hop = 1; hop <= hops; ++hop) {
        const QByteArray to
            = hop == hops ? QByteArray("/pics/final.png") : "/pics/hop" + QByteArray::number(hop);
        m_service.redirectNext(from, status, location(to));
        from = to;
    }
    // Served once, and only reached when every redirect was followed.
    m_service.rawNext("/pics/final.png", kPicture, "image/png");

    ApiRecorder recorder(m_api);
    int id = -1;
    QVERIFY(m_api->retrieveTinyUrlImage(
        Args { { QStringLiteral("image_url"), QStringLiteral("http://twitpic.com/abc") } },
        QStringLiteral("abc"), &id));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.count(), 1, 5000);
    // Only one emission is expected whatever the hop count, so follow-up requests must not signal
    // on their own.
    const Emission e = recorder.all().first();
    if (delivered) {
        QCOMPARE(e.name, QByteArray("retrievedTiny"));
        QCOMPARE(e.args.at(0).toByteArray(), kPicture);
        QCOMPARE(
            e.args.at(1).toString(), m_cache.path() + QLatin1String("/data/twitter/twitpic/abc"));
        QCOMPARE(e.args.at(2).toInt(), id); // the caller's id, however many hops
        // Exactly one request for the final path: no hop was followed twice.
        QCOMPARE(m_service.requestCount("/pics/final.png"), 1);
    } else {
        QCOMPARE(e.name, QByteArray("networkRequestError"));
        QCOMPARE(e.args.at(0).toInt(), id);
        QVERIFY(e.args.at(1)
                    .toMap()
                    .value(QStringLiteral("error"))
                    .toString()
                    .contains(QLatin1String("redirect"), Qt::CaseInsensitive));
        QCOMPARE(m_service.requestCount("/pics/final.png"), 0);
    }
    QVERIFY(settle(recorder, 2));
}

void TestTwitterApiReplies::redirectThenFailure()
{
    // The follow-up request fails: the error reaches the caller under its own query id.
    m_service.redirectNext(kPicturePath, 302, "/pics/missing.png");
    m_service.redirectNext("/pics/missing.png", 301, "/pics/gone.png");
    // Two hops, then a 404 with a plain body; the error map is expected to carry that body under
    // error and the 404's errorCode, tied to the first query id.
    m_service.failNext("/pics/gone.png", 404, "no such picture");
    ApiRecorder recorder(m_api);
    int id = -1;
    QVERIFY(m_api->retrieveTinyUrlImage(
        Args { { QStringLiteral("image_url"), QStringLiteral("http://twitpic.com/abc") } },
        QStringLiteral("abc"), &id));
    QTRY_COMPARE_WITH_TIMEOUT(recorder.count(), 1, 5000);
    QSignalSpy* errors = recorder.spy("networkRequestError");
    QCOMPARE(errors->count(), 1);
    QCOMPARE(errors->first().at(0).toInt(), id);
    const QVariantMap map = errors->first().at(1).toMap();
    QCOMPARE(map.value(QStringLiteral("error")).toString(), QStringLiteral("no such picture"));
    QCOMPARE(map.value(QStringLiteral("errorCode")).toString(),
        QString::number(QNetworkReply::ContentNotFoundError));
    QVERIFY(settle(recorder, 2));
}

void TestTwitterApiReplies::badReplies_data()
{
    // Negative kinds are arranged with other calls than hostileNext: a dropped connection, a
    // redirect back to the same path, and a 302 armed as a failure.
    QTest::addColumn<int>(
        "kind"); // a HostileBody, or -1 dropped, -2 redirect loop, -3 302 without target
    QTest::addColumn<QByteArray>("signal");

    using H = LocalService::HostileBody;
    QTest::newRow("script") << int(H::Script) << QByteArray("networkRequestError");
    QTest::newRow("deep nesting") << int(H::DeepNesting) << QByteArray("networkRequestError");
    QTest::newRow("invalid UTF-8") << int(H::InvalidUtf8) << QByteArray("networkRequestError");
    QTest::newRow("NUL bytes") << int(H::NulBytes) << QByteArray("networkRequestError");
    QTest::newRow("HTML page") << int(H::HtmlErrorPage) << QByteArray("networkRequestError");
    QTest::newRow("huge") << int(H::Huge) << QByteArray("networkRequestError");
    QTest::newRow("cut mid-body") << int(H::CutMidBody) << QByteArray("networkRequestError");
    QTest::newRow("dropped connection") << -1 << QByteArray("networkRequestError");
    QTest::newRow("redirect loop") << -2 << QByteArray("networkRequestError");
    QTest::newRow("redirect without target") << -3 << QByteArray("networkRequestError");
}

void TestTwitterApiReplies::badReplies()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, signal);

    ApiRecorder recorder(m_api);
    int id = -1;
    // Non-negative kinds send a HostileBody to a help request and -1 drops the help connection; -2
    // and -3 use a picture request, which follows redirects.
    if (kind >= 0) {
        m_service.hostileNext(kHelp, LocalService::HostileBody(kind));
        id = askHelp();
    } else if (kind == -1) {
        m_service.dropNext(kHelp);
        id = askHelp();
    } else {
        if (kind == -2)
            m_service.setRedirect(kPicturePath, 302, kPicturePath);
        else
            m_service.failNext(kPicturePath, 302, "moved, but where?");
        QVERIFY(m_api->retrieveTinyUrlImage(
            Args { { QStringLiteral("image_url"), QStringLiteral("http://twitpic.com/abc") } },
            QStringLiteral("abc"), &id));
    }
    QVERIFY(id >= 0);
    QElapsedTimer clock;
    clock.start();
    // Only a bound: under emulation the huge body alone takes several seconds.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.count(), 1, 30000);
    qDebug() << "ended after" << clock.elapsed() << "ms";
    const Emission e = recorder.all().first();
    QCOMPARE(e.name, signal);
    QCOMPARE(e.args.last().toInt(), id);
    if (signal == "networkRequestError")
        QCOMPARE(e.args.first().toInt(), id);
    if (kind == -2)
        QCOMPARE(m_service.requestCount(kPicturePath), 6); // the request and five follow-ups
    if (kind == -3)
        QCOMPARE(e.args.at(1).toMap(), QVariantMap());
    if (kind == int(LocalService::HostileBody::Huge))
        QVERIFY(e.args.at(1)
                    .toMap()
                    .value(QStringLiteral("error"))
                    .toString()
                    .contains(QLatin1String("too large")));
    m_service.clearRedirect(kPicturePath);
    QVERIFY(settle(recorder, 2));
}

// A reply that arrives whole but cannot be decoded ends its query with an error map that
// says what was wrong, like every other failure: never an empty map.
void TestTwitterApiReplies::undecodableReplies_data()
{
    // Each row names a body the service sends and the exact error text expected; for too large
    // only the prefix is fixed, since the body size follows it.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("error");

    using H = LocalService::HostileBody;
    QTest::newRow("empty body") << int(H::Empty) << QStringLiteral("Empty reply body");
    QTest::newRow("HTML page") << int(
        H::HtmlErrorPage) << QStringLiteral("Not valid JSON data: an HTML or XML page, not JSON");
    QTest::newRow("script")
        << int(H::Script)
        << QStringLiteral("Not valid JSON data: not one valid JSON text (a script, trailing data "
                          "or a cut text)");
    QTest::newRow("deep nesting") << int(
        H::DeepNesting) << QStringLiteral("Not valid JSON data: nested deeper than 512 levels");
    QTest::newRow("invalid UTF-8")
        << int(H::InvalidUtf8) << QStringLiteral("Not valid JSON data: invalid UTF-8");
    QTest::newRow("NUL bytes") << int(H::NulBytes)
                               << QStringLiteral("Not valid JSON data: NUL byte in the text");
    QTest::newRow("too large") << int(H::Huge) << QStringLiteral("Reply too large to decode: ");
}

void TestTwitterApiReplies::undecodableReplies()
{
    QFETCH(int, kind);
    QFETCH(QString, error);

    m_service.hostileNext(kHelp, LocalService::HostileBody(kind));
    ApiRecorder recorder(m_api);
    // Every row but Huge is expected to log a warning with this text; ignoreMessage makes QtTest
    // require that warning and keeps it out of the output.
    if (kind != int(LocalService::HostileBody::Huge))
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("Not valid JSON data")));
    const int id = askHelp();
    QVERIFY(id >= 0);
    // 10 s here, for the time the huge body takes to arrive.
    QTRY_COMPARE_WITH_TIMEOUT(recorder.count(), 1, 10000);
    const Emission e = recorder.all().first();
    QCOMPARE(e.name, QByteArray("networkRequestError"));
    QCOMPARE(e.args.at(0).toInt(), id);
    const QVariantMap map = e.args.at(1).toMap();
    const QString text = map.value(QStringLiteral("error")).toString();
    if (kind == int(LocalService::HostileBody::Huge)) {
        // The size is the body's: about 40 MB, well above what is decoded.
        QVERIFY2(text.startsWith(error), qPrintable(text));
        // The first word after the prefix is read as the size, e.g. "Reply too large to decode:
        // 41943040 ..." gives 41943040, which must exceed 30 MiB.
        QVERIFY(text.mid(error.size()).section(QLatin1Char(' '), 0, 0).toInt() > 30 * 1024 * 1024);
    } else {
        QCOMPARE(text, error);
    }
    // The transfer went well: the body is what was wrong.
    QCOMPARE(map.value(QStringLiteral("errorCode")).toString(),
        QString::number(QNetworkReply::UnknownContentError));
    // Status 200 with UnknownContentError: the status stays the reply's own even though the query
    // failed.
    QCOMPARE(map.value(QStringLiteral("httpStatus")).toInt(), 200);
    // Headers are still passed on, as for any other failed reply.
    QVERIFY(!map.value(QStringLiteral("errorHeaders")).toMap().isEmpty());
    QVERIFY(settle(recorder, 2));
}

QTEST_GUILESS_MAIN(TestTwitterApiReplies)
#include "tst_twitterapireplies.moc"
