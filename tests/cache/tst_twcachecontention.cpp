// The cache file shared with other connections, and a disk that fills up: nothing that was
// stored is lost, nothing that was not stored is reported stored, and the cache works
// again once the lock or the space is back.

#include "cachetestsupport.h"

#include "cache/twcache_p.h"

#include <QtCore/QSemaphore>
#include <QtCore/QThread>

#include <csignal>
#include <sys/resource.h>

using namespace CacheTest;

namespace {

// Short enough for the cases that wait it out, long enough that a loaded machine still
// gets the statement through once the lock is gone.
const int kShortBusyTimeoutMs = 300;
const int kLongBusyTimeoutMs = 60000;

// A second connection to the cache file, as another process of the same account would
// hold one.
class OtherConnection {
public:
    explicit OtherConnection(const QString& path, const QString& name = QStringLiteral("other"))
        : m_name(name)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        db.open();
    }
    ~OtherConnection()
    {
        m_query.reset();
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    bool exec(const QString& sql)
    {
        m_query.reset(new QSqlQuery(QSqlDatabase::database(m_name, false)));
        m_query->setForwardOnly(true);
        const bool ok = m_query->exec(sql);
        if (!ok)
            qWarning() << sql << m_query->lastError().text();
        return ok;
    }
    QSqlQuery* query() { return m_query.data(); }

private:
    QString m_name;
    QScopedPointer<QSqlQuery> m_query;
};

// Holds a write transaction on its own thread until it is told to let go.
class WriterThread : public QThread {
public:
    explicit WriterThread(const QString& path)
        : m_path(path)
    {
    }
    QSemaphore locked;
    QSemaphore release;
    bool committed = false;

protected:
    void run() override
    {
        {
            OtherConnection writer(m_path, QStringLiteral("writer-thread"));
            writer.exec(QStringLiteral("BEGIN IMMEDIATE"));
            writer.exec(QStringLiteral("INSERT INTO search_history (query_string, query_time) "
                                       "VALUES ('other writer', datetime('now'))"));
            locked.release();
            release.acquire();
            // Gives the cache's write time to meet the lock; the test holds whether or not
            // it did.
            QThread::msleep(200);
            committed = writer.exec(QStringLiteral("COMMIT"));
        }
    }

private:
    QString m_path;
};

// Lowers the file-size limit of this process, as a full disk would stop the cache file
// from growing, and puts it back when it goes out of scope.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        // Writing past the limit raises SIGXFSZ, whose default action ends the process;
        // ignored, the write fails with EFBIG as it would with ENOSPC on a full disk.
        m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = m_saved;
        lower.rlim_cur = bytes;
        m_set = setrlimit(RLIMIT_FSIZE, &lower) == 0;
    }
    ~FileSizeLimit() { lift(); }
    bool isSet() const { return m_set; }
    void lift()
    {
        if (!m_set)
            return;
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_savedHandler);
        m_set = false;
    }

private:
    rlimit m_saved;
    void (*m_savedHandler)(int) = SIG_DFL;
    bool m_set = false;
};

QString integrity(const QString& path)
{
    return scalar(path, QStringLiteral("PRAGMA integrity_check")).toString();
}

} // namespace

class TestTwCacheContention : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void exclusiveLockDuringInitKeepsTheFile_data();
    void exclusiveLockDuringInitKeepsTheFile();
    void writeWaitsForAnotherWriter();
    void writeLockOutlastingTheTimeoutFails();
    void failedCommitIsNotReportedStored();
    void fullDiskFailsOnlyWhatDidNotCommit();
};

void TestTwCacheContention::cleanup()
{
    TwCachePrivate::s_busyTimeoutMs = 4200;
}

void TestTwCacheContention::exclusiveLockDuringInitKeepsTheFile_data()
{
    QTest::addColumn<bool>("closedCleanly");
    QTest::newRow("closed cleanly") << true;
    QTest::newRow("not closed cleanly") << false;
}

