/*
 * Keeps per-account, per-resource request counts in fixed time windows and turns them into the
 * service's rate-limit headers and status object. resourceOf() maps a raw request to a resource
 * name, and take() counts a call against that name. peek(), headers() and status() report the
 * resulting window. Limits come from the built-in table, can be replaced through setLimit(), and
 * fall back to 180 calls for any resource not listed. A window opens at the first counted call and
 * lasts m_windowSeconds; once now reaches its end, the next take() starts it over.
 */
#include "endpointlimits.h"

#include <QtCore/QStringList>
#include <QtCore/QUrl>

namespace {

// Limit for resources absent from m_limits. status() lists only configured resources, so such a
// resource is counted but never reported.
const int kDefaultLimit = 180;

// The limits of a 15-minute window the service documents for the resources served here.
const QPair<const char*, int> kLimits[] = { { "/statuses/home_timeline", 15 },
    { "/statuses/mentions_timeline", 75 }, { "/statuses/user_timeline", 900 },
    { "/statuses/retweets_of_me", 75 }, { "/statuses/show/:id", 900 }, { "/statuses/lookup", 900 },
    { "/statuses/retweets/:id", 75 }, { "/users/show/:id", 900 }, { "/users/lookup", 900 },
    { "/users/search", 900 }, { "/friends/list", 15 }, { "/followers/list", 15 },
    { "/friends/ids", 15 }, { "/followers/ids", 15 }, { "/friendships/show", 180 },
    { "/blocks/list", 15 }, { "/blocks/ids", 15 }, { "/lists/statuses", 900 },
    { "/lists/list", 15 }, { "/search/tweets", 180 }, { "/direct_messages", 15 },
    { "/direct_messages/sent", 15 }, { "/favorites/list", 75 },
    { "/account/verify_credentials", 75 }, { "/application/rate_limit_status", 180 },
    { "/help/configuration", 15 }, { "/trends/place", 75 }, { "/geo/id/:place_id", 75 },
    { "/saved_searches/list", 15 } };

// The newline separates account from resource, so each pair maps to a single m_used entry.
QString key(const QString& account, const QString& resource)
{
    return account + QLatin1Char('\n') + resource;
}

} // namespace

EndpointLimits::EndpointLimits()
{
    // Copies the built-in table; a later setLimit() on the same resource replaces its entry.
    for (const auto& each : kLimits)
        m_limits.insert(QLatin1String(each.first), each.second);
}

QString EndpointLimits::resourceOf(const QByteArray& method, const QByteArray& path)
{
    // Only GETs under the versioned prefix are counted, and the user stream path is excluded by
    // name.
    if (method != "GET" || !path.startsWith("/1.1/") || path == "/1.1/user.json")
        return QString();
    // mid(4) drops "/1.1" but keeps the leading slash. For example, "/1.1/statuses/show/123.json"
    // becomes "/statuses/show/123.json", and then "/statuses/show/123" after the chop below.
    QString name = QUrl::fromPercentEncoding(path.mid(4));
    if (name.endsWith(QLatin1String(".json")))
        name.chop(5);
    QStringList parts = name.split(QLatin1Char('/'));
    // parts[0] is empty: the name starts with '/'.
    if (parts.size() == 3 && name == QLatin1String("/users/show"))
        return QStringLiteral("/users/show/:id");
    // Any place id, numeric or not, maps to the one geo resource.
    if (parts.size() == 4 && parts.at(1) == QLatin1String("geo")
        && parts.at(2) == QLatin1String("id"))
        return QStringLiteral("/geo/id/:place_id");
    // A numeric last segment of a three-segment name becomes the :id form. The example above gives
    // parts "", "statuses", "show", "123" and returns "/statuses/show/:id"; a non-numeric segment
    // is kept as it is.
    if (parts.size() == 4) {
        bool number = false;
        parts.at(3).toULongLong(&number);
        if (number)
            parts[3] = QStringLiteral(":id");
    }
    return parts.join(QLatin1Char('/'));
}

void EndpointLimits::setLimit(const QString& resource, int limit)
{
    m_limits.insert(resource, limit);
}

int EndpointLimits::limitOf(const QString& resource) const
{
    return m_limits.value(resource, kDefaultLimit);
}

EndpointLimits::Window EndpointLimits::peek(
    const QString& account, const QString& resource, qint64 now) const
{
    Window window;
    window.limit = limitOf(resource);
    const auto it = m_used.constFind(key(account, resource));
    // When there is no entry yet, or the window has expired, peek() reports a full window whose
    // reset is one window length from now, and stores nothing.
    if (it == m_used.constEnd() || now >= it->start + m_windowSeconds) {
        // A fresh window starts with the next call.
        window.remaining = window.limit;
        window.reset = now + m_windowSeconds;
        return window;
    }
    // qMax keeps remaining at zero if setLimit() lowered the limit below the calls already
    // counted.
    window.remaining = qMax(0, window.limit - it->used);
    window.reset = it->start + m_windowSeconds;
    return window;
}

bool EndpointLimits::take(
    const QString& account, const QString& resource, qint64 now, Window* window)
{
    // operator[] creates a zeroed Use for a new pair, and the used == 0 test below then starts its
    // window at now.
    Use& use = m_used[key(account, resource)];
    if (use.used == 0 || now >= use.start + m_windowSeconds) {
        use.used = 0;
        use.start = now;
    }
    // A refused call is not counted, so remaining stays at zero until the window ends. With a
    // 900-second window and a first call at 1000, the window runs from 1000 to 1900; the first
    // take leaves limit - 1 remaining, with reset at 1900.
    const bool allowed = use.used < limitOf(resource);
    if (allowed)
        ++use.used;
    *window = peek(account, resource, now);
    return allowed;
}

QList<QPair<QByteArray, QByteArray>> EndpointLimits::headers(const Window& window)
{
    return { { "x-rate-limit-limit", QByteArray::number(window.limit) },
        { "x-rate-limit-remaining", QByteArray::number(window.remaining) },
        { "x-rate-limit-reset", QByteArray::number(window.reset) } };
}

QJsonObject EndpointLimits::status(
    const QString& account, qint64 now, const QStringList& families) const
{
    QJsonObject resources;
    for (auto it = m_limits.constBegin(); it != m_limits.constEnd(); ++it) {
        // section(..., 1, 1) takes the text between the first and second slash, so
        // "/statuses/home_timeline" gives "statuses".
        const QString family = it.key().section(QLatin1Char('/'), 1, 1);
        if (!families.isEmpty() && !families.contains(family))
            continue;
        const Window w = peek(account, it.key(), now);
        // QJsonObject values are copies, so each group is read, extended and written back.
        QJsonObject group = resources.value(family).toObject();
        group.insert(it.key(),
            QJsonObject { { QStringLiteral("limit"), w.limit },
                { QStringLiteral("remaining"), w.remaining },
                { QStringLiteral("reset"), w.reset } });
        resources.insert(family, group);
    }
    return resources;
}
