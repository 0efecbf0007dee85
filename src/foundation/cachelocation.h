#ifndef CACHELOCATION_H
#define CACHELOCATION_H

//
//  W A R N I N G
//  -------------
// This header is not part of the public API of libquillnest.
//

#include "quillnest_global.h"

#include <QtCore/QString>

namespace Tw {

//! Where the library keeps its files: the per-user cache directory of the XDG base-directory
//! rules. \c XDG_CACHE_HOME when it holds an absolute path, otherwise \c $HOME/.cache
//! (a relative or empty value is ignored, as those rules say).
class QUILLNEST_AUTOTEST_EXPORT CacheLocation {
public:
    //! The per-user cache directory, or an empty text when neither \c XDG_CACHE_HOME nor
    //! \c HOME gives an absolute path. The directory may not exist yet.
    static QString cacheHome();
    //! The library's own directory, \c <cacheHome()>/data/twitter, or an empty text without
    //! a cache home.
    static QString twitterDirectory();
    //! Why cacheHome() is empty, for error messages.
    static QString missingReason();
};

} // namespace Tw

#endif // CACHELOCATION_H
