#include "client/upkeeprun.h"

#include "cache/twcache_p.h"
#include "twcache.h"
#include "twlogger.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtCore/QTimer>

namespace Tw {

UpkeepRun::UpkeepRun(TwCache* cache, const QDate& cutOff, QObject* parent, int rowsPerStep)
    : QObject(parent)
    , m_cache(cache)
    , m_cutOff(cutOff)
    , m_rowsPerStep(qMax(1, rowsPerStep))
{
}

UpkeepRun::~UpkeepRun()
{
    if (m_compaction) {
        m_compaction->wait();
        delete m_compaction;
    }
}

void UpkeepRun::start()
{
    QTimer::singleShot(0, this, &UpkeepRun::turn);
}

void UpkeepRun::turn()
{
    TwLogger logger(Q_FUNC_INFO);
    if (m_phase == Done)
        return;
    if (!m_cache || !m_cache->isInitialized()) {
        end(false);
        return;
    }
    QElapsedTimer clock;
    clock.start();
    do {
        if (!step()) {
            end(false);
            return;
        }
    } while (m_phase != Done && m_phase != Compact && clock.elapsed() < TurnMilliseconds);
    if (m_phase == Done)
        end(true);
    else if (m_phase != Compact)
        QTimer::singleShot(0, this, &UpkeepRun::turn);
}

bool UpkeepRun::vacuumStep()
{
    CacheUpkeep& upkeep = TwCachePrivate::get(m_cache)->upkeep;
    bool incremental = false;
    if (!upkeep.isIncremental(&incremental))
        return false;
    if (!incremental) {
        startCompaction();
        return true;
    }
    bool done = false;
    const bool ok = upkeep.vacuumStep(PagesPerStep, &done);
    if (done)
        m_phase = Done;
    return ok;
}

void UpkeepRun::startCompaction()
{
    CacheUpkeep& upkeep = TwCachePrivate::get(m_cache)->upkeep;
    // No read of the cache's connection may stay open: the compaction's last act waits
    // for every reader.
    upkeep.finishStatements();
    m_phase = Compact;
    const QString path = upkeep.filePath();
    const int timeout = upkeep.busyTimeoutMs();
    m_compaction = QThread::create([this, path, timeout] {
        m_compactedOk = CacheUpkeep::compactFile(path, timeout, &m_compactionError);
    });
    connect(m_compaction, &QThread::finished, this, &UpkeepRun::endCompaction);
    m_compaction->start(QThread::LowPriority);
}

void UpkeepRun::endCompaction()
{
    TwLogger logger(Q_FUNC_INFO);
    m_compaction->wait();
    delete m_compaction;
    m_compaction = nullptr;
    if (!m_compactedOk && TwLogger::s_logLevel > 1)
        logger.logWarning(QStringLiteral("Compacting the cache failed: ") + m_compactionError);
    m_phase = Done;
    emit compacted();
    end(m_compactedOk);
}

bool UpkeepRun::step()
{
    switch (m_phase) {
    case Tweets:
        return rowStep(QStringLiteral("tweet"));
    case Users:
        return rowStep(QStringLiteral("user"));
    case Vacuum:
        return vacuumStep();
    case Compact:
    case Done:
        break;
    }
    return true;
}

bool UpkeepRun::rowStep(const QString& table)
{
    CacheUpkeep& upkeep = TwCachePrivate::get(m_cache)->upkeep;
    // Rows added after the start are newer than the cut-off: the range ends where the
    // table ended then.
    if (m_last < 0 && !upkeep.lastRowId(table, &m_last))
        return false;
    if (m_next <= m_last) {
        const qint64 to = m_next + m_rowsPerStep - 1;
        if (!upkeep.removeOldRows(table, m_cutOff, m_next, to))
            return false;
        m_next = to + 1;
    }
    if (m_next > m_last) {
        m_phase = m_phase == Tweets ? Users : Vacuum;
        m_next = 1;
        m_last = -1;
    }
    return true;
}

void UpkeepRun::end(bool ok)
{
    m_phase = Done;
    emit finished(ok);
}

} // namespace Tw
