#include "localservice.h"
#include "localservice_p.h"

#include "discoveryresources.h"
#include "hostilebodies.h"
#include "httpconnection.h"
#include "jsonwriter.h"
#include "mediaresources.h"
#include "publicstreams.h"
#include "servicemodel.h"
#include "statusresources.h"
#include "tlsserver.h"
#include "uploadresources.h"
#include "userresources.h"
#include "userstreamhub.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtNetwork/QSslSocket>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

namespace {

const char userStreamPath[] = "/1.1/user.json";
// Without its terminator this prefix is 5 characters. route() cuts that many off, so
// "/1.1/statuses/show.json" gives the resource "statuses/show.json".
const char restPrefix[] = "/1.1/";
// A client resends an unanswered request at once; later identical requests are new ones.
const qint64 dropRetryWindowMs = 3000;

// The verifier knows the single consumer key pair plus the token and secret of every seeded
// account.
OAuthVerifier::Credentials seededCredentials()
{
    OAuthVerifier::Credentials c;
    c.consumerKey = LocalService::consumerKey();
    c.consumerSecret = LocalService::consumerSecret();
    for (const ServiceModel::Account& a : ServiceModel::seededAccounts())
        c.tokens.insert(a.accessToken, a.accessTokenSecret);
    return c;
}

QString decodeQueryPart(QByteArray bytes)
{
    // Plus signs become spaces before percent-decoding, so an encoded "%2B" survives as a literal
    // '+'. For example, "a+b%2B" decodes to "a b+".
    bytes.replace('+', ' ');
    return QUrl::fromPercentEncoding(bytes);
}

} // namespace

// --- Request ------------------------------------------------------------------------------

QString LocalService::Request::queryItem(const QString& name) const
{
    // Names are compared after decoding, and the first match wins. A missing item and an empty
    // value both give an empty string; hasQueryItem() tells the two apart.
    for (const auto& item : encodedQueryItems) {
        if (decodeQueryPart(item.first) == name)
            return decodeQueryPart(item.second);
    }
    return {};
}

bool LocalService::Request::hasQueryItem(const QString& name) const
{
    for (const auto& item : encodedQueryItems) {
        if (decodeQueryPart(item.first) == name)
            return true;
    }
    return false;
}

// --- private half -------------------------------------------------------------------------

LocalServicePrivate::LocalServicePrivate(LocalService* owner)
    : q(owner)
    , verifier(seededCredentials())
{
    model = new ServiceModel(this);
    streams = new UserStreamHub(this);
    signIn.reset(new SignInResources(model, &verifier));
    // route() tries the handlers in this order and the first one that handles a request wins.
    // MediaResources only ever sees media paths.
    handlers.emplace_back(new MediaResources);
    handlers.emplace_back(new StatusResources);
    handlers.emplace_back(new UserResources);
    handlers.emplace_back(new DiscoveryResources);
    handlers.emplace_back(new UploadResources);
    // The default reset time reported in X-RateLimit-Reset is fifteen minutes after construction.
    rateReset = QDateTime::currentSecsSinceEpoch() + 900;
    trace = qEnvironmentVariableIsSet("QUILLNEST_SERVICE_TRACE");
    clock.start();
    connect(model, &ServiceModel::streamMessage, this, &LocalServicePrivate::onModelMessage);
    connect(streams, &UserStreamHub::opened, q, &LocalService::streamOpened);
    connect(streams, &UserStreamHub::closed, q, &LocalService::streamClosed);
    publicStreams = new PublicStreams(this);
}

LocalServicePrivate::~LocalServicePrivate() = default;

void LocalServicePrivate::onNewConnection(QTcpServer* server, bool isHttps)
{
    // The loop drains every pending socket, since one newConnection signal can stand for several
    // connections.
    while (server->hasPendingConnections()) {
        QTcpSocket* socket = server->nextPendingConnection();
        auto* connection = new HttpConnection(socket, isHttps, this);
        // The callable runs standardHeaders() each time it is invoked, so Date and the rate-limit
        // figures reflect the values at that moment.
        connection->setExtraHeaders([this] {
            QByteArray lines;
            for (const auto& h : standardHeaders())
                lines += h.first + ": " + h.second + "\r\n";
            return lines;
        });
        connections.append(connection);
        connect(connection, &HttpConnection::requestReady, this, &LocalServicePrivate::onRequest);
        connect(connection, &HttpConnection::closed, this, [this](HttpConnection* c) {
            connections.removeAll(c);
            // Entries that have already become null are pruned at the same time.
            connections.removeAll(nullptr);
        });
    }
}

