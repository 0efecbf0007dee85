#include "twitterapi.h"

#include "api/jsondecoder.h"
#include "api/twitterapi_p.h"
#include "twlogger.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonDocument>
#include <QtCore/QLocale>
#include <QtNetwork/QNetworkReply>

namespace Tw {

namespace {

    // A picture fetch follows at most this many redirects; a server that keeps redirecting
    // (to itself, say) must not keep the query open forever.
    const int kMaxRedirects = 5;

    // Bodies are quoted in warnings; a huge reply must not flood the log.
    const int kMaxLoggedBody = 4096;

    QString headerValue(const QMap<QString, QVariant>& headers, const char* name)
    {
        const QString wanted = QLatin1String(name);
        for (auto it = headers.constBegin(); it != headers.constEnd(); ++it) {
            if (it.key().compare(wanted, Qt::CaseInsensitive) == 0)
                return it.value().toString();
        }
        return QString();
    }

    // True when the first character that is not white space opens an object or an array.
    bool mayHoldJsonObject(const QByteArray& text)
    {
        for (const char c : text) {
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                return c == '{' || c == '[';
        }
        return false;
    }

    // A rate-limit header: the name API 1.1 sends ("x-rate-limit-reset"), else the older
    // one ("X-RateLimit-Reset").
    QString rateHeader(
        const QMap<QString, QVariant>& headers, const char* current, const char* older)
    {
        const QString value = headerValue(headers, current);
        return value.isEmpty() ? headerValue(headers, older) : value;
    }

    QMap<QString, QVariant> headersOf(const QNetworkReply* reply)
    {
        QMap<QString, QVariant> headers;
        for (const QNetworkReply::RawHeaderPair& pair : reply->rawHeaderPairs())
            headers.insert(QString::fromUtf8(pair.first), QString::fromUtf8(pair.second));
        return headers;
    }

    // The error map of a reply that arrived but cannot be decoded, filled as for every other
    // failed request: what was wrong, the transport's code (a content error when the
    // transfer itself went well), the HTTP status and the headers.
    QVariantMap undecodableReplyError(QNetworkReply* reply, const QString& what)
    {
        const QNetworkReply::NetworkError code = reply->error() == QNetworkReply::NoError
            ? QNetworkReply::UnknownContentError
            : reply->error();
        QVariantMap map;
        map.insert(QStringLiteral("error"), what);
        map.insert(QStringLiteral("errorCode"), QString::number(int(code)));
        map.insert(QStringLiteral("httpStatus"),
            QString::number(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()));
        map.insert(QStringLiteral("errorHeaders"), headersOf(reply));
        return map;
    }

    using Args = QMap<QString, QString>;

    // What a finished request hands to its result signal.
    struct Result {
        const TwitterApiOp& op;
        QVariantList list; // the decoded answer
        QByteArray body; // the raw answer of a fetched picture
        Args args; // the map the catalogue names for the signal
        int id;
    };

    // One emitter per signal shape: the catalogue names the signal, its parameter list says
    // which parts of the result it carries.
    void emitResult(TwitterApi*, std::nullptr_t, NoKindTag, const Result&) { }

    template <typename Kind>
    void emitResult(TwitterApi* q, void (TwitterApi::*signal)(Kind, QVariantList, Args, int),
        Kind kind, const Result& r)
    {
        emit(q->*signal)(kind, r.list, r.args, r.id);
    }

    template <typename Kind>
    void emitResult(TwitterApi* q, void (TwitterApi::*signal)(Kind, QVariantList, int), Kind kind,
        const Result& r)
    {
        emit(q->*signal)(kind, r.list, r.id);
    }

    void emitResult(TwitterApi* q, void (TwitterApi::*signal)(QVariantList, Args, int), NoKindTag,
        const Result& r)
    {
        emit(q->*signal)(r.list, r.args, r.id);
    }

    void emitResult(
        TwitterApi* q, void (TwitterApi::*signal)(QVariantList, int), NoKindTag, const Result& r)
    {
        emit(q->*signal)(r.list, r.id);
    }

    void emitResult(
        TwitterApi* q, void (TwitterApi::*signal)(Args, int), NoKindTag, const Result& r)
    {
        emit(q->*signal)(r.args, r.id);
    }

    void emitResult(TwitterApi* q, void (TwitterApi::*signal)(int), NoKindTag, const Result& r)
    {
        emit(q->*signal)(r.id);
    }

