#include "twcache.h"

#include "cache/cachelog.h"
#include "cache/cacheschema.h"
#include "cache/twcache_p.h"

#include <QtCore/QAtomicInt>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

namespace {
// A file that keeps failing its checks right after being rebuilt is not going to get
// better; opening gives up after this many attempts.
const int kOpenAttempts = 3;
const int kBusyTimeoutMs = 4200;

QString newConnectionName(const QString& accountTag)
{
    static QAtomicInt serial;
    return QStringLiteral("twcache%1#%2").arg(accountTag).arg(serial.fetchAndAddRelaxed(1));
}
} // namespace

TwCachePrivate::TwCachePrivate(TwCache* owner, const QString& dir)
    : q(owner)
    , accountTag(QStringLiteral("-1"))
    , cacheDir(dir)
    , tweets(this)
    , users(this)
    , blocks(this)
    , timelines(this)
    , upkeep(this)
{
}

TwCachePrivate::~TwCachePrivate()
{
    close();
}

QSqlQuery* TwCachePrivate::statement(const QString& sql, bool* ok)
{
    return statements.statement(db, sql, ok);
}

void TwCachePrivate::fail(
    const Tw::TwLogger& logger, const char* op, const QSqlQuery& query, bool warn)
{
    lastError = query.lastError().text();
    if (warn && Tw::TwLogger::s_logLevel > 2)
        logger.logWarning(QLatin1String(op) + QLatin1String(": ") + lastError);
}

QSqlQuery* TwCachePrivate::execute(
    const QString& sql, const QString& placeholder, const QVariant& value, bool* ok)
{
    QSqlQuery* query = statement(sql, ok);
    if (*ok) {
        query->bindValue(placeholder, value);
        *ok = query->exec();
    }
    return query;
}

bool TwCachePrivate::writeRow(const Tw::TwLogger& logger, const char* op, const QString& sql,
    const QStringList& columns, const QVariantList& values, const QString* whereId)
{
    bool ok = false;
    QSqlQuery* write = statement(sql, &ok);
    if (ok) {
        for (int i = 0; i < columns.size(); ++i) {
            if (Tw::TwLogger::s_logLevel > 3)
                logger.logDebug(QLatin1String(op) + QLatin1String(": ") + columns.at(i)
                    + QLatin1String(" = ") + values.at(i).toString());
            write->bindValue(QLatin1Char(':') + columns.at(i), values.at(i));
        }
        if (whereId)
            write->bindValue(QStringLiteral(":whereid"), *whereId);
        ok = write->exec();
    }
    if (!ok)
        fail(logger, op, *write);
    return ok;
}

QString TwCachePrivate::cryptVersion()
{
    return cipher.fingerprint();
}

QByteArray TwCachePrivate::encryptString(const QString& text)
{
    return cipher.encrypt(text);
}

QString TwCachePrivate::decryptBlob(const QByteArray& data)
{
    return cipher.decrypt(data);
}

bool TwCachePrivate::initDb(const QString& tag, const QString& name, const QString& keyText,
    QFlags<TwCache::InitOption> options)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    if (db.isValid())
        return false;
    accountTag = tag;
    screenName = name;
    dbPath = cacheDir + QLatin1String("/twcache") + accountTag + QLatin1String(".db");
    cipher.setUp(keyText, !accountTag.isEmpty());

    if (options.testFlag(TwCache::ClearDiskCache))
        clearDiskCache();

    connectionName = newConnectionName(accountTag);
    db = QSqlDatabase::contains(connectionName)
        ? QSqlDatabase::database(connectionName, false)
        : QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(dbPath);

    if (options.testFlag(TwCache::RecreateDatabase))
        removeDbFile();

    QString reason;
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        if (attempt > 0)
            removeDbFile();
        lastError.clear();
        switch (openAttempt()) {
        case AttemptOpened:
            // A rebuilt file lost what it held: the caller can still learn why.
            if (attempt > 0)
                lastError = QStringLiteral("Cache database %1 was rebuilt: %2").arg(dbPath, reason);
            return true;
        case AttemptFailed:
            return false;
        case AttemptRetry:
            reason = lastError.isEmpty()
                ? QStringLiteral("schema version or key fingerprint does not match")
                : lastError;
            break;
        }
    }
    close();
    lastError = QStringLiteral("Cache database %1 could not be opened after %2 attempts: %3")
                    .arg(dbPath)
                    .arg(kOpenAttempts)
                    .arg(reason);
    TWCACHE_WARNING(logger, "initDb", lastError);
    return false;
}