QList<QPair<QByteArray, QByteArray>> LocalServicePrivate::standardHeaders() const
{
    // The Date header follows the test clock offset. A fixed English locale keeps the day and
    // month names independent of the system locale.
    const QDateTime now = QDateTime::currentDateTimeUtc().addSecs(clockOffset);
    const QByteArray date = QLocale(QLocale::English, QLocale::UnitedStates)
                                .toString(now, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss"))
                                .toLatin1()
        + " GMT";
    return { { "Date", date }, { "X-RateLimit-Limit", QByteArray::number(rateLimit) },
        { "X-RateLimit-Remaining", QByteArray::number(rateRemaining) },
        { "X-RateLimit-Reset", QByteArray::number(rateReset) },
        { "Server", "quillnest-localservice" } };
}

void LocalServicePrivate::parseMultipart(LocalService::Request* request)
{
    const QByteArray type = request->headers.value("content-type");
    if (!type.startsWith("multipart/form-data"))
        return;
    // The boundary may be quoted or bare and ends at a quote or a ';'.
    static const QRegularExpression boundaryPattern(QStringLiteral("boundary=\"?([^\";]+)\"?"));
    const auto m = boundaryPattern.match(QString::fromLatin1(type));
    if (!m.hasMatch())
        return;
    const QByteArray delimiter = "--" + m.captured(1).toLatin1();
    const QByteArray& body = request->body;
    int pos = body.indexOf(delimiter);
    // Each pass starts at a delimiter. A following "--" marks the closing delimiter, and the part
    // headers end at the first blank line. The data runs up to the CRLF that comes before the next
    // delimiter, and pos = next + 2 lands on that delimiter. A part without a header end or a
    // following delimiter stops the walk, but the parts already found are kept.
    while (pos >= 0) {
        pos += delimiter.size();
        if (body.mid(pos, 2) == "--")
            break;
        if (body.mid(pos, 2) == "\r\n")
            pos += 2;
        const int headEnd = body.indexOf("\r\n\r\n", pos);
        if (headEnd < 0)
            break;
        int next = body.indexOf("\r\n" + delimiter, headEnd + 4);
        if (next < 0)
            break;
        LocalService::Request::Part part;
        const QByteArray head = body.mid(pos, headEnd - pos);
        static const QRegularExpression name(QStringLiteral("\\bname=\"([^\"]*)\""));
        static const QRegularExpression file(QStringLiteral("\\bfilename=\"([^\"]*)\""));
        static const QRegularExpression ctype(QStringLiteral("(?i)content-type:\\s*([^\\r\\n]+)"));
        const QString headText = QString::fromUtf8(head);
        part.name = name.match(headText).captured(1).toUtf8();
        part.fileName = file.match(headText).captured(1).toUtf8();
        part.contentType = ctype.match(headText).captured(1).trimmed().toUtf8();
        part.data = body.mid(headEnd + 4, next - headEnd - 4);
        request->parts.append(part);
        pos = next + 2;
        pos = body.indexOf(delimiter, pos);
    }
}

// Builds the base URL a client would have signed. The port is dropped and the query stays out,
// since query items are passed to the verifier separately.
QUrl LocalServicePrivate::signedUrl(const LocalService::Request& request)
{
    const QByteArray host = request.headers.value("host", "127.0.0.1");
    const int colon = host.lastIndexOf(':');
    const QString hostName
        = QString::fromLatin1(colon > 0 && !host.endsWith(']') ? host.left(colon) : host);
    QUrl url;
    url.setScheme(request.https ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(hostName);
    url.setPath(QUrl::fromPercentEncoding(request.path));
    return url;
}

void LocalServicePrivate::verify(LocalService::Request* request)
{
    // For multipart bodies the body fields are not among the signed parameters; the verifier is
    // only told about multipart.
    const bool multipart = request->headers.value("content-type").startsWith("multipart/form-data");

    // The sign-in resources check their own signatures (request tokens, no token at all).
    if (request->headers.contains("authorization") && !SignInResources::isSignInPath(request->path)
        && !SignInResources::isBearer(request->headers.value("authorization"))) {
        const QUrl url = signedUrl(*request);
        // Parameters of a form-encoded body are signed like query items.
        QList<QPair<QByteArray, QByteArray>> signedItems = request->encodedQueryItems;
        signedItems += formItems(*request);
        const OAuthVerifier::Result r = verifier.verify(
            request->headers.value("authorization"), request->method, url, signedItems, multipart);
        request->signatureValid = r.valid;
        request->signatureProblem = r.reason;
    }
    // This check runs independently of the one above, so a request can carry both signatures. The
    // echo result only replaces signatureProblem when the main signature is not valid.
    if (request->headers.contains("x-verify-credentials-authorization")) {
        // An echo request is signed as a GET of the verify-credentials URL it names, without
        // query; that URL's port is ignored like any other.
        const QUrl provider(QString::fromLatin1(request->headers.value("x-auth-service-provider")));
        if (provider.isValid()
            && provider.path() == QLatin1String("/1.1/account/verify_credentials.json")) {
            const OAuthVerifier::Result r
                = verifier.verify(request->headers.value("x-verify-credentials-authorization"),
                    "GET", provider, {}, false);
            request->echoSignatureValid = r.valid;
            if (!request->signatureValid)
                request->signatureProblem = r.reason;
        }
    }
}

QList<QPair<QByteArray, QByteArray>> LocalServicePrivate::formItems(
    const LocalService::Request& request)
{
    QList<QPair<QByteArray, QByteArray>> items;
    if (!request.headers.value("content-type").startsWith("application/x-www-form-urlencoded"))
        return items;
    // Empty segments such as the one in "a=1&&b" are skipped. "flag" without '=' becomes ("flag",
    // ""), and values stay percent-encoded, as the signature base requires.
    for (const QByteArray& part : request.body.split('&')) {
        if (part.isEmpty())
            continue;
        const int eq = part.indexOf('=');
        items.append(
            eq < 0 ? qMakePair(part, QByteArray()) : qMakePair(part.left(eq), part.mid(eq + 1)));
    }
    return items;
}

QByteArray LocalServicePrivate::requestKey(const LocalService::Request& r)
{
    // The key identifies an exact resend: method, path, raw query, both authorization headers and
    // the body's SHA-1. A request signed again with a fresh nonce or timestamp gives a different
    // key.
    return r.method + ' ' + r.path + '?' + r.rawQuery + '\n' + r.headers.value("authorization")
        + '\n' + r.headers.value("x-verify-credentials-authorization") + '\n'
        + QCryptographicHash::hash(r.body, QCryptographicHash::Sha1);
}

bool LocalServicePrivate::isDroppedRetry(const LocalService::Request& request)
{
    const qint64 now = clock.elapsed();
    const QByteArray key = requestKey(request);
    // Entries older than the window are pruned while scanning, and removeAt(i--) keeps the index
    // on the next entry. A matching entry stays, so every resend within the window is dropped, not
    // just the first.
    for (int i = 0; i < dropped.size(); ++i) {
        if (now - dropped.at(i).second > dropRetryWindowMs) {
            dropped.removeAt(i--);
            continue;
        }
        if (dropped.at(i).first == key)
            return true;
    }
    return false;
}

// Only the first queued fault of that path and kind is removed, so each fault affects one request.
// Queuing the same fault several times affects that many requests.
bool LocalServicePrivate::takeFault(
    const QByteArray& path, PendingFault::Kind kind, PendingFault* out)
{
    for (int i = 0; i < faults.size(); ++i) {
        if (faults.at(i).path == path && faults.at(i).kind == kind) {
            *out = faults.takeAt(i);
            return true;
        }
    }
    return false;
}

bool LocalServicePrivate::takeAnswerFault(const QByteArray& path, PendingFault* out)
{
    for (int i = 0; i < faults.size(); ++i) {
        // Any kind except Delay matches here, so a single request can be both delayed and answered
        // with a fault.
        if (faults.at(i).path == path && faults.at(i).kind != PendingFault::Delay) {
            *out = faults.takeAt(i);
            return true;
        }
    }
    return false;
}

void LocalServicePrivate::onRequest(HttpConnection* connection, LocalService::Request request)
{
    parseMultipart(&request);
    // The retry check comes before verification, so a dropped retry keeps its default signature
    // flags. It is still logged and emitted before its connection is aborted.
    const bool retry = isDroppedRetry(request);
    if (!retry)
        verify(&request);
    log.append(request);
    if (trace) {
        qInfo().noquote() << QStringLiteral("%1 %2%3%4 signed=%5")
                                 .arg(QString::fromLatin1(request.method),
                                     QString::fromLatin1(request.path),
                                     request.rawQuery.isEmpty() ? QString() : QStringLiteral("?"),
                                     QString::fromLatin1(request.rawQuery),
                                     request.signatureValid || request.echoSignatureValid
                                         ? QStringLiteral("yes")
                                         : QStringLiteral("no"));
        for (auto it = request.headers.begin(); it != request.headers.end(); ++it)
            qInfo().noquote() << "    " << it.key() << ": " << it.value();
    }
    emit q->requestReceived(request);

    if (retry) {
        connection->abort();
        return;
    }
    PendingFault delay;
    const bool delayed = takeFault(request.path, PendingFault::Delay, &delay);
    PendingFault fault;
    const bool hasFault = takeAnswerFault(request.path, &fault);
    // The guard lets answer() return quietly if the connection is deleted while a delay runs. The
    // lambda captures its own copy of the request.
    QPointer<HttpConnection> guard(connection);
    if (delayed) {
        QTimer::singleShot(delay.ms, this,
            [this, guard, request, fault, hasFault] { answer(guard, request, fault, hasFault); });
    } else {
        answer(guard, request, fault, hasFault);
    }
}

void LocalServicePrivate::answer(QPointer<HttpConnection> connection,
    const LocalService::Request& request, const PendingFault& fault, bool hasFault)
{
    // Requests that hit a fault bypass the rate-limit counters; only the normal path below counts
    // a call.
    if (!connection || !connection->isOpen())
        return;
    if (hasFault) {
        switch (fault.kind) {
        case PendingFault::Hang:
            return; // accepted and read, never answered; stop() closes it
        case PendingFault::Hold:
            // Held requests wait until releaseHeld() answers them.
            held.append({ connection, request });
            return;
        case PendingFault::Drop:
            // Recording the key makes isDroppedRetry() abort an identical resend that arrives
            // within the retry window.
            dropped.append({ requestKey(request), clock.elapsed() });
            connection->abort();
            return;
        case PendingFault::Fail: {
            HttpResponse r = HttpResponse::bytes(fault.body, fault.contentType, fault.status);
            r.headers = fault.headers;
            send(connection, r);
            return;
        }
        case PendingFault::Redirect:
            send(connection, HttpResponse::redirect(fault.status, fault.body));
            return;
        case PendingFault::Raw:
            send(connection, HttpResponse::bytes(fault.body, fault.contentType));
            return;
        case PendingFault::Hostile: {
            const HttpResponse r = HostileBodies::make(fault.hostile);
            send(connection, r,
                fault.hostile == LocalService::HostileBody::CutMidBody ? r.body.size() / 2 : -1);
            return;
        }
        case PendingFault::CutBody: {
            bool handedOver = false;
            HttpResponse r = route(connection, request, &handedOver);
            if (handedOver)
                return;
            // The body is padded when it is shorter than 2 bytes, since half of 0 or 1 is 0 and
            // the cut would send no body at all.
            if (r.body.size() < 2)
                r.body = "{\"padding\":\"a body long enough to be cut in two\"}";
            send(connection, r, r.body.size() / 2);
            return;
        }
        case PendingFault::Delay:
            break;
        }
    }
    // Fixed redirects apply on every request until they are cleared, and they come before rate
    // counting.
    const auto redirect = redirects.find(request.path);
    if (redirect != redirects.end()) {
        send(connection, HttpResponse::redirect(redirect->first, redirect->second));
        return;
    }
    QList<QPair<QByteArray, QByteArray>> limitHeaders;
    if (!countCall(connection, request, &limitHeaders))
        return;
    bool handedOver = false;
    HttpResponse r = route(connection, request, &handedOver);
    if (handedOver)
        return;
    r.headers += limitHeaders;
    send(connection, r);
}

qint64 LocalServicePrivate::serviceNow() const
{
    return QDateTime::currentSecsSinceEpoch() + clockOffset;
}

QString LocalServicePrivate::accountOf(const LocalService::Request& request)
{
    const QByteArray header = request.headers.value("authorization");
    // All bearer requests share the single "app" bucket. Other requests are counted under their
    // oauth_token.
    if (SignInResources::isBearer(header))
        return QStringLiteral("app");
    return OAuthVerifier::parseHeader(header).value(QStringLiteral("oauth_token"));
}

// Returns false when it has already answered, either with a 429 or with the rate-limit status.
// Even an allowed call gets the window headers for the caller to attach.
bool LocalServicePrivate::countCall(HttpConnection* connection,
    const LocalService::Request& request, QList<QPair<QByteArray, QByteArray>>* headers)
{
    if (!endpointLimitsOn)
        return true;
    const QString resource = EndpointLimits::resourceOf(request.method, request.path);
    if (resource.isEmpty())
        return true;
    const QString account = accountOf(request);
    const qint64 now = serviceNow();
    EndpointLimits::Window window;
    const bool allowed = endpointLimits.take(account, resource, now, &window);
    *headers = EndpointLimits::headers(window);
    if (!allowed) {
        HttpResponse refusal = HttpResponse::error(429, 88, QStringLiteral("Rate limit exceeded"));
        refusal.headers = *headers;
        send(connection, refusal);
        return false;
    }
    if (resource == QLatin1String("/application/rate_limit_status")) {
        // The live windows of this account, in place of the fixed table.
        const QStringList families = request.queryItem(QStringLiteral("resources"))
                                         .split(QLatin1Char(','), Qt::SkipEmptyParts);
        HttpResponse r = HttpResponse::json(
            QJsonObject { { QStringLiteral("rate_limit_context"),
                              QJsonObject { { QStringLiteral("access_token"), account } } },
                { QStringLiteral("resources"), endpointLimits.status(account, now, families) } });
        r.headers = *headers;
        send(connection, r);
        return false;
    }
    return true;
}

// A non-negative cutAt sends only that many body bytes and then closes, so the client sees a
// truncated body. The head is produced from the full response before the body is trimmed.
void LocalServicePrivate::send(HttpConnection* connection, const HttpResponse& response, int cutAt)
{
    HttpResponse r = response;
    if (cutAt >= 0)
        r.closeAfter = true;
    connection->write(r.head(standardHeaders()));
    connection->write(cutAt >= 0 ? r.body.left(cutAt) : r.body);
    if (r.closeAfter) {
        connection->closeGracefully();
        return;
    }
    connection->finish();
}

// Reports what the service saw: raw, still-encoded query items, header values, part metadata with
// lengths but no data, and the body's SHA-1 in hex.
HttpResponse LocalServicePrivate::echo(const LocalService::Request& request) const
{
    QJsonArray query;
    for (const auto& item : request.encodedQueryItems)
        query.append(
            QJsonArray { QString::fromLatin1(item.first), QString::fromLatin1(item.second) });
    QJsonObject headers;
    for (auto it = request.headers.begin(); it != request.headers.end(); ++it)
        headers.insert(QString::fromLatin1(it.key()), QString::fromLatin1(it.value()));
    QJsonArray parts;
    for (const auto& part : request.parts) {
        parts.append(QJsonObject { { QStringLiteral("name"), QString::fromUtf8(part.name) },
            { QStringLiteral("filename"), QString::fromUtf8(part.fileName) },
            { QStringLiteral("content_type"), QString::fromUtf8(part.contentType) },
            { QStringLiteral("length"), part.data.size() } });
    }
    return HttpResponse::json(QJsonObject {
        { QStringLiteral("method"), QString::fromLatin1(request.method) },
        { QStringLiteral("path"), QString::fromLatin1(request.path) },
        { QStringLiteral("raw_query"), QString::fromLatin1(request.rawQuery) },
        { QStringLiteral("query"), query },
        { QStringLiteral("headers"), headers },
        { QStringLiteral("body_length"), request.body.size() },
        { QStringLiteral("body_sha1"),
            QString::fromLatin1(
                QCryptographicHash::hash(request.body, QCryptographicHash::Sha1).toHex()) },
        { QStringLiteral("parts"), parts },
        { QStringLiteral("signature_valid"), request.signatureValid },
        { QStringLiteral("echo_signature_valid"), request.echoSignatureValid },
        { QStringLiteral("https"), request.https },
    });
}

// The order of checks matters. Echo and sign-in paths need no account. A bearer token must pass
// refuseAppOnly(), and a valid user or echo signature selects the viewer. handedOver tells the
// caller that a stream now owns the connection and no response should be sent.
HttpResponse LocalServicePrivate::route(
    HttpConnection* connection, const LocalService::Request& request, bool* handedOver)
{
    *handedOver = false;
    const QByteArray& path = request.path;
    if (path == "/echo" || path.startsWith("/echo/"))
        return echo(request);

    if (SignInResources::isSignInPath(path))
        return signIn->handle(request, signedUrl(request));

    QString viewer;
    const bool appOnly = SignInResources::isBearer(request.headers.value("authorization"));
    if (appOnly) {
        const HttpResponse refusal = refuseAppOnly(
            request, QUrl::fromPercentEncoding(path.mid(int(sizeof(restPrefix)) - 1)));
        if (refusal.status != 0)
            return refusal;
    } else if (request.signatureValid || request.echoSignatureValid) {
        const QByteArray header = request.signatureValid
            ? request.headers.value("authorization")
            : request.headers.value("x-verify-credentials-authorization");
        viewer = model->userForToken(
            OAuthVerifier::parseHeader(header).value(QStringLiteral("oauth_token")));
    }
    const bool media = MediaResources::isMediaPath(path);
    // An unsigned, non-media request is refused when verifySignatures is on. Otherwise it runs as
    // the first seeded account.
    if (viewer.isEmpty() && !media && !appOnly) {
        if (verifySignatures)
            return request.signatureProblem == QLatin1String("timestamp out of bounds")
                ? HttpResponse::error(401, 135, QStringLiteral("Timestamp out of bounds."))
                : HttpResponse::badAuthentication();
        viewer = ServiceModel::seededAccounts().first().userId;
    }

    if (path == userStreamPath) {
        if (request.method != "GET")
            return HttpResponse::notFound();
        *handedOver = true;
        openStream(connection, request);
        return {};
    }

    QMap<QString, QString> args;
    // Query items come before form items, and only the first occurrence of each decoded name is
    // kept.
    for (const auto& item : request.encodedQueryItems + formItems(request)) {
        const QString key = decodeQueryPart(item.first);
        if (!args.contains(key))
            args.insert(key, decodeQueryPart(item.second));
    }
    if (PublicStreams::isPublicStreamPath(path))
        return publicStreams->open(connection, request, args, streamHead(), handedOver);
    RequestContext context { request, model, viewer, QString(), args };
    if (path.startsWith(restPrefix))
        context.resource = QUrl::fromPercentEncoding(path.mid(int(sizeof(restPrefix)) - 1));
    HttpResponse response;
    for (const auto& handler : handlers) {
        // Media paths go only to MediaResources, and every other path skips it.
        if (media != (dynamic_cast<MediaResources*>(handler.get()) != nullptr))
            continue;
        // A non-media path outside "/1.1/" has no resource and ends as 404.
        if (!media && context.resource.isEmpty())
            break;
        if (handler->handle(context, &response))
            return response;
    }
    return HttpResponse::notFound();
}

HttpResponse LocalServicePrivate::refuseAppOnly(
    const LocalService::Request& request, const QString& resource) const
{
    if (!signIn->isValidBearer(request.headers.value("authorization")))
        return HttpResponse::error(401, 89, QStringLiteral("Invalid or expired token."));
    if (!request.path.startsWith(restPrefix) || !SignInResources::allowsAppOnly(resource))
        return HttpResponse::error(
            403, 220, QStringLiteral("Your credentials do not allow access to this resource."));
    // Status 0 is the signal to route() that the bearer may go on.
    HttpResponse goOn;
    goOn.status = 0;
    return goOn;
}

void LocalServicePrivate::openStream(
    HttpConnection* connection, const LocalService::Request& request)
{
    // The viewer is read only from the authorization header; without a known token the stream
    // belongs to the first seeded account.
    const QString viewer
        = model->userForToken(OAuthVerifier::parseHeader(request.headers.value("authorization"))
                                  .value(QStringLiteral("oauth_token")));
    const QString user = viewer.isEmpty() ? ServiceModel::seededAccounts().first().userId : viewer;
    const QByteArray head = streamHead();
    QJsonArray friends;
    for (const QString& id : model->friends(user))
        friends.append(JsonWriter::integer(id));
    const QByteArray first
        = JsonWriter::write(QJsonObject { { QStringLiteral("friends"), friends } });
    const bool lengthDelimited
        = request.queryItem(QStringLiteral("delimited")) == QLatin1String("length");
    streams->open(connection, user, lengthDelimited, head, first);
}

// Each call rebuilds the head, so the Date and rate-limit headers are current. Chunked encoding
// with Connection: close suits a body with no set end.
QByteArray LocalServicePrivate::streamHead() const
{
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                      "Transfer-Encoding: chunked\r\nConnection: close\r\n";
    for (const auto& h : standardHeaders())
        head += h.first + ": " + h.second + "\r\n";
    return head + "\r\n";
}

void LocalServicePrivate::onModelMessage(const QJsonObject& message, const QStringList& audience)
{
    publicStreams->onModelMessage(message);
    // The message is serialized once in Raw mode and the same bytes go to each user in the
    // audience.
    const QByteArray json = JsonWriter::write(message, JsonWriter::Text::Raw);
    for (const QString& user : audience)
        streams->sendMessage(json, user);
}

// --- public half --------------------------------------------------------------------------

LocalService::LocalService(QObject* parent)
    : QObject(parent)
    , d(new LocalServicePrivate(this))
{
    // Registering the type lets Request travel through queued signal connections.
    qRegisterMetaType<LocalService::Request>();
}

LocalService::~LocalService()
{
    // The listeners and connections are closed before the private half they call back into is
    // deleted.
    stop();
    delete d;
}

bool LocalService::start(quint16 httpPort, quint16 httpsPort)
{
    // Calling stop() first lets start() be called again on a running service. Port 0 lets the
    // system choose a free port.
    stop();
    d->error.clear();
    QFile certFile(caCertificatesPath());
    QFile keyFile(LocalServicePrivate::resourcePath(QStringLiteral(LOCALSERVICE_KEY_PATH)));
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
        d->error = QStringLiteral("Cannot read the TLS certificate or key (%1, %2)")
                       .arg(certFile.fileName(), keyFile.fileName());
        return false;
    }
    const QSslCertificate certificate(&certFile, QSsl::Pem);
    const QSslKey key(&keyFile, QSsl::Rsa, QSsl::Pem);
    if (certificate.isNull() || key.isNull()) {
        d->error = QStringLiteral("The TLS certificate or key is not valid PEM");
        return false;
    }
    if (!QSslSocket::supportsSsl()) {
        d->error = QStringLiteral("TLS is not available in this Qt build");
        return false;
    }
    d->http.reset(new QTcpServer);
    d->https.reset(new TlsServer);
    d->https->setIdentity(certificate, key);
    QTcpServer* plain = d->http.get();
    QTcpServer* secure = d->https.get();
    connect(
        plain, &QTcpServer::newConnection, d, [this, plain] { d->onNewConnection(plain, false); });
    connect(secure, &QTcpServer::newConnection, d,
        [this, secure] { d->onNewConnection(secure, true); });
    if (!plain->listen(QHostAddress::LocalHost, httpPort)) {
        d->error = QStringLiteral("HTTP listener: ") + plain->errorString();
        // A failure of either listener stops both, so the service never runs half started.
        stop();
        return false;
    }
    if (!secure->listen(QHostAddress::LocalHost, httpsPort)) {
        d->error = QStringLiteral("HTTPS listener: ") + secure->errorString();
        stop();
        return false;
    }
    // The media origin needs the listening port, so it can only be set at this point.
    d->model->setMediaOrigin(httpOrigin());
    return true;
}

void LocalService::stop()
{
    d->streams->abortAll();
    // The list is copied first, because aborting can lead to the closed handler removing entries
    // from d->connections during the loop.
    const auto connections = d->connections;
    for (const auto& c : connections) {
        if (c)
            c->abort();
    }
    d->connections.clear();
    if (d->http)
        d->http->close();
    if (d->https)
        d->https->close();
    d->http.reset();
    d->https.reset();
}

QString LocalService::errorString() const
{
    return d->error;
}

QUrl LocalService::httpOrigin() const
{
    // The origin is empty until the HTTP listener is running.
    if (!d->http || !d->http->isListening())
        return {};
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(d->http->serverPort()));
}

