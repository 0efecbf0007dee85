#include "client/mediafilestore.h"

#include "foundation/imagetype.h"
#include "twlogger.h"

#include <QtCore/QBuffer>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QSaveFile>
#include <QtGui/QPainter>

namespace Tw {

namespace {

    const char* const kThumbnailDirs[] = { "twitpic", "yfrog", "flickr", "direct" };

    // Characters no path on disc holds faithfully: a NUL ends it, a backslash is a separator
    // elsewhere, and a lone surrogate is written as a stand-in character, so a listing of the
    // folder would never give the name back.
    bool hasUnfaithfulCharacter(const QString& path)
    {
        return path.contains(QChar(0)) || path.contains(QLatin1Char('\\')) || !path.isValidUtf16();
    }

    bool hasUnsafeCharacter(const QString& name)
    {
        return name.contains(QLatin1Char('/')) || hasUnfaithfulCharacter(name);
    }

    // The first two characters of the key; a character outside the basic plane is one
    // character in two UTF-16 units, and is never cut in half.
    QString bucketName(const QString& userKey)
    {
        const bool cutsPair = userKey.size() > 2 && userKey.at(1).isHighSurrogate();
        return userKey.left(cutsPair ? 3 : 2);
    }

    bool isDotName(const QString& name)
    {
        return name == QLatin1String(".") || name == QLatin1String("..");
    }

} // namespace

bool MediaFileStore::isSafeUserKey(const QString& userKey)
{
    // The key comes from tweets, that is from other people: it must not lead out of the
    // avatar directory, neither as a file name nor through its two-character bucket.
    return !userKey.isEmpty() && !isDotName(userKey) && !hasUnsafeCharacter(userKey)
        && !isDotName(bucketName(userKey));
}

QString MediaFileStore::profileBucket(const QString& userKey) const
{
    return m_cacheDir + QLatin1String("/profile/") + bucketName(userKey);
}

QString MediaFileStore::getCacheProfileImage(const QString& userKey, const QString& size) const
{
    TwLogger logger(Q_FUNC_INFO);
    if (!isSafeUserKey(userKey) || hasUnsafeCharacter(size))
        return QString();

    const QDir dir(profileBucket(userKey) + QLatin1Char('/'));
    const QStringList names = dir.entryList(QStringList(QStringLiteral("*")),
        QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::NoSort);
    // Anchored at the start: the file of "bob" must not be confused with that of "bobob"
    // in the same bucket. Any remainder after the size is the extension (or nothing, for
    // an image whose type was not recognised).
    const QRegularExpression pattern(QLatin1Char('^')
            + QRegularExpression::escape(userKey + QLatin1Char('_') + size)
            + QLatin1String("(\\..*)?$"),
        QRegularExpression::CaseInsensitiveOption);
    for (const QString& name : names) {
        if (pattern.match(name).hasMatch())
            return dir.path() + QLatin1Char('/') + name;
    }
    return QString();
}

QString MediaFileStore::imageExtension(const QByteArray& data)
{
    const QByteArray type = ImageType::typeOf(data);
    return type.isEmpty() ? QString() : QLatin1Char('.') + QString::fromLatin1(type);
}

bool MediaFileStore::isStorableImage(const QByteArray& data)
{
    TwLogger logger(Q_FUNC_INFO);
    if (data.isEmpty())
        return false;
    if (ImageType::isWithinBounds(data))
        return true;
    if (TwLogger::s_logLevel > 2) {
        const QSize size = ImageType::declaredSize(data);
        logger.logWarning(QStringLiteral("Refused image of %1 x %2 pixels (at most %3 a side)")
                              .arg(size.width())
                              .arg(size.height())
                              .arg(ImageType::MaxSide));
    }
    return false;
}

bool MediaFileStore::storeProfileImage(
    const QString& userKey, const QString& size, QByteArray imageData, QString* path) const
{
    TwLogger logger(Q_FUNC_INFO);
    if (!isStorableImage(imageData))
        return false;
    if (!isSafeUserKey(userKey) || hasUnsafeCharacter(size) || isDotName(size)) {
        if (TwLogger::s_logLevel > 2)
            logger.logWarning(QStringLiteral("Refused avatar name [%1_%2]").arg(userKey, size));
        return false;
    }

    QString extension = imageExtension(imageData);
    if (extension.isEmpty() && TwLogger::s_logLevel > 2)
        logger.logWarning(QStringLiteral("Could not resolve image type for [%1]")
                              .arg(userKey + QLatin1Char('_') + size));

    if (size == QLatin1String("normal") || size == QLatin1String("bigger")) {
        const QByteArray rounded = roundImage(imageData);
        if (rounded != imageData) {
            extension = QStringLiteral(".png");
            imageData = rounded;
        }
    }

    const QString fileName = userKey + QLatin1Char('_') + size + extension;
    const QString previous = getCacheProfileImage(userKey, size);
    if (!updateFile(userKey, fileName, imageData))
        return false;

    const QString newPath = profileBucket(userKey) + QLatin1Char('/') + fileName;
    if (!previous.isEmpty() && previous != newPath)
        QFile::remove(previous);
    if (path)
        *path = newPath;
    return true;
}

void MediaFileStore::setMask(const QImage& image)
{
    TwLogger logger(Q_FUNC_INFO);
    if (image.isNull()) {
        m_mask = QImage();
        return;
    }
    // The red channel becomes the opacity; the format must carry an unpremultiplied alpha
    // so that the colour components stay as they are.
    QImage mask = image.convertToFormat(QImage::Format_ARGB32);
    for (int x = 0; x < mask.width(); ++x) {
        for (int y = 0; y < mask.height(); ++y) {
            const QRgb pixel = mask.pixel(x, y);
            mask.setPixel(x, y, qRgba(qRed(pixel), qGreen(pixel), qBlue(pixel), qRed(pixel)));
        }
    }
    m_mask = mask;
}

QByteArray MediaFileStore::roundImage(const QByteArray& imageData) const
{
    TwLogger logger(Q_FUNC_INFO);
    if (m_mask.isNull() || m_mask.sizeInBytes() == 0)
        return imageData;

    QImage source;
    if (!ImageType::isWithinBounds(imageData) || !source.loadFromData(imageData))
        return imageData;

    QImage output(m_mask.width(), m_mask.height(), QImage::Format_ARGB32);
    output.fill(0);

    // A centred square of the mask's smaller side is cut out of the source.
    const int side = qMin(m_mask.width(), m_mask.height());
    int x = 0;
    int y = 0;
    if (source.width() > source.height())
        x = (source.width() - side) / 2;
    else if (source.height() > source.width())
        y = (source.height() - side) / 2;

    QPainter painter(&output);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(output.rect(), m_mask);
    // SourceIn keeps the source only where the mask left opacity.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.drawImage(QRectF(output.rect()), source, QRectF(x, y, side, side));
    painter.end();

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    output.save(&buffer, "PNG");
    return bytes;
}

bool MediaFileStore::updateFile(
    const QString& userKey, const QString& fileName, const QByteArray& data) const
{
    TwLogger logger(Q_FUNC_INFO);
    if (data.isEmpty())
        return false;

    QString directory;
    QString fullPath;
    if (fileName.startsWith(QLatin1Char('/'))) {
        fullPath = fileName;
        directory = fileName.left(fileName.lastIndexOf(QLatin1Char('/')));
    } else {
        if (!isSafeUserKey(userKey) || hasUnsafeCharacter(fileName) || isDotName(fileName))
            return false;
        directory = profileBucket(userKey);
        fullPath = QStringLiteral("%1/%2").arg(directory, fileName);
    }

    if (!QDir(directory).exists() && !QDir().mkpath(directory)) {
        if (TwLogger::s_logLevel > 2)
            logger.logWarning(QStringLiteral("Could not create directory [%1]").arg(directory));
        return false;
    }

    // Written beside the target and put in its place only when complete: a write that fails
    // (a full disk) is reported, and the previous file stays as it was instead of truncated.
    // The buffered bytes are flushed explicitly: commit() does not see a short write there.
    QSaveFile file(fullPath);
    if (!file.open(QIODevice::WriteOnly)) {
        if (TwLogger::s_logLevel > 2)
            logger.logWarning(QStringLiteral("Failed to open file [%1]").arg(fullPath));
        return false;
    }
    if (file.write(data) < data.size() || !file.flush() || !file.commit()) {
        if (TwLogger::s_logLevel > 2)
            logger.logWarning(QStringLiteral("Failed to write to [%1]").arg(fullPath));
        return false;
    }
    return true;
}

bool MediaFileStore::isInsideCache(const QString& path) const
{
    if (m_cacheDir.isEmpty() || !QDir::isAbsolutePath(path) || hasUnfaithfulCharacter(path))
        return false;
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        if (isDotName(part))
            return false;
    }
    const QString base = QDir::cleanPath(m_cacheDir) + QLatin1Char('/');
    const QString clean = QDir::cleanPath(path);
    return clean.startsWith(base) && clean.size() > base.size();
}

