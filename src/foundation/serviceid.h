#ifndef TW_SERVICEID_H
#define TW_SERVICEID_H

//
//  W A R N I N G
//  -------------
// This header is not part of the public API of libquillnest.
//

#include "quillnest_global.h"

#include <QtCore/QString>
#include <QtCore/QVariantMap>

namespace Tw {

//! \brief The id of a record the service sent (a tweet, a user, a message), as text.
//!
//! The service names every id twice: "id" as a number, which a double cannot hold exactly,
//! and "id_str" as text. Both readings prefer the text and neither allocates for it.
class QUILLNEST_AUTOTEST_EXPORT ServiceId {
public:
    //! "id_str" when \a record holds that member (even empty), else "id" as text; empty
    //! when it holds neither. For stored records and the service's own answers, where
    //! an "id_str" that is present is the id.
    static QString of(const QVariantMap& record);
    //! "id_str" when it is not empty, else "id" as text: for records that may carry an
    //! empty "id_str" beside a usable "id" (rows the models and the cache rebuilt).
    static QString ofNonEmpty(const QVariantMap& record);
    //! The id member \a key of \a record ("user_id", "up_to_status_id"): its "<key>_str"
    //! twin when present, else \a key itself as text. of() is member(record, "id").
    static QString member(const QVariantMap& record, const QString& key);
};

} // namespace Tw

#endif // TW_SERVICEID_H