QUrl LocalService::httpsOrigin() const
{
    if (!d->https || !d->https->isListening())
        return {};
    return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(d->https->serverPort()));
}

QString LocalService::caCertificatesPath()
{
    return LocalServicePrivate::resourcePath(QStringLiteral(LOCALSERVICE_CERT_PATH));
}

QString LocalServicePrivate::resourcePath(const QString& builtPath)
{
    // An installed program keeps its files in the data directory beside its own; the
    // program in the build tree and the tests use those made at build time.
    if (QCoreApplication::instance()) {
        const QString installed = QCoreApplication::applicationDirPath()
            + QStringLiteral("/" LOCALSERVICE_INSTALLED_RELATIVE "/")
            + QFileInfo(builtPath).fileName();
        if (QFileInfo::exists(installed))
            return QDir::cleanPath(installed);
    }
    return builtPath;
}

void LocalService::exportEnvironment(bool https) const
{
    // Child processes started after this call find the service URL and the CA certificates through
    // these variables.
    qputenv("QUILLNEST_SERVICE_URL", (https ? httpsOrigin() : httpOrigin()).toEncoded());
    qputenv("QUILLNEST_CA_CERTIFICATES", QFile::encodeName(caCertificatesPath()));
}

QString LocalService::consumerKey()
{
    return QStringLiteral("qnLocalConsumerKey");
}
QString LocalService::consumerSecret()
{
    return QStringLiteral("qnLocalConsumerSecret");
}
QString LocalService::accessToken()
{
    return ServiceModel::seededAccounts().first().accessToken;
}
QString LocalService::accessTokenSecret()
{
    return ServiceModel::seededAccounts().first().accessTokenSecret;
}
QString LocalService::accountId()
{
    return ServiceModel::seededAccounts().first().userId;
}
QString LocalService::screenName()
{
    return QStringLiteral("quillnest");
}

