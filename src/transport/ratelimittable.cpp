/*
 * Records the rate-limit window the service reports for each resource, keyed by the name
 * resourceOf() derives from a request path. update() reads the limit, remaining and reset headers
 * from a reply and stores the window only when it differs from the stored one. toMap() exports all
 * windows, and waitFor() turns an exhausted window into a delay in milliseconds.
 */
#include "transport/ratelimittable.h"

#include <QtCore/QStringList>
#include <QtNetwork/QNetworkReply>

namespace Tw {

namespace {

    const char kVersionPrefix[] = "/1.1/";

    // Resources whose last path segment is an id: the name the service counts them under.
    struct IdResource {
        const char* base;
        const char* named;
    };
    const IdResource kIdResources[] = { { "/statuses/show", "/statuses/show/:id" },
        { "/statuses/retweets", "/statuses/retweets/:id" },
        { "/statuses/destroy", "/statuses/destroy/:id" },
        { "/statuses/retweet", "/statuses/retweet/:id" }, { "/users/show", "/users/show/:id" },
        { "/saved_searches/show", "/saved_searches/show/:id" },
        { "/saved_searches/destroy", "/saved_searches/destroy/:id" },
        { "/geo/id", "/geo/id/:place_id" } };

    bool isNumber(const QString& text)
    {
        if (text.isEmpty())
            return false;
        for (const QChar c : text) {
            if (!c.isDigit())
                return false;
        }
        return true;
    }

    // The header's number, or -1 when it is missing or not a number: the name API 1.1
    // sends, else the older one.
    qint64 headerNumber(const QNetworkReply* reply, const char* current, const char* older)
    {
        const QByteArray text
            = reply->hasRawHeader(current) ? reply->rawHeader(current) : reply->rawHeader(older);
        bool ok = false;
        const qint64 value = text.trimmed().toLongLong(&ok);
        return ok ? value : -1;
    }

} // namespace

QVariantMap RateLimitTable::Window::toMap() const
{
    return QVariantMap { { QStringLiteral("limit"), limit },
        { QStringLiteral("remaining"), remaining }, { QStringLiteral("reset"), reset } };
}

QString RateLimitTable::resourceOf(const QString& path)
{
    const int start = path.indexOf(QLatin1String(kVersionPrefix));
    if (start < 0)
        return QString();
    // sizeof counts the NUL, so this skips four characters and keeps the slash.
    // "/1.1/statuses/show/123.json?x=1" becomes "/statuses/show/123.json?x=1", then
    // "/statuses/show/123" once the query and suffix are removed, and the id table maps that to
    // "/statuses/show/:id".
    QString rest = path.mid(start + int(sizeof(kVersionPrefix)) - 2);
    const int query = rest.indexOf(QLatin1Char('?'));
    if (query >= 0)
        rest.truncate(query);
    if (rest.endsWith(QLatin1String(".json")))
        rest.chop(5);
    // A bare "/" or nothing at all after the version names no resource.
    if (rest.size() <= 1)
        return QString();
    for (const IdResource& each : kIdResources) {
        const QString base = QLatin1String(each.base);
        // "/users/show" takes its user as an argument; the others carry the id as a segment.
        if (rest == base
            || (rest.startsWith(base + QLatin1Char('/'))
                && rest.indexOf(QLatin1Char('/'), base.size() + 1) < 0))
            return QLatin1String(each.named);
    }
    QStringList segments = rest.split(QLatin1Char('/'));
    // Index 0 is the empty text before the leading slash and index 1 is the first name, so only
    // later numeric segments become :id; for example, "/lists/members/42" gives
    // "/lists/members/:id".
    for (int i = 2; i < segments.size(); ++i) {
        if (isNumber(segments.at(i)))
            segments[i] = QStringLiteral(":id");
    }
    return segments.join(QLatin1Char('/'));
}

bool RateLimitTable::update(const QString& resource, const QNetworkReply* reply)
{
    if (resource.isEmpty() || !reply)
        return false;
    Window window;
    window.limit = int(headerNumber(reply, "x-rate-limit-limit", "X-RateLimit-Limit"));
    window.remaining = int(headerNumber(reply, "x-rate-limit-remaining", "X-RateLimit-Remaining"));
    // A negative or missing reset becomes 0.
    window.reset = qMax(qint64(0), headerNumber(reply, "x-rate-limit-reset", "X-RateLimit-Reset"));
    if (!window.isValid())
        return false;
    return update(resource, window);
}

bool RateLimitTable::update(const QString& resource, const Window& window)
{
    auto it = m_windows.find(resource);
    // Returns false for an unchanged window so that callers can tell whether the table changed.
    if (it != m_windows.end() && *it == window)
        return false;
    m_windows.insert(resource, window);
    return true;
}

QVariantMap RateLimitTable::toMap() const
{
    QVariantMap all;
    for (auto it = m_windows.constBegin(); it != m_windows.constEnd(); ++it)
        all.insert(it.key(), it.value().toMap());
    return all;
}

qint64 RateLimitTable::waitFor(const QString& resource, qint64 serviceNow) const
{
    const auto it = m_windows.constFind(resource);
    // An unknown resource, or one with requests left, needs no wait.
    if (it == m_windows.constEnd() || !it->isValid() || it->remaining > 0)
        return 0;
    // The window ends at its reset second; a second more keeps clear of clocks that round.
    const qint64 seconds = it->reset + 1 - serviceNow;
    // With reset 1000 and service time 995, this waits 1000 + 1 - 995 = 6 s, returned as 6000 ms;
    // a reset already passed gives 0.
    return seconds > 0 ? seconds * 1000 : 0;
}

} // namespace Tw
