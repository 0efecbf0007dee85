// This file is not part of the public API of QuillNest. It may change without notice.

#ifndef CACHE_CACHEDUMP_H
#define CACHE_CACHEDUMP_H

#include "twcache.h"

class TwCachePrivate;

namespace Tw {

//! \brief Parts of the cache written to the debug output, deciphered, for a developer to read.
class CacheDump {
public:
    explicit CacheDump(TwCachePrivate* d)
        : d(d)
    {
    }

    //! Writes the follow relation for TwCache::FriendsCache; nothing for another type.
    void logContent(TwCache::CacheType type);

private:
    TwCachePrivate* d;
};

} // namespace Tw

#endif // CACHE_CACHEDUMP_H
