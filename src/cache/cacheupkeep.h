// This file is not part of the public API of QuillNest. It may change without notice.

#ifndef CACHE_CACHEUPKEEP_H
#define CACHE_CACHEUPKEEP_H

#include "twcache.h"

class TwCachePrivate;

namespace Tw {

class AsideStop;

//! \brief The upkeep of the cache's file: compaction, giving free pages back and removing
//! old rows.
class CacheUpkeep {
public:
    explicit CacheUpkeep(TwCachePrivate* d)
        : d(d)
    {
    }

    bool vacuum();

    // The upkeep in small steps, so that the owning thread can turn its event loop between
    // them (see UpkeepRun).

    //! The highest row id of \a table ("tweet" or "user"), 0 when it is empty.
    bool lastRowId(const QString& table, qint64* rowId);
    //! Removes the rows of \a table with a row id in [\a from, \a to] last changed on or
    //! before \a date, as removeOldTweets() and removeOldUsers() do for the whole table.
    bool removeOldRows(const QString& table, const QDate& date, qint64 from, qint64 to);
    //! \brief Gives up to \a pages free pages back to the file system.
    //!
    //! \a done tells when no free page is left. Only for a file set up for steps (see
    //! isIncremental() and compactFile()): elsewhere no page would ever be given back.
    bool vacuumStep(int pages, bool* done);
    //! Whether the file gives free pages back in steps (false: it needs a compaction).
    bool isIncremental(bool* incremental);
    //! The file, and how long its connections wait for a lock, for compactFile().
    QString filePath() const;
    int busyTimeoutMs() const;
    //! Ends every statement of the cache's connection, so that no read of it keeps another
    //! connection's compaction from finishing.
    void finishStatements();

    //! \brief Compacts the file at \a path whole and sets it up to give free pages back in
    //! steps, through a connection of its own.
    //!
    //! Safe on any thread: the cache's own connection may keep reading meanwhile. Its
    //! writes wait for the compaction (at most \a busyTimeoutMs). \a stop, when given,
    //! ends it early: nothing of it is kept then, and the next compaction starts over.
    static bool compactFile(
        const QString& path, int busyTimeoutMs, AsideStop* stop, QString* error);
    //! \brief Copies the write-ahead log of the file at \a path back into it, through a
    //! connection of its own; the file shrinks to the pages in use.
    //!
    //! Safe on any thread, and it holds back neither the cache's reads nor its writes.
    static bool checkpointFile(
        const QString& path, int busyTimeoutMs, AsideStop* stop, QString* error);

private:
    TwCachePrivate* d;
};

} // namespace Tw

#endif // CACHE_CACHEUPKEEP_H