QList<LocalService::Account> LocalService::accounts()
{
    // The seeded model knows the screen names; a fresh one is cheap and never started.
    const ServiceModel seeded;
    QList<Account> out;
    for (const ServiceModel::Account& a : ServiceModel::seededAccounts())
        out.append(
            { a.userId, seeded.user(a.userId)->screenName, a.accessToken, a.accessTokenSecret });
    return out;
}

ServiceModel* LocalService::model() const
{
    return d->model;
}

QList<LocalService::Request> LocalService::requests() const
{
    return d->log;
}
void LocalService::clearRequests()
{
    d->log.clear();
}

LocalService::Request LocalService::lastRequest(const QByteArray& path) const
{
    // The search runs from newest to oldest. With no match, a default Request is returned.
    for (int i = d->log.size() - 1; i >= 0; --i) {
        if (d->log.at(i).path == path)
            return d->log.at(i);
    }
    return {};
}

int LocalService::requestCount(const QByteArray& path) const
{
    int n = 0;
    for (const Request& r : d->log)
        n += r.path == path ? 1 : 0;
    return n;
}

void LocalService::setVerifySignatures(bool on)
{
    d->verifySignatures = on;
}

void LocalService::setRateLimit(int limit, int remaining, qint64 resetEpochSeconds)
{
    d->rateLimit = limit;
    d->rateRemaining = remaining;
    d->rateReset = resetEpochSeconds;
}

