#ifndef TW_STREAMFILTER_H
#define TW_STREAMFILTER_H

//
//  W A R N I N G
//  -------------
// This header is not part of the public API of libquillnest.
//

#include "quillnest_global.h"

#include <QtCore/QMap>
#include <QtCore/QString>

namespace Tw {

//! \brief The limits the service sets on a filtered stream's predicates, checked before a
//! request is sent: the service would refuse it, and a reconnecting stream would keep
//! sending it.
class QUILLNEST_AUTOTEST_EXPORT StreamFilter {
public:
    static constexpr int MaxTrackPhrases = 400;
    static constexpr int MaxTrackPhraseBytes = 60;
    static constexpr int MaxFollowIds = 5000;
    static constexpr int MaxLocationBoxes = 25;

    //! What is wrong with the arguments \a args of a filtered stream, empty when nothing:
    //! at least one of "track", "follow" and "locations" must be given, none of them empty,
    //! a phrase of "track" at most 60 bytes (UTF-8) and at most 400 of them, at most 5,000
    //! ids of "follow" (decimal numbers), "locations" groups of four numbers, at most 25.
    static QString problemOf(const QMap<QString, QString>& args);
};

} // namespace Tw

#endif // TW_STREAMFILTER_H
