#ifndef TW_IMAGETYPE_H
#define TW_IMAGETYPE_H

//
//  W A R N I N G
//  -------------
// This header is not part of the public API of libquillnest.
//

#include "quillnest_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QSize>

namespace Tw {

//! \brief What image bytes are, read from their first bytes and their header, without
//! decoding a pixel.
//!
//! Images come from other people (avatars, shared pictures, files a user picks for an
//! upload): their type is read from the bytes, never from a name, and their declared size
//! is checked before anything decodes them. Every function is pure.
class QUILLNEST_AUTOTEST_EXPORT ImageType {
public:
    //! Largest accepted width and height: a decoded image of 4096 x 4096 takes 64 MB.
    static constexpr int MaxSide = 4096;

    //! \brief The type word of \a data: "gif", "jpg" (every JPEG: the bytes FF D8 FF, be it
    //! JFIF, Exif or plain), "png", "bmp", "pbm", "pgm", "ppm" or "pam"; empty when nothing
    //! matched.
    static QByteArray typeOf(const QByteArray& data);

    //! The media type of the type word \a type: "image/jpeg" for "jpg", "image/" and the
    //! word otherwise.
    static QByteArray mimeTypeOf(const QByteArray& type);

    //! True when \a data is an image: a type typeOf() knows, or one an image reader of
    //! this machine recognises from its header.
    static bool isImage(const QByteArray& data);

    //! The width and height the header of \a data declares, or an invalid size when no
    //! image reader can tell them.
    static QSize declaredSize(const QByteArray& data);

    //! \brief False when the header of \a data declares a width or height above MaxSide:
    //! such an image is refused before it is decoded (a few bytes could otherwise demand
    //! hundreds of megabytes). Bytes whose size cannot be read are not refused here.
    static bool isWithinBounds(const QByteArray& data);
};

} // namespace Tw

#endif // TW_IMAGETYPE_H