void LocalService::setEndpointRateLimits(bool on)
{
    d->endpointLimitsOn = on;
    d->endpointLimits.clear();
}

void LocalService::setEndpointRateLimit(const QString& resource, int limit)
{
    d->endpointLimits.setLimit(resource, limit);
}

void LocalService::setRateLimitWindow(int seconds)
{
    // Windows shorter than one second, including zero and negative values, are raised to one.
    d->endpointLimits.setWindowSeconds(qMax(1, seconds));
}

void LocalService::failNextTimes(const QByteArray& path, int status, int times)
{
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    // A 429 comes with limit headers whose reset is the current window length after service time.
    // The resource is looked up as a GET whatever the method of the request.
    if (status == 429) {
        body = R"({"errors":[{"code":88,"message":"Rate limit exceeded"}]})";
        const QString resource = EndpointLimits::resourceOf("GET", path);
        EndpointLimits::Window window;
        window.limit = d->endpointLimits.limitOf(resource);
        window.reset = d->serviceNow() + d->endpointLimits.windowSeconds();
        headers = EndpointLimits::headers(window);
    } else if (status == 503) {
        body = R"({"errors":[{"code":130,"message":"Over capacity"}]})";
    } else {
        body = R"({"errors":[{"code":131,"message":"Internal error"}]})";
    }
    for (int i = 0; i < times; ++i)
        failNext(path, status, body, headers);
}

