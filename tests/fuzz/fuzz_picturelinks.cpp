// Picture links and file names against any tweet text. Oracle: whatever id a text yields, the
// file it names stays inside its own service's folder under the cache directory: never the
// cache directory itself (where the database lives), never another service's folder.

#include "fuzzcheck.h"
#include "tinyurlimage.h"
#include "twlogger.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <cstdint>

namespace {

QString s_base;

void checkName(const QString& name, TinyUrlImage::Service service, bool thumb)
{
    const QString path = TinyUrlImage::getFullFilename(name, service, thumb);
    if (path.isEmpty())
        return;
    const QString host = TinyUrlImage::getImageHost(service);
    FUZZ_CHECK(!host.isEmpty());
    FUZZ_CHECK(QDir::cleanPath(path) == path);
    const QFileInfo info(path);
    FUZZ_CHECK(info.absolutePath() == s_base + host);
    FUZZ_CHECK(info.fileName() != QLatin1String(".") && info.fileName() != QLatin1String(".."));
    FUZZ_CHECK(!info.fileName().contains(QChar(0)));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Refused inputs are the point here; their warnings would only drown the fuzzer's output.
    Tw::SetLoggingLevel(Tw::TwLogNone);
    static QTemporaryDir dir;
    FUZZ_CHECK(dir.isValid());
    qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.path()));
    s_base = QDir(dir.path()).absolutePath() + QLatin1String("/data/twitter/");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));

    const TinyUrlImage::Service detected = TinyUrlImage::getImageType(text);
    FUZZ_CHECK(detected != TinyUrlImage::Direct);
    const QString id = TinyUrlImage::getFilename(text);
    FUZZ_CHECK(id == TinyUrlImage::getIdFromStatus(text, detected));

    const TinyUrlImage::Service services[] = { TinyUrlImage::Twitpic, TinyUrlImage::Yfrog,
        TinyUrlImage::Flickr, TinyUrlImage::Direct, TinyUrlImage::Unsupported };
    for (const TinyUrlImage::Service service : services) {
        const QString serviceId = TinyUrlImage::getIdFromStatus(text, service);
        checkName(serviceId, service, false);
        checkName(serviceId, service, true);
        // The raw text as a name, as a caller passing a picture address would.
        checkName(text, service, false);
    }
    return 0;
}
