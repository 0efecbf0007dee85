// Files the cache did not leave as it expects them: damaged, foreign, read-only, left by a
// killed process, or enciphered while the cipher is missing. A sound file keeps its data,
// a damaged or foreign one is rebuilt before anything is read from it, and opening never
// gets stuck.

#include "cache/cacheschema.h"
#include "cachetestsupport.h"

#include "twlogger.h"

#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QThread>

#include <sys/stat.h>
#include <unistd.h>

using namespace Tw;

using namespace CacheTest;

namespace {

// The mark sits beside the database, named by appending "-closed" to its path, so a file at
// dir/twcache42.db has its mark at dir/twcache42.db-closed; the tests read its presence as the
// cache's record of a clean close.
QString closedMark(const Fixture& f)
{
    return f.path() + QStringLiteral("-closed");
}

// Overwrites \a length bytes at \a offset with bytes from a fixed seed.
bool garble(const QString& path, qint64 offset, int length)
{
    // Opened read-write rather than write-only so every byte outside the range stays as it was; a
    // failed open or seek returns false before anything is written.
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || !file.seek(offset))
        return false;
    // Seeding with the offset gives each range the same bytes on every run, so a failure
    // reproduces, while ranges at different offsets still get different bytes.
    QRandomGenerator random(offset);
    QByteArray bytes(length, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(random.bounded(256));
    // A short write counts as failure, so the caller's check catches a range that could not be
    // fully overwritten.
    return file.write(bytes) == length;
}

// Moves the file's modification time on, as time passes between closing the cache and
// something else writing to the file.
bool touchLater(const QString& path)
{
    QFile file(path);
    // The new time is the file's own time plus 60 seconds, not the clock's, so it moves forward
    // even just after a write; the size stays the same, so only the time differs from what a
    // clean-close mark recorded.
    const QDateTime later = QFileInfo(path).lastModified().addSecs(60);
    return file.open(QIODevice::ReadWrite)
        && file.setFileTime(later, QFileDevice::FileModificationTime);
}

// Runs the statements through its own QSQLITE connection named "foreign", in order, and returns
// false if the open or any statement failed.
bool writeForeign(const QString& path, const QStringList& statements)
{
    bool ok = true;
    {
        // The inner scope ends before removeDatabase, so no QSqlDatabase or QSqlQuery still refers
        // to the connection when it is removed.
        QSqlDatabase db
            = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("foreign"));
        db.setDatabaseName(path);
        ok = db.open();
        QSqlQuery query(db);
        for (const QString& sql : statements)
            ok = ok && query.exec(sql);
        // Finishing the query and closing the connection release the file before the cache opens
        // it again.
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("foreign"));
    return ok;
}

// Makes a file read-only for as long as it lives. Permissions do not hold the super-user
// back; an immutable file does.
class ReadOnlyFile {
public:
    // The effective user id picks the mechanism once: for the super-user chattr +i, otherwise
    // dropping the owner's write bit; the choice is stored so makeWritable undoes the same one.
    explicit ReadOnlyFile(const QString& path)
        : m_path(path)
        , m_immutable(geteuid() == 0)
    {
        if (m_immutable)
            QProcess::execute(QStringLiteral("chattr"), { QStringLiteral("+i"), m_path });
        else
            QFile::setPermissions(m_path, QFile::ReadOwner);
    }
    // Undoing in the destructor lets the temporary directory be removed even when a test stops at
    // a failed check.
    ~ReadOnlyFile() { makeWritable(); }
    // Checks the effect rather than trusting either step: if chattr is missing or the file system
    // lacks the flag, the probe opens read-write and the caller skips.
    bool isReadOnly() const
    {
        QFile probe(m_path);
        return !probe.open(QIODevice::ReadWrite);
    }
    void makeWritable()
    {
        if (m_immutable)
            QProcess::execute(QStringLiteral("chattr"), { QStringLiteral("-i"), m_path });
        // Owner read and write are set in both modes, so afterwards the file is writable by its
        // owner whichever mechanism was used.
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner);
    }

private:
    QString m_path;
    bool m_immutable;
};

