/*
 * Keeps the cache's timelines as rows of timeline name and tweet id, merges fetched pages into
 * them, and reads them back joined with their tweets and entities. Tweet ids are decimal strings
 * compared by length first and then as text, so every statement orders and bounds them numerically
 * without converting them. updateTimeline stores each tweet through the tweet store, then uses
 * storedCopies and storedSuccessor to see whether the page joins the stored entries without a gap.
 * On a gap it calls deleteTweetsFromTimeline to drop the older stored entries. Every public method
 * resolves the timeline's name through nameOf and works on the shared private object's connection.
 */
#include "cache/timelinestore.h"

#include "cache/cachelog.h"
#include "cache/cacheschema.h"
#include "cache/cachetransaction.h"
#include "cache/cachevalues.h"
#include "cache/twcache_p.h"
#include "cache/tweetstore.h"
#include "foundation/serviceid.h"

#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

namespace Tw {

using namespace CacheValues;

namespace {
    // The argument whose value is appended to the names of per-user timelines.
    const QString kScreenName = QStringLiteral("screen_name");

    // Newest first: a longer id is newer, ids of equal length compare as text.
    const char kNewestFirst[] = " ORDER BY length(tweet_id) DESC, tweet_id DESC";

    // Tells whether tweet_id is at least (or at most) the id bound to the placeholders
    // <name>1..3, comparing decimal ids as numbers.
    QString numericBound(const char* op, const QString& name)
    {
        // The id is bound once per use, under the suffixes a, b and c, all of which getTimeline
        // gives the same value. With op ">" and name "from" this reads: tweet_id is longer than
        // :froma, or as long as :fromb and >= :fromc. The bound itself is therefore included, so a
        // since_id of "120" keeps "120", "121" and "1000" but drops "119" and "99".
        return QStringLiteral(
            " AND (length(tweet_id) %1 length(:%2a) OR (length(tweet_id) = length(:%2b)"
            " AND tweet_id %1= :%2c))")
            .arg(QLatin1String(op), name);
    }
} // namespace

QString TimelineStore::timelineName(int type, const QString& screenName)
{
    // An unknown kind gives an empty name, which nameOf turns into a failure. A per-user kind gets
    // the screen name appended, so each user's timeline of that kind has its own rows.
    const CacheSchema::TimelineKind* kind = CacheSchema::timelineKind(type);
    if (!kind)
        return QString();
    const QString name = QLatin1String(kind->storedName);
    return kind->perUser ? name + screenName : name;
}

bool TimelineStore::nameOf(int type, const QString& screenName, QString* name)
{
    *name = timelineName(type, screenName);
    // The failure is only recorded in lastError; callers choose whether to log it.
    if (!name->isEmpty())
        return true;
    d->lastError = QStringLiteral("Unknown timeline type: %1").arg(type);
    return false;
}

bool TimelineStore::storedCopies(
    const QString& name, const QString& id, qint64 lastRow, int* copies)
{
    bool ok = false;
    // The rowid <= :last condition limits the count to rows stored before the current
    // updateTimeline call. Entries this call inserts are therefore never compared with the page
    // they came from. The id goes to two placeholders, one per use.
    QSqlQuery* query = d->statement(
        QStringLiteral(
            "SELECT count(*) FROM timeline WHERE timeline = :timeline AND length(tweet_id) = "
            "length(:id1) AND tweet_id = :id2 AND rowid <= :last"),
        &ok);
    if (ok) {
        query->bindValue(QStringLiteral(":timeline"), name);
        query->bindValue(QStringLiteral(":id1"), id);
        query->bindValue(QStringLiteral(":id2"), id);
        query->bindValue(QStringLiteral(":last"), lastRow);
        // count(*) always yields one row, so no row means the statement failed.
        ok = query->exec() && query->next();
    }
    if (!ok) {
        d->lastError = query->lastError().text();
        return false;
    }
    *copies = query->value(0).toInt();
    query->finish();
    return true;
}

bool TimelineStore::storedSuccessor(
    const QString& name, const QString& id, qint64 lastRow, QString* following)
{
    // The next older entry: an older id of the same length, else the newest shorter id.
    static const QString sameLength
        = QStringLiteral("SELECT tweet_id FROM timeline WHERE timeline = :timeline AND "
                         "length(tweet_id) = length(:id1) "
                         "AND tweet_id < :id2 AND rowid <= :last ORDER BY tweet_id DESC LIMIT 1");
    static const QString shorter = QStringLiteral(
        "SELECT tweet_id FROM timeline WHERE timeline = :timeline AND length(tweet_id) < "
        "length(:id1) "
        "AND rowid <= :last ORDER BY length(tweet_id) DESC, tweet_id DESC LIMIT 1");
    // The same-length query comes first because any older id of equal length is nearer,
    // numerically, than every shorter one. For "500" with "499" and "99" stored, the answer is
    // "499"; with no older three-digit id it is "99". Only the first query has :id2, so only it
    // binds it.
    for (const QString* sql : { &sameLength, &shorter }) {
        bool ok = false;
        QSqlQuery* query = d->statement(*sql, &ok);
        if (ok) {
            query->bindValue(QStringLiteral(":timeline"), name);
            query->bindValue(QStringLiteral(":id1"), id);
            if (sql == &sameLength)
                query->bindValue(QStringLiteral(":id2"), id);
            query->bindValue(QStringLiteral(":last"), lastRow);
            ok = query->exec();
        }
        if (!ok) {
            d->lastError = query->lastError().text();
            return false;
        }
        const bool found = query->next();
        if (found)
            *following = query->value(0).toString();
        query->finish();
        if (found)
            return true;
    }
    // No older stored entry counts as success with an empty successor, which updateTimeline treats
    // as nothing to compare.
    following->clear();
    return true;
}

TwCache::UpdateResult TimelineStore::updateTimeline(const QVariantList& page,
    TimelineType::TimelineType type, const QMap<QString, QString>& args, bool tweetsStored)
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

