// Avatar and picture files: names, buckets, the round mask, replacement and the sweeps.

#include "client/mediafilestore.h"
#include "twitter.h"

#include "../foundation/imagesamples.h"
#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <QtTest/QtTest>

#include <csignal>
#include <sys/resource.h>

using Tw::MediaFileStore;

namespace {

// If the format cannot be written, QImage::save fails and the returned bytes stay empty.
QByteArray encode(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A one-colour image of the given size, encoded in \a format.
QByteArray solidImage(int width, int height, QColor color, const char* format)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    return encode(image, format);
}

// Returns a null QByteArray when the fixture cannot be opened. imageExtension checks for that, so
// a missing file cannot pass as a row that expects no extension.
QByteArray fixture(const QString& name)
{
    QFile file(QStringLiteral(QN_FIXTURES_DIR "/service/images/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// setFileTime needs an open file, so the file is opened for writing. Only the access time is set,
// because that is the time the sweeps judge by.
bool setReadTime(const QString& path, const QDateTime& when)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.setFileTime(when, QFileDevice::FileAccessTime);
}

// Creates the parent folders, then writes one byte. A failing QVERIFY here returns only from this
// helper.
void touch(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
}

} // namespace

// Every test starts with a store whose cache is a new temporary directory and which has no mask.
class TestMediaFileStore : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();

    void discMaskShowsTheMiddleOnly();

    void imageExtension_data();
    void imageExtension();

    void maskTakesOpacityFromRed();
    void roundImageCutsToMask();
    void roundImageLeavesUndecodableBytes();

    void storesInBuckets_data();
    void storesInBuckets();
    void refusesHugeDeclaredImages_data();
    void refusesHugeDeclaredImages();
    void replacementRemovesOldExtension();
    void lookupDoesNotConfuseLongerKeys();
    void unknownTypeIsStoredAndFound();
    void failedWriteKeepsPreviousFile();

    void refusesEscapingNames_data();
    void refusesEscapingNames();
    void insideCache_data();
    void insideCache();

    void sweepsFilesReadMoreThanFiveDaysAgo();
    void clearDirectoryRemovesTreeButNotLinkTargets();

private:
    // Replacing the directory in init deletes the previous test's tree together with the old
    // QTemporaryDir.
    QScopedPointer<QTemporaryDir> m_dir;
    // The store is reassigned in init, so a mask set by one test never reaches the next.
    MediaFileStore m_store;
};

void TestMediaFileStore::init()
{
    m_dir.reset(new QTemporaryDir);
    QVERIFY(m_dir->isValid());
    m_store = MediaFileStore();
    m_store.setCacheDir(m_dir->path());
}

void TestMediaFileStore::discMaskShowsTheMiddleOnly()
{
    // Both even and odd sides are tried, so the middle is checked with and without an exact centre
    // pixel.
    for (int side : { 8, 48, 73 }) {
        const QImage mask = Tw::Twitter::discMask(side);
        QCOMPARE(mask.size(), QSize(side, side));
        // The mask's red channel is what gives opacity, as maskTakesOpacityFromRed shows, so a red
        // of 255 is fully shown and 0 is hidden.
        QCOMPARE(qRed(mask.pixel(side / 2, side / 2)), 255);
        for (const QPoint corner :
            { QPoint(0, 0), QPoint(side - 1, 0), QPoint(0, side - 1), QPoint(side - 1, side - 1) })
            QCOMPARE(qRed(mask.pixel(corner)), 0);
        // The rim is on the edge: the middle of each side shows.
        QVERIFY(qRed(mask.pixel(side / 2, 0)) > 0);
    }
}

void TestMediaFileStore::imageExtension_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("extension");

