// The local service itself: what it accepts and refuses, the shapes and state it answers with,
// its stream framing and its faults. Requests are made with QNetworkAccessManager and signed
// here with QOAuth1Signature over the URL without its port, as the service expects.

#include "localservice.h"
#include "servicemodel.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRandomGenerator>
#include <QtCore/QUrlQuery>
#include <QtGui/QImage>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QSslConfiguration>
#include <QtNetworkAuth/QOAuth1Signature>
#include <QtTest/QtTest>

namespace {

using Items = QList<QPair<QString, QString>>;

struct Reply {
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QMap<QByteArray, QByteArray> headers;

    QJsonDocument json() const { return QJsonDocument::fromJson(body); }
};

QByteArray percent(const QString& s)
{
    return QUrl::toPercentEncoding(s);
}

} // namespace

class TestLocalService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void signedRequestsAccepted_data();
    void signedRequestsAccepted();
    void refusals_data();
    void refusals();
    void echoRequestVerified();
    void secondAccountIsItsOwnUser();

    void everyAnswerCarriesDateAndLimits();
    void windowsPerResourceAndFaultSwitch();
    void idsKeepAllDigits();
    void postedStatusJoinsTimelineAndStream();
    void destroyedStatusLeavesWithDeleteNotice();
    void eventsOnTheStream();
    void mediaPostParsedAndServed();
    void cursorsWalkTheWholeList();

    void pictures_data();
    void pictures();
    void schemeRelativeRedirect();

    void faults();
    void droppedRequestStaysDropped();
    void hostileBodies_data();
    void hostileBodies();
    void streamFramingAndEnd();
    void stalledAndDrippingStreams();

private:
    QNetworkRequest request(const QUrl& url) const;
    QByteArray authorization(const QByteArray& method, const QUrl& url, const Items& params,
        const QString& tokenSecret = LocalService::accessTokenSecret(),
        const QString& token = LocalService::accessToken()) const;
    Reply send(const QByteArray& method, const QString& path, const Items& params = {},
        bool sign = true, bool https = true, const QByteArray& body = QByteArray(),
        const QByteArray& contentType = QByteArray());
    Reply wait(QNetworkReply* reply);
    //! Opens the user stream; bytes arrive in \a received.
    QNetworkReply* openStream(QByteArray* received);

    LocalService m_service;
    QNetworkAccessManager m_nam;
};

void TestLocalService::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    QVERIFY(m_service.httpOrigin().port() > 0);
    QVERIFY(m_service.httpsOrigin().port() > 0);
    QVERIFY(m_service.httpOrigin().port() != m_service.httpsOrigin().port());
}

void TestLocalService::init()
{
    m_service.clearFaults();
    m_service.clearRequests();
    m_service.setStreamStalled(false);
    m_service.setStreamDrip(false);
    m_service.setKeepAliveInterval(0);
}

QNetworkRequest TestLocalService::request(const QUrl& url) const
{
    QNetworkRequest r(url);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslCertificate::fromPath(LocalService::caCertificatesPath()));
    r.setSslConfiguration(tls);
    return r;
}

QByteArray TestLocalService::authorization(const QByteArray& method, const QUrl& url,
    const Items& params, const QString& tokenSecret, const QString& token) const
{
    QVariantMap oauth { { QStringLiteral("oauth_consumer_key"), LocalService::consumerKey() },
        { QStringLiteral("oauth_token"), token },
        { QStringLiteral("oauth_signature_method"), QStringLiteral("HMAC-SHA1") },
        { QStringLiteral("oauth_timestamp"), QString::number(QDateTime::currentSecsSinceEpoch()) },
        { QStringLiteral("oauth_nonce"),
            QString::number(QRandomGenerator::global()->generate64(), 36) },
        { QStringLiteral("oauth_version"), QStringLiteral("1.0") } };
    // QOAuth1Signature takes a QMultiMap in Qt 6 and a QVariantMap (its base) in Qt 5.
    QMultiMap<QString, QVariant> all(oauth);
    for (const auto& p : params)
        all.insert(p.first, p.second);
    QUrl base = url;
    base.setPort(-1);
    base.setQuery(QString());
    QOAuth1Signature signature(base, LocalService::consumerSecret(), tokenSecret,
        method == "POST" ? QOAuth1Signature::HttpRequestMethod::Post
                         : QOAuth1Signature::HttpRequestMethod::Get,
        all);
    QByteArray header = "OAuth ";
    for (auto it = oauth.begin(); it != oauth.end(); ++it)
        header += it.key().toLatin1() + "=\"" + percent(it.value().toString()) + "\",";
    header += "oauth_signature=\"" + percent(QString::fromLatin1(signature.hmacSha1().toBase64()))
        + '"';
    return header;
}

Reply TestLocalService::wait(QNetworkReply* reply)
{
    Reply r;
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!reply->isFinished())
        finished.wait(60000); // a bound only: the huge body takes long under emulation
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.error = reply->error();
    r.body = reply->readAll();
    for (const auto& h : reply->rawHeaderPairs())
        r.headers.insert(h.first.toLower(), h.second);
    reply->deleteLater();
    return r;
}