void MediaFileStore::removeFilesReadBefore(const QString& dirPath, const QDateTime& now)
{
    const QFileInfoList files = QDir(dirPath).entryInfoList(QDir::Files | QDir::Hidden, QDir::Time);
    for (const QFileInfo& file : files) {
        // Calendar days: a file read five days ago stays, six days ago goes.
        if (now.daysTo(file.lastRead()) < -5)
            QFile::remove(file.absoluteFilePath());
    }
}

void MediaFileStore::cleanOldProfileImages() const
{
    TwLogger logger(Q_FUNC_INFO);
    const QDateTime now = QDateTime::currentDateTime();
    const QDir profile(m_cacheDir + QLatin1String("/profile"));
    const QFileInfoList buckets
        = profile.entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& bucket : buckets)
        removeFilesReadBefore(bucket.absoluteFilePath(), now);
}

void MediaFileStore::cleanOldThumbnails() const
{
    TwLogger logger(Q_FUNC_INFO);
    const QDateTime now = QDateTime::currentDateTime();
    for (const char* name : kThumbnailDirs)
        removeFilesReadBefore(m_cacheDir + QLatin1Char('/') + QLatin1String(name), now);
}

void MediaFileStore::clearDirectory(const QString& path)
{
    TwLogger logger(Q_FUNC_INFO);
    const QDir dir(path);
    const QFileInfoList entries = dir.entryInfoList(
        QDir::Files | QDir::AllDirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDir::DirsFirst);
    for (const QFileInfo& entry : entries) {
        // A link is removed as a link: following one to a directory elsewhere would empty
        // that directory too.
        if (entry.isDir() && !entry.isSymLink()) {
            clearDirectory(entry.absoluteFilePath());
        } else if (!QFile::remove(entry.absoluteFilePath()) && TwLogger::s_logLevel > 2) {
            logger.logWarning(
                QStringLiteral("Failed to remove file: %1").arg(entry.absoluteFilePath()));
        }
    }
    if (!QDir().rmdir(path) && TwLogger::s_logLevel > 2)
        logger.logWarning(QStringLiteral("Failed to remove directory: %1").arg(path));
}

} // namespace Tw
