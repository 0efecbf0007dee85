/*
 * Removes old rows from a cache and then shrinks its file, as a state machine over m_phase. turn()
 * runs steps from the event loop in bursts of about TurnMilliseconds: rowStep() clears the tweet
 * table and then the user table range by range, and vacuumStep() gives free pages back. When the
 * file cannot shrink in steps, or has no free pages left, startAside() hands compaction or a
 * checkpoint to a low-priority thread. endAside() collects that thread's result on the owning
 * thread. end() marks the run Done and emits finished().
 */
#include "client/upkeeprun.h"

#include "cache/asidestop.h"
#include "cache/twcache_p.h"
#include "foundation/threadhandover.h"
#include "twcache.h"
#include "twlogger.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtCore/QTimer>

#include <atomic>

namespace Tw {

namespace {

    // Atomic, and loaded once per turn by turn(), so a new observer takes effect with the next
    // turn.
    std::atomic<UpkeepRun::StepObserver> s_stepObserver { nullptr };

} // namespace

void UpkeepRun::setStepObserver(StepObserver observer)
{
    s_stepObserver = observer;
}

UpkeepRun::UpkeepRun(TwCache* cache, const QDate& cutOff, QObject* parent, int rowsPerStep)
    : QObject(parent)
    , m_cache(cache)
    , m_cutOff(cutOff)
    , m_rowsPerStep(qMax(1, rowsPerStep))
{
}

UpkeepRun::~UpkeepRun()
{
    if (m_aside) {
        // Stopping before waiting keeps the wait short; endAside() never runs for this thread, so
        // no signal is emitted.
        m_stop->request();
        m_aside->wait();
        QN_TAKEN_OVER(&m_asideOk);
        delete m_aside;
    }
}

void UpkeepRun::start()
{
    // A zero timeout runs the first steps from the event loop, not inside the caller.
    QTimer::singleShot(0, this, &UpkeepRun::turn);
}

void UpkeepRun::turn()
{
    TwLogger logger(Q_FUNC_INFO);
    if (m_phase == Done)
        return;
    // m_cache is a QPointer, so a cache deleted mid-run reads as null here and ends the run.
    if (!m_cache || !m_cache->isInitialized()) {
        end(false);
        return;
    }
    QElapsedTimer clock;
    clock.start();
    const StepObserver observer = s_stepObserver;
    do {
        if (observer)
            observer(m_steps, false);
        const bool ok = step();
        if (observer)
            observer(m_steps, true);
        ++m_steps;
        if (!ok) {
            end(false);
            return;
        }
    } while (m_phase < Compact && clock.elapsed() < TurnMilliseconds);
    if (m_phase == Done)
        end(true);
    else if (m_phase < Compact)
        QTimer::singleShot(0, this, &UpkeepRun::turn);
}

bool UpkeepRun::vacuumStep()
{
    CacheUpkeep& upkeep = TwCachePrivate::get(m_cache)->upkeep;
    // Whether the file gives pages back in steps is asked once, at the first step.
    if (!m_incrementalKnown) {
        bool incremental = false;
        if (!upkeep.isIncremental(&incremental))
            return false;
        // A file that cannot give pages back in steps moves straight to a whole compaction; a
        // failed query ends the run.
        if (!incremental) {
            startAside(Compact);
            return true;
        }
        m_incrementalKnown = true;
    }
    bool done = false;
    // done reports that no free page is left, and the log is then copied back.
    const bool ok = upkeep.vacuumStep(PagesPerStep, &done);
    if (ok && done)
        startAside(Checkpoint);
    return ok;
}

void UpkeepRun::startAside(Phase phase)
{
    CacheUpkeep& upkeep = TwCachePrivate::get(m_cache)->upkeep;
    // No read of the cache's connection may stay open: a compaction's last act waits for
    // every reader, and a checkpoint copies back only what no reader still needs.
    upkeep.finishStatements();
    m_phase = phase;
    const QString path = upkeep.filePath();
    const int timeout = upkeep.busyTimeoutMs();
    // A fresh stop flag for each aside; the lambda keeps the raw pointer, which lives until the
    // destructor has waited for the thread.
    m_stop.reset(new AsideStop);
    AsideStop* stop = m_stop.get();
    // The result and error are written on the other thread and read on the owning thread only
    // after wait().
    m_aside = QThread::create([this, phase, path, timeout, stop] {
        m_asideOk = phase == Compact
            ? CacheUpkeep::compactFile(path, timeout, stop, &m_asideError)
            : CacheUpkeep::checkpointFile(path, timeout, stop, &m_asideError);
        QN_HANDED_OVER(&m_asideOk);
    });
    // finished is emitted on the aside thread, so this connection queues endAside() onto the
    // thread this object lives on.
    connect(m_aside, &QThread::finished, this, &UpkeepRun::endAside);
    m_aside->start(QThread::LowPriority);
}

void UpkeepRun::endAside()
{
    TwLogger logger(Q_FUNC_INFO);
    m_aside->wait();
    QN_TAKEN_OVER(&m_asideOk);
    delete m_aside;
    m_aside = nullptr;
    const bool compaction = m_phase == Compact;
    if (!m_asideOk && TwLogger::s_logLevel > 1)
        logger.logWarning((compaction ? QStringLiteral("Compacting the cache failed: ")
                                      : QStringLiteral("Copying the cache's log back failed: "))
            + m_asideError);
    m_phase = Done;
    // compacted comes before finished, so writes can resume before the run reports its end.
    if (compaction)
        emit compacted();
    end(m_asideOk);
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
    // These phases take no step on this thread.
    case Checkpoint:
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
    // With 16 rows per step and m_last 40, steps cover 1–16, 17–32 and 33–48, after which m_next
    // is 49 and the phase moves on.
    if (m_next <= m_last) {
        const qint64 to = m_next + m_rowsPerStep - 1;
        if (!upkeep.removeOldRows(table, m_cutOff, m_next, to))
            return false;
        m_next = to + 1;
    }
    // Also reached at once when m_last is below 1, so an empty table is passed without a removal.
    if (m_next > m_last) {
        m_phase = m_phase == Tweets ? Users : Vacuum;
        m_next = 1;
        // Reset so that the next table's last row id is asked for afresh.
        m_last = -1;
    }
    return true;
}

void UpkeepRun::end(bool ok)
{
    // Done makes any later turn() return at once.
    m_phase = Done;
    emit finished(ok);
}

} // namespace Tw