Reply TestLocalService::send(const QByteArray& method, const QString& path, const Items& params,
    bool sign, bool https, const QByteArray& body, const QByteArray& contentType)
{
    QUrl url((https ? m_service.httpsOrigin() : m_service.httpOrigin()).toString() + path);
    QByteArray query;
    for (const auto& p : params)
        query += (query.isEmpty() ? "" : "&") + percent(p.first) + '=' + percent(p.second);
    if (!query.isEmpty())
        url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    QNetworkRequest r = request(url);
    if (sign) {
        const bool multipart = contentType.startsWith("multipart/");
        r.setRawHeader("Authorization", authorization(method, url, multipart ? Items() : params));
    }
    if (!contentType.isEmpty())
        r.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    else if (method == "POST")
        r.setHeader(
            QNetworkRequest::ContentTypeHeader, QByteArray("application/x-www-form-urlencoded"));
    return wait(method == "POST" ? m_nam.post(r, body) : m_nam.get(r));
}

QNetworkReply* TestLocalService::openStream(QByteArray* received)
{
    const QUrl url(
        m_service.httpsOrigin().toString() + QStringLiteral("/1.1/user.json?delimited=length"));
    QNetworkRequest r = request(url);
    r.setRawHeader("Authorization",
        authorization("GET", url, { { QStringLiteral("delimited"), QStringLiteral("length") } }));
    QNetworkReply* reply = m_nam.get(r);
    connect(reply, &QNetworkReply::readyRead, this,
        [reply, received] { *received += reply->readAll(); });
    return reply;
}

// --- signatures -----------------------------------------------------------------------------

void TestLocalService::signedRequestsAccepted_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<Items>("params");
    QTest::addColumn<bool>("https");
    QTest::newRow("plain GET") << QByteArray("GET") << "/1.1/account/verify_credentials.json"
                               << Items() << true;
    QTest::newRow("query items sorted and encoded")
        << QByteArray("GET") << "/1.1/statuses/user_timeline.json"
        << Items { { "screen_name", "mira_k" }, { "a-b", "x y&z=+%" }, { "count", "2" } } << true;
    QTest::newRow("non-ASCII value") << QByteArray("GET") << "/1.1/search/tweets.json"
                                     << Items { { "q", QStringLiteral("café ✓") } } << true;
    QTest::newRow("POST with query items")
        << QByteArray("POST") << "/1.1/saved_searches/create.json"
        << Items { { "query", QStringLiteral("zürich trains") } } << true;
    QTest::newRow("emulated delete")
        << QByteArray("POST") << "/1.1/blocks/destroy.json"
        << Items { { "screen_name", "troll_9" }, { "method", "delete" } } << true;
    QTest::newRow("link shortening over plain HTTP")
        << QByteArray("GET") << "/1.1/urls/shorten.json"
        << Items { { "url", QStringLiteral("http://example.org/a b/ü") } } << false;
}

void TestLocalService::signedRequestsAccepted()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(Items, params);
    QFETCH(bool, https);
    const Reply r = send(method, path, params, true, https);
    QCOMPARE(r.status, 200);
    QVERIFY(!r.json().isNull());
    const LocalService::Request seen = m_service.lastRequest(path.toLatin1());
    QVERIFY(seen.signatureValid);
    QCOMPARE(seen.https, https);
    QCOMPARE(seen.method, method);
    for (const auto& p : params)
        QCOMPARE(seen.queryItem(p.first), p.second);
}

void TestLocalService::refusals_data()
{
    QTest::addColumn<int>("how");
    QTest::newRow("unsigned") << 0;
    QTest::newRow("wrong token secret") << 1;
    QTest::newRow("query changed after signing") << 2;
    QTest::newRow("port left in the signed URL") << 3;
    QTest::newRow("nonce used twice") << 4;
    QTest::newRow("timestamp an hour old") << 5;
}

