// This file is not part of the public API of QuillNest. It may change without notice.

#ifndef CACHE_ASIDESTOP_H
#define CACHE_ASIDESTOP_H

#include "quillnest_global.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QMutex>

class QSqlDatabase;
struct sqlite3;

namespace Tw {

//! \brief Lets the owning thread stop the work a connection of its own runs on another
//! thread (a compaction, a copy of the log), at once rather than at its end.
//!
//! The worker attaches its connection for the time of the work; request() interrupts the
//! statement running then and keeps any later one from starting. A statement waiting
//! for another connection's lock waits in steps, giving up when stopped or after the
//! busy timeout. What an interrupted statement did is rolled back by SQLite.
class QUILLNEST_AUTOTEST_EXPORT AsideStop {
public:
    //! Asks the work to stop; safe from any thread, at any time.
    void request();
    bool isRequested() const;

    //! \brief Attaches the open connection \a db of the calling thread, whose statements
    //! wait at most \a busyTimeoutMs for a lock. False when a stop was requested already.
    bool attach(const QSqlDatabase& db, int busyTimeoutMs);
    //! Detaches the connection before it closes.
    void detach();

private:
    static int onBusy(void* self, int attempts);

    mutable QMutex m_mutex;
    sqlite3* m_handle = nullptr;
    bool m_requested = false;
    int m_busyTimeoutMs = 0;
    QElapsedTimer m_waiting;
};

} // namespace Tw

#endif // CACHE_ASIDESTOP_H
