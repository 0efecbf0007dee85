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
//! its own count; a successful connection resets them all.
class QUILLNEST_AUTOTEST_EXPORT StreamBackoff {
public:
    enum Cause : int {
        NetworkFailure, //!< no answer, a cut connection or a stall
        HttpFailure, //!< an HTTP error other than the ones below
        RateLimited, //!< 420 or 429
        Refused //!< 401 or 403: credentials do not heal, no reconnection (a 401 for the
                //!< timestamp, code 135, counts as an HTTP error: the clock is set right)
    };

    //! The cause of a stream's end, read from its error map ("httpStatus").
    static Cause causeOf(const QVariantMap& err);

    //! The wait in milliseconds before the next attempt after \a cause (-1 for Refused);
    //! counts the attempt.
    int next(Cause cause);
    //! Forgets every attempt: the next wait is the first of its kind again.
    void reset();

    //! The longest wait after rate limiting: doubling stops here.
    static constexpr int MaxRateLimitedDelay = 32 * 60 * 1000;

private:
    int m_network = 0;
    int m_http = 0;
    int m_rateLimited = 0;
};

} // namespace Tw

#endif // TW_STREAMBACKOFF_H