void TestLocalService::refusals()
{
    QFETCH(int, how);
    const QUrl url(m_service.httpsOrigin().toString()
        + QStringLiteral("/1.1/statuses/home_timeline.json?count=2"));
    const Items params { { QStringLiteral("count"), QStringLiteral("2") } };
    QNetworkRequest r = request(url);
    QByteArray header = authorization("GET", url, params);
    if (how == 1)
        header = authorization("GET", url, params, QStringLiteral("not the secret"));
    if (how == 2)
        r.setUrl(QUrl(url.toString().replace(QLatin1String("count=2"), QLatin1String("count=3"))));
    if (how == 3) {
        // Signed over the URL with its port: the service expects the base URL without it.
        QMultiMap<QString, QVariant> p { { QStringLiteral("count"), QStringLiteral("2") } };
        const QMap<QString, QString> fields = [&] {
            QMap<QString, QString> m;
            QByteArray h = header.mid(6);
            for (const QByteArray& kv : h.split(','))
                m.insert(QString::fromLatin1(kv.left(kv.indexOf('='))),
                    QUrl::fromPercentEncoding(kv.mid(kv.indexOf('=') + 2).chopped(1)));
            return m;
        }();
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            if (it.key() != QLatin1String("oauth_signature"))
                p.insert(it.key(), it.value());
        }
        QUrl withPort = url;
        withPort.setQuery(QString());
        QOAuth1Signature s(withPort, LocalService::consumerSecret(),
            LocalService::accessTokenSecret(), QOAuth1Signature::HttpRequestMethod::Get, p);
        header = header.left(header.indexOf("oauth_signature=")) + "oauth_signature=\""
            + percent(QString::fromLatin1(s.hmacSha1().toBase64())) + '"';
    }
    if (how == 5) {
        // Signed correctly, but with a clock an hour behind.
        // The signed timestamp, not the clock: a second may have passed since signing.
        const int at = header.indexOf("oauth_timestamp=\"") + 17;
        const QByteArray now = header.mid(at, header.indexOf('"', at) - at);
        const QByteArray old = QByteArray::number(now.toLongLong() - 3600);
        QMultiMap<QString, QVariant> p { { QStringLiteral("count"), QStringLiteral("2") } };
        QByteArray h = header.mid(6);
        for (const QByteArray& kv : h.split(',')) {
            const QString key = QString::fromLatin1(kv.left(kv.indexOf('=')));
            if (key != QLatin1String("oauth_signature"))
                p.insert(key, QUrl::fromPercentEncoding(kv.mid(kv.indexOf('=') + 2).chopped(1)));
        }
        p.replace(QStringLiteral("oauth_timestamp"), QString::fromLatin1(old));
        QUrl base = url;
        base.setPort(-1);
        base.setQuery(QString());
        QOAuth1Signature s(base, LocalService::consumerSecret(), LocalService::accessTokenSecret(),
            QOAuth1Signature::HttpRequestMethod::Get, p);
        header = header.left(header.indexOf("oauth_signature=")) + "oauth_signature=\""
            + percent(QString::fromLatin1(s.hmacSha1().toBase64())) + '"';
        header.replace("oauth_timestamp=\"" + now + '"', "oauth_timestamp=\"" + old + '"');
    }
    if (how != 0)
        r.setRawHeader("Authorization", header);
    if (how == 4) {
        QCOMPARE(wait(m_nam.get(r)).status, 200);
    }
    const Reply reply = wait(m_nam.get(r));
    QCOMPARE(reply.status, 401);
    QCOMPARE(reply.error, QNetworkReply::AuthenticationRequiredError);
    const QJsonObject error
        = reply.json().object().value(QStringLiteral("errors")).toArray().at(0).toObject();
    if (how == 5) {
        QCOMPARE(error.value(QStringLiteral("code")).toInt(), 135);
        QCOMPARE(m_service.requests().last().signatureProblem,
            QStringLiteral("timestamp out of bounds"));
        return;
    }
    QCOMPARE(error.value(QStringLiteral("code")).toInt(), 32);
    QCOMPARE(error.value(QStringLiteral("message")).toString(),
        QStringLiteral("Could not authenticate you"));
}

void TestLocalService::secondAccountIsItsOwnUser()
{
    const QList<LocalService::Account> accounts = LocalService::accounts();
    QCOMPARE(accounts.size(), 2);
    QCOMPARE(accounts.first().id, LocalService::accountId());
    QCOMPARE(accounts.first().accessToken, LocalService::accessToken());
    const LocalService::Account second = accounts.at(1);
    const QUrl url(m_service.httpsOrigin().toString()
        + QStringLiteral("/1.1/account/verify_credentials.json"));
    QNetworkRequest r = request(url);
    QByteArray header = authorization("GET", url, {}, second.accessTokenSecret);
    header.replace("oauth_token=\"" + percent(LocalService::accessToken()) + '"',
        "oauth_token=\"" + percent(second.accessToken) + '"');
    r.setRawHeader("Authorization", header);
    // The token was swapped after signing: refused. Signed with the second token: accepted.
    QCOMPARE(wait(m_nam.get(r)).status, 401);
    r.setRawHeader("Authorization",
        authorization("GET", url, {}, second.accessTokenSecret, second.accessToken));
    const Reply reply = wait(m_nam.get(r));
    QCOMPARE(reply.status, 200);
    QCOMPARE(
        reply.json().object().value(QStringLiteral("screen_name")).toString(), second.screenName);
    QCOMPARE(reply.json().object().value(QStringLiteral("id_str")).toString(), second.id);
}

void TestLocalService::echoRequestVerified()
{
    // An echo request carries a header signed for a GET of verify-credentials (port and all
    // removed), not for its own URL.
    const QUrl provider(m_service.httpsOrigin().toString()
        + QStringLiteral("/1.1/account/verify_credentials.json"));
    QNetworkRequest r
        = request(QUrl(m_service.httpsOrigin().toString() + QStringLiteral("/echo/upload")));
    r.setRawHeader("X-Verify-Credentials-Authorization", authorization("GET", provider, {}));
    r.setRawHeader("X-Auth-Service-Provider", provider.toEncoded());
    r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("text/plain"));
    const Reply reply = wait(m_nam.post(r, QByteArray("hello")));
    QCOMPARE(reply.status, 200);
    const QJsonObject echo = reply.json().object();
    QCOMPARE(echo.value(QStringLiteral("echo_signature_valid")).toBool(), true);
    QCOMPARE(echo.value(QStringLiteral("signature_valid")).toBool(), false);
    QCOMPARE(echo.value(QStringLiteral("method")).toString(), QStringLiteral("POST"));
    QCOMPARE(echo.value(QStringLiteral("body_length")).toInt(), 5);
    QVERIFY(m_service.lastRequest("/echo/upload").echoSignatureValid);

    // A header signed for some other URL is not a valid echo.
    r.setRawHeader("X-Verify-Credentials-Authorization",
        authorization("GET", QUrl(provider.toString() + QStringLiteral("x")), {}));
    QCOMPARE(wait(m_nam.post(r, QByteArray("hello")))
                 .json()
                 .object()
                 .value(QStringLiteral("echo_signature_valid"))
                 .toBool(),
        false);
}

