/*
 * Builds and sends the service requests of the API object and keeps the state that the replies
 * need. startOperation checks an operation's arguments against its requirements and expands its
 * path rule into a resource. It then hands the op to runOp, which picks a transport call by the
 * operation's verb and records the op under the returned request id in operations. Reply data goes
 * through getJsonData, and reply headers refresh the clock offset and the rate-limit values that
 * addFailureDetails later copies into error records. A redirected request is followed by a new
 * one, linked both ways to the request it replaces, so originOf and removeChain can walk back to
 * the first.
 */
#include "api/twitterapi_p.h"

#include "api/jsondecoder.h"
#include "foundation/errorrecord.h"
#include "twlogger.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QLocale>
#include <QtNetwork/QNetworkReply>

namespace Tw {

namespace {

    // Returns the first header, in the map's key order, whose name matches \a name ignoring case,
    // converted to a string. With no match the result is an empty string, so a header sent with an
    // empty value looks the same as a missing one.
    QString headerValue(const QMap<QString, QVariant>& headers, const char* name)
    {
        const QString wanted = QLatin1String(name);
        for (auto it = headers.constBegin(); it != headers.constEnd(); ++it) {
            if (it.key().compare(wanted, Qt::CaseInsensitive) == 0)
                return it.value().toString();
        }
        return QString();
    }

