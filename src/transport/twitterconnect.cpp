/*
 * Sends signed HTTP requests to a REST and streaming service, gives each request an integer id,
 * and reports how it ends through the response or error signals. The public methods build a URL
 * and call makeRequest. makeRequest either holds the request on a timer while the rate-limit table
 * says its window is spent, or passes it to issue at once; issue appends the parameters, adds an
 * OAuth or bearer header and hands the request to the network access manager. Each reply sits in
 * the replies list, whose index is the id, and its request sits in outgoing, so timeouts, retries
 * and clock-corrected resends can replace the reply under the same id. Stream replies go to three
 * stream channels instead of the finished and error slots. The destructor sets shuttingDown, after
 * which every slot returns without reporting.
 */
#include "twitterconnect.h"
#include "twitterconnect_p.h"

#include "foundation/servicedate.h"
#include "oauth.h"
#include "transport/multipartbody.h"
#include "transport/retryschedule.h"
#include "twlogger.h"

#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QAuthenticator>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkProxy>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <limits>

namespace {

// Key whose presence in a request's parameters lowers its network priority and, for a GET, leaves
// out every Authorization header; withParameters skips it, so it never appears in the query.
const char kNoOAuth[] = "no_oauth";

// True when the first query item, in its encoded form, is named "realm": such a POST is
// an OAuth Echo request.
bool isEchoUrl(const QUrl& url)
{
    const QString query = url.query(QUrl::FullyEncoded);
    // With no '&', indexOf gives -1 and left(-1) keeps the whole query, so a lone item is checked
    // too; a bare name with no '=' is compared whole in the same way. For example "realm=x&a=1"
    // gives "realm=x" and then "realm".
    const int end = query.indexOf(QLatin1Char('&'));
    const QString first = query.left(end);
    const int eq = first.indexOf(QLatin1Char('='));
    return first.left(eq) == QLatin1String("realm");
}

// Removes only the first "realm" item; an empty remainder is set as a null string, which drops the
// query part entirely.
QUrl withoutFirstRealm(QUrl url)
{
    QUrlQuery query(url);
    query.removeQueryItem(QStringLiteral("realm"));
    if (query.isEmpty())
        url.setQuery(QString());
    else
        url.setQuery(query);
    return url;
}

// Adds the parameters in key order, percent-encoded as UTF-8 (RFC 3986 unreserved set),
// which is the form the signature covers. "no_oauth" is a flag for the transport and is
// never sent.
QUrl withParameters(const QUrl& url, const QMap<QString, QString>& params)
{
    // With no parameters the URL, including any query it already has, is returned untouched.
    if (params.isEmpty())
        return url;
    // New items are appended after any query the URL already carries, in QMap key order. For
    // example, the value "a,b" becomes "a%2Cb" because the comma is outside the unreserved set.
    QUrlQuery query(url);
    for (auto it = params.constBegin(); it != params.constEnd(); ++it) {
        if (it.key() == QLatin1String(kNoOAuth))
            continue;
        // A null value would go out as a bare name ("size"), while the signature covers
        // "size=": every item is written with its "=".
        QString value = QString::fromLatin1(QUrl::toPercentEncoding(it.value()));
        if (value.isNull())
            value = QLatin1String("");
        query.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(it.key())), value);
    }
    QUrl result(url);
    if (!query.isEmpty())
        result.setQuery(query);
    return result;
}

// Copies the reply's raw headers into a name-to-text map, decoding both as UTF-8; if a name
// repeats among the pairs, the later value replaces the earlier one.
QMap<QString, QVariant> rawHeaders(const QNetworkReply* reply)
{
    QMap<QString, QVariant> headers;
    for (const QNetworkReply::RawHeaderPair& pair : reply->rawHeaderPairs())
        headers.insert(QString::fromUtf8(pair.first), QVariant(QString::fromUtf8(pair.second)));
    return headers;
}

// Stands in for a secret in the log by its length alone, e.g. a 40-character secret shows as "<40
// characters>".
QString maskedSecret(const QString& secret)
{
    return QStringLiteral("<%1 characters>").arg(secret.size());
}

} // namespace