    // The short link: the address asked for and the service's short form.
    void emitResult(TwitterApi* q, void (TwitterApi::*signal)(QString, QString, int), NoKindTag,
        const Result& r)
    {
        const QString tco = r.list.isEmpty()
            ? QString()
            : r.list.first().toMap().value(QStringLiteral("url")).toString();
        emit(q->*signal)(r.args.value(QStringLiteral("url")), tco, r.id);
    }

    // A profile image: the user and the size asked for, with the bytes.
    void emitResult(TwitterApi* q, void (TwitterApi::*signal)(QString, QString, QByteArray, int),
        UserType::UserType, const Result& r)
    {
        emit(q->*signal)(r.op.firstText(), r.op.secondText(), r.body, r.id);
    }

    // A shared picture: the bytes and the file the caller chose for them.
    void emitResult(TwitterApi* q, void (TwitterApi::*signal)(QByteArray, QString, int), NoKindTag,
        const Result& r)
    {
        emit(q->*signal)(r.body, r.args.value(QStringLiteral("filename")), r.id);
    }

    // The argument map a result signal carries.
    Args argsOf(ResultArgs which, const TwitterApiOp& op)
    {
        switch (which) {
        case ResultArgs::Sent:
            return op.queryArgs();
        case ResultArgs::Caller:
            return op.originalQueryArgs();
        case ResultArgs::NoMap:
            break;
        }
        return Args();
    }