    QTest::newRow("gif fixture") << fixture(QStringLiteral("corgi.gif")) << ".gif";
    // The GIF signature is recognised in lower case as well.
    QTest::newRow("gif lower case") << QByteArray("gif89a....") << ".gif";
    QTest::newRow("jfif jpeg") << fixture(QStringLiteral("happy.jpg")) << ".jpg";
    // Every JPEG starts FF D8 FF: a camera's Exif picture and a plain one are JPEGs too.
    QTest::newRow("exif jpeg") << imagesamples::exifJpeg() << ".jpg";
    QTest::newRow("plain jpeg") << imagesamples::plainJpeg() << ".jpg";
    // The three bytes FF D8 FF alone are enough for .jpg, while FF D8 followed by anything else,
    // as in the next row, is not.
    QTest::newRow("jpeg magic alone") << QByteArray("\xFF\xD8\xFF", 3) << ".jpg";
    QTest::newRow("FF D8 alone") << QByteArray("\xFF\xD8\x00\x10", 4) << "";
    QTest::newRow("png") << solidImage(2, 2, Qt::red, "PNG") << ".png";
    QTest::newRow("bmp") << solidImage(2, 2, Qt::red, "BMP") << ".bmp";
    // P1 to P7 map to their netpbm extensions. P8 and a header cut short after its first line give
    // none.
    QTest::newRow("pbm P1") << QByteArray("P1\n1 1\n0\n") << ".pbm";
    QTest::newRow("pbm P4") << QByteArray("P4\n1 1\n\x00", 9) << ".pbm";
    QTest::newRow("pgm P5") << QByteArray("P5\n1 1\n255\n\x00", 12) << ".pgm";
    QTest::newRow("ppm P6") << QByteArray("P6\n1 1\n255\n...") << ".ppm";
    QTest::newRow("pam P7") << QByteArray("P7\nWIDTH 1\n") << ".pam";
    QTest::newRow("P8 is nothing") << QByteArray("P8\n1 1\n") << "";
    QTest::newRow("P header too short") << QByteArray("P3\n1") << "";
    QTest::newRow("text") << QByteArray("<html>not an image</html>") << "";
    QTest::newRow("empty") << QByteArray() << "";
}

void TestMediaFileStore::imageExtension()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, extension);
    // A row whose fixture is missing may only expect the empty extension.
    QVERIFY(!bytes.isNull() || extension.isEmpty());
    QCOMPARE(MediaFileStore::imageExtension(bytes), extension);
}

void TestMediaFileStore::maskTakesOpacityFromRed()
{
    // Red values of 255, 0 and 128 should give alphas of 255, 0 and 128.
    QImage image(3, 1, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(255, 0, 0));
    image.setPixel(1, 0, qRgb(0, 0, 255));
    image.setPixel(2, 0, qRgb(128, 10, 20));
    m_store.setMask(image);

    const QImage& mask = m_store.mask();
    QCOMPARE(qAlpha(mask.pixel(0, 0)), 255);
    QCOMPARE(qAlpha(mask.pixel(1, 0)), 0);
    QCOMPARE(qAlpha(mask.pixel(2, 0)), 128);
    // The colour stays as it was; only the opacity is replaced.
    QCOMPARE(qBlue(mask.pixel(1, 0)), 255);
    QCOMPARE(qGreen(mask.pixel(2, 0)), 10);
}

