/*
 * Runs the service's sign-in legs: the OAuth 1.0a request-token, authorize and access-token flow
 * with a PIN or a loopback callback, the password exchange, and the app-only bearer token request
 * and invalidation. Each public SignIn call takes a fresh id from nextQueryId and posts through
 * SignInPrivate, signed by SignInSigner or with Basic credentials. The reply is recorded in
 * `pending` with its step, and onFinished routes it to a parser that emits the result signal, or
 * to fail(). Only one interactive flow lives in `flow`, whose queryId marks the client busy until
 * endFlow resets it. Failures found before anything is sent are delivered a turn later, once the
 * caller holds the id.
 */
#include "signin.h"
#include "signin_p.h"

#include "client/loopbackreceiver.h"
#include "foundation/errorrecord.h"
#include "foundation/servicedate.h"
#include "twlogger.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTimer>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <algorithm>

namespace {

// In milliseconds, passed to setTransferTimeout on both posting paths. A transfer that stalls this
// long ends with a network error and takes onFinished's failure branch.
const int kRequestTimeout = 60000;
// The most of a plain-text error body that is kept as the error's text.
const int kPlainErrorLength = 300;

// Keeps the pairs in their given order, each half percent-encoded. For example, {{a, 1}, {b, 2}}
// gives "a=1&b=2", and an empty list gives an empty body.
QByteArray formBody(const Tw::SignInSigner::Parameters& form)
{
    QByteArray body;
    for (const auto& item : form) {
        if (!body.isEmpty())
            body += '&';
        body += Tw::SignInSigner::encode(item.first) + '=' + Tw::SignInSigner::encode(item.second);
    }
    return body;
}

// The answers of the OAuth 1.0a legs are form-encoded.
QVariantMap formAnswer(const QByteArray& body)
{
    QVariantMap map;
    // Empty items, as left by "&&" or a trailing '&', are skipped.
    for (QByteArray item : body.trimmed().split('&')) {
        if (item.isEmpty())
            continue;
        // '+' is turned into a space before percent-decoding, so a literal '+' means a space while
        // an encoded "%2B" still decodes to '+'.
        item.replace('+', ' ');
        const int eq = item.indexOf('=');
        // An item with no '=' becomes a name with an empty value.
        const QString name = QUrl::fromPercentEncoding(item.left(eq < 0 ? item.size() : eq));
        // On duplicate names the first one wins. For example, "oauth_token=ab&oauth_token=x" keeps
        // "ab".
        if (!map.contains(name))
            map.insert(name, eq < 0 ? QString() : QUrl::fromPercentEncoding(item.mid(eq + 1)));
    }
    return map;
}

} // namespace

