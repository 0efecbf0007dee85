#ifndef MULTIPARTBODY_H
#define MULTIPARTBODY_H

//
//  W A R N I N G
//  -------------
// This header is not part of the public API of libquillnest.
//

#include "quillnest_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QMap>
#include <QtCore/QString>

namespace Tw {

//! \brief Builds the multipart/form-data bodies of the media uploads, byte for byte.
//!
//! Every body uses one fixed boundary, unless a part's bytes contain it: that body then
//! uses another boundary of the same form, so no part can end early and smuggle in parts
//! of its own. The bodies are built in memory as one byte array; every function is pure
//! (but for the random choice of a replacement boundary).
class QUILLNEST_AUTOTEST_EXPORT MultipartBody {
public:
    //! The fixed boundary text: 27 dashes and 16 lower-case letters and digits.
    static QByteArray boundary();
    //! The content type of a body with the fixed boundary.
    static QByteArray contentType();
    //! "multipart/form-data; boundary=" and \a boundary.
    static QByteArray contentType(const QByteArray& boundary);
    //! The boundary \a body was built with (read from its first line), or empty.
    static QByteArray boundaryOf(const QByteArray& body);

    //! \brief The image type of \a image for an account image upload, read from its first
    //! bytes: "gif", "jpg" (every JPEG: JFIF, Exif or plain), "png", "bmp", "pbm", "pgm",
    //! "ppm" or "pam".
    //! \param recognised set to false when nothing matched and "png" is answered by default
    static QByteArray detectImageType(const QByteArray& image, bool* recognised = nullptr);

    //! \brief The image type of one media part, chosen from its file name.
    //!
    //! Names shorter than 4 characters give "jpeg"; otherwise the third character from the
    //! end decides: "g" gives "gif", "p" "png", "i" or "t" "tiff", anything else "jpeg".
    static QByteArray mediaTypeForFileName(const QString& fileName);

    //! \brief The body of an account image upload: one part named "image".
    //! \param image the image bytes, sent unchanged
    //! \param imageType the type word (see detectImageType()); the part's content type is
    //!        its media type ("image/jpeg" for "jpg")
    //! \param fileName the file name to announce; a null string announces "profile." and
    //!        the type
    static QByteArray imageBody(
        const QByteArray& image, const QByteArray& imageType, const QString& fileName = QString());

    //! \brief The body of a status with media.
    //!
    //! A "status" part (always, as UTF-8), a "place_id" and an "in_reply_to_status_id" part
    //! when their texts are not empty, then one "media[]" part per entry of \a images (file
    //! name to bytes) in key order.
    static QByteArray statusBody(const QString& status, const QString& placeId,
        const QString& inReplyToStatusId, const QMap<QString, QByteArray>& images);
};

} // namespace Tw

#endif // MULTIPARTBODY_H
