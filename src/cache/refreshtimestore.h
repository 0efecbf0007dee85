// This file is not part of the public API of QuillNest. It may change without notice.

#ifndef CACHE_REFRESHTIMESTORE_H
#define CACHE_REFRESHTIMESTORE_H

#include "twcache.h"

class QSqlQuery;
class TwCachePrivate;

namespace Tw {

//! \brief When each view of each screen name was last refreshed, in local time.
class RefreshTimeStore {
public:
    explicit RefreshTimeStore(TwCachePrivate* d)
        : d(d)
    {
    }

    TwCache::UpdateResult updateResfreshTime(int view, const QString& screenName);
    bool getResfreshTime(QDateTime& time, int view, const QString& screenName);

private:
    //! Runs the reusable statement \a sql for the row of \a view and \a screenName. \a ok
    //! tells whether it prepared and ran; when not, the returned statement carries the error.
    QSqlQuery* run(const QString& sql, int view, const QString& screenName, bool* ok);

    TwCachePrivate* d;
};

} // namespace Tw

#endif // CACHE_REFRESHTIMESTORE_H
