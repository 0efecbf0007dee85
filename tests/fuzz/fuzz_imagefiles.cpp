// Image-type detection and the avatar store against any bytes and user keys. Oracles: the
// upload type and the file extension agree on what the leading bytes are; a stored avatar
// lies inside its user's bucket of the profile folder, holds the bytes that were stored
// (or a PNG of the masked picture), and replaces the previous file of that user and size.

#include "client/mediafilestore.h"
#include "fuzzcheck.h"
#include "transport/multipartbody.h"
#include "twlogger.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>

#include <cstdint>

using namespace Tw;

namespace {

QTemporaryDir* s_dir = nullptr;
Tw::MediaFileStore* s_store = nullptr;

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void checkDetection(const QByteArray& bytes)
{
    bool recognised = false;
    const QByteArray uploadType = MultipartBody::detectImageType(bytes, &recognised);
    const QString extension = Tw::MediaFileStore::imageExtension(bytes);
    FUZZ_CHECK(!uploadType.isEmpty());
    if (recognised && !extension.isEmpty())
        FUZZ_CHECK(extension == QLatin1Char('.') + QString::fromLatin1(uploadType));
    if (bytes.startsWith("\xFF\xD8\xFF"))
        FUZZ_CHECK(uploadType == "jpg" && extension == QLatin1String(".jpg"));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Refused inputs are the point here; their warnings would only drown the fuzzer's output.
    Tw::SetLoggingLevel(Tw::TwLogNone);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_imagefiles";
    static char* argv[] = { name, nullptr };
    new QGuiApplication(argc, argv);
    s_dir = new QTemporaryDir;
    FUZZ_CHECK(s_dir->isValid());
    s_store = new Tw::MediaFileStore;
    s_store->setCacheDir(s_dir->path());
    QImage mask(8, 8, QImage::Format_ARGB32);
    mask.fill(Qt::white);
    s_store->setMask(mask);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    static const char* const sizes[] = { "mini", "normal", "bigger", "original" };
    const QString avatarSize = QLatin1String(sizes[data[0] % 4]);
    const int keyLength = qMin<int>(data[1] % 12, int(size) - 2);
    const QString userKey = QString::fromUtf8(reinterpret_cast<const char*>(data + 2), keyLength);
    const QByteArray bytes(
        reinterpret_cast<const char*>(data + 2 + keyLength), int(size) - 2 - keyLength);

    checkDetection(bytes);

    QString path;
    if (!s_store->storeProfileImage(userKey, avatarSize, bytes, &path)) {
        FUZZ_CHECK(path.isEmpty());
        return 0;
    }
    const QString profile = QDir(s_dir->path()).absolutePath() + QLatin1String("/profile/");
    FUZZ_CHECK(QDir::cleanPath(path) == path);
    FUZZ_CHECK(path.startsWith(profile));
    FUZZ_CHECK(QFileInfo(path).absolutePath() == s_store->profileBucket(userKey));
    FUZZ_CHECK(s_store->getCacheProfileImage(userKey, avatarSize) == path);

    const QByteArray stored = readFile(path);
    if (stored != bytes) {
        // Only a masked avatar may differ, and then it is the PNG of a decoded picture.
        FUZZ_CHECK(avatarSize == QLatin1String("normal") || avatarSize == QLatin1String("bigger"));
        FUZZ_CHECK(stored.startsWith("\x89PNG"));
        FUZZ_CHECK(path.endsWith(QLatin1String(".png")));
    }
    // One file per user and size: every earlier input's file was removed, so the bucket
    // holds just this one.
    FUZZ_CHECK(
        QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden).size() == 1);
    QFile::remove(path);
    return 0;
}
