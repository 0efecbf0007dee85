// This file is not part of the public API of QuillNest. It may change without notice.

#ifndef CACHE_SEARCHHISTORYSTORE_H
#define CACHE_SEARCHHISTORYSTORE_H

#include "twcache.h"

class TwCachePrivate;

namespace Tw {

//! \brief The searches the account made, newest last, stored percent-encoded.
class SearchHistoryStore {
public:
    explicit SearchHistoryStore(TwCachePrivate* d)
        : d(d)
    {
    }

    TwCache::UpdateResult addSearchItem(const QString& query);
    bool getSearchHistory(int count, QStringList* list);

private:
    TwCachePrivate* d;
};

} // namespace Tw

#endif // CACHE_SEARCHHISTORYSTORE_H
