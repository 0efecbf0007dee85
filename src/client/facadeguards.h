#ifndef TW_FACADEGUARDS_H
#define TW_FACADEGUARDS_H

//
//  W A R N I N G
//  -------------
// This header is not part of the public API of libquillnest.
//

#include "api/twitterapiop.h"
#include "client/threadfollower.h"
#include "client/twitter_p.h"
#include "twitter.h"
#include "twlogger.h"

#include <QtCore/QThread>

// What every request call of the facade checks before it starts anything, and how it
// answers; shared by the hand-written calls and the ones generated from the catalogue.

namespace Tw {
namespace FacadeGuards {

    // The API layer writes the query id through the pointer; a caller that passes none must
    // not make it write through null.
    struct QueryIdSink {
        explicit QueryIdSink(int* queryId)
            : target(queryId ? queryId : &scratch)
        {
        }
        operator int*() { return target; }
        int scratch = -1;
        int* target;
    };

    inline Twitter::ReturnCode started(bool requestStarted)
    {
        return requestStarted ? Twitter::Ok : Twitter::RequestFailed;
    }

    // A client is used by the thread it lives in, as every QObject: its cache connection,
    // its network access manager and its timers belong to that thread. A call from another
    // thread is refused before it touches any of them. On its own thread, a cache that a
    // move closed is opened again first.
    inline bool onOwnThread(const QObject* client, TwitterPrivate* d, const char* function)
    {
        if (!d)
            return false;
        if (QThread::currentThread() != client->thread()) {
            if (TwLogger::s_logLevel > 2)
                TwLogger::logMessage(QtWarningMsg,
                    QStringLiteral("%1: refused, called from a thread the client does not live "
                                   "in. Call it from the client's own thread (a queued call "
                                   "gets there) or move the client with moveToThread().")
                        .arg(QLatin1String(function)));
            return false;
        }
        if (ThreadFollower* follower = ThreadFollower::of(d))
            follower->settle();
        return true;
    }

    // Whether a client signed in as the application alone is refused an operation of
    // \a access: it holds no token of an account to act for.
    inline bool refused(const TwitterPrivate* d, OperationAccess access)
    {
        return d->anonymous && access == OperationAccess::Account;
    }

} // namespace FacadeGuards
} // namespace Tw

// An operation the client is refused answers as a client that is not ready.
#define TW_REQUIRE_ACCESS(access)                                                                  \
    if (!Tw::FacadeGuards::onOwnThread(this, d, Q_FUNC_INFO) || !d->isReady()                      \
        || Tw::FacadeGuards::refused(d, access))                                                   \
        return NotReady;

#endif // TW_FACADEGUARDS_H
