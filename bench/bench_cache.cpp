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

// Every open of a cache file and every FieldCipher below takes this same key, so the enciphered
// user columns that userMap() decrypts were written under the key it reads them with.
QString key()
{
    return QString::fromLatin1(QByteArray(32, 'k').toBase64());
}

// Built once per page form: a cache file with 10,000 older tweets (the template), and the
// same file with the page stored (for the reads). The page is the extended form with quotes
// and media, or the compatible form of before.
struct Environment {
    QTemporaryDir dir;
    QString templatePath;
    QString readPath;
    QString workPath;
    QVariantList page;
    QCoreApplication* app = nullptr;

    // The template is filled inside its own block, so its TwCache is destroyed before QFile::copy
    // reads the file; the read file is then that copy with the measured page stored on top. Each
    // form gets its own temporary directory, since env() keeps one Environment per form.
    explicit Environment(bool extended)
    {
        // Static because QCoreApplication keeps referring to argc and argv for as long as it
        // exists.
        static int argc = 1;
        static char name[] = "bench_cache";
        static char* argv[] = { name, nullptr };
        // Both forms build an Environment, and only the first may create the application; the
        // second leaves app null.
        if (!QCoreApplication::instance())
            app = new QCoreApplication(argc, argv);
        templatePath = dir.path() + "/template/twcache42.db";
        readPath = dir.path() + "/read/twcache42.db";
        workPath = dir.path() + "/work/twcache42.db";
        for (const char* sub : { "template", "read", "work" })
            QDir(dir.path()).mkdir(sub);
        {
            TwCache cache(dir.path() + "/template");
            cache.init(kAccount, "me", key(), TwCache::InitOptions());
            // Fifty seeded pages make the older tweets; kPageSeed lies outside seeds 1 to 50.
            for (uint32_t seed = 1; seed <= 50; ++seed)
                cache.updateTimeline(cachebench::page(seed), TimelineType::HomeTimeline, {});
        }
        // The measured page has 200 tweets, in the extended form or the compatible one.
        page = cachebench::page(kPageSeed, 200, extended);
        QFile::copy(templatePath, readPath);
        TwCache cache(dir.path() + "/read");
        cache.init(kAccount, "me", key(), TwCache::InitOptions());
        cache.updateTimeline(page, TimelineType::HomeTimeline, {});
    }

    // QFile::copy will not overwrite an existing file, so the old work file is removed first;
    // without that, each store after the first would land on the previous iteration's result
    // instead of the bare template.
    void freshWorkFile()
    {
        QFile::remove(workPath);
        QFile::copy(templatePath, workPath);
    }
};

// One function-local static per form, so a form's files are built on its first benchmark only and
// never for a form that is not run.
Environment& env(bool extended)
{
    // Destroyed at exit, which removes the temporary files.
    if (extended) {
        static Environment e(true);
        return e;
    }
    static Environment e(false);
    return e;
}