namespace Tw {

// ---------------------------------------------------------------------------------------
// TwitterConnectPrivate

// A child of its owner, so that it and its stream timer move to another thread with it.
TwitterConnectPrivate::TwitterConnectPrivate(TwitterConnect* owner)
    : QObject(owner)
    , q(owner)
    , userStream(new StreamChannel(this, QStringLiteral("User stream")))
    , filterStream(new StreamChannel(this, QStringLiteral("Filter stream")))
    , sampleStream(new StreamChannel(this, QStringLiteral("Sample stream")))
    , endpoints(ServiceEndpoints::fromEnvironment())
{
}

// Only the two public kinds map to channels; any other value yields null.
StreamChannel* TwitterConnectPrivate::channel(TwitterConnect::PublicStream stream) const
{
    switch (stream) {
    case TwitterConnect::FilterStream:
        return filterStream;
    case TwitterConnect::SampleStream:
        return sampleStream;
    }
    return nullptr;
}

// Finds the stream channel that currently holds this reply. A null reply never matches, even a
// channel whose reply is null, so null here means an ordinary request or a stream reply that a
// channel no longer holds.
StreamChannel* TwitterConnectPrivate::channelOf(QNetworkReply* reply) const
{
    for (StreamChannel* channel : { userStream, filterStream, sampleStream }) {
        if (reply && channel->reply() == reply)
            return channel;
    }
    return nullptr;
}

QMap<QString, QVariant> TwitterConnectPrivate::headersOf(const QNetworkReply* reply)
{
    return rawHeaders(reply);
}

// Plain concatenation: the path is expected without a leading slash, as makePublicStreamRequest
// does with "statuses/filter.json".
QUrl TwitterConnectPrivate::restUrl(const QString& path) const
{
    return QUrl(endpoints.restBase() + path);
}

QUrl TwitterConnectPrivate::streamingUrl(const QString& path) const
{
    return QUrl(endpoints.streamBase() + path);
}

// Builds and sends one network request from a stored Outgoing, without touching ids, replies or
// outgoing. makeRequest, sendWaiting and resendAfterClockRefusal all call it, so each resend is
// signed again rather than reusing an old header. It returns null for an unrecognised verb.
QNetworkReply* TwitterConnectPrivate::issue(const Outgoing& outgoingRequest)
{
    TwLogger logger(Q_FUNC_INFO);
    const QUrl& requestUrl = outgoingRequest.url;
    const QMap<QString, QString>& params = outgoingRequest.params;
    const QByteArray& body = outgoingRequest.body;
    const KnownHeaders& headers = outgoingRequest.headers;
    const bool excludeQuery = outgoingRequest.excludeQuery;

    const QUrl incoming = endpoints.route(requestUrl);
    // Echo detection looks only at the URL's own query, before the parameters are appended after
    // it, so a "realm" passed in params does not make an Echo request.
    const bool echo = isEchoUrl(incoming);
    const bool noOAuth = params.contains(QLatin1String(kNoOAuth));
    const QNetworkRequest::Priority priority
        = noOAuth ? QNetworkRequest::LowPriority : QNetworkRequest::NormalPriority;
    QUrl url = withParameters(incoming, params);

    QNetworkReply* reply = nullptr;
    switch (outgoingRequest.verb) {
    case HttpGet: {
        QNetworkRequest request(url);
        request.setPriority(priority);
        endpoints.prepare(request);
        if (TwLogger::s_logLevel > 3)
            logger.logDebug(QStringLiteral("Sending GET request: %1").arg(url.toString()));
        // With no_oauth set, the short circuit also skips addBearer, so the GET goes out with no
        // Authorization header at all. Without OAuth tokens, addBearer is tried, and the debug
        // line appears only when it declines.
        if (oauth && !noOAuth) {
            lastHeader = oauth->generateAuthorizationHeader(url, OAuth::GET, excludeQuery);
            request.setRawHeader("Authorization", lastHeader);
        } else if ((noOAuth || !addBearer(request, incoming)) && TwLogger::s_logLevel > 3) {
            logger.logDebug(QStringLiteral("not adding oauth header"));
        }
        reply = manager->get(request);
        break;
    }
    case HttpPost: {
        if (TwLogger::s_logLevel > 3)
            logger.logDebug(QStringLiteral("Sending POST request: %1").arg(url.toString()));
        // Read for every POST because both the Echo signature and the provider header below need
        // the same URL.
        const QString verifyUrl = endpoints.verifyCredentialsUrl();
        if (oauth) {
            if (echo) {
                // OAuth Echo: the header is signed for the verify-credentials GET and handed
                // to the receiving service, which checks it with the provider.
                lastHeader
                    = oauth->generateAuthorizationHeader(QUrl(verifyUrl), OAuth::GET, excludeQuery);
                // The realm item only marks the request as Echo, and the header was signed for the
                // verify URL, so the realm is dropped from the URL that is posted.
                url = withoutFirstRealm(url);
            } else {
                lastHeader = oauth->generateAuthorizationHeader(url, OAuth::POST, excludeQuery);
            }
        }
        QNetworkRequest request(url);
        request.setPriority(priority);
        endpoints.prepare(request);
        if (!lastHeader.isNull()) {
            if (echo) {
                // The receiving service gets the signed header and the URL it was signed for under
                // the Echo header names instead of Authorization.
                request.setRawHeader("X-Verify-Credentials-Authorization", lastHeader);
                request.setRawHeader("X-Auth-Service-Provider", verifyUrl.toUtf8());
            } else {
                request.setRawHeader("Authorization", lastHeader);
            }
        }
        // Without OAuth tokens a POST may still carry the application's token, and only for URLs
        // on the REST base.
        if (!oauth)
            addBearer(request, incoming);
        // Caller headers are applied after the Authorization header, so a caller-supplied content
        // type replaces the default set just below.
        for (auto it = headers.constBegin(); it != headers.constEnd(); ++it)
            request.setHeader(it.key(), it.value());
        if (body.isEmpty() && !headers.contains(QNetworkRequest::ContentTypeHeader)) {
            // The type Qt would pick itself, set here to keep its warning out of the log.
            request.setHeader(QNetworkRequest::ContentTypeHeader,
                QByteArrayLiteral("application/x-www-form-urlencoded"));
        }
        if (TwLogger::s_logLevel > 3) {
            for (const QByteArray& name : request.rawHeaderList()) {
                // The application's token is a credential by itself: only its length shows.
                const QByteArray value = request.rawHeader(name);
                // mid(7) drops the seven characters of "Bearer "; OAuth headers are logged as they
                // are.
                const QString shown = value.startsWith("Bearer ")
                    ? QStringLiteral("Bearer %1").arg(maskedSecret(QString::fromUtf8(value.mid(7))))
                    : QString::fromUtf8(value);
                logger.logDebug(
                    QStringLiteral("Header: %1 = %2").arg(QString::fromUtf8(name), shown));
            }
        }
        // Never a null device: for a POST without one, Qt moves the URL's query into a form
        // body, and the parameters must stay in the query, where they were signed.
        reply = manager->post(request, body.isNull() ? QByteArray("") : body);
        break;
    }
    case HttpDelete: {
        QNetworkRequest request(url);
        request.setPriority(priority);
        endpoints.prepare(request);
        if (TwLogger::s_logLevel > 3)
            logger.logDebug(QStringLiteral("Sending DELETE request: %1").arg(url.toString()));
        if (oauth) {
            lastHeader = oauth->generateAuthorizationHeader(url, OAuth::DELETE, excludeQuery);
            request.setRawHeader("Authorization", lastHeader);
        } else {
            addBearer(request, incoming);
        }
        reply = manager->deleteResource(request);
        break;
    }
    // The null reply returned here is treated as a failure to send by makeRequest and sendWaiting.
    default:
        if (TwLogger::s_logLevel > 2)
            logger.logWarning(QStringLiteral("Http verb not recognized"));
        break;
    }

    return reply;
}

// Signs a POST without sending it. The URL is routed and the parameters are appended exactly as
// issue does; the returned URL is the one signed, and the header goes to *authorization. That
// output stays empty when neither OAuth tokens nor an applicable bearer token exist. The no_oauth
// key is dropped from the URL but does not stop signing here.
QUrl TwitterConnectPrivate::signPost(
    const QUrl& url, const QMap<QString, QString>& params, QByteArray* authorization)
{
    const QUrl incoming = endpoints.route(url);
    const QUrl sent = withParameters(incoming, params);
    authorization->clear();
    if (oauth) {
        lastHeader = oauth->generateAuthorizationHeader(sent, OAuth::POST, false);
        *authorization = lastHeader;
    } else {
        // A throwaway request lets addBearer apply its REST-only rule; only the resulting
        // Authorization value is kept.
        QNetworkRequest probe(sent);
        if (addBearer(probe, incoming))
            *authorization = probe.rawHeader("Authorization");
    }
    return sent;
}

// Returns whether the header was set. The test compares the fully encoded routed URL with the REST
// base as text, so a URL routed anywhere else, the streaming base included, gets no token.
bool TwitterConnectPrivate::addBearer(QNetworkRequest& request, const QUrl& routed) const
{
    // Only the service's REST API gets the application's token, never a picture host or a
    // link shortener that a tweet names.
    if (bearerToken.isEmpty()
        || !routed.toString(QUrl::FullyEncoded).startsWith(endpoints.restBase()))
        return false;
    request.setRawHeader("Authorization", "Bearer " + bearerToken.toUtf8());
    return true;
}

// Records the request and either issues it now or schedules it, returning its id. It returns -1
// after emitting error with id -1 when there is no manager, the endpoints are refused or issue
// returns null. Ids from reserveId and addReply both index replies, so they never collide.
int TwitterConnectPrivate::makeRequest(const QUrl& requestUrl, HttpVerb verb,
    const QMap<QString, QString>& params, const QByteArray& body, const KnownHeaders& headers,
    bool excludeQuery)
{
    TwLogger logger(Q_FUNC_INFO);
    if (!manager)
        return failToIssue();
    if (endpoints.isRefused())
        return failToIssue(endpoints.problem());
    Outgoing request;
    request.url = requestUrl;
    request.verb = verb;
    request.params = params;
    request.body = body;
    request.headers = headers;
    request.excludeQuery = excludeQuery;
    // Only REST URLs get a rate-limit resource name, taken from the unrouted URL's path; other
    // requests keep an empty name.
    if (requestUrl.toString(QUrl::FullyEncoded).startsWith(endpoints.restBase()))
        request.resource = RateLimitTable::resourceOf(requestUrl.path(QUrl::FullyEncoded));
    // The wait is in milliseconds, measured against serviceNow, which is the local clock shifted
    // by the offset learned from the service's Date header.
    const qint64 wait = waitOnRateLimit ? limits.waitFor(request.resource, serviceNow()) : 0;
    if (wait > 0) {
        // The id is reserved with a null slot, so the caller can cancel it before sendWaiting
        // fills the slot when the timer fires.
        const int id = reserveId();
        outgoing.insert(id, request);
        if (TwLogger::s_logLevel > 3)
            logger.logDebug(QStringLiteral("Request %1 waits %2 ms for the window of %3")
                                .arg(id)
                                .arg(wait)
                                .arg(request.resource));
        // limitWaitScale stretches the wait, e.g. 2000 ms with a scale of 1.5 becomes 3000 ms.
        sendLater(id, qint64(double(wait) * limitWaitScale));
        return id;
    }
    QNetworkReply* reply = issue(request);
    if (!reply)
        return failToIssue();
    watch(reply);
    const int id = addReply(reply);
    // sends counts attempts: sendAgainLater compares it with retryCount, and a request that first
    // waited is counted instead by the increment in sendWaiting.
    request.sends = 1;
    outgoing.insert(id, request);
    return id;
}

int TwitterConnectPrivate::reserveId()
{
    // Ids are indices into replies, and the list only grows, so a slot reserved here is never
    // shared.
    replies.append(nullptr);
    return replies.size() - 1;
}

qint64 TwitterConnectPrivate::serviceNow() const
{
    // Seconds, not milliseconds, so it matches clockOffset.
    return QDateTime::currentSecsSinceEpoch() + clockOffset;
}

// Keeps one single-shot timer per id in waiting so cancel can delete it. QTimer takes an int, so
// the delay is clamped to 0..INT_MAX ms; for example, a negative delay fires on the next pass of
// the event loop.
void TwitterConnectPrivate::sendLater(int id, qint64 delayMs)
{
    QTimer* timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, id] { sendWaiting(id); });
    waiting.insert(id, timer);
    timer->start(int(qBound(qint64(0), delayMs, qint64(std::numeric_limits<int>::max()))));
}

