#include "twcache.h"

#include "cache/twcache_p.h"

TwCachePrivate::TwCachePrivate(TwCache* owner, const QString& dir)
    : q(owner), accountTag(QStringLiteral("-1")), cacheDir(dir)
{
}

TwCache::TwCache(const QString& cacheDir, QObject* parent) : QObject(parent), d(new TwCachePrivate(this, cacheDir)) {}
TwCache::~TwCache() { delete d; }
bool TwCache::init(const QString&, const QString&, const QString&, QFlags<TwCache::InitOption>) { return false; }
bool TwCache::isInitialized() const { return false; }
QString TwCache::lastErrorDescription() const { return d->lastError; }
void TwCache::close() {}
bool TwCache::deleteCache() { return false; }
TwCache::UpdateResult TwCache::updateTweet(const QVariantMap&, bool) { return UpdateFailed; }
bool TwCache::getTweet(const QString&, QVariantMap*, bool, bool) { return false; }
bool TwCache::deleteTweet(const QString&) { return false; }
TwCache::UpdateResult TwCache::updatePlace(const QVariantMap&) { return UpdateFailed; }
bool TwCache::getPlace(const QString&, QVariantMap*) { return false; }
TwCache::UpdateResult TwCache::updateUser(const QVariantMap&, const QDateTime&) { return UpdateFailed; }
bool TwCache::getUser(const QString&, QVariantMap*, bool) { return false; }
QString TwCache::toUserId(QString) { return QString(); }
QString TwCache::toScreenName(QString) { return QString(); }
bool TwCache::getUncachedUsers(QVariantList*) { return false; }
bool TwCache::removeUser(const QString&) { return false; }
bool TwCache::removeOldUsers(const QDate&) { return false; }
TwCache::UpdateResult TwCache::addFriend(const QString&, const QString&, bool) { return UpdateFailed; }
TwCache::UpdateResult TwCache::addFollower(const QString&, const QString&, bool) { return UpdateFailed; }
bool TwCache::removeFriend(const QString&, const QString&) { return false; }
bool TwCache::removeFollower(const QString&, const QString&) { return false; }
bool TwCache::getFriends(const QString&, const QString&, QVariantList*, bool) { return false; }
bool TwCache::getFollowers(const QString&, QVariantList*, bool) { return false; }
TwCache::UpdateResult TwCache::updateBlock(const QVariantList&) { return UpdateFailed; }
bool TwCache::removeBlock(const QVariantList&) { return false; }
bool TwCache::getBlock(QVariantList*, const QMap<QString, QString>&) { return false; }
TwCache::UpdateResult TwCache::updateTimeline(const QVariantList&, TimelineType::TimelineType, const QMap<QString, QString>&) { return UpdateFailed; }
bool TwCache::getTimeline(QVariantList*, TimelineType::TimelineType, const QMap<QString, QString>&) { return false; }
QString TwCache::tweetExistsInTimeline(const QString&, TimelineType::TimelineType, const QString&) { return QString(); }
TwCache::UpdateResult TwCache::removeFromTimeline(const QVariantMap&, TimelineType::TimelineType, const QMap<QString, QString>&) { return UpdateFailed; }
bool TwCache::deleteTweetsFromTimeline(const QString&, TimelineType::TimelineType, const QString&) { return false; }
bool TwCache::removeOldTweets(const QDate&) { return false; }
TwCache::UpdateResult TwCache::addSearchItem(const QString&) { return UpdateFailed; }
bool TwCache::getSearchHistory(const int&, QStringList*) { return false; }
TwCache::UpdateResult TwCache::updateResfreshTime(const int&, const QString&) { return UpdateFailed; }
bool TwCache::getResfreshTime(QDateTime&, const int&, const QString&) { return false; }
TwCache::UpdateResult TwCache::updateHelpConfiguration(const QVariantList&) { return UpdateFailed; }
bool TwCache::getHelpConfiguration(QVariantMap&) const { return false; }
bool TwCache::vacuum() { return false; }
void TwCache::logContent(TwCache::CacheType) const {}
