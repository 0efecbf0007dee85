// The sign-in against the local service: the three-legged flow with a PIN and with the
// loopback listener, xAuth, the application-only token and an application-only client, and
// every refusal reaching failed() exactly once.

#include "localservice.h"
#include "servicemodel.h"
#include "signalrecorder.h"
#include "signin.h"
#include "transport/signinsigner.h"
#include "twitter.h"
#include "twitterconnect.h"
#include "twlogger.h"

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QSslConfiguration>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

using Tw::SignIn;
using PublicRead = std::function<Tw::Twitter::ReturnCode(Tw::Twitter&, int*)>;
// Registers the std::function type with the meta-type system so that QTest::addColumn<PublicRead>
// and QFETCH can carry a read as a data column in publicReads.
Q_DECLARE_METATYPE(PublicRead)

namespace {

// Upper bound in milliseconds for every wait in this file: each browser reply, each signal wait
// and each QTRY_..._WITH_TIMEOUT.
constexpr int kTimeout = 15000;

// A function-local static, so capture (a plain function with no way to hold state) can reach it.
// It outlives every test, so secretsStayOutOfTheLog clears it before installing the handler.
QStringList& capturedLines()
{
    static QStringList lines;
    return lines;
}

// Matches the QtMessageHandler signature and keeps only the text, dropping the message type and
// context. It is installed only while secretsStayOutOfTheLog runs, and the previous handler is put
// back before that test checks anything.
void capture(QtMsgType, const QMessageLogContext&, const QString& text)
{
    capturedLines().append(text);
}

// What a browser gets for one request; redirects are not followed.
struct Page {
    // Stays 0 when no HTTP answer came (for example a refused connection), because toInt of an
    // absent status attribute yields 0.
    int status = 0;
    // The loopback tests read ConnectionRefusedError here to prove that the listener's port has
    // closed.
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    // Made absolute against the request URL, so a relative Location still gives a host and port
    // the tests can compare and visit.
    QUrl location;
};

// The person's browser: trusts the local service's certificate, follows nothing by itself.
class Browser {
public:
    // Adds the local service's CA certificates to the default ones rather than replacing them.
    // reusedRequestTokenRefused builds its own configuration that trusts only the local ones.
    Browser()
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(
            tls.caCertificates() + QSslCertificate::fromPath(LocalService::caCertificatesPath()));
        m_tls = tls;
    }

    Page get(const QUrl& url) { return run(url, QByteArray(), false); }
    Page post(const QUrl& url, const QByteArray& form) { return run(url, form, true); }

    // Opens the authorisation page and approves it as \a screenName (or refuses it).
    Page approve(const QUrl& page, const QString& screenName, bool allow = true)
    {
        // When no form is shown (a status other than 200, or a page without "<form"), that page is
        // returned as it is. The caller's status or PIN check then fails on what the service
        // actually sent.
        const Page shown = get(page);
        if (shown.status != 200 || !shown.body.contains("<form"))
            return shown;
        // The form carries the oauth_token taken from the authorisation URL, the screen name, and
        // either approve=1 or deny=1.
        QUrlQuery form;
        form.addQueryItem(QStringLiteral("oauth_token"),
            QUrlQuery(page).queryItemValue(QStringLiteral("oauth_token")));
        form.addQueryItem(QStringLiteral("screen_name"), screenName);
        form.addQueryItem(
            allow ? QStringLiteral("approve") : QStringLiteral("deny"), QStringLiteral("1"));
        // The form posts back to the page's own scheme, host and path, with its query removed.
        QUrl action = page;
        action.setQuery(QString());
        // FullyEncoded output is pure ASCII, so converting it to Latin-1 loses nothing.
        return post(action, form.toString(QUrl::FullyEncoded).toLatin1());
    }

    // The expression is compiled once. captured(1) is an empty string when the page has no PIN
    // element, which is why callers check isEmpty before using the result.
    static QString pinOf(const Page& page)
    {
        static const QRegularExpression pin(QStringLiteral("id=\"oauth_pin\">([0-9]+)<"));
        return pin.match(QString::fromUtf8(page.body)).captured(1);
    }

private:
    // The manual redirect policy hands a 302 and its Location back to the test instead of
    // following it. This is how the loopback tests see, and then choose to visit, the callback
    // address.
    Page run(const QUrl& url, const QByteArray& form, bool isPost)
    {
        QNetworkRequest request(url);
        request.setSslConfiguration(m_tls);
        request.setAttribute(
            QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = nullptr;
        if (isPost) {
            request.setHeader(QNetworkRequest::ContentTypeHeader,
                QByteArrayLiteral("application/x-www-form-urlencoded"));
            reply = m_manager.post(request, form);
        } else {
            reply = m_manager.get(request);
        }
        // The spy is attached before checking isFinished so that a finish signal cannot be missed.
        // If the wait times out, the reply is read as it stands, giving status 0.
        QSignalSpy done(reply, &QNetworkReply::finished);
        if (!reply->isFinished())
            done.wait(kTimeout);
        Page page;
        page.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        page.error = reply->error();
        page.body = reply->readAll();
        page.location = url.resolved(reply->header(QNetworkRequest::LocationHeader).toUrl());
        // deleteLater rather than delete, so the reply is freed on the next event-loop pass after
        // its own signal delivery has finished.
        reply->deleteLater();
        return page;
    }

    // One manager per Browser. init builds a new Browser for every test, so nothing the manager
    // keeps carries over from one test to the next.
    QNetworkAccessManager m_manager;
    QSslConfiguration m_tls;
};

// Every signal of a SignIn, in order.
struct Outcome {
    // The spies attach when the Outcome is constructed. An Outcome must therefore exist before the
    // first call that can emit, which matters for signals emitted synchronously inside cancel() or
    // start().
    explicit Outcome(SignIn* signIn)
        : urls(signIn, &SignIn::authorizationUrl)
        , signedIn(signIn, &SignIn::signedIn)
        , tokens(signIn, &SignIn::appTokenReady)
        , invalidated(signIn, &SignIn::appTokenInvalidated)
        , failed(signIn, &SignIn::failed)
    {
    }
    // Counts only the signals that end a query; authorizationUrl is a step, not an end. Tests
    // compare this to exact numbers to prove that each query ends exactly once.
    int ends() const
    {
        return signedIn.count() + tokens.count() + invalidated.count() + failed.count();
    }
    // Argument 0 of the latest authorizationUrl, or an empty QUrl when none was emitted. A later
    // start therefore replaces what this returns.
    QUrl url() const { return urls.isEmpty() ? QUrl() : urls.last().at(0).toUrl(); }
    QVariantMap account() const
    {
        return signedIn.isEmpty() ? QVariantMap() : signedIn.last().at(0).toMap();
    }
    QVariantMap error() const
    {
        return failed.isEmpty() ? QVariantMap() : failed.last().at(0).toMap();
    }
    // Every step in the chain falls back to a default, so a missing level yields 0. For example,
    // {"errors":[{"code":89}]} gives 89, while no failure, an empty list or a missing code all
    // give 0.
    int serviceCode() const
    {
        return error()
            .value(QStringLiteral("errors"))
            .toList()
            .value(0)
            .toMap()
            .value(QStringLiteral("code"))
            .toInt();
    }

