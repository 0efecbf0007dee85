// Storing a 200-tweet home timeline page into a cache that already holds 10,000 tweets,
// and reading the 200 newest back with their users and entities: ours against plain SQL
// done the naive way (a statement prepared per call, autocommit) and the practical limit
// (raw sqlite3, statements reused, one transaction; one JOIN for the read).

#include "benchreport.h"
#include "cachebench_data.h"
#include "twcache.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

using namespace cachebench;

namespace {

const char kAccount[] = "42";
const uint32_t kPageSeed = 20130611;

QString key()
{
    return QString::fromLatin1(QByteArray(32, 'k').toBase64());
}

// Built once: a cache file with 10,000 older tweets (the template), and the same file
// with the page stored (for the reads).
struct Environment {
    QTemporaryDir dir;
    QString templatePath;
    QString readPath;
    QString workPath;
    QVariantList page;
    QCoreApplication* app = nullptr;

    Environment()
    {
        static int argc = 1;
        static char name[] = "bench_cache";
        static char* argv[] = { name, nullptr };
        app = new QCoreApplication(argc, argv);
        templatePath = dir.path() + "/template/twcache42.db";
        readPath = dir.path() + "/read/twcache42.db";
        workPath = dir.path() + "/work/twcache42.db";
        for (const char* sub : { "template", "read", "work" })
            QDir(dir.path()).mkdir(sub);
        {
            TwCache cache(dir.path() + "/template");
            cache.init(kAccount, "me", key(), TwCache::InitOptions());
            for (uint32_t seed = 1; seed <= 50; ++seed)
                cache.updateTimeline(cachebench::page(seed), TimelineType::HomeTimeline, {});
        }
        page = cachebench::page(kPageSeed);
        QFile::copy(templatePath, readPath);
        TwCache cache(dir.path() + "/read");
        cache.init(kAccount, "me", key(), TwCache::InitOptions());
        cache.updateTimeline(page, TimelineType::HomeTimeline, {});
    }

