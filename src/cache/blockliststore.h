// This file is not part of the public API of QuillNest. It may change without notice.

#ifndef CACHE_BLOCKLISTSTORE_H
#define CACHE_BLOCKLISTSTORE_H

#include "twcache.h"

class TwCachePrivate;

namespace Tw {

//! \brief The account's block list: a doubly linked list of blocked users in the
//! service's order, merged page by page.
class BlockListStore {
public:
    explicit BlockListStore(TwCachePrivate* d)
        : d(d)
    {
    }

    TwCache::UpdateResult updateBlock(const QVariantList& page);
    bool removeBlock(const QVariantList& users);
    bool getBlock(QVariantList* list, const QMap<QString, QString>& args);

private:
    struct Links {
        bool found = false;
        QString prev;
        QString next;
    };
    //! The stored links of the entry \a id; false when the statement failed.
    bool links(const QString& id, Links* out);
    bool fail(const char* op, const QString& sql);

    TwCachePrivate* d;
};

} // namespace Tw

#endif // CACHE_BLOCKLISTSTORE_H
