/*
 * TwCache forwards every call to its private object. It wraps the calls that change stored data,
 * except vacuum, in committed() together with the value to report on failure, and it calls reads
 * directly. All stores share that object's connection, statement set and lastError. initDb opens
 * the account's SQLite file in up to three attempts: each one opens the connection, runs an
 * integrity check unless a clean-close mark matches the file, and then inspects, migrates or
 * creates the schema. An attempt that finds the file unreadable, damaged or foreign asks for a
 * retry, and the file is deleted and rebuilt; a locked or newer file, a read-only file that needs
 * migrating, or a failed open fails instead and leaves the file as it is. close() writes the
 * clean-close mark only for a session that opened sound and saw no damage.
 */
#include "twcache.h"

#include "cache/cachelog.h"
#include "cache/cachemigration.h"
#include "cache/cacheschema.h"
#include "cache/twcache_p.h"

#include <QtCore/QAtomicInt>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Tw;

namespace {
// A file that keeps failing its checks right after being rebuilt is not going to get
// better; opening gives up after this many attempts.
const int kOpenAttempts = 3;

// The serial makes each name distinct even for one account: tag "7" gives "twcache7#0", then
// "twcache7#1". A new connection therefore does not take over one that is still registered.
QString newConnectionName(const QString& accountTag)
{
    static QAtomicInt serial;
    return QStringLiteral("twcache%1#%2").arg(accountTag).arg(serial.fetchAndAddRelaxed(1));
}
} // namespace

// The number of milliseconds SQLite waits on a locked file before a statement fails as busy.
// openAttempt passes it as QSQLITE_BUSY_TIMEOUT.
int TwCachePrivate::s_busyTimeoutMs = 4200;

// accountTag stays "-1" until initDb sets it. Every store is given this object.
TwCachePrivate::TwCachePrivate(TwCache* owner, const QString& dir)
    : q(owner)
    , accountTag(QStringLiteral("-1"))
    , cacheDir(dir)
    , tweets(this)
    , users(this)
    , blocks(this)
    , mutes(this)
    , timelines(this)
    , searches(this)
    , refreshTimes(this)
    , helpConfiguration(this)
    , upkeep(this)
    , dump(this)
{
}

TwCachePrivate::~TwCachePrivate()
{
    // Closing here writes the clean-close mark when the session opened sound.
    close();
}

QSqlQuery* TwCachePrivate::statement(const QString& sql, bool* ok)
{
    // Reusable statements come from the statement set for the current connection; close() clears
    // that set.
    return statements.statement(db, sql, ok);
}

void TwCachePrivate::fail(
    const Tw::TwLogger& logger, const char* op, const QSqlQuery& query, bool warn)
{
    // Each failure leaves its error text in lastError. An error judged as damage sets damageSeen,
    // which stops close() from writing the clean-close mark. With warn false nothing is logged,
    // and warnings are written only above log level 2.
    lastError = query.lastError().text();
    ++failures;
    if (CacheSchema::isDamage(query.lastError()))
        damageSeen = true;
    if (warn && Tw::TwLogger::s_logLevel > 2)
        logger.logWarning(QLatin1String(op) + QLatin1String(": ") + lastError);
}