// --- answers and state --------------------------------------------------------------------

void TestLocalService::windowsPerResourceAndFaultSwitch()
{
    m_service.setEndpointRateLimits(true);
    m_service.setEndpointRateLimit(QStringLiteral("/users/show/:id"), 2);
    m_service.setRateLimitWindow(60);
    const Items who { { QStringLiteral("screen_name"), LocalService::screenName() } };
    const QString show = QStringLiteral("/1.1/users/show.json");

    const Reply first = send("GET", show, who);
    QCOMPARE(first.status, 200);
    QCOMPARE(first.headers.value("x-rate-limit-limit"), QByteArray("2"));
    QCOMPARE(first.headers.value("x-rate-limit-remaining"), QByteArray("1"));
    const qint64 reset = first.headers.value("x-rate-limit-reset").toLongLong();
    QVERIFY(qAbs(reset - (QDateTime::currentSecsSinceEpoch() + 60)) < 5);
    QCOMPARE(send("GET", show, who).headers.value("x-rate-limit-remaining"), QByteArray("0"));
    const Reply refused = send("GET", show, who);
    QCOMPARE(refused.status, 429);
    QCOMPARE(refused.json()["errors"][0]["code"].toInt(), 88);
    QCOMPARE(refused.headers.value("x-rate-limit-remaining"), QByteArray("0"));
    QCOMPARE(refused.headers.value("x-rate-limit-reset").toLongLong(), reset);

    // Another resource counts in a window of its own, with the service's limit.
    const Reply home = send("GET", QStringLiteral("/1.1/statuses/home_timeline.json"));
    QCOMPARE(home.status, 200);
    QCOMPARE(home.headers.value("x-rate-limit-limit"), QByteArray("15"));
    QCOMPARE(home.headers.value("x-rate-limit-remaining"), QByteArray("14"));

    // The status resource tells the live windows of the families asked for.
    const Reply status = send("GET", QStringLiteral("/1.1/application/rate_limit_status.json"),
        { { QStringLiteral("resources"), QStringLiteral("users,statuses") } });
    QCOMPARE(status.status, 200);
    const QJsonObject resources = status.json()["resources"].toObject();
    QCOMPARE(
        resources.keys(), (QStringList { QStringLiteral("statuses"), QStringLiteral("users") }));
    QCOMPARE(resources["users"]["/users/show/:id"]["remaining"].toInt(), 0);
    QCOMPARE(resources["users"]["/users/show/:id"]["reset"].toVariant().toLongLong(), reset);
    QCOMPARE(resources["statuses"]["/statuses/home_timeline"]["remaining"].toInt(), 14);

    // The fault switch: the next two answers are "Over capacity", then the normal one.
    const QString help = QStringLiteral("/1.1/help/configuration.json");
    m_service.failNextTimes(help.toLatin1(), 503, 2);
    for (int i = 0; i < 2; ++i) {
        const Reply busy = send("GET", help);
        QCOMPARE(busy.status, 503);
        QCOMPARE(busy.json()["errors"][0]["code"].toInt(), 130);
    }
    QCOMPARE(send("GET", help).status, 200);

    m_service.setEndpointRateLimits(false);
    m_service.setRateLimitWindow(900);
    QCOMPARE(send("GET", show, who).status, 200);
}

void TestLocalService::everyAnswerCarriesDateAndLimits()
{
    m_service.setRateLimit(15, 3, 1900000000);
    m_service.setClockOffset(-3600);
    for (const Reply& r : { send("GET", QStringLiteral("/1.1/help/configuration.json")),
             send("GET", QStringLiteral("/1.1/no/such/thing.json")),
             send("GET", QStringLiteral("/show/mini/abc"), {}, false, false) }) {
        QCOMPARE(r.headers.value("x-ratelimit-limit"), QByteArray("15"));
        QCOMPARE(r.headers.value("x-ratelimit-remaining"), QByteArray("3"));
        QCOMPARE(r.headers.value("x-ratelimit-reset"), QByteArray("1900000000"));
        QByteArray date = r.headers.value("date");
        QVERIFY(date.endsWith(" GMT"));
        const QDateTime when = QLocale(QLocale::English)
                                   .toDateTime(QString::fromLatin1(date.chopped(4)),
                                       QStringLiteral("ddd, dd MMM yyyy hh:mm:ss"));
        QVERIFY(when.isValid());
        QVERIFY(
            qAbs(
                QDateTime(when.date(), when.time(), Qt::UTC).secsTo(QDateTime::currentDateTimeUtc())
                - 3600)
            < 60);
    }
    m_service.setRateLimit(180, 179, QDateTime::currentSecsSinceEpoch() + 900);
    m_service.setClockOffset(0);
    const Reply missing = send("GET", QStringLiteral("/1.1/no/such/thing.json"));
    QCOMPARE(missing.status, 404);
    QCOMPARE(missing.json()
                 .object()
                 .value(QStringLiteral("errors"))
                 .toArray()
                 .at(0)
                 .toObject()
                 .value(QStringLiteral("code"))
                 .toInt(),
        34);
}

