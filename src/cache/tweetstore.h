// This file is not part of the public API of QuillNest. It may change without notice.

#ifndef CACHE_TWEETSTORE_H
#define CACHE_TWEETSTORE_H

#include "twcache.h"

#include <QtCore/QQueue>
#include <QtCore/QSet>

class QSqlQuery;
class TwCachePrivate;

namespace Tw {

//! \brief Tweets, direct messages, their entities and places in the cache.
class TweetStore {
public:
    explicit TweetStore(TwCachePrivate* d)
        : d(d)
    {
    }

    //! The tweet columns, in the order of every tweet statement (the schema's order).
    static const QStringList& columns();
    //! The 12 entity columns.
    static const QStringList& entityColumns();
    //! The four entity kinds, in storing order.
    static const QStringList& entityKinds();

    TwCache::UpdateResult updateTweet(const QVariantMap& tweet, bool skipUsers);
    bool getTweet(const QString& id, QVariantMap* tweet, bool full, bool withEntities);
    bool deleteTweet(const QString& id);
    //! True when \a id was deleted while this cache was open: it is not stored again.
    bool isDeleted(const QString& id) const { return m_deleted.contains(id); }
    //! How many deleted ids are remembered; the oldest are forgotten first.
    static const int DeletedIdsKept = 4096;
    TwCache::UpdateResult updatePlace(const QVariantMap& place);
    bool getPlace(const QString& id, QVariantMap* place);

    //! Rebuilds a tweet map from a row of the tweet columns (first column at \a offset).
    void parseTweet(const QSqlQuery& query, QVariantMap* tweet, bool full, int offset = 0);
    //! Adds the references of a rebuilt tweet: users, place and (with \a withRetweeted)
    //! the retweeted tweet, itself read without its own retweeted tweet.
    //! The quoted tweet (with \a withQuoted) is read the same way, also for the retweeted
    //! tweet, and without its own references.
    void resolveReferences(
        QVariantMap* tweet, bool full, bool withRetweeted = true, bool withQuoted = true);
    void updateEntities(const QString& tweetId, const QVariantMap& entities);
    bool insertEntity(const QString& tweetId, const QString& kind, const QVariantMap& item);
    QVariantMap getEntities(const QString& tweetId);
    //! Adds one entity row (the 11 columns after tweetid, from \a offset) to \a entities.
    static void addEntityRow(const QSqlQuery& query, int offset, QVariantMap* entities);
    //! The four kind keys, each with an empty list.
    static QVariantMap emptyEntities();

private:
    bool readTweet(const QString& id, QVariantMap* tweet, bool full, bool withEntities,
        bool withRetweeted, bool withQuoted = true);
    //! Reads place \a id and its containers; \a visited holds the places read so far.
    bool readPlace(const QString& id, QVariantMap* place, QStringList* visited);

    void rememberDeleted(const QString& id);
    //! Stores the quoted tweet \a tweet carries; \return the id it refers to, if any.
    QString storeQuoted(const QVariantMap& tweet);

    TwCachePrivate* d;
    // Answers that were under way when a tweet was deleted still carry it; the ids
    // deleted recently keep them from storing it again.
    QSet<QString> m_deleted;
    QQueue<QString> m_deletedOrder;
};

} // namespace Tw

#endif // CACHE_TWEETSTORE_H