QSqlQuery* TwCachePrivate::execute(
    const QString& sql, const QString& placeholder, const QVariant& value, bool* ok)
{
    QSqlQuery* query = statement(sql, ok);
    if (*ok) {
        // Binds a single placeholder. The statement is returned even when preparing or running it
        // failed, so the caller can pass it to fail().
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
        // columns and values pair up by index, so values needs at least as many entries as
        // columns. Each column name becomes its placeholder, so "id" binds ":id". Above log level
        // 3, every bound value is written to the debug log.
        for (int i = 0; i < columns.size(); ++i) {
            if (Tw::TwLogger::s_logLevel > 3)
                logger.logDebug(QLatin1String(op) + QLatin1String(": ") + columns.at(i)
                    + QLatin1String(" = ") + values.at(i).toString());
            write->bindValue(QLatin1Char(':') + columns.at(i), values.at(i));
        }
        // When given, whereId fills the extra :whereid placeholder.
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
    // This fingerprint is what the version table's crypt column holds and what checkSchemaVersion
    // compares against.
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
    // Calling initDb again on an initialized cache returns false and leaves the open connection
    // and lastError as they are.
    if (db.isValid())
        return false;
    accountTag = tag;
    screenName = name;
    // A cacheDir of "/c" and tag "7" give "/c/twcache7.db". The clean-close mark, journal and WAL
    // files sit beside it under the same name with suffixes.
    dbPath = cacheDir + QLatin1String("/twcache") + accountTag + QLatin1String(".db");
    cipher.setUp(keyText, !accountTag.isEmpty());

    // ClearDiskCache removes every file in the cache directory, other accounts' databases
    // included, before this one is opened.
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
    // Each retry deletes the file first, so with kOpenAttempts at 3 a file is rebuilt at most
    // twice.
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        if (attempt > 0)
            removeDbFile();
        // Cleared so that each retry's reason reflects only that attempt.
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
            // A retry with no error text comes from a version or fingerprint mismatch in
            // checkSchemaVersion, which sets none.
            reason = lastError.isEmpty()
                ? QStringLiteral("schema version or key fingerprint does not match")
                : lastError;
            break;
        }
    }
    // After the last retry the file most recently rebuilt stays on disk, but the connection is
    // removed, so isInitialized() returns false.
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
    // Set before each open so that the busy timeout applies to this connection.
    const QString connectOptions = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(s_busyTimeoutMs);
    TWCACHE_DEBUG(logger, "initDb", connectOptions);
    db.setConnectOptions(connectOptions);
    if (!db.open()) {
        // The error is read before close(), which replaces db and with it db.lastError().
        const QString error = db.lastError().text();
        close();
        lastError = error;
        return AttemptFailed;
    }

    // A file closed cleanly last time was sound then and has not changed since; any
    // other file is checked before anything is read from it.
    QSqlQuery query(db);
    // A matching clean-close mark skips the integrity check. takeClosedMark removes the mark
    // whenever it finds one, so a crash during this session leaves no mark.
    AttemptResult result = takeClosedMark() ? AttemptOpened : checkIntegrity(query);
    if (result == AttemptOpened)
        result = adoptSchema(query);
    // The query is released before the connection is closed or removed, so no statement stays open
    // on it.
    query = QSqlQuery();
    if (result == AttemptOpened) {
        // openedSound lets close() write the mark, and damageSeen left from before is reset.
        openedSound = true;
        damageSeen = false;
        // A read-only file still counts as opened; only a warning is logged.
        if (!QFileInfo(dbPath).isWritable())
            TWCACHE_WARNING(logger, "initDb",
                QStringLiteral("The cache file %1 is read-only: nothing new can be stored")
                    .arg(dbPath));
    } else if (result == AttemptFailed) {
        // Failed removes the connection. A retry only closes it, keeping the registered connection
        // for the next attempt on the rebuilt file.
        close();
    } else {
        db.close();
    }
    return result;
}

TwCachePrivate::AttemptResult TwCachePrivate::checkIntegrity(QSqlQuery& query)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    // quick_check(5) reports at most five problems. A sound file yields a single row reading "ok",
    // and only the first row is read here.
    const QString integrity = QStringLiteral("PRAGMA ") + QStringLiteral("quick_check(5)");
    TWCACHE_DEBUG(logger, "initDb", integrity);
    if (!query.exec(integrity) || !query.next()) {
        // A locked file fails without a rebuild; any other failure to run the check leads to one.
        if (CacheSchema::isBusy(query.lastError()))
            return failInUse(query.lastError());
        lastError = query.lastError().text();
        TWCACHE_WARNING(
            logger, "initDb", QStringLiteral("Cache integrity query failed: ") + lastError);
        return AttemptRetry;
    }
    const QString verdict = query.value(0).toString();
    query.finish();
    if (verdict != QLatin1String("ok")) {
        lastError = verdict;
        TWCACHE_WARNING(
            logger, "initDb", QStringLiteral("Cache integrity check failed: ") + verdict);
        return AttemptRetry;
    }
    return AttemptOpened;
}

