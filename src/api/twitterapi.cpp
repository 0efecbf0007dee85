#include "twitterapi.h"

#include "api/jsondecoder.h"
#include "api/twitterapi_p.h"
#include "foundation/errorrecord.h"
#include "twlogger.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonDocument>
#include <QtCore/QLocale>
#include <QtNetwork/QNetworkReply>

namespace Tw {

namespace {

    // True when the first character that is not white space opens an object or an array.
    bool mayHoldJsonObject(const QByteArray& text)
    {
        for (const char c : text) {
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                return c == '{' || c == '[';
        }
        return false;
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
        return ErrorRecord()
            .setError(what)
            .setErrorCode(int(code))
            .setHttpStatusText(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt())
            .setHeaders(headersOf(reply))
            .toMap();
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
#define QN_EMIT_RESULT(Name, Verb, Path, Requires, Access, Signal, ArgMap, Kind, Call)             \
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
    } else if (verb == OperationVerb::Delete && body.trimmed().isEmpty()) {
        // A deletion answers "204 No Content": success with nothing to decode.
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
        ErrorRecord record;
        // Only an object can fill the map; any other text (a transport failure such as
        // "Connection refused", "Stream error", an HTML page) is kept as it came, without
        // a decoder warning about text that never claimed to be JSON.
        if (mayHoldJsonObject(bytes) && TwitterApiPrivate::getJsonData(bytes, &list)
            && !list.isEmpty() && list.first().type() == QVariant::Map) {
            record = ErrorRecord(list.first().toMap());
            // The transport has warned of the stream's end once for its outage already;
            // the service's words for each attempt are detail.
            const bool stream = d->operations.value(id).operation() == TwitterApiOp::UserStream
                || d->publicStreams.contains(id);
            const QVariantMap said = record.toMap();
            const bool spoke
                = record.contains(ErrorRecord::Error) || said.contains(QStringLiteral("errors"));
            if (spoke && TwLogger::s_logLevel > (stream ? 3 : 2)) {
                const QString words = record.contains(ErrorRecord::Error)
                    ? ErrorRecord::value(said, ErrorRecord::Error).toString()
                    : QString::fromUtf8(
                        QJsonDocument::fromVariant(said.value(QStringLiteral("errors")))
                            .toJson(QJsonDocument::Compact));
                if (stream)
                    logger.logDebug(words);
                else
                    logger.logWarning(words);
            }
        } else {
            // Plain text, or JSON that is not an object: the service's words as they came.
            record.setError(text);
        }
        record.setErrorCode(static_cast<int>(err.replyErrorCode()));
        if (TwLogger::s_logLevel > 3)
            logger.logDebug(QStringLiteral("Error map: %1")
                                .arg(QString::fromUtf8(QJsonDocument::fromVariant(record.toMap())
                                                           .toJson(QJsonDocument::Compact))));

        const QMap<QString, QVariant> headers = err.twitterErrorHeaders();
        record.setHeaders(headers);
        d->updateTimeDiff();
        if (TwLogger::s_logLevel > 3)
            logger.logDebug(QStringLiteral("Error headers: %1")
                                .arg(QString::fromUtf8(QJsonDocument::fromVariant(headers).toJson(
                                    QJsonDocument::Compact))));
        d->updateLimits(headers);
        d->addFailureDetails(err, &record);
        map = record.toMap();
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
    for (int hops = 0;
         d->redirectForward.contains(current) && hops <= TwitterApiPrivate::MaxRedirects; ++hops)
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

void TwitterApi::setExtendedTweets(bool on)
{
    d->extendedTweets = on;
}

bool TwitterApi::extendedTweets() const
{
    return d->extendedTweets;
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
