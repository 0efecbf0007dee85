#ifndef TW_MEDIATYPE_H
#define TW_MEDIATYPE_H

//
//  W A R N I N G
//  -------------
// This header is not part of the public API of libquillnest.
//

#include "quillnest_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace Tw {

//! \brief What a media file is, read from its first bytes (never from its name), and the
//! service's rules for it: the types it takes, the upload category that fits, the size
//! limit. Every function is pure.
class QUILLNEST_AUTOTEST_EXPORT MediaType {
public:
    //! How the service treats a media type.
    enum Kind : int {
        Unsupported = 0, //!< a type the service does not take
        Picture = 1, //!< JPEG, PNG, WEBP
        Gif = 2, //!< GIF (animated or not)
        Video = 3 //!< MP4, MOV
    };

    //! Bytes enough for detect() to tell every supported type.
    static constexpr int HeadBytes = 16;
    //! The service's limits, in bytes.
    static constexpr qint64 MaxPictureBytes = 5LL * 1024 * 1024;
    static constexpr qint64 MaxGifBytes = 15LL * 1024 * 1024;
    static constexpr qint64 MaxVideoBytes = 512LL * 1024 * 1024;

    //! \brief The media type of the bytes \a head starts with: "image/jpeg", "image/png",
    //! "image/gif", "image/webp", "video/mp4" or "video/quicktime"; empty when the bytes
    //! are none of them.
    static QByteArray detect(const QByteArray& head);
    //! The kind of the media type \a mimeType (Unsupported for any other text).
    static Kind kindOf(const QByteArray& mimeType);
    //! The category chosen for \a kind when the caller names none: "tweet_image",
    //! "tweet_gif" or "tweet_video".
    static QString defaultCategory(Kind kind);
    //! True for the categories the service knows ("tweet_image", "dm_video", ...).
    static bool isKnownCategory(const QString& category);
    //! \brief The largest upload of \a kind sent under \a category: a GIF sent as a still
    //! picture ("tweet_image", "dm_image") has the picture limit.
    static qint64 maxBytes(Kind kind, const QString& category);
    //! True when \a category may carry media of \a kind: a picture only as an image, a
    //! video only as a video, a GIF as an image or a GIF.
    static bool fits(Kind kind, const QString& category);
    //! \brief Checks an upload before anything is sent: the type, the category, the size.
    //! \return an empty text when it may go, otherwise why not (a sentence for the user)
    static QString problem(const QByteArray& mimeType, const QString& category, qint64 size);
};

} // namespace Tw

#endif // TW_MEDIATYPE_H