namespace Tw {

// ---------------------------------------------------------------------------------------
// SignInPrivate

SignInPrivate::SignInPrivate(SignIn* owner)
    : q(owner)
    , endpoints(ServiceEndpoints::fromEnvironment())
{
    // Owned by this object. cancel() may replace it, so every request must go through `manager` at
    // the time it is sent.
    manager = new QNetworkAccessManager(this);
    // Started only for loopback flows with a positive callbackTimeout; endFlow and
    // exchangeVerifier stop it.
    callbackTimer = new QTimer(this);
    callbackTimer->setSingleShot(true);
    connect(callbackTimer, &QTimer::timeout, this, &SignInPrivate::onCallbackTimeout);
}

bool SignInPrivate::hasConsumer() const
{
    // Every public request method returns -1 when either half is empty.
    return !consumerKey.isEmpty() && !consumerSecret.isEmpty();
}

SignInSigner SignInPrivate::signer() const
{
    // A signer is built for each request, so a clockOffset learned from a refused request applies
    // to the resend that follows it.
    SignInSigner signer(consumerKey.toUtf8(), consumerSecret.toUtf8());
    signer.setClockOffset(clockOffset);
    return signer;
}

// Posts the request, tracks it, and keeps in its pending entry a closure that posts the same
// request again. postSigned calls signer() anew, so the repeat is signed with the current clock
// offset.
void SignInPrivate::sendSigned(int queryId, Step step, const QString& path,
    const SignInSigner::Parameters& protocol, const SignInSigner::Parameters& form,
    const QByteArray& tokenSecret)
{
    QNetworkReply* reply = postSigned(path, protocol, form, tokenSecret);
    track(reply, queryId, step);
    // No closure is kept when nothing was sent; track has already scheduled the failure.
    if (reply)
        pending[reply].resend = [=] { return postSigned(path, protocol, form, tokenSecret); };
}

bool SignInPrivate::noteServiceClock(const QNetworkReply* reply)
{
    const QDateTime server
        = ServiceDate::parse(QString::fromLatin1(reply->rawHeader("Date")), ServiceDate::Http);
    if (!server.isValid())
        return false;
    // The offset is in seconds from the local UTC clock to the service's Date header. For example,
    // local T and header T+42 s give 42. An unparseable header returns false and leaves the old
    // offset.
    clockOffset = QDateTime::currentDateTimeUtc().secsTo(server);
    return true;
}

bool SignInPrivate::resendAfterClockRefusal(
    QNetworkReply* reply, const QByteArray& body, const Pending& what)
{
    TwLogger logger(Q_FUNC_INFO);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Only a 401 on a request that has a resend closure and has not yet been resent qualifies.
    // Each request is therefore retried once at most, and the Basic-auth requests, which carry no
    // closure, are never retried.
    if (status != 401 || what.resent || !what.resend)
        return false;
    const QVariantList errors = QJsonDocument::fromJson(body)
                                    .object()
                                    .toVariantMap()
                                    .value(QStringLiteral("errors"))
                                    .toList();
    // The first entry of the JSON "errors" array must carry code 135, and the Date header must
    // parse; anything else fails as usual.
    if (errors.value(0).toMap().value(QStringLiteral("code")).toInt() != 135
        || !noteServiceClock(reply))
        return false;
    if (TwLogger::s_logLevel > 2)
        logger.logWarning(
            QStringLiteral("The service's clock is %1 s ahead: signing again").arg(clockOffset));
    QNetworkReply* again = what.resend();
    // A refused endpoint yields no reply. Returning false lets onFinished fail the query with the
    // original error.
    if (!again)
        return false;
    // onFinished already erased the old entry. The new reply takes its query id, step and token
    // and is marked resent, which stops a second retry.
    Pending next = what;
    next.resent = true;
    pending.insert(again, next);
    connect(again, &QNetworkReply::finished, this, [this, again] { onFinished(again); });
    return true;
}

QNetworkReply* SignInPrivate::postSigned(const QString& path,
    const SignInSigner::Parameters& protocol, const SignInSigner::Parameters& form,
    const QByteArray& tokenSecret)
{
    // track turns the null reply into a deferred failure that carries endpoints.problem().
    if (endpoints.isRefused())
        return nullptr;
    const QUrl url = endpoints.signInUrl(path);
    QNetworkRequest request(url);
    endpoints.prepare(request);
    request.setTransferTimeout(kRequestTimeout);
    // The signature covers the method, the URL, the protocol pairs and the form pairs. The body
    // posted below is built from the same `form`, so the two always match.
    request.setRawHeader(
        "Authorization", signer().authorization("POST", url, protocol, form, tokenSecret));
    request.setHeader(
        QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    return manager->post(request, formBody(form));
}

QNetworkReply* SignInPrivate::postBasic(const QString& path, const SignInSigner::Parameters& form)
{
    if (endpoints.isRefused())
        return nullptr;
    QNetworkRequest request(endpoints.signInUrl(path));
    endpoints.prepare(request);
    request.setTransferTimeout(kRequestTimeout);
    // RFC 6749, 2.3.1: both halves form-encoded before they are joined.
    const QByteArray credentials = SignInSigner::encode(consumerKey.toUtf8()) + ':'
        + SignInSigner::encode(consumerSecret.toUtf8());
    // Key and secret are each form-encoded and joined with ':' before being base64-encoded.
    request.setRawHeader("Authorization", "Basic " + credentials.toBase64());
    request.setHeader(QNetworkRequest::ContentTypeHeader,
        QByteArrayLiteral("application/x-www-form-urlencoded;charset=UTF-8"));
    return manager->post(request, formBody(form));
}

void SignInPrivate::track(QNetworkReply* reply, int queryId, Step step, const QString& bearerToken)
{
    // With no reply there is nothing to wait for, so the query fails on the next turn of the event
    // loop.
    if (!reply) {
        failLater(queryId,
            endpoints.isRefused() ? endpoints.problem()
                                  : QStringLiteral("The request could not be sent"));
        return;
    }
    // bearerToken is only non-empty for Invalidation, where the signal names the token that was
    // invalidated.
    pending.insert(reply, Pending { queryId, step, bearerToken });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onFinished(reply); });
}