TwCachePrivate::AttemptResult TwCachePrivate::adoptSchema(QSqlQuery& query)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    CacheSchema::Contents contents = CacheSchema::Empty;
    QString problem;
    // The contents found steer the rest: an empty file is built from scratch, a non-empty one may
    // first be migrated, and a foreign one is rebuilt.
    AttemptResult result = inspectFile(query, &contents, &problem);
    if (result == AttemptOpened && contents != CacheSchema::Empty)
        result = migrateSchema(query, &contents, &problem);
    if (result != AttemptOpened)
        return result;
    if (contents == CacheSchema::Foreign) {
        lastError = QStringLiteral("%1 is not a cache file: %2").arg(dbPath, problem);
        TWCACHE_WARNING(logger, "initDb", lastError);
        return AttemptRetry;
    }

    // A new file gets its tables and version row in one transaction: a file that has
    // tables has its version row too.
    const bool fresh = contents == CacheSchema::Empty;
    // A new file gives free pages back in steps from the start: the mode can be set
    // without compacting only while the file has no tables.
    const bool built = (!fresh || query.exec(QStringLiteral("PRAGMA auto_vacuum = INCREMENTAL")))
        && CacheSchema::configure(query)
        && (!fresh || query.exec(QStringLiteral("BEGIN IMMEDIATE"))) && CacheSchema::create(query);
    // The chain short-circuits. For an existing file only configure and create run, while a fresh
    // file also gets its vacuum mode and an open transaction before its tables. Failing to build
    // gives Failed rather than Retry, so the file is left as it is.
    if (!built) {
        if (CacheSchema::isBusy(query.lastError()))
            return failInUse(query.lastError());
        lastError = query.lastError().text();
        return AttemptFailed;
    }
    result = checkSchemaVersion(&query, fresh);
    // COMMIT runs only for a fresh file, after checkSchemaVersion has written the version row
    // inside the same transaction.
    if (result == AttemptOpened && fresh && !query.exec(QStringLiteral("COMMIT"))) {
        lastError = query.lastError().text();
        result = AttemptFailed;
    }
    return result;
}

TwCachePrivate::AttemptResult TwCachePrivate::inspectFile(
    QSqlQuery& query, CacheSchema::Contents* contents, QString* problem)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    // A locked file fails; a file that cannot be inspected is rebuilt.
    if (CacheSchema::inspect(query, contents, problem))
        return AttemptOpened;
    if (CacheSchema::isBusy(query.lastError()))
        return failInUse(query.lastError());
    lastError = query.lastError().text();
    TWCACHE_WARNING(logger, "initDb", QStringLiteral("Cache file unreadable: ") + lastError);
    return AttemptRetry;
}