void LocalService::setClockOffset(qint64 seconds)
{
    d->clockOffset = seconds;
    d->verifier.setClockOffset(seconds);
    d->signIn->setClockOffset(seconds);
}

void LocalService::expireRequestTokens()
{
    d->signIn->expireRequestTokens();
}

QString LocalService::password()
{
    return SignInResources::password();
}

void LocalService::failNext(const QByteArray& path, int status, const QByteArray& body,
    const QList<QPair<QByteArray, QByteArray>>& headers)
{
    PendingFault f;
    f.kind = PendingFault::Fail;
    f.path = path;
    f.status = status;
    f.body = body;
    f.headers = headers;
    // The content type is guessed from the first non-space byte of the body.
    f.contentType = body.trimmed().startsWith('{') || body.trimmed().startsWith('[')
        ? QByteArray("application/json; charset=utf-8")
        : QByteArray("text/plain; charset=utf-8");
    // A Content-Type in the given headers replaces the guess, matched case-insensitively, and is
    // removed so it is not sent twice.
    for (const auto& h : headers) {
        if (h.first.toLower() == "content-type") {
            f.contentType = h.second;
            f.headers.removeAll(h);
        }
    }
    d->faults.append(f);
}

void LocalService::delayNext(const QByteArray& path, int ms)
{
    PendingFault f;
    f.kind = PendingFault::Delay;
    f.path = path;
    f.ms = ms;
    d->faults.append(f);
}

