// This file is not part of the public API of QuillNest. It may change without notice.

#ifndef CLIENT_TIMELINEMODEL_P_H
#define CLIENT_TIMELINEMODEL_P_H

#include "timelinemodel.h"

#include "client/avatarfiles.h"

#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QVector>

namespace Tw {

class TimelineModelPrivate {
public:
    explicit TimelineModelPrivate(TimelineModel* model);

    //! The tweet a row shows: the retweeted tweet of a retweet, else the row's own.
    static QVariantMap shown(const QVariantMap& tweet);
    static QString idOf(const QVariantMap& tweet);
    //! The first image-sharing link of \a tweet's entities, or empty.
    static QString pictureLink(const QVariantMap& tweet);

    void connectClient();
    void scheduleReload();
    QMap<QString, QString> arguments() const;
    //! Starts a request of the timeline (or list) with \a extra arguments; answers the cached
    //! tweets in \a cached when given.
    bool request(const QMap<QString, QString>& extra, QVariantList* cached, bool older);
    //! Puts each tweet of \a tweets into its place by id: a known id updates its row, a new
    //! one is inserted where the newest-first order puts it. Returns the rows inserted.
    int merge(const QVariantList& tweets);
    int rowOf(const QString& id) const;
    //! Updates every row that shows \a tweet (as itself or as the retweeted tweet).
    void updateTweet(const QVariantMap& tweet);
    void removeTweet(const QString& id);
    void rowsChanged(const QVector<int>& rows, const QVector<int>& roles);
    void setLoading();

    void onTimeline(const QVariantList& data, int queryId);
    void onFailed(int queryId, const QVariantMap& error);
    void onStreamObject(StreamObjectType::StreamObjectType type, const QVariantList& data);

    TimelineModel* q;
    QPointer<Twitter> client;
    QList<QMetaObject::Connection> connections;
    TimelineType::TimelineType type = TimelineType::HomeTimeline;
    QString screenName;
    QString listId;
    int pageSize = 20;
    QVector<QVariantMap> tweets;
    QSet<int> pending; // query ids of the pages asked for
    QSet<int> olderPages; // those of them that fetch older tweets
    bool atEnd = false;
    bool reloadScheduled = false;
    bool wasLoading = false;
    AvatarFiles files;
};

} // namespace Tw

#endif // CLIENT_TIMELINEMODEL_P_H