    // Emits the catalogue's signal of \a op's operation with \a list or \a body.
    void emitResultOf(TwitterApi* q, const TwitterApiOp& op, const QVariantList& list,
        const QByteArray& body, int id)
    {
        switch (op.operation()) {
#define QN_EMIT_RESULT(Name, Verb, Path, Requires, Signal, ArgMap, Kind, Handler)                  \
    case TwitterApiOp::Name:                                                                       \
        emitResult(                                                                                \
            q, Signal, Kind, Result { op, list, body, argsOf(ResultArgs::ArgMap, op), id });       \
        break;
            QN_OPERATIONS(QN_EMIT_RESULT)
#undef QN_EMIT_RESULT
        default:
            break;
        }
    }

} // namespace

TwitterApiPrivate::TwitterApiPrivate(const QString& accessToken, const QString& accessTokenSecret,
    const QString& consumerKey, const QString& consumerSecret)
    : connection(accessToken, accessTokenSecret, consumerKey, consumerSecret)
    , endpoints(ServiceEndpoints::fromEnvironment())
{
}

int TwitterApiPrivate::runOp(const TwitterApiOp& op)
{
    TwLogger logger(Q_FUNC_INFO);
    if (TwLogger::s_logLevel > 3) {
        const QString line = QStringLiteral("--------------------------------------");
        QStringList args;
        const QMap<QString, QString> sent = op.queryArgs();
        for (auto it = sent.constBegin(); it != sent.constEnd(); ++it)
            args << QStringLiteral("%1=%2").arg(it.key(), it.value());
        logger.logDebug(line);
        logger.logDebug(
            QStringLiteral("\"%1\" {%2}").arg(op.url().toString(), args.join(QLatin1String(", "))));
        logger.logDebug(line);
    }

    // Paths may carry escapes made from arguments; keep them as they are.
    const QString url = op.url().toString(QUrl::FullyEncoded);
    int result = -1;
    switch (verbOf(op.operation())) {
    case OperationVerb::Unsent:
        break;
    case OperationVerb::Get:
        result = connection.get(url, op.queryArgs());
        break;
    case OperationVerb::Post:
        result = connection.post(url, op.queryArgs(), QByteArray());
        break;
    case OperationVerb::Upload:
        result = connection.post_image(url, op.queryArgs(), op.files());
        break;
    case OperationVerb::MediaPost:
        result = connection.postStatusWithMedia(url, op.queryArgs(), op.files());
        break;
    case OperationVerb::Fetch:
        result = connection.get(op.url(), op.queryArgs());
        break;
    case OperationVerb::Shorten:
        result = connection.get(op.url());
        break;
    case OperationVerb::Search:
        result = connection.get(TwitterConnect::RestQuery, url, op.queryArgs());
        break;
    case OperationVerb::Stream:
        result = connection.getUserStream(op.queryArgs());
        break;
    }
    operations.insert(result, op);
    return result;
}

bool TwitterApiPrivate::getJsonData(QByteArray& data, QVariantList* result, QString* why)
{
    TwLogger logger(Q_FUNC_INFO);
    QString reason;
    if (JsonDecoder::decode(data, result, &reason))
        return true;
    if (why)
        *why = reason;
    if (TwLogger::s_logLevel > 2) {
        QString shown = QString::fromUtf8(data.left(kMaxLoggedBody));
        if (data.size() > kMaxLoggedBody)
            shown += QStringLiteral("... (%1 bytes)").arg(data.size());
        logger.logWarning(QStringLiteral("Not valid JSON data: %1\n%2").arg(reason, shown));
    }
    return false;
}

void TwitterApiPrivate::updateTimeDiff()
{
    // The transport reads the service's clock from every answer before reporting it.
    timeDiff = static_cast<qint32>(connection.clockOffset());
}

void TwitterApiPrivate::updateLimits(const QMap<QString, QVariant>& headers)
{
    TwLogger logger(Q_FUNC_INFO);
    rateLimit = rateHeader(headers, "x-rate-limit-limit", "X-RateLimit-Limit");
    rateRemaining = rateHeader(headers, "x-rate-limit-remaining", "X-RateLimit-Remaining");
    rateReset = rateHeader(headers, "x-rate-limit-reset", "X-RateLimit-Reset");
}

void TwitterApiPrivate::addFailureDetails(const TwitterError& err, QVariantMap* map) const
{
    // What failed, beside the service's words: the HTTP status when an answer came, the
    // network's own text, and the rate-limit window of a refusal for too many requests.
    if (err.httpStatus() > 0)
        map->insert(QStringLiteral("httpStatus"), QString::number(err.httpStatus()));
    if (!err.replyErrorString().isEmpty())
        map->insert(QStringLiteral("networkError"), err.replyErrorString());
    if (err.httpStatus() != 420 && err.httpStatus() != 429)
        return;
    const QPair<const char*, QString> limits[] = { { "rateLimitLimit", rateLimit },
        { "rateLimitRemaining", rateRemaining }, { "rateLimitReset", rateReset } };
    for (const auto& limit : limits) {
        if (!limit.second.isEmpty())
            map->insert(QLatin1String(limit.first), limit.second);
    }
}

void TwitterApiPrivate::stopStreaming()
{
    TwLogger logger(Q_FUNC_INFO);
    connection.stopUserStream();
}

bool TwitterApiPrivate::start(TwitterApiOp op, const QMap<QString, QString>& sent,
    const QMap<QString, QString>& original, int* queryId)
{
    op.setQueryArgs(sent);
    op.setOriginalQueryArgs(original);
    const int id = runOp(op);
    if (queryId)
        *queryId = id;
    return true;
}

bool TwitterApiPrivate::startOperation(TwitterApiOp::Operation operation,
    const QMap<QString, QString>& args, int* queryId, const QMap<QString, QByteArray>& files)
{
    const char* rule = pathRuleOf(operation);
    // Operations without a path of their own are started by their calls, not here.
    if (!rule || !*rule || !meetsRequirements(operation, args))
        return false;
    QMap<QString, QString> sent = args;
    QString resource;
    if (!expandPath(rule, args, &sent, &resource))
        return false;
    // The transport sends a tweet with pictures to the whole address.
    TwitterApiOp op(verbOf(operation) == OperationVerb::MediaPost
            ? QUrl(endpoints.restBase() + resource)
            : path(resource),
        operation);
    op.setFiles(files);
    return start(op, sent, args, queryId);
}

bool TwitterApiPrivate::meetsRequirements(
    TwitterApiOp::Operation operation, const QMap<QString, QString>& args)
{
    using namespace OperationRules;
    const Requirement need = requirementOf(operation);
    if (need.empty && !args.isEmpty())
        return false;
    for (const char* name : need.names) {
        if (name && !args.contains(QLatin1String(name)))
            return false;
    }
    if ((need.allKeys & UserKeys) && !hasUserKey(args))
        return false;
    if ((need.allKeys & ListKeys) && !hasListKey(args))
        return false;
    if (need.anyKeys == NoKeys)
        return true;
    return ((need.anyKeys & UserKeys) && hasUserKey(args))
        || ((need.anyKeys & ListKeys) && hasListKey(args));
}

bool TwitterApiPrivate::expandPath(const char* rule, const QMap<QString, QString>& args,
    QMap<QString, QString>* sent, QString* resource)
{
    const QString text = QLatin1String(rule);
    const QString keep = QStringLiteral(":keep");
    int from = 0;
    for (int open = text.indexOf(QLatin1Char('{')); open >= 0;
         open = text.indexOf(QLatin1Char('{'), from)) {
        const int close = text.indexOf(QLatin1Char('}'), open);
        resource->append(text.constData() + from, open - from);
        from = close + 1;
        QString key = text.mid(open + 1, close - open - 1);
        if (key.startsWith(QLatin1Char('?'))) {
            // An optional argument that travels as the query of the path.
            key.remove(0, 1);
            if (sent->contains(key))
                *resource += QLatin1Char('?') + key + QLatin1Char('=') + segment(sent->take(key));
            continue;
        }
        const bool kept = key.endsWith(keep);
        if (kept)
            key.chop(keep.size());
        if (!args.contains(key))
            return false;
        *resource += segment(args.value(key));
        if (!kept)
            sent->remove(key);
    }
    resource->append(text.constData() + from, text.size() - from);
    return true;
}

QString TwitterApiPrivate::segment(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

QUrl TwitterApiPrivate::path(const QString& text)
{
    return QUrl(text);
}

bool TwitterApiPrivate::hasUserKey(const QMap<QString, QString>& args)
{
    return args.contains(QStringLiteral("user_id")) || args.contains(QStringLiteral("screen_name"));
}

bool TwitterApiPrivate::hasListKey(const QMap<QString, QString>& args)
{
    return args.contains(QStringLiteral("list_id")) || args.contains(QStringLiteral("slug"));
}

int TwitterApiPrivate::originOf(int id, int* hops) const
{
    int origin = id;
    int steps = 0;
    // Ids are never reused, so the chain cannot loop; the bound only guards the walk.
    while (redirectBack.contains(origin) && steps <= kMaxRedirects) {
        origin = redirectBack.value(origin);
        ++steps;
    }
    if (hops)
        *hops = steps;
    return origin;
}

void TwitterApiPrivate::removeChain(int id)
{
    int current = id;
    int steps = 0;
    operations.remove(current);
    while (redirectBack.contains(current) && steps <= kMaxRedirects) {
        current = redirectBack.value(current);
        operations.remove(current);
        ++steps;
    }
}

bool TwitterApiPrivate::followRedirect(QNetworkReply* reply, int id, const TwitterApiOp& op)
{
    TwLogger logger(Q_FUNC_INFO);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 301 && status != 302)
        return false;

    QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if ((!target.isValid() || target.isEmpty()) && reply->hasRawHeader("Location"))
        target = QUrl(QString::fromUtf8(reply->rawHeader("Location")));
    if (!target.isValid() || target.isEmpty()) {
        if (TwLogger::s_logLevel > 2)
            logger.logWarning(
                QStringLiteral("Redirect failed for '%1'.\n").arg(reply->url().toString()));
        q->error(TwitterError(), id);
        return true;
    }
    if (target.scheme().isEmpty()) {
        if (target.host().isEmpty())
            target = reply->url().resolved(target); // a path on the same server
        else
            target.setScheme(QStringLiteral("http")); // scheme-relative "//host/path"
    }

    int hops = 0;
    const int origin = originOf(id, &hops);
    if (hops >= kMaxRedirects) {
        if (TwLogger::s_logLevel > 2)
            logger.logWarning(
                QStringLiteral("Too many redirects for '%1'").arg(reply->url().toString()));
        QVariantMap err;
        err.insert(QStringLiteral("error"),
            QStringLiteral("Too many redirects: more than %1 for one picture, the "
                           "last to '%2'")
                .arg(kMaxRedirects)
                .arg(target.toString()));
        removeChain(id);
        emit q->networkRequestError(origin, err);
        return true;
    }

    if (TwLogger::s_logLevel > 3)
        logger.logDebug(QStringLiteral("RetrieveTiny: redirected to %1").arg(target.toString()));
    TwitterApiOp next(target, TwitterApiOp::SharedImage, op.firstText(), op.secondText());
    next.setQueryArgs(op.queryArgs());
    next.setOriginalQueryArgs(op.originalQueryArgs());
    const int followUp = runOp(next);
    if (followUp < 0) {
        // The transport has reported the failed request under -1 already; the caller's
        // query ends here too.
        operations.remove(followUp);
        QVariantMap err;
        err.insert(QStringLiteral("error"),
            QStringLiteral("Could not request the redirect target '%1'").arg(target.toString()));
        removeChain(id);
        emit q->networkRequestError(origin, err);
        return true;
    }
    redirectForward.insert(id, followUp);
    redirectBack.insert(followUp, id);
    return true;
}

TwitterApi::TwitterApi(const QString& accessToken, const QString& accessTokenSecret,
    const QString& consumerKey, const QString& consumerSecret, const QString& accountTag,
    QObject* parent)
    : QObject(parent)
    , d(new TwitterApiPrivate(accessToken, accessTokenSecret, consumerKey, consumerSecret))
{
    TwLogger logger(Q_FUNC_INFO);
    d->q = this;
    d->accountTag = accountTag;
    // The connection moves to another thread with the API object; it is destroyed with d,
    // before the children are.
    d->connection.setParent(this);
    connect(&d->connection, &TwitterConnect::response, this, &TwitterApi::response);
    connect(&d->connection, qOverload<Tw::TwitterError, int>(&TwitterConnect::error), this,
        qOverload<Tw::TwitterError, int>(&TwitterApi::error));
    connect(&d->connection, &TwitterConnect::streamObject, this, &TwitterApi::onStreamResponse);
    connect(&d->connection, &TwitterConnect::streamOpened, this, &TwitterApi::streamOpened);
}

TwitterApi::~TwitterApi()
{
    TwLogger logger(Q_FUNC_INFO);
    delete d;
}

void TwitterApi::response(QNetworkReply* reply, int id)
{
    TwLogger logger(Q_FUNC_INFO);
    d->updateTimeDiff();
    d->updateLimits(headersOf(reply));

    const TwitterApiOp op = d->operations.value(id);
    const TwitterApiOp::Operation operation = op.operation();
    const OperationVerb verb = verbOf(operation);
    if (verb == OperationVerb::Stream) {
        if (TwLogger::s_logLevel > 2)
            logger.logWarning(QStringLiteral("Internal error: UserStreaming in response"));
        return;
    }

    if (verb == OperationVerb::Fetch) {
        if (operation == TwitterApiOp::SharedImage && d->followRedirect(reply, id, op))
            return;
        const QByteArray body = reply->readAll();
        const int originId = d->originOf(id);
        d->removeChain(id);
        emitResultOf(this, op, QVariantList(), body, originId);
        return;
    }

    QByteArray body = reply->readAll();
    QVariantList list;
    QString undecodable;
    if (body.size() > TwitterApiPrivate::MaxJsonBody) {
        undecodable = QStringLiteral("Reply too large to decode: %1 bytes").arg(body.size());
        if (TwLogger::s_logLevel > 2)
            logger.logWarning(undecodable);
    } else if (!TwitterApiPrivate::getJsonData(body, &list, &undecodable)) {
        undecodable = body.trimmed().isEmpty()
            ? QStringLiteral("Empty reply body")
            : QStringLiteral("Not valid JSON data: %1").arg(undecodable);
    }
    if (!undecodable.isEmpty()) {
        const int origin = d->originOf(id);
        d->removeChain(id);
        emit networkRequestError(origin, undecodableReplyError(reply, undecodable));
        return;
    }
    // The record goes before the signal: a receiver may start new requests at once.
    d->operations.remove(id);
    emitResultOf(this, op, list, QByteArray(), id);
}

void TwitterApi::error(TwitterError err, int id)
{
    TwLogger logger(Q_FUNC_INFO);
    QVariantMap map;
    if (!err.isEmpty()) {
        const QString text = err.twitterErrorString();
        QByteArray bytes = text.toUtf8();
        QVariantList list;
        // Only an object can fill the map; any other text (a transport failure such as
        // "Connection refused", "Stream error", an HTML page) is kept as it came, without
        // a decoder warning about text that never claimed to be JSON.
        if (mayHoldJsonObject(bytes) && TwitterApiPrivate::getJsonData(bytes, &list)
            && !list.isEmpty() && list.first().type() == QVariant::Map) {
            map = list.first().toMap();
            // The transport has warned of the stream's end once for its outage already;
            // the service's words for each attempt are detail.
            const bool stream = d->operations.value(id).operation() == TwitterApiOp::UserStream
                || d->publicStreams.contains(id);
            const bool said
                = map.contains(QStringLiteral("error")) || map.contains(QStringLiteral("errors"));
            if (said && TwLogger::s_logLevel > (stream ? 3 : 2)) {
                const QString words = map.contains(QStringLiteral("error"))
                    ? map.value(QStringLiteral("error")).toString()
                    : QString::fromUtf8(
                        QJsonDocument::fromVariant(map.value(QStringLiteral("errors")))
                            .toJson(QJsonDocument::Compact));
                if (stream)
                    logger.logDebug(words);
                else
                    logger.logWarning(words);
            }
        } else {
            // Plain text, or JSON that is not an object: the service's words as they came.
            map.insert(QStringLiteral("error"), text);
        }
        map.insert(
            QStringLiteral("errorCode"), QString::number(static_cast<int>(err.replyErrorCode())));
        if (TwLogger::s_logLevel > 3)
            logger.logDebug(QStringLiteral("Error map: %1")
                                .arg(QString::fromUtf8(QJsonDocument::fromVariant(map).toJson(
                                    QJsonDocument::Compact))));

        const QMap<QString, QVariant> headers = err.twitterErrorHeaders();
        map.insert(QStringLiteral("errorHeaders"), headers);
        d->updateTimeDiff();
        if (TwLogger::s_logLevel > 3)
            logger.logDebug(QStringLiteral("Error headers: %1")
                                .arg(QString::fromUtf8(QJsonDocument::fromVariant(headers).toJson(
                                    QJsonDocument::Compact))));
        d->updateLimits(headers);
        d->addFailureDetails(err, &map);
    }

    const int origin = d->originOf(id);
    d->removeChain(id);
    d->publicStreams.remove(id);
    emit networkRequestError(origin, map);
}

void TwitterApi::stopStreaming()
{
    TwLogger logger(Q_FUNC_INFO);
    d->stopStreaming();
}

bool TwitterApi::startStreaming(const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    TwitterApiOp op(TwitterApiOp::UserStream);
    op.setQueryArgs(args);
    const int id = d->runOp(op);
    if (queryId)
        *queryId = id;
    // -2: a stream is already open; -1: it could not be opened (no signer, for one).
    return id >= 0;
}

void TwitterApi::deleteTweet(const QString& id, const int& queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    Q_UNUSED(queryId);
    d->rememberDeleted(id);
}

bool TwitterApi::isTweetDeleted(const QString& id)
{
    TwLogger logger(Q_FUNC_INFO);
    return d->deletedTweets.contains(id);
}

void TwitterApiPrivate::rememberDeleted(const QString& id)
{
    if (deletedTweets.contains(id))
        return;
    deletedTweets.insert(id);
    deletedOrder.enqueue(id);
    if (deletedOrder.size() > MaxDeletedTweets)
        deletedTweets.remove(deletedOrder.dequeue());
}

void TwitterApi::deleteGeo(const QString& userId, const QString& statusId)
{
    TwLogger logger(Q_FUNC_INFO);
    d->scrubbedGeo.insert(userId, statusId);
}

bool TwitterApi::cancelQuery(int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    if (!d->operations.contains(queryId) || d->redirectBack.contains(queryId))
        return false;
    // A picture may be on its way through redirects: the request in flight is the last one
    // of the chain.
    int current = queryId;
    for (int hops = 0; d->redirectForward.contains(current) && hops <= kMaxRedirects; ++hops)
        current = d->redirectForward.value(current);
    return d->connection.cancel(current);
}

void TwitterApi::setRequestTimeout(int milliseconds)
{
    d->connection.setRequestTimeout(milliseconds);
}

void TwitterApi::setBearerToken(const QString& token)
{
    d->connection.setBearerToken(token);
}

int TwitterApi::requestTimeout() const
{
    return d->connection.requestTimeout();
}

int TwitterApi::getTimeDiff()
{
    TwLogger logger(Q_FUNC_INFO);
    return d->timeDiff;
}

QVariantMap TwitterApi::getLimits()
{
    TwLogger logger(Q_FUNC_INFO);
    QVariantMap limits;
    limits.insert(QStringLiteral("hourly_limit"), d->rateLimit);
    limits.insert(QStringLiteral("remaining_hits"), d->rateRemaining);
    limits.insert(QStringLiteral("reset_time_in_seconds"), d->rateReset);
    return limits;
}

} // namespace Tw