// Copying the template, opening the cache and deleting it all run with timing paused; only
// updateTimeline() is measured, and anything but Updated marks the run as failed.
template <bool Extended> void storeOurs(benchmark::State& state)
{
    Environment& e = env(Extended);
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

// Way is the plain SQL wrapper; Transaction wraps the whole page in one begin and commit, while
// false leaves every statement to autocommit. The cipher is set up outside the timed part, just as
// the cache's init() is in storeOurs.
template <typename Way, bool Transaction, bool Extended> void storePlain(benchmark::State& state)
{
    Environment& e = env(Extended);
    for (auto _ : state) {
        state.PauseTiming();
        e.freshWorkFile();
        auto* way = new Way(e.workPath);
        auto* cipher = new Tw::FieldCipher;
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

// The same arguments for every read way: 200 tweets, with entities.
const QMap<QString, QString> kReadArgs { { "count", "200" }, { "include_entities", "true" } };

template <bool Extended> void readOurs(benchmark::State& state)
{
    Environment& e = env(Extended);
    // Opened once, outside the loop, so each iteration times getTimeline() alone against the read
    // file.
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

// Reads kUserColumns.size() values starting at offset. Columns listed in kEncipheredUserColumns
// are decrypted from their bytes, and the rest are kept as stored. An empty row gives a map of
// invalid values.
QVariantMap userMap(const QVariantList& row, int offset, Tw::FieldCipher* cipher)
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
        tweet.insert(kTweetColumns.at(i), readBack(kTweetColumns.at(i), row.value(offset + i)));
    tweet.insert("full_text", tweet.value("text"));
    return tweet;
}

// The entity row follows kEntityColumns: value 1 is the kind, value 2 the indices joined by commas
// (for example "5,17" becomes the strings "5" and "17"), and from value 3 on, only non-empty
// fields are kept. The item is appended to the list under its kind.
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

// For example, ("id", "text") with "t" gives "t.id, t.text".
QString prefixed(const QStringList& columns, const QString& table)
{
    QStringList out;
    for (const QString& c : columns)
        out << table + "." + c;
    return out.join(", ");
}

template <bool Extended> void readRawJoin(benchmark::State& state)
{
    Environment& e = env(Extended);
    RawSqlite way(e.readPath);
    Tw::FieldCipher cipher;
    cipher.setUp(key(), true);
    // Ordering by length first and then by text puts decimal ids in numeric order: "1000" comes
    // before "999", because it is longer.
    const QString newest = "SELECT tweet_id FROM timeline WHERE timeline = 'home' "
                           "ORDER BY length(tweet_id) DESC, tweet_id DESC LIMIT 200";
    // One row per timeline tweet, in six column blocks: the tweet, its user, the retweeted tweet
    // and its user, the quoted tweet and its user. The LEFT JOINs leave a block NULL where there
    // is nothing to join, and LIMIT 1 picks one user when several share a screen name.
    const QString sql = "SELECT " + prefixed(kTweetColumns, "t") + ", "
        + prefixed(kUserColumns, "u") + ", " + prefixed(kTweetColumns, "r") + ", "
        + prefixed(kUserColumns, "ru") + ", " + prefixed(kTweetColumns, "q") + ", "
        + prefixed(kUserColumns, "qu") + " FROM (" + newest
        + ") n JOIN tweet t ON t.id = n.tweet_id"
        + " LEFT JOIN user u ON u.id = (SELECT id FROM user WHERE screen_name = "
          "t.sender_screen_name LIMIT 1)"
        + " LEFT JOIN tweet r ON r.id = t.retweet_id"
        + " LEFT JOIN user ru ON ru.id = (SELECT id FROM user WHERE screen_name = "
          "r.sender_screen_name LIMIT 1)"
        + " LEFT JOIN tweet q ON q.id = t.quoted_status_id"
        + " LEFT JOIN user qu ON qu.id = (SELECT id FROM user WHERE screen_name = "
          "q.sender_screen_name LIMIT 1)"
        + " ORDER BY length(t.id) DESC, t.id DESC";
    // rowid order keeps each tweet's entities in the order they were stored.
    const QString entitySql = "SELECT " + prefixed(kEntityColumns, "e") + " FROM (" + newest
        + ") n JOIN entities e ON e.tweetid = n.tweet_id ORDER BY e.rowid";
    // Block starts in a row: t at 0, u at nt, r at nt + nu, ru at 2nt + nu, q at 2nt + 2nu, qu at
    // 3nt + 2nu.
    const int nt = kTweetColumns.size(), nu = kUserColumns.size();
    for (auto _ : state) {
        QList<QVariantList> rows, entityRows;
        // Both statements run in one transaction, so SQLite reads them from the same snapshot and
        // takes its read lock once.
        way.begin();
        way.run(sql, {}, &rows);
        way.run(entitySql, {}, &entityRows);
        way.commit();
        QHash<QString, QVariantMap> entities;
        // operator[] creates an empty map for a tweet id on first use, and addEntity() fills it.
        for (const QVariantList& row : qAsConst(entityRows))
            addEntity(&entities[row.value(0).toString()], row);
        QVariantList tweets;
        for (const QVariantList& row : qAsConst(rows)) {
            QVariantMap tweet = tweetMap(row, 0);
            tweet.insert("user", userMap(row, nt, &cipher));
            // The r block's first column is NULL, read as empty text, when the tweet has no
            // retweeted tweet; the same test on the q block follows.
            if (!row.value(nt + nu).toString().isEmpty()) {
                QVariantMap retweeted = tweetMap(row, nt + nu);
                retweeted.insert("user", userMap(row, 2 * nt + nu, &cipher));
                tweet.insert("retweeted_status", retweeted);
            }
            if (!row.value(2 * nt + 2 * nu).toString().isEmpty()) {
                QVariantMap quoted = tweetMap(row, 2 * nt + 2 * nu);
                quoted.insert("user", userMap(row, 3 * nt + 2 * nu, &cipher));
                tweet.insert("quoted_status", quoted);
            }
            // value() gives an empty map for tweets that have no entity rows.
            tweet.insert("entities", entities.value(tweet.value("id").toString()));
            tweets << tweet;
        }
        if (tweets.size() != 200)
            state.SkipWithError("wrong number of tweets");
        benchmark::DoNotOptimize(tweets);
    }
}

// One query fetches the ids, then every tweet costs separate statements: tweet, user and entities,
// plus tweet and user for a retweeted or quoted tweet. A plain tweet costs three calls, and a
// retweet five.
template <bool Extended> void readPerCall(benchmark::State& state)
{
    Environment& e = env(Extended);
    QtSqlPerCall way(e.readPath);
    Tw::FieldCipher cipher;
    cipher.setUp(key(), true);
    const QString tweetSql = "SELECT " + kTweetColumns.join(", ") + " FROM tweet WHERE id = ?";
    const QString userSql
        = "SELECT " + kUserColumns.join(", ") + " FROM user WHERE screen_name = ?";
    const QString entitySql
        = "SELECT " + kEntityColumns.join(", ") + " FROM entities WHERE tweetid = ?";
    auto readTweet = [&](const QString& id, bool withEntities) {
        QList<QVariantList> rows;
        way.run(tweetSql, { id }, &rows);
        // value(0) gives an empty list when no tweet has that id, so the map then holds invalid
        // values.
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
            // An id of at most one character is taken as no retweet here, and the same holds for
            // the quote test below.
            if (tweet.value("retweet_id").toString().size() > 1)
                tweet.insert(
                    "retweeted_status", readTweet(tweet.value("retweet_id").toString(), false));
            if (tweet.value("quoted_status_id").toString().size() > 1)
                tweet.insert(
                    "quoted_status", readTweet(tweet.value("quoted_status_id").toString(), false));
            tweets << tweet;
        }
        if (tweets.size() != 200)
            state.SkipWithError("wrong number of tweets");
        benchmark::DoNotOptimize(tweets);
    }
}

} // namespace

// Each way is registered under "<form>/<way>": the extended form first, then the compatible form
// with Extended false.
QN_BENCHMARK_WAY("store/ours", storeOurs<true>);
QN_BENCHMARK_WAY("store/per_call", storePlain<QtSqlPerCall, false, true>);
QN_BENCHMARK_WAY("store/raw_sqlite3", storePlain<RawSqlite, true, true>);
QN_BENCHMARK_WAY("read/ours", readOurs<true>);
QN_BENCHMARK_WAY("read/per_call", readPerCall<true>);
QN_BENCHMARK_WAY("read/raw_sqlite3_join", readRawJoin<true>);
QN_BENCHMARK_WAY("store_compat/ours", storeOurs<false>);
QN_BENCHMARK_WAY("store_compat/per_call", storePlain<QtSqlPerCall, false, false>);
QN_BENCHMARK_WAY("store_compat/raw_sqlite3", storePlain<RawSqlite, true, false>);
QN_BENCHMARK_WAY("read_compat/ours", readOurs<false>);
QN_BENCHMARK_WAY("read_compat/per_call", readPerCall<false>);
QN_BENCHMARK_WAY("read_compat/raw_sqlite3_join", readRawJoin<false>);

QN_BENCH_MAIN()
