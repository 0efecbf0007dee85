/*
 * Turns one raw stream message into a StreamEvent. fromMessage() bounds and parses the JSON,
 * requires exactly one top-level object, and hands that map to classify(), which picks kind and
 * type by the first matching key rule. data() then gives what the application receives. An early
 * return keeps the default Unusable kind and Reserved type.
 */
#include "api/streamevent.h"

#include "api/twitterapi_p.h"

namespace Tw {

StreamEvent StreamEvent::fromMessage(const QByteArray& message)
{
    StreamEvent event;
    QVariantList list;
    QByteArray text = message;
    // The size limit is checked before parsing, so an oversized body is never decoded.
    if (text.size() > TwitterApiPrivate::MaxJsonBody
        || !TwitterApiPrivate::getJsonData(text, &list)) {
        event.m_problem = QStringLiteral("Stream object parse failed!");
        return event;
    }
    if (list.size() != 1) {
        event.m_problem = QStringLiteral("QVariantList length != 1");
        return event;
    }
    // A lone value that is not an object, such as a bare number, is Unusable with no problem
    // recorded.
    if (list.first().type() != QVariant::Map)
        return event;
    return classify(list.first().toMap());
}

StreamEvent StreamEvent::classify(const QVariantMap& object)
{
    using namespace StreamObjectType;
    StreamEvent event;
    event.m_object = object;
    event.m_kind = Object;
    const QString name = object.value(QStringLiteral("event")).toString();
    const auto has = [&object](const char* key) { return object.contains(QLatin1String(key)); };
    // Order settles overlaps: an object with both "friends" and "text" is Friends, and "limit"
    // wins over a tweet shape.
    if (has("friends")) {
        event.m_type = Friends;
    } else if (has("direct_message")) {
        event.m_type = DirectMessage;
    } else if (name == QLatin1String("favorite")) {
        event.m_type = Favorite;
    } else if (name == QLatin1String("unfavorite")) {
        event.m_type = Unfavorite;
    } else if (name == QLatin1String("follow")) {
        event.m_type = Follow;
    } else if (has("delete")) {
        const QVariantMap notice = object.value(QStringLiteral("delete")).toMap();
        const QVariantMap message = notice.value(QStringLiteral("direct_message")).toMap();
        // A status deletion wins; otherwise delete.direct_message needs "id" or "id_str", else the
        // notice is Unusable.
        if (notice.contains(QStringLiteral("status")))
            event.m_type = DeletedTweet;
        else if (message.contains(QStringLiteral("id"))
            || message.contains(QStringLiteral("id_str")))
            event.m_type = DeletedDirectMessage;
        else
            event.m_kind = Unusable;
    } else if (has("scrub_geo")) {
        // Only the kind changes, so type() stays Reserved.
        event.m_kind = GeoScrub;
    } else if (has("limit")) {
        event.m_type = Limit;
    } else if (has("text") && has("id")) {
        event.m_type = Tweet;
    } else if (has("warning")) {
        event.m_type = StallWarning;
    } else if (has("disconnect")) {
        event.m_type = Disconnect;
    } else {
        event.m_kind = Unusable;
    }
    return event;
}

QVariantList StreamEvent::data() const
{
    // Every kind other than Friends, Unusable included, yields the whole object in a one-element
    // list.
    if (m_kind == Object && m_type == StreamObjectType::Friends)
        return m_object.value(QStringLiteral("friends")).toList();
    return QVariantList { m_object };
}

} // namespace Tw
