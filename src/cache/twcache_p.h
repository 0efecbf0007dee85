// This file is not part of the public API of QuillNest. It may change without notice.

#ifndef TWCACHE_P_H
#define TWCACHE_P_H

#include "twcache.h"

class TwCachePrivate
{
public:
    explicit TwCachePrivate(TwCache* owner, const QString& dir);

    TwCache* q;
    QString accountTag;
    QString cacheDir;
    QString lastError;
};

#endif // TWCACHE_P_H
