/*
 * Fetches the home-timeline tweets newer than the newest cached one, paging backward with since_id
 * and max_id until a short page meets the cache or Window tweets have come. Only one request is
 * followed at a time, matched by m_queryId in onPage() and onFailed(). start() needs a cache
 * holding at least one home tweet with an id. toStore() filters a page down to the tweets the
 * cache does not hold yet.
 */
#include "client/homecatchup.h"

#include "foundation/serviceid.h"
#include "twcache.h"
#include "twitterapi.h"
#include "twlogger.h"

namespace Tw {

HomeCatchUp::HomeCatchUp(TwitterApi* api, QObject* parent)
    : QObject(parent)
    , m_api(api)
{
}

void HomeCatchUp::start()
{
    TwLogger logger(Q_FUNC_INFO);
    if (isRunning() || !m_cache)
        return;
    QVariantList newest;
    QMap<QString, QString> args;
    args.insert(QStringLiteral("count"), QStringLiteral("1"));
    // Only one cached entry is asked for; its id becomes the since_id of every page.
    if (!m_cache->getTimeline(&newest, TimelineType::HomeTimeline, args) || newest.isEmpty())
        return; // nothing cached: the application has not shown this timeline yet
    m_sinceId = ServiceId::ofNonEmpty(newest.first().toMap());
    if (m_sinceId.isEmpty())
        return;
    m_received = 0;
    request(QString());
}

void HomeCatchUp::request(const QString& maxId)
{
    // The last page is cut short so the total never passes Window.
    m_asked = qMin(PageSize, Window - m_received);
    QMap<QString, QString> args;
    args.insert(QStringLiteral("count"), QString::number(m_asked));
    args.insert(QStringLiteral("since_id"), m_sinceId);
    if (!maxId.isEmpty())
        args.insert(QStringLiteral("max_id"), maxId);
    int id = -1;
    // Cleared first, so a request that fails to start leaves no query for onPage() to match and
    // the catch-up stops.
    m_queryId = -1;
    if (m_api->retrieveTimelineData(TimelineType::HomeTimeline, args, &id) && id >= 0)
        m_queryId = id;
}

void HomeCatchUp::onPage(TimelineType::TimelineType type, const QVariantList& tweets, int queryId)
{
    if (queryId < 0 || queryId != m_queryId || type != TimelineType::HomeTimeline)
        return;
    m_queryId = -1;
    m_received += tweets.size();
    // A short page reached the cached tweets.
    if (tweets.size() < m_asked)
        return;
    const QString oldestId = ServiceId::ofNonEmpty(tweets.last().toMap());
    if (m_received >= Window) {
        // The service keeps no more: what lies between is out of reach, a gap below the
        // oldest tweet fetched, so the older entries go as for any gap.
        if (m_cache)
            m_cache->deleteTweetsFromTimeline(oldestId, TimelineType::HomeTimeline, QString());
        return;
    }
    // One below the oldest id, so the next page does not return that tweet again; a non-numeric id
    // gives empty and ends the catch-up.
    const QString maxId = previousId(oldestId);
    if (!maxId.isEmpty())
        request(maxId);
}

QVariantList HomeCatchUp::toStore(const QVariantList& page) const
{
    if (!m_cache)
        return page;
    QVariantList out;
    out.reserve(page.size());
    for (const QVariant& item : page) {
        const QString id = ServiceId::ofNonEmpty(item.toMap());
        // Maps without an id are kept rather than dropped.
        if (id.isEmpty() || !isStored(id))
            out.append(item);
    }
    return out;
}

bool HomeCatchUp::isStored(const QString& id) const
{
    const QString found = m_cache->tweetExistsInTimeline(id, TimelineType::HomeTimeline, QString());
    // Empty means not stored; the id itself means stored.
    if (found.isEmpty() || found == id)
        return !found.isEmpty();
    // The answer names a retweet of it: look for the tweet's own entry.
    QVariantList entry;
    QMap<QString, QString> args;
    args.insert(QStringLiteral("since_id"), id);
    args.insert(QStringLiteral("max_id"), id);
    args.insert(QStringLiteral("count"), QStringLiteral("1"));
    return m_cache->getTimeline(&entry, TimelineType::HomeTimeline, args) && !entry.isEmpty();
}

void HomeCatchUp::onFailed(int queryId)
{
    if (queryId >= 0 && queryId == m_queryId)
        m_queryId = -1;
}

// Decrements a decimal id held as text, digit by digit: in "120" the trailing 0 becomes 9, then
// the 2 becomes 1, giving "119".
QString HomeCatchUp::previousId(const QString& id)
{
    if (id.isEmpty())
        return QString();
    for (const QChar c : id) {
        if (!c.isDigit())
            return QString();
    }
    QString result = id;
    int i = result.size() - 1;
    while (i >= 0 && result.at(i) == QLatin1Char('0')) {
        result[i] = QLatin1Char('9');
        --i;
    }
    if (i < 0)
        return QString(); // it was zero
    result[i] = QChar(result.at(i).unicode() - 1);
    // No leading zero: "1000" gives "999", "1" gives "0".
    while (result.size() > 1 && result.at(0) == QLatin1Char('0'))
        result.remove(0, 1);
    return result;
}

} // namespace Tw