    // In every spied signal, argument 1 is the query id that start, finish and the other calls
    // returned. The tests match ends to queries through it.
    QSignalSpy urls;
    QSignalSpy signedIn;
    QSignalSpy tokens;
    QSignalSpy invalidated;
    QSignalSpy failed;
};

// Keeps scheme, host, port and path. This lets a redirect target carrying token, verifier or
// denied items be compared with the bare callback address.
QUrl callbackOf(const QUrl& url)
{
    QUrl callback = url;
    callback.setQuery(QString());
    return callback;
}

} // namespace

// One LocalService serves the whole run: it is started once in initTestCase and has its faults
// cleared after each test. The Browser is rebuilt for every test.
class TestSignIn : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void signerMatchesPublishedExample();
    // Each _data slot fills the rows that its namesake reads with QFETCH, and the namesake runs
    // once per row.
    void threeLegged_data();
    void threeLegged();
    void loopbackAnswersOnlyItsOwnCallback();
    void loopbackRefusal_data();
    void loopbackRefusal();
    void refusals_data();
    void refusals();
    void reusedRequestTokenRefused();
    void password_data();
    void password();
    void appOnlyClient();
    void publicReads_data();
    void publicReads();
    void bearerStaysWithTheService();
    void cancelEndsEveryQuery();
    void newSignInReplacesTheWaitingOne();
    void notStarted();
    void refusedServiceAddressFailsOnce();
    void signsWithTheServiceClock();
    void secretsStayOutOfTheLog();

private:
    // Runs start() to the authorisation page; the page's URL, or an empty one.
    QUrl startFlow(SignIn& signIn, Outcome& outcome, SignIn::Callback callback, int* id);
    // The screen name the service verifies \a account's tokens as.
    QString verifiedScreenName(const QVariantMap& account);
    // The loopback address the last request token was asked for.
    QUrl callbackAddress() const;

    LocalService m_service;
    // Owned by the test: created in init, deleted and nulled in cleanup.
    Browser* m_browser = nullptr;
    // Becomes XDG_CACHE_HOME before any client is built, so client caches are written here.
    // appOnlyClient looks for its cache file under this path.
    QTemporaryDir m_cacheHome;
};

void TestSignIn::initTestCase()
{
    QVERIFY2(m_service.start(), qPrintable(m_service.errorString()));
    QVERIFY(m_cacheHome.isValid());
    // Set in initTestCase, before any test constructs a client that could read the cache location.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cacheHome.path()));
}

void TestSignIn::init()
{
    // Run before every test, not once, so each test starts from what the service exports at that
    // point.
    m_service.exportEnvironment(true);
    m_browser = new Browser;
}

void TestSignIn::cleanup()
{
    delete m_browser;
    m_browser = nullptr;
    m_service.clearFaults();
    // Puts back the warning level after secretsStayOutOfTheLog raises it to trace, so later tests
    // don't write trace output.
    Tw::SetLoggingLevel(Tw::TwLogWarning);
}

QUrl TestSignIn::startFlow(SignIn& signIn, Outcome& outcome, SignIn::Callback callback, int* id)
{
    *id = signIn.start(callback);
    // Waits for the first authorisation URL or the first end, whichever comes first. A negative id
    // or no signal within kTimeout gives an empty URL.
    if (*id < 0
        || !QTest::qWaitFor([&] { return outcome.urls.count() + outcome.ends() > 0; }, kTimeout))
        return QUrl();
    // Exactly one URL, carrying this id, is required. A failure arriving instead of the page, or a
    // second URL, also yields an empty URL.
    if (outcome.urls.count() != 1 || outcome.urls.last().at(1).toInt() != *id)
        return QUrl();
    return outcome.url();
}

QUrl TestSignIn::callbackAddress() const
{
    static const QRegularExpression callback(QStringLiteral("oauth_callback=\"([^\"]*)\""));
    const QString header = QString::fromLatin1(
        m_service.lastRequest("/oauth/request_token").headers.value("authorization"));
    return QUrl(QUrl::fromPercentEncoding(callback.match(header).captured(1).toLatin1()));
}

QString TestSignIn::verifiedScreenName(const QVariantMap& account)
{
    // A separate connection signing with the account's new tokens. It checks that the service
    // accepts them and tells which account they belong to.
    Tw::TwitterConnect connection(account.value(QStringLiteral("oauth_token")).toString(),
        account.value(QStringLiteral("oauth_token_secret")).toString(), LocalService::consumerKey(),
        LocalService::consumerSecret());
    QSignalSpy answered(&connection, &Tw::TwitterConnect::response);
    QSignalSpy refused(&connection, &Tw::TwitterConnect::error);
    QString screenName;
    // Runs while the connection is alive in this scope. screenName stays empty if the answer has
    // no screen_name.
    connect(&connection, &Tw::TwitterConnect::response, this, [&](QNetworkReply* reply) {
        screenName = QJsonDocument::fromJson(reply->readAll())
                         .object()
                         .value(QStringLiteral("screen_name"))
                         .toString();
    });
    connection.get(QStringLiteral("account/verify_credentials.json"));
    // The sentinel answers "(no answer)" and "(refused)" contain parentheses, so they never
    // compare equal to a real screen name.
    if (!QTest::qWaitFor([&] { return answered.count() + refused.count() > 0; }, kTimeout))
        return QStringLiteral("(no answer)");
    return refused.isEmpty() ? screenName : QStringLiteral("(refused)");
}

