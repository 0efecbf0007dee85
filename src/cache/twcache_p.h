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