void SignInPrivate::onFinished(QNetworkReply* reply)
{
    TwLogger logger(Q_FUNC_INFO);
    // Every finished reply is released, including one no longer tracked.
    reply->deleteLater();
    const auto found = pending.find(reply);
    // A reply whose query has already ended is ignored.
    if (found == pending.end())
        return;
    // The entry is copied and erased before any handler runs, so a handler that fails the query or
    // starts a new one does not meet it again.
    const Pending what = found.value();
    pending.erase(found);
    const QByteArray body = reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A transport error and a non-2xx status are both failures, unless a clock-refusal resend
    // takes over the query.
    if (reply->error() != QNetworkReply::NoError || status < 200 || status >= 300) {
        if (resendAfterClockRefusal(reply, body, what))
            return;
        if (TwLogger::s_logLevel > 2)
            logger.logWarning(QStringLiteral("Sign-in request failed: HTTP status %1, %2")
                                  .arg(status)
                                  .arg(reply->errorString()));
        fail(what.queryId, errorOf(reply, body));
        return;
    }
    switch (what.step) {
    case RequestToken:
        onRequestToken(body, what.queryId);
        break;
    case AccessToken:
        onAccessToken(body, what.queryId);
        break;
    case AppToken:
        onAppToken(body, what.queryId);
        break;
    case Invalidation:
        // An invalidation answer is not parsed; a 2xx status alone counts as success.
        emit q->appTokenInvalidated(what.bearerToken, what.queryId);
        break;
    }
}

void SignInPrivate::onRequestToken(const QByteArray& body, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    const QVariantMap answer = formAnswer(body);
    const QString token = answer.value(QStringLiteral("oauth_token")).toString();
    const QString secret = answer.value(QStringLiteral("oauth_token_secret")).toString();
    // Both token and secret are needed, because the secret signs the access-token leg.
    if (token.isEmpty() || secret.isEmpty()) {
        fail(queryId,
            simpleError(QStringLiteral("The service's answer holds no request token"), 200));
        return;
    }
    // OAuth 1.0a: a service that did not take the callback would send the person elsewhere.
    if (answer.value(QStringLiteral("oauth_callback_confirmed")).toString()
        != QLatin1String("true")) {
        fail(queryId, simpleError(QStringLiteral("The service did not confirm the callback"), 200));
        return;
    }
    flow.requestToken = token;
    flow.requestTokenSecret = secret;
    QUrl page = endpoints.signInUrl(QStringLiteral("oauth/authorize"));
    QUrlQuery query;
    // The token is percent-encoded into the authorize page's query.
    query.addQueryItem(
        QStringLiteral("oauth_token"), QString::fromLatin1(SignInSigner::encode(token.toUtf8())));
    page.setQuery(query);
    // The loopback receiver is told which token to expect. A PIN flow instead sets
    // awaitingVerifier, which finish() requires.
    if (flow.callback == SignIn::Loopback) {
        receiver->expect(token);
        if (callbackTimeout > 0)
            callbackTimer->start(callbackTimeout);
    } else {
        flow.awaitingVerifier = true;
    }
    if (TwLogger::s_logLevel > 3)
        logger.logDebug(QStringLiteral("Sign-in %1 waits for the person's approval").arg(queryId));
    // The query stays open until the verifier arrives, the timer fires, the person denies access,
    // or the flow is cancelled.
    emit q->authorizationUrl(page, queryId);
}

// Reached from the receiver's verifierReceived signal or from finish(). The request token and the
// verifier go among the protocol pairs, the form stays empty, and the request token's secret signs
// the request.
void SignInPrivate::exchangeVerifier(const QString& verifier)
{
    TwLogger logger(Q_FUNC_INFO);
    flow.awaitingVerifier = false;
    callbackTimer->stop();
    sendSigned(flow.queryId, AccessToken, QStringLiteral("oauth/access_token"),
        { { QByteArrayLiteral("oauth_token"), flow.requestToken.toUtf8() },
            { QByteArrayLiteral("oauth_verifier"), verifier.toUtf8() } },
        {}, flow.requestTokenSecret.toUtf8());
}

