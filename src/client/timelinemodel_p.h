// This file is not part of the public API of QuillNest. It may change without notice.

#ifndef CLIENT_TIMELINEMODEL_P_H
#define CLIENT_TIMELINEMODEL_P_H

#include "timelinemodel.h"

#include "client/clientlistmodel_p.h"

namespace Tw {

class TimelineModelPrivate : public ClientListModelPrivate {
public:
    explicit TimelineModelPrivate(TimelineModel* model);

    //! The tweet a row shows: the retweeted tweet of a retweet, else the row's own.
    static QVariantMap shown(const QVariantMap& tweet);
    //! The first image-sharing link of \a tweet's entities, or empty.
    static QString pictureLink(const QVariantMap& tweet);

    QMap<QString, QString> arguments() const;
    //! Starts a request of the timeline (or list) with \a extra arguments; answers the cached
    //! tweets in \a cached when given.
    bool request(const QMap<QString, QString>& extra, QVariantList* cached, bool older);
    //! Updates every row that shows \a tweet (as itself or as the retweeted tweet).
    void updateTweet(const QVariantMap& tweet);
    void removeTweet(const QString& id);

    void onTimeline(const QVariantList& data, int queryId);
    void onStreamObject(StreamObjectType::StreamObjectType type, const QVariantList& data);

    TimelineType::TimelineType type = TimelineType::HomeTimeline;
    QSet<int> olderPages; // the pages under way that fetch older tweets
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
