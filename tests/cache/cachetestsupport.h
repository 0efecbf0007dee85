#ifndef CACHETESTSUPPORT_H
#define CACHETESTSUPPORT_H

// Shared helpers of the cache tests: service fixtures in the library's shape, a cache in
// a temporary cache directory, and direct access to the file underneath.

#include "api/jsondecoder.h"
#include "twcache.h"
#include "twlogger.h"

#include <QtCore/QFile>
#include <QtCore/QLocale>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>
#include <QtSql/QSqlRecord>
#include <QtTest/QtTest>

namespace CacheTest {

inline QVariant fixture(const QString& name)
{
    QFile file(QStringLiteral(QN_FIXTURES_DIR "/service/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    // Decoded the way the API layer delivers replies: numbers as their digits, and every
    // "*_str" member written over its twin, so ids keep all their digits.
    const QByteArray json = file.readAll();
    QVariantList decoded;
    if (!Tw::JsonDecoder::decode(json, &decoded))
        qFatal("fixture %s is not JSON", qPrintable(name));
    if (json.trimmed().startsWith('['))
        return decoded;
    return decoded.value(0);
}

inline QVariantList fixtureList(const QString& name)
{
    const QVariant value = fixture(name);
    return value.userType() == QMetaType::QVariantList ? value.toList() : QVariantList { value };
}

// A 32-byte key as the facade passes it (Base64 text).
inline QString keyText(char seed = 'k')
{
    return QString::fromLatin1(QByteArray(32, seed).toBase64());
}

// One cache in its own temporary cache directory.
struct Fixture {
    QTemporaryDir dir;
    QScopedPointer<TwCache> cache;
    QString path() const { return dir.path() + QStringLiteral("/twcache42.db"); }
    bool open(const QString& key = keyText(), TwCache::InitOptions options = TwCache::InitOptions())
    {
        qputenv("XDG_CACHE_HOME", dir.path().toUtf8());
        cache.reset(new TwCache(dir.path()));
        return cache->init(QStringLiteral("42"), QStringLiteral("me"), key, options);
    }
};

// A home-timeline page of \a count tweets, newest first, whose tweets and authors belong
// to page \a page alone: pages never overlap, so storing one never trims another.
inline QVariantList generatedPage(int page, int count = 100)
{
    static const QVariantMap model = fixtureList(QStringLiteral("get_home_timeline.json"))
                                         .at(8)
                                         .toMap(); // a plain tweet, no retweet inside
    QVariantList tweets;
    for (int i = 0; i < count; ++i) {
        const QString id = QString::number(9000000000000LL + page * 10000LL + (count - i));
        const QString userId = QString::number(700000LL + page * 100LL + i % 20);
        QVariantMap user = model.value(QStringLiteral("user")).toMap();
        user[QStringLiteral("id")] = userId;
        user[QStringLiteral("id_str")] = userId;
        user[QStringLiteral("screen_name")] = QStringLiteral("author") + userId;
        QVariantMap tweet = model;
        tweet[QStringLiteral("id")] = id;
        tweet[QStringLiteral("id_str")] = id;
        tweet[QStringLiteral("text")] = QStringLiteral("page %1 tweet %2").arg(page).arg(i);
        tweet[QStringLiteral("user")] = user;
        tweets << tweet;
    }
    return tweets;
}

// How many tweets of generatedPage(\a page) the cache holds in its home timeline.
inline int storedOfPage(TwCache* cache, int page, int count = 100)
{
    const qlonglong below = 9000000000000LL + page * 10000LL;
    QMap<QString, QString> args;
    args.insert(QStringLiteral("since_id"), QString::number(below));
    args.insert(QStringLiteral("max_id"), QString::number(below + count + 1));
    args.insert(QStringLiteral("count"), QString::number(count + 1));
    QVariantList tweets;
    if (!cache->getTimeline(&tweets, TimelineType::HomeTimeline, args))
        return -1;
    return tweets.size();
}

// Runs \a sql on the cache file through a connection of the test's own.
inline QVariantList rows(const QString& path, const QString& sql)
{
    QVariantList result;
    {
        QSqlDatabase db
            = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("inspect"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(sql)) {
                while (query.next()) {
                    QVariantList row;
                    for (int i = 0; i < query.record().count(); ++i)
                        row << query.value(i);
                    result << QVariant(row);
                }
            } else {
                qWarning() << "inspect failed" << query.lastError().text() << sql;
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("inspect"));
    return result;
}

inline QVariant scalar(const QString& path, const QString& sql)
{
    const QVariantList all = rows(path, sql);
    return all.isEmpty() ? QVariant() : all.first().toList().value(0);
}

// Collects every message of the library at log level \a level while it lives.
struct LogCapture {
    explicit LogCapture(Tw::TwLogLevel level)
        : savedLevel(Tw::TwLogger::s_logLevel)
    {
        lines().clear();
        Tw::SetLoggingLevel(level);
        previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text) { lines() << text; });
    }
    ~LogCapture()
    {
        qInstallMessageHandler(previous);
        Tw::SetLoggingLevel(Tw::TwLogLevel(savedLevel));
    }
    static QStringList& lines()
    {
        static QStringList all;
        return all;
    }
    int savedLevel;
    QtMessageHandler previous = nullptr;
};

} // namespace CacheTest

#endif // CACHETESTSUPPORT_H