void TwitterConnectPrivate::sendWaiting(int id)
{
    TwLogger logger(Q_FUNC_INFO);
    // The timer is emitting right now, so it is deleted later rather than at once.
    QTimer* timer = waiting.take(id);
    if (timer)
        timer->deleteLater();
    // A request cancelled meanwhile has left outgoing and is skipped.
    if (shuttingDown || !outgoing.contains(id))
        return;
    // The window the request waited for has ended; the table is not asked again (its entry
    // is the old window's), the answer brings the new one.
    Outgoing& request = outgoing[id];
    QNetworkReply* reply = issue(request);
    // The reserved slot stays null, so the id is now simply ended and replyId never finds it.
    if (!reply) {
        outgoing.remove(id);
        TwitterError err;
        err.setReplyErrorCode(QNetworkReply::UnknownNetworkError);
        err.setTwitterErrorString(QStringLiteral("The request could not be sent again"));
        lastError = err;
        emit q->error(err, id);
        return;
    }
    ++request.sends;
    // The slot now holds the reply, so replyId finds it from the finished and error slots and from
    // the timeout.
    replies[id] = reply;
    watch(reply);
}

// Only GETs are retried. With an HTTP status, just 500, 502, 503 and 504 count, so a 404 or 429
// returns false; without a status, the network error code decides.
bool TwitterConnectPrivate::isTransient(HttpVerb verb, QNetworkReply::NetworkError code, int status)
{
    if (verb != HttpGet)
        return false;
    if (status > 0)
        return status == 500 || status == 502 || status == 503 || status == 504;
    switch (code) {
    case QNetworkReply::NoError:
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return false;
    default:
        // Connection-level failures (refused, closed, timed out, host not found) and those
        // of a proxy; the codes from 200 on are answers of the server.
        return int(code) < 200;
    }
}