    void freshWorkFile()
    {
        QFile::remove(workPath);
        QFile::copy(templatePath, workPath);
    }
};

Environment& env()
{
    // Destroyed at exit, which removes the temporary files.
    static Environment e;
    return e;
}

void storeOurs(benchmark::State& state)
{
    Environment& e = env();
    for (auto _ : state) {
        state.PauseTiming();
        e.freshWorkFile();
        auto* cache = new TwCache(e.dir.path() + "/work");
        cache->init(kAccount, "me", key(), TwCache::InitOptions());
        state.ResumeTiming();
        if (cache->updateTimeline(e.page, TimelineType::HomeTimeline, {}) != TwCache::Updated)
            state.SkipWithError("updateTimeline failed");
        state.PauseTiming();
        delete cache;
        state.ResumeTiming();
    }
}

template <typename Way, bool Transaction> void storePlain(benchmark::State& state)
{
    Environment& e = env();
    for (auto _ : state) {
        state.PauseTiming();
        e.freshWorkFile();
        auto* way = new Way(e.workPath);
        auto* cipher = new FieldCipher;
        cipher->setUp(key(), true);
        state.ResumeTiming();
        if (Transaction)
            way->begin();
        PlainWriter(way, cipher).storePage(e.page, "home");
        if (Transaction)
            way->commit();
        state.PauseTiming();
        delete cipher;
        delete way;
        state.ResumeTiming();
    }
}

const QMap<QString, QString> kReadArgs { { "count", "200" }, { "include_entities", "true" } };

void readOurs(benchmark::State& state)
{
    Environment& e = env();
    TwCache cache(e.dir.path() + "/read");
    cache.init(kAccount, "me", key(), TwCache::InitOptions());
    for (auto _ : state) {
        QVariantList tweets;
        cache.getTimeline(&tweets, TimelineType::HomeTimeline, kReadArgs);
        if (tweets.size() != 200)
            state.SkipWithError("wrong number of tweets");
        benchmark::DoNotOptimize(tweets);
    }
}

QVariantMap userMap(const QVariantList& row, int offset, FieldCipher* cipher)
{
    QVariantMap user;
    for (int i = 0; i < kUserColumns.size(); ++i) {
        const QString& c = kUserColumns.at(i);
        const QVariant v = row.value(offset + i);
        user.insert(
            c, kEncipheredUserColumns.contains(c) ? QVariant(cipher->decrypt(v.toByteArray())) : v);
    }
    return user;
}

QVariantMap tweetMap(const QVariantList& row, int offset)
{
    QVariantMap tweet;
    for (int i = 0; i < kTweetColumns.size(); ++i)
        tweet.insert(kTweetColumns.at(i), row.value(offset + i).toString());
    return tweet;
}

void addEntity(QVariantMap* entities, const QVariantList& row)
{
    QVariantMap item;
    item.insert("indices", row.value(2).toString().split(','));
    for (int i = 3; i < kEntityColumns.size(); ++i)
        if (!row.value(i).toString().isEmpty())
            item.insert(kEntityColumns.at(i), row.value(i).toString());
    const QString kind = row.value(1).toString();
    QVariantList list = entities->value(kind).toList();
    list << item;
    entities->insert(kind, list);
}

QString prefixed(const QStringList& columns, const QString& table)
{
    QStringList out;
    for (const QString& c : columns)
        out << table + "." + c;
    return out.join(", ");
}

void readRawJoin(benchmark::State& state)
{
    Environment& e = env();
    RawSqlite way(e.readPath);
    FieldCipher cipher;
    cipher.setUp(key(), true);
    const QString newest = "SELECT tweet_id FROM timeline WHERE timeline = 'home' "
                           "ORDER BY length(tweet_id) DESC, tweet_id DESC LIMIT 200";
    const QString sql = "SELECT " + prefixed(kTweetColumns, "t") + ", "
        + prefixed(kUserColumns, "u") + ", " + prefixed(kTweetColumns, "r") + ", "
        + prefixed(kUserColumns, "ru") + " FROM (" + newest
        + ") n JOIN tweet t ON t.id = n.tweet_id"
        + " LEFT JOIN user u ON u.id = (SELECT id FROM user WHERE screen_name = "
          "t.sender_screen_name LIMIT 1)"
        + " LEFT JOIN tweet r ON r.id = t.retweet_id"
        + " LEFT JOIN user ru ON ru.id = (SELECT id FROM user WHERE screen_name = "
          "r.sender_screen_name LIMIT 1)"
        + " ORDER BY length(t.id) DESC, t.id DESC";
    const QString entitySql = "SELECT " + prefixed(kEntityColumns, "e") + " FROM (" + newest
        + ") n JOIN entities e ON e.tweetid = n.tweet_id ORDER BY e.rowid";
    const int nt = kTweetColumns.size(), nu = kUserColumns.size();
    for (auto _ : state) {
        QList<QVariantList> rows, entityRows;
        way.begin();
        way.run(sql, {}, &rows);
        way.run(entitySql, {}, &entityRows);
        way.commit();
        QHash<QString, QVariantMap> entities;
        for (const QVariantList& row : qAsConst(entityRows))
            addEntity(&entities[row.value(0).toString()], row);
        QVariantList tweets;
        for (const QVariantList& row : qAsConst(rows)) {
            QVariantMap tweet = tweetMap(row, 0);
            tweet.insert("user", userMap(row, nt, &cipher));
            if (!row.value(nt + nu).toString().isEmpty()) {
                QVariantMap retweeted = tweetMap(row, nt + nu);
                retweeted.insert("user", userMap(row, 2 * nt + nu, &cipher));
                tweet.insert("retweeted_status", retweeted);
            }
            tweet.insert("entities", entities.value(tweet.value("id").toString()));
            tweets << tweet;
        }
        if (tweets.size() != 200)
            state.SkipWithError("wrong number of tweets");
        benchmark::DoNotOptimize(tweets);
    }
}

void readPerCall(benchmark::State& state)
{
    Environment& e = env();
    QtSqlPerCall way(e.readPath);
    FieldCipher cipher;
    cipher.setUp(key(), true);
    const QString tweetSql = "SELECT " + kTweetColumns.join(", ") + " FROM tweet WHERE id = ?";
    const QString userSql
        = "SELECT " + kUserColumns.join(", ") + " FROM user WHERE screen_name = ?";
    const QString entitySql
        = "SELECT " + kEntityColumns.join(", ") + " FROM entities WHERE tweetid = ?";
    auto readTweet = [&](const QString& id, bool withEntities) {
        QList<QVariantList> rows;
        way.run(tweetSql, { id }, &rows);
        QVariantMap tweet = tweetMap(rows.value(0), 0);
        QList<QVariantList> users;
        way.run(userSql, { tweet.value("sender_screen_name") }, &users);
        tweet.insert("user", userMap(users.value(0), 0, &cipher));
        if (withEntities) {
            QList<QVariantList> entityRows;
            way.run(entitySql, { id }, &entityRows);
            QVariantMap entities;
            for (const QVariantList& row : qAsConst(entityRows))
                addEntity(&entities, row);
            tweet.insert("entities", entities);
        }
        return tweet;
    };
    for (auto _ : state) {
        QList<QVariantList> ids;
        way.run("SELECT tweet_id FROM timeline WHERE timeline = ? ORDER BY length(tweet_id) DESC, "
                "tweet_id DESC LIMIT 200",
            { "home" }, &ids);
        QVariantList tweets;
        for (const QVariantList& row : qAsConst(ids)) {
            QVariantMap tweet = readTweet(row.value(0).toString(), true);
            if (tweet.value("retweet_id").toString().size() > 1)
                tweet.insert(
                    "retweeted_status", readTweet(tweet.value("retweet_id").toString(), false));
            tweets << tweet;
        }
        if (tweets.size() != 200)
            state.SkipWithError("wrong number of tweets");
        benchmark::DoNotOptimize(tweets);
    }
}

} // namespace

QN_BENCHMARK_WAY("store/ours", storeOurs);
QN_BENCHMARK_WAY("store/per_call", storePlain<QtSqlPerCall, false>);
QN_BENCHMARK_WAY("store/raw_sqlite3", storePlain<RawSqlite, true>);
QN_BENCHMARK_WAY("read/ours", readOurs);
QN_BENCHMARK_WAY("read/per_call", readPerCall);
QN_BENCHMARK_WAY("read/raw_sqlite3_join", readRawJoin);

QN_BENCH_MAIN()
