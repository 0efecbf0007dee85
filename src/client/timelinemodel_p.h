// This file is not part of the public API of QuillNest. It may change without notice.

#ifndef CLIENT_TIMELINEMODEL_P_H
#define CLIENT_TIMELINEMODEL_P_H

#include "timelinemodel.h"

#include "client/clientlistmodel_p.h"

#include <QtCore/QQueue>

namespace Tw {

class TimelineModelPrivate : public ClientListModelPrivate {
public:
    explicit TimelineModelPrivate(TimelineModel* model);

    //! The tweet a row shows: the retweeted tweet of a retweet, else the row's own.
    static QVariantMap shown(const QVariantMap& tweet);
    //! The first image-sharing link of \a tweet's entities, or empty.
    //! Every photo or the video of \a tweet, as the service's media maps.
    static QVariantList mediaOf(const QVariantMap& tweet);
    //! The picture address of \a medium: the photo, or the still of a video.
    static QString pictureOf(const QVariantMap& medium);
    static QString pictureLink(const QVariantMap& tweet);

    QMap<QString, QString> arguments() const;
    //! Starts a request of the timeline (or list) with \a extra arguments; answers the cached
    //! tweets in \a cached when given.
    bool request(const QMap<QString, QString>& extra, QVariantList* cached, bool older);
    //! Updates every row that shows \a tweet (as itself or as the retweeted tweet).
    void updateTweet(const QVariantMap& tweet);
    void removeTweet(const QString& id);

    //! A page of \a resultType arrived, for the model's own query or another one of the client.
    void onTimeline(TimelineType::TimelineType resultType, const QVariantList& data, int queryId);
    void onStreamObject(StreamObjectType::StreamObjectType type, const QVariantList& data);
    //! True when pages of \a resultType are stored where the model's timeline is.
    bool sameTimeline(TimelineType::TimelineType resultType) const;
    //! Reads the cached timeline from \a from (inclusive) up to \a to (inclusive; empty for
    //! no bound) and puts every tweet of it into its row. Returns the rows inserted, or -1
    //! when the cache could not be read.
    int syncWithCache(const QString& from, const QString& to = QString());
    //! The rows that a page brings: the cached tweets from its oldest tweet up, within the
    //! rows already shown unless the page is the model's own. -1 when the cache could not
    //! be read.
    int syncWithPage(const QVariantList& data, bool own, bool older);
    //! Forgets \a id for good: its row goes, and no later page brings it back.
    void tweetDeleted(const QString& id);
    //! \a data without the tweets deleted while the model lived.
    QVariantList withoutDeleted(const QVariantList& data) const;

    TimelineType::TimelineType type = TimelineType::HomeTimeline;
    QHash<int, QString> olderPages; // the pages under way that fetch older tweets: their max_id
    QSet<QString> deleted; // tweets deleted while the model lived, the most recent ones
    QQueue<QString> deletedOrder; // the same, oldest first
    static const int DeletedIdsKept = 1024;
    bool atEnd = false;

protected:
    void connectSignals(Twitter* client) override;
    //! Newest first: above the first row with an older id.
    int rowFor(const QString& id) const override;
    void dropQuery(int queryId) override;

private:
    Q_DECLARE_PUBLIC(TimelineModel)
};

} // namespace Tw

#endif // CLIENT_TIMELINEMODEL_P_H
