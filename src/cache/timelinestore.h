// This file is not part of the public API of QuillNest. It may change without notice.

#ifndef CACHE_TIMELINESTORE_H
#define CACHE_TIMELINESTORE_H

#include "twcache.h"

class TwCachePrivate;

namespace Tw {

//! \brief Named timelines: ordered sets of tweet ids, newest first.
class TimelineStore {
public:
    explicit TimelineStore(TwCachePrivate* d)
        : d(d)
    {
    }

    //! The stored name of a timeline: its kind's name, followed by the screen name for
    //! user and favourites timelines. Empty for a value outside the known kinds.
    static QString timelineName(int type, const QString& screenName);

    //! Merges a page into a timeline. With \a tweetsStored the tweets themselves were
    //! stored before (updateTweet()) and only the timeline's entries are written.
    TwCache::UpdateResult updateTimeline(const QVariantList& tweets,
        TimelineType::TimelineType type, const QMap<QString, QString>& args,
        bool tweetsStored = false);
    bool getTimeline(
        QVariantList* tweets, TimelineType::TimelineType type, const QMap<QString, QString>& args);
    QString tweetExistsInTimeline(
        const QString& id, TimelineType::TimelineType type, const QString& screenName);
    TwCache::UpdateResult removeFromTimeline(const QVariantMap& tweet,
        TimelineType::TimelineType type, const QMap<QString, QString>& args);
    bool deleteTweetsFromTimeline(
        const QString& id, TimelineType::TimelineType type, const QString& screenName);
    bool removeOldTweets(const QDate& date);

private:
    //! The name, or false with lastError set when \a type names no timeline.
    bool nameOf(int type, const QString& screenName, QString* name);
    //! How often \a id is among the timeline's rows up to \a lastRow.
    bool storedCopies(const QString& name, const QString& id, qint64 lastRow, int* copies);
    //! The entry after \a id in newest-first order among the rows up to \a lastRow, or empty.
    bool storedSuccessor(
        const QString& name, const QString& id, qint64 lastRow, QString* following);

    TwCachePrivate* d;
};

} // namespace Tw

#endif // CACHE_TIMELINESTORE_H
