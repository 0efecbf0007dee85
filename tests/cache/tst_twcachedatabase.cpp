/*
 * Tests of how TwCache opens, rebuilds, closes and deletes its per-account SQLite file, and of the
 * enciphered columns. Each test makes a Fixture or a TwCache in a temporary directory, drives it
 * through its public methods, then inspects the file directly with the scalar and rows helpers
 * over a separate connection. The version table holds the schema version and, in crypt, the MD5
 * hex digest of the key's bytes, which the tests compute to compare. A file of another version,
 * another key or with damage is expected to be rebuilt with a message saying why, and retries stop
 * after a bounded count.
 */
#include "cache/cacheschema.h"
#include "cachetestsupport.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QProcess>

using namespace Tw;

using namespace CacheTest;

class TestTwCacheDatabase : public QObject {
    Q_OBJECT
private slots:
    void firstStartCreatesSchema();
    void rebuildsUnusableFile_data();
    void rebuildsUnusableFile();
    void keepsFileWrittenWithSameKey();
    void cipherOffWithoutAccountOrValidKey_data();
    void cipherOffWithoutAccountOrValidKey();
    void initTwiceIsRefused();
    void openFailureSaysWhy();
    void retryIsBounded();
    void closeAndDeleteCache();
    void initOptions();
    void twoCachesKeepTheirOwnFiles();
    void encipheredColumnsAreStableAndUnreadable();
};

void TestTwCacheDatabase::firstStartCreatesSchema()
{
    Fixture f;
    QVERIFY(f.open());
    QVERIFY(f.cache->isInitialized());
    // All twelve tables must exist exactly once each.
    const QStringList tables { "version", "tweet", "timeline", "user", "follow", "trend",
        "search_history", "place", "refresh_time", "block", "entities", "help_configuration" };
    for (const QString& table : tables)
        QCOMPARE(scalar(f.path(),
                     QStringLiteral(
                         "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = '%1'")
                         .arg(table))
                     .toInt(),
            1);
    const QVariantList version
        = rows(f.path(), QStringLiteral("SELECT version, crypt FROM version"));
    QCOMPARE(version.size(), 1);
    QCOMPARE(version.first().toList().at(0).toInt(), CacheSchema::Version);
    // The digest is taken over the default key's bytes, 32 times 'k', and is expected in crypt.
    const QString fingerprint = QString::fromLatin1(
        QCryptographicHash::hash(QByteArray(32, 'k'), QCryptographicHash::Md5).toHex());
    QCOMPARE(version.first().toList().at(1).toString(), fingerprint);
    // The column definitions are kept exactly, foreign keys included.
    QVERIFY(
        scalar(f.path(), QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'timeline'"))
            .toString()
            .contains(
                QLatin1String("FOREIGN KEY(tweet_id) REFERENCES tweet(id) ON DELETE CASCADE")));
}

void TestTwCacheDatabase::rebuildsUnusableFile_data()
{
    QTest::addColumn<QString>("damage");
    QTest::newRow("corrupt file") << "corrupt";
    QTest::newRow("older version") << "version";
    QTest::newRow("other key") << "key";
}

void TestTwCacheDatabase::rebuildsUnusableFile()
{
    QFETCH(QString, damage);
    Fixture f;
    QVERIFY(f.open());
    QCOMPARE(f.cache->addSearchItem(QStringLiteral("marker")), TwCache::Inserted);
    f.cache.reset();

    QString key = keyText();
    if (damage == QLatin1String("corrupt")) {
        QFile file(f.path());
        QVERIFY(file.open(QIODevice::ReadWrite));
        // 4096 bytes of one repeated value replace the start of the file, header included.
        file.seek(0);
        file.write(QByteArray(4096, '\x5a'));
        file.close();
    } else if (damage == QLatin1String("version")) {
        // An older schema version, 32, which the check that follows confirms was written.
        rows(f.path(), QStringLiteral("UPDATE version SET version = 32"));
        QCOMPARE(scalar(f.path(), QStringLiteral("SELECT version FROM version")).toInt(), 32);
    } else {
        // A key of other bytes gives a fingerprint that no longer matches the stored one.
        key = keyText('x');
    }
    // Every case still opens; the rebuild is reported through lastErrorDescription.
    QVERIFY(f.open(key));
    // The caller learns why the stored data is gone.
    QVERIFY2(f.cache->lastErrorDescription().contains(QLatin1String("was rebuilt: ")),
        qPrintable(f.cache->lastErrorDescription()));
    QStringList history;
    QVERIFY(f.cache->getSearchHistory(5, &history));
    QVERIFY(history.isEmpty());
    QCOMPARE(scalar(f.path(), QStringLiteral("SELECT count(*) FROM search_history")).toInt(), 0);
    QCOMPARE(scalar(f.path(), QStringLiteral("SELECT version FROM version")).toInt(),
        CacheSchema::Version);
}

void TestTwCacheDatabase::keepsFileWrittenWithSameKey()
{
    Fixture f;
    QVERIFY(f.open());
    QCOMPARE(f.cache->addSearchItem(QStringLiteral("kept")), TwCache::Inserted);
    f.cache.reset();
    QVERIFY(f.open());
    // An empty description means nothing was rebuilt.
    QCOMPARE(f.cache->lastErrorDescription(), QString());
    QStringList history;
    QVERIFY(f.cache->getSearchHistory(5, &history));
    QCOMPARE(history, QStringList { QStringLiteral("kept") });
}

void TestTwCacheDatabase::cipherOffWithoutAccountOrValidKey_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QString>("fingerprint");
    // With no account the cipher is off even with a valid key, and crypt holds an empty string.
    QTest::newRow("empty account") << QString() << QByteArray(32, 'k') << QString();
    // An empty key is still a key: its fingerprint is the digest of no bytes.
    QTest::newRow("empty key") << QStringLiteral("7") << QByteArray()
                               << QStringLiteral("d41d8cd98f00b204e9800998ecf8427e");
}