// Twitter's published example of a signed request (its "Creating a signature" page).
void TestSignIn::signerMatchesPublishedExample()
{
    // Every input is fixed, including the values that are normally random or taken from the clock.
    // The header is therefore the same on each run and can be compared with the expected signature
    // text.
    const Tw::SignInSigner signer(
        "xvz1evFS4wEEPTGEFPHBog", "kAzPIfP79Ty20p7aeg5IA8N2EOpkZ0VliBBeS8T7aCc");
    const QByteArray header = signer.authorization("POST",
        QUrl(QStringLiteral(
            "https://api.twitter.com/1.1/statuses/update.json?include_entities=true")),
        { { "oauth_token", "379629081-TrCcUDmFiGpMDrEGElAFRpVFFO2IwXVlP3tqZFKd" } },
        { { "status", "Hello Ladies + Gentlemen, a signed OAuth request!" } },
        "LswwdoUaIvS8ltyTt5jkRh4J50vUPVVHtR2YPi5kE", "1318622958",
        "kYjzVBB8Y0ZFabxSWbWovY3uYSQ2pTgmZeNu2VS4cg");
    // The signature is matched as it appears inside the header, percent-encoded and quoted, so the
    // header's own encoding is checked as well.
    QVERIFY2(header.contains("oauth_signature=\"hCtSmYh%2BiHYCEqBWrE7C7hYmtUk%3D\""),
        header.constData());
    // The header must start with the "OAuth " scheme followed by the consumer key as its first
    // parameter.
    QVERIFY(header.startsWith("OAuth oauth_consumer_key=\"xvz1evFS4wEEPTGEFPHBog\", "));
}

void TestSignIn::threeLegged_data()
{
    // The callback kind is stored as an int and converted back with SignIn::Callback(callback)
    // when the test runs.
    QTest::addColumn<int>("callback");
    QTest::addColumn<int>("account"); // index in LocalService::accounts()
    QTest::newRow("PIN, main account") << int(SignIn::Pin) << 0;
    QTest::newRow("PIN, second account") << int(SignIn::Pin) << 1;
    QTest::newRow("loopback, main account") << int(SignIn::Loopback) << 0;
    QTest::newRow("loopback, second account") << int(SignIn::Loopback) << 1;
}

// The person approves as one account; the tokens are that account's, and the service takes
// them.
void TestSignIn::threeLegged()
{
    QFETCH(int, callback);
    QFETCH(int, account);
    const LocalService::Account approver = LocalService::accounts().at(account);
    SignIn signIn(LocalService::consumerKey(), LocalService::consumerSecret());
    Outcome outcome(&signIn);
    int id = -1;
    const QUrl page = startFlow(signIn, outcome, SignIn::Callback(callback), &id);
    // If the flow fails, the failure's error text becomes the message of the failed check.
    QVERIFY2(page.isValid(), qPrintable(outcome.error().value(QStringLiteral("error")).toString()));
    QCOMPARE(page.path(), QStringLiteral("/oauth/authorize"));
    QVERIFY(signIn.isBusy());
    const LocalService::Request asked = m_service.lastRequest("/oauth/request_token");
    QVERIFY(asked.headers.value("authorization")
                .contains(callback == SignIn::Pin
                        ? QByteArray("oauth_callback=\"oob\"")
                        : QByteArray("oauth_callback=\"http%3A%2F%2F127.0.0.1%3A")));

    const Page approved = m_browser->approve(page, approver.screenName);
    if (callback == SignIn::Pin) {
        QCOMPARE(approved.status, 200);
        const QString pin = Browser::pinOf(approved);
        QVERIFY(!pin.isEmpty());
        // The PIN is passed with a leading space and a trailing newline. The test requires finish
        // to accept it as is and to return the flow's own id.
        QCOMPARE(signIn.finish(QLatin1Char(' ') + pin + QLatin1Char('\n')), id);
    } else {
        // For loopback, the approval is a 302 to the listener on 127.0.0.1. The browser then
        // visits it, and the listener's page tells the person to close the window.
        QCOMPARE(approved.status, 302);
        QCOMPARE(approved.location.host(), QStringLiteral("127.0.0.1"));
        const Page closing = m_browser->get(approved.location);
        QCOMPARE(closing.status, 200);
        QVERIFY(closing.body.contains("close this window"));
    }
    QTRY_COMPARE_WITH_TIMEOUT(outcome.ends(), 1, kTimeout);
    QCOMPARE(outcome.signedIn.count(), 1);
    QCOMPARE(outcome.signedIn.first().at(1).toInt(), id);
    const QVariantMap tokens = outcome.account();
    QCOMPARE(tokens.value(QStringLiteral("user_id")).toString(), approver.id);
    QCOMPARE(tokens.value(QStringLiteral("screen_name")).toString(), approver.screenName);
    QVERIFY(!tokens.value(QStringLiteral("oauth_token_secret")).toString().isEmpty());
    QVERIFY(!signIn.isBusy());
    // Checks with the service itself that the delivered tokens work and belong to the approving
    // account.
    QCOMPARE(verifiedScreenName(tokens), approver.screenName);
    if (callback == SignIn::Loopback) {
        // The listener is gone with its answer.
        const Page again = m_browser->get(approved.location);
        // The listener's address is visited a second time after the query ended, and the
        // connection must be refused.
        QCOMPARE(again.error, QNetworkReply::ConnectionRefusedError);
    }
    // Checked once more after all the other calls, so a late second end would be caught.
    QCOMPARE(outcome.ends(), 1);
}

