#ifndef TW_STREAMBACKOFF_H
#define TW_STREAMBACKOFF_H

//
//  W A R N I N G
//  -------------
// This header is not part of the public API of libquillnest.
//

#include "quillnest_global.h"

#include <QtCore/QVariantMap>

namespace Tw {

//! \brief The waits between reconnections of the user stream, as the service asks clients
//! to keep them.
//!
//! Network failures (and stalls) wait 250 ms more each time, up to 16 s; HTTP errors start
//! at 5 s and double up to 320 s; 420 and 429 start at one minute and double. Each kind keeps
//! its own count; reset() (a stream that delivered something, or a new start) clears them all.
class QUILLNEST_AUTOTEST_EXPORT StreamBackoff {
public:
    enum Cause : int {
        NetworkFailure, //!< no answer, a cut connection or a stall
        HttpFailure, //!< an HTTP error other than the ones below
        RateLimited, //!< 420 or 429
        //! 401: once, it may be a request that Qt sent a second time by itself on a fresh
        //! connection (its nonce was spent already), so a freshly signed attempt follows
        //! after the HTTP wait; refused again, the credentials are wrong and it ends (a 401
        //! for the timestamp, code 135, counts as an HTTP error: the clock is set right)
        Unauthorized,
        Refused //!< 403: the account may not stream, which does not heal
    };

    //! The cause of a stream's end, read from its error map ("httpStatus").
    static Cause causeOf(const QVariantMap& err);

    //! The wait in milliseconds before the next attempt after \a cause, or -1 when no
    //! attempt follows (Refused, a second Unauthorized); counts the attempt.
    int next(Cause cause);
    //! Forgets every attempt: the next wait is the first of its kind again.
    void reset();

    //! The longest wait after rate limiting: doubling stops here.
    static constexpr int MaxRateLimitedDelay = 32 * 60 * 1000;

private:
    int m_network = 0;
    int m_http = 0;
    int m_rateLimited = 0;
    int m_unauthorized = 0;
};

} // namespace Tw

#endif // TW_STREAMBACKOFF_H