TwCachePrivate::AttemptResult TwCachePrivate::openAttempt()
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    const QString connectOptions = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs);
    TWCACHE_DEBUG(logger, "initDb", connectOptions);
    db.setConnectOptions(connectOptions);
    if (!db.open()) {
        const QString error = db.lastError().text();
        close();
        lastError = error;
        return AttemptFailed;
    }

    QSqlQuery query(db);
    const QString integrity = QStringLiteral("PRAGMA ") + QStringLiteral("quick_check(5)");
    TWCACHE_DEBUG(logger, "initDb", integrity);
    if (!query.exec(integrity) || !query.next()) {
        lastError = query.lastError().text();
        TWCACHE_WARNING(
            logger, "initDb", QStringLiteral("Cache integrity query failed: ") + lastError);
        query.finish();
        query = QSqlQuery();
        db.close();
        return AttemptRetry;
    }
    const QString verdict = query.value(0).toString();
    query.finish();
    if (verdict != QLatin1String("ok")) {
        lastError = verdict;
        TWCACHE_WARNING(
            logger, "initDb", QStringLiteral("Cache integrity check failed: ") + verdict);
        query = QSqlQuery();
        db.close();
        return AttemptRetry;
    }

    if (!CacheSchema::build(query)) {
        const QString error = query.lastError().text();
        query = QSqlQuery();
        close();
        lastError = error;
        return AttemptFailed;
    }

    if (!checkSchemaVersion(&query)) {
        TWCACHE_DEBUG(logger, "initDb",
            QStringLiteral(
                "The database schema version is not compatible. Recreating the database."));
        query = QSqlQuery();
        db.close();
        return AttemptRetry;
    }
    return AttemptOpened;
}

bool TwCachePrivate::checkSchemaVersion(QSqlQuery* query)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    if (!query->exec(QStringLiteral("SELECT version FROM version"))) {
        lastError = query->lastError().text();
        TWCACHE_WARNING(logger, "checkSchemaVersion", lastError);
        return false;
    }
    if (!query->next()) {
        query->finish();
        const bool written
            = query->prepare(QStringLiteral("INSERT INTO version (version, crypt) VALUES (?, ?)"))
            && (query->addBindValue(CacheSchema::Version), query->addBindValue(cryptVersion()),
                query->exec());
        if (!written)
            lastError = query->lastError().text();
        return written;
    }
    const int version = query->value(0).toInt();
    query->finish();
    if (version != CacheSchema::Version)
        return false;
    if (!query->exec(QStringLiteral("SELECT crypt FROM version")) || !query->next()) {
        lastError = query->lastError().text();
        TWCACHE_WARNING(logger, "checkSchemaVersion", lastError);
        return false;
    }
    const QString stored = query->value(0).toString();
    query->finish();
    return stored == cryptVersion();
}

void TwCachePrivate::close()
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    statements.clear();
    userMemo.clear();
    if (db.isValid() && db.isOpen())
        db.close();
    db = QSqlDatabase();
    TWCACHE_DEBUG(logger, "close", QStringLiteral("removing twcache db"));
    if (connectionName.isEmpty())
        return;
    if (QSqlDatabase::contains(connectionName))
        QSqlDatabase::removeDatabase(connectionName);
    connectionName.clear();
}

void TwCachePrivate::removeDbFile()
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    QFile file(dbPath);
    if (file.exists() && !file.remove())
        TWCACHE_WARNING(logger, "removeDbFile",
            QStringLiteral("Failed to remove the database file: %1").arg(dbPath));
}

void TwCachePrivate::clearDiskCache()
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    QDir dir(cacheDir);
    if (!dir.exists())
        return;
    const QFileInfoList entries = dir.entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        if (!entry.isFile())
            continue;
        if (!dir.remove(entry.fileName()))
            TWCACHE_WARNING(logger, "clearDiskCache",
                QStringLiteral("Failed to remove file: %1").arg(entry.fileName()));
    }
}

TwCache::TwCache(const QString& cacheDir, QObject* parent)
    : QObject(parent)
    , d(new TwCachePrivate(this, cacheDir))
{
}

TwCache::~TwCache()
{
    delete d;
}

bool TwCache::init(const QString& accountTag, const QString& screenName, const QString& keyText,
    QFlags<TwCache::InitOption> options)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->initDb(accountTag, screenName, keyText, options);
}

bool TwCache::isInitialized() const
{
    return d->db.isValid();
}

QString TwCache::lastErrorDescription() const
{
    return d->lastError;
}

void TwCache::close()
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    d->close();
}

bool TwCache::deleteCache()
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    if (!isInitialized())
        return false;
    d->close();
    d->removeDbFile();
    return true;
}

TwCache::UpdateResult TwCache::updateTweet(const QVariantMap& tweet, bool skipUsers)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->tweets.updateTweet(tweet, skipUsers);
}