// Another sign-in's callback, a stray path and a malformed request are answered and
// ignored; the listener ends with its own query.
void TestSignIn::loopbackAnswersOnlyItsOwnCallback()
{
    SignIn signIn(LocalService::consumerKey(), LocalService::consumerSecret());
    Outcome outcome(&signIn);
    int id = -1;
    const QUrl page = startFlow(signIn, outcome, SignIn::Loopback, &id);
    QVERIFY(page.isValid());
    const Page approved = m_browser->approve(page, LocalService::screenName());
    QCOMPARE(approved.status, 302);

    // The right callback address with another token and a guessed verifier must get 400 without
    // ending the query.
    QUrl forged = callbackOf(approved.location);
    forged.setQuery(QStringLiteral("oauth_token=someoneElse&oauth_verifier=guess"));
    QCOMPARE(m_browser->get(forged).status, 400);
    QUrl stray = approved.location;
    stray.setPath(QStringLiteral("/favicon.ico"));
    stray.setQuery(QString());
    // A stray path on the listener gets 404 and is also ignored.
    QCOMPARE(m_browser->get(stray).status, 404);
    QCOMPARE(outcome.ends(), 0);

    // Only the genuine redirect target ends the query, with a 200 to the browser.
    QCOMPARE(m_browser->get(approved.location).status, 200);
    QTRY_COMPARE_WITH_TIMEOUT(outcome.ends(), 1, kTimeout);
    QCOMPARE(outcome.signedIn.count(), 1);
    // Once the query has ended, even the forged address reaches nothing.
    QCOMPARE(m_browser->get(forged).error, QNetworkReply::ConnectionRefusedError);
}

void TestSignIn::loopbackRefusal_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("person refuses") << "deny";
    QTest::newRow("browser never comes back") << "timeout";
    QTest::newRow("application cancels") << "cancel";
}

// However the wait ends without the verifier, the query fails once and the port closes.
void TestSignIn::loopbackRefusal()
{
    QFETCH(QString, how);
    SignIn signIn(LocalService::consumerKey(), LocalService::consumerSecret());
    // A callback timeout of 1 makes the listener give up with no browser visit at all.
    if (how == QLatin1String("timeout"))
        signIn.setCallbackTimeout(1);
    Outcome outcome(&signIn);
    int id = -1;
    const QUrl page = startFlow(signIn, outcome, SignIn::Loopback, &id);
    QVERIFY(page.isValid());
    // Read before the query ends, so the same port can be probed afterwards.
    const QUrl callback = callbackAddress();
    QCOMPARE(callback.host(), QStringLiteral("127.0.0.1"));
    if (how == QLatin1String("deny")) {
        // A refusal is still a 302 to the same callback, now carrying "denied". The browser
        // delivers it and the listener answers 200.
        const Page refused = m_browser->approve(page, LocalService::screenName(), false);
        QCOMPARE(refused.status, 302);
        QCOMPARE(callbackOf(refused.location), callback);
        QVERIFY(QUrlQuery(refused.location).hasQueryItem(QStringLiteral("denied")));
        QCOMPARE(m_browser->get(refused.location).status, 200);
    } else if (how == QLatin1String("cancel")) {
        // The failure must already be counted when cancel() returns; it may not arrive later.
        signIn.cancel();
        QCOMPARE(outcome.failed.count(), 1);
    }
    // In the timeout row, the failure arrives only here, after the listener's wait ran out.
    QTRY_COMPARE_WITH_TIMEOUT(outcome.failed.count(), 1, kTimeout);
    QCOMPARE(outcome.failed.first().at(1).toInt(), id);
    QCOMPARE(outcome.ends(), 1);
    QVERIFY(!signIn.isBusy());
    // In all three rows, the listener's port is closed once the query fails.
    QCOMPARE(m_browser->get(callback).error, QNetworkReply::ConnectionRefusedError);
    if (how == QLatin1String("cancel"))
        QCOMPARE(
            outcome.error().value(QStringLiteral("error")).toString(), QStringLiteral("Cancelled"));
}

void TestSignIn::refusals_data()
{
    // Columns: the fault to provoke, the HTTP status it must end with, and the service's error
    // code inside "errors".
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("httpStatus");
    QTest::addColumn<int>("code");
    QTest::newRow("wrong consumer secret, request token") << "secret" << 401 << 32;
    QTest::newRow("wrong consumer secret, app token") << "appsecret" << 403 << 99;
    QTest::newRow("wrong verifier") << "verifier" << 401 << 32;
    QTest::newRow("expired request token") << "expired" << 401 << 89;
    QTest::newRow("unapproved request token") << "unapproved" << 401 << 89;
}

// Every refusal of the service reaches failed() once, with its status and code.
void TestSignIn::refusals()
{
    QFETCH(QString, fault);
    QFETCH(int, httpStatus);
    QFETCH(int, code);
    // Both "secret" and "appsecret" end with "secret", so both rows build the SignIn with a wrong
    // consumer secret.
    const bool badSecret = fault.endsWith(QLatin1String("secret"));
    SignIn signIn(LocalService::consumerKey(),
        badSecret ? QStringLiteral("notTheConsumerSecret") : LocalService::consumerSecret());
    Outcome outcome(&signIn);
    int id = -1;
    if (fault == QLatin1String("appsecret")) {
        id = signIn.requestAppToken();
    } else if (fault == QLatin1String("secret")) {
        // No startFlow here: the request token is refused, so no authorisation URL ever comes.
        id = signIn.start(SignIn::Pin);
    } else {
        const QUrl page = startFlow(signIn, outcome, SignIn::Pin, &id);
        QVERIFY(page.isValid());
        // In the unapproved row, the page is never visited and this fixed PIN is sent instead.
        QString pin = QStringLiteral("1234567");
        if (fault != QLatin1String("unapproved")) {
            pin = Browser::pinOf(m_browser->approve(page, LocalService::screenName()));
            QVERIFY(!pin.isEmpty());
        }
        if (fault == QLatin1String("verifier"))
            pin = QString::number((pin.toInt() + 1) % 10000000).rightJustified(7, QLatin1Char('0'));
        if (fault == QLatin1String("expired"))
            m_service.expireRequestTokens();
        // finish still hands back the flow's id; the refusal arrives later as failed().
        QCOMPARE(signIn.finish(pin), id);
    }
    QVERIFY(id >= 0);
    QTRY_COMPARE_WITH_TIMEOUT(outcome.ends(), 1, kTimeout);
    QCOMPARE(outcome.failed.count(), 1);
    QCOMPARE(outcome.failed.first().at(1).toInt(), id);
    QCOMPARE(outcome.error().value(QStringLiteral("httpStatus")).toInt(), httpStatus);
    QCOMPARE(outcome.serviceCode(), code);
    QVERIFY(!outcome.error().value(QStringLiteral("error")).toString().isEmpty());
    QVERIFY(!signIn.isBusy());
    // Nothing more: a later query of the same object ends by itself alone.
    const int marker = signIn.invalidateAppToken(QStringLiteral("unknown"));
    QTRY_COMPARE_WITH_TIMEOUT(outcome.ends(), 2, kTimeout);
    QCOMPARE(outcome.failed.last().at(1).toInt(), marker);
}

