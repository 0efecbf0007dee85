// The schema table is the one description of the cache file: the file format it gives is
// tied to CacheSchema::Version, and the key lists the documentation shows are made from it.

#include "../common/generatedtext.h"
#include "cache/cachemigration.h"
#include "cache/cacheschema.h"

#include <QtTest/QtTest>

using namespace Tw;

namespace {

// The fingerprint of the file format of each schema version, as CacheSchema::fingerprint()
// gives it. A change of the schema table (a column, a declaration, a storage flag or a
// timeline's stored name) changes the fingerprint: it comes with a new Version, a migration
// step from the version before, and a new line here.
const QMap<int, QString> kFingerprints {
    { 33, QStringLiteral("1730310f8b8c8294") },
    { 34, QStringLiteral("0e164df47bcb2cb8") },
};

QString describe(int record)
{
    switch (record) {
    case CacheSchema::TweetRecord:
        return QStringLiteral("a tweet");
    case CacheSchema::UserRecord:
        return QStringLiteral("a user");
    case CacheSchema::MessageRecord:
        return QStringLiteral("a direct message");
    case CacheSchema::PlaceRecord:
        return QStringLiteral("a place");
    case CacheSchema::EntityRecord:
        return QStringLiteral("entities by kind");
    }
    return QString();
}

// Each key quoted with \a quote, what it holds and when it is there in brackets.
QStringList keyWords(CacheSchema::Record record, const QString& quote)
{
    QStringList words;
    const QVector<CacheSchema::DocumentedKey> keys = CacheSchema::documentedKeys(record);
    for (const CacheSchema::DocumentedKey& key : keys) {
        QStringList about;
        if (key.record >= 0)
            about << describe(key.record);
        if (!key.note.isEmpty())
            about << key.note;
        words << quote + key.name + quote
                + (about.isEmpty() ? QString()
                                   : QStringLiteral(" (") + about.join(QStringLiteral(", "))
                            + QLatin1Char(')'));
    }
    return words;
}

struct Row {
    CacheSchema::Record record;
    QString markdown;
    QString comment;
};
const QVector<Row>& rows()
{
    static const QVector<Row> all {
        { CacheSchema::TweetRecord, QStringLiteral("tweet"), QStringLiteral("tweet") },
        { CacheSchema::UserRecord, QStringLiteral("user"), QStringLiteral("user") },
        { CacheSchema::MessageRecord, QStringLiteral("direct message"),
            QStringLiteral("direct message") },
        { CacheSchema::PlaceRecord, QStringLiteral("place (in `place`)"),
            QStringLiteral("place (in \"place\")") },
        { CacheSchema::EntityRecord,
            QStringLiteral("entity (in `entities`, by kind: `hashtags`, `urls`, "
                           "`user_mentions`, `media`)"),
            QStringLiteral("entity (in \"entities\", by kind: \"hashtags\", \"urls\", "
                           "\"user_mentions\", \"media\")") },
    };
    return all;
}

} // namespace

class TestCacheSchema : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void formatChangesComeWithANewVersion();
    void everyVersionStepReachesTheCurrentOne();
    void documentedKeysAreTheTablesOwn_data();
    void documentedKeysAreTheTablesOwn();
};

void TestCacheSchema::formatChangesComeWithANewVersion()
{
    const QString now = CacheSchema::fingerprint();
    QVERIFY2(kFingerprints.contains(CacheSchema::Version),
        qPrintable(QStringLiteral("no fingerprint is recorded for schema version %1: once its "
                                  "migration step is in place, record %2 for it here")
                       .arg(CacheSchema::Version)
                       .arg(now)));
    QVERIFY2(now == kFingerprints.value(CacheSchema::Version),
        qPrintable(QStringLiteral("the cache's file format changed (fingerprint %1, recorded %2 "
                                  "for version %3) but CacheSchema::Version did not: raise "
                                  "CacheSchema::Version, add a migration step from %3 to "
                                  "CacheMigration::shippedSteps() and record the new fingerprint "
                                  "here. The format now:\n%4")
                       .arg(now, kFingerprints.value(CacheSchema::Version))
                       .arg(CacheSchema::Version)
                       .arg(CacheSchema::canonicalText())));
    // Two versions never share a format: a version raised without a change is a rebuild
    // or a migration for nothing.
    const QStringList recorded = kFingerprints.values();
    QCOMPARE(QSet<QString>(recorded.begin(), recorded.end()).size(), recorded.size());
}

void TestCacheSchema::everyVersionStepReachesTheCurrentOne()
{
    const CacheMigration shipped(CacheSchema::Version, CacheMigration::shippedSteps());
    QCOMPARE(CacheMigration::active().target(), CacheSchema::Version);
    // Every shipped step is on the chain that ends at the current version: a step left
    // off it (a gap, a step from the current version) never runs.
    const QVector<CacheMigration::Step> steps = CacheMigration::shippedSteps();
    for (const CacheMigration::Step& step : steps) {
        QVERIFY2(
            step.from >= shipped.firstMigratable() && step.from < CacheSchema::Version, step.what);
    }
    QCOMPARE(steps.size(), CacheSchema::Version - shipped.firstMigratable());
    // The versions the steps start from had recorded formats of their own.
    for (int version = shipped.firstMigratable(); version < CacheSchema::Version; ++version)
        QVERIFY2(kFingerprints.contains(version), qPrintable(QString::number(version)));
}

void TestCacheSchema::documentedKeysAreTheTablesOwn_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("expected");

    QStringList markdown { QStringLiteral("| result | keys |"), QStringLiteral("|---|---|") };
    QStringList comment;
    for (const Row& row : rows()) {
        markdown << QStringLiteral("| %1 | %2 |")
                        .arg(row.markdown,
                            keyWords(row.record, QStringLiteral("`")).join(QStringLiteral(", ")));
        comment << GeneratedText::wrapped(keyWords(row.record, QStringLiteral("\"")),
            QStringLiteral(","), QStringLiteral("//! - ") + row.comment + QStringLiteral(": "),
            QStringLiteral("//!   "));
        comment.last() += QLatin1Char(row.record == CacheSchema::EntityRecord ? '.' : ';');
    }
    QTest::newRow("README") << QStringLiteral("README.md") << markdown;
    QTest::newRow("twitter.h") << QStringLiteral("include/twitter.h") << comment;
}

void TestCacheSchema::documentedKeysAreTheTablesOwn()
{
    QFETCH(QString, file);
    QFETCH(QStringList, expected);
    const QString problem = GeneratedText::check(
        QStringLiteral(QN_SOURCE_DIR "/") + file, QStringLiteral("cache keys"), expected);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

QTEST_GUILESS_MAIN(TestCacheSchema)
#include "tst_cacheschema.moc"
