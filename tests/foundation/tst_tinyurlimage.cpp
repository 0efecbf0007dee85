/*
 * Tests TinyUrlImage, which recognises picture links of a few hosting services in status text,
 * takes the picture id out of the text, builds the picture address for a full image or a
 * thumbnail, and maps a name, a service and a thumb flag to a cache file path. initTestCase points
 * XDG_CACHE_HOME at a temporary directory, so cache paths fall under m_base and go away with the
 * test object; it runs before every path test. Services travel through the data tables as int and
 * are cast back to TinyUrlImage::Service. Path rows expect either a path inside the service's
 * folder under m_base or an empty string for a refused name.
 */
#include "tinyurlimage.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtTest/QtTest>

class TestTinyUrlImage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void imageType_data();
    void imageType();
    void idFromStatus_data();
    void idFromStatus();
    void imageUrl_data();
    void imageUrl();
    void serviceTables();

    void fullFilename_data();
    void fullFilename();
    void fullFilenameLeavesCurrentDirectory();
    void fullFilenameWithoutCacheHome();

private:
    // Removed with its contents when the test object is destroyed.
    QTemporaryDir m_home;
    // The expected cache base, ending in a slash; rows append a service folder and a name to it.
    QString m_base;
};

void TestTinyUrlImage::initTestCase()
{
    QVERIFY(m_home.isValid());
    // encodeName gives the path in the file system's encoding for the environment.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_home.path()));
    m_base = m_home.path() + QLatin1String("/data/twitter/");
}

void TestTinyUrlImage::imageType_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("service");

    QTest::newRow("twitpic") << "http://twitpic.com/abc12" << int(TinyUrlImage::Twitpic);
    QTest::newRow("twitpic www") << "http://www.twitpic.com/abc12" << int(TinyUrlImage::Twitpic);
    QTest::newRow("twitpic in text")
        << "look: http://twitpic.com/abc12 wow" << int(TinyUrlImage::Twitpic);
    QTest::newRow("yfrog") << "http://yfrog.com/h0abc" << int(TinyUrlImage::Yfrog);
    QTest::newRow("yfrog www") << "http://www.yfrog.com/h0abc" << int(TinyUrlImage::Yfrog);
    // https is not recognised.
    QTest::newRow("yfrog https") << "https://yfrog.com/h0abc" << int(TinyUrlImage::Unsupported);
    QTest::newRow("flickr") << "http://flic.kr/p/8abc" << int(TinyUrlImage::Flickr);
    QTest::newRow("flickr www") << "http://www.flic.kr/p/8abc" << int(TinyUrlImage::Flickr);
    QTest::newRow("flickr without /p/") << "http://flic.kr/8abc" << int(TinyUrlImage::Unsupported);
    // Host letters are compared case-sensitively.
    QTest::newRow("case matters") << "http://TwitPic.com/abc" << int(TinyUrlImage::Unsupported);
    QTest::newRow("web page") << "http://example.com/index.html" << int(TinyUrlImage::Unsupported);
    QTest::newRow("direct picture")
        << "http://example.com/cat.jpg" << int(TinyUrlImage::Unsupported);
    QTest::newRow("empty") << "" << int(TinyUrlImage::Unsupported);
}

void TestTinyUrlImage::imageType()
{
    QFETCH(QString, url);
    QFETCH(int, service);
    QCOMPARE(int(TinyUrlImage::getImageType(url)), service);
}