void TestLocalService::idsKeepAllDigits()
{
    const Reply r
        = send("GET", QStringLiteral("/1.1/statuses/home_timeline.json"), { { "count", "200" } });
    QCOMPARE(r.status, 200);
    // Every "id" is written as a bare integer with the same digits as its "id_str" twin.
    const QRegularExpression pair(QStringLiteral("\"id\":(\\d+),\"id_str\":\"(\\d+)\""));
    int pairs = 0;
    bool sawNineteen = false;
    for (auto it = pair.globalMatch(QString::fromUtf8(r.body)); it.hasNext(); ++pairs) {
        const auto m = it.next();
        QCOMPARE(m.captured(1), m.captured(2));
        sawNineteen = sawNineteen || m.captured(1).size() == 19;
    }
    QVERIFY(pairs > 10);
    QVERIFY(sawNineteen);
    // A retweet, a place with a bounding box, entities and non-ASCII text are all there.
    bool retweet = false, place = false, hashtag = false, nonAscii = false;
    for (const QJsonValue& v : r.json().array()) {
        const QJsonObject t = v.toObject();
        retweet = retweet || t.contains(QStringLiteral("retweeted_status"));
        place = place
            || t.value(QStringLiteral("place")).toObject().contains(QStringLiteral("bounding_box"));
        hashtag = hashtag
            || !t.value(QStringLiteral("entities"))
                    .toObject()
                    .value(QStringLiteral("hashtags"))
                    .toArray()
                    .isEmpty();
        const QString text = t.value(QStringLiteral("text")).toString();
        nonAscii = nonAscii
            || std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() > 127; });
    }
    QVERIFY(retweet && place && hashtag && nonAscii);
}

void TestLocalService::postedStatusJoinsTimelineAndStream()
{
    QByteArray streamed;
    QNetworkReply* stream = openStream(&streamed);
    QTRY_VERIFY(streamed.contains("\"friends\""));

    const QString text
        = QStringLiteral("Posted at %1 — ünïcode").arg(QDateTime::currentMSecsSinceEpoch());
    const Reply posted
        = send("POST", QStringLiteral("/1.1/statuses/update.json"), { { "status", text } });
    QCOMPARE(posted.status, 200);
    const QString id = posted.json().object().value(QStringLiteral("id_str")).toString();
    QCOMPARE(id.size(), 19);
    QCOMPARE(posted.json().object().value(QStringLiteral("text")).toString(), text);

    const Reply home
        = send("GET", QStringLiteral("/1.1/statuses/home_timeline.json"), { { "count", "1" } });
    QCOMPARE(home.json().array().at(0).toObject().value(QStringLiteral("id_str")).toString(), id);
    QTRY_VERIFY(streamed.contains(id.toLatin1()));
    QVERIFY(streamed.contains(text.toUtf8()));

    // The same text again is a duplicate.
    const Reply again
        = send("POST", QStringLiteral("/1.1/statuses/update.json"), { { "status", text } });
    QCOMPARE(again.status, 403);
    QCOMPARE(again.json()
                 .object()
                 .value(QStringLiteral("errors"))
                 .toArray()
                 .at(0)
                 .toObject()
                 .value(QStringLiteral("code"))
                 .toInt(),
        187);
    stream->abort();
    stream->deleteLater();
    QTRY_COMPARE(m_service.openStreams(), 0);
}

void TestLocalService::destroyedStatusLeavesWithDeleteNotice()
{
    QByteArray streamed;
    QNetworkReply* stream = openStream(&streamed);
    QTRY_VERIFY(streamed.contains("\"friends\""));
    const Reply posted = send("POST", QStringLiteral("/1.1/statuses/update.json"),
        { { "status",
            QStringLiteral("short-lived %1").arg(QDateTime::currentMSecsSinceEpoch()) } });
    const QString id = posted.json().object().value(QStringLiteral("id_str")).toString();
    QCOMPARE(send("POST", QStringLiteral("/1.1/statuses/destroy/%1.json").arg(id)).status, 200);
    QCOMPARE(send("GET", QStringLiteral("/1.1/statuses/show/%1.json").arg(id)).status, 404);
    QTRY_VERIFY(streamed.contains("{\"delete\":{\"status\":{\"id\":" + id.toLatin1()));
    // Someone else's tweet cannot be destroyed.
    const QString other = m_service.model()->userTimeline(QStringLiteral("783214"), false).first();
    QCOMPARE(send("POST", QStringLiteral("/1.1/statuses/destroy/%1.json").arg(other)).status, 403);
    stream->abort();
    stream->deleteLater();
}