void TestMediaFileStore::roundImageCutsToMask()
{
    // The source is 40 by 20, so the result's size shows that the output takes the mask's shape.
    const QByteArray source = solidImage(40, 20, Qt::green, "PNG");
    QCOMPARE(m_store.roundImage(source), source); // no mask: unchanged

    m_store.setMask(Tw::Twitter::discMask(16));
    const QByteArray rounded = m_store.roundImage(source);
    QVERIFY(rounded != source);
    // A masked image comes back as PNG, starting with the PNG signature bytes.
    QVERIFY(rounded.startsWith("\x89PNG"));

    const QImage result = QImage::fromData(rounded).convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(result.size(), QSize(16, 16)); // the mask's size, not the source's
    // Opposite corners lie outside the disc and come out fully transparent.
    QCOMPARE(qAlpha(result.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(result.pixel(15, 15)), 0);
    // At the centre, the source's pure green is kept at full opacity.
    const QRgb centre = result.pixel(8, 8);
    QCOMPARE(qAlpha(centre), 255);
    QCOMPARE(qGreen(centre), 255);
    QCOMPARE(qRed(centre), 0);
}

void TestMediaFileStore::roundImageLeavesUndecodableBytes()
{
    m_store.setMask(Tw::Twitter::discMask(8));
    const QByteArray junk("GIF89a but not really a picture");
    // Bytes that do not decode are returned as they are, even with a mask set.
    QCOMPARE(m_store.roundImage(junk), junk);

    // Such an avatar is stored unmasked with the extension its bytes announce.
    QString path;
    QVERIFY(
        m_store.storeProfileImage(QStringLiteral("carol"), QStringLiteral("normal"), junk, &path));
    // The bucket is the key's first two characters, and the .gif extension comes from the GIF89a
    // prefix.
    QVERIFY(path.endsWith(QLatin1String("/profile/ca/carol_normal.gif")));
}

// The expected layout is profile/<bucket>/<key>_<size><ext>. A masked image is stored as .png,
// while an unmasked one or a mini keeps the JPEG's .jpg.
void TestMediaFileStore::storesInBuckets_data()
{
    QTest::addColumn<bool>("withMask");
    QTest::addColumn<QString>("userKey");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("relativePath");

    QTest::newRow("jpeg without mask") << false << "alice"
                                       << "normal"
                                       << "profile/al/alice_normal.jpg";
    QTest::newRow("masked normal") << true << "alice"
                                   << "normal"
                                   << "profile/al/alice_normal.png";
    QTest::newRow("masked bigger") << true << "alice"
                                   << "bigger"
                                   << "profile/al/alice_bigger.png";
    QTest::newRow("mini is never masked") << true << "alice"
                                          << "mini"
                                          << "profile/al/alice_mini.jpg";
    // A one-character key is its own bucket.
    QTest::newRow("one-character key") << false << "z"
                                       << "normal"
                                       << "profile/z/z_normal.jpg";
    // A hidden bucket and file name must still be found, or the avatar is fetched again
    // and again and its old files pile up.
    QTest::newRow("key starting with a dot") << false << ".x"
                                             << "mini"
                                             << "profile/.x/.x_mini.jpg";
    // A character outside the basic plane is two UTF-16 units; the bucket takes it whole.
    QTest::newRow("wide second character")
        << false << QString::fromUtf8("a\xF0\x9F\x98\x80z") << "mini"
        << QString::fromUtf8("profile/a\xF0\x9F\x98\x80/"
                             "a\xF0\x9F\x98\x80z_mini.jpg");
    // Here the first two UTF-16 units are already the whole character, so the bucket holds only it
    // and not the y.
    QTest::newRow("wide first character")
        << false << QString::fromUtf8("\xF0\x9F\x98\x80yz") << "mini"
        << QString::fromUtf8("profile/\xF0\x9F\x98\x80/"
                             "\xF0\x9F\x98\x80yz_mini.jpg");
}

void TestMediaFileStore::storesInBuckets()
{
    QFETCH(bool, withMask);
    QFETCH(QString, userKey);
    QFETCH(QString, size);
    QFETCH(QString, relativePath);

    // With a 24-pixel mask, the masked rows must come out 24 by 24.
    if (withMask)
        m_store.setMask(Tw::Twitter::discMask(24));
    QString path;
    QVERIFY(m_store.storeProfileImage(userKey, size, fixture(QStringLiteral("happy.jpg")), &path));
    const QString expected = m_dir->path() + QLatin1Char('/') + relativePath;
    QCOMPARE(path, expected);
    QVERIFY(QFile::exists(expected));
    // The lookup must find exactly the path the store reported.
    QCOMPARE(m_store.getCacheProfileImage(userKey, size), expected);
    if (withMask && relativePath.endsWith(QLatin1String(".png")))
        QCOMPARE(QImage(expected).size(), QSize(24, 24));
}

// A few bytes declaring a huge image must not reach the decoder (the mask would decode
// them): the avatar is refused, nothing is written.
void TestMediaFileStore::refusesHugeDeclaredImages_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("stored");

    QTest::newRow("PNG of 10000 x 10000") << imagesamples::declaredPng(10000, 10000) << false;
    // One side over 4096 is enough to refuse, whatever the other side is.
    QTest::newRow("PNG of 4097 x 16") << imagesamples::declaredPng(4097, 16) << false;
    // 4096 on each side is still accepted. These bytes are only a header.
    QTest::newRow("PNG of 4096 x 4096 (header only)")
        << imagesamples::declaredPng(4096, 4096) << true;
    QTest::newRow("Exif JPEG") << imagesamples::exifJpeg() << true;
}