// The library's own exchange, sent again as it was, is refused: a request token is good
// for one exchange.
void TestSignIn::reusedRequestTokenRefused()
{
    SignIn signIn(LocalService::consumerKey(), LocalService::consumerSecret());
    Outcome outcome(&signIn);
    int id = -1;
    const QUrl page = startFlow(signIn, outcome, SignIn::Pin, &id);
    QVERIFY(page.isValid());
    signIn.finish(Browser::pinOf(m_browser->approve(page, LocalService::screenName())));
    QTRY_COMPARE_WITH_TIMEOUT(outcome.signedIn.count(), 1, kTimeout);

    // The exact Authorization header and body the library sent in the exchange that succeeded,
    // replayed without change.
    const LocalService::Request exchange = m_service.lastRequest("/oauth/access_token");
    QNetworkRequest again(
        QUrl(m_service.httpsOrigin().toString() + QStringLiteral("/oauth/access_token")));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // Trusts only the local CA. The default certificates are replaced, not extended.
    tls.setCaCertificates(QSslCertificate::fromPath(LocalService::caCertificatesPath()));
    again.setSslConfiguration(tls);
    again.setRawHeader("Authorization", exchange.headers.value("authorization"));
    again.setHeader(
        QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    QNetworkAccessManager manager;
    QNetworkReply* reply = manager.post(again, exchange.body);
    QSignalSpy done(reply, &QNetworkReply::finished);
    QVERIFY(done.wait(kTimeout));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 401);
    QVERIFY(reply->readAll().contains("\"code\":89"));
    // Deleted directly: it has finished and its spy is done, and the manager it came from is still
    // alive here.
    delete reply;
}

void TestSignIn::password_data()
{
    QTest::addColumn<QString>("screenName");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("seeded password")
        << LocalService::screenName() << LocalService::password() << true;
    // The upper-cased name must still sign in, which is why the test compares names in lower case.
    QTest::newRow("second account, any case of the name")
        << LocalService::accounts().at(1).screenName.toUpper() << LocalService::password() << true;
    QTest::newRow("wrong password") << LocalService::screenName() << "hunter2" << false;
    QTest::newRow("unknown account") << "nobody_here" << LocalService::password() << false;
}

void TestSignIn::password()
{
    QFETCH(QString, screenName);
    QFETCH(QString, password);
    QFETCH(bool, accepted);
    SignIn signIn(LocalService::consumerKey(), LocalService::consumerSecret());
    Outcome outcome(&signIn);
    const int id = signIn.signInWithPassword(screenName, password);
    QVERIFY(id >= 0);
    QTRY_COMPARE_WITH_TIMEOUT(outcome.ends(), 1, kTimeout);
    QCOMPARE(outcome.signedIn.count(), accepted ? 1 : 0);
    const QByteArray body = m_service.lastRequest("/oauth/access_token").body;
    // xAuth must send client_auth mode in the access-token body, whether the password is accepted
    // or refused.
    QVERIFY(body.contains("x_auth_mode=client_auth"));
    if (!accepted) {
        QCOMPARE(outcome.error().value(QStringLiteral("httpStatus")).toInt(), 401);
        QCOMPARE(outcome.failed.first().at(1).toInt(), id);
        return;
    }
    // Compared in lower case because the second row sends an upper-cased name.
    QCOMPARE(outcome.account().value(QStringLiteral("screen_name")).toString().toLower(),
        screenName.toLower());
    QCOMPARE(verifiedScreenName(outcome.account()).toLower(), screenName.toLower());
}

// The application's token: public reads work, account operations answer NotReady, and an
// invalidated token is refused.
void TestSignIn::appOnlyClient()
{
    SignIn signIn(LocalService::consumerKey(), LocalService::consumerSecret());
    Outcome outcome(&signIn);
    const int id = signIn.requestAppToken();
    QTRY_COMPARE_WITH_TIMEOUT(outcome.ends(), 1, kTimeout);
    QCOMPARE(outcome.tokens.count(), 1);
    QCOMPARE(outcome.tokens.first().at(1).toInt(), id);
    const QString bearer = outcome.tokens.first().at(0).toString();
    QVERIFY(!bearer.isEmpty());
    const LocalService::Request asked = m_service.lastRequest("/oauth2/token");
    // The application token is asked for with exactly this body and with Basic authorization.
    QCOMPARE(asked.body, QByteArray("grant_type=client_credentials"));
    QVERIFY(asked.headers.value("authorization").startsWith("Basic "));

    // Empty access token and secret, with the tag "app". The cache file checked below is named
    // after this tag.
    Tw::Twitter client(QString(), QString(), QStringLiteral("app"), QString(),
        LocalService::consumerKey(), LocalService::consumerSecret());
    QVERIFY(client.init());
    client.setBearerToken(bearer);
    QSignalSpy searched(&client, &Tw::Twitter::searchCompleted);
    QSignalSpy timeline(&client, &Tw::Twitter::timelineUpdated);
    QSignalSpy errors(&client, &Tw::Twitter::networkRequestError);
    int searchId = -1;
    QCOMPARE(client.searchResources({ { QStringLiteral("q"), QStringLiteral("nest") } }, &searchId,
                 SearchType::SearchTweets),
        Tw::Twitter::Ok);
    int timelineId = -1;
    QCOMPARE(client.retrieveTimelineResources(nullptr, &timelineId, TimelineType::UserTimeline,
                 { { QStringLiteral("screen_name"), LocalService::screenName() } },
                 Tw::Twitter::CacheAndNetwork),
        Tw::Twitter::Ok);
    // Waits for two ends of any kind, then requires that they are one search and one timeline,
    // with no error.
    QTRY_COMPARE_WITH_TIMEOUT(searched.count() + timeline.count() + errors.count(), 2, kTimeout);
    QCOMPARE(searched.count(), 1);
    QCOMPARE(timeline.count(), 1);
    QVERIFY(!timeline.first().at(1).toList().isEmpty());
    // The bearer token is sent exactly as received, after the Bearer scheme.
    QCOMPARE(m_service.lastRequest("/1.1/search/tweets.json").headers.value("authorization"),
        "Bearer " + bearer.toUtf8());
    // Cached like any client's results, in the file of the tag it was made with.
    QVERIFY(QFile::exists(m_cacheHome.path() + QStringLiteral("/data/twitter/twcacheapp.db")));
    QVariantList cached;
    // A cache-only read must return as many items as the network result delivered earlier.
    QCOMPARE(client.retrieveTimelineResources(&cached, &timelineId, TimelineType::UserTimeline,
                 { { QStringLiteral("screen_name"), LocalService::screenName() } },
                 Tw::Twitter::CacheOnly),
        Tw::Twitter::Ok);
    QCOMPARE(cached.size(), timeline.first().at(1).toList().size());

    int denied = -1;
    // Account operations are refused locally with NotReady, so no query is started for them.
    QCOMPARE(client.writeStatus({ { QStringLiteral("status"), QStringLiteral("hello") } }, &denied),
        Tw::Twitter::NotReady);
    QCOMPARE(client.retrieveTimelineResources(
                 nullptr, &denied, TimelineType::HomeTimeline, {}, Tw::Twitter::CacheAndNetwork),
        Tw::Twitter::NotReady);

    const int revoke = signIn.invalidateAppToken(bearer);
    QTRY_COMPARE_WITH_TIMEOUT(outcome.ends(), 2, kTimeout);
    QCOMPARE(outcome.invalidated.count(), 1);
    QCOMPARE(outcome.invalidated.first().at(0).toString(), bearer);
    QCOMPARE(outcome.invalidated.first().at(1).toInt(), revoke);
    // After invalidation, the read is still accepted locally (Ok). The service's refusal then
    // arrives as an error for that search id.
    QCOMPARE(client.searchResources({ { QStringLiteral("q"), QStringLiteral("nest") } }, &searchId,
                 SearchType::SearchTweets),
        Tw::Twitter::Ok);
    QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, kTimeout);
    QCOMPARE(errors.first().at(0).toInt(), searchId);
}