void TestLocalService::eventsOnTheStream()
{
    QByteArray streamed;
    QNetworkReply* stream = openStream(&streamed);
    QTRY_VERIFY(streamed.contains("\"friends\""));
    const QString tweet = m_service.model()->userTimeline(QStringLiteral("783214"), false).first();
    QCOMPARE(send("POST", QStringLiteral("/1.1/favorites/create.json"), { { "id", tweet } }).status,
        200);
    QTRY_VERIFY(streamed.contains("\"event\":\"favorite\""));
    QCOMPARE(send("POST", QStringLiteral("/1.1/favorites/create.json"), { { "id", tweet } }).status,
        403);
    QCOMPARE(
        send("POST", QStringLiteral("/1.1/favorites/destroy.json"), { { "id", tweet } }).status,
        200);
    QTRY_VERIFY(streamed.contains("\"event\":\"unfavorite\""));
    QCOMPARE(send("POST", QStringLiteral("/1.1/friendships/create.json"),
                 { { "screen_name", "outsider" } })
                 .status,
        200);
    QTRY_VERIFY(streamed.contains("\"event\":\"follow\""));
    QCOMPARE(send("POST", QStringLiteral("/1.1/direct_messages/new.json"),
                 { { "screen_name", "mira_k" }, { "text", QStringLiteral("Hej ☕") } })
                 .status,
        200);
    QTRY_VERIFY(streamed.contains("{\"direct_message\":{"));
    QVERIFY(
        send("GET", QStringLiteral("/1.1/direct_messages/sent.json")).body.contains("Hej \\u2615"));
    QCOMPARE(send("POST", QStringLiteral("/1.1/friendships/destroy.json"),
                 { { "screen_name", "outsider" } })
                 .status,
        200);
    // Notices about a friend's location and about held-back tweets.
    QVERIFY(m_service.model()->scrubGeo(QStringLiteral("1234567890123456789")));
    QTRY_VERIFY(streamed.contains("{\"scrub_geo\":{\"up_to_status_id\":"));
    m_service.model()->announceLimit(12);
    QTRY_VERIFY(streamed.contains("{\"limit\":{\"track\":12}}"));
    stream->abort();
    stream->deleteLater();
}

void TestLocalService::mediaPostParsedAndServed()
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const QByteArray boundary = "---------------------------729dfj288okfdhqt";
    const QByteArray status
        = QStringLiteral("With a picture ✓ %1").arg(QDateTime::currentMSecsSinceEpoch()).toUtf8();
    QByteArray body = "--" + boundary
        + "\r\nContent-Disposition: form-data; name=\"status\"\r\n"
          "Content-Type: text/plain; charset=utf-8 \r\n\r\n"
        + status
        + "\r\n"
          "--"
        + boundary
        + "\r\nContent-Disposition: form-data; name=\"media[]\";\r\n"
          "Content-Type: image/png\r\n\r\n"
        + png + "\r\n--" + boundary + "--\r\n";
    const Reply r = send("POST", QStringLiteral("/1.1/statuses/update_with_media.json"),
        { { "possibly_sensitive", "false" } }, true, true, body,
        "multipart/form-data; boundary=" + boundary);
    QCOMPARE(r.status, 200);
    const LocalService::Request seen
        = m_service.lastRequest("/1.1/statuses/update_with_media.json");
    QVERIFY(seen.signatureValid); // query items kept out of the signature of a multipart post
    QCOMPARE(seen.parts.size(), 2);
    QCOMPARE(seen.parts.at(0).name, QByteArray("status"));
    QCOMPARE(seen.parts.at(0).data, status);
    QCOMPARE(seen.parts.at(1).name, QByteArray("media[]"));
    QCOMPARE(seen.parts.at(1).contentType, QByteArray("image/png"));
    QCOMPARE(seen.parts.at(1).data, png);

    const QJsonObject media = r.json()
                                  .object()
                                  .value(QStringLiteral("entities"))
                                  .toObject()
                                  .value(QStringLiteral("media"))
                                  .toArray()
                                  .at(0)
                                  .toObject();
    const QUrl mediaUrl(media.value(QStringLiteral("media_url")).toString());
    QCOMPARE(mediaUrl.port(), m_service.httpOrigin().port());
    const Reply picture = send("GET", mediaUrl.path(), {}, false, false);
    QCOMPARE(picture.body, png);
}

void TestLocalService::cursorsWalkTheWholeList()
{
    QStringList seen;
    QString cursor = QStringLiteral("-1");
    for (int page = 0; page < 10 && cursor != QLatin1String("0"); ++page) {
        const Reply r = send("GET", QStringLiteral("/1.1/friends/ids.json"),
            { { "count", "2" }, { "cursor", cursor }, { "stringify_ids", "true" } });
        for (const QJsonValue& v : r.json().object().value(QStringLiteral("ids")).toArray())
            seen.append(v.toString());
        cursor = r.json().object().value(QStringLiteral("next_cursor_str")).toString();
    }
    QCOMPARE(cursor, QStringLiteral("0"));
    QCOMPARE(seen, m_service.model()->friends(LocalService::accountId()));
    QVERIFY(seen.size() > 2);
}

// --- pictures -----------------------------------------------------------------------------