    // The page is compared with the timeline as it was stored before this call: the
    // rows present now, up to the highest row id. Looking ids up one by one (through the
    // ordered index) costs the same for a timeline of ten thousand entries as for ten.
    bool ok = false;
    QSqlQuery* select
        = d->statement(QStringLiteral("SELECT coalesce(max(rowid), 0) FROM timeline"), &ok);
    if (ok)
        ok = select->exec() && select->next();
    if (!ok) {
        d->fail(logger, "updateTimeline", *select);
        return TwCache::UpdateFailed;
    }
    // The highest row id at the start of the call. coalesce makes it 0 on an empty table, so no
    // stored row qualifies and every page tweet is inserted.
    const qint64 lastRow = select->value(0).toLongLong();
    select->finish();

    // Tweets deleted while the page was under way are left out before the page is
    // compared with the stored timeline: a missing neighbour is no gap.
    QVariantList tweets;
    tweets.reserve(page.size());
    for (const QVariant& tweet : page) {
        if (!d->tweets.isDeleted(ServiceId::of(tweet.toMap())))
            tweets << tweet;
    }

    // Once a gap has been found and the older stored entries deleted, the rest of the page is
    // inserted without further lookups.
    bool trimmed = false;
    for (int i = 0; i < tweets.size(); ++i) {
        const QVariantMap tweet = tweets.at(i).toMap();
        const QString id = ServiceId::of(tweet);
        const QString nextId
            = i + 1 < tweets.size() ? ServiceId::of(tweets.at(i + 1).toMap()) : QString();
        // Each tweet is written before its timeline entry, unless the caller stored the tweets
        // already. A single failed write abandons the page with UpdateFailed.
        if (!tweetsStored && d->tweets.updateTweet(tweet, false) == TwCache::UpdateFailed)
            return TwCache::UpdateFailed;
        if (!trimmed) {
            int copies = 0;
            if (!storedCopies(name, id, lastRow, &copies)) {
                TWCACHE_WARNING(logger, "updateTimeline", d->lastError);
                return TwCache::UpdateFailed;
            }
            // Until a gap is found, a tweet already in the timeline is not inserted again. It only
            // serves to check that the page and the stored timeline agree on what follows it.
            if (copies > 0) {
                // The oldest stored entry has no successor to compare with: the stored
                // timeline is kept.
                QString following;
                // The successor is looked up only for a single stored copy that has a page entry
                // after it. Two or more copies make following equal to the id itself, which
                // differs from the page's next id, so duplicates also lead to trimming.
                if (!nextId.isEmpty() && copies == 1
                    && !storedSuccessor(name, id, lastRow, &following)) {
                    TWCACHE_WARNING(logger, "updateTimeline", d->lastError);
                    return TwCache::UpdateFailed;
                }
                if (copies > 1)
                    following = id;
                // Worked case: stored 50, 40, 30 and page 50, 45, 40. At 50 the stored successor
                // is 40 but the page's next is 45, so 40 and 30 are deleted, then 45 and 40 are
                // inserted, leaving 50, 45, 40. A page of 50, 40 agrees with the stored timeline
                // and inserts nothing.
                if (!nextId.isEmpty() && !following.isEmpty() && following != nextId) {
                    deleteTweetsFromTimeline(id, type, screenName);
                    trimmed = true;
                }
                continue;
            }
        }
        static const QString insertSql
            = QStringLiteral("INSERT INTO timeline (timeline, tweet_id) VALUES (:timeline, :id)");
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
    // Updated is returned even when every page tweet was already stored.
    return TwCache::Updated;
}

bool TimelineStore::getTimeline(
    QVariantList* tweets, TimelineType::TimelineType type, const QMap<QString, QString>& args)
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
    // A missing or zero count adds no LIMIT. A negative count becomes a negative LIMIT, which
    // SQLite also treats as no limit.
    const int count = args.value(QStringLiteral("count")).toInt();
    // since_id and max_id are both inclusive, because numericBound uses >= and <= for ids of equal
    // length.
    const QString since = args.value(QStringLiteral("since_id"));
    const QString max = args.value(QStringLiteral("max_id"));
    const QString query = args.value(QStringLiteral("query"));
    const bool withEntities = args.contains(QStringLiteral("include_entities"));

