// This file is not part of the public API of QuillNest. It may change without notice.

#ifndef CACHE_MUTESTORE_H
#define CACHE_MUTESTORE_H

#include "twcache.h"

class TwCachePrivate;

namespace Tw {

//! \brief The account's muted users, by id with the screen name known for each.
//!
//! Tweets of muted users are still stored; reads mark them so that views can hide them.
class MuteStore {
public:
    explicit MuteStore(TwCachePrivate* d)
        : d(d)
    {
    }

    TwCache::UpdateResult updateMute(const QVariantList& page, bool replace);
    bool removeMute(const QVariantList& users);
    bool getMute(QVariantList* list, const QMap<QString, QString>& args);
    //! Whether the author named \a screenName is muted; false when the read fails.
    bool isMuted(const QString& screenName);

private:
    TwCachePrivate* d;
};

} // namespace Tw

#endif // CACHE_MUTESTORE_H
