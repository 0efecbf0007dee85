// This file is not part of the public API of QuillNest. It may change without notice.

#ifndef CACHE_USERSTORE_H
#define CACHE_USERSTORE_H

#include "twcache.h"

class QSqlQuery;
class TwCachePrivate;

namespace Tw {

//! \brief User records and the follow relation in the cache.
class UserStore {
public:
    explicit UserStore(TwCachePrivate* d)
        : d(d)
    {
    }

    //! The 40 user columns, in the order of every user statement.
    static const QStringList& columns();

    TwCache::UpdateResult updateUser(const QVariantMap& user, const QDateTime& time);
    bool getUser(const QString& screenName, QVariantMap* user, bool withStatus);
    QString toUserId(const QString& screenName);
    QString toScreenName(const QString& id);
    bool getUncachedUsers(QVariantList* ids);
    bool removeUser(const QString& screenName);
    bool removeOldUsers(const QDate& date);

    TwCache::UpdateResult addFriend(const QString& who, const QString& whom, bool follows);
    bool removeFriend(const QString& who, const QString& whom);
    bool removeFollower(const QString& whom, const QString& who);
    bool getFriends(const QString& who, const QString& whom, QVariantList* list, bool namesOnly);
    bool getFollowers(const QString& whom, QVariantList* list, bool namesOnly);

private:
    QString lookup(
        const char* op, const QString& sql, const QString& placeholder, const QString& value);
    bool run(const char* op, const QString& sql, const QString& placeholder, const QVariant& value);
    //! Reads the enciphered screen names of \a query to its end, then appends to \a list
    //! each name, or with \a namesOnly false each user stored under it.
    void appendNames(QSqlQuery* query, QVariantList* list, bool namesOnly);

    TwCachePrivate* d;
};

} // namespace Tw

#endif // CACHE_USERSTORE_H