TwCachePrivate::AttemptResult TwCachePrivate::migrateSchema(
    QSqlQuery& query, CacheSchema::Contents* contents, QString* problem)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    // Read before anything is created or switched in the file: a file of a later schema
    // is only read. Without a readable version row the file is judged by its tables alone.
    if (!query.exec(QStringLiteral("SELECT version, crypt FROM version")) || !query.next()) {
        query.finish();
        return AttemptOpened;
    }
    const int version = query.value(0).toInt();
    query.finish();
    const CacheMigration& migration = CacheMigration::active();
    // Current and TooOld files both open here and go on to checkSchemaVersion, whose version
    // comparison decides what happens to them.
    switch (migration.judge(version)) {
    case CacheMigration::Current:
    case CacheMigration::TooOld:
        return AttemptOpened;
    case CacheMigration::Newer:
        // Rebuilding would lose what a later version of the application stored.
        lastError = QStringLiteral("The cache file %1 was written by a later version (cache "
                                   "schema %2; this one reads up to %3): the file is left as it is")
                        .arg(dbPath)
                        .arg(version)
                        .arg(migration.target());
        TWCACHE_WARNING(logger, "initDb", lastError);
        return AttemptFailed;
    case CacheMigration::Migratable:
        break;
    }
    QSqlError failure;
    QString error;
    // A read-only failure gives Failed and keeps the file for a process that can write it; a busy
    // file also gives Failed; any other failure gives Retry and a rebuild.
    if (!migration.run(query, version, &failure, &error)) {
        if (CacheSchema::isBusy(failure))
            return failInUse(failure);
        const bool readOnly = CacheSchema::isReadOnly(failure);
        lastError = QStringLiteral("The cache file %1 could not be brought from cache schema %2 to "
                                   "%3: %4")
                        .arg(dbPath)
                        .arg(version)
                        .arg(migration.target())
                        .arg(error);
        TWCACHE_WARNING(logger, "initDb", lastError);
        // A file that cannot be written is left for a process that may write it; one
        // whose contents the steps do not fit is rebuilt, as older files always were.
        return readOnly ? AttemptFailed : AttemptRetry;
    }
    TWCACHE_DEBUG(logger, "initDb",
        QStringLiteral("%1 brought from cache schema %2 to %3")
            .arg(dbPath)
            .arg(version)
            .arg(migration.target()));
    // The migration steps change the tables, so the contents are inspected again.
    return inspectFile(query, contents, problem);
}

TwCachePrivate::AttemptResult TwCachePrivate::failInUse(const QSqlError& error)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    // Only a file that was read and found wanting is rebuilt; a locked one may be sound.
    lastError = QStringLiteral("The cache file %1 is in use by another connection: %2")
                    .arg(dbPath, error.text());
    TWCACHE_WARNING(logger, "initDb", lastError);
    return AttemptFailed;
}

TwCachePrivate::AttemptResult TwCachePrivate::checkSchemaVersion(QSqlQuery* query, bool fresh)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    auto unreadable = [&] {
        if (CacheSchema::isBusy(query->lastError()))
            return failInUse(query->lastError());
        lastError = query->lastError().text();
        TWCACHE_WARNING(logger, "checkSchemaVersion", lastError);
        return AttemptRetry;
    };
    if (!query->exec(QStringLiteral("SELECT version FROM version")))
        return unreadable();
    if (!query->next()) {
        query->finish();
        // An existing file that has a version table but no row in it is rebuilt. Only a fresh file
        // gets its row written here, holding the schema version and the current fingerprint.
        if (!fresh) {
            lastError
                = QStringLiteral("%1 is not a cache file: its version table is empty").arg(dbPath);
            TWCACHE_WARNING(logger, "checkSchemaVersion", lastError);
            return AttemptRetry;
        }
        // The comma operator runs both addBindValue calls, which return nothing, before exec()
        // gives the result.
        const bool written
            = query->prepare(QStringLiteral("INSERT INTO version (version, crypt) VALUES (?, ?)"))
            && (query->addBindValue(CacheSchema::Version), query->addBindValue(cryptVersion()),
                query->exec());
        if (!written)
            return unreadable();
        // Here the new file was written, but the cipher could not be set up; the fingerprint
        // stored is whatever cryptVersion() returns in that state.
        if (cipher.isUnavailable())
            TWCACHE_WARNING(logger, "initDb",
                QStringLiteral("%1: the personal fields of %2 are stored in clear")
                    .arg(cipher.unavailableReason(), dbPath));
        return AttemptOpened;
    }
    const int version = query->value(0).toInt();
    query->finish();
    const QString incompatible
        = QStringLiteral("The database schema version is not compatible. Recreating the database.");
    // Any version other than CacheSchema::Version leads to a rebuild.
    if (version != CacheSchema::Version) {
        TWCACHE_DEBUG(logger, "initDb", incompatible);
        return AttemptRetry;
    }
    if (!query->exec(QStringLiteral("SELECT crypt FROM version")) || !query->next())
        return unreadable();
    const QString stored = query->value(0).toString();
    query->finish();
    // The same fingerprint means the file was written with this key setting.
    if (stored == cryptVersion())
        return AttemptOpened;
    if (!stored.isEmpty() && stored == cipher.clearFingerprint()) {
        // Written with this key when keys this long were left unused: its fields are in
        // clear and stay so, rather than losing the cache to a rebuild.
        cipher.keepInClear();
        TWCACHE_DEBUG(logger, "initDb",
            QStringLiteral("%1 holds its personal fields in clear: they are kept so").arg(dbPath));
        return AttemptOpened;
    }
    if (cipher.isUnavailable() && !stored.isEmpty()) {
        // Without the cipher the enciphered fields cannot be read, but they are not
        // damaged: the file waits for the cipher to come back.
        lastError = QStringLiteral("The cache file %1 is enciphered, but %2; the file is left as "
                                   "it is")
                        .arg(dbPath, cipher.unavailableReason());
        TWCACHE_WARNING(logger, "initDb", lastError);
        return AttemptFailed;
    }
    // Any other fingerprint, such as that of another key, gets the file rebuilt; an empty stored
    // fingerprint does too, unless the current one is empty as well.
    TWCACHE_DEBUG(logger, "initDb", incompatible);
    return AttemptRetry;
}

