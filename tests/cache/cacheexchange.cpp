// cacheexchange write|dump|dump-media <dir> [keyText]
//
// Moves a cache file between machines of different architectures: "write" fills the cache
// of one account in <dir> from the service fixtures (timelines, direct messages, users, the
// follow relation, search history), "dump" opens the cache in <dir> and prints everything it
// reads back, deciphered, as canonical JSON. A file written on one architecture must dump
// the same on the other; tools/cross-arm64.sh compares the dumps of both builds, and
// tools/qt-exchange.sh those of the Qt 5 and Qt 6 builds. "write" also stores avatars (cut
// to a mask) and a picture beside the cache; "dump-media" prints them too, by file name and
// decoded pixels (the raster engine is the same on both sides of that exchange). The key text
// (Base64, as the facade passes the consumer secret) defaults to the tests' 32-byte key.

#include "cachetestsupport.h"

#include "client/mediafilestore.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTextStream>
#include <QtGui/QImage>

#include <cstdio>

namespace {

const QString accountTag = QStringLiteral("42");
const QString accountName = QStringLiteral("me");

struct Timeline {
    TimelineType::TimelineType type;
    const char* fixture;
};

const Timeline timelines[] = {
    { TimelineType::HomeTimeline, "get_home_timeline.json" },
    { TimelineType::MentionsTimeline, "get_mentions.json" },
    { TimelineType::DmReceived, "direct_messages/get_direct_messages.json" },
    { TimelineType::DmSent, "direct_messages/get_sent_direct_messages.json" },
};

// Screen names of every author, sender and recipient in the fixtures, sorted.
QStringList fixtureScreenNames()
{
    QStringList names;
    for (const Timeline& timeline : timelines) {
        for (const QVariant& item : CacheTest::fixtureList(QString::fromLatin1(timeline.fixture))) {
            const QVariantMap tweet = item.toMap();
            for (const char* role : { "user", "sender", "recipient" }) {
                const QString name = tweet.value(QLatin1String(role))
                                         .toMap()
                                         .value(QStringLiteral("screen_name"))
                                         .toString();
                if (!name.isEmpty() && !names.contains(name))
                    names << name;
            }
        }
    }
    for (const QVariant& user : CacheTest::fixtureList(QStringLiteral("users_lookup.json")))
        names << user.toMap().value(QStringLiteral("screen_name")).toString();
    names.removeDuplicates();
    names.sort();
    return names;
}

const char* const kAvatarSizes[] = { "normal", "original" };
const QString kPicture = QStringLiteral("/twitpic/abc");

// The files live beside the database, as the client keeps them.
Tw::MediaFileStore mediaStore(const QString& dir)
{
    Tw::MediaFileStore store;
    store.setCacheDir(dir);
    // A round mask set pixel by pixel, so that it is the same wherever it is made.
    QImage mask(48, 48, QImage::Format_RGB32);
    for (int y = 0; y < mask.height(); ++y) {
        for (int x = 0; x < mask.width(); ++x) {
            const int dx = 2 * x - 47, dy = 2 * y - 47;
            mask.setPixel(x, y, dx * dx + dy * dy <= 48 * 48 ? 0xffffffff : 0xff000000);
        }
    }
    store.setMask(mask);
    return store;
}

QByteArray fixtureBytes(const QString& name)
{
    QFile file(QStringLiteral(QN_FIXTURES_DIR "/service/images/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return file.readAll();
}

bool writeMedia(const QString& dir)
{
    const Tw::MediaFileStore store = mediaStore(dir);
    QString path;
    for (const char* size : kAvatarSizes) {
        if (!store.storeProfileImage(QStringLiteral("kesuke"), QLatin1String(size),
                fixtureBytes(QStringLiteral("corgi.gif")), &path))
            return false;
    }
    return store.updateFile(
        QString(), store.cacheDir() + kPicture, fixtureBytes(QStringLiteral("happy.jpg")));
}

// Each avatar as the client finds it (its file name in the cache), with its decoded
// pixels; the picture by its bytes.
QVariantMap readMedia(const QString& dir)
{
    const Tw::MediaFileStore store = mediaStore(dir);
    QVariantMap media;
    for (const char* size : kAvatarSizes) {
        const QString path
            = store.getCacheProfileImage(QStringLiteral("kesuke"), QLatin1String(size));
        QImage image(path);
        image = image.convertToFormat(QImage::Format_ARGB32);
        QByteArray pixels;
        for (int y = 0; y < image.height(); ++y)
            pixels.append(reinterpret_cast<const char*>(image.constScanLine(y)), image.width() * 4);
        media.insert(QLatin1String(size),
            QVariantList { QString(path).remove(store.cacheDir()), image.width(), image.height(),
                QString::fromLatin1(
                    QCryptographicHash::hash(pixels, QCryptographicHash::Sha256).toHex()) });
    }
    QFile picture(store.cacheDir() + kPicture);
    media.insert(QStringLiteral("picture"),
        picture.open(QIODevice::ReadOnly) ? QString::fromLatin1(
            QCryptographicHash::hash(picture.readAll(), QCryptographicHash::Sha256).toHex())
                                          : QString());
    return media;
}

int fail(TwCache& cache, const char* what)
{
    std::fprintf(stderr, "cacheexchange: %s: %s\n", what, qPrintable(cache.lastErrorDescription()));
    return 1;
}

int write(TwCache& cache, const QString& dir)
{
    for (const Timeline& timeline : timelines) {
        const QVariantList tweets = CacheTest::fixtureList(QString::fromLatin1(timeline.fixture));
        if (cache.updateTimeline(tweets, timeline.type, {}) == TwCache::UpdateFailed)
            return fail(cache, timeline.fixture);
    }
    const QDateTime time
        = QDateTime::fromString(QStringLiteral("2014-07-08T00:00:00Z"), Qt::ISODate);
    for (const QVariant& user : CacheTest::fixtureList(QStringLiteral("users_lookup.json"))) {
        if (cache.updateUser(user.toMap(), time) == TwCache::UpdateFailed)
            return fail(cache, "user");
    }
    const QStringList names = fixtureScreenNames();
    for (int i = 0; i < names.size(); ++i) {
        // Every other user is followed, so the relation holds both answers.
        if (cache.addFriend(accountName, names.at(i), i % 2 == 0) == TwCache::UpdateFailed)
            return fail(cache, "friend");
    }
    for (const QString& query : { QStringLiteral("wax on"), QStringLiteral("#ナイト") }) {
        if (cache.addSearchItem(query) == TwCache::UpdateFailed)
            return fail(cache, "search item");
    }
    if (!writeMedia(dir)) {
        std::fprintf(stderr, "cacheexchange: avatars and picture not written\n");
        return 1;
    }
    return 0;
}

int dump(TwCache& cache, const QString& dir, bool withMedia)
{
    QVariantMap all;
    for (const Timeline& timeline : timelines) {
        QVariantList tweets;
        if (!cache.getTimeline(
                &tweets, timeline.type, { { QStringLiteral("include_entities"), QString() } }))
            return fail(cache, timeline.fixture);
        QVariantList full;
        for (const QVariant& item : tweets) {
            QVariantMap tweet;
            if (!cache.getTweet(
                    item.toMap().value(QStringLiteral("id")).toString(), &tweet, true, true))
                return fail(cache, "tweet");
            full << tweet;
        }
        all.insert(QString::fromLatin1(timeline.fixture), QVariantList { tweets, full });
    }
    QVariantMap users;
    for (const QString& name : fixtureScreenNames()) {
        QVariantMap user;
        if (!cache.getUser(name, &user, true))
            return fail(cache, "user");
        users.insert(name, user);
    }
    all.insert(QStringLiteral("users"), users);
    QVariantList friends;
    if (!cache.getFriends(accountName, QString(), &friends, true))
        return fail(cache, "friends");
    friends.prepend(friends.size());
    all.insert(QStringLiteral("friends"), friends);
    QStringList searches;
    if (!cache.getSearchHistory(10, &searches))
        return fail(cache, "search history");
    all.insert(QStringLiteral("searches"), searches);
    if (withMedia)
        all.insert(QStringLiteral("media"), readMedia(dir));

    // QJsonObject sorts its keys: the same records print the same text.
    QTextStream(stdout)
        << QJsonDocument(QJsonObject::fromVariantMap(all)).toJson(QJsonDocument::Indented);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString mode = args.value(1);
    if (args.size() < 3 || args.size() > 4
        || (mode != QLatin1String("write") && mode != QLatin1String("dump")
            && mode != QLatin1String("dump-media"))) {
        std::fprintf(stderr, "usage: cacheexchange write|dump|dump-media <dir> [keyText]\n");
        return 2;
    }
    const QString dir = QDir(args.at(2)).absolutePath();
    QDir().mkpath(dir);
    qputenv("XDG_CACHE_HOME", dir.toUtf8());
    int result;
    {
        TwCache cache(dir);
        if (!cache.init(accountTag, accountName, args.value(3, CacheTest::keyText())))
            return fail(cache, "open");
        result = mode == QLatin1String("write")
            ? write(cache, dir)
            : dump(cache, dir, mode == QLatin1String("dump-media"));
        cache.close();
    }
    return result;
}
