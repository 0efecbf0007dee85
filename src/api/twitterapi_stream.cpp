// Decoding and classification of the user stream's objects, and the stream's
// bookkeeping of deleted tweets and scrubbed geo data.

#include "twitterapi.h"

#include "api/twitterapi_p.h"
#include "twlogger.h"

#include <QtCore/QJsonDocument>

namespace Tw {

namespace {

    // An id as text, preferring the exact "_str" twin of a member.
    QString idOf(const QVariantMap& map, const QString& key)
    {
        const QString exact = key + QLatin1String("_str");
        if (map.contains(exact))
            return map.value(exact).toString();
        return map.value(key).toString();
    }

    // Compares two decimal ids written as text: the longer is the larger, equal lengths
    // compare as text.
    int compareIds(const QString& a, const QString& b)
    {
        if (a.size() != b.size())
            return a.size() < b.size() ? -1 : 1;
        return a.compare(b);
    }

    QString dump(const QVariant& value)
    {
        return QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
    }

} // namespace

bool TwitterApi::isGeoDeleted(const QString& userId, const QString& statusId)
{
    TwLogger logger(Q_FUNC_INFO);
    if (!d->scrubbedGeo.contains(userId))
        return false;
    return compareIds(statusId, d->scrubbedGeo.value(userId)) >= 0;
}

void TwitterApi::onStreamResponse(QByteArray streamObject, int id)
{
    TwLogger logger(Q_FUNC_INFO);
    Q_UNUSED(id);
    QVariantList list;
    if (streamObject.size() > TwitterApiPrivate::MaxJsonBody
        || !TwitterApiPrivate::getJsonData(streamObject, &list)) {
        if (TwLogger::s_logLevel > 2)
            logger.logWarning(QStringLiteral("Stream object parse failed!"));
        return;
    }
    if (list.size() != 1) {
        if (TwLogger::s_logLevel > 3)
            logger.logDebug(QStringLiteral("QVariantList length != 1"));
        return;
    }
    if (list.first().type() != QVariant::Map)
        return;
    QVariantMap object = list.first().toMap();
    if (TwLogger::s_logLevel > 3) {
        logger.logDebug(QStringLiteral("convert SUCCESS"));
        logger.logDebug(dump(object));
    }

    const QString event = object.value(QStringLiteral("event")).toString();
    if (object.contains(QStringLiteral("friends"))) {
        d->friendIds = object.value(QStringLiteral("friends")).toList();
        emit streamObjectReceived(StreamObjectType::Friends, d->friendIds);
    } else if (object.contains(QStringLiteral("direct_message"))) {
        emit streamObjectReceived(StreamObjectType::DirectMessage, list);
    } else if (event == QLatin1String("favorite")) {
        emit streamObjectReceived(StreamObjectType::Favorite, list);
    } else if (event == QLatin1String("unfavorite")) {
        emit streamObjectReceived(StreamObjectType::Unfavorite, list);
    } else if (event == QLatin1String("follow")) {
        emit streamObjectReceived(StreamObjectType::Follow, list);
    } else if (object.contains(QStringLiteral("delete"))) {
        const QVariantMap notice = object.value(QStringLiteral("delete")).toMap();
        const QVariantMap message = notice.value(QStringLiteral("direct_message")).toMap();
        if (notice.contains(QStringLiteral("status"))) {
            deleteTweet(
                idOf(notice.value(QStringLiteral("status")).toMap(), QStringLiteral("id")), -1);
            emit streamObjectReceived(StreamObjectType::DeletedTweet, list);
        } else if (message.contains(QStringLiteral("id"))
            || message.contains(QStringLiteral("id_str"))) {
            emit streamObjectReceived(StreamObjectType::DeletedDirectMessage, list);
        }
    } else if (object.contains(QStringLiteral("scrub_geo"))) {
        const QVariantMap scrub = object.value(QStringLiteral("scrub_geo")).toMap();
        deleteGeo(
            idOf(scrub, QStringLiteral("user_id")), idOf(scrub, QStringLiteral("up_to_status_id")));
    } else if (object.contains(QStringLiteral("limit"))) {
        // Notices of undelivered tweets: nothing to show.
    } else if (object.contains(QStringLiteral("text")) && object.contains(QStringLiteral("id"))) {
        d->handleStreamTweet(object);
    }
}

void TwitterApiPrivate::handleStreamTweet(QVariantMap tweet)
{
    TwLogger logger(Q_FUNC_INFO);
    const QString tweetId = idOf(tweet, QStringLiteral("id"));
    if (q->isTweetDeleted(tweetId))
        return;
    const QString authorId
        = idOf(tweet.value(QStringLiteral("user")).toMap(), QStringLiteral("id"));

    // Geo data the author has scrubbed (up to and including a status) stays hidden.
    if (!authorId.isEmpty() && tweet.contains(QStringLiteral("geo"))
        && scrubbedGeo.contains(authorId)
        && compareIds(tweetId, scrubbedGeo.value(authorId)) <= 0) {
        tweet.insert(QStringLiteral("geo"), QVariant());
        if (tweet.contains(QStringLiteral("coordinates")))
            tweet.insert(QStringLiteral("coordinates"), QVariant());
    }
    const QVariantList data { tweet };

    bool mention = false;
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
            if (friendId.toString() == authorId || authorId == accountTag) {
                emit q->streamObjectReceived(StreamObjectType::Tweet, data);
                break;
            }
        }
        return;
    }
    if (TwLogger::s_logLevel > 3)
        logger.logDebug(QStringLiteral("tweet: %1").arg(dump(tweet)));
    emit q->streamObjectReceived(StreamObjectType::Tweet, data);
}

} // namespace Tw