void LocalService::dropNext(const QByteArray& path)
{
    PendingFault f;
    f.kind = PendingFault::Drop;
    f.path = path;
    d->faults.append(f);
}

void LocalService::hangNext(const QByteArray& path)
{
    PendingFault f;
    f.kind = PendingFault::Hang;
    f.path = path;
    d->faults.append(f);
}

void LocalService::holdNext(const QByteArray& path)
{
    PendingFault f;
    f.kind = PendingFault::Hold;
    f.path = path;
    d->faults.append(f);
}

int LocalService::heldCount() const
{
    return d->held.size();
}

void LocalService::releaseHeld()
{
    // The list is copied and cleared before answering, so heldCount() is already 0 meanwhile.
    // Released requests carry no fault but still pass through redirects and rate limits.
    const auto held = d->held;
    d->held.clear();
    for (const auto& entry : held)
        d->answer(entry.first, entry.second, PendingFault(), false);
}

bool LocalService::restart()
{
    // Port 0 when not listening, so restart() then picks free ports; otherwise it reuses the same
    // ones.
    const quint16 httpPort = quint16(httpOrigin().port(0));
    const quint16 httpsPort = quint16(httpsOrigin().port(0));
    stop();
    return start(httpPort, httpsPort);
}

void LocalService::refuseConnectionsFor(int ms)
{
    const quint16 httpPort = quint16(httpOrigin().port(0));
    const quint16 httpsPort = quint16(httpsOrigin().port(0));
    stop();
    // listeningAgain reports whether the listeners came back on the same ports.
    QTimer::singleShot(
        ms, this, [this, httpPort, httpsPort] { emit listeningAgain(start(httpPort, httpsPort)); });
}