// Decides whether a failed or timed-out request goes out again under the same id, and schedules it
// if so; false tells the caller to report the error. A 429 gets one retry at the window's end when
// waitOnRateLimit is on. A transient GET failure gets up to retryCount retries with randomised
// backoff.
bool TwitterConnectPrivate::sendAgainLater(QNetworkReply* reply, TwitterError* err)
{
    TwLogger logger(Q_FUNC_INFO);
    const int id = replyId(reply);
    const auto it = outgoing.find(id);
    if (shuttingDown || id < 0 || it == outgoing.end())
        return false;
    const int status = err->httpStatus();
    const bool transient = isTransient(it->verb, err->replyErrorCode(), status);
    qint64 delay = -1;
    // limitRetried allows one such retry per request; a second 429 falls through to the transient
    // test, which rejects it.
    if (status == 429 && waitOnRateLimit && !it->limitRetried) {
        it->limitRetried = true;
        // The refusal's headers told the window's end; a refusal without them waits a second.
        delay = qint64(double(qMax(limits.waitFor(it->resource, serviceNow()), qint64(1000)))
            * limitWaitScale);
    } else if (transient && it->sends <= retryCount) {
        // sends is 1 after the first attempt. With retryCount 2 the request is sent again after
        // its first and second attempts and is reported after the third.
        delay = RetrySchedule::randomDelayMs(it->sends, retryBaseMs);
    }
    if (delay < 0) {
        // When retries were allowed but ran out, the error records how many sends were made.
        if (transient && retryCount > 0)
            err->setAttempts(it->sends);
        return false;
    }
    if (TwLogger::s_logLevel > 2)
        logger.logWarning(QStringLiteral("Request %1 failed (%2); sent again in %3 ms")
                              .arg(id)
                              .arg(status > 0 ? QStringLiteral("HTTP status %1").arg(status)
                                              : reply->errorString())
                              .arg(delay));
    // The old reply must not reach any slot again, and its emptied slot makes replyId return -1
    // for it until sendWaiting stores the new reply there.
    QObject::disconnect(reply, nullptr, q, nullptr);
    QObject::disconnect(reply, nullptr, this, nullptr);
    replies[id] = nullptr;
    // A reply that reported its error is ending by itself (aborting it would report a second
    // one); only one past its time limit is still running.
    if (reply->error() == QNetworkReply::NoError && !reply->isFinished())
        reply->abort();
    reply->deleteLater();
    sendLater(id, delay);
    return true;
}

// Feeds the reply's headers into the rate-limit table under the request's resource. It returns
// false only when a receiver of rateLimitChanged destroyed the transport, which tells the caller
// to stop at once.
bool TwitterConnectPrivate::noteLimits(QNetworkReply* reply)
{
    // An unknown id yields a default Outgoing and therefore an empty resource name.
    const QString resource = outgoing.value(replyId(reply)).resource;
    if (!limits.update(resource, reply))
        return true;
    QPointer<TwitterConnect> alive(q);
    emit q->rateLimitChanged(resource, limits.window(resource).toMap());
    return !alive.isNull();
}

// Connects the reply to the transport's finished and error slots and, when requestTimeout is
// positive, arms a timer for it. On timeout the request is first offered to sendAgainLater;
// otherwise finishEarly ends it.
void TwitterConnectPrivate::watch(QNetworkReply* reply)
{
    QObject::connect(reply, &QNetworkReply::finished, q, &TwitterConnect::onFinished);
    QObject::connect(reply, &QNetworkReply::errorOccurred, q, &TwitterConnect::onError);
    if (requestTimeout <= 0)
        return;
    // The timer belongs to the reply, so it goes when the reply goes.
    QTimer* timer = new QTimer(reply);
    timer->setSingleShot(true);
    // Captured by value so the message reports the limit that was in force when the timer was
    // armed, even if setRequestTimeout changes it later.
    const int limit = requestTimeout;
    QObject::connect(timer, &QTimer::timeout, this, [this, reply, limit] {
        // A reply that was already handled has no id any more, so a late timer does nothing.
        if (shuttingDown || replyId(reply) < 0)
            return;
        TwitterError err;
        err.setReplyErrorCode(QNetworkReply::TimeoutError);
        const QString text = QStringLiteral("Request timed out after %1 ms").arg(limit);
        err.setTwitterErrorString(text);
        err.setReplyErrorString(text);
        if (sendAgainLater(reply, &err))
            return;
        finishEarly(reply, err);
    });
    timer->start(limit);
}

void TwitterConnectPrivate::finishEarly(QNetworkReply* reply, TwitterError err)
{
    TwLogger logger(Q_FUNC_INFO);
    // Read before removeReply empties the slot; afterwards the id could not be found.
    const int id = replyId(reply);
    // Nothing the aborted reply emits may reach the transport's slots: the request ends
    // here, once.
    QObject::disconnect(reply, nullptr, q, nullptr);
    QObject::disconnect(reply, nullptr, this, nullptr);
    removeReply(reply);
    outgoing.remove(id);
    reply->abort();
    reply->deleteLater();
    lastError = err;
    if (TwLogger::s_logLevel > 2)
        logger.logWarning(
            QStringLiteral("Request %1 ended: %2").arg(id).arg(err.twitterErrorString()));
    emit q->error(err, id);
}

// Marks ids from the URL-taking get overloads, whose host may not be the service; a negative id
// from a failed call passes through unmarked.
int TwitterConnectPrivate::foreign(int id)
{
    if (id >= 0)
        foreignIds.insert(id);
    return id;
}

void TwitterConnectPrivate::noteServiceClock(QNetworkReply* reply)
{
    // A picture host or a link shortener keeps a clock of its own; only the service's
    // clock is the one its signatures must carry.
    if (!channelOf(reply) && foreignIds.contains(replyId(reply)))
        return;
    noteServiceDate(reply->rawHeader("Date"));
}

// Sets clockOffset to the server's time minus local UTC, in seconds; for example, a Date 30 s
// ahead gives 30, which serviceNow adds and OAuth receives. A missing or unparsable date leaves
// the offset unchanged and returns false.
bool TwitterConnectPrivate::noteServiceDate(const QByteArray& date)
{
    const QDateTime server = ServiceDate::parse(QString::fromLatin1(date), ServiceDate::Http);
    if (!server.isValid())
        return false;
    clockOffset = QDateTime::currentDateTimeUtc().secsTo(server);
    if (oauth)
        oauth->setClockOffset(clockOffset);
    return true;
}