void TwCachePrivate::close()
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    // Statements are cleared first, so none remains prepared on the connection being closed.
    statements.clear();
    userMemo.clear();
    if (db.isValid() && db.isOpen())
        db.close();
    // db is replaced before removeDatabase, so no handle to the connection remains.
    db = QSqlDatabase();
    TWCACHE_DEBUG(logger, "close", QStringLiteral("removing twcache db"));
    // The mark is written after the connection is closed, so its stamp covers the file as last
    // written.
    if (openedSound)
        writeClosedMark();
    openedSound = false;
    // A second close() stops here, so close() can be called repeatedly.
    if (connectionName.isEmpty())
        return;
    if (QSqlDatabase::contains(connectionName))
        QSqlDatabase::removeDatabase(connectionName);
    connectionName.clear();
}

QString TwCachePrivate::closedMarkPath() const
{
    // For example, "/c/twcache7.db-closed".
    return dbPath + QLatin1String("-closed");
}

QByteArray TwCachePrivate::fileStamp() const
{
    // Size, modification time to the nanosecond and inode: a file damaged, replaced,
    // truncated or written by anyone since it was stamped has another stamp.
    struct stat info;
    // A missing file gives an empty stamp, and takeClosedMark does not accept an empty stamp.
    if (::stat(QFile::encodeName(dbPath).constData(), &info) != 0)
        return QByteArray();
    // For example, "1 4096 S N I" for a size of 4096 bytes, modification seconds S, nanoseconds N
    // and inode I.
    return QByteArrayLiteral("1 ") + QByteArray::number(qlonglong(info.st_size)) + ' '
        + QByteArray::number(qlonglong(info.st_mtim.tv_sec)) + ' '
        + QByteArray::number(qlonglong(info.st_mtim.tv_nsec)) + ' '
        + QByteArray::number(qulonglong(info.st_ino));
}

bool TwCachePrivate::hasJournal() const
{
    // A leftover rollback journal or WAL file means the file may hold writes that are not settled,
    // so either one rules out the mark.
    return QFile::exists(dbPath + QLatin1String("-journal"))
        || QFile::exists(dbPath + QLatin1String("-wal"));
}

