// This file is not part of the public API of QuillNest. It may change without notice.

#ifndef TWCACHE_P_H
#define TWCACHE_P_H

#include "twcache.h"
#include "twlogger.h"

#include "cache/blockliststore.h"
#include "cache/cachedump.h"
#include "cache/cacheschema.h"
#include "cache/cachestatements.h"
#include "cache/cacheupkeep.h"
#include "cache/fieldcipher.h"
#include "cache/helpconfigurationstore.h"
#include "cache/mutestore.h"
#include "cache/refreshtimestore.h"
#include "cache/searchhistorystore.h"
#include "cache/timelinestore.h"
#include "cache/tweetstore.h"
#include "cache/userstore.h"

#include <QtCore/QHash>
#include <QtSql/QSqlDatabase>

class QSqlError;
class QSqlQuery;

//! \brief The private half of TwCache: the connection, the cipher and the record stores.
class QUILLNEST_AUTOTEST_EXPORT TwCachePrivate {
public:
    TwCachePrivate(TwCache* owner, const QString& dir);
    ~TwCachePrivate();

    //! How one attempt at opening the file ended.
    enum AttemptResult {
        AttemptOpened, //!< open and sound
        AttemptFailed, //!< init fails; the file is left as it is
        AttemptRetry //!< damaged, foreign or of another version or key: rebuild it
    };
    //! The private half of \a cache (for the library's own use outside the cache).
    static TwCachePrivate* get(TwCache* cache) { return cache->d; }

    bool initDb(const QString& tag, const QString& name, const QString& keyText,
        QFlags<TwCache::InitOption> options);
    //! Checks the version row of a file that holds the cache's tables, or writes it into
    //! a \a fresh one.
    AttemptResult checkSchemaVersion(QSqlQuery* query, bool fresh);
    //! Judges the file by its tables (CacheSchema::inspect).
    AttemptResult inspectFile(
        QSqlQuery& query, Tw::CacheSchema::Contents* contents, QString* problem);
    //! Brings a file of an older, migratable schema up to date in place and judges it
    //! again; refuses a file of a later schema without changing it.
    AttemptResult migrateSchema(
        QSqlQuery& query, Tw::CacheSchema::Contents* contents, QString* problem);
    QString cryptVersion();
    QByteArray encryptString(const QString& text);
    QString decryptBlob(const QByteArray& data);
    void close();
    void removeDbFile();
    void clearDiskCache();

    bool isOpen() const { return db.isValid() && db.isOpen(); }

    //! Runs the write operation \a op. When its transaction could not commit, nothing of
    //! it was stored: the result is \a failure and lastError says why.
    template <typename Op> auto committed(Op op, decltype(op()) failure) -> decltype(op())
    {
        commitError.clear();
        const QString errorBefore = lastError;
        const auto result = op();
        if (commitError.isEmpty() || result == failure)
            return result;
        // An error met by the operation itself (a full disk, say) explains the failed
        // commit better than the commit's own text.
        if (lastError == errorBefore)
            lastError = commitError;
        return failure;
    }

    //! The reusable prepared statement \a sql, logged first as \a op's debug line.
    QSqlQuery* statement(const QString& sql, bool* ok);
    //! Records the failure of \a query in lastError and, with \a warn, logs it.
    void fail(const Tw::TwLogger& logger, const char* op, const QSqlQuery& query, bool warn = true);
    //! Runs the reusable statement \a sql with \a value bound to \a placeholder. \a ok
    //! tells whether it prepared and ran; when not, the returned statement carries the error.
    QSqlQuery* execute(
        const QString& sql, const QString& placeholder, const QVariant& value, bool* ok);
    //! Writes one row with \a sql (a CacheValues::insertSql() or updateByIdSql() text):
    //! binds each of \a columns to its value in \a values and, for an update, \a whereId
    //! to ":whereid". Every binding is logged as a debug line of \a op, a failure as its
    //! warning.
    bool writeRow(const Tw::TwLogger& logger, const char* op, const QString& sql,
        const QStringList& columns, const QVariantList& values, const QString* whereId);

    TwCache* q;
    QSqlDatabase db;
    QString accountTag;
    QString cacheDir;
    QString screenName;
    QString dbPath;
    QString lastError;
    QString connectionName;
    Tw::FieldCipher cipher;
    Tw::CacheStatements statements;
    int transactionDepth = 0;
    //! Set by a transaction whose commit failed (see committed()).
    QString commitError;
    //! Statements and commits that failed since the cache was made: an owner that compares
    //! it before and after a piece of work knows whether all of it was stored.
    quint64 failures = 0;
    //! True from a successful open until close: only then may close() mark the file as
    //! closed cleanly.
    bool openedSound = false;
    //! A statement found the file damaged: the next open must check it.
    bool damageSeen = false;

    //! How long a statement waits for another connection's lock (milliseconds).
    static int s_busyTimeoutMs;

    //! While a timeline is being read, user maps by screen name: the same authors recur
    //! on one page and nothing changes during the read.
    bool memoActive = false;
    QHash<QString, QVariantMap> userMemo;

    Tw::TweetStore tweets;
    Tw::UserStore users;
    Tw::BlockListStore blocks;
    Tw::MuteStore mutes;
    Tw::TimelineStore timelines;
    Tw::SearchHistoryStore searches;
    Tw::RefreshTimeStore refreshTimes;
    Tw::HelpConfigurationStore helpConfiguration;
    Tw::CacheUpkeep upkeep;
    Tw::CacheDump dump;

private:
    AttemptResult openAttempt();
    AttemptResult checkIntegrity(QSqlQuery& query);
    AttemptResult adoptSchema(QSqlQuery& query);
    AttemptResult failInUse(const QSqlError& error);
    QString closedMarkPath() const;
    QByteArray fileStamp() const;
    bool hasJournal() const;
    bool takeClosedMark();
    void writeClosedMark();
};

#endif // TWCACHE_P_H