void TestTwCacheDatabase::cipherOffWithoutAccountOrValidKey()
{
    QFETCH(QString, account);
    QFETCH(QByteArray, key);
    QFETCH(QString, fingerprint);
    QTemporaryDir dir;
    TwCache cache(dir.path());
    QVERIFY(cache.init(account, QStringLiteral("me"), QString::fromLatin1(key.toBase64()),
        TwCache::InitOptions()));
    // The file name joins the account into twcache<account>.db, so an empty account gives
    // twcache.db.
    const QString path = dir.path() + QStringLiteral("/twcache") + account + QStringLiteral(".db");
    QVERIFY(QFile::exists(path));
    QCOMPARE(scalar(path, QStringLiteral("SELECT crypt FROM version")).toString(), fingerprint);
    // crypt is not NULL in either row: an empty string, not NULL, records that the cipher is off.
    QCOMPARE(scalar(path, QStringLiteral("SELECT crypt IS NOT NULL FROM version")).toInt(), 1);
    QCOMPARE(
        cache.addFriend(QStringLiteral("alice"), QStringLiteral("bob"), true), TwCache::Inserted);
    // who is stored as plain "alice", showing that no cipher was applied.
    QCOMPARE(
        scalar(path, QStringLiteral("SELECT who FROM follow")).toByteArray(), QByteArray("alice"));
}

void TestTwCacheDatabase::initTwiceIsRefused()
{
    Fixture f;
    QVERIFY(f.open());
    // The second init is refused and leaves the first account's cache open and usable; no file is
    // made for the second account.
    QVERIFY(!f.cache->init(
        QStringLiteral("43"), QStringLiteral("other"), keyText(), TwCache::InitOptions()));
    QVERIFY(f.cache->isInitialized());
    QCOMPARE(f.cache->addSearchItem(QStringLiteral("x")), TwCache::Inserted);
    QVERIFY(!QFile::exists(f.dir.path() + QStringLiteral("/twcache43.db")));
}

void TestTwCacheDatabase::openFailureSaysWhy()
{
    QTemporaryDir dir;
    // The folder does not exist, so opening the file fails.
    TwCache cache(dir.path() + QStringLiteral("/missing/folder"));
    QVERIFY(
        !cache.init(QStringLiteral("1"), QStringLiteral("me"), keyText(), TwCache::InitOptions()));
    QVERIFY(!cache.isInitialized());
    QVERIFY(!cache.lastErrorDescription().isEmpty());
    // After a failed init, writes and reads fail instead of touching any file.
    QCOMPARE(cache.updateTweet(QVariantMap { { "id_str", "5" } }, true), TwCache::UpdateFailed);
    QVariantList list;
    QVERIFY(!cache.getTimeline(&list, TimelineType::HomeTimeline, {}));
}

