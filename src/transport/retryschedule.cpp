/*
 * Computes retry waits: the base doubles with each retry, up to a quarter of the doubled wait is
 * added in proportion to the jitter, and the result is capped at MaxDelayMs.
 */
#include "transport/retryschedule.h"

#include <QtCore/QRandomGenerator>
#include <QtCore/QtGlobal>

namespace Tw {

int RetrySchedule::delayMs(int retry, int baseMs, double jitter)
{
    if (retry < 1 || baseMs <= 0)
        return 0;
    // The doubling stops long before an int could overflow.
    const qint64 plain = qint64(baseMs) << qMin(retry - 1, 20);
    // Example: retry 3, base 1000, jitter 0.5 gives plain 4000, extra 500 and a wait of 4500.
    const qint64 extra = qint64(double(plain) / 4 * qBound(0.0, jitter, 1.0));
    return int(qMin(plain + extra, qint64(MaxDelayMs)));
}

int RetrySchedule::randomDelayMs(int retry, int baseMs)
{
    return delayMs(retry, baseMs, QRandomGenerator::global()->generateDouble());
}

} // namespace Tw
