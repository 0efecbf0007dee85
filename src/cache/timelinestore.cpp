#include "cache/timelinestore.h"

#include "cache/cachelog.h"
#include "cache/cachetransaction.h"
#include "cache/cachevalues.h"
#include "cache/tweetstore.h"
#include "cache/twcache_p.h"

#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

using namespace CacheValues;

namespace {
const QString kScreenName = QStringLiteral("screen_name");

// Newest first: a longer id is newer, ids of equal length compare as text.
const char kNewestFirst[] = " ORDER BY length(tweet_id) DESC, tweet_id DESC";

// Tells whether tweet_id is at least (or at most) the id bound to the placeholders
// <name>1..3, comparing decimal ids as numbers.
QString numericBound(const char* op, const QString& name)
{
    return QStringLiteral(" AND (length(tweet_id) %1 length(:%2a) OR (length(tweet_id) = length(:%2b)"
                          " AND tweet_id %1= :%2c))")
        .arg(QLatin1String(op), name);
}
} // namespace

QString TimelineStore::timelineName(int type, const QString& screenName)
{
    static const char* const names[] = {"public",        "home",          "friends",
                                        "user",          "mentions",      "retweetedByMe",
                                        "retweetedToMe", "retweetedOfMe", "tweetsSearch",
                                        "favorites",     "dmReceived",    "dmSent"};
    if (type < 0 || type > 11)
        return QString();
    const QString name = QLatin1String(names[type]);
    if (type == TimelineType::UserTimeline || type == TimelineType::Favorites)
        return name + screenName;
    return name;
}

bool TimelineStore::nameOf(int type, const QString& screenName, QString* name)
{
    *name = timelineName(type, screenName);
    if (!name->isEmpty())
        return true;
    d->lastError = QStringLiteral("Unknown timeline type: %1").arg(type);
    return false;
}

TwCache::UpdateResult TimelineStore::updateTimeline(const QVariantList& tweets,
                                                    TimelineType::TimelineType type,
                                                    const QMap<QString, QString>& args)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    if (!d->isOpen())
        return TwCache::UpdateFailed;
    const QString screenName = args.value(kScreenName);
    QString name;
    if (!nameOf(type, screenName, &name)) {
        TWCACHE_WARNING(logger, "updateTimeline", d->lastError);
        return TwCache::UpdateFailed;
    }
    CacheTransaction transaction(d);

    static const QString storedSql =
        QLatin1String("SELECT tweet_id FROM timeline WHERE timeline = :timeline") + QLatin1String(kNewestFirst);
    bool ok = false;
    QSqlQuery* select = d->statement(storedSql, &ok);
    if (ok) {
        select->bindValue(QStringLiteral(":timeline"), name);
        ok = select->exec();
    }
    if (!ok) {
        d->fail(logger, "updateTimeline", *select);
        return TwCache::UpdateFailed;
    }
    QStringList stored;
    QHash<QString, int> position;
    while (select->next()) {
        const QString id = select->value(0).toString();
        position.insert(id, stored.size());
        stored << id;
    }
    select->finish();

    bool trimmed = false;
    for (int i = 0; i < tweets.size(); ++i) {
        const QVariantMap tweet = tweets.at(i).toMap();
        const QString id = idOf(tweet);
        const QString nextId = i + 1 < tweets.size() ? idOf(tweets.at(i + 1).toMap()) : QString();
        if (d->tweets.updateTweet(tweet, false) == TwCache::UpdateFailed)
            return TwCache::UpdateFailed;
        if (!trimmed) {
            auto known = position.constFind(id);
            if (known != position.constEnd()) {
                // The oldest stored entry has no successor to compare with: the stored
                // timeline is kept.
                const int following = *known + 1;
                if (!nextId.isEmpty() && following < stored.size() && stored.at(following) != nextId) {
                    deleteTweetsFromTimeline(id, type, screenName);
                    trimmed = true;
                }
                continue;
            }
        }
        static const QString insertSql =
            QStringLiteral("INSERT INTO timeline (timeline, tweet_id) VALUES (:timeline, :id)");
        TWCACHE_DEBUG(logger, "updateTimeline", QStringLiteral("id: %1").arg(id));
        QSqlQuery* insert = d->statement(insertSql, &ok);
        if (ok) {
            insert->bindValue(QStringLiteral(":timeline"), name);
            insert->bindValue(QStringLiteral(":id"), id);
            ok = insert->exec();
        }
        if (!ok) {
            d->fail(logger, "updateTimeline", *insert);
            return TwCache::UpdateFailed;
        }
    }
    return TwCache::Updated;
}