void TestTwCacheContention::exclusiveLockDuringInitKeepsTheFile()
{
    QFETCH(bool, closedCleanly);
    TwCachePrivate::s_busyTimeoutMs = kShortBusyTimeoutMs;
    Fixture f;
    QVERIFY(f.open());
    QCOMPARE(f.cache->updateTimeline(generatedPage(1), TimelineType::HomeTimeline, {}),
        TwCache::Updated);
    f.cache.reset();
    if (!closedCleanly)
        QVERIFY(QFile::remove(f.path() + QStringLiteral("-closed")));

    {
        // Exclusive locking mode: under a write-ahead log an exclusive transaction alone
        // keeps only writers out, not readers.
        OtherConnection other(f.path());
        QVERIFY(other.exec(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE")));
        QVERIFY(other.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        QVERIFY(!f.open());
        QVERIFY(!f.cache->isInitialized());
        QVERIFY2(f.cache->lastErrorDescription().contains(QLatin1String("in use")),
            qPrintable(f.cache->lastErrorDescription()));
        QVERIFY(QFile::exists(f.path()));
        QVERIFY(other.exec(QStringLiteral("ROLLBACK")));
    }

    QVERIFY(f.open());
    QCOMPARE(storedOfPage(f.cache.data(), 1), 100);
}

void TestTwCacheContention::writeWaitsForAnotherWriter()
{
    TwCachePrivate::s_busyTimeoutMs = kLongBusyTimeoutMs;
    Fixture f;
    QVERIFY(f.open());
    const QVariantList page = generatedPage(2);

    WriterThread writer(f.path());
    writer.start();
    writer.locked.acquire();
    writer.release.release();
    // The page's first statements read; the write that follows must wait for the other
    // writer rather than fail at once.
    const TwCache::UpdateResult result
        = f.cache->updateTimeline(page, TimelineType::HomeTimeline, {});
    writer.wait();
    QVERIFY2(result == TwCache::Updated, qPrintable(f.cache->lastErrorDescription()));
    QVERIFY(writer.committed);
    QCOMPARE(storedOfPage(f.cache.data(), 2), 100);
    QStringList history;
    QVERIFY(f.cache->getSearchHistory(5, &history));
    QCOMPARE(history, QStringList { QStringLiteral("other writer") });
}

void TestTwCacheContention::writeLockOutlastingTheTimeoutFails()
{
    TwCachePrivate::s_busyTimeoutMs = kShortBusyTimeoutMs;
    Fixture f;
    QVERIFY(f.open());
    {
        OtherConnection other(f.path());
        QVERIFY(other.exec(QStringLiteral("BEGIN IMMEDIATE")));
        QCOMPARE(f.cache->updateTimeline(generatedPage(3), TimelineType::HomeTimeline, {}),
            TwCache::UpdateFailed);
        QVERIFY2(f.cache->lastErrorDescription().contains(QLatin1String("locked")),
            qPrintable(f.cache->lastErrorDescription()));
        QCOMPARE(f.cache->addSearchItem(QStringLiteral("while locked")), TwCache::UpdateFailed);
        QVERIFY(other.exec(QStringLiteral("COMMIT")));
    }
    QCOMPARE(storedOfPage(f.cache.data(), 3), 0);
    QCOMPARE(f.cache->updateTimeline(generatedPage(3), TimelineType::HomeTimeline, {}),
        TwCache::Updated);
    QCOMPARE(storedOfPage(f.cache.data(), 3), 100);
    QCOMPARE(f.cache->addSearchItem(QStringLiteral("after")), TwCache::Inserted);
}

void TestTwCacheContention::failedCommitIsNotReportedStored()
{
    TwCachePrivate::s_busyTimeoutMs = kShortBusyTimeoutMs;
    Fixture f;
    QVERIFY(f.open());
    QCOMPARE(f.cache->updateTimeline(generatedPage(4), TimelineType::HomeTimeline, {}),
        TwCache::Updated);
    f.cache.reset();
    {
        // Under a write-ahead log a reader never holds a commit back; a file with a
        // rollback journal, which a reader keeps from switching, still has that fault.
        OtherConnection journal(f.path());
        QVERIFY(journal.exec(QStringLiteral("PRAGMA journal_mode = DELETE")));
    }
    {
        // A reader in the middle of its rows keeps its shared lock: the cache's commit
        // cannot get the file to itself.
        OtherConnection reader(f.path());
        QVERIFY(reader.exec(QStringLiteral("SELECT id FROM tweet")));
        QVERIFY(reader.query()->next());
        QVERIFY2(f.open(), qPrintable(f.cache->lastErrorDescription()));
        QCOMPARE(scalar(f.path(), "PRAGMA journal_mode").toString(), QStringLiteral("delete"));
        QCOMPARE(f.cache->updateTimeline(generatedPage(5), TimelineType::HomeTimeline, {}),
            TwCache::UpdateFailed);
        QVERIFY2(f.cache->lastErrorDescription().contains(QLatin1String("locked")),
            qPrintable(f.cache->lastErrorDescription()));
        QCOMPARE(f.cache->addSearchItem(QStringLiteral("blocked")), TwCache::UpdateFailed);
    }
    QCOMPARE(storedOfPage(f.cache.data(), 4), 100);
    QCOMPARE(storedOfPage(f.cache.data(), 5), 0);
    QStringList history;
    QVERIFY(f.cache->getSearchHistory(5, &history));
    QVERIFY(history.isEmpty());
    QCOMPARE(f.cache->updateTimeline(generatedPage(5), TimelineType::HomeTimeline, {}),
        TwCache::Updated);
    QCOMPARE(storedOfPage(f.cache.data(), 5), 100);
}

void TestTwCacheContention::fullDiskFailsOnlyWhatDidNotCommit()
{
    Fixture f;
    QVERIFY(f.open());
    QCOMPARE(f.cache->updateTimeline(generatedPage(6), TimelineType::HomeTimeline, {}),
        TwCache::Updated);

    FileSizeLimit full(rlim_t(QFileInfo(f.path()).size()));
    if (!full.isSet())
        QSKIP("the file-size limit cannot be lowered here");
    for (int page = 7; page < 10; ++page) {
        QCOMPARE(f.cache->updateTimeline(generatedPage(page), TimelineType::HomeTimeline, {}),
            TwCache::UpdateFailed);
        const QString cause = f.cache->lastErrorDescription();
        QVERIFY2(cause.contains(QLatin1String("disk")), qPrintable(cause));
    }
    QCOMPARE(storedOfPage(f.cache.data(), 6), 100);
    QCOMPARE(integrity(f.path()), QStringLiteral("ok"));
    full.lift();

    for (int page = 7; page < 10; ++page)
        QCOMPARE(storedOfPage(f.cache.data(), page), 0);
    QCOMPARE(f.cache->updateTimeline(generatedPage(7), TimelineType::HomeTimeline, {}),
        TwCache::Updated);
    QCOMPARE(storedOfPage(f.cache.data(), 7), 100);
    QCOMPARE(storedOfPage(f.cache.data(), 6), 100);
    f.cache.reset();
    QCOMPARE(integrity(f.path()), QStringLiteral("ok"));
}

QTEST_GUILESS_MAIN(TestTwCacheContention)
#include "tst_twcachecontention.moc"