// Writes the mark of a cleanly closed cache for the file as it is now, as if the cache had
// closed it so: damage made while keeping the file's size and time looks just like that.
bool markClosed(const QString& path)
{
    // ::stat supplies the inode number and the nanosecond part of the modification time, both
    // recorded in the mark; QFileInfo offers neither.
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    QFile mark(path + QStringLiteral("-closed"));
    // The line holds a leading 1, then size, seconds, nanoseconds and inode, e.g. "1 8192 10 20
    // 30"; the result is true only if the mark opens and at least one byte is written.
    return mark.open(QIODevice::WriteOnly)
        && mark.write(QStringLiteral("1 %1 %2 %3 %4\n")
                          .arg(qlonglong(info.st_size))
                          .arg(qlonglong(info.st_mtim.tv_sec))
                          .arg(qlonglong(info.st_mtim.tv_nsec))
                          .arg(qulonglong(info.st_ino))
                          .toLatin1())
        > 0;
}

// Skip message shared by the tests that find runChild could not start the helper.
const char kCannotStart[] = "the child program cannot be started here (an emulated architecture?)";

// exitCode stays -1 when the child does not finish in time and becomes -2 when it never started;
// out and err are filled only after a finish.
struct ChildResult {
    int exitCode = -1;
    QString out;
    QString err;
};

// Starts the helper built at QN_CACHE_CHILD under the given environment and waits up to 120000 ms,
// two minutes, for it to end before reading both output streams.
ChildResult runChild(const QStringList& args, const QProcessEnvironment& env)
{
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QStringLiteral(QN_CACHE_CHILD), args);
    ChildResult result;
    if (!child.waitForStarted()) {
        result.exitCode = -2;
        return result;
    }
    // A child that has not finished by then leaves the result at -1 with empty output.
    if (!child.waitForFinished(120000))
        return result;
    result.exitCode = child.exitCode();
    result.out = QString::fromUtf8(child.readAllStandardOutput());
    result.err = QString::fromUtf8(child.readAllStandardError());
    return result;
}

// The child's environment with libgcrypt in FIPS mode, which refuses Blowfish: the cipher
// library of a device image that offers no Blowfish.
QProcessEnvironment withoutBlowfish()
{
    // Starting from the whole system environment means only the FIPS variable differs from the
    // test's own.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LIBGCRYPT_FORCE_FIPS_MODE"), QStringLiteral("1"));
    return env;
}

} // namespace

class TestTwCacheDamage : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void unusableFileIsRebuiltSoundFileKept_data();
    void unusableFileIsRebuiltSoundFileKept();
    void integrityCheckOnlyAfterUncleanClose_data();
    void integrityCheckOnlyAfterUncleanClose();
    void journalFileSwitchesToTheLogAndStaysReadable();
    void damageFoundWhileOpenIsCheckedNextTime();
    void readOnlyFileIsKept();
    void killedWhileStoringKeepsCommittedPages();
    void missingCipherLeavesEncipheredCacheAlone();
    void newCacheWithoutCipherSaysFieldsAreClear();
    void clearFileOfLongKeyOpensWithoutCipher();
};

// Tests that capture logs raise the level to debug; putting it back to warnings after each test
// keeps debug lines out of the next one.
void TestTwCacheDamage::cleanup()
{
    Tw::SetLoggingLevel(Tw::TwLogWarning);
}

// kept tells whether the seeded page and the "marker" search survive reopening: the first three
// rows leave the data whole, every other row needs a rebuild.
void TestTwCacheDamage::unusableFileIsRebuiltSoundFileKept_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("kept");
    QTest::newRow("sound, closed cleanly") << "none" << true;
    QTest::newRow("sound, process died") << "crash" << true;
    QTest::newRow("sound, closed mark garbled") << "mark" << true;
    QTest::newRow("zero-length") << "empty" << false;
    QTest::newRow("truncated to half") << "half" << false;
    QTest::newRow("truncated inside the first page") << "header" << false;
    QTest::newRow("garbled header") << "garbled header" << false;
    QTest::newRow("garbled pages, process died") << "garbled crash" << false;
    QTest::newRow("garbled pages, written later") << "garbled later" << false;
    QTest::newRow("foreign database") << "foreign" << false;
    QTest::newRow("cache table lacking columns") << "columns" << false;
    QTest::newRow("cache name taken by a view") << "view" << false;
    QTest::newRow("version table without its row") << "no version row" << false;
}

