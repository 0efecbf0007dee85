#ifndef TW_MEDIAFILESTORE_H
#define TW_MEDIAFILESTORE_H

//
//  W A R N I N G
//  -------------
// This header is not part of the public API of libquillnest.
//

#include "quillnest_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtGui/QImage>

namespace Tw {

//! \brief The image files of the cache directory: avatars and image-sharing pictures.
//!
//! Avatars live in \c <cacheDir>/profile/<first two characters of the user key>/ as
//! \c <user key>_<size><extension>, one file per user and size; the bucket keeps each
//! directory small so that a lookup is one short listing. Pictures of image-sharing services
//! live in one folder per service directly under the cache directory. Files nobody has read
//! for more than five days are swept by the two clean functions.
class QUILLNEST_AUTOTEST_EXPORT MediaFileStore {
public:
    //! Sets the absolute cache directory (no trailing separator).
    void setCacheDir(const QString& cacheDir) { m_cacheDir = cacheDir; }
    QString cacheDir() const { return m_cacheDir; }

    //! True when \a userKey can name an avatar without leaving the "profile" directory:
    //! not empty of meaning ("." or ".."), no separator or NUL, and its bucket is not "."
    //! or "..".
    static bool isSafeUserKey(const QString& userKey);
    //! The bucket directory of \a userKey.
    QString profileBucket(const QString& userKey) const;
    //! The absolute file name of the cached avatar of \a userKey and \a size, or an empty
    //! string when there is none (or the key is refused).
    QString getCacheProfileImage(const QString& userKey, const QString& size) const;

    //! The file extension that the leading bytes of \a data announce (".gif", ".jpg" for
    //! every JPEG, ".png", ".bmp", ".pbm", ".pgm", ".ppm", ".pam"), or an empty string.
    static QString imageExtension(const QByteArray& data);
    //! False for empty bytes and for an image whose header declares more than 4096 pixels
    //! a side: such a picture or avatar is refused before anything decodes it.
    static bool isStorableImage(const QByteArray& data);

    //! \brief Stores a downloaded avatar and removes the previous file of that user and size.
    //!
    //! Avatars of the sizes "normal" and "bigger" are cut to the mask (and become PNG).
    //! \param path receives the new file name.
    //! \return false for empty data, an image beyond the bounds (see isStorableImage()), a
    //!         refused key or a failed write (the old file stays).
    bool storeProfileImage(
        const QString& userKey, const QString& size, QByteArray imageData, QString* path) const;

    //! Copies \a image as the mask, with each pixel's opacity taken from its red component.
    void setMask(const QImage& image);
    const QImage& mask() const { return m_mask; }
    //! \a imageData cut to the mask and encoded as PNG, or \a imageData unchanged when there
    //! is no mask or the bytes do not decode.
    QByteArray roundImage(const QByteArray& imageData) const;

    //! \brief Writes \a data to a file, replacing it only once every byte is written: a failed
    //! write returns false and leaves the previous file as it was.
    //! \param userKey selects the avatar bucket when \a fileName is relative.
    //! \param fileName a name inside that bucket, or an absolute path.
    bool updateFile(const QString& userKey, const QString& fileName, const QByteArray& data) const;
    //! True when \a path is a file name inside the cache directory (no "..", no way out).
    bool isInsideCache(const QString& path) const;

    //! Removes avatar files last read more than five days ago.
    void cleanOldProfileImages() const;
    //! Removes image-sharing pictures last read more than five days ago.
    void cleanOldThumbnails() const;
    //! Removes \a path with everything in it.
    static void clearDirectory(const QString& path);

private:
    static void removeFilesReadBefore(const QString& dirPath, const QDateTime& now);

    QString m_cacheDir;
    QImage m_mask;
};

} // namespace Tw

#endif // TW_MEDIAFILESTORE_H
