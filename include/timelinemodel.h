#ifndef TW_TIMELINEMODEL_H
#define TW_TIMELINEMODEL_H

//! \file timelinemodel.h
//! \brief Tw::TimelineModel, one timeline of one client as a list model.

#include "clientlistmodel.h"
#include "twittertypes.h"

namespace Tw {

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
//! service has no older ones. The rows are a run of the client's cached timeline without a
//! hole: a page that any query of the client stores (the catch-up after a reconnection
//! too) and every stream tweet put each cached tweet from the last row up into its row,
//! and a tweet deleted while the model lives does not come back with a later page. A retweet shows
//! the retweeted tweet, with the retweeter's name in RetweetedByRole. Avatars and pictures are
//! files the client stores; their roles are empty until the file is there, and the row is updated
//! when it arrives. Pages hold pageSize tweets (at least 1).
class QUILLNEST_EXPORT TimelineModel : public ClientListModel {
    Q_OBJECT
    //! Which timeline (HomeTimeline by default).
    Q_PROPERTY(TimelineType::TimelineType timelineType READ timelineType WRITE setTimelineType
            NOTIFY timelineTypeChanged)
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
        FavoritedRole, //!< ("favorited") bool: the account favourited the tweet shown
        RetweetedRole, //!< ("retweeted") bool: the account retweeted the tweet shown
        PictureRole, //!< ("picture") the file of the first image-sharing link, or empty
        TweetRole, //!< ("tweet") the whole tweet map as the client delivers it
        QuotedAuthorRole, //!< ("quotedAuthor") the quoted tweet's author's display name, or empty
        QuotedTextRole, //!< ("quotedText") the quoted tweet's whole text, or empty
        MediaRole //!< ("media") photos or video: maps of type, picture, video (best mp4), altText
    };
    Q_ENUM(Roles)

    //! An empty model without a client.
    explicit TimelineModel(QObject* parent = nullptr);
    ~TimelineModel() override;

    //! The timeline kind.
    TimelineType::TimelineType timelineType() const;
    //! Shows the timeline \a type.
    void setTimelineType(TimelineType::TimelineType type);

    //! \name QAbstractListModel
    //! @{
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
    void reload() override;
    //! Asks the service for tweets newer than the first row; they are inserted at the top.
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    //! The timeline kind changed.
    void timelineTypeChanged();

private:
    Q_DISABLE_COPY(TimelineModel)
    Q_DECLARE_PRIVATE(TimelineModel)
};

} // namespace Tw

#endif // TW_TIMELINEMODEL_H
