// Decoding and classification of the user stream's objects, and the stream's
// bookkeeping of deleted tweets and scrubbed geo data.

#include "twitterapi.h"

#include "api/streamevent.h"
#include "api/twitterapi_p.h"
#include "foundation/serviceid.h"
#include "twlogger.h"

#include <QtCore/QJsonDocument>

namespace Tw {

namespace {

    // Compares two decimal ids written as text: the longer is the larger, equal lengths
    // compare as text.
    int compareIds(const QString& a, const QString& b)
    {
        // Assumes ids without leading zeros: "999" against "1000" gives -1 from the lengths, where
        // a plain text comparison would put "999" after; only ids of equal length fall through to
        // the character comparison.
        if (a.size() != b.size())
            return a.size() < b.size() ? -1 : 1;
        return a.compare(b);
    }

    QString dump(const QVariant& value)
    {
        // Compact JSON text of a parsed object, used only for debug logging.
        return QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
    }

} // namespace

bool TwitterApi::startPublicStream(
    TwitterConnect::PublicStream stream, const QMap<QString, QString>& args, int* queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    // A negative id marks a failed start; it is still written to queryId, so the caller sees it,
    // and nothing is recorded.
    const int id = d->connection.getPublicStream(stream, args);
    if (queryId)
        *queryId = id;
    if (id < 0)
        return false;
    // Recording the id is what makes onStreamResponse send this connection's objects to
    // deliverPublic instead of the account's stream handling.
    d->publicStreams.insert(id);
    return true;
}

void TwitterApi::stopPublicStream(TwitterConnect::PublicStream stream)
{
    TwLogger logger(Q_FUNC_INFO);
    d->connection.stopPublicStream(stream);
}

bool TwitterApi::isGeoDeleted(const QString& userId, const QString& statusId)
{
    TwLogger logger(Q_FUNC_INFO);
    // A user with no recorded scrub has no geo deleted.
    if (!d->scrubbedGeo.contains(userId))
        return false;
    return compareIds(statusId, d->scrubbedGeo.value(userId)) >= 0;
}

void TwitterApi::onStreamResponse(QByteArray streamObject, int id)
{
    TwLogger logger(Q_FUNC_INFO);
    // Parsing and classification happen in StreamEvent; only GeoScrub and Object events go on past
    // the switch.
    const StreamEvent event = StreamEvent::fromMessage(streamObject);
    switch (event.kind()) {
    case StreamEvent::Unusable:
        // A parse failure is logged as a warning above level 2, any other non-empty problem only
        // as debug above level 3, and an empty one not at all.
        if (event.problem() == QLatin1String("Stream object parse failed!")) {
            if (TwLogger::s_logLevel > 2)
                logger.logWarning(event.problem());
        } else if (!event.problem().isEmpty() && TwLogger::s_logLevel > 3) {
            logger.logDebug(event.problem());
        }
        return;
    case StreamEvent::GeoScrub:
    case StreamEvent::Object:
        break;
    }
    if (TwLogger::s_logLevel > 3) {
        logger.logDebug(QStringLiteral("convert SUCCESS"));
        logger.logDebug(dump(event.object()));
    }
    // Ids recorded by startPublicStream go to deliverPublic; every other id is treated as the user
    // stream.
    if (d->publicStreams.contains(id))
        d->deliverPublic(event, id);
    else
        d->deliverUserStream(event);
}

void TwitterApiPrivate::deliverUserStream(const StreamEvent& event)
{
    const QVariantMap& object = event.object();
    switch (event.kind()) {
    case StreamEvent::Unusable:
        return;
    case StreamEvent::GeoScrub: {
        const QVariantMap scrub = object.value(QStringLiteral("scrub_geo")).toMap();
        // The scrub's user and the highest status it covers come from the scrub_geo member of the
        // object.
        q->deleteGeo(ServiceId::member(scrub, QStringLiteral("user_id")),
            ServiceId::member(scrub, QStringLiteral("up_to_status_id")));
        return;
    }
    case StreamEvent::Object:
        break;
    }
    switch (event.type()) {
    case StreamObjectType::Friends:
        // The list is replaced whole and kept, because handleStreamTweet reads it later to decide
        // whether a mention also reaches the timeline.
        friendIds = event.data();
        emit q->streamObjectReceived(StreamObjectType::Friends, friendIds);
        return;
    case StreamObjectType::DeletedTweet:
        // The deleted status's id sits at delete.status.id, and deleteTweet is called before the
        // signal is emitted.
        q->deleteTweet(ServiceId::member(object.value(QStringLiteral("delete"))
                                             .toMap()
                                             .value(QStringLiteral("status"))
                                             .toMap(),
                           QStringLiteral("id")),
            -1);
        emit q->streamObjectReceived(event.type(), event.data());
        return;
    case StreamObjectType::DirectMessage:
    case StreamObjectType::Favorite:
    case StreamObjectType::Unfavorite:
    case StreamObjectType::Follow:
    case StreamObjectType::DeletedDirectMessage:
        emit q->streamObjectReceived(event.type(), event.data());
        return;
    case StreamObjectType::Tweet:
    case StreamObjectType::Mention:
        // The event type is not passed on: handleStreamTweet decides between Mention and Tweet
        // from the tweet's own mentions.
        handleStreamTweet(object);
        return;
    case StreamObjectType::Limit:
    case StreamObjectType::StallWarning:
    case StreamObjectType::Disconnect:
        // Notices of undelivered tweets and of the connection: nothing to show, and the
        // stream's end reaches the application through its error.
    case StreamObjectType::Reserved:
        return;
    }
}

void TwitterApiPrivate::deliverPublic(const StreamEvent& event, int queryId)
{
    TwLogger logger(Q_FUNC_INFO);
    // Scrub notices are dropped here along with unusable events.
    switch (event.kind()) {
    case StreamEvent::Unusable:
    case StreamEvent::GeoScrub:
        return;
    case StreamEvent::Object:
        break;
    }
    // Public streams serve the world's tweets: nothing of them touches the account's
    // bookkeeping of deleted tweets and scrubbed places.
    switch (event.type()) {
    case StreamObjectType::Tweet:
    case StreamObjectType::DeletedTweet:
    case StreamObjectType::Limit:
    case StreamObjectType::StallWarning:
    case StreamObjectType::Disconnect:
        // The signal carries queryId so a receiver with several public streams can tell them
        // apart.
        emit q->publicStreamObjectReceived(queryId, event.type(), event.data());
        return;
    case StreamObjectType::Friends:
    case StreamObjectType::DirectMessage:
    case StreamObjectType::Favorite:
    case StreamObjectType::Unfavorite:
    case StreamObjectType::Follow:
    case StreamObjectType::DeletedDirectMessage:
    case StreamObjectType::Mention:
    case StreamObjectType::Reserved:
        // Objects of an account's own stream have no place on a public one.
        if (TwLogger::s_logLevel > 3)
            logger.logDebug(QStringLiteral("Public stream %1: object of type %2 dropped")
                                .arg(queryId)
                                .arg(int(event.type())));
        return;
    }
}

void TwitterApiPrivate::handleStreamTweet(QVariantMap tweet)
{
    TwLogger logger(Q_FUNC_INFO);
    const QString tweetId = ServiceId::of(tweet);
    // A tweet whose id is already marked deleted is dropped before any signal.
    if (q->isTweetDeleted(tweetId))
        return;
    const QString authorId = ServiceId::of(tweet.value(QStringLiteral("user")).toMap());

    // Geo data the author has scrubbed (up to and including a status) stays hidden.
    if (!authorId.isEmpty() && tweet.contains(QStringLiteral("geo"))
        && scrubbedGeo.contains(authorId)
        && compareIds(tweetId, scrubbedGeo.value(authorId)) <= 0) {
        // Example: with a scrub mark of "500" for the author, tweet "480" gets geo set to null
        // (and coordinates, when present), while tweet "520" keeps them; the geo key must already
        // exist for anything to change.
        tweet.insert(QStringLiteral("geo"), QVariant());
        if (tweet.contains(QStringLiteral("coordinates")))
            tweet.insert(QStringLiteral("coordinates"), QVariant());
    }
    // The payload is a one-element list, the same for the Mention and the Tweet signals.
    const QVariantList data { tweet };

    bool mention = false;
    // An empty author id skips the search, so such a tweet is always sent as a plain Tweet.
    if (!authorId.isEmpty()) {
        const QVariantList mentions = tweet.value(QStringLiteral("entities"))
                                          .toMap()
                                          .value(QStringLiteral("user_mentions"))
                                          .toList();
        for (const QVariant& entry : mentions) {
            const QVariantMap user = entry.toMap();
            if (user.contains(QStringLiteral("id_str"))
                && user.value(QStringLiteral("id_str")).toString() == accountTag) {
                mention = true;
                break;
            }
        }
    }

    if (mention) {
        emit q->streamObjectReceived(StreamObjectType::Mention, data);
        // Mentions also reach the timeline when they come from a friend or the user.
        for (const QVariant& friendId : qAsConst(friendIds)) {
            // The break keeps a mention to at most one extra Tweet signal, however many friend ids
            // match.
            if (friendId.toString() == authorId || authorId == accountTag) {
                emit q->streamObjectReceived(StreamObjectType::Tweet, data);
                break;
            }
        }
        // Mentions end here, so the debug dump below covers plain tweets only.
        return;
    }
    if (TwLogger::s_logLevel > 3)
        logger.logDebug(QStringLiteral("tweet: %1").arg(dump(tweet)));
    emit q->streamObjectReceived(StreamObjectType::Tweet, data);
}

} // namespace Tw