void TestMediaFileStore::refusesHugeDeclaredImages()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, stored);
    m_store.setMask(Tw::Twitter::discMask(8));
    // Only refused rows log the warning. An ignored message that never arrives would itself fail
    // the test.
    if (!stored)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Refused image of")));
    QString path;
    QCOMPARE(
        m_store.storeProfileImage(QStringLiteral("dave"), QStringLiteral("normal"), bytes, &path),
        stored);
    // The lookup must find a file if and only if the store succeeded.
    QCOMPARE(
        m_store.getCacheProfileImage(QStringLiteral("dave"), QStringLiteral("normal")).isEmpty(),
        !stored);
    // isStorableImage must agree with what the store did.
    QCOMPARE(MediaFileStore::isStorableImage(bytes), stored);
}

void TestMediaFileStore::replacementRemovesOldExtension()
{
    const QByteArray jpeg = fixture(QStringLiteral("happy.jpg"));
    QString first;
    QVERIFY(
        m_store.storeProfileImage(QStringLiteral("alice"), QStringLiteral("normal"), jpeg, &first));
    QString bigger;
    QVERIFY(m_store.storeProfileImage(
        QStringLiteral("alice"), QStringLiteral("bigger"), jpeg, &bigger));

    // With a mask set, the same JPEG is now stored as .png, so the old .jpg of the same size has
    // to go.
    m_store.setMask(Tw::Twitter::discMask(12));
    QString second;
    QVERIFY(m_store.storeProfileImage(
        QStringLiteral("alice"), QStringLiteral("normal"), jpeg, &second));
    QVERIFY(second.endsWith(QLatin1String("alice_normal.png")));
    QVERIFY(!QFile::exists(first));
    QVERIFY(QFile::exists(second));
    QVERIFY(QFile::exists(bigger)); // the other size is left alone
    // Lookup ignores case in both the key and the size.
    QCOMPARE(
        m_store.getCacheProfileImage(QStringLiteral("alICE"), QStringLiteral("NORMAL")), second);

    // A failed store keeps the previous file.
    QVERIFY(!m_store.storeProfileImage(
        QStringLiteral("alice"), QStringLiteral("normal"), QByteArray(), &second));
    // An empty image is refused, and the file stored earlier stays.
    QVERIFY(QFile::exists(second));
}

void TestMediaFileStore::lookupDoesNotConfuseLongerKeys()
{
    const QByteArray jpeg = fixture(QStringLiteral("happy.jpg"));
    QString bobob;
    QVERIFY(
        m_store.storeProfileImage(QStringLiteral("bobob"), QStringLiteral("normal"), jpeg, &bobob));
    // bob shares the bucket "bo" and a prefix with bobob, yet the lookup must not return bobob's
    // file.
    QCOMPARE(
        m_store.getCacheProfileImage(QStringLiteral("bob"), QStringLiteral("normal")), QString());

    m_store.setMask(Tw::Twitter::discMask(8));
    QString bob;
    // Storing bob with a mask replaces bob's previous file, and that replacement must not remove
    // bobob's.
    QVERIFY(m_store.storeProfileImage(QStringLiteral("bob"), QStringLiteral("normal"), jpeg, &bob));
    QVERIFY(QFile::exists(bobob)); // another user's avatar is never taken for the previous file
    QCOMPARE(m_store.getCacheProfileImage(QStringLiteral("bob"), QStringLiteral("normal")), bob);
    // A size that is only a prefix of the stored one finds nothing.
    QCOMPARE(
        m_store.getCacheProfileImage(QStringLiteral("bob"), QStringLiteral("norm")), QString());
}

void TestMediaFileStore::unknownTypeIsStoredAndFound()
{
    QString path;
    QVERIFY(m_store.storeProfileImage(
        QStringLiteral("dave"), QStringLiteral("mini"), QByteArray("no known signature"), &path));
    // Bytes with no known signature are stored with no extension at all.
    QVERIFY(path.endsWith(QLatin1String("/profile/da/dave_mini")));
    QCOMPARE(m_store.getCacheProfileImage(QStringLiteral("dave"), QStringLiteral("mini")), path);
    QCOMPARE(
        m_store.getCacheProfileImage(QStringLiteral("nobody"), QStringLiteral("mini")), QString());
}

