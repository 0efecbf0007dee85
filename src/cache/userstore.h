// This file is not part of the public API of QuillNest. It may change without notice.

#ifndef CACHE_USERSTORE_H
#define CACHE_USERSTORE_H

#include "twcache.h"

class TwCachePrivate;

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
    void appendNames(const QStringList& names, QVariantList* list, bool namesOnly);

    TwCachePrivate* d;
};

#endif // CACHE_USERSTORE_H