void TestLocalService::pictures_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QSize>("size");
    QTest::newRow("twitpic large") << "/show/large/abc123" << QByteArray("jpeg") << QSize(600, 400);
    QTest::newRow("twitpic mini") << "/show/mini/abc123" << QByteArray("jpeg") << QSize(75, 75);
    QTest::newRow("yfrog iphone") << "/h4xk9z:iphone" << QByteArray("png") << QSize(320, 480);
    QTest::newRow("yfrog small") << "/h4xk9z:small" << QByteArray("gif") << QSize(100, 100);
    QTest::newRow("flickr m") << "/p/img/8CtKzq_m.jpg" << QByteArray("jpeg") << QSize(240, 180);
    QTest::newRow("flickr s") << "/p/img/8CtKzq_s.jpg" << QByteArray("jpeg") << QSize(75, 75);
    QTest::newRow("avatar normal")
        << "/profile_images/783214/1/avatar_normal.jpg" << QByteArray("jpeg") << QSize(48, 48);
    QTest::newRow("avatar bigger gif")
        << "/profile_images/2244994945/1/avatar_bigger.gif" << QByteArray("gif") << QSize(73, 73);
    QTest::newRow("sample picture") << "/pictures/happy.jpg" << QByteArray("jpeg") << QSize(91, 81);
}

void TestLocalService::pictures()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, format);
    QFETCH(QSize, size);
    const Reply r = send("GET", path, {}, false, false);
    QCOMPARE(r.status, 200);
    QCOMPARE(r.headers.value("content-type"), "image/" + format);
    QImage image;
    QVERIFY(image.loadFromData(r.body));
    QCOMPARE(image.size(), size);
}

void TestLocalService::schemeRelativeRedirect()
{
    // Built in: ids beginning with "moved" answer 302 with a scheme-relative location.
    QNetworkRequest r
        = request(QUrl(m_service.httpOrigin().toString() + QStringLiteral("/show/large/moved7")));
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    Reply reply = wait(m_nam.get(r));
    QCOMPARE(reply.status, 302);
    const QByteArray location = reply.headers.value("location");
    QVERIFY(location.startsWith("//127.0.0.1:"));
    QCOMPARE(
        send("GET", QUrl(QString::fromLatin1("http:" + location)).path(), {}, false, false).status,
        200);

    // On demand: a loop and a one-shot redirect.
    auto following = [this](const QString& path) {
        QNetworkRequest r = request(QUrl(m_service.httpOrigin().toString() + path));
        r.setAttribute(
            QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        r.setMaximumRedirectsAllowed(5);
        return r;
    };
    m_service.setRedirect("/show/large/loop", 301, "/show/large/loop");
    reply = wait(m_nam.get(following(QStringLiteral("/show/large/loop"))));
    QCOMPARE(reply.error, QNetworkReply::TooManyRedirectsError);
    QVERIFY(m_service.requestCount("/show/large/loop") > 5); // it kept redirecting
    m_service.clearRedirect("/show/large/loop");
    m_service.redirectNext("/h1:small", 301, m_service.schemeRelative("/h2:small"));
    reply = wait(m_nam.get(following(QStringLiteral("/h1:small"))));
    QCOMPARE(reply.status, 200);
    QCOMPARE(m_service.requestCount("/h2:small"), 1);
    // Unknown pictures are 404 pages.
    QCOMPARE(send("GET", QStringLiteral("/show/large/missing1"), {}, false, false).status, 404);
}

// --- faults -------------------------------------------------------------------------------

void TestLocalService::faults()
{
    const QByteArray path = "/1.1/help/configuration.json";
    m_service.failNext(path, 503, "{\"errors\":[{\"message\":\"Over capacity\",\"code\":130}]}",
        { { "X-Extra", "yes" } });
    Reply r = send("GET", QString::fromLatin1(path));
    QCOMPARE(r.status, 503);
    QCOMPARE(r.headers.value("x-extra"), QByteArray("yes"));
    QVERIFY(r.headers.contains("x-ratelimit-limit"));
    QCOMPARE(send("GET", QString::fromLatin1(path)).status, 200); // one shot

    m_service.cutBodyNext(path);
    r = send("GET", QString::fromLatin1(path));
    QVERIFY(r.error != QNetworkReply::NoError);

    m_service.delayNext(path, 300);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(send("GET", QString::fromLatin1(path)).status, 200);
    QVERIFY(timer.elapsed() >= 250);

    m_service.rawNext(path, "not json at all", "text/plain");
    r = send("GET", QString::fromLatin1(path));
    QCOMPARE(r.body, QByteArray("not json at all"));
}

void TestLocalService::droppedRequestStaysDropped()
{
    // A client resends a request whose connection closed unanswered; the resend is dropped
    // too, so the client sees the failure rather than a silent second success.
    const QByteArray path = "/1.1/legal/tos.json";
    QCOMPARE(send("GET", QString::fromLatin1(path)).status, 200); // warm a kept-alive connection
    m_service.dropNext(path);
    const Reply r = send("GET", QString::fromLatin1(path));
    QVERIFY(r.error != QNetworkReply::NoError);
    QCOMPARE(r.status, 0);
    QCOMPARE(send("GET", QString::fromLatin1(path)).status, 200); // a new request is answered
}

void TestLocalService::hostileBodies_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("completes");
    QTest::newRow("script") << int(LocalService::HostileBody::Script) << true;
    QTest::newRow("deep") << int(LocalService::HostileBody::DeepNesting) << true;
    QTest::newRow("invalid utf-8") << int(LocalService::HostileBody::InvalidUtf8) << true;
    QTest::newRow("nul bytes") << int(LocalService::HostileBody::NulBytes) << true;
    QTest::newRow("html") << int(LocalService::HostileBody::HtmlErrorPage) << true;
    QTest::newRow("huge") << int(LocalService::HostileBody::Huge) << true;
    QTest::newRow("cut") << int(LocalService::HostileBody::CutMidBody) << false;
}