void LocalService::cutBodyNext(const QByteArray& path)
{
    PendingFault f;
    f.kind = PendingFault::CutBody;
    f.path = path;
    d->faults.append(f);
}

void LocalService::redirectNext(const QByteArray& path, int status, const QByteArray& location)
{
    PendingFault f;
    f.kind = PendingFault::Redirect;
    f.path = path;
    f.status = status;
    f.body = location;
    d->faults.append(f);
}

void LocalService::setRedirect(const QByteArray& path, int status, const QByteArray& location)
{
    d->redirects.insert(path, { status, location });
}

void LocalService::clearRedirect(const QByteArray& path)
{
    d->redirects.remove(path);
}

void LocalService::hostileNext(const QByteArray& path, HostileBody kind)
{
    PendingFault f;
    f.kind = PendingFault::Hostile;
    f.path = path;
    f.hostile = kind;
    d->faults.append(f);
}

void LocalService::rawNext(
    const QByteArray& path, const QByteArray& rawBody, const QByteArray& contentType)
{
    PendingFault f;
    f.kind = PendingFault::Raw;
    f.path = path;
    f.body = rawBody;
    f.contentType = contentType;
    d->faults.append(f);
}

// Endpoint limits, open streams and the request log are left as they are.
void LocalService::clearFaults()
{
    d->faults.clear();
    d->held.clear();
    d->redirects.clear();
    d->dropped.clear();
}

int LocalService::openStreams() const
{
    return d->streams->count();
}
void LocalService::streamSend(const QByteArray& raw)
{
    d->streams->sendRaw(raw);
}
void LocalService::streamSendMessage(const QByteArray& json)
{
    d->streams->sendMessage(json);
}
void LocalService::streamKeepAlive()
{
    d->streams->keepAlive();
}
void LocalService::streamClose(const QByteArray& lastBytes)
{
    d->streams->closeAll(lastBytes);
}
void LocalService::streamAbort()
{
    d->streams->abortAll();
}
void LocalService::setStreamStalled(bool on)
{
    d->streams->setStalled(on);
}
void LocalService::setStreamDrip(bool on)
{
    d->streams->setDrip(on);
}
void LocalService::setKeepAliveInterval(int ms)
{
    // The same interval applies to both user streams and public streams.
    d->streams->setKeepAliveInterval(ms);
    d->publicStreams->setKeepAliveInterval(ms);
}

int LocalService::openPublicStreams() const
{
    return d->publicStreams->count();
}
void LocalService::publicStreamSendMessage(const QByteArray& json, const QString& stream)
{
    d->publicStreams->send(json, stream);
}
void LocalService::publicStreamSend(const QByteArray& raw, const QString& stream)
{
    d->publicStreams->sendRaw(raw, stream);
}
void LocalService::publicStreamDisconnect(int code, const QString& reason, const QString& stream)
{
    d->publicStreams->disconnect(code, reason, stream);
}
void LocalService::publicStreamClose()
{
    d->publicStreams->closeAll();
}
void LocalService::setPublicStreamFaults(bool on)
{
    d->publicStreams->setFaults(on);
}

QUrl LocalService::avatarUrl(const QString& userId) const
{
    return QUrl(d->model->avatarUrl(userId));
}

QByteArray LocalService::schemeRelative(const QByteArray& path) const
{
    return "//127.0.0.1:" + QByteArray::number(httpOrigin().port()) + path;
}
