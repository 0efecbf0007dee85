#ifndef TW_SERVICEDATE_H
#define TW_SERVICEDATE_H

//
//  W A R N I N G
//  -------------
// This header is not part of the public API of libquillnest.
//

#include "quillnest_global.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>

namespace Tw {

//! The dates the service writes, read as UTC.
class QUILLNEST_AUTOTEST_EXPORT ServiceDate {
public:
    enum Format {
        Tweet, //!< "Wed Aug 27 13:08:45 +0000 2008", as in a tweet's "created_at"
        Rfc822, //!< "Wed, 27 Aug 2008 13:08:45 +0000", as in search results
        //! "Sun, 06 Nov 1994 08:49:37 GMT", as in a "Date" header; the two older HTTP
        //! forms are read too: "Sunday, 06-Nov-94 08:49:37 GMT" and "Sun Nov  6 08:49:37 1994"
        Http
    };

    //! \a text in \a format as a UTC time; invalid when it is not exactly that format in
    //! UTC. The day and the clock time are read apart: read as one local time, an hour that
    //! the local clock skips (the daylight-saving gap) would not exist.
    static QDateTime parse(const QString& text, Format format);
};

} // namespace Tw

#endif // TW_SERVICEDATE_H