// Resends once when a 401 body lists error code 135 in its errors array; this requires OAuth
// tokens and a tracked id. peek reads without consuming, so when no resend happens, onError can
// still readAll the body for the error text.
bool TwitterConnectPrivate::resendAfterClockRefusal(QNetworkReply* reply)
{
    TwLogger logger(Q_FUNC_INFO);
    const int id = replyId(reply);
    // The resent flag limits this to one resend per id.
    if (!oauth || id < 0 || !outgoing.contains(id) || outgoing.value(id).resent)
        return false;
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 401)
        return false;
    const QJsonArray errors = QJsonDocument::fromJson(reply->peek(reply->bytesAvailable()))
                                  .object()
                                  .value(QStringLiteral("errors"))
                                  .toArray();
    bool timestampRefused = false;
    for (const QJsonValue& entry : errors)
        timestampRefused
            = timestampRefused || entry.toObject().value(QStringLiteral("code")).toInt() == 135;
    if (!timestampRefused)
        return false;

    // The refusal's own "Date" tells the service's time; a fresh timestamp and nonce follow.
    Outgoing request = outgoing.value(id);
    request.resent = true;
    // issue signs again with the offset that noteServiceClock has just taken from this refusal,
    // because onError calls that first.
    QNetworkReply* next = issue(request);
    if (!next)
        return false;
    if (TwLogger::s_logLevel > 2)
        logger.logWarning(QStringLiteral("Timestamp refused; request %1 sent again with the "
                                         "service's clock (offset %2 s)")
                              .arg(id)
                              .arg(clockOffset));
    QObject::disconnect(reply, nullptr, q, nullptr);
    QObject::disconnect(reply, nullptr, this, nullptr);
    reply->deleteLater();
    // The new reply takes the same id, so the caller's correlation holds.
    replies[id] = next;
    outgoing.insert(id, request);
    watch(next);
    return true;
}

// Reports a request that never received an id: it emits error with id -1 and returns -1 for the
// caller to pass on; an empty reason leaves the error's service text unset.
int TwitterConnectPrivate::failToIssue(const QString& why)
{
    TwLogger logger(Q_FUNC_INFO);
    TwitterError err;
    err.setReplyErrorCode(QNetworkReply::UnknownNetworkError);
    if (!why.isEmpty())
        err.setTwitterErrorString(why);
    lastError = err;
    emit q->error(err, -1);
    return -1;
}

int TwitterConnectPrivate::addReply(QNetworkReply* reply)
{
    TwLogger logger(Q_FUNC_INFO);
    replies.append(reply);
    const int id = replies.size() - 1;
    if (TwLogger::s_logLevel > 3)
        logger.logDebug(QStringLiteral("TwitterConnect: Reply stored using id: [%1]").arg(id));
    return id;
}

int TwitterConnectPrivate::removeReply(QNetworkReply* reply)
{
    TwLogger logger(Q_FUNC_INFO);
    const int id = replyId(reply);
    if (id >= 0) {
        replies[id] = nullptr; // the slot stays, so ids are never reused
        // The foreign marker goes with the slot, so foreignIds only holds live ids.
        foreignIds.remove(id);
    }
    if (TwLogger::s_logLevel > 3)
        logger.logDebug(QStringLiteral("TwitterConnect: Reply [%1] removed").arg(id));
    return id;
}

int TwitterConnectPrivate::replyId(QNetworkReply* reply) const
{
    // The null guard matters because indexOf(nullptr) would otherwise match an emptied slot; the
    // search is linear over every slot ever made.
    return reply ? replies.indexOf(reply) : -1;
}

// Returns -2 when the user stream is already open, and -1 without a manager or OAuth tokens, with
// no error signal in that case. The reply is given to the channel and not to watch, nor stored in
// outgoing, so it gets no request timeout, retry or rate-limit wait.
int TwitterConnectPrivate::makeUserStreamRequest(const QMap<QString, QString>& params)
{
    TwLogger logger(Q_FUNC_INFO);
    if (userStream->isOpen())
        return -2;
    if (!manager || !oauth)
        return -1;
    if (endpoints.isRefused())
        return failToIssue(endpoints.problem());

    // The parameters are percent-encoded like those of every other request, so that values
    // holding reserved characters (a comma in "track") are signed in the form that is sent.
    QMap<QString, QString> all = params;
    all.remove(QLatin1String(kNoOAuth));
    QUrl url = withParameters(endpoints.userStreamUrl(), all);
    QUrlQuery query(url);
    // Added after the caller's parameters and before signing, so "delimited" is covered by the
    // signature.
    query.addQueryItem(QStringLiteral("delimited"), QStringLiteral("length"));
    url.setQuery(query);

    QNetworkRequest request(url);
    endpoints.prepare(request);
    if (TwLogger::s_logLevel > 3)
        logger.logDebug(QStringLiteral("Sending USER STREAM request: %1").arg(url.toString()));
    lastHeader = oauth->generateAuthorizationHeader(url, OAuth::GET, false);
    request.setRawHeader("Authorization", lastHeader);
    // Asks for an uncompressed body, since the stream is read as it arrives.
    request.setRawHeader("Accept-Encoding", "text");

    QNetworkReply* reply = manager->get(request);
    if (!reply)
        return -1;
    const int id = addReply(reply);
    userStream->attach(reply, id);
    return id;
}

int TwitterConnectPrivate::makePublicStreamRequest(
    TwitterConnect::PublicStream stream, const QMap<QString, QString>& params)
{
    TwLogger logger(Q_FUNC_INFO);
    // Same return codes as makeUserStreamRequest: -2 while open, -1 without a manager or OAuth
    // tokens.
    StreamChannel* target = channel(stream);
    if (target->isOpen())
        return -2;
    if (!manager || !oauth)
        return -1;
    if (endpoints.isRefused())
        return failToIssue(endpoints.problem());

    const bool filter = stream == TwitterConnect::FilterStream;
    const QUrl base(endpoints.streamBase()
        + (filter ? QLatin1String("statuses/filter.json") : QLatin1String("statuses/sample.json")));
    QMap<QString, QString> all = params;
    all.remove(QLatin1String(kNoOAuth));
    QUrl signedUrl = withParameters(base, all);
    QUrlQuery signedQuery(signedUrl);
    signedQuery.addQueryItem(QStringLiteral("delimited"), QStringLiteral("length"));
    signedUrl.setQuery(signedQuery);

    // The filter's parameters go in a form body. A form body's parameters enter the
    // signature as query parameters do (RFC 5849, 3.4.1.3), so the URL signed holds them
    // all while the URL sent holds only "delimited".
    QUrl url = signedUrl;
    QByteArray body;
    if (filter) {
        // withParameters on an empty URL yields only the encoded query; e.g. {"track": "a,b"}
        // gives the body "track=a%2Cb".
        body = withParameters(QUrl(), all).query(QUrl::FullyEncoded).toLatin1();
        QUrlQuery sent;
        sent.addQueryItem(QStringLiteral("delimited"), QStringLiteral("length"));
        url = base;
        url.setQuery(sent);
    }
    QNetworkRequest request(url);
    endpoints.prepare(request);
    if (TwLogger::s_logLevel > 3)
        logger.logDebug(
            QStringLiteral("Sending %1 request: %2")
                .arg(filter ? QStringLiteral("FILTER STREAM") : QStringLiteral("SAMPLE STREAM"),
                    url.toString()));
    // The filter is signed as a POST over the URL holding every parameter; the sample stream sends
    // exactly what it signs, as a GET.
    lastHeader
        = oauth->generateAuthorizationHeader(signedUrl, filter ? OAuth::POST : OAuth::GET, false);
    request.setRawHeader("Authorization", lastHeader);
    request.setRawHeader("Accept-Encoding", "text");
    QNetworkReply* reply = nullptr;
    if (filter) {
        request.setHeader(QNetworkRequest::ContentTypeHeader,
            QByteArrayLiteral("application/x-www-form-urlencoded"));
        reply = manager->post(request, body);
    } else {
        reply = manager->get(request);
    }
    if (!reply)
        return -1;
    const int id = addReply(reply);
    target->attach(reply, id);
    return id;
}