    // The timeline's rows and their tweets come in one statement; each row's references
    // (users, place, retweeted tweet) are then read as getTweet would.
    static const QString selectTweets = QLatin1String("SELECT timeline.tweet_id, ")
        + joined(TweetStore::columns(), QStringLiteral("tweet."))
        + QLatin1String(" FROM timeline LEFT JOIN tweet ON tweet.id = timeline.tweet_id");
    QString conditions = QStringLiteral(" WHERE timeline = :timeline");
    if (!since.isEmpty())
        conditions += numericBound(">", QStringLiteral("from"));
    if (!max.isEmpty())
        conditions += numericBound("<", QStringLiteral("to"));
    // The query is wrapped in % on both sides, so it matches anywhere in the text or the sender's
    // screen name. Any % or _ inside it act as LIKE wildcards.
    if (!query.isEmpty())
        conditions
            += QLatin1String(" AND tweet_id IN (SELECT id FROM tweet WHERE text LIKE :textQuery"
                             " OR sender_screen_name LIKE :nameQuery)");
    // ORDER BY and LIMIT are part of conditions, so the entity statement's subquery below picks
    // the same listed tweet ids as this statement.
    conditions += QLatin1String(kNewestFirst);
    if (count != 0)
        conditions += QLatin1String(" LIMIT ") + QString::number(count);
    const QString sql = selectTweets + conditions;
    TWCACHE_DEBUG(logger, "getTimeline", sql);

