#ifndef CACHETESTSUPPORT_H
#define CACHETESTSUPPORT_H

// Shared helpers of the cache tests: service fixtures in the library's shape, a cache in
// a temporary cache directory, and direct access to the file underneath.

#include "twcache.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QLocale>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>
#include <QtSql/QSqlRecord>
#include <QtTest/QtTest>

// OpenSSL keeps the state of the provider that QCA loads for Blowfish until the process
// ends. Its frames carry no frame pointers, so the sanitizer's fast unwinder cannot trace
// those blocks back to QCA, whose allocations are suppressed for the whole project.
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libcrypto.so\n";
}

namespace CacheTest {

// The shape the API layer delivers: every number as the text of its digits, and every
// "*_str" member also written over its twin, so ids keep all their digits.
inline QVariant toLibraryShape(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Double: {
        const double number = value.toDouble();
        if (number == double(qint64(number)) && qAbs(number) < 9.0e15)
            return QString::number(qint64(number));
        return QString::number(number, 'g', QLocale::FloatingPointShortest);
    }
    case QJsonValue::Array: {
        QVariantList list;
        const QJsonArray array = value.toArray();
        for (const QJsonValue& item : array)
            list << toLibraryShape(item);
        return list;
    }
    case QJsonValue::Object: {
        QVariantMap map;
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            map.insert(it.key(), toLibraryShape(it.value()));
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (it.key().endsWith(QLatin1String("_str")))
                map.insert(it.key().chopped(4), toLibraryShape(it.value()));
        }
        return map;
    }
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::String:
        return value.toString();
    default:
        return QVariant();
    }
}

inline QVariant fixture(const QString& name)
{
    QFile file(QStringLiteral(QN_FIXTURES_DIR "/service/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    return toLibraryShape(doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object()));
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

} // namespace CacheTest

#endif // CACHETESTSUPPORT_H
