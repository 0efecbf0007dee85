#ifndef TW_USERLISTMODEL_H
#define TW_USERLISTMODEL_H

//! \file userlistmodel.h
//! \brief Tw::UserListModel, friends, followers or list members of one client as a list model.

#include "clientlistmodel.h"

namespace Tw {

class UserListModelPrivate;

//! \brief The friends or followers of a user, or the members of a list, for views and QML.
//!
//! Set the client (after its init()), the kind and the screen name (or the list id for
//! ListMembers). Once configured, the model fills from the cache at once (a model reset,
//! the only one while the configuration stays): the cached friends or followers. It then
//! asks the service for the ids and looks the users up a page at a time: each user
//! arriving updates its row or is inserted in the service's order, and a cached user the
//! service no longer lists is removed. The client stores the users looked up; of them, only
//! those the account follows (the service's "following") are recorded as its friends, so
//! showing followers, list members or another user's friends never adds friends of the
//! account's own. fetchMore() looks up the next page of users. The
//! screen name says whose friends or followers (empty for the account's own); the list id
//! is the list of ListMembers; pages hold pageSize users (1 to 100).
class QUILLNEST_EXPORT UserListModel : public ClientListModel {
    Q_OBJECT
    //! Friends, Followers or ListMembers (Friends by default).
    Q_PROPERTY(Kind kind READ kind WRITE setKind NOTIFY kindChanged)
public:
    //! Which users the model shows.
    enum Kind {
        Friends = 0, //!< the users \c screenName follows
        Followers = 1, //!< the users who follow \c screenName
        ListMembers = 2 //!< the members of the list \c listId
    };
    Q_ENUM(Kind)

    //! What a delegate shows; the role names are the lower-case words in brackets.
    enum Roles {
        IdRole = Qt::UserRole + 1, //!< ("id") the user id, text
        ScreenNameRole, //!< ("screenName") the screen name
        NameRole, //!< ("name") the display name
        DescriptionRole, //!< ("description") the profile's description
        AvatarRole, //!< ("avatar") the round-masked avatar file, or empty until stored
        FollowingRole, //!< ("following") bool: the account follows this user
        UserRole //!< ("user") the whole user map as the client delivers it
    };
    Q_ENUM(Roles)

    //! An empty model without a client.
    explicit UserListModel(QObject* parent = nullptr);
    ~UserListModel() override;

    //! Which users are shown.
    Kind kind() const;
    //! Shows the users of \a kind.
    void setKind(Kind kind);

    //! \name QAbstractListModel
    //! @{
    //! The value of \a role for the user of \a index.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    //! The role names of Roles; Qt::DisplayRole gives the screen name as well.
    QHash<int, QByteArray> roleNames() const override;
    //! True while users remain to be looked up and no page is under way.
    bool canFetchMore(const QModelIndex& parent = QModelIndex()) const override;
    //! Looks up the next page of users.
    void fetchMore(const QModelIndex& parent = QModelIndex()) override;
    //! @}

    //! Fills the model again with the cached friends or followers (a reset) and asks the
    //! service for the ids, or for the first page of list members.
    void reload() override;

Q_SIGNALS:
    //! The kind changed.
    void kindChanged();

private:
    Q_DISABLE_COPY(UserListModel)
    Q_DECLARE_PRIVATE(UserListModel)
};

} // namespace Tw

#endif // TW_USERLISTMODEL_H
