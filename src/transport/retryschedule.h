#ifndef TW_RETRYSCHEDULE_H
#define TW_RETRYSCHEDULE_H

//
//  W A R N I N G
//  -------------
// This header is not part of the public API of libquillnest. It may change from version
// to version without notice, or even be removed.
//

#include "quillnest_global.h"

namespace Tw {

//! \brief When a failed request is sent again: the waits double from a base (1, 2, 4...
//! seconds), each with up to a quarter more at random, so that clients that failed
//! together do not come back together.
class QUILLNEST_AUTOTEST_EXPORT RetrySchedule {
public:
    //! The longest wait before one retry, whatever the base and the retry number.
    static const int MaxDelayMs = 300000;

    //! The wait in milliseconds before retry \a retry (1 for the first) from \a baseMs,
    //! with \a jitter (0 to 1) taking a share of the added quarter.
    static int delayMs(int retry, int baseMs, double jitter);
    //! delayMs() with a random jitter.
    static int randomDelayMs(int retry, int baseMs);
};

} // namespace Tw

#endif // TW_RETRYSCHEDULE_H