void TestMediaFileStore::failedWriteKeepsPreviousFile()
{
    const QByteArray jpeg = fixture(QStringLiteral("happy.jpg"));
    QString path;
    QVERIFY(m_store.storeProfileImage(QStringLiteral("erin"), QStringLiteral("mini"), jpeg, &path));

    // A file size limit makes the next write fail the way a full disk does.
    rlimit saved {};
    // The current limits are saved so they can be put back right after the store.
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // The limit lets the old JPEG through but not the new, 4096-byte-longer file, so the new write
    // fails partway.
    small.rlim_cur = rlim_t(jpeg.size() + 16);
    // On POSIX, exceeding RLIMIT_FSIZE raises SIGXFSZ, which kills the process by default. With
    // the signal ignored, the write fails with an error instead.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString unchanged = QStringLiteral("untouched");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Failed to write to")));
    const bool stored = m_store.storeProfileImage(
        QStringLiteral("erin"), QStringLiteral("mini"), jpeg + QByteArray(4096, 'x'), &unchanged);
    // The limit and the handler are restored before any check, so a failing comparison cannot
    // leave them in place.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    QVERIFY(!stored);
    // On failure the out parameter is left untouched.
    QCOMPARE(unchanged, QStringLiteral("untouched"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), jpeg);
    // The bucket holds only the old file, with no partial or temporary file left beside it.
    QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files),
        QStringList(QFileInfo(path).fileName()));
}

void TestMediaFileStore::refusesEscapingNames_data()
{
    QTest::addColumn<QString>("userKey");
    QTest::addColumn<QString>("size");

    QTest::newRow("dot dot") << ".."
                             << "normal";
    QTest::newRow("dot") << "."
                         << "normal";
    // A key starting with two dots is refused even when more characters follow.
    QTest::newRow("dot dot prefix") << "..evil"
                                    << "normal";
    QTest::newRow("slash") << "../../etc"
                           << "normal";
    QTest::newRow("inner slash") << "ab/cd"
                                 << "normal";
    QTest::newRow("backslash") << "ab\\cd"
                               << "normal";
    // The key has a NUL in its middle, built with an explicit length so the string is not cut
    // short.
    QTest::newRow("nul") << QString::fromLatin1("ab\0cd", 5) << "normal";
    QTest::newRow("size with slash") << "alice"
                                     << "../../x";
    // Half a surrogate pair cannot be written as a file name and read back.
    QTest::newRow("lone surrogate") << QString(QStringLiteral("ab") + QChar(0xD83D)) << "normal";
    // A lone low surrogate in the size is refused just as one in the key is.
    QTest::newRow("size with lone surrogate") << "alice" << QString(QChar(0xDE00));
}