void TestTinyUrlImage::idFromStatus_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("service");
    QTest::addColumn<QString>("id");

    // The id runs from just after the service prefix to the first blank, and characters such as !
    // stay in it.
    QTest::newRow("twitpic alone")
        << "http://twitpic.com/abc12" << int(TinyUrlImage::Twitpic) << "abc12";
    QTest::newRow("twitpic followed by words")
        << "my cat http://twitpic.com/abc12 is asleep" << int(TinyUrlImage::Twitpic) << "abc12";
    // A later link must not choose the id: it ends at the first blank after the prefix.
    QTest::newRow("twitpic then another link")
        << "http://twitpic.com/abc12 via http://t.co/xyz" << int(TinyUrlImage::Twitpic) << "abc12";
    QTest::newRow("two services, first wins") << "http://twitpic.com/abc12 and http://yfrog.com/h0x"
                                              << int(TinyUrlImage::Twitpic) << "abc12";
    QTest::newRow("flickr") << "see http://flic.kr/p/8abc!" << int(TinyUrlImage::Flickr) << "8abc!";
    // A newline ends the id just as a blank does.
    QTest::newRow("yfrog with trailing newline") << "http://yfrog.com/h0abc\n"
                                                 << int(TinyUrlImage::Yfrog) << "h0abc";
    // Asking for a service whose link is absent gives an empty id.
    QTest::newRow("no link of that service")
        << "http://yfrog.com/h0abc" << int(TinyUrlImage::Twitpic) << "";
    // For Direct the id is what follows the link's last slash.
    QTest::newRow("direct address")
        << "http://example.com/pics/cat.jpg" << int(TinyUrlImage::Direct) << "cat.jpg";
    // A direct link after other words: the id comes from the word that is a link.
    QTest::newRow("direct link after a word")
        << "look http://example.com/a.jpg" << int(TinyUrlImage::Direct) << "a.jpg";
    QTest::newRow("direct link between words")
        << "see https://example.com/x/b.png now" << int(TinyUrlImage::Direct) << "b.png";
    QTest::newRow("service link after words, another link after it")
        << "pic: http://twitpic.com/abc via http://t.co/x" << int(TinyUrlImage::Twitpic) << "abc";
    // With Unsupported the part after the first word's slash is taken: b, not d.
    QTest::newRow("unsupported text") << "a/b c/d" << int(TinyUrlImage::Unsupported) << "b";
    // Service(7) is outside the named values and is handled like Unsupported.
    QTest::newRow("out of range behaves as unsupported") << "x/y" << 7 << "y";
}

void TestTinyUrlImage::idFromStatus()
{
    QFETCH(QString, text);
    QFETCH(int, service);
    QFETCH(QString, id);
    QCOMPARE(TinyUrlImage::getIdFromStatus(text, TinyUrlImage::Service(service)), id);
    // getFilename reads only the text, so it is compared just where the text's own type is the
    // row's service and that service is not above Flickr in the enum.
    if (service <= TinyUrlImage::Flickr && !id.isEmpty()
        && TinyUrlImage::getImageType(text) == service)
        QCOMPARE(TinyUrlImage::getFilename(text), id);
}

void TestTinyUrlImage::imageUrl_data()
{
    QTest::addColumn<int>("service");
    QTest::addColumn<bool>("thumb");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("path");

    // Each service puts the id in its own place: after a size folder for twitpic, before a colon
    // and a size for yfrog, before a size letter and .jpg for flickr.
    QTest::newRow("twitpic full") << int(TinyUrlImage::Twitpic) << false << "twitpic.com"
                                  << "/show/large/ID1";
    QTest::newRow("twitpic thumb") << int(TinyUrlImage::Twitpic) << true << "twitpic.com"
                                   << "/show/mini/ID1";
    QTest::newRow("yfrog full") << int(TinyUrlImage::Yfrog) << false << "yfrog.com"
                                << "/ID1:iphone";
    QTest::newRow("yfrog thumb") << int(TinyUrlImage::Yfrog) << true << "yfrog.com"
                                 << "/ID1:small";
    QTest::newRow("flickr full") << int(TinyUrlImage::Flickr) << false << "www.flic.kr"
                                 << "/p/img/ID1_m.jpg";
    QTest::newRow("flickr thumb") << int(TinyUrlImage::Flickr) << true << "www.flic.kr"
                                  << "/p/img/ID1_s.jpg";
}