void TestTwCacheDatabase::retryIsBounded()
{
    // A file of another version that cannot be deleted would be rebuilt forever.
    if (qEnvironmentVariableIsSet("QUILLNEST_EMULATED"))
        QSKIP("qemu-user refuses the clone flags QProcess uses, so chattr cannot be started");
    Fixture f;
    QVERIFY(f.open());
    f.cache.reset();
    // An older version makes the cache try to rebuild the file.
    rows(f.path(), QStringLiteral("UPDATE version SET version = 32"));
    // chattr +i makes the file undeletable; where that fails the test cannot build its case.
    if (QProcess::execute(QStringLiteral("chattr"), { QStringLiteral("+i"), f.path() }) != 0)
        QSKIP("the file system cannot make a file undeletable");
    // Clears the flag at scope end so the temporary directory can be removed.
    struct Release {
        QString path;
        ~Release() { QProcess::execute(QStringLiteral("chattr"), { QStringLiteral("-i"), path }); }
    } release { f.path() };
    QVERIFY(!f.open());
    QVERIFY(!f.cache->isInitialized());
    // The message reports that rebuilding stopped after 3 attempts.
    QVERIFY2(f.cache->lastErrorDescription().contains(QLatin1String("after 3 attempts")),
        qPrintable(f.cache->lastErrorDescription()));
}

void TestTwCacheDatabase::closeAndDeleteCache()
{
    QTemporaryDir dir;
    {
        TwCache never(dir.path());
        // Deleting a cache that was never opened reports failure.
        QVERIFY(!never.deleteCache());
        // Closing logs its line even when nothing was opened.
        LogCapture capture(Tw::TwLogDebug);
        never.close();
        QVERIFY2(LogCapture::lines().contains(QStringLiteral("\"close: removing twcache db\" ")),
            qPrintable(LogCapture::lines().join('\n')));
    }
    Fixture f;
    QVERIFY(f.open());
    // Closing ends the session but keeps the file, and later writes fail until init runs again.
    f.cache->close();
    QVERIFY(!f.cache->isInitialized());
    QVERIFY(QFile::exists(f.path()));
    QCOMPARE(f.cache->addSearchItem(QStringLiteral("x")), TwCache::UpdateFailed);
    QVERIFY(f.cache->init(
        QStringLiteral("42"), QStringLiteral("me"), keyText(), TwCache::InitOptions()));
    // Deleting closes the cache and removes the file.
    QVERIFY(f.cache->deleteCache());
    QVERIFY(!f.cache->isInitialized());
    QVERIFY(!QFile::exists(f.path()));
    // No database connection whose name contains "twcache" remains.
    QVERIFY(
        !QSqlDatabase::connectionNames().join(QLatin1Char(' ')).contains(QLatin1String("twcache")));
}

void TestTwCacheDatabase::initOptions()
{
    Fixture f;
    QVERIFY(f.open());
    QCOMPARE(f.cache->addSearchItem(QStringLiteral("x")), TwCache::Inserted);
    f.cache.reset();
    QFile picture(f.dir.path() + QStringLiteral("/picture.jpg"));
    QVERIFY(picture.open(QIODevice::WriteOnly));
    picture.write("jpeg");
    picture.close();
    QVERIFY(QDir(f.dir.path()).mkpath(QStringLiteral("profile/ab")));
    QFile avatar(f.dir.path() + QStringLiteral("/profile/ab/abc.png"));
    QVERIFY(avatar.open(QIODevice::WriteOnly));
    avatar.close();

    // RecreateDatabase empties the tables but leaves other files in the folder alone.
    QVERIFY(f.open(keyText(), TwCache::RecreateDatabase));
    QCOMPARE(scalar(f.path(), QStringLiteral("SELECT count(*) FROM search_history")).toInt(), 0);
    QVERIFY(QFile::exists(picture.fileName()));
    QCOMPARE(f.cache->addSearchItem(QStringLiteral("y")), TwCache::Inserted);
    f.cache.reset();

    // ClearDiskCache removes picture.jpg at the top level but keeps profile/ab/abc.png, and the
    // search entry "y" is gone too.
    QVERIFY(f.open(keyText(), TwCache::ClearDiskCache));
    QVERIFY(!QFile::exists(picture.fileName()));
    QVERIFY(QFile::exists(avatar.fileName()));
    QCOMPARE(scalar(f.path(), QStringLiteral("SELECT count(*) FROM search_history")).toInt(), 0);

    TwCache missing(f.dir.path() + QStringLiteral("/nothing"));
    QVERIFY(QDir(f.dir.path()).mkdir(QStringLiteral("nothing")) || true);
    QVERIFY(missing.init(
        QStringLiteral("9"), QStringLiteral("me"), keyText(), TwCache::ClearDiskCache));
}

