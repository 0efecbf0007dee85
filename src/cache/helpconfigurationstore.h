// This file is not part of the public API of QuillNest. It may change without notice.

#ifndef CACHE_HELPCONFIGURATIONSTORE_H
#define CACHE_HELPCONFIGURATIONSTORE_H

#include "twcache.h"

class TwCachePrivate;

namespace Tw {

//! \brief The service's help configuration (link lengths, photo size limit): one row, replaced
//! whole.
class HelpConfigurationStore {
public:
    explicit HelpConfigurationStore(TwCachePrivate* d)
        : d(d)
    {
    }

    TwCache::UpdateResult updateHelpConfiguration(const QVariantList& data);
    bool getHelpConfiguration(QVariantMap& config);

    //! The six help-configuration columns, in statement order.
    static const QStringList& columns();

private:
    TwCachePrivate* d;
};

} // namespace Tw

#endif // CACHE_HELPCONFIGURATIONSTORE_H
