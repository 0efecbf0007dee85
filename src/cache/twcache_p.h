// This file is not part of the public API of QuillNest. It may change without notice.

#ifndef TWCACHE_P_H
#define TWCACHE_P_H

#include "twcache.h"
#include "twlogger.h"

#include "cache/blockliststore.h"
#include "cache/cachestatements.h"
#include "cache/cacheupkeep.h"
#include "cache/fieldcipher.h"
#include "cache/timelinestore.h"
#include "cache/tweetstore.h"
#include "cache/userstore.h"

#include <QtCore/QHash>
#include <QtSql/QSqlDatabase>

class QSqlQuery;

//! \brief The private half of TwCache: the connection, the cipher and the record stores.
class QUILLNEST_AUTOTEST_EXPORT TwCachePrivate {
public:
    TwCachePrivate(TwCache* owner, const QString& dir);
    ~TwCachePrivate();

    //! The private half of \a cache (for the library's own use outside the cache).
    static TwCachePrivate* get(TwCache* cache) { return cache->d; }

    bool initDb(const QString& tag, const QString& name, const QString& keyText,
        QFlags<TwCache::InitOption> options);
    bool checkSchemaVersion(QSqlQuery* query);
    QString cryptVersion();
    QByteArray encryptString(const QString& text);
    QString decryptBlob(const QByteArray& data);
    void close();
    void removeDbFile();
    void clearDiskCache();

    bool isOpen() const { return db.isValid() && db.isOpen(); }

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
    FieldCipher cipher;
    CacheStatements statements;
    int transactionDepth = 0;

    //! While a timeline is being read, user maps by screen name: the same authors recur
    //! on one page and nothing changes during the read.
    bool memoActive = false;
    QHash<QString, QVariantMap> userMemo;

    TweetStore tweets;
    UserStore users;
    BlockListStore blocks;
    TimelineStore timelines;
    CacheUpkeep upkeep;

private:
    enum AttemptResult { AttemptOpened, AttemptFailed, AttemptRetry };
    AttemptResult openAttempt();
};

#endif // TWCACHE_P_H
