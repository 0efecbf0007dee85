#ifndef IMAGEFACTORY_H
#define IMAGEFACTORY_H

#include <QtCore/QByteArray>
#include <QtCore/QString>

//! Real image bytes for avatars and pictures, drawn without fonts so that no GUI
//! application object is needed. PNG and JPEG come from QImage's writers; GIF, which Qt
//! can read but not write, from a small encoder of its own.
class ImageFactory {
public:
    //! A square avatar of \a side pixels whose colours derive from \a seed; \a format is
    //! "png", "jpg"/"jpeg" or "gif".
    static QByteArray avatar(const QString& seed, int side, const QString& format);
    //! A picture of \a width x \a height pixels (a landscape of stripes and a disc).
    static QByteArray picture(const QString& seed, int width, int height, const QString& format);
    //! \a format's MIME type ("image/png", ...).
    static QByteArray mimeType(const QString& format);
    //! "png", "jpg", "gif" or empty, from the first bytes of \a data.
    static QString formatOf(const QByteArray& data);

private:
    static QByteArray encode(const class QImage& image, const QString& format);
    static QByteArray encodeGif(const class QImage& image);
};

#endif // IMAGEFACTORY_H
