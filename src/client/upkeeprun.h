#ifndef TW_UPKEEPRUN_H
#define TW_UPKEEPRUN_H

//
//  W A R N I N G
//  -------------
// This header is not part of the public API of libquillnest.
//

#include "quillnest_global.h"

#include <QtCore/QDate>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <memory>

class TwCache;
class QThread;

namespace Tw {

class AsideStop;

//! \brief Removes old tweets and users from a cache and compacts its file, in small steps.
//!
//! Each turn of the event loop gets a few steps (a range of rows, or a few pages of the
//! file), so that the owning thread never stops for long however large the cache is.
//! Every step is a transaction of its own: what one step removed stays removed when the
//! run is abandoned. The run ends by itself when the cache goes away or closes.
//!
//! A file not yet set up to give pages back in steps is compacted whole once, on a thread
//! of its own with a connection of its own. The cache keeps reading meanwhile; its writes
//! would wait for the compaction, so its owner holds them back while isCompacting(). The
//! run ends by copying the write-ahead log back into the file, which then shrinks, on such
//! a thread too: that copy neither blocks the cache's reads nor its writes.
class QUILLNEST_AUTOTEST_EXPORT UpkeepRun : public QObject {
    Q_OBJECT
public:
    //! Rows of a table looked at per step, and free pages given back per step.
    static const int DefaultRowsPerStep = 16;
    static const int PagesPerStep = 16;
    //! About the longest time one turn of the event loop spends on the run.
    static const int TurnMilliseconds = 6;

    //! Removes from \a cache the tweets and users last changed on or before \a cutOff.
    UpkeepRun(TwCache* cache, const QDate& cutOff, QObject* parent = nullptr,
        int rowsPerStep = DefaultRowsPerStep);

    //! Starts the run with the next turn of the event loop.
    void start();
    //! False once everything is done, or the run ended early.
    bool isRunning() const { return m_phase != Done; }
    //! True while the file is being compacted on the other thread.
    bool isCompacting() const { return m_phase == Compact; }

    //! Stops the other thread's work in progress at once and waits for that thread, which
    //! never outlives the run. A compaction stopped so starts over with the next run.
    ~UpkeepRun() override;

    //! \brief Told, on the owning thread, when each step of a run begins (\a ended false)
    //! and when it ends (\a ended true), with the step's number in its run.
    //!
    //! For the benchmarks, which time the steps: runs over the same file take the same
    //! steps in the same order, so that a step's time can be compared across runs. Null
    //! (the default) tells nothing.
    using StepObserver = void (*)(int step, bool ended);
    static void setStepObserver(StepObserver observer);

Q_SIGNALS:
    //! The compaction ended: writes to the cache no longer wait.
    void compacted();
    //! The run ended; \a ok is false when a step failed or the cache went away.
    void finished(bool ok);

private:
    // The phases from Compact on run on the other thread.
    enum Phase { Tweets, Users, Vacuum, Compact, Checkpoint, Done };
    void turn();
    bool step();
    bool rowStep(const QString& table);
    bool vacuumStep();
    //! Runs the work of \a phase (Compact or Checkpoint) on the other thread.
    void startAside(Phase phase);
    void endAside();
    void end(bool ok);

    QPointer<TwCache> m_cache;
    QDate m_cutOff;
    int m_rowsPerStep;
    Phase m_phase = Tweets;
    qint64 m_next = 1;
    qint64 m_last = -1;
    int m_steps = 0;
    bool m_incrementalKnown = false;
    QThread* m_aside = nullptr;
    std::unique_ptr<AsideStop> m_stop;
    bool m_asideOk = false;
    QString m_asideError;
};

} // namespace Tw

#endif // TW_UPKEEPRUN_H