void TestSignIn::publicReads_data()
{
    using T = Tw::Twitter;
    // Each row's function starts one public read on the given client and returns its ReturnCode.
    // The result column names the signal the recorder must see first for that query.
    QTest::addColumn<PublicRead>("read");
    QTest::addColumn<QByteArray>("result");
    // Captured by value into the tweet row, because that function runs later, inside publicReads.
    // value(0) gives an empty id if the model has no tweets.
    const QString tweet = m_service.model()->allTweetIds().value(0);
    QTest::newRow("search") << PublicRead([](T& t, int* q) {
        return t.searchResources(
            { { QStringLiteral("q"), QStringLiteral("nest") } }, q, SearchType::SearchTweets);
    }) << QByteArray("searchCompleted");
    QTest::newRow("a user's timeline") << PublicRead([](T& t, int* q) {
        return t.retrieveTimelineResources(nullptr, q, TimelineType::UserTimeline,
            { { QStringLiteral("screen_name"), QStringLiteral("mira_k") } }, T::CacheAndNetwork);
    }) << QByteArray("timelineUpdated");
    QTest::newRow("a tweet") << PublicRead([tweet](T& t, int* q) {
        return t.retrieveStatus(nullptr, { { QStringLiteral("id"), tweet } }, q);
    }) << QByteArray("statusUpdated");
    QTest::newRow("user lookup") << PublicRead([](T& t, int* q) {
        return t.retrieveUserResources(nullptr, q, UserType::UserLookup,
            { { QStringLiteral("screen_name"), QStringLiteral("mira_k,jonas_ae") } },
            T::CacheAndNetwork);
    }) << QByteArray("userUpdated");
    QTest::newRow("a list's tweets") << PublicRead([](T& t, int* q) {
        return t.retrieveList(ListType::ListsStatuses,
            { { QStringLiteral("slug"), QStringLiteral("close-friends") },
                { QStringLiteral("owner_screen_name"), LocalService::screenName() } },
            q);
    }) << QByteArray("listCompleted");
    QTest::newRow("trends") << PublicRead([](T& t, int* q) {
        return t.retrieveTrends(nullptr, q, TrendType::TopTen,
            { { QStringLiteral("id"), QStringLiteral("1") } }, T::CacheAndNetwork);
    }) << QByteArray("trendsUpdated");
}

// Each public read of an application-only client reaches the service with the bearer token
// and delivers its result.
void TestSignIn::publicReads()
{
    QFETCH(PublicRead, read);
    QFETCH(QByteArray, result);
    SignIn signIn(LocalService::consumerKey(), LocalService::consumerSecret());
    QSignalSpy tokens(&signIn, &SignIn::appTokenReady);
    signIn.requestAppToken();
    QVERIFY(tokens.wait(kTimeout));
    Tw::Twitter client(QString(), QString(), QStringLiteral("reads"), QString(),
        LocalService::consumerKey(), LocalService::consumerSecret());
    QVERIFY(client.init());
    client.setBearerToken(tokens.first().at(0).toString());
    ClientTest::Recorder recorder(&client);
    // Attached just before the read, so the count below covers only the requests this read made:
    // exactly one.
    QSignalSpy seen(&m_service, &LocalService::requestReceived);
    int id = -1;
    QCOMPARE(read(client, &id), Tw::Twitter::Ok);
    QTRY_VERIFY_WITH_TIMEOUT(!recorder.forQuery(id).isEmpty(), kTimeout);
    QCOMPARE(recorder.forQuery(id).first().signal, result);
    QCOMPARE(seen.count(), 1);
    QVERIFY(seen.first()
                .at(0)
                .value<LocalService::Request>()
                .headers.value("authorization")
                .startsWith("Bearer "));
}