bool TwCachePrivate::takeClosedMark()
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    QFile mark(closedMarkPath());
    if (!mark.open(QIODevice::ReadOnly))
        return false;
    // At most 256 bytes are read, and the text is trimmed so that the newline writeClosedMark
    // appends does not prevent a match.
    const QByteArray recorded = mark.read(256).trimmed();
    mark.close();
    // The mark vouches for the file only until this session writes to it: if this
    // process dies, the next open must check the file.
    if (!mark.remove()) {
        TWCACHE_WARNING(
            logger, "initDb", QStringLiteral("Failed to remove the file: %1").arg(mark.fileName()));
        // A mark that cannot be removed is not relied on, so the file gets checked.
        return false;
    }
    // True only when a non-empty recorded stamp equals the file's current stamp and no journal is
    // left.
    const bool trusted = !recorded.isEmpty() && recorded == fileStamp() && !hasJournal();
    TWCACHE_DEBUG(logger, "initDb",
        trusted ? QStringLiteral("closed cleanly last time: no integrity check")
                : QStringLiteral("changed since it was closed: checking it"));
    return trusted;
}

void TwCachePrivate::writeClosedMark()
{
    // No mark is written after damage was seen, while a journal remains, or when the file is gone.
    if (damageSeen || hasJournal() || !QFile::exists(dbPath))
        return;
    // The writes of the session are made durable before the mark says so; otherwise a
    // power cut after closing could keep the mark and lose the pages it vouches for.
    const int fd = ::open(QFile::encodeName(dbPath).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    const QByteArray stamp = fileStamp();
    // Without a successful sync or a stamp, no mark is written, so the next open checks the file.
    if (!synced || stamp.isEmpty())
        return;
    QSaveFile mark(closedMarkPath());
    // QSaveFile replaces the mark only on commit(), and commit() is called only when the whole
    // stamp and its newline were written; otherwise the partial file is discarded.
    if (mark.open(QIODevice::WriteOnly) && mark.write(stamp + '\n') == stamp.size() + 1)
        mark.commit();
}

void TwCachePrivate::removeDbFile()
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    // The journal and the mark belong to the file: left behind, either would be read as
    // part of the new one.
    for (const char* suffix : { "-closed", "-journal", "-wal", "-shm" })
        QFile::remove(dbPath + QLatin1String(suffix));
    // The companions above are removed quietly; only a failed removal of the database file itself
    // is logged.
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
        // Only regular files are removed; subdirectories and their contents stay.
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
    // Deleting the private object closes the database.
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
    // True after a successful init() until close() or deleteCache(); a failed first init() leaves
    // it false.
    return d->db.isValid();
}

QString TwCache::lastErrorDescription() const
{
    // Set by the latest failure, and also by a successful init() that had to rebuild the file.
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
    // Only an initialized cache is deleted. The file is removed after its connection is closed,
    // together with its mark, journal, WAL and shared-memory files.
    if (!isInitialized())
        return false;
    d->close();
    d->removeDbFile();
    return true;
}

TwCache::UpdateResult TwCache::updateTweet(const QVariantMap& tweet, bool skipUsers)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    // Writes go through committed() with the result to report if they fail; reads such as getTweet
    // call their store directly.
    return d->committed([&] { return d->tweets.updateTweet(tweet, skipUsers); }, UpdateFailed);
}

bool TwCache::getTweet(const QString& id, QVariantMap* tweet, bool full, bool withEntities)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->tweets.getTweet(id, tweet, full, withEntities);
}

bool TwCache::deleteTweet(const QString& id)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->committed([&] { return d->tweets.deleteTweet(id); }, false);
}

TwCache::UpdateResult TwCache::updatePlace(const QVariantMap& place)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->committed([&] { return d->tweets.updatePlace(place); }, UpdateFailed);
}

bool TwCache::getPlace(const QString& id, QVariantMap* place)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->tweets.getPlace(id, place);
}