    // A single binder serves both statements, since they share the same placeholders.
    auto bindArguments = [&](QSqlQuery* statement) {
        statement->bindValue(QStringLiteral(":timeline"), name);
        for (const char* part : { "a", "b", "c" }) {
            if (!since.isEmpty())
                statement->bindValue(QLatin1String(":from") + QLatin1String(part), since);
            if (!max.isEmpty())
                statement->bindValue(QLatin1String(":to") + QLatin1String(part), max);
        }
        if (!query.isEmpty()) {
            const QString pattern = QLatin1Char('%') + query + QLatin1Char('%');
            statement->bindValue(QStringLiteral(":textQuery"), pattern);
            statement->bindValue(QStringLiteral(":nameQuery"), pattern);
        }
    };

    CacheTransaction transaction(d, CacheTransaction::Read);
    bool ok = false;
    QSqlQuery* select = d->statement(sql, &ok);
    if (ok) {
        bindArguments(select);
        ok = select->exec();
    }
    if (!ok) {
        d->fail(logger, "getTimeline", *select);
        return false;
    }
    QList<QPair<QString, QVariantMap>> rows;
    // Column 0 is the timeline's tweet id and the tweet's own columns start at 1, hence the offset
    // given to parseTweet. A row whose tweet is missing from the tweet table, as after
    // removeOldTweets, has a null column 1 and is still listed, as an empty map.
    while (select->next()) {
        QVariantMap tweet;
        if (!select->value(1).isNull())
            d->tweets.parseTweet(*select, &tweet, true, 1);
        rows.append(qMakePair(select->value(0).toString(), tweet));
    }
    select->finish();

    // The entities of every listed tweet come in one statement too, each tweet's rows in
    // the order they were stored.
    QHash<QString, QVariantMap> entities;
    // entitiesRead stays false when entities were not requested, when no row was listed, or when
    // the entity statement failed. In each case the timeline is still returned, without an
    // entities key on its tweets.
    bool entitiesRead = false;
    if (withEntities && !rows.isEmpty()) {
        const QString entitySql = QLatin1String("SELECT ")
            + joined(TweetStore::entityColumns(), QStringLiteral("entities."))
            + QLatin1String(" FROM entities WHERE tweetid IN (SELECT tweet_id FROM timeline")
            + conditions + QLatin1String(")");
        TWCACHE_DEBUG(logger, "getTimeline", entitySql);
        QSqlQuery* entityQuery = d->statement(entitySql, &ok);
        if (ok) {
            bindArguments(entityQuery);
            ok = entityQuery->exec();
        }
        if (ok) {
            // Entity rows are grouped by the tweet id in their first column; the rest of each row
            // is read from column 1 on.
            while (entityQuery->next())
                TweetStore::addEntityRow(
                    *entityQuery, 1, &entities[entityQuery->value(0).toString()]);
            entitiesRead = true;
        } else {
            d->fail(logger, "getTimeline", *entityQuery);
        }
        entityQuery->finish();
    }

    // The memo is switched on for the reference lookups below. Only the call that switched it on
    // switches it off and clears it, so a caller that already had it on keeps its entries.
    const bool memoOwner = !d->memoActive;
    d->memoActive = true;
    tweets->reserve(tweets->size() + rows.size());
    const QVariantMap noEntities = TweetStore::emptyEntities();
    for (auto& row : rows) {
        QVariantMap& tweet = row.second;
        if (!tweet.isEmpty()) {
            d->tweets.resolveReferences(&tweet, true);
            if (entitiesRead) {
                auto found = entities.constFind(row.first);
                // Each tweet starts from emptyEntities(), with the kinds stored for it inserted
                // over that, so a tweet with no entity rows still gets the empty set.
                QVariantMap tweetEntities = noEntities;
                if (found != entities.constEnd()) {
                    for (auto it = found->constBegin(); it != found->constEnd(); ++it)
                        tweetEntities.insert(it.key(), it.value());
                }
                tweet.insert(QStringLiteral("entities"), tweetEntities);
            }
        }
        // Rows are appended after what the list already holds, newest first, empty maps included.
        tweets->append(tweet);
    }
    if (memoOwner) {
        d->memoActive = false;
        d->userMemo.clear();
    }
    return true;
}