// The application's token goes to the service's REST API only, and a client with an access
// token keeps signing.
void TestSignIn::bearerStaysWithTheService()
{
    Tw::TwitterConnect anonymous(
        QString(), QString(), LocalService::consumerKey(), LocalService::consumerSecret());
    // Both connections get the same bearer. Only the one without an access token may use it.
    anonymous.setBearerToken(QStringLiteral("AAAAbearer"));
    Tw::TwitterConnect account(LocalService::accessToken(), LocalService::accessTokenSecret(),
        LocalService::consumerKey(), LocalService::consumerSecret());
    account.setBearerToken(QStringLiteral("AAAAbearer"));
    QSignalSpy seen(&m_service, &LocalService::requestReceived);
    QSignalSpy answers(&anonymous, &Tw::TwitterConnect::response);
    QSignalSpy failures(&anonymous, &Tw::TwitterConnect::error);
    anonymous.get(
        QStringLiteral("search/tweets.json"), { { QStringLiteral("q"), QStringLiteral("x") } });
    // An absolute address on the service outside the REST API. The check below requires that it
    // carries no Authorization header at all.
    anonymous.get(QUrl(m_service.httpOrigin().toString() + QStringLiteral("/echo/picture")));
    account.get(QStringLiteral("help/configuration.json"));
    QTRY_COMPARE_WITH_TIMEOUT(seen.count(), 3, kTimeout);
    QMap<QByteArray, QByteArray> authorization;
    for (const QList<QVariant>& arguments : qAsConst(seen)) {
        const auto request = arguments.at(0).value<LocalService::Request>();
        // Keyed by path. A request without the header is recorded as "(none)".
        authorization.insert(request.path, request.headers.value("authorization", "(none)"));
    }
    QCOMPARE(authorization.value("/1.1/search/tweets.json"), QByteArray("Bearer AAAAbearer"));
    QCOMPARE(authorization.value("/echo/picture"), QByteArray("(none)"));
    // The client with an access token keeps its OAuth signature even though a bearer was set on
    // it.
    QVERIFY(authorization.value("/1.1/help/configuration.json").startsWith("OAuth "));
}

// cancel() ends every query in flight once, before it returns; nothing of them comes later.
void TestSignIn::cancelEndsEveryQuery()
{
    SignIn signIn(LocalService::consumerKey(), LocalService::consumerSecret());
    Outcome outcome(&signIn);
    // Three kinds of query are started back to back, so none has an answer yet when cancel() runs.
    const QList<int> ids { signIn.start(SignIn::Pin), signIn.requestAppToken(),
        signIn.signInWithPassword(LocalService::screenName(), LocalService::password()) };
    signIn.cancel();
    QCOMPARE(outcome.failed.count(), 3);
    QList<int> ended;
    for (const QList<QVariant>& arguments : qAsConst(outcome.failed)) {
        ended.append(arguments.at(1).toInt());
        QCOMPARE(arguments.at(0).toMap().value(QStringLiteral("error")).toString(),
            QStringLiteral("Cancelled"));
    }
    // The failures come in the order the queries were started.
    QCOMPARE(ended, ids);
    // After cancel, no PIN flow is waiting, so finish has nothing to complete.
    QCOMPARE(signIn.finish(QStringLiteral("1234567")), -1);
    // A query after them is the only one that ends from now on.
    const int marker
        = signIn.signInWithPassword(LocalService::screenName(), LocalService::password());
    QTRY_COMPARE_WITH_TIMEOUT(outcome.signedIn.count(), 1, kTimeout);
    QCOMPARE(outcome.signedIn.first().at(1).toInt(), marker);
    // Three cancelled queries plus the marker. No URL was ever emitted, so the cancelled start
    // never showed a page.
    QCOMPARE(outcome.ends(), 4);
    QCOMPARE(outcome.urls.count(), 0);
}

// A second start() ends the sign-in still waiting for its PIN; only the new one goes on.
void TestSignIn::newSignInReplacesTheWaitingOne()
{
    SignIn signIn(LocalService::consumerKey(), LocalService::consumerSecret());
    Outcome outcome(&signIn);
    int first = -1;
    const QUrl firstPage = startFlow(signIn, outcome, SignIn::Pin, &first);
    QVERIFY(firstPage.isValid());
    const int second = signIn.start(SignIn::Pin);
    // The first flow must fail inside the second start() call, before any event loop runs.
    QCOMPARE(outcome.failed.count(), 1);
    QCOMPARE(outcome.failed.first().at(1).toInt(), first);
    QTRY_COMPARE_WITH_TIMEOUT(outcome.urls.count(), 2, kTimeout);
    QCOMPARE(outcome.urls.last().at(1).toInt(), second);
    // outcome.url() is the latest URL, which belongs to the second flow, and finish must return
    // the second id.
    QCOMPARE(signIn.finish(
                 Browser::pinOf(m_browser->approve(outcome.url(), LocalService::screenName()))),
        second);
    QTRY_COMPARE_WITH_TIMEOUT(outcome.signedIn.count(), 1, kTimeout);
    QCOMPARE(outcome.signedIn.first().at(1).toInt(), second);
    QCOMPARE(outcome.ends(), 2);
}

// Calls that cannot start return -1 and emit nothing.
void TestSignIn::notStarted()
{
    // Default-constructed, with no consumer key or secret, so every call below that needs one
    // returns -1.
    SignIn empty;
    Outcome outcome(&empty);
    QCOMPARE(empty.start(SignIn::Pin), -1);
    QCOMPARE(empty.start(SignIn::Loopback), -1);
    QCOMPARE(empty.signInWithPassword(LocalService::screenName(), LocalService::password()), -1);
    QCOMPARE(empty.requestAppToken(), -1);
    SignIn signIn(LocalService::consumerKey(), LocalService::consumerSecret());
    Outcome other(&signIn);
    QCOMPARE(signIn.invalidateAppToken(QString()), -1);
    QCOMPARE(signIn.finish(QStringLiteral("1234567")), -1);
    // A Loopback sign-in takes no PIN, and a blank PIN is no PIN.
    int id = -1;
    // A loopback flow is waiting here, yet finish must refuse a PIN for it.
    QVERIFY(startFlow(signIn, other, SignIn::Loopback, &id).isValid());
    QCOMPARE(signIn.finish(QStringLiteral("1234567")), -1);
    signIn.cancel();
    QVERIFY(signIn.start(SignIn::Pin) >= 0);
    // Two URLs in total: the loopback flow's and the new PIN flow's.
    QTRY_COMPARE_WITH_TIMEOUT(other.urls.count(), 2, kTimeout);
    // A PIN made only of spaces is refused, and the PIN flow keeps waiting.
    QCOMPARE(signIn.finish(QStringLiteral("  ")), -1);
    QVERIFY(signIn.isBusy());
    // Given its consumer afterwards (as QML does), the empty one works.
    empty.setConsumerKey(LocalService::consumerKey());
    empty.setConsumerSecret(LocalService::consumerSecret());
    const int token = empty.requestAppToken();
    QVERIFY(token >= 0);
    // The empty object's Outcome saw nothing before, so this single end also proves that the -1
    // calls above emitted nothing.
    QTRY_COMPARE_WITH_TIMEOUT(outcome.ends(), 1, kTimeout);
    QCOMPARE(outcome.tokens.count(), 1);
}

