#ifndef TW_THREADFOLLOWER_H
#define TW_THREADFOLLOWER_H

//
//  W A R N I N G
//  -------------
// This header is not part of the public API of libquillnest.
//

#include "quillnest_global.h"

#include <QtCore/QObject>

namespace Tw {

class TwitterPrivate;

//! \brief Carries the parts of a client that are bound to a thread along when the client
//! moves with QObject::moveToThread().
//!
//! Qt moves the objects themselves (the private half, the API object, the network access
//! manager, the timers) with their parent. A QtSql connection cannot move: it may only be
//! used by the thread that opened it. So the cache is closed in the old thread, before the
//! move (which marks the file as closed cleanly), and opened again by the new thread, first
//! thing there: an event of high priority goes ahead of every result waiting for the client,
//! and every operation called on the new thread opens it first, should it run before that
//! event. An upkeep in progress stops (what it removed stays removed; deleteOldStuff()
//! starts it again).
class QUILLNEST_AUTOTEST_EXPORT ThreadFollower : public QObject {
    Q_OBJECT
public:
    //! Follows the moves of \a owner, whose child it becomes.
    explicit ThreadFollower(TwitterPrivate* owner);
    ~ThreadFollower() override;

    //! The follower of \a owner.
    static ThreadFollower* of(const TwitterPrivate* owner);

    //! Opens the cache on the current thread when a move closed it. Called on the thread
    //! the client lives in.
    void settle();
    //! The cache was closed by a move and is not open yet on the new thread.
    bool isMoving() const { return m_reopen; }

protected:
    bool event(QEvent* event) override;

private:
    void leave();

    TwitterPrivate* m_owner;
    bool m_reopen = false;
};

} // namespace Tw

#endif // TW_THREADFOLLOWER_H