void TestTinyUrlImage::imageUrl()
{
    QFETCH(int, service);
    QFETCH(bool, thumb);
    QFETCH(QString, host);
    QFETCH(QString, path);
    // The result is parsed as a QUrl so that scheme, host and path are checked separately.
    const QUrl url(
        TinyUrlImage::getImageUrl(QStringLiteral("ID1"), TinyUrlImage::Service(service), thumb));
    // The id is placed with the other parts at once: markers in it stay as they are.
    QVERIFY(
        TinyUrlImage::getImageUrl(QStringLiteral("a%1b%3"), TinyUrlImage::Service(service), thumb)
            .contains(QLatin1String("a%1b%3")));
    QCOMPARE(url.scheme(), QStringLiteral("http"));
    QCOMPARE(url.host(), host);
    QCOMPARE(url.path(), path);

    // An id holding placeholders of QString::arg stays as it is.
    QVERIFY(
        TinyUrlImage::getImageUrl(QStringLiteral("a%1b%2"), TinyUrlImage::Service(service), thumb)
            .contains(QLatin1String("a%1b%2")));
}

void TestTinyUrlImage::serviceTables()
{
    // Direct and Unsupported have no picture address.
    QCOMPARE(
        TinyUrlImage::getImageUrl(QStringLiteral("x"), TinyUrlImage::Direct, false), QString());
    QCOMPARE(
        TinyUrlImage::getImageUrl(QStringLiteral("x"), TinyUrlImage::Unsupported, true), QString());
    // getImageHost also names the cache folder that each service's files go in.
    QCOMPARE(TinyUrlImage::getImageHost(TinyUrlImage::Twitpic), QStringLiteral("twitpic"));
    QCOMPARE(TinyUrlImage::getImageHost(TinyUrlImage::Yfrog), QStringLiteral("yfrog"));
    QCOMPARE(TinyUrlImage::getImageHost(TinyUrlImage::Flickr), QStringLiteral("flickr"));
    QCOMPARE(TinyUrlImage::getImageHost(TinyUrlImage::Direct), QStringLiteral("direct"));
    QCOMPARE(TinyUrlImage::getImageHost(TinyUrlImage::Unsupported), QString());
    // A value past the named ones gives no host and so no folder.
    QCOMPARE(TinyUrlImage::getImageHost(TinyUrlImage::Service(6)), QString());
    QCOMPARE(TinyUrlImage::getImagePrefix(TinyUrlImage::Flickr), QStringLiteral("flic.kr/p/"));
    // Direct has no fixed prefix; its id comes from the link itself.
    QCOMPARE(TinyUrlImage::getImagePrefix(TinyUrlImage::Direct), QString());
}

void TestTinyUrlImage::fullFilename_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("service");
    QTest::addColumn<bool>("thumb");
    QTest::addColumn<QString>("expected"); // relative to the cache base; empty: refused

    // A thumbnail takes the suffix _thumb after the name.
    QTest::newRow("yfrog thumb") << "h0abc" << int(TinyUrlImage::Yfrog) << true
                                 << "yfrog/h0abc_thumb";
    QTest::newRow("twitpic full") << "abc12" << int(TinyUrlImage::Twitpic) << false
                                  << "twitpic/abc12";
    QTest::newRow("flickr") << "8abc" << int(TinyUrlImage::Flickr) << false << "flickr/8abc";
    QTest::newRow("direct name") << "cat.jpg" << int(TinyUrlImage::Direct) << false
                                 << "direct/cat.jpg";
    // Its folder would be the cache base, beside the database and the avatars.
    QTest::newRow("unsupported has no folder")
        << "thing" << int(TinyUrlImage::Unsupported) << false << "";
    // The refusal comes from the service, whatever the name is.
    QTest::newRow("unsupported name of the database")
        << "twcache.db" << int(TinyUrlImage::Unsupported) << false << "";
    // An empty name is refused.
    QTest::newRow("empty name") << "" << int(TinyUrlImage::Twitpic) << false << "";

    // Names that would leave their directory.
    QTest::newRow("picture id with dots") << ".." << int(TinyUrlImage::Twitpic) << false << "";
    QTest::newRow("picture id with slash")
        << "../../etc" << int(TinyUrlImage::Yfrog) << false << "";
    // A backslash is refused too, and so is a NUL in the next row.
    QTest::newRow("picture id with backslash") << "a\\b" << int(TinyUrlImage::Flickr) << true << "";
    QTest::newRow("picture id with NUL")
        << QString::fromUtf8("a\0b", 3) << int(TinyUrlImage::Twitpic) << false << "";
    // Direct names are escaped rather than refused, but . and .. are still refused, with or
    // without the thumb suffix.
    QTest::newRow("direct dot") << "." << int(TinyUrlImage::Direct) << false << "";
    QTest::newRow("direct dot dot thumb") << ".." << int(TinyUrlImage::Direct) << true << "";
    // Direct names are percent-encoded, so colons, slashes and blanks become %3A, %2F and %20, and
    // the whole address becomes one file name in the direct folder.
    QTest::newRow("direct address flattened")
        << "http://example.com/a b/c.jpg" << int(TinyUrlImage::Direct) << false
        << "direct/http%3A%2F%2Fexample.com%2Fa%20b%2Fc.jpg";
    // Encoding comes before the suffix: the slashes are escaped and _thumb is then appended, so
    // ../../x stays inside the folder.
    QTest::newRow("direct traversal flattened")
        << "../../x" << int(TinyUrlImage::Direct) << true << "direct/..%2F..%2Fx_thumb";
    // An address under Unsupported is refused whatever characters it contains.
    QTest::newRow("unsupported address refused") << QString::fromUtf8("http://ex.com/\xc3\xa9.png")
                                                 << int(TinyUrlImage::Unsupported) << false << "";
}

