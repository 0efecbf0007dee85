#include "client/twitter_p.h"

#include "client/homecatchup.h"
#include "client/streamkeeper.h"
#include "twcache.h"
#include "twitterapi.h"
#include "twlogger.h"

#include <QtCore/QDir>
#include <QtCore/QLocale>

namespace Tw {

TwitterPrivate::TwitterPrivate(const QString& accessToken, const QString& accessTokenSecret,
    const QString& accountTag, const QString& screenName, const QString& consumerKey,
    const QString& consumerSecret)
    : anonymous(accessToken.isEmpty() || accessTokenSecret.isEmpty())
    , accountTag(accountTag)
    , screenName(screenName)
    , consumerSecret(consumerSecret)
{
    TwLogger logger(Q_FUNC_INFO);
    api = new TwitterApi(
        accessToken, accessTokenSecret, consumerKey, consumerSecret, accountTag, nullptr);
    streams = new StreamKeeper(api, this);
    catchUp = new HomeCatchUp(api, this);
    connect(streams, &StreamKeeper::reconnected, catchUp, &HomeCatchUp::start);
}

TwitterPrivate::~TwitterPrivate()
{
    TwLogger logger(Q_FUNC_INFO);
    // The helpers talk to both; they go before them.
    delete catchUp;
    catchUp = nullptr;
    delete streams;
    streams = nullptr;
    // The cache goes first; the API object then aborts whatever is still outstanding
    // without reporting it.
    delete cache;
    cache = nullptr;
    delete api;
    api = nullptr;
}

bool TwitterPrivate::init()
{
    TwLogger logger(Q_FUNC_INFO);
    // A second call on a ready client must not build a second cache or connect every
    // handler twice (each result would then be delivered twice).
    if (cache && cache->isInitialized())
        return true;

    const QString xdgCacheHome = qEnvironmentVariable("XDG_CACHE_HOME");
    if (xdgCacheHome.isEmpty()) {
        if (TwLogger::s_logLevel > 1)
            TwLogger::logMessage(
                QtCriticalMsg, QStringLiteral("Not found XDG_CACHE_HOME environment variable"));
        return false;
    }

    const QString separator = QDir::separator();
    const QDir dir(xdgCacheHome + separator + QLatin1String("data") + separator
        + QLatin1String("twitter") + separator);
    if (!dir.exists() && !QDir().mkpath(dir.absolutePath())) {
        if (TwLogger::s_logLevel > 1)
            TwLogger::logMessage(QtCriticalMsg,
                QStringLiteral("Cannot create directory: %1").arg(dir.absolutePath()));
        return false;
    }
    cacheDir = dir.absolutePath();
    media.setCacheDir(cacheDir);

    // A cache left by a failed attempt is unusable: try again with a fresh one.
    delete cache;
    cache = new TwCache(cacheDir, this);
    const bool opened = cache->init(accountTag, screenName, consumerSecret);
    catchUp->setCache(cache);
    if (!opened && TwLogger::s_logLevel > 1)
        TwLogger::logMessage(QtCriticalMsg, cache->lastErrorDescription());

    // Network requests work without a cache, so their results must still be delivered.
    connectApi();
    return opened;
}

void TwitterPrivate::connectApi()
{
    if (m_connected)
        return;
    m_connected = true;

    TwitterApi* a = api;
    connect(a, &TwitterApi::networkRequestError, this, &TwitterPrivate::onNetworkRequestError);
    connect(a, &TwitterApi::directMessagesRetrieved, this, &TwitterPrivate::onDirectMessageData);
    connect(a, &TwitterApi::directMessageDeleted, this, &TwitterPrivate::onDirectMessageDeleted);
    connect(a, &TwitterApi::directMessageWritten, this, &TwitterPrivate::onDirectMessageWritten);
    connect(a, &TwitterApi::retrievedAccount, this, &TwitterPrivate::onRetrievedAccount);
    connect(a, &TwitterApi::userDataRetrieved, this, &TwitterPrivate::onUserListData);
    connect(a, &TwitterApi::profileImageReceived, this, &TwitterPrivate::onProfileImageReceived);
    connect(a, &TwitterApi::timelineDataRetrieved, this, &TwitterPrivate::onTimelineListData);
    connect(a, &TwitterApi::statusRetrieved, this, &TwitterPrivate::onStatusData);
    connect(a, &TwitterApi::statusWritten, this, &TwitterPrivate::onStatusWritten);
    connect(a, &TwitterApi::statusDeleted, this, &TwitterPrivate::onStatusDeleted);
    connect(a, &TwitterApi::statusRetweeted, this, &TwitterPrivate::onStatusRetweeted);
    connect(a, &TwitterApi::trendsRetrieved, this, &TwitterPrivate::onTrendsRetrieved);
    connect(a, &TwitterApi::favoritesRetrieved, this, &TwitterPrivate::onFavoritesData);
    connect(a, &TwitterApi::favoriteCreated, this, &TwitterPrivate::onFavoriteCreated);
    connect(a, &TwitterApi::favoriteDestroyed, this, &TwitterPrivate::onFavoriteDestroyed);
    connect(a, &TwitterApi::searchCompleted, this, &TwitterPrivate::onSearchCompleted);
    connect(a, &TwitterApi::savedSearchCompleted, this, &TwitterPrivate::onSavedSearchCompleted);
    connect(a, &TwitterApi::friendshipFetched, this, &TwitterPrivate::onFriendshipFetched);
    connect(a, &TwitterApi::friendshipCreated, this, &TwitterPrivate::onFriendshipCreated);
    connect(a, &TwitterApi::friendshipDestroyed, this, &TwitterPrivate::onFriendshipDestroyed);
    connect(a, &TwitterApi::blockCreated, this, &TwitterPrivate::onBlockCreated);
    connect(a, &TwitterApi::blockDestroyed, this, &TwitterPrivate::onBlockDestroyed);
    connect(a, &TwitterApi::blockedUsersList, this, &TwitterPrivate::onBlockedUsersList);
    connect(a, &TwitterApi::blockedIdsList, this, &TwitterPrivate::onBlockedIdsList);
    connect(a, &TwitterApi::urlToTCoConverted, this, &TwitterPrivate::onUrlToTCoConverted);
    connect(a, &TwitterApi::postedStatusWithMedia, q, &Twitter::postedStatusWithMedia);
    connect(a, &TwitterApi::retrievedTiny, this, &TwitterPrivate::onRetrievedTiny);
    connect(a, &TwitterApi::geoRetrieved, this, &TwitterPrivate::onGeoData);
    connect(a, &TwitterApi::listsRetrieved, this, &TwitterPrivate::onListData);
    connect(a, &TwitterApi::FaFRetrieved, this, &TwitterPrivate::onFaFData);
    connect(a, &TwitterApi::LegalRetrieved, this, &TwitterPrivate::onLegalData);
    connect(a, &TwitterApi::helpRetrieved, this, &TwitterPrivate::onHelpRetrieved);
    connect(a, &TwitterApi::streamObjectReceived, this, &TwitterPrivate::onStreamObjectReceived);
}

QDateTime TwitterPrivate::convertDateTime(const QString& text, bool rfc822) const
{
    TwLogger logger(Q_FUNC_INFO);
    const QString format = rfc822 ? QStringLiteral("ddd, dd MMM yyyy hh:mm:ss +0000")
                                  : QStringLiteral("ddd MMM dd hh:mm:ss +0000 yyyy");
    QDateTime time = QLocale(QStringLiteral("en_US")).toDateTime(text, format);
    time.setTimeSpec(Qt::UTC);
    return time.toLocalTime();
}

QString TwitterPrivate::getCacheProfileImage(const QString& userKey, const QString& size) const
{
    return media.getCacheProfileImage(userKey, size);
}

void TwitterPrivate::setMask(const QImage& image)
{
    media.setMask(image);
}

void TwitterPrivate::cleanOldProfileImages()
{
    media.cleanOldProfileImages();
}

void TwitterPrivate::cleanOldThumbnails()
{
    media.cleanOldThumbnails();
}

void TwitterPrivate::clearDirectory(const QString& path)
{
    MediaFileStore::clearDirectory(path);
}

QVariantList TwitterPrivate::convertRetweetedByMeList(const QVariantList& list)
{
    QVariantList result = list;
    for (const QVariant& item : list) {
        const QVariantMap tweet = item.toMap();
        if (tweet.value(QStringLiteral("retweet_count")).toInt() == 0
            || tweet.value(QStringLiteral("retweeted_status")).toMap().isEmpty())
            result.removeOne(item);
    }
    return result;
}

} // namespace Tw