QString TimelineStore::tweetExistsInTimeline(
    const QString& id, TimelineType::TimelineType type, const QString& screenName)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    QString name;
    // A closed cache or an unknown type gives an empty result. So does a failed statement, which
    // is not logged as a warning.
    if (!d->isOpen() || !nameOf(type, screenName, &name))
        return QString();
    // Two lookups joined instead of one OR, which would make SQLite read the whole
    // timeline: each half is served by an index (timeline entries by tweet id, tweets by
    // what they retweet). The "+" keeps SQLite from walking the whole timeline through
    // its order index instead. Of several matches the newest is the answer.
    static const QString sql = QStringLiteral(
        "SELECT tweet_id FROM ("
        "SELECT tweet_id FROM timeline WHERE +timeline = :timeline AND tweet_id = :tweet_id "
        "UNION ALL SELECT tweet_id FROM timeline WHERE +timeline = :timeline2 AND tweet_id IN "
        "(SELECT id FROM tweet WHERE retweet_id = :retweet_id)) "
        "ORDER BY length(tweet_id) DESC, tweet_id DESC LIMIT 1");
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
    // The answer may be the id of a retweet rather than the id given; empty means neither the
    // tweet nor any retweet of it is in the timeline.
    QString found;
    while (query->next())
        found = query->value(0).toString();
    query->finish();
    return found;
}

TwCache::UpdateResult TimelineStore::removeFromTimeline(
    const QVariantMap& tweet, TimelineType::TimelineType type, const QMap<QString, QString>& args)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    if (!d->isOpen())
        return TwCache::UpdateFailed;
    QString name;
    if (!nameOf(type, args.value(kScreenName), &name)) {
        TWCACHE_WARNING(logger, "removeFromTimeline", d->lastError);
        return TwCache::UpdateFailed;
    }
    static const QString sql
        = QStringLiteral("DELETE FROM timeline WHERE timeline = :timeline AND tweet_id = :id");
    TWCACHE_DEBUG(logger, "removeFromTimeline", sql);
    bool ok = false;
    QSqlQuery* query = d->statement(sql, &ok);
    if (ok) {
        query->bindValue(QStringLiteral(":timeline"), name);
        // The row is found by the tweet's own id; the tweet itself stays in the tweet table.
        query->bindValue(QStringLiteral(":id"), ServiceId::of(tweet));
        ok = query->exec();
    }
    if (!ok) {
        d->fail(logger, "removeFromTimeline", *query);
        return TwCache::UpdateFailed;
    }
    // NotModified is returned on success, whether or not a row matched.
    return TwCache::NotModified;
}

bool TimelineStore::deleteTweetsFromTimeline(
    const QString& id, TimelineType::TimelineType type, const QString& screenName)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    QString name;
    if (!d->isOpen() || !nameOf(type, screenName, &name))
        return false;
    // Only the named timeline loses its older entries; the others are not concerned.
    static const QString sql
        = QStringLiteral("DELETE FROM timeline WHERE timeline = :timeline AND (length(tweet_id) < "
                         "length(:tweet_id1) OR "
                         "( length(tweet_id) == length(:tweet_id2) AND tweet_id < :tweet_id3 ))");
    TWCACHE_DEBUG(logger, "deleteTweetsFromTimeline", sql);
    bool ok = false;
    // Only ids strictly older than the one given are removed, so that id stays. For "500", the ids
    // "99" and "499" go while "500" and "1000" stay.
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
    static const QString sql
        = QStringLiteral("DELETE FROM tweet WHERE modified_date <= :modified_date");
    TWCACHE_DEBUG(logger, "removeOldTweets", sql);
    CacheTransaction transaction(d);
    bool ok = false;
    // The date is bound as the decimal text of its Julian day number. Only tweet rows are deleted;
    // timeline rows pointing at them remain and come back as empty maps from getTimeline.
    QSqlQuery* query = d->execute(
        sql, QStringLiteral(":modified_date"), QString::number(date.toJulianDay()), &ok);
    if (!ok) {
        d->fail(logger, "removeOldTweets", *query, false);
        return false;
    }
    return true;
}

} // namespace Tw
