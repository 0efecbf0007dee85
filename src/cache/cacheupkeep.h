// This file is not part of the public API of QuillNest. It may change without notice.

#ifndef CACHE_CACHEUPKEEP_H
#define CACHE_CACHEUPKEEP_H

#include "twcache.h"

class TwCachePrivate;

//! \brief Search history, refresh times, the help configuration and file upkeep.
class CacheUpkeep {
public:
    explicit CacheUpkeep(TwCachePrivate* d)
        : d(d)
    {
    }

    TwCache::UpdateResult addSearchItem(const QString& query);
    bool getSearchHistory(int count, QStringList* list);
    TwCache::UpdateResult updateResfreshTime(int view, const QString& screenName);
    bool getResfreshTime(QDateTime& time, int view, const QString& screenName);
    TwCache::UpdateResult updateHelpConfiguration(const QVariantList& data);
    bool getHelpConfiguration(QVariantMap& config);
    bool vacuum();
    void logContent(TwCache::CacheType type);

    //! The six help-configuration columns, in statement order.
    static const QStringList& helpColumns();

private:
    TwCachePrivate* d;
};

#endif // CACHE_CACHEUPKEEP_H