// A service address that is no origin sends nothing anywhere: the query fails once, after
// its id was handed back.
void TestSignIn::refusedServiceAddressFailsOnce()
{
    // Set before the SignIn is built. The expected failure below must name this variable.
    qputenv("QUILLNEST_SERVICE_URL", "not an origin");
    SignIn signIn(LocalService::consumerKey(), LocalService::consumerSecret());
    m_service.exportEnvironment(true);
    Outcome outcome(&signIn);
    m_service.clearRequests();
    const int id = signIn.start(SignIn::Pin);
    QVERIFY(id >= 0);
    // Nothing has ended yet when start returns: the failure comes later, after the id was handed
    // back.
    QCOMPARE(outcome.ends(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(outcome.failed.count(), 1, kTimeout);
    QCOMPARE(outcome.failed.first().at(1).toInt(), id);
    QVERIFY(outcome.error()
                .value(QStringLiteral("error"))
                .toString()
                .contains(QLatin1String("QUILLNEST_SERVICE_URL")));
    QVERIFY(!signIn.isBusy());
    // Not one request reached the local service.
    QVERIFY(m_service.requests().isEmpty());
    QCOMPARE(outcome.ends(), 1);
}

// A device whose clock is off is refused once for its timestamp, then signs with the
// service's clock, for the rest of the sign-in too.
void TestSignIn::signsWithTheServiceClock()
{
    // The service's clock runs an hour ahead of the device, in seconds.
    m_service.setClockOffset(3600);
    SignIn signIn(LocalService::consumerKey(), LocalService::consumerSecret());
    Outcome outcome(&signIn);
    m_service.clearRequests();
    int id = -1;
    const QUrl page = startFlow(signIn, outcome, SignIn::Pin, &id);
    QVERIFY(page.isValid());
    // Two request-token requests: the refused one and its single resend.
    QCOMPARE(m_service.requestCount("/oauth/request_token"), 2);
    QCOMPARE(
        signIn.finish(Browser::pinOf(m_browser->approve(page, LocalService::screenName()))), id);
    QTRY_COMPARE_WITH_TIMEOUT(outcome.ends(), 1, kTimeout);
    // Reset here because cleanup clears only faults, not the clock offset.
    m_service.setClockOffset(0);
    QCOMPARE(outcome.signedIn.count(), 1);
    // The exchange goes through on its first attempt, so the corrected time carries over to the
    // rest of the sign-in.
    QCOMPARE(m_service.requestCount("/oauth/access_token"), 1);
}

// Nothing secret reaches the log, whatever the level.
void TestSignIn::secretsStayOutOfTheLog()
{
    Tw::SetLoggingLevel(Tw::TwLogTrace);
    capturedLines().clear();
    // The previous handler is kept and restored before any check, so the checks' own output is not
    // captured.
    const QtMessageHandler previous = qInstallMessageHandler(&capture);
    SignIn signIn(LocalService::consumerKey(), LocalService::consumerSecret());
    Outcome outcome(&signIn);
    int id = -1;
    const QUrl page = startFlow(signIn, outcome, SignIn::Pin, &id);
    const QString pin = Browser::pinOf(m_browser->approve(page, LocalService::screenName()));
    QCOMPARE(signIn.finish(pin), id);
    // A PIN sign-in, an xAuth sign-in and an application token: three ends.
    signIn.signInWithPassword(LocalService::screenName(), LocalService::password());
    signIn.requestAppToken();
    QTRY_COMPARE_WITH_TIMEOUT(outcome.ends(), 3, kTimeout);
    // An application-only client's requests, written out at this level, keep the token hidden.
    Tw::TwitterConnect reader(
        QString(), QString(), LocalService::consumerKey(), LocalService::consumerSecret());
    reader.setBearerToken(outcome.tokens.first().at(0).toString());
    QSignalSpy readerDone(&reader, &Tw::TwitterConnect::response);
    QSignalSpy readerFailed(&reader, &Tw::TwitterConnect::error);
    reader.get(
        QStringLiteral("search/tweets.json"), { { QStringLiteral("q"), QStringLiteral("x") } });
    reader.post(QStringLiteral("users/lookup.json"),
        { { QStringLiteral("screen_name"), QStringLiteral("mira_k") } }, QByteArray());
    QTRY_COMPARE_WITH_TIMEOUT(readerDone.count() + readerFailed.count(), 2, kTimeout);
    qInstallMessageHandler(previous);
    // The bearer header must still be written at trace level, but with a marker starting with "<"
    // in place of the token.
    QVERIFY(capturedLines()
                .join(QLatin1Char('\n'))
                .contains(QLatin1String("Header: Authorization = Bearer <")));
    QVERIFY2(outcome.failed.isEmpty(),
        qPrintable(outcome.error().value(QStringLiteral("error")).toString()));
    QCOMPARE(outcome.signedIn.count(), 2);
    QVERIFY(!capturedLines().isEmpty()); // the trace level does write
    // The consumer secret, the password, the PIN, the request token from the page and the bearer,
    // plus each signed-in account's token and secret.
    QStringList secrets { LocalService::consumerSecret(), LocalService::password(), pin,
        QUrlQuery(page).queryItemValue(QStringLiteral("oauth_token")),
        outcome.tokens.first().at(0).toString() };
    for (const QList<QVariant>& arguments : qAsConst(outcome.signedIn)) {
        secrets << arguments.at(0).toMap().value(QStringLiteral("oauth_token")).toString()
                << arguments.at(0).toMap().value(QStringLiteral("oauth_token_secret")).toString();
    }
    for (const QString& line : qAsConst(capturedLines())) {
        for (const QString& secret : qAsConst(secrets))
            QVERIFY2(secret.isEmpty() || !line.contains(secret), qPrintable(line));
    }
}

// The moc include is needed because a Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestSignIn)
#include "tst_signin.moc"