void SignInPrivate::onAccessToken(const QByteArray& body, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    const QVariantMap account = formAnswer(body);
    if (account.value(QStringLiteral("oauth_token")).toString().isEmpty()
        || account.value(QStringLiteral("oauth_token_secret")).toString().isEmpty()) {
        fail(queryId,
            simpleError(QStringLiteral("The service's answer holds no access token"), 200));
        return;
    }
    // For a password sign-in, the id never matches flow.queryId, so endFlow leaves any interactive
    // flow untouched.
    endFlow(queryId);
    if (TwLogger::s_logLevel > 3)
        logger.logDebug(QStringLiteral("Signed in as %1")
                            .arg(account.value(QStringLiteral("screen_name")).toString()));
    // The whole form answer is passed on, including any fields besides the token pair.
    emit q->signedIn(account, queryId);
}

void SignInPrivate::onAppToken(const QByteArray& body, int queryId)
{
    const QJsonObject answer = QJsonDocument::fromJson(body).object();
    const QString token = answer.value(QStringLiteral("access_token")).toString();
    // The token type is compared case-insensitively, so "Bearer" is accepted, and the token itself
    // must not be empty.
    if (answer.value(QStringLiteral("token_type"))
                .toString()
                .compare(QLatin1String("bearer"), Qt::CaseInsensitive)
            != 0
        || token.isEmpty()) {
        fail(queryId,
            simpleError(QStringLiteral("The service's answer holds no bearer token"), 200));
        return;
    }
    emit q->appTokenReady(token, queryId);
}

void SignInPrivate::onCallbackTimeout()
{
    TwLogger logger(Q_FUNC_INFO);
    // A timer that fires after the flow has ended does nothing.
    if (flow.queryId < 0)
        return;
    // Whole seconds by integer division; for example, 90500 ms reads as 90 seconds.
    fail(flow.queryId,
        simpleError(QStringLiteral("No answer came back from the browser within %1 seconds")
                        .arg(callbackTimeout / 1000)));
}

void SignInPrivate::endFlow(int queryId)
{
    // Only the query that owns the flow can end it, and a negative id never matches.
    if (flow.queryId != queryId || queryId < 0)
        return;
    flow = Flow();
    callbackTimer->stop();
    // The receiver stays: the browser may still be reading its last page.
    if (receiver)
        receiver->stop();
    // Emitted whenever a flow ends, whether by success or by failure.
    emit q->busyChanged();
}

void SignInPrivate::fail(int queryId, QVariantMap error)
{
    // Removing the id first keeps a deferred failure from firing a second failed signal.
    failingLater.remove(queryId);
    // A request of this query still in flight is dropped silently: the query ends here.
    for (auto it = pending.begin(); it != pending.end();) {
        if (it.value().queryId == queryId) {
            QNetworkReply* reply = it.key();
            it = pending.erase(it);
            // Disconnecting before abort keeps the finished signal that abort raises from reaching
            // onFinished.
            reply->disconnect(this);
            reply->abort();
            reply->deleteLater();
        } else {
            ++it;
        }
    }
    endFlow(queryId);
    emit q->failed(error, queryId);
}

void SignInPrivate::failLater(int queryId, const QString& why)
{
    // The caller learns the query id from the return value first.
    failingLater.insert(queryId);
    // The guard lets an earlier fail() of the same id, from cancel() or a new start(), stand as
    // the only failure.
    QTimer::singleShot(0, this, [this, queryId, why] {
        if (failingLater.contains(queryId))
            fail(queryId, simpleError(why));
    });
}

QVariantMap SignInPrivate::simpleError(const QString& why, int httpStatus)
{
    return ErrorRecord().setError(why).setHttpStatusNumber(httpStatus).toMap();
}

// Takes the first of these that is present: the message of the first JSON "errors" entry, a string
// "error" member, or a short non-HTML plain-text body. Failing all of them, it uses "HTTP status
// N", or the transport's text when there is no status. A JSON object body is kept as the base of
// the record.
QVariantMap SignInPrivate::errorOf(QNetworkReply* reply, const QByteArray& body)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QVariantMap error;
    QString why;
    const QJsonDocument json = QJsonDocument::fromJson(body);
    if (json.isObject()) {
        error = json.object().toVariantMap();
        const QVariantList errors = error.value(QStringLiteral("errors")).toList();
        if (!errors.isEmpty())
            why = errors.first().toMap().value(QStringLiteral("message")).toString();
        else if (error.value(QStringLiteral("error")).userType() == QMetaType::QString)
            why = error.value(QStringLiteral("error")).toString();
    } else if (!body.trimmed().isEmpty() && body.size() <= kPlainErrorLength
        && !reply->header(QNetworkRequest::ContentTypeHeader)
                .toString()
                .contains(QLatin1String("html"))) {
        // Some of the service's sign-in errors are a line of plain text.
        why = QString::fromUtf8(body.trimmed());
    }
    if (why.isEmpty())
        why = status > 0 ? QStringLiteral("HTTP status %1").arg(status) : reply->errorString();
    return ErrorRecord(error).setError(why).setHttpStatusNumber(status).toMap();
}