void TestTwCacheDamage::unusableFileIsRebuiltSoundFileKept()
{
    QFETCH(QString, damage);
    QFETCH(bool, kept);
    Fixture f;
    QVERIFY(f.open());
    // One page of tweets and one search entry are seeded so survival can be checked in two
    // separate tables.
    QCOMPARE(f.cache->updateTimeline(generatedPage(1), TimelineType::HomeTimeline, {}),
        TwCache::Updated);
    QCOMPARE(f.cache->addSearchItem(QStringLiteral("marker")), TwCache::Inserted);
    // Resetting the pointer closes the cache, which writes the clean-close mark checked next.
    f.cache.reset();
    QVERIFY(QFile::exists(closedMark(f)));
    // Taken before any damage; it drives the half truncation and the page loop.
    const qint64 size = QFileInfo(f.path()).size();

    if (damage == QLatin1String("crash")) {
        QVERIFY(QFile::remove(closedMark(f)));
    } else if (damage == QLatin1String("mark")) {
        QFile mark(closedMark(f));
        QVERIFY(mark.open(QIODevice::WriteOnly));
        // A mark that does not parse is expected to leave the data kept: the database itself is
        // untouched.
        mark.write("1 12 garbage\n");
    } else if (damage == QLatin1String("empty")) {
        QVERIFY(QFile::resize(f.path(), 0));
    } else if (damage == QLatin1String("half")) {
        QVERIFY(QFile::resize(f.path(), size / 2));
    } else if (damage == QLatin1String("header")) {
        QVERIFY(QFile::resize(f.path(), 1000));
    } else if (damage == QLatin1String("garbled header")) {
        // The first 100 bytes are SQLite's file header; touchLater then makes the file's time
        // disagree with the mark.
        QVERIFY(garble(f.path(), 0, 100));
        QVERIFY(touchLater(f.path()));
    } else if (damage.startsWith(QLatin1String("garbled"))) {
        // The page size is read from the file itself so the garbled ranges line up with real
        // pages.
        const int pageSize = scalar(f.path(), QStringLiteral("PRAGMA page_size")).toInt();
        // Every third page from index 1 is overwritten whole, leaving page 0 and its schema intact
        // so the damage shows only when data is read; e.g. 40960 bytes at 4096 per page give 10
        // pages and garble 1, 4 and 7, and the bound keeps every range inside the file.
        for (qint64 page = 1; page < size / pageSize; page += 3)
            QVERIFY(garble(f.path(), page * pageSize, pageSize));
        if (damage.endsWith(QLatin1String("crash")))
            QVERIFY(QFile::remove(closedMark(f)));
        else
            QVERIFY(touchLater(f.path()));
    } else if (damage == QLatin1String("foreign")) {
        // The old file is removed first, so the result is a fresh database holding nothing but
        // "notes".
        QVERIFY(QFile::remove(f.path()));
        QVERIFY(writeForeign(f.path(),
            { QStringLiteral("CREATE TABLE notes (title TEXT, body TEXT)"),
                QStringLiteral("INSERT INTO notes VALUES ('a', 'b')") }));
    } else if (damage == QLatin1String("columns")) {
        // The table name stays but its columns no longer match the schema, so only a column-level
        // check tells it apart.
        QVERIFY(writeForeign(f.path(),
            { QStringLiteral("DROP TABLE tweet"),
                QStringLiteral("CREATE TABLE tweet (id TEXT PRIMARY KEY, body TEXT)") }));
    } else if (damage == QLatin1String("view")) {
        QVERIFY(writeForeign(f.path(),
            { QStringLiteral("DROP TABLE search_history"),
                QStringLiteral("CREATE VIEW search_history AS SELECT 'x' AS query_string, "
                               "'y' AS query_time") }));
    } else if (damage == QLatin1String("no version row")) {
        // The version table keeps its shape but has no row to read a version from.
        QVERIFY(writeForeign(f.path(), { QStringLiteral("DELETE FROM version") }));
    }

    // Opening must succeed in every row; the cache's own error text is shown if it does not.
    QVERIFY2(f.open(), qPrintable(f.cache->lastErrorDescription()));
    // Whether kept or rebuilt, the file passes SQLite's integrity check and carries the current
    // schema version.
    QCOMPARE(scalar(f.path(), QStringLiteral("PRAGMA integrity_check")).toString(),
        QStringLiteral("ok"));
    QCOMPARE(scalar(f.path(), QStringLiteral("SELECT version FROM version")).toInt(),
        CacheSchema::Version);
    QStringList history;
    QVERIFY(f.cache->getSearchHistory(5, &history));
    if (kept) {
        // 100 is a complete stored page, as generated by generatedPage.
        QCOMPARE(storedOfPage(f.cache.data(), 1), 100);
        QCOMPARE(history, QStringList { QStringLiteral("marker") });
    } else {
        QCOMPARE(storedOfPage(f.cache.data(), 1), 0);
        QVERIFY(history.isEmpty());
        // The foreign "notes" table is gone, so a rebuild replaces the file rather than adding
        // tables beside what was there.
        QCOMPARE(scalar(f.path(),
                     QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name = 'notes'"))
                     .toInt(),
            0);
    }
    // Whatever was found, the cache works.
    QCOMPARE(f.cache->updateTimeline(generatedPage(2), TimelineType::HomeTimeline, {}),
        TwCache::Updated);
    QCOMPARE(storedOfPage(f.cache.data(), 2), 100);
    QCOMPARE(f.cache->addSearchItem(QStringLiteral("after")), TwCache::Inserted);
}

// checked tells whether the open is expected to log a quick_check: only a file closed cleanly and
// untouched since skips it.
void TestTwCacheDamage::integrityCheckOnlyAfterUncleanClose_data()
{
    QTest::addColumn<QString>("since");
    QTest::addColumn<bool>("checked");
    QTest::newRow("closed cleanly") << "clean" << false;
    QTest::newRow("first open of a file without the mark") << "no mark" << true;
    QTest::newRow("written by another connection") << "written" << true;
    QTest::newRow("journal left beside it") << "journal" << true;
    QTest::newRow("write-ahead log left beside it") << "log" << true;
}

void TestTwCacheDamage::integrityCheckOnlyAfterUncleanClose()
{
    QFETCH(QString, since);
    QFETCH(bool, checked);
    Fixture f;
    QVERIFY(f.open());
    QCOMPARE(f.cache->addSearchItem(QStringLiteral("kept")), TwCache::Inserted);
    f.cache.reset();
    if (since == QLatin1String("no mark")) {
        QVERIFY(QFile::remove(closedMark(f)));
    } else if (since == QLatin1String("written")) {
        // Another connection adds a row; touchLater then makes sure the file's time differs from
        // the one in the mark.
        QVERIFY(writeForeign(
            f.path(), { QStringLiteral("INSERT INTO search_history VALUES ('other', 'now')") }));
        QVERIFY(touchLater(f.path()));
    } else if (since == QLatin1String("journal") || since == QLatin1String("log")) {
        // Not a journal or log SQLite can play back: it throws it away on the first read.
        QFile journal(f.path()
            + (since == QLatin1String("log") ? QStringLiteral("-wal")
                                             : QStringLiteral("-journal")));
        QVERIFY(journal.open(QIODevice::WriteOnly));
        QVERIFY(journal.write("left over") > 0);
    }

    {
        // Lines are collected only inside this scope, which holds the open and nothing after it.
        CacheTest::LogCapture log(Tw::TwLogDebug);
        QVERIFY(f.open());
        // Exactly one quick_check line when a check is expected, none otherwise.
        QCOMPARE(CacheTest::LogCapture::lines().filter(QStringLiteral("quick_check")).size(),
            checked ? 1 : 0);
    }
    QStringList history;
    QVERIFY(f.cache->getSearchHistory(5, &history));
    // None of these conditions is damage, so the stored entry survives in every row.
    QVERIFY(history.contains(QStringLiteral("kept")));
    // Open, the file has no mark: a crash from now on leads to a check.
    QVERIFY(!QFile::exists(closedMark(f)));
    f.cache.reset();
    // Closing writes the mark again.
    QVERIFY(QFile::exists(closedMark(f)));
}

void TestTwCacheDamage::journalFileSwitchesToTheLogAndStaysReadable()
{
    Fixture f;
    QVERIFY(f.open());
    QCOMPARE(f.cache->updateTimeline(generatedPage(3), TimelineType::HomeTimeline, {}),
        TwCache::Updated);
    f.cache.reset();
    // A file as earlier versions left it: a rollback journal.
    QVERIFY(writeForeign(f.path(), { QStringLiteral("PRAGMA journal_mode = DELETE") }));
    // Confirms the switch to a rollback journal took before the cache opens the file.
    QCOMPARE(scalar(f.path(), QStringLiteral("PRAGMA journal_mode")).toString(),
        QStringLiteral("delete"));

    QVERIFY(f.open());
    // Opening moves the file to write-ahead logging, checked through a separate connection.
    QCOMPARE(
        scalar(f.path(), QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
    QCOMPARE(storedOfPage(f.cache.data(), 3), 100);
    QCOMPARE(f.cache->updateTimeline(generatedPage(4), TimelineType::HomeTimeline, {}),
        TwCache::Updated);
    f.cache.reset();

    // Closed, the file holds everything itself: no log is left, and a plain reader finds
    // the pages written under the log.
    QVERIFY(!QFile::exists(f.path() + QStringLiteral("-wal")));
    QCOMPARE(scalar(f.path(), QStringLiteral("PRAGMA integrity_check")).toString(),
        QStringLiteral("ok"));
    // 200 rows are the two pages of 100, one written under the journal and one under the log.
    QCOMPARE(scalar(f.path(), QStringLiteral("SELECT count(*) FROM tweet")).toInt(), 200);
}

void TestTwCacheDamage::damageFoundWhileOpenIsCheckedNextTime()
{
    // Damage that the cheap opening cannot see (made without the file's size or time
    // changing) shows when a statement reads the damaged page: that session leaves no mark,
    // so the next open checks the file and rebuilds it.
    Fixture f;
    QVERIFY(f.open());
    QCOMPARE(f.cache->addSearchItem(QStringLiteral("first")), TwCache::Inserted);
    f.cache.reset();
    // The root page of search_history is looked up so the damage hits a page that adding a search
    // must read.
    const int root = scalar(f.path(),
        QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'search_history'"))
                         .toInt();
    const int pageSize = scalar(f.path(), QStringLiteral("PRAGMA page_size")).toInt();
    // Page 1 holds the schema; damaging it would break the open itself rather than a later
    // statement.
    QVERIFY(root > 1);
    // SQLite numbers pages from 1, so page root starts at byte (root - 1) * pageSize, e.g. root 5
    // at 4096 bytes per page starts at 16384.
    QVERIFY(garble(f.path(), qint64(root - 1) * pageSize, pageSize));
    // Rewriting the mark after the damage makes the open take the file as cleanly closed and skip
    // the check.
    QVERIFY(markClosed(f.path()));

    QVERIFY(f.open());
    // The insert reads the damaged page, fails, and the error names the malformed file.
    QCOMPARE(f.cache->addSearchItem(QStringLiteral("second")), TwCache::UpdateFailed);
    QVERIFY2(f.cache->lastErrorDescription().contains(QLatin1String("malformed")),
        qPrintable(f.cache->lastErrorDescription()));
    f.cache.reset();
    // A session that met damage leaves no mark even though it was closed normally.
    QVERIFY(!QFile::exists(closedMark(f)));

    QVERIFY(f.open());
    QStringList history;
    QVERIFY(f.cache->getSearchHistory(5, &history));
    // The rebuild dropped "first" together with the damage.
    QVERIFY(history.isEmpty());
    QCOMPARE(f.cache->addSearchItem(QStringLiteral("third")), TwCache::Inserted);
    QCOMPARE(scalar(f.path(), QStringLiteral("PRAGMA integrity_check")).toString(),
        QStringLiteral("ok"));
}

void TestTwCacheDamage::readOnlyFileIsKept()
{
    if (qEnvironmentVariableIsSet("QUILLNEST_EMULATED"))
        QSKIP("qemu-user refuses the clone flags QProcess uses, so no process can be started");
    Fixture f;
    QVERIFY(f.open());
    QCOMPARE(f.cache->updateTimeline(generatedPage(1), TimelineType::HomeTimeline, {}),
        TwCache::Updated);
    f.cache.reset();

    // The file is made writable again when this object goes out of scope, even if a check fails
    // first.
    ReadOnlyFile readOnly(f.path());
    if (!readOnly.isReadOnly())
        QSKIP("the file cannot be made read-only here");
    // A read-only file opens and still yields its stored page.
    QVERIFY2(f.open(), qPrintable(f.cache->lastErrorDescription()));
    QCOMPARE(storedOfPage(f.cache.data(), 1), 100);
    // Writing is refused and reported with SQLite's read-only error rather than by rebuilding the
    // file.
    QCOMPARE(f.cache->updateTimeline(generatedPage(2), TimelineType::HomeTimeline, {}),
        TwCache::UpdateFailed);
    QVERIFY2(f.cache->lastErrorDescription().contains(QLatin1String("readonly")),
        qPrintable(f.cache->lastErrorDescription()));
    f.cache.reset();

    // Undone now rather than at scope end, so the next open sees a writable file.
    readOnly.makeWritable();
    QVERIFY(f.open());
    QCOMPARE(storedOfPage(f.cache.data(), 1), 100);
    QCOMPARE(f.cache->updateTimeline(generatedPage(2), TimelineType::HomeTimeline, {}),
        TwCache::Updated);
}

void TestTwCacheDamage::killedWhileStoringKeepsCommittedPages()
{
    if (qEnvironmentVariableIsSet("QUILLNEST_EMULATED"))
        QSKIP("qemu-user refuses the clone flags QProcess uses, so no process can be started");
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/twcache42.db");
    // The seed comes from the global generator and is printed, so a failing run's kill moments can
    // be replayed.
    const quint32 seed = QRandomGenerator::global()->generate();
    qInfo("kill moments from seed %u", seed);
    QRandomGenerator random(seed);
    QList<int> committed;
    const int rounds = 8;
    for (int round = 0; round < rounds; ++round) {
        QProcess child;
        // Each round passes its own start value, 0, 1000, 2000 and so on.
        child.start(QStringLiteral(QN_CACHE_CHILD),
            { QStringLiteral("store"), dir.path(), QString::number(round * 1000) });
        if (!child.waitForStarted())
            QSKIP(kCannotStart);
        // Killed after a random number of pages, at a random point of the page after it.
        const int pagesBeforeKill = 1 + int(random.bounded(3));
        int stored = 0;
        QByteArray output;
        // Output accumulates until enough "stored " lines have arrived; a line cut mid-read stays
        // in the buffer until the rest comes.
        while (stored < pagesBeforeKill) {
            QVERIFY2(child.waitForReadyRead(120000), "the child stopped storing");
            output += child.readAllStandardOutput();
            stored = output.count("stored ");
        }
        // A pause of up to 30000 microseconds, 30 ms, puts the kill somewhere inside the next
        // page's write.
        QThread::usleep(random.bounded(30000));
        child.kill();
        QVERIFY(child.waitForFinished());
        output += child.readAllStandardOutput();
        // A "failed" line means the child failed on its own before the kill, which would void the
        // round.
        QVERIFY2(!output.contains("failed"), output.constData());
        for (const QByteArray& line : output.split('\n')) {
            // "stored " is 7 characters, so mid(7) is the number after it.
            if (line.startsWith("stored "))
                committed << line.mid(7).toInt();
        }

        // committed grows across rounds, so every page reported in an earlier round must still be
        // whole after each later kill.
        TwCache cache(dir.path());
        QVERIFY2(cache.init(
                     QStringLiteral("42"), QStringLiteral("me"), keyText(), TwCache::InitOptions()),
            qPrintable(cache.lastErrorDescription()));
        for (int page : qAsConst(committed))
            QCOMPARE(storedOfPage(&cache, page), 100);
        // Closed before the integrity check so the separate connection sees the finished file.
        cache.close();
        QCOMPARE(scalar(path, QStringLiteral("PRAGMA integrity_check")).toString(),
            QStringLiteral("ok"));
    }
    // Each round waits for at least one reported page, so there are at least as many entries as
    // rounds.
    QVERIFY(committed.size() >= rounds);
}

void TestTwCacheDamage::missingCipherLeavesEncipheredCacheAlone()
{
    if (qEnvironmentVariableIsSet("QUILLNEST_EMULATED"))
        QSKIP("qemu-user refuses the clone flags QProcess uses, so no process can be started");
    Fixture f;
    QVERIFY(f.open());
    const QVariantMap user { { "id", "9" }, { "id_str", "9" }, { "screen_name", "carol" },
        { "name", "Carol Secretname" } };
    QCOMPARE(f.cache->updateUser(user, QDateTime::currentDateTime()), TwCache::Inserted);
    QCOMPARE(f.cache->updateTimeline(generatedPage(1), TimelineType::HomeTimeline, {}),
        TwCache::Updated);
    f.cache.reset();
    // Snapshots of the key fingerprint and the enciphered name bytes, compared after the runs
    // without the cipher.
    const QVariantList before = rows(f.path(), QStringLiteral("SELECT crypt FROM version"));
    const QByteArray name
        = scalar(f.path(), QStringLiteral("SELECT name FROM user WHERE id = '9'")).toByteArray();

    // Two runs show that the first left nothing behind that changes the outcome of the second.
    for (int run = 0; run < 2; ++run) {
        const ChildResult child
            = runChild({ QStringLiteral("open"), f.dir.path() }, withoutBlowfish());
        if (child.exitCode == -2)
            QSKIP(kCannotStart);
        // The process goes on: init() fails and says why.
        QCOMPARE(child.exitCode, 1);
        QVERIFY2(child.out.startsWith(QLatin1String("failed: ")), qPrintable(child.out));
        QVERIFY2(child.out.contains(QLatin1String("no Blowfish")), qPrintable(child.out));
    }
    // Both snapshots are unchanged: the file was neither rebuilt nor rewritten in clear.
    QCOMPARE(rows(f.path(), QStringLiteral("SELECT crypt FROM version")), before);
    QCOMPARE(scalar(f.path(), QStringLiteral("SELECT name FROM user WHERE id = '9'")).toByteArray(),
        name);

    // With the cipher available again, the name and the page read back as stored.
    QVERIFY(f.open());
    QVariantMap read;
    QVERIFY(f.cache->getUser(QStringLiteral("carol"), &read, false));
    QCOMPARE(read.value("name").toString(), QStringLiteral("Carol Secretname"));
    QCOMPARE(storedOfPage(f.cache.data(), 1), 100);
}

void TestTwCacheDamage::newCacheWithoutCipherSaysFieldsAreClear()
{
    if (qEnvironmentVariableIsSet("QUILLNEST_EMULATED"))
        QSKIP("qemu-user refuses the clone flags QProcess uses, so no process can be started");
    QTemporaryDir dir;
    const QProcessEnvironment env = withoutBlowfish();
    const QString path = dir.path() + QStringLiteral("/twcache42.db");
    ChildResult child = runChild({ QStringLiteral("open"), dir.path() }, env);
    if (child.exitCode == -2)
        QSKIP(kCannotStart);
    QCOMPARE(child.exitCode, 0);
    // A new file is created in clear, and stderr says so exactly once.
    QCOMPARE(child.err.count(QLatin1String("stored in clear")), 1);
    // The crypt column reads as an empty string for a cache stored in clear.
    QCOMPARE(scalar(path, QStringLiteral("SELECT crypt FROM version")).toString(), QString());
    // Reopened without the cipher, the clear cache is kept and says nothing more.
    child = runChild({ QStringLiteral("open"), dir.path() }, env);
    QCOMPARE(child.exitCode, 0);
    // The second open finds the clear cache and warns no more.
    QCOMPARE(child.err.count(QLatin1String("stored in clear")), 0);
}

void TestTwCacheDamage::clearFileOfLongKeyOpensWithoutCipher()
{
    if (qEnvironmentVariableIsSet("QUILLNEST_EMULATED"))
        QSKIP("qemu-user refuses the clone flags QProcess uses, so no process can be started");
    // Written by an earlier build with a 37-byte key, which left the fields in clear: no
    // cipher is needed to read it.
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/twcache42.db");
    // The stored file was written under a key whose fields stayed in clear.
    QVERIFY(QFile::copy(QStringLiteral(QN_FIXTURES_DIR "/cipher/cache-key37-clear.db"), path));
    // The copy may carry the source's permissions; owner read and write let the cache open it for
    // writing.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    // Passed to the child as the key it opens the cache with.
    const QString secret = QStringLiteral("rmA5dh9x1ndNeVgkxLezqfF8GcorJ6d96GPwCqY7Kkpu3ihMni");
    const QVariantList before = rows(path, QStringLiteral("SELECT * FROM user ORDER BY id"));
    const ChildResult child
        = runChild({ QStringLiteral("open"), dir.path(), secret }, withoutBlowfish());
    if (child.exitCode == -2)
        QSKIP(kCannotStart);
    QCOMPARE(child.exitCode, 0);
    // The child prints exactly "opened" and nothing else.
    QCOMPARE(child.out, QStringLiteral("opened\n"));
    // Opening rewrote none of the user rows.
    QCOMPARE(rows(path, QStringLiteral("SELECT * FROM user ORDER BY id")), before);
}

QTEST_GUILESS_MAIN(TestTwCacheDamage)
#include "tst_twcachedamage.moc"
