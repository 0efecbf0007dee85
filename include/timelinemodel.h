#ifndef TW_TIMELINEMODEL_H
#define TW_TIMELINEMODEL_H

//! \file timelinemodel.h
//! \brief Tw::TimelineModel, one timeline of one client as a list model.

#include "quillnest_global.h"
#include "twittertypes.h"

#include <QtCore/QAbstractListModel>

namespace Tw {

class Twitter;
class TimelineModelPrivate;

//! \brief One timeline of one client, newest tweet first, for views and QML delegates.
//!
//! Set the client (after its init()) and the timeline kind, and the screen name where the
//! kind needs one (UserTimeline, Favorites); a list id shows the tweets of a list instead.
//! Once configured, the model fills from the cache at once (a model reset, the only one
//! while the configuration stays) and asks the service for the newest page. From then on
//! rows only change one by one: newer tweets (results, refresh(), the user stream) are
//! inserted at the top, tweets deleted are removed, a tweet that changes (a favourite, a
//! retweet) updates its row, and fetchMore() appends older tweets ("max_id") until the
//! service has no older ones. A retweet shows the retweeted tweet, with the retweeter's
//! name in RetweetedByRole. Avatars and pictures are files the client stores; their roles
//! are empty until the file is there, and the row is updated when it arrives.
class QUILLNEST_EXPORT TimelineModel : public QAbstractListModel {
    Q_OBJECT
    //! The client whose timeline is shown; not owned.
    Q_PROPERTY(Tw::Twitter* client READ client WRITE setClient NOTIFY clientChanged)
    //! Which timeline (HomeTimeline by default).
    Q_PROPERTY(TimelineType::TimelineType timelineType READ timelineType WRITE setTimelineType
            NOTIFY timelineTypeChanged)
    //! The user of UserTimeline and Favorites.
    Q_PROPERTY(QString screenName READ screenName WRITE setScreenName NOTIFY screenNameChanged)
    //! A list id: when set, the model shows the tweets of that list.
    Q_PROPERTY(QString listId READ listId WRITE setListId NOTIFY listIdChanged)
    //! Tweets asked for per page (20 by default).
    Q_PROPERTY(int pageSize READ pageSize WRITE setPageSize NOTIFY pageSizeChanged)
    //! True while a request of the model is under way.
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)
    //! The number of rows.
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    //! What a delegate shows; the role names are the lower-case words in brackets.
    enum Roles {
        IdRole = Qt::UserRole + 1, //!< ("id") the row's tweet id, text
        TextRole, //!< ("text") the text of the tweet shown
        CreatedAtRole, //!< ("createdAt") when it was written, a local QDateTime
        AuthorNameRole, //!< ("authorName") the author's display name
        ScreenNameRole, //!< ("screenName") the author's screen name
        AvatarRole, //!< ("avatar") the author's round-masked avatar file, or empty
        RetweetedByRole, //!< ("retweetedBy") the retweeter's display name, or empty
        FavoritedRole, //!< ("favorited") bool
        RetweetedRole, //!< ("retweeted") bool
        PictureRole, //!< ("picture") the file of the first image-sharing link, or empty
        TweetRole //!< ("tweet") the whole tweet map as the client delivers it
    };
    Q_ENUM(Roles)

    //! An empty model without a client.
    explicit TimelineModel(QObject* parent = nullptr);
    ~TimelineModel() override;

    //! The client, or null.
    Twitter* client() const;
    //! Shows a timeline of \a client (not owned; forgotten when destroyed).
    void setClient(Twitter* client);
    //! The timeline kind.
    TimelineType::TimelineType timelineType() const;
    //! Shows the timeline \a type.
    void setTimelineType(TimelineType::TimelineType type);
    //! The screen name of UserTimeline and Favorites.
    QString screenName() const;
    //! Sets the screen name of UserTimeline and Favorites.
    void setScreenName(const QString& screenName);
    //! The list id, or empty.
    QString listId() const;
    //! Shows the tweets of the list \a listId (empty: the timeline kind again).
    void setListId(const QString& listId);
    //! Tweets per page.
    int pageSize() const;
    //! Sets the tweets per page (at least 1).
    void setPageSize(int size);
    //! True while a request of the model is under way.
    bool isLoading() const;

    //! \name QAbstractListModel
    //! @{
    //! The number of tweets shown.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    //! The value of \a role for the tweet of \a index.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    //! The role names of Roles; Qt::DisplayRole gives the text as well.
    QHash<int, QByteArray> roleNames() const override;
    //! True while the service may have older tweets and no page is under way.
    bool canFetchMore(const QModelIndex& parent = QModelIndex()) const override;
    //! Appends the cached tweets older than the last row and asks the service for them.
    void fetchMore(const QModelIndex& parent = QModelIndex()) override;
    //! @}

    //! Fills the model again from the cache (a reset) and asks for the newest page. Runs by
    //! itself once the configuration changed; call it to fill at once.
    Q_INVOKABLE void reload();
    //! Asks the service for tweets newer than the first row; they are inserted at the top.
    Q_INVOKABLE void refresh();
    //! The tweet map of \a row, or an empty map.
    Q_INVOKABLE QVariantMap get(int row) const;

Q_SIGNALS:
    //! The client changed.
    void clientChanged();
    //! The timeline kind changed.
    void timelineTypeChanged();
    //! The screen name changed.
    void screenNameChanged();
    //! The list id changed.
    void listIdChanged();
    //! The page size changed.
    void pageSizeChanged();
    //! A request started or the last one ended.
    void loadingChanged();
    //! The number of rows changed.
    void countChanged();
    //! A request of the model failed; \a error is the client's error map.
    void requestFailed(const QVariantMap& error);

private:
    Q_DISABLE_COPY(TimelineModel)
    TimelineModelPrivate* d;
    friend class TimelineModelPrivate;
};

} // namespace Tw

#endif // TW_TIMELINEMODEL_H