bool TimelineStore::getTimeline(QVariantList* tweets, TimelineType::TimelineType type,
                                const QMap<QString, QString>& args)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    if (!tweets)
        return true;
    if (!d->isOpen())
        return false;
    QString name;
    if (!nameOf(type, args.value(kScreenName), &name)) {
        TWCACHE_WARNING(logger, "getTimeline", d->lastError);
        return false;
    }
    const int count = args.value(QStringLiteral("count")).toInt();
    const QString since = args.value(QStringLiteral("since_id"));
    const QString max = args.value(QStringLiteral("max_id"));
    const QString query = args.value(QStringLiteral("query"));
    const bool withEntities = args.contains(QStringLiteral("include_entities"));

    // The timeline's rows and their tweets come in one statement; each row's references
    // (users, place, retweeted tweet) are then read as getTweet would.
    static const QString selectTweets = QLatin1String("SELECT timeline.tweet_id, ")
                                        + joined(TweetStore::columns(), QStringLiteral("tweet."))
                                        + QLatin1String(" FROM timeline LEFT JOIN tweet ON tweet.id = timeline.tweet_id");
    QString sql = selectTweets + QLatin1String(" WHERE timeline = :timeline");
    if (!since.isEmpty())
        sql += numericBound(">", QStringLiteral("from"));
    if (!max.isEmpty())
        sql += numericBound("<", QStringLiteral("to"));
    if (!query.isEmpty())
        sql += QLatin1String(" AND tweet_id IN (SELECT id FROM tweet WHERE text LIKE :textQuery"
                             " OR sender_screen_name LIKE :nameQuery)");
    sql += QLatin1String(kNewestFirst);
    if (count != 0)
        sql += QLatin1String(" LIMIT ") + QString::number(count);
    TWCACHE_DEBUG(logger, "getTimeline", sql);

    CacheTransaction transaction(d);
    bool ok = false;
    QSqlQuery* select = d->statement(sql, &ok);
    if (ok) {
        select->bindValue(QStringLiteral(":timeline"), name);
        for (const char* part : {"a", "b", "c"}) {
            if (!since.isEmpty())
                select->bindValue(QLatin1String(":from") + QLatin1String(part), since);
            if (!max.isEmpty())
                select->bindValue(QLatin1String(":to") + QLatin1String(part), max);
        }
        if (!query.isEmpty()) {
            const QString pattern = QLatin1Char('%') + query + QLatin1Char('%');
            select->bindValue(QStringLiteral(":textQuery"), pattern);
            select->bindValue(QStringLiteral(":nameQuery"), pattern);
        }
        ok = select->exec();
    }
    if (!ok) {
        d->fail(logger, "getTimeline", *select);
        return false;
    }
    QList<QPair<QString, QVariantMap>> rows;
    while (select->next()) {
        QVariantMap tweet;
        if (!select->value(1).isNull())
            d->tweets.parseTweet(*select, &tweet, true, 1);
        rows.append(qMakePair(select->value(0).toString(), tweet));
    }
    select->finish();

    const bool memoOwner = !d->memoActive;
    d->memoActive = true;
    tweets->reserve(tweets->size() + rows.size());
    for (auto& row : rows) {
        QVariantMap& tweet = row.second;
        if (!tweet.isEmpty()) {
            d->tweets.resolveReferences(&tweet, true);
            if (withEntities) {
                const QVariantMap entities = d->tweets.getEntities(row.first);
                if (!entities.isEmpty())
                    tweet.insert(QStringLiteral("entities"), entities);
            }
        }
        tweets->append(tweet);
    }
    if (memoOwner) {
        d->memoActive = false;
        d->userMemo.clear();
    }
    return true;
}

