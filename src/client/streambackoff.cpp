#include "client/streambackoff.h"
#include "foundation/errorrecord.h"

#include <QtCore/QtGlobal>

namespace Tw {

namespace {

    // \a first doubled \a attempts times, no more than \a cap.
    int doubled(int first, int attempts, int cap)
    {
        qint64 delay = first;
        for (int i = 0; i < attempts && delay < cap; ++i)
            delay *= 2;
        return int(qMin<qint64>(delay, cap));
    }

    bool refusedTimestamp(const QVariantMap& err)
    {
        for (const QVariant& entry : err.value(QStringLiteral("errors")).toList()) {
            if (entry.toMap().value(QStringLiteral("code")).toInt() == 135)
                return true;
        }
        return false;
    }

} // namespace

StreamBackoff::Cause StreamBackoff::causeOf(const QVariantMap& err)
{
    const int status = ErrorRecord::value(err, ErrorRecord::HttpStatus).toInt();
    // A refused timestamp heals: the refusal's "Date" has set the signer's clock right.
    if (status == 401 && refusedTimestamp(err))
        return HttpFailure;
    if (status == 401)
        return Unauthorized;
    if (status == 403)
        return Refused;
    if (status == 420 || status == 429)
        return RateLimited;
    // A stream that the service ended after a 200 is a dropped connection, not a refusal.
    if (status >= 300)
        return HttpFailure;
    return NetworkFailure;
}

int StreamBackoff::next(Cause cause)
{
    switch (cause) {
    case NetworkFailure:
        m_network = qMin(m_network + 1, 64);
        return m_network * 250;
    case HttpFailure:
        return doubled(5000, m_http++, 320000);
    case RateLimited:
        return doubled(60000, m_rateLimited++, MaxRateLimitedDelay);
    case Unauthorized:
        // Only the first refusal since the last good stream earns a freshly signed attempt.
        if (m_unauthorized++ > 0)
            return -1;
        return doubled(5000, m_http++, 320000);
    case Refused:
        break;
    }
    return -1;
}

void StreamBackoff::reset()
{
    m_network = 0;
    m_http = 0;
    m_rateLimited = 0;
    m_unauthorized = 0;
}

} // namespace Tw
