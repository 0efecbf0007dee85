#include "cache/cachemigration.h"

#include "cache/cachelog.h"
#include "cache/cacheschema.h"

#include <QtCore/QAtomicPointer>
#include <QtCore/QVariant>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

namespace {
QAtomicPointer<const CacheMigration> s_active;
} // namespace

CacheMigration::CacheMigration(int target, const QVector<Step>& steps)
    : m_target(target)
    , m_steps(steps)
{
}

QVector<CacheMigration::Step> CacheMigration::shippedSteps()
{
    // Each change of the schema table adds its step here, from the version before it.
    return {
        { 33, "adds the table of muted users", &CacheSchema::createMuteTable },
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