QString TimelineStore::tweetExistsInTimeline(const QString& id, TimelineType::TimelineType type,
                                             const QString& screenName)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    QString name;
    if (!d->isOpen() || !nameOf(type, screenName, &name))
        return QString();
    static const QString sql = QStringLiteral(
        "SELECT tweet_id FROM timeline WHERE (timeline = :timeline AND tweet_id = :tweet_id) OR "
        "(timeline = :timeline2 AND tweet_id IN (SELECT id FROM tweet WHERE retweet_id = :retweet_id))");
    TWCACHE_DEBUG(logger, "tweetExistsInTimeline", sql);
    bool ok = false;
    QSqlQuery* query = d->statement(sql, &ok);
    if (ok) {
        query->bindValue(QStringLiteral(":timeline"), name);
        query->bindValue(QStringLiteral(":timeline2"), name);
        query->bindValue(QStringLiteral(":tweet_id"), id);
        query->bindValue(QStringLiteral(":retweet_id"), id);
        ok = query->exec();
    }
    if (!ok) {
        d->fail(logger, "tweetExistsInTimeline", *query, false);
        return QString();
    }
    QString found;
    while (query->next())
        found = query->value(0).toString();
    query->finish();
    return found;
}

TwCache::UpdateResult TimelineStore::removeFromTimeline(const QVariantMap& tweet,
                                                        TimelineType::TimelineType type,
                                                        const QMap<QString, QString>& args)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    if (!d->isOpen())
        return TwCache::UpdateFailed;
    QString name;
    if (!nameOf(type, args.value(kScreenName), &name)) {
        TWCACHE_WARNING(logger, "removeFromTimeline", d->lastError);
        return TwCache::UpdateFailed;
    }
    static const QString sql =
        QStringLiteral("DELETE FROM timeline WHERE timeline = :timeline AND tweet_id = :id");
    TWCACHE_DEBUG(logger, "removeFromTimeline", sql);
    bool ok = false;
    QSqlQuery* query = d->statement(sql, &ok);
    if (ok) {
        query->bindValue(QStringLiteral(":timeline"), name);
        query->bindValue(QStringLiteral(":id"), idOf(tweet));
        ok = query->exec();
    }
    if (!ok) {
        d->fail(logger, "removeFromTimeline", *query);
        return TwCache::UpdateFailed;
    }
    return TwCache::NotModified;
}

bool TimelineStore::deleteTweetsFromTimeline(const QString& id, TimelineType::TimelineType type,
                                             const QString& screenName)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    QString name;
    if (!d->isOpen() || !nameOf(type, screenName, &name))
        return false;
    // Only the named timeline loses its older entries; the others are not concerned.
    static const QString sql = QStringLiteral(
        "DELETE FROM timeline WHERE timeline = :timeline AND (length(tweet_id) < length(:tweet_id1) OR "
        "( length(tweet_id) == length(:tweet_id2) AND tweet_id < :tweet_id3 ))");
    TWCACHE_DEBUG(logger, "deleteTweetsFromTimeline", sql);
    bool ok = false;
    QSqlQuery* query = d->statement(sql, &ok);
    if (ok) {
        query->bindValue(QStringLiteral(":timeline"), name);
        query->bindValue(QStringLiteral(":tweet_id1"), id);
        query->bindValue(QStringLiteral(":tweet_id2"), id);
        query->bindValue(QStringLiteral(":tweet_id3"), id);
        ok = query->exec();
    }
    if (!ok) {
        d->fail(logger, "deleteTweetsFromTimeline", *query, false);
        return false;
    }
    return true;
}

bool TimelineStore::removeOldTweets(const QDate& date)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    if (!d->isOpen())
        return false;
    static const QString sql = QStringLiteral("DELETE FROM tweet WHERE modified_date <= :modified_date");
    TWCACHE_DEBUG(logger, "removeOldTweets", sql);
    CacheTransaction transaction(d);
    bool ok = false;
    QSqlQuery* query = d->statement(sql, &ok);
    if (ok) {
        query->bindValue(QStringLiteral(":modified_date"), QString::number(date.toJulianDay()));
        ok = query->exec();
    }
    if (!ok) {
        d->fail(logger, "removeOldTweets", *query, false);
        return false;
    }
    return true;
}