    // A rate-limit header: the name API 1.1 sends ("x-rate-limit-reset"), else the older
    // one ("X-RateLimit-Reset").
    QString rateHeader(
        const QMap<QString, QVariant>& headers, const char* current, const char* older)
    {
        // An empty value under the current name also falls back to the older name.
        const QString value = headerValue(headers, current);
        return value.isEmpty() ? headerValue(headers, older) : value;
    }

} // namespace

TwitterApiPrivate::TwitterApiPrivate(const QString& accessToken, const QString& accessTokenSecret,
    const QString& consumerKey, const QString& consumerSecret)
    : connection(accessToken, accessTokenSecret, consumerKey, consumerSecret)
    , endpoints(ServiceEndpoints::fromEnvironment())
{
}

// Returns the op's query arguments, adding tweet_mode=extended when extended tweets are on, the
// caller gave no tweet_mode and the path names a tweet resource. A resource matches at the start
// of the path or right after a slash. For "1.1/statuses/home_timeline.json", "/statuses/" is found
// and the mode is added; "users/show.json" matches nothing and comes back unchanged.
QMap<QString, QString> TwitterApiPrivate::sentArgs(const TwitterApiOp& op) const
{
    // The resources whose answers are tweets, or pages of them.
    static const QStringList tweetResources { QStringLiteral("statuses/"),
        QStringLiteral("favorites/"), QStringLiteral("search/tweets"),
        QStringLiteral("lists/statuses") };
    static const QString mode = QStringLiteral("tweet_mode");
    QMap<QString, QString> args = op.queryArgs();
    // A caller's own tweet_mode always wins, and with extended tweets off nothing is added.
    if (!extendedTweets || args.contains(mode))
        return args;
    const QString path = op.url().path();
    for (const QString& resource : tweetResources) {
        if (path.startsWith(resource) || path.contains(QLatin1Char('/') + resource)) {
            args.insert(mode, QStringLiteral("extended"));
            // One match is enough, since every resource adds the same value.
            break;
        }
    }
    return args;
}

// Picks the single media id a direct message may carry from media_id and the comma-separated
// media_ids, merging ids equal after trimming. Both "no media" and an error return an empty
// string; only \a problem tells them apart, so it must not be null and is cleared first. Example:
// media_id "12" with media_ids "12, 12" gives "12", while media_ids "12,34" sets the problem
// ending "not 2".
QString TwitterApiPrivate::messageMediaId(const QMap<QString, QString>& args, QString* problem)
{
    problem->clear();
    QStringList ids;
    const QString single = QStringLiteral("media_id");
    const QString list = QStringLiteral("media_ids");
    if (args.contains(single))
        ids << args.value(single).trimmed();
    if (args.contains(list)) {
        for (const QString& id : args.value(list).split(QLatin1Char(','))) {
            if (!ids.contains(id.trimmed()))
                ids << id.trimmed();
        }
    }
    if (ids.size() > 1) {
        *problem = QStringLiteral("A direct message carries one media, not %1").arg(ids.size());
        return QString();
    }
    if (ids.isEmpty())
        return QString();
    const QString id = ids.first();
    // The id must be non-empty and made only of ASCII digits; "12a" sets the problem and returns
    // an empty string.
    bool digits = !id.isEmpty();
    for (const QChar c : id)
        digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (!digits) {
        *problem = QStringLiteral("\"%1\" is not a media id").arg(id);
        return QString();
    }
    return id;
}

// Builds the compact JSON body of a message_create event: the recipient from user_id, the text
// from text, and a media attachment when messageMediaId finds one valid id. A media problem is
// dropped here, and the message is built without an attachment.
QByteArray TwitterApiPrivate::messageEventBody(const QMap<QString, QString>& args)
{
    // The recipient is named by id only: the event has no place for a screen name.
    const QJsonObject target { { QStringLiteral("recipient_id"),
        args.value(QStringLiteral("user_id")) } };
    QJsonObject messageData { { QStringLiteral("text"), args.value(QStringLiteral("text")) } };
    QString problem;
    const QString mediaId = messageMediaId(args, &problem);
    if (!mediaId.isEmpty()) {
        messageData.insert(QStringLiteral("attachment"),
            QJsonObject { { QStringLiteral("type"), QStringLiteral("media") },
                { QStringLiteral("media"), QJsonObject { { QStringLiteral("id"), mediaId } } } });
    }
    const QJsonObject create { { QStringLiteral("target"), target },
        { QStringLiteral("message_data"), messageData } };
    const QJsonObject event { { QStringLiteral("type"), QStringLiteral("message_create") },
        { QStringLiteral("message_create"), create } };
    return QJsonDocument(QJsonObject { { QStringLiteral("event"), event } })
        .toJson(QJsonDocument::Compact);
}

// Sends the op with the transport call that its operation's verb selects and returns the request
// id the transport gives. The result stays -1 for the Unsent verb. The op is recorded in
// operations under the returned id, -1 included.
int TwitterApiPrivate::runOp(const TwitterApiOp& op)
{
    TwLogger logger(Q_FUNC_INFO);
    // Above level 3, the address and the arguments actually sent, tweet_mode included, are logged
    // between rule lines.
    if (TwLogger::s_logLevel > 3) {
        const QString line = QStringLiteral("--------------------------------------");
        QStringList args;
        const QMap<QString, QString> sent = sentArgs(op);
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
    // Verbs differ in the arguments they send. Get, Post, MediaPost and Search take sentArgs, with
    // tweet_mode added. Upload, Fetch, Stream, Delete and EventPost take the op's own arguments.
    // Fetch and Shorten pass the QUrl itself, not the encoded string.
    switch (verbOf(op.operation())) {
    case OperationVerb::Unsent:
        break;
    case OperationVerb::Get:
        result = connection.get(url, sentArgs(op));
        break;
    case OperationVerb::Post:
        // The arguments travel separately; the body passed is an empty byte array.
        result = connection.post(url, sentArgs(op), QByteArray());
        break;
    case OperationVerb::Upload:
        result = connection.post_image(url, op.queryArgs(), op.files());
        break;
    case OperationVerb::MediaPost:
        result = connection.postStatusWithMedia(url, sentArgs(op), op.files());
        break;
    case OperationVerb::Fetch:
        result = connection.get(op.url(), op.queryArgs());
        break;
    case OperationVerb::Shorten:
        result = connection.get(op.url());
        break;
    case OperationVerb::Search:
        result = connection.get(TwitterConnect::RestQuery, url, sentArgs(op));
        break;
    case OperationVerb::Stream:
        result = connection.getUserStream(op.queryArgs());
        break;
    case OperationVerb::EventPost:
        // The arguments reach the service only inside the JSON body that messageEventBody builds.
        result = connection.postJson(url, messageEventBody(op.queryArgs()));
        break;
    case OperationVerb::Delete:
        result = connection.deleteResource(url, op.queryArgs());
        break;
    }
    operations.insert(result, op);
    return result;
}

// Decodes \a data into \a result and, on success, unfolds every tweet in it. On failure the
// decoder's reason goes to \a why when one is given. Above log level 2 a warning shows the reason
// and at most MaxLoggedBody bytes of the data, plus the total size when the data was cut.
bool TwitterApiPrivate::getJsonData(QByteArray& data, QVariantList* result, QString* why)
{
    TwLogger logger(Q_FUNC_INFO);
    QString reason;
    if (JsonDecoder::decode(data, result, &reason)) {
        // Replies and stream objects alike hand out every tweet with its whole text.
        JsonDecoder::unfoldTweets(result);
        return true;
    }
    if (why)
        *why = reason;
    if (TwLogger::s_logLevel > 2) {
        // A cut may end inside a multibyte UTF-8 character; fromUtf8 replaces the stray bytes
        // rather than failing.
        QString shown = QString::fromUtf8(data.left(MaxLoggedBody));
        if (data.size() > MaxLoggedBody)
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

// Each call overwrites all three values. A reply without rate-limit headers therefore leaves them
// as empty strings, and addFailureDetails then adds no rate keys.
void TwitterApiPrivate::updateLimits(const QMap<QString, QVariant>& headers)
{
    TwLogger logger(Q_FUNC_INFO);
    rateLimit = rateHeader(headers, "x-rate-limit-limit", "X-RateLimit-Limit");
    rateRemaining = rateHeader(headers, "x-rate-limit-remaining", "X-RateLimit-Remaining");
    rateReset = rateHeader(headers, "x-rate-limit-reset", "X-RateLimit-Reset");
}

void TwitterApiPrivate::addFailureDetails(const TwitterError& err, ErrorRecord* record) const
{
    // What failed, beside the service's words: the HTTP status when an answer came, the
    // network's own text, how often a retried request was sent, and the rate-limit window
    // of a refusal for too many requests.
    if (err.httpStatus() > 0)
        record->setHttpStatusText(err.httpStatus());
    if (!err.replyErrorString().isEmpty())
        record->setNetworkError(err.replyErrorString());
    if (err.attempts() > 0)
        record->setAttempts(err.attempts());
    // Only 420 and 429 answers get the rate-limit window. The values are those stored by the last
    // updateLimits call.
    if (err.httpStatus() != 420 && err.httpStatus() != 429)
        return;
    const QPair<ErrorRecord::Key, QString> limits[] = { { ErrorRecord::RateLimitLimit, rateLimit },
        { ErrorRecord::RateLimitRemaining, rateRemaining },
        { ErrorRecord::RateLimitReset, rateReset } };
    for (const auto& limit : limits) {
        // Empty values are skipped, so a refusal without rate headers adds no rate keys.
        if (!limit.second.isEmpty())
            record->set(limit.first, limit.second);
    }
}

void TwitterApiPrivate::stopStreaming()
{
    TwLogger logger(Q_FUNC_INFO);
    connection.stopUserStream();
}

// Puts the arguments to send and the caller's original ones on the op, runs it, and reports the
// request id through \a queryId when given. Always returns true, even when runOp gives -1.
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

// Starts an operation that has a path rule. The arguments must meet its requirements, and the rule
// is expanded into the resource, taking path arguments out of what is sent. False means nothing
// was sent: there was no rule, a requirement was unmet, or a path argument was missing.
bool TwitterApiPrivate::startOperation(TwitterApiOp::Operation operation,
    const QMap<QString, QString>& args, int* queryId, const QMap<QString, QByteArray>& files)
{
    const char* rule = pathRuleOf(operation);
    // Operations without a path of their own are started by their calls, not here.
    if (!rule || !*rule || !meetsRequirements(operation, args))
        return false;
    // sent starts as a copy of args; expandPath removes from it what went into the path, while
    // args stays whole as the original arguments.
    QMap<QString, QString> sent = args;
    QString resource;
    if (!expandPath(rule, args, &sent, &resource))
        return false;
    // The transport sends a tweet with pictures to the whole address.
    TwitterApiOp op(verbOf(operation) == OperationVerb::MediaPost
            ? QUrl(endpoints.restBase() + resource)
            : path(resource),
        operation);
    // Only Upload and MediaPost pass the files on to the transport; other verbs ignore them.
    op.setFiles(files);
    return start(op, sent, args, queryId);
}

// Checks the requirement in order. An operation marked empty accepts no arguments at all, and
// every listed name must be present. Each key group in allKeys must be satisfied, and when anyKeys
// names groups, at least one must be. user_id or screen_name satisfies the user group; list_id or
// slug satisfies the list group. Example: with no names, allKeys empty and anyKeys of both groups,
// {slug} passes and {text} fails.
bool TwitterApiPrivate::meetsRequirements(
    TwitterApiOp::Operation operation, const QMap<QString, QString>& args)
{
    using namespace OperationRules;
    const Requirement need = requirementOf(operation);
    if (need.empty && !args.isEmpty())
        return false;
    for (const char* name : need.names) {
        // Null entries in names are skipped.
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

// Appends to \a resource, which the caller passes empty, the rule with each {name} replaced by the
// percent-encoded argument. The argument is then removed from \a sent so it is not sent twice.
// {name:keep} fills the path and still sends the value. {?name} appends ?name=value only when sent
// holds it, and takes it out. Example: "statuses/show/{id}.json" with id=20 gives
// "statuses/show/20.json", and sent loses id.
bool TwitterApiPrivate::expandPath(const char* rule, const QMap<QString, QString>& args,
    QMap<QString, QString>* sent, QString* resource)
{
    const QString text = QLatin1String(rule);
    const QString keep = QStringLiteral(":keep");
    int from = 0;
    for (int open = text.indexOf(QLatin1Char('{')); open >= 0;
         open = text.indexOf(QLatin1Char('{'), from)) {
        const int close = text.indexOf(QLatin1Char('}'), open);
        // The literal text before each placeholder is copied unchanged.
        resource->append(text.constData() + from, open - from);
        from = close + 1;
        QString key = text.mid(open + 1, close - open - 1);
        // Optional arguments are looked up in sent, not args, so one already used by an earlier
        // placeholder is not repeated as a query.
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
        // Required arguments come from args, so a value can fill two placeholders even after the
        // first removed it from sent.
        if (!args.contains(key))
            return false;
        *resource += segment(args.value(key));
        if (!kept)
            sent->remove(key);
    }
    // The text after the last placeholder, or the whole rule when it has none, ends the resource.
    resource->append(text.constData() + from, text.size() - from);
    return true;
}

// Encodes every character outside the unreserved set, slashes included, so a value stays one path
// segment: "a/b c" becomes "a%2Fb%20c".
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

// Walks redirectBack from \a id back to the request that began the chain, returning it with the
// number of steps in \a hops. Example: with 7 redirected to 9 and 9 to 12, originOf(12) returns 7
// with hops 2. At most MaxRedirects + 1 steps are taken.
int TwitterApiPrivate::originOf(int id, int* hops) const
{
    int origin = id;
    int steps = 0;
    // Ids are never reused, so the chain cannot loop; the bound only guards the walk.
    while (redirectBack.contains(origin) && steps <= MaxRedirects) {
        origin = redirectBack.value(origin);
        ++steps;
    }
    if (hops)
        *hops = steps;
    return origin;
}

// Forgets the ops of \a id and of every earlier request in its chain, walking redirectBack with
// the same bound as originOf.
void TwitterApiPrivate::removeChain(int id)
{
    int current = id;
    int steps = 0;
    operations.remove(current);
    while (redirectBack.contains(current) && steps <= MaxRedirects) {
        current = redirectBack.value(current);
        operations.remove(current);
        ++steps;
    }
}

// Returns false for any status but 301 or 302, and true once the redirect has been followed or its
// query ended with an error. The target comes from the reply's redirection attribute, else from
// the raw Location header. The follow-up request carries the op's texts and arguments.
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
        // With no usable target, the error is reported under \a id itself, not under the chain's
        // origin.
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
    // hops is the number of redirects already followed to reach \a id. The error goes to the
    // origin, the id the caller got from its first request, after the ops of the whole chain are
    // forgotten.
    if (hops >= MaxRedirects) {
        if (TwLogger::s_logLevel > 2)
            logger.logWarning(
                QStringLiteral("Too many redirects for '%1'").arg(reply->url().toString()));
        const QVariantMap err = ErrorRecord()
                                    .setError(QStringLiteral("Too many redirects: more than %1 "
                                                             "for one picture, the last to '%2'")
                                                  .arg(MaxRedirects)
                                                  .arg(target.toString()))
                                    .toMap();
        removeChain(id);
        emit q->networkRequestError(origin, err);
        return true;
    }

    if (TwLogger::s_logLevel > 3)
        logger.logDebug(QStringLiteral("RetrieveTiny: redirected to %1").arg(target.toString()));
    // The follow-up is always a SharedImage op, whatever operation was redirected.
    TwitterApiOp next(target, TwitterApiOp::SharedImage, op.firstText(), op.secondText());
    next.setQueryArgs(op.queryArgs());
    next.setOriginalQueryArgs(op.originalQueryArgs());
    const int followUp = runOp(next);
    if (followUp < 0) {
        // The transport has reported the failed request under -1 already; the caller's
        // query ends here too.
        operations.remove(followUp);
        const QVariantMap err = ErrorRecord()
                                    .setError(QStringLiteral("Could not request the redirect "
                                                             "target '%1'")
                                                  .arg(target.toString()))
                                    .toMap();
        removeChain(id);
        emit q->networkRequestError(origin, err);
        return true;
    }
    // The links let originOf and removeChain reach the origin from a reply to a later request in
    // the chain.
    redirectForward.insert(id, followUp);
    redirectBack.insert(followUp, id);
    return true;
}

// Keeps the ids of deleted tweets in a set bounded to MaxDeletedTweets, dropping the oldest first;
// the queue holds the insertion order that the set lacks. A repeated id is ignored, so it neither
// moves up nor takes a second place in the queue.
void TwitterApiPrivate::rememberDeleted(const QString& id)
{
    if (deletedTweets.contains(id))
        return;
    deletedTweets.insert(id);
    deletedOrder.enqueue(id);
    if (deletedOrder.size() > MaxDeletedTweets)
        deletedTweets.remove(deletedOrder.dequeue());
}

} // namespace Tw