// ---------------------------------------------------------------------------------------
// SignIn

SignIn::SignIn(QObject* parent)
    : QObject(parent)
    , d(new SignInPrivate(this))
{
    TwLogger logger(Q_FUNC_INFO);
}

SignIn::SignIn(const QString& consumerKey, const QString& consumerSecret, QObject* parent)
    : QObject(parent)
    , d(new SignInPrivate(this))
{
    TwLogger logger(Q_FUNC_INFO);
    // The members are set directly, so constructing emits no consumerChanged.
    d->consumerKey = consumerKey;
    d->consumerSecret = consumerSecret;
}

SignIn::~SignIn()
{
    TwLogger logger(Q_FUNC_INFO);
    // Disconnecting first keeps an aborted reply's finished signal from reaching the private
    // object. Deleting d then takes the access manager, its child, and the manager's replies with
    // it.
    for (auto it = d->pending.begin(); it != d->pending.end(); ++it) {
        it.key()->disconnect(d);
        it.key()->abort();
    }
    d->pending.clear();
    delete d;
    d = nullptr;
}

QString SignIn::consumerKey() const
{
    return d->consumerKey;
}

void SignIn::setConsumerKey(const QString& key)
{
    // An unchanged value emits nothing.
    if (key == d->consumerKey)
        return;
    d->consumerKey = key;
    emit consumerChanged();
}

QString SignIn::consumerSecret() const
{
    return d->consumerSecret;
}

void SignIn::setConsumerSecret(const QString& secret)
{
    if (secret == d->consumerSecret)
        return;
    d->consumerSecret = secret;
    emit consumerChanged();
}

void SignIn::setCallbackTimeout(int milliseconds)
{
    // No check is made on the value; zero or less means the loopback wait never times out.
    d->callbackTimeout = milliseconds;
}

int SignIn::callbackTimeout() const
{
    return d->callbackTimeout;
}

void SignIn::setLoopbackPort(quint16 port)
{
    // Read by the next loopback start() when it listens.
    d->loopbackPort = port;
}

quint16 SignIn::loopbackPort() const
{
    return d->loopbackPort;
}

bool SignIn::isBusy() const
{
    return d->flow.queryId >= 0;
}

int SignIn::start(Tw::SignIn::Callback callback)
{
    TwLogger logger(Q_FUNC_INFO);
    // Returns -1 with no signal, and a running flow is left as it is.
    if (!d->hasConsumer()) {
        if (TwLogger::s_logLevel > 2)
            logger.logWarning(QStringLiteral("Sign-in needs the consumer key and secret"));
        return -1;
    }
    // The running flow fails first, so its failed signal comes before the new id is returned.
    if (d->flow.queryId >= 0)
        d->fail(d->flow.queryId,
            SignInPrivate::simpleError(QStringLiteral("Replaced by a new sign-in")));

    // "oob" is the value sent for a PIN flow.
    QByteArray callbackText = QByteArrayLiteral("oob");
    if (callback == Loopback) {
        // The receiver is created once and reused, so its signals are connected only once. denied
        // fails whichever flow is current when it fires.
        if (!d->receiver) {
            d->receiver = new LoopbackReceiver(d);
            connect(d->receiver, &LoopbackReceiver::verifierReceived, d,
                &SignInPrivate::exchangeVerifier);
            connect(d->receiver, &LoopbackReceiver::denied, d, [this] {
                d->fail(d->flow.queryId,
                    SignInPrivate::simpleError(
                        QStringLiteral("The application was not given access")));
            });
        }
        // By this point any previous flow has already been failed; a listen failure returns -1
        // without starting a new one.
        if (!d->receiver->listen(d->loopbackPort)) {
            if (TwLogger::s_logLevel > 2)
                logger.logWarning(QStringLiteral("Sign-in cannot listen on 127.0.0.1 port %1")
                                      .arg(d->loopbackPort));
            return -1;
        }
        callbackText = d->receiver->callbackUrl().toEncoded();
        // The receiver waits with an empty token until onRequestToken supplies the real one.
        d->receiver->expect(QString());
    }
    const int id = d->nextQueryId++;
    // The flow is set before sending, so a deferred failure of a refused request still ends it
    // through endFlow.
    d->flow.queryId = id;
    d->flow.callback = callback;
    if (TwLogger::s_logLevel > 3)
        logger.logDebug(QStringLiteral("Sign-in %1 asks for a request token").arg(id));
    d->sendSigned(id, SignInPrivate::RequestToken, QStringLiteral("oauth/request_token"),
        { { QByteArrayLiteral("oauth_callback"), callbackText } }, {}, QByteArray());
    // Emitted even when the request could not be sent, because its failure only arrives on the
    // next turn.
    emit busyChanged();
    return id;
}