// ---------------------------------------------------------------------------------------
// TwitterConnect

TwitterConnect::TwitterConnect(QObject* parent)
    : QObject(parent)
    , d(new TwitterConnectPrivate(this))
{
    // This constructor makes neither a manager nor OAuth, so every request fails at once with id
    // -1 and proxy() reports the default proxy.
    TwLogger logger(Q_FUNC_INFO);
    // Registered so TwitterError can travel through queued signal connections.
    qRegisterMetaType<Tw::TwitterError>("Tw::TwitterError");
}

TwitterConnect::TwitterConnect(const QString& accessToken, const QString& accessTokenSecret,
    const QString& consumerKey, const QString& consumerSecret, QObject* parent)
    : QObject(parent)
    , d(new TwitterConnectPrivate(this))
{
    TwLogger logger(Q_FUNC_INFO);
    qRegisterMetaType<Tw::TwitterError>("Tw::TwitterError");
    if (TwLogger::s_logLevel > 3) {
        logger.logDebug(QStringLiteral("Using access token [%1]").arg(accessToken));
        // Secrets never reach the log; their length helps to spot a truncated one.
        logger.logDebug(
            QStringLiteral("Using access token secret [%1]").arg(maskedSecret(accessTokenSecret)));
    }
    // OAuth is set up only when both the token and its secret are non-empty; the consumer values
    // are not checked. Otherwise only a bearer token can authenticate requests.
    if (!accessToken.isEmpty() && !accessTokenSecret.isEmpty()) {
        d->accessToken = accessToken;
        d->accessTokenSecret = accessTokenSecret;
        d->oauth = new OAuth(this);
        d->oauth->setOAuthTokens(accessToken.toLatin1(), accessTokenSecret.toLatin1(),
            consumerKey.toLatin1(), consumerSecret.toLatin1());
    }
    d->manager = new QNetworkAccessManager(this);
    // Redirects are followed by the library itself (bounded, by the caller's id); Qt 6
    // would otherwise follow them on its own.
    d->manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // Direct: the authenticator lives only during the emission.
    connect(d->manager, &QNetworkAccessManager::proxyAuthenticationRequired, this,
        &TwitterConnect::proxyAuthenticationRequired, Qt::DirectConnection);
}

TwitterConnect::~TwitterConnect()
{
    TwLogger logger(Q_FUNC_INFO);
    // Every signal the aborted replies emit now returns at once: nothing is reported.
    d->shuttingDown = true;
    // Channels are shut down before the remaining replies are aborted.
    for (StreamChannel* channel : { d->userStream, d->filterStream, d->sampleStream })
        channel->shutDown();
    for (QNetworkReply* reply : qAsConst(d->replies)) {
        if (reply)
            reply->abort();
    }
    d->replies.clear();
    delete d->manager; // takes every reply still alive with it
    d->manager = nullptr;
    delete d;
    d = nullptr;
}

int TwitterConnect::get(const QUrl& url, QMap<QString, QString> params)
{
    TwLogger logger(Q_FUNC_INFO);
    // Marked foreign because the URL may name another host, whose Date header must not move the
    // clock offset.
    return d->foreign(d->makeRequest(url, TwitterConnectPrivate::HttpGet, params));
}

int TwitterConnect::get(const QUrl& url)
{
    TwLogger logger(Q_FUNC_INFO);
    return d->foreign(
        d->makeRequest(url, TwitterConnectPrivate::HttpGet, QMap<QString, QString>()));
}

int TwitterConnect::get(
    TwitterConnect::QueryType type, const QString& path, QMap<QString, QString> params)
{
    TwLogger logger(Q_FUNC_INFO);
    // Built from a path on one of the service's bases, so the id is not marked foreign, not even
    // for a streaming path.
    const QUrl url = type == StreamingQuery ? d->streamingUrl(path) : d->restUrl(path);
    return d->makeRequest(url, TwitterConnectPrivate::HttpGet, params);
}

int TwitterConnect::get(const QString& path, QMap<QString, QString> params)
{
    TwLogger logger(Q_FUNC_INFO);
    return d->makeRequest(d->restUrl(path), TwitterConnectPrivate::HttpGet, params);
}

int TwitterConnect::get(const QString& path)
{
    TwLogger logger(Q_FUNC_INFO);
    return d->makeRequest(
        d->restUrl(path), TwitterConnectPrivate::HttpGet, QMap<QString, QString>());
}

int TwitterConnect::post(
    const QString& path, const QMap<QString, QString>& params, const QByteArray& body)
{
    TwLogger logger(Q_FUNC_INFO);
    return d->makeRequest(d->restUrl(path), TwitterConnectPrivate::HttpPost, params, body);
}

int TwitterConnect::post(const QString& path, const QByteArray& body)
{
    TwLogger logger(Q_FUNC_INFO);
    return d->makeRequest(
        d->restUrl(path), TwitterConnectPrivate::HttpPost, QMap<QString, QString>(), body);
}