void TestMediaFileStore::refusesEscapingNames()
{
    QFETCH(QString, userKey);
    QFETCH(QString, size);

    // The folder beside the cache's may hold an "x" of somebody else's (a checkout, say).
    const QString beside = m_dir->path() + QStringLiteral("/../x");
    // If nothing is there, lastModified is an invalid QDateTime, and it must still compare equal
    // afterwards.
    const QDateTime besideBefore = QFileInfo(beside).lastModified();
    QString path = QStringLiteral("untouched");
    // Every row is refused, and path stays as it was.
    QVERIFY(!m_store.storeProfileImage(userKey, size, fixture(QStringLiteral("happy.jpg")), &path));
    QCOMPARE(path, QStringLiteral("untouched"));
    QCOMPARE(m_store.getCacheProfileImage(userKey, size), QString());
    // Nothing was written anywhere: the cache directory holds at most empty folders.
    QDirIterator it(m_dir->path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    // On failure, the message names the first file found.
    QVERIFY2(!it.hasNext(), qPrintable(it.hasNext() ? it.next() : QString()));
    // Nothing next to the cache directory was written either.
    QCOMPARE(QFileInfo(beside).lastModified(), besideBefore);
}

void TestMediaFileStore::insideCache_data()
{
    QTest::addColumn<QString>("relative");
    QTest::addColumn<bool>("inside");

    QTest::newRow("service file") << "/twitpic/abc_thumb" << true;
    QTest::newRow("directly in cache") << "/file" << true;
    QTest::newRow("parent") << "/../file" << false;
    // A path that climbs out and back in is refused, even though it ends up inside the cache.
    QTest::newRow("climbing back in") << "/twitpic/../twitpic/x" << false;
    // The cache directory itself does not count as inside it.
    QTest::newRow("the directory itself") << "" << false;
    QTest::newRow("dot") << "/." << false;
    QTest::newRow("backslash") << "/a\\b" << false;
    // Two links differing only in half a surrogate pair would share one file on disc.
    QTest::newRow("lone surrogate")
        << QString(QStringLiteral("/twitpic/a") + QChar(0xD800)) << false;
}

void TestMediaFileStore::insideCache()
{
    QFETCH(QString, relative);
    QFETCH(bool, inside);
    QCOMPARE(m_store.isInsideCache(m_dir->path() + relative), inside);
    // Neither a relative path nor an absolute one elsewhere counts as inside.
    QVERIFY(!m_store.isInsideCache(QStringLiteral("relative/name")));
    QVERIFY(!m_store.isInsideCache(QStringLiteral("/tmp/elsewhere")));
}

void TestMediaFileStore::sweepsFilesReadMoreThanFiveDaysAgo()
{
    const QDateTime now = QDateTime::currentDateTime();
    const QString base = m_dir->path();
    // survives says whether the file is still there after both sweeps.
    struct Case {
        QString path;
        int daysAgo;
        bool survives;
    };
    // Five days survive and six do not, in every picture folder. Hidden files are swept too, while
    // files outside the picture folders and the database at the top are kept at any age.
    const QList<Case> cases = {
        { base + QStringLiteral("/profile/al/alice_normal.png"), 5, true },
        { base + QStringLiteral("/profile/al/alex_normal.png"), 6, false },
        { base + QStringLiteral("/profile/bo/bob_mini.jpg"), 0, true },
        { base + QStringLiteral("/profile/bo/bob_normal.jpg"), 30, false },
        { base + QStringLiteral("/profile/.h/.hidden_normal.png"), 6, false },
        { base + QStringLiteral("/twitpic/abc"), 6, false },
        { base + QStringLiteral("/direct/.dotted"), 6, false },
        { base + QStringLiteral("/yfrog/def_thumb"), 5, true },
        { base + QStringLiteral("/flickr/ghi"), 7, false },
        { base + QStringLiteral("/direct/pic.png"), 6, false },
        { base + QStringLiteral("/other/keep"), 40, true }, // not a picture folder
        { base + QStringLiteral("/twcache1.db"), 40, true },
    };
    // Each file is created first, and then its read time is set back by daysAgo.
    for (const Case& c : cases) {
        touch(c.path);
        QVERIFY(setReadTime(c.path, now.addDays(-c.daysAgo)));
    }

    // The profile sweep covers the avatar buckets; the thumbnail sweep covers twitpic, yfrog,
    // flickr and direct.
    m_store.cleanOldProfileImages();
    m_store.cleanOldThumbnails();

    for (const Case& c : cases)
        QVERIFY2(QFile::exists(c.path) == c.survives, qPrintable(c.path));
    // Buckets stay even when emptied.
    QVERIFY(QDir(base + QStringLiteral("/profile/bo")).exists());
}

void TestMediaFileStore::clearDirectoryRemovesTreeButNotLinkTargets()
{
    QTemporaryDir outside;
    const QString precious = outside.path() + QStringLiteral("/precious");
    touch(precious);

    const QString profile = m_dir->path() + QStringLiteral("/profile");
    touch(profile + QStringLiteral("/al/alice_normal.png"));
    touch(profile + QStringLiteral("/al/.hidden"));
    touch(profile + QStringLiteral("/deep/er/file"));
    // A link inside the tree points to a folder outside it.
    QVERIFY(QFile::link(outside.path(), profile + QStringLiteral("/link")));

    // The link is removed, but not what it points to, and the profile folder itself goes too.
    MediaFileStore::clearDirectory(profile);
    QVERIFY(!QFileInfo::exists(profile));
    QVERIFY(QFile::exists(precious));
}

QTEST_GUILESS_MAIN(TestMediaFileStore)
#include "tst_mediafilestore.moc"