void TestTinyUrlImage::fullFilename()
{
    QFETCH(QString, name);
    QFETCH(int, service);
    QFETCH(bool, thumb);
    QFETCH(QString, expected);

    const QString path = TinyUrlImage::getFullFilename(name, TinyUrlImage::Service(service), thumb);
    if (expected.isEmpty()) {
        // A refused name must come back as an empty string.
        QCOMPARE(path, QString());
        return;
    }
    // cleanPath drops the trailing slash and any doubled separators, matching the form
    // getFullFilename returns.
    QCOMPARE(path, QDir::cleanPath(m_base + expected));
    const QFileInfo file(path);
    QVERIFY(file.isAbsolute());
    // The service folder exists once the path is returned, so the call creates it.
    QVERIFY(file.absoluteDir().exists());
    // Whatever the name, the file stays inside the cache base.
    QVERIFY(file.absolutePath().startsWith(QDir::cleanPath(m_base)));
}

void TestTinyUrlImage::fullFilenameLeavesCurrentDirectory()
{
    const QString before = QDir::currentPath();
    // Creating the service folder must not change the process's working directory.
    QVERIFY(!TinyUrlImage::getFullFilename(QStringLiteral("abc"), TinyUrlImage::Twitpic, true)
                 .isEmpty());
    QCOMPARE(QDir::currentPath(), before);
}

void TestTinyUrlImage::fullFilenameWithoutCacheHome()
{
    const QByteArray saved = qgetenv("XDG_CACHE_HOME");
    const QByteArray home = qgetenv("HOME");
    // With both variables removed there is no cache base at all, and the call returns an empty
    // path.
    qunsetenv("XDG_CACHE_HOME");
    qunsetenv("HOME");
    const QString path
        = TinyUrlImage::getFullFilename(QStringLiteral("abc"), TinyUrlImage::Twitpic, false);
    // Without XDG_CACHE_HOME the files go under $HOME/.cache.
    QTemporaryDir fakeHome;
    qputenv("HOME", QFile::encodeName(fakeHome.path()));
    const QString underHome
        = TinyUrlImage::getFullFilename(QStringLiteral("abc"), TinyUrlImage::Twitpic, false);
    // The environment is restored before the comparisons, because a failing QCOMPARE returns at
    // once and would leave it changed for later tests.
    qputenv("XDG_CACHE_HOME", saved);
    qputenv("HOME", home);
    QCOMPARE(path, QString());
    QCOMPARE(underHome, fakeHome.path() + QStringLiteral("/.cache/data/twitter/twitpic/abc"));
}

QTEST_GUILESS_MAIN(TestTinyUrlImage)
#include "tst_tinyurlimage.moc"