// Sends a JSON body with an explicit content type; with no parameters, only the URL's own query is
// signed.
int TwitterConnect::postJson(const QString& path, const QByteArray& json)
{
    TwLogger logger(Q_FUNC_INFO);
    TwitterConnectPrivate::KnownHeaders headers;
    headers.insert(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    return d->makeRequest(
        d->restUrl(path), TwitterConnectPrivate::HttpPost, QMap<QString, QString>(), json, headers);
}

int TwitterConnect::deleteResource(const QString& path, const QMap<QString, QString>& params)
{
    TwLogger logger(Q_FUNC_INFO);
    // An HTTP DELETE whose parameters travel in the signed query.
    return d->makeRequest(d->restUrl(path), TwitterConnectPrivate::HttpDelete, params);
}

// Not an HTTP DELETE: a POST that carries method=delete as a signed query parameter.
int TwitterConnect::del(const QString& path)
{
    TwLogger logger(Q_FUNC_INFO);
    QMap<QString, QString> params;
    params.insert(QStringLiteral("method"), QStringLiteral("delete"));
    return d->makeRequest(d->restUrl(path), TwitterConnectPrivate::HttpPost, params);
}

// Only the first image in key order is sent, and an empty map fails with -1. The "image" parameter
// supplies the file name and is removed from the query. An unrecognised type is logged but still
// sent.
int TwitterConnect::post_image(const QString& path, const QMap<QString, QString>& params,
    const QMap<QString, QByteArray>& images)
{
    TwLogger logger(Q_FUNC_INFO);
    if (images.isEmpty()) {
        if (TwLogger::s_logLevel > 2)
            logger.logWarning(QStringLiteral("No image to post"));
        return d->failToIssue();
    }
    const QByteArray image = images.first();
    bool recognised = true;
    const QByteArray type = MultipartBody::detectImageType(image, &recognised);
    if (!recognised)
        logger.logWarning(QStringLiteral("Could not resolve image type for posted image"));

    const QString imageKey = QStringLiteral("image");
    const QString fileName = params.contains(imageKey) ? params.value(imageKey) : QString();
    const QByteArray body = MultipartBody::imageBody(image, type, fileName);
    // The body holds the status text and the picture: its length is enough to follow an upload.
    if (TwLogger::s_logLevel > 3)
        qCDebug(TwLogger::category) << QString::fromLatin1(type) << "pic length:" << image.size()
                                    << ", body length:" << body.size();

    QMap<QString, QString> query = params;
    query.remove(imageKey);
    TwitterConnectPrivate::KnownHeaders headers;
    headers.insert(QNetworkRequest::ContentTypeHeader,
        MultipartBody::contentType(MultipartBody::boundaryOf(body)));
    return d->makeRequest(
        d->restUrl(path), TwitterConnectPrivate::HttpPost, query, body, headers, false);
}

int TwitterConnect::postStatusWithMedia(
    const QString& url, QMap<QString, QString> params, const QMap<QString, QByteArray>& images)
{
    TwLogger logger(Q_FUNC_INFO);
    // status, place_id and in_reply_to_status_id move from the query into the multipart body; any
    // other parameters stay in the query.
    const QString status = params.take(QStringLiteral("status"));
    const QString placeId = params.take(QStringLiteral("place_id"));
    const QString inReplyTo = params.take(QStringLiteral("in_reply_to_status_id"));
    const QByteArray body = MultipartBody::statusBody(status, placeId, inReplyTo, images);

    TwitterConnectPrivate::KnownHeaders headers;
    headers.insert(QNetworkRequest::ContentTypeHeader,
        MultipartBody::contentType(MultipartBody::boundaryOf(body)));
    // The body never enters the signature, and neither do these query parameters.
    return d->makeRequest(QUrl(url), TwitterConnectPrivate::HttpPost, params, body, headers, true);
}

int TwitterConnect::getPublicStream(
    Tw::TwitterConnect::PublicStream stream, QMap<QString, QString> params)
{
    TwLogger logger(Q_FUNC_INFO);
    return d->makePublicStreamRequest(stream, params);
}

void TwitterConnect::stopPublicStream(Tw::TwitterConnect::PublicStream stream)
{
    TwLogger logger(Q_FUNC_INFO);
    StreamChannel* channel = d->channel(stream);
    channel->forgetWarning();
    channel->stop();
}

int TwitterConnect::getUserStream(QMap<QString, QString> params)
{
    TwLogger logger(Q_FUNC_INFO);
    return d->makeUserStreamRequest(params);
}

void TwitterConnect::stopUserStream()
{
    TwLogger logger(Q_FUNC_INFO);
    // Stopped on purpose: the next stream's end is news again.
    d->userStream->forgetWarning();
    d->userStream->stop();
}

// Stored unclamped and pushed to all three channels at once.
void TwitterConnect::setStreamTimeout(int milliseconds)
{
    TwLogger logger(Q_FUNC_INFO);
    d->streamTimeout = milliseconds;
    for (StreamChannel* channel : { d->userStream, d->filterStream, d->sampleStream })
        channel->setTimeout(milliseconds);
}

int TwitterConnect::streamTimeout() const
{
    return d->streamTimeout;
}

void TwitterConnect::setRequestTimeout(int milliseconds)
{
    // Negative values become 0, which turns the timer off; watch reads the value when it arms, so
    // only later requests are affected.
    d->requestTimeout = qMax(0, milliseconds);
}

int TwitterConnect::requestTimeout() const
{
    return d->requestTimeout;
}

// Returns false during shutdown, for ids out of range, for finished requests (a null slot with no
// timer) and for stream replies. Otherwise it emits error with OperationCanceledError under that
// id and returns true.
bool TwitterConnect::cancel(int id)
{
    TwLogger logger(Q_FUNC_INFO);
    if (d->shuttingDown || id < 0 || id >= d->replies.size())
        return false;
    // Streams end through their own stop calls, never as a cancelled query.
    const bool waiting = d->waiting.contains(id);
    if (!waiting && (!d->replies.at(id) || d->channelOf(d->replies.at(id))))
        return false;
    TwitterError err;
    err.setReplyErrorCode(QNetworkReply::OperationCanceledError);
    err.setTwitterErrorString(QStringLiteral("Cancelled"));
    err.setReplyErrorString(QStringLiteral("Cancelled"));
    if (!waiting) {
        d->finishEarly(d->replies.at(id), err);
        return true;
    }
    // Not sent yet: nothing to abort, the request only stops waiting.
    delete d->waiting.take(id);
    d->outgoing.remove(id);
    d->lastError = err;
    emit error(err, id);
    return true;
}

qint64 TwitterConnect::clockOffset() const
{
    return d->clockOffset;
}

void TwitterConnect::setBearerToken(const QString& token)
{
    // Read when each request is issued, and used only where no OAuth header applies.
    d->bearerToken = token;
}

QString TwitterConnect::bearerToken() const
{
    return d->bearerToken;
}

void TwitterConnect::setClockOffset(qint64 seconds)
{
    // A later Date header from the service overwrites this value.
    d->clockOffset = seconds;
    if (d->oauth)
        d->oauth->setClockOffset(seconds);
}

TwitterError TwitterConnect::lastError() const
{
    return d->lastError;
}

QVariantMap TwitterConnect::rateLimit(const QString& resource) const
{
    const RateLimitTable::Window window = d->limits.window(resource);
    // An unknown or invalid window gives an empty map rather than a map of default values.
    return window.isValid() ? window.toMap() : QVariantMap();
}

QVariantMap TwitterConnect::rateLimits() const
{
    return d->limits.toMap();
}

void TwitterConnect::setWaitOnRateLimit(bool on)
{
    // Governs both holding requests before they are sent and the single retry after a 429.
    d->waitOnRateLimit = on;
}

bool TwitterConnect::waitOnRateLimit() const
{
    return d->waitOnRateLimit;
}

void TwitterConnect::setRetryCount(int count)
{
    // Negative counts are clamped to 0, which turns off retries of transient failures.
    d->retryCount = qMax(0, count);
}

int TwitterConnect::retryCount() const
{
    return d->retryCount;
}

void TwitterConnect::setProxy(const QNetworkProxy& proxy)
{
    // Does nothing without a manager.
    if (d->manager)
        d->manager->setProxy(proxy);
}

QNetworkProxy TwitterConnect::proxy() const
{
    return d->manager ? d->manager->proxy() : QNetworkProxy(QNetworkProxy::DefaultProxy);
}

void TwitterConnect::onFinished()
{
    TwLogger logger(Q_FUNC_INFO);
    if (d->shuttingDown)
        return;
    QNetworkReply* reply = qobject_cast<QNetworkReply*>(sender());
    const int id = d->replyId(reply);
    // An id of -1 means onError, a timeout or cancel has already taken this reply.
    if (id < 0) {
        if (TwLogger::s_logLevel > 3)
            logger.logDebug(QStringLiteral("Already handled in error."));
        return;
    }
    if (TwLogger::s_logLevel > 3)
        logger.logDebug(QStringLiteral("Request finished, ID: %1").arg(id));
    d->noteServiceClock(reply);
    // The transport itself was destroyed by a receiver; nothing else may run.
    if (!d->noteLimits(reply))
        return;
    d->removeReply(reply);
    d->outgoing.remove(id);
    // Deleted when control returns to the event loop, so receivers read it during the
    // emission; nothing here touches the reply or this object after it (a receiver may
    // destroy the transport).
    reply->deleteLater();
    emit response(reply, id);
}

void TwitterConnect::onError(QNetworkReply::NetworkError err)
{
    TwLogger logger(Q_FUNC_INFO);
    if (d->shuttingDown)
        return;
    // The sender check lets a direct call without a reply return quietly.
    QNetworkReply* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        return;
    if (TwLogger::s_logLevel > 2)
        logger.logWarning(QStringLiteral("Encountered an error: %1").arg(reply->errorString()));
    // The order matters: the clock offset is learned first, so the timestamp resend that follows
    // is signed with the corrected time.
    d->noteServiceClock(reply);
    if (!d->noteLimits(reply))
        return;
    if (d->resendAfterClockRefusal(reply))
        return;

    TwitterError record;
    record.setReplyErrorCode(err);
    record.setHttpStatus(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
    if (d->sendAgainLater(reply, &record))
        return;
    // Read only now, after the resend and retry paths have declined, because
    // resendAfterClockRefusal merely peeked at the body.
    const QString body = QString::fromUtf8(reply->readAll());
    record.setTwitterErrorString(body.isEmpty() ? reply->errorString() : body);
    record.setTwitterErrorHeaders(rawHeaders(reply));
    d->lastError = record;

    const int id = d->replyId(reply);
    // The id is read again here, after sendAgainLater has declined.
    d->outgoing.remove(id);
    if (TwLogger::s_logLevel > 3)
        logger.logDebug(QStringLiteral("Request error, ID: %1").arg(id));
    d->removeReply(reply);
    reply->deleteLater();
    // A reply reported already has no id any more; it must not be reported twice.
    if (id >= 0)
        emit error(record, id);
}

void TwitterConnect::onSslErrors(QList<QSslError> errors)
{
    // Not connected by the transport: TLS problems surface as ordinary request errors.
    // Trust for a private service is added through QUILLNEST_CA_CERTIFICATES instead.
    TwLogger logger(Q_FUNC_INFO);
    Q_UNUSED(errors)
    QNetworkReply* reply = qobject_cast<QNetworkReply*>(sender());
    // Ignores the errors only for a sending reply while not shutting down.
    if (reply && !d->shuttingDown)
        reply->ignoreSslErrors();
}

// The stream reply's readyRead drives reading (see makeUserStreamRequest); this slot reads
// whatever its sending reply holds, for connections made to progress notifications.
void TwitterConnect::onStreamDownload(qint64 bytesReceived, qint64 bytesTotal)
{
    TwLogger logger(Q_FUNC_INFO);
    Q_UNUSED(bytesReceived)
    Q_UNUSED(bytesTotal)
    QNetworkReply* reply = qobject_cast<QNetworkReply*>(sender());
    // A reply no longer held by any channel is ignored.
    if (StreamChannel* channel = d->channelOf(reply))
        channel->read(reply);
}

void TwitterConnect::onStreamFinished()
{
    TwLogger logger(Q_FUNC_INFO);
    QNetworkReply* reply = qobject_cast<QNetworkReply*>(sender());
    // Passes a stream's end to the channel that owns the reply; other senders are ignored.
    if (StreamChannel* channel = d->channelOf(reply))
        channel->onFinished(reply);
}

void TwitterConnect::onStreamError(QNetworkReply::NetworkError err)
{
    TwLogger logger(Q_FUNC_INFO);
    Q_UNUSED(err) // the record keeps code 0; its status and texts say what happened
    QNetworkReply* reply = qobject_cast<QNetworkReply*>(sender());
    // The channel builds its own record from the reply.
    if (StreamChannel* channel = d->channelOf(reply))
        channel->onError(reply);
}

} // namespace Tw
