#include "client/threadfollower.h"

#include "client/twitter_p.h"
#include "foundation/threadhandover.h"

#include "twcache.h"
#include "twlogger.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QThread>

namespace Tw {

namespace {

    // Posted to the follower before a move; Qt carries it to the new thread's queue.
    const QEvent::Type ArrivedEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

} // namespace

ThreadFollower::ThreadFollower(TwitterPrivate* owner)
    : QObject(owner)
    , m_owner(owner)
{
}

ThreadFollower::~ThreadFollower() = default;

ThreadFollower* ThreadFollower::of(const TwitterPrivate* owner)
{
    return owner->findChild<ThreadFollower*>(QString(), Qt::FindDirectChildrenOnly);
}

bool ThreadFollower::event(QEvent* event)
{
    if (event->type() == QEvent::ThreadChange) {
        leave();
        return true;
    }
    if (event->type() == ArrivedEvent) {
        settle();
        return true;
    }
    return QObject::event(event);
}

void ThreadFollower::leave()
{
    TwLogger logger(Q_FUNC_INFO);
    // Still on the old thread: its upkeep thread and connection end here.
    m_owner->stopUpkeep();
    TwCache* cache = m_owner->cache;
    if (cache && cache->isInitialized()) {
        cache->close();
        m_reopen = true;
    }
    // Posted events move with their receiver, in the order of their priority: this one
    // comes before the results and the slices of a page that wait for the client.
    QN_HANDED_OVER(m_owner);
    QCoreApplication::postEvent(this, new QEvent(ArrivedEvent), Qt::HighEventPriority);
}

void ThreadFollower::settle()
{
    QN_TAKEN_OVER(m_owner);
    if (!m_reopen || QThread::currentThread() != thread())
        return;
    TwLogger logger(Q_FUNC_INFO);
    m_reopen = false;
    TwCache* cache = m_owner->cache;
    if (!cache || cache->init(m_owner->accountTag, m_owner->screenName, m_owner->consumerSecret))
        return;
    // The client goes on without its cache, as after a failed init().
    if (TwLogger::s_logLevel > 1)
        TwLogger::logMessage(QtCriticalMsg,
            QStringLiteral("The cache could not be opened again on the client's new thread: %1")
                .arg(cache->lastErrorDescription()));
}

} // namespace Tw