void TestTwCacheDatabase::twoCachesKeepTheirOwnFiles()
{
    QTemporaryDir dir;
    // Two caches share one folder but each account writes its own twcache<account>.db.
    TwCache first(dir.path());
    TwCache second(dir.path());
    QVERIFY(first.init(
        QStringLiteral("1"), QStringLiteral("one"), keyText('a'), TwCache::InitOptions()));
    QVERIFY(second.init(
        QStringLiteral("2"), QStringLiteral("two"), keyText('b'), TwCache::InitOptions()));
    QCOMPARE(first.addSearchItem(QStringLiteral("first")), TwCache::Inserted);
    QCOMPARE(second.addSearchItem(QStringLiteral("second")), TwCache::Inserted);
    QCOMPARE(scalar(dir.path() + QStringLiteral("/twcache1.db"),
                 QStringLiteral("SELECT query_string FROM search_history"))
                 .toString(),
        QStringLiteral("first"));
    QCOMPARE(scalar(dir.path() + QStringLiteral("/twcache2.db"),
                 QStringLiteral("SELECT query_string FROM search_history"))
                 .toString(),
        QStringLiteral("second"));
    second.close();
    // Closing the second cache leaves the first one working.
    QCOMPARE(first.addSearchItem(QStringLiteral("still open")), TwCache::Inserted);
}

void TestTwCacheDatabase::encipheredColumnsAreStableAndUnreadable()
{
    Fixture f;
    QVERIFY(f.open());
    const QVariantMap user { { "id", "9" }, { "id_str", "9" }, { "screen_name", "carol" },
        { "name", "Carol Secretname" }, { "location", "Hidden City" },
        { "description", "plain words" } };
    QCOMPARE(f.cache->updateUser(user, QDateTime::currentDateTime()), TwCache::Inserted);
    QCOMPARE(f.cache->addFriend(QStringLiteral("carol"), QStringLiteral("dave"), true),
        TwCache::Inserted);
    const QVariantList stored
        = rows(f.path(), QStringLiteral("SELECT name, location, description FROM user"));
    const QVariantList follow
        = rows(f.path(), QStringLiteral("SELECT who, whom FROM follow")).first().toList();
    const QVariantList first = stored.first().toList();
    QCOMPARE(first.size(), 3);
    // Each enciphered value, the user's name, location and description and both follow names, is
    // non-empty and holds none of its clear text.
    for (const QVariant& value : first + follow) {
        const QByteArray bytes = value.toByteArray();
        QVERIFY(!bytes.isEmpty());
        QVERIFY2(!bytes.contains("Carol") && !bytes.contains("Hidden") && !bytes.contains("plain")
                && !bytes.contains("carol") && !bytes.contains("dave"),
            bytes.toHex().constData());
    }
    // Re-storing and reopening give the same bytes: lookups compare enciphered bytes.
    QCOMPARE(f.cache->updateUser(user, QDateTime::currentDateTime()), TwCache::Updated);
    f.cache.reset();
    QVERIFY(f.open());
    // Updating after reopening writes the same bytes, so the stored row compares equal to the
    // first snapshot.
    QCOMPARE(f.cache->updateUser(user, QDateTime::currentDateTime()), TwCache::Updated);
    QCOMPARE(
        rows(f.path(), QStringLiteral("SELECT name, location, description FROM user")), stored);
    QVariantMap read;
    // The lookup by an upper-case screen name still finds the user whose name was stored
    // enciphered.
    QVERIFY(f.cache->getUser(QStringLiteral("CAROL"), &read, false));
    QCOMPARE(read.value("name").toString(), QStringLiteral("Carol Secretname"));
    QCOMPARE(read.value("location").toString(), QStringLiteral("Hidden City"));
    QVariantList friends;
    QVERIFY(f.cache->getFriends(QStringLiteral("carol"), QString(), &friends, true));
    // The friend list reads back in clear.
    QCOMPARE(friends, QVariantList { QStringLiteral("dave") });
}

QTEST_GUILESS_MAIN(TestTwCacheDatabase)
#include "tst_twcachedatabase.moc"
