#include "cache/cachemigration.h"

#include "cache/cachelog.h"
#include "cache/cacheschema.h"

#include <QtCore/QAtomicPointer>
#include <QtCore/QVariant>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

namespace Tw {

namespace {
    QAtomicPointer<const CacheMigration> s_active;
} // namespace

CacheMigration::CacheMigration(int target, const QVector<Step>& steps)
    : m_target(target)
    , m_steps(steps)
{
}

namespace {
    // 33 -> 34: tweets keep their whole text's range, what they quote and all their media.
    // Added at the end of the table, so an upgraded file has the columns of a new one in the
    // same order. The declarations are written out: this step must keep doing what it did when
    // the schema table changes again.
    bool addWholeTweetColumns(QSqlQuery& query)
    {
        static const char* const kAdded[] = {
            "display_text_range TEXT",
            "is_quote_status BOOLEAN",
            "quoted_status_id TEXT",
            "quoted_status_permalink TEXT",
            "extended_entities TEXT",
        };
        for (const char* column : kAdded) {
            if (!query.exec(QLatin1String("ALTER TABLE tweet ADD COLUMN ") + QLatin1String(column)))
                return false;
        }
        return true;
    }

    bool upgradeTo34(QSqlQuery& query)
    {
        return addWholeTweetColumns(query) && CacheSchema::createMuteTable(query);
    }
} // namespace

QVector<CacheMigration::Step> CacheMigration::shippedSteps()
{
    // Each change of the schema table adds its step here, from the version before it.
    return {
        { 33, "adds the whole tweet (text range, quoted tweet, every medium) and the muted users",
            &upgradeTo34 },
    };
}

const CacheMigration& CacheMigration::active()
{
    static const CacheMigration shipped(CacheSchema::Version, shippedSteps());
    const CacheMigration* chosen = s_active.loadAcquire();
    return chosen ? *chosen : shipped;
}

void CacheMigration::setActive(const CacheMigration* migration)
{
    s_active.storeRelease(migration);
}

const CacheMigration::Step* CacheMigration::stepFrom(int version) const
{
    for (const Step& step : m_steps) {
        if (step.from == version)
            return &step;
    }
    return nullptr;
}

int CacheMigration::firstMigratable() const
{
    int first = m_target;
    while (stepFrom(first - 1))
        --first;
    return first;
}

CacheMigration::Verdict CacheMigration::judge(int version) const
{
    if (version == m_target)
        return Current;
    if (version > m_target)
        return Newer;
    return version >= firstMigratable() ? Migratable : TooOld;
}

bool CacheMigration::run(QSqlQuery& query, int version, QSqlError* failure, QString* error) const
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    if (judge(version) != Migratable) {
        *error = QStringLiteral("no migration from schema version %1 to %2")
                     .arg(version)
                     .arg(m_target);
        return false;
    }
    // IMMEDIATE: no other connection writes between the version read and the steps.
    if (!query.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        *failure = query.lastError();
        *error = failure->text();
        return false;
    }
    for (int from = version; from < m_target; ++from) {
        const Step* step = stepFrom(from);
        TWCACHE_DEBUG(logger, "initDb",
            QStringLiteral("migrating from %1: %2").arg(from).arg(QLatin1String(step->what)));
        if (!step->apply(query)) {
            *failure = query.lastError();
            *error = QStringLiteral("the step from schema version %1 (%2) failed: %3")
                         .arg(from)
                         .arg(QLatin1String(step->what), failure->text());
            query.exec(QStringLiteral("ROLLBACK"));
            return false;
        }
    }
    const bool done = query.prepare(QStringLiteral("UPDATE version SET version = ?"))
        && (query.addBindValue(m_target), query.exec()) && query.exec(QStringLiteral("COMMIT"));
    if (!done) {
        *failure = query.lastError();
        *error = failure->text();
        query.exec(QStringLiteral("ROLLBACK"));
    }
    return done;
}

} // namespace Tw