TwCache::UpdateResult TwCache::updateUser(const QVariantMap& user, const QDateTime& time)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->committed([&] { return d->users.updateUser(user, time); }, UpdateFailed);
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
    return d->committed([&] { return d->users.removeUser(screenName); }, false);
}

bool TwCache::removeOldUsers(const QDate& date)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->committed([&] { return d->users.removeOldUsers(date); }, false);
}

TwCache::UpdateResult TwCache::addFriend(const QString& who, const QString& whom, bool follows)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->committed([&] { return d->users.addFriend(who, whom, follows); }, UpdateFailed);
}

TwCache::UpdateResult TwCache::addFollower(const QString& whom, const QString& who, bool follows)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    // A follower relation is stored as the friendship from who to whom, so the arguments reach
    // addFriend in that order.
    return d->committed([&] { return d->users.addFriend(who, whom, follows); }, UpdateFailed);
}

bool TwCache::removeFriend(const QString& who, const QString& whom)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->committed([&] { return d->users.removeFriend(who, whom); }, false);
}

bool TwCache::removeFollower(const QString& whom, const QString& who)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->committed([&] { return d->users.removeFollower(whom, who); }, false);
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
    return d->committed([&] { return d->blocks.updateBlock(page); }, UpdateFailed);
}

bool TwCache::removeBlock(const QVariantList& users)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->committed([&] { return d->blocks.removeBlock(users); }, false);
}

TwCache::UpdateResult TwCache::updateMute(const QVariantList& page, bool replace)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->committed([&] { return d->mutes.updateMute(page, replace); }, UpdateFailed);
}

bool TwCache::removeMute(const QVariantList& users)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->committed([&] { return d->mutes.removeMute(users); }, false);
}

bool TwCache::getMute(QVariantList* list, const QMap<QString, QString>& args)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->mutes.getMute(list, args);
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
    // tweetsStored keeps its default of false here, so the timeline store writes each tweet as
    // well.
    return d->committed(
        [&] { return d->timelines.updateTimeline(tweets, type, args); }, UpdateFailed);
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
    return d->committed(
        [&] { return d->timelines.removeFromTimeline(tweet, type, args); }, UpdateFailed);
}

bool TwCache::deleteTweetsFromTimeline(
    const QString& id, TimelineType::TimelineType type, const QString& screenName)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->committed(
        [&] { return d->timelines.deleteTweetsFromTimeline(id, type, screenName); }, false);
}

bool TwCache::removeOldTweets(const QDate& date)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->committed([&] { return d->timelines.removeOldTweets(date); }, false);
}

TwCache::UpdateResult TwCache::addSearchItem(const QString& query)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->committed([&] { return d->searches.addSearchItem(query); }, UpdateFailed);
}

bool TwCache::getSearchHistory(const int& count, QStringList* list)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->searches.getSearchHistory(count, list);
}

TwCache::UpdateResult TwCache::updateResfreshTime(const int& view, const QString& screenName)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->committed(
        [&] { return d->refreshTimes.updateResfreshTime(view, screenName); }, UpdateFailed);
}

bool TwCache::getResfreshTime(QDateTime& time, const int& view, const QString& screenName)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->refreshTimes.getResfreshTime(time, view, screenName);
}

TwCache::UpdateResult TwCache::updateHelpConfiguration(const QVariantList& data)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->committed(
        [&] { return d->helpConfiguration.updateHelpConfiguration(data); }, UpdateFailed);
}

bool TwCache::getHelpConfiguration(QVariantMap& config) const
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return d->helpConfiguration.getHelpConfiguration(config);
}

bool TwCache::vacuum()
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    // vacuum runs outside committed().
    return d->upkeep.vacuum();
}

void TwCache::logContent(TwCache::CacheType type) const
{
    // No entry trace: the dump goes to the debug output whatever the log level, and a trace
    // line would break into it.
    d->dump.logContent(type);
}