bool TwCache::getTweet(const QString& id, QVariantMap* tweet, bool full, bool withEntities)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->tweets.getTweet(id, tweet, full, withEntities);
}

bool TwCache::deleteTweet(const QString& id)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->tweets.deleteTweet(id);
}

TwCache::UpdateResult TwCache::updatePlace(const QVariantMap& place)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->tweets.updatePlace(place);
}

bool TwCache::getPlace(const QString& id, QVariantMap* place)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->tweets.getPlace(id, place);
}

TwCache::UpdateResult TwCache::updateUser(const QVariantMap& user, const QDateTime& time)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->users.updateUser(user, time);
}

bool TwCache::getUser(const QString& screenName, QVariantMap* user, bool withStatus)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->users.getUser(screenName, user, withStatus);
}

QString TwCache::toUserId(QString screenName)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->users.toUserId(screenName);
}

QString TwCache::toScreenName(QString id)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->users.toScreenName(id);
}

bool TwCache::getUncachedUsers(QVariantList* ids)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->users.getUncachedUsers(ids);
}

bool TwCache::removeUser(const QString& screenName)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->users.removeUser(screenName);
}

bool TwCache::removeOldUsers(const QDate& date)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->users.removeOldUsers(date);
}

TwCache::UpdateResult TwCache::addFriend(const QString& who, const QString& whom, bool follows)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->users.addFriend(who, whom, follows);
}

TwCache::UpdateResult TwCache::addFollower(const QString& whom, const QString& who, bool follows)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->users.addFriend(who, whom, follows);
}

bool TwCache::removeFriend(const QString& who, const QString& whom)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->users.removeFriend(who, whom);
}

bool TwCache::removeFollower(const QString& whom, const QString& who)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->users.removeFollower(whom, who);
}

bool TwCache::getFriends(
    const QString& who, const QString& whom, QVariantList* list, bool namesOnly)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->users.getFriends(who, whom, list, namesOnly);
}

bool TwCache::getFollowers(const QString& whom, QVariantList* list, bool namesOnly)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->users.getFollowers(whom, list, namesOnly);
}

TwCache::UpdateResult TwCache::updateBlock(const QVariantList& page)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->blocks.updateBlock(page);
}

bool TwCache::removeBlock(const QVariantList& users)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->blocks.removeBlock(users);
}

bool TwCache::getBlock(QVariantList* list, const QMap<QString, QString>& args)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->blocks.getBlock(list, args);
}

TwCache::UpdateResult TwCache::updateTimeline(
    const QVariantList& tweets, TimelineType::TimelineType type, const QMap<QString, QString>& args)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->timelines.updateTimeline(tweets, type, args);
}

bool TwCache::getTimeline(
    QVariantList* tweets, TimelineType::TimelineType type, const QMap<QString, QString>& args)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->timelines.getTimeline(tweets, type, args);
}

QString TwCache::tweetExistsInTimeline(
    const QString& id, TimelineType::TimelineType type, const QString& screenName)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->timelines.tweetExistsInTimeline(id, type, screenName);
}

TwCache::UpdateResult TwCache::removeFromTimeline(
    const QVariantMap& tweet, TimelineType::TimelineType type, const QMap<QString, QString>& args)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->timelines.removeFromTimeline(tweet, type, args);
}

bool TwCache::deleteTweetsFromTimeline(
    const QString& id, TimelineType::TimelineType type, const QString& screenName)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->timelines.deleteTweetsFromTimeline(id, type, screenName);
}

bool TwCache::removeOldTweets(const QDate& date)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->timelines.removeOldTweets(date);
}

TwCache::UpdateResult TwCache::addSearchItem(const QString& query)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->upkeep.addSearchItem(query);
}

bool TwCache::getSearchHistory(const int& count, QStringList* list)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->upkeep.getSearchHistory(count, list);
}

TwCache::UpdateResult TwCache::updateResfreshTime(const int& view, const QString& screenName)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->upkeep.updateResfreshTime(view, screenName);
}

bool TwCache::getResfreshTime(QDateTime& time, const int& view, const QString& screenName)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->upkeep.getResfreshTime(time, view, screenName);
}

TwCache::UpdateResult TwCache::updateHelpConfiguration(const QVariantList& data)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->upkeep.updateHelpConfiguration(data);
}

bool TwCache::getHelpConfiguration(QVariantMap& config) const
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->upkeep.getHelpConfiguration(config);
}

bool TwCache::vacuum()
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->upkeep.vacuum();
}

void TwCache::logContent(TwCache::CacheType type) const
{
    // No entry trace: the dump goes to the debug output whatever the log level, and a trace
    // line would break into it.
    d->upkeep.logContent(type);
}
