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

    // The upkeep in small steps, so that the owning thread can turn its event loop between
    // them (see UpkeepRun).

    //! The highest row id of \a table ("tweet" or "user"), 0 when it is empty.
    bool lastRowId(const QString& table, qint64* rowId);
    //! Removes the rows of \a table with a row id in [\a from, \a to] last changed on or
    //! before \a date, as removeOldTweets() and removeOldUsers() do for the whole table.
    bool removeOldRows(const QString& table, const QDate& date, qint64 from, qint64 to);
    //! \brief Gives up to \a pages free pages back to the file system.
    //!
    //! A file not yet set up for this is compacted whole once (as vacuum() does) and set
    //! up on the way. \a done tells when no free page is left.
    bool vacuumStep(int pages, bool* done);

    //! The six help-configuration columns, in statement order.
    static const QStringList& helpColumns();

private:
    TwCachePrivate* d;
};

#endif // CACHE_CACHEUPKEEP_H