int SignIn::finish(const QString& verifier)
{
    TwLogger logger(Q_FUNC_INFO);
    const QString pin = verifier.trimmed();
    // Accepted only while a PIN flow waits for its verifier and the trimmed PIN is not empty.
    if (d->flow.queryId < 0 || d->flow.callback != Pin || !d->flow.awaitingVerifier
        || pin.isEmpty()) {
        if (TwLogger::s_logLevel > 2)
            logger.logWarning(QStringLiteral("No sign-in waits for a PIN"));
        return -1;
    }
    d->exchangeVerifier(pin);
    // A send failure is deferred, so the flow still holds its id here.
    return d->flow.queryId;
}

int SignIn::signInWithPassword(const QString& screenName, const QString& password)
{
    TwLogger logger(Q_FUNC_INFO);
    if (!d->hasConsumer())
        return -1;
    const int id = d->nextQueryId++;
    // The x_auth pairs go in the signed form body with no token secret. The answer is handled by
    // onAccessToken, but it is not tied to `flow` and can run alongside an interactive sign-in.
    d->sendSigned(id, SignInPrivate::AccessToken, QStringLiteral("oauth/access_token"), {},
        { { QByteArrayLiteral("x_auth_mode"), QByteArrayLiteral("client_auth") },
            { QByteArrayLiteral("x_auth_password"), password.toUtf8() },
            { QByteArrayLiteral("x_auth_username"), screenName.toUtf8() } },
        QByteArray());
    return id;
}

int SignIn::requestAppToken()
{
    TwLogger logger(Q_FUNC_INFO);
    if (!d->hasConsumer())
        return -1;
    const int id = d->nextQueryId++;
    // Uses Basic credentials, so a clock refusal here is never resent.
    d->track(d->postBasic(QStringLiteral("oauth2/token"),
                 { { QByteArrayLiteral("grant_type"), QByteArrayLiteral("client_credentials") } }),
        id, SignInPrivate::AppToken);
    return id;
}

int SignIn::invalidateAppToken(const QString& bearerToken)
{
    TwLogger logger(Q_FUNC_INFO);
    if (!d->hasConsumer() || bearerToken.isEmpty())
        return -1;
    const int id = d->nextQueryId++;
    // The token travels with the pending entry so that appTokenInvalidated can name it.
    d->track(d->postBasic(QStringLiteral("oauth2/invalidate_token"),
                 { { QByteArrayLiteral("access_token"), bearerToken.toUtf8() } }),
        id, SignInPrivate::Invalidation, bearerToken);
    return id;
}

void SignIn::cancel()
{
    TwLogger logger(Q_FUNC_INFO);
    QList<int> ids;
    for (const SignInPrivate::Pending& p : qAsConst(d->pending))
        ids.append(p.queryId);
    if (d->flow.queryId >= 0)
        ids.append(d->flow.queryId);
    ids += d->failingLater.values();
    std::sort(ids.begin(), ids.end());
    // The ids are sorted and deduplicated, so a flow whose request is still pending fails only
    // once.
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    // Each id ends with its own "Cancelled" failed signal.
    for (int id : qAsConst(ids))
        d->fail(id, SignInPrivate::simpleError(QStringLiteral("Cancelled")));
    // Requests aborted before their connection was up can leave Qt 6's connection to the
    // host waiting for good: the next query goes through a fresh access manager.
    if (!ids.isEmpty()) {
        // The old manager is released on a later turn, and the new one is parented to the private
        // object like its predecessor.
        d->manager->deleteLater();
        d->manager = new QNetworkAccessManager(d);
    }
}

} // namespace Tw
