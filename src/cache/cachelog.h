// This file is not part of the public API of QuillNest. It may change without notice.

#ifndef CACHE_CACHELOG_H
#define CACHE_CACHELOG_H

#include "twlogger.h"

#include <QtCore/QString>

// Every cache log line starts with the operation's own name ("initDb: ..."). The level is
// tested before the text is built, so a disabled line costs one comparison.
#define TWCACHE_DEBUG(logger, op, text)                                                            \
    do {                                                                                           \
        if (Tw::TwLogger::s_logLevel > 3)                                                          \
            (logger).logDebug(QStringLiteral(op ": ") + (text));                                   \
    } while (0)

#define TWCACHE_WARNING(logger, op, text)                                                          \
    do {                                                                                           \
        if (Tw::TwLogger::s_logLevel > 2)                                                          \
            (logger).logWarning(QStringLiteral(op ": ") + (text));                                 \
    } while (0)

#endif // CACHE_CACHELOG_H