void TestLocalService::hostileBodies()
{
    QFETCH(int, kind);
    QFETCH(bool, completes);
    const QByteArray path = "/1.1/statuses/home_timeline.json";
    m_service.hostileNext(path, LocalService::HostileBody(kind));
    const Reply r = send("GET", QString::fromLatin1(path));
    QCOMPARE(r.error == QNetworkReply::NoError, completes);
    switch (LocalService::HostileBody(kind)) {
    case LocalService::HostileBody::DeepNesting:
        QCOMPARE(r.body.size(), 200000);
        break;
    case LocalService::HostileBody::NulBytes:
        QVERIFY(r.body.contains('\0'));
        break;
    case LocalService::HostileBody::InvalidUtf8:
        QVERIFY(!QString::fromUtf8(r.body).toUtf8().contains(r.body));
        break;
    case LocalService::HostileBody::Huge: {
        QVERIFY(r.body.size() > 30 * 1024 * 1024);
        QJsonParseError error;
        QJsonDocument::fromJson(r.body, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        break;
    }
    case LocalService::HostileBody::HtmlErrorPage:
        QVERIFY(r.headers.value("content-type").startsWith("text/html"));
        break;
    default:
        QVERIFY(QJsonDocument::fromJson(r.body).isNull());
        break;
    }
}

// --- the user stream ----------------------------------------------------------------------

void TestLocalService::streamFramingAndEnd()
{
    QByteArray streamed;
    QNetworkReply* stream = openStream(&streamed);
    QTRY_COMPARE(m_service.openStreams(), 1);
    QTRY_VERIFY(streamed.endsWith("\r\n"));
    // The first message is the friends list, framed by its length (line end included).
    const int lineEnd = streamed.indexOf("\r\n");
    const int length = streamed.left(lineEnd).toInt();
    const QByteArray first = streamed.mid(lineEnd + 2);
    QCOMPARE(first.size(), length);
    const QJsonObject friends = QJsonDocument::fromJson(first).object();
    QCOMPARE(friends.value(QStringLiteral("friends")).toArray().size(),
        m_service.model()->friends(LocalService::accountId()).size());

    streamed.clear();
    m_service.setKeepAliveInterval(20);
    QTRY_VERIFY(streamed.startsWith("\r\n\r\n"));
    m_service.setKeepAliveInterval(0);
    streamed.clear();
    m_service.streamSendMessage("{\"limit\":{\"track\":7}}");
    // A keep-alive already on its way may still come first: only blank lines may.
    const QByteArray framed("23\r\n{\"limit\":{\"track\":7}}\r\n");
    QTRY_VERIFY(streamed.endsWith(framed));
    QVERIFY(QByteArray(streamed).chopped(framed.size()).replace("\r\n", "").isEmpty());
    m_service.streamSend("12345678\r\nx");
    QTRY_VERIFY(streamed.endsWith("12345678\r\nx"));

    QSignalSpy finished(stream, &QNetworkReply::finished);
    m_service.streamClose("bye");
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(stream->error(), QNetworkReply::NoError);
    QVERIFY(streamed.endsWith("bye"));
    QTRY_COMPARE(m_service.openStreams(), 0);
    stream->deleteLater();

    // A cut connection is a network error for the client.
    streamed.clear();
    stream = openStream(&streamed);
    QTRY_COMPARE(m_service.openStreams(), 1);
    QSignalSpy cut(stream, &QNetworkReply::finished);
    m_service.streamAbort();
    QTRY_COMPARE(cut.count(), 1);
    QVERIFY(stream->error() != QNetworkReply::NoError);
    stream->deleteLater();
}

void TestLocalService::stalledAndDrippingStreams()
{
    m_service.setStreamStalled(true);
    QByteArray streamed;
    QNetworkReply* stream = openStream(&streamed);
    QTRY_COMPARE(m_service.openStreams(), 1);
    m_service.setKeepAliveInterval(10);
    m_service.streamSendMessage("{\"limit\":{\"track\":1}}");
    // Keep-alives come from a timer: that none is sent only shows by waiting, here ten
    // intervals. Raw bytes still go out; sent last, they arrive after anything sent before.
    QTest::qWait(100);
    m_service.streamSend("marker");
    QTRY_VERIFY(streamed.endsWith("marker"));
    QCOMPARE(streamed, QByteArray("marker")); // headers only, then nothing
    stream->abort();
    stream->deleteLater();
    QTRY_COMPARE(m_service.openStreams(), 0);
    m_service.setKeepAliveInterval(0);
    m_service.setStreamStalled(false);

    m_service.setStreamDrip(true);
    int reads = 0;
    stream = openStream(&streamed);
    connect(stream, &QNetworkReply::readyRead, this, [&reads] { ++reads; });
    QTRY_VERIFY(streamed.contains("\"friends\""));
    QVERIFY(reads > 10); // it came a byte (or a few) at a time
    stream->abort();
    stream->deleteLater();
    m_service.setStreamDrip(false);
}

QTEST_GUILESS_MAIN(TestLocalService)
#include "tst_localservice.moc"
