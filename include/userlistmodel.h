#ifndef TW_USERLISTMODEL_H
#define TW_USERLISTMODEL_H

//! \file userlistmodel.h
//! \brief Tw::UserListModel, friends, followers or list members of one client as a list model.

#include "quillnest_global.h"

#include <QtCore/QAbstractListModel>

namespace Tw {

class Twitter;
class UserListModelPrivate;

//! \brief The friends or followers of a user, or the members of a list, for views and QML.
//!
//! Set the client (after its init()), the kind and the screen name (or the list id for
//! ListMembers). Once configured, the model fills from the cache at once (a model reset,
//! the only one while the configuration stays): the cached friends or followers. It then
//! asks the service for the ids and looks the users up a page at a time: each user
//! arriving updates its row or is inserted in the service's order, and a cached user the
//! service no longer lists is removed. fetchMore() looks up the next page of users.
class QUILLNEST_EXPORT UserListModel : public QAbstractListModel {
    Q_OBJECT
    //! The client whose users are shown; not owned.
    Q_PROPERTY(Tw::Twitter* client READ client WRITE setClient NOTIFY clientChanged)
    //! Friends, Followers or ListMembers (Friends by default).
    Q_PROPERTY(Kind kind READ kind WRITE setKind NOTIFY kindChanged)
    //! Whose friends or followers; empty for the account's own.
    Q_PROPERTY(QString screenName READ screenName WRITE setScreenName NOTIFY screenNameChanged)
    //! The list of ListMembers.
    Q_PROPERTY(QString listId READ listId WRITE setListId NOTIFY listIdChanged)
    //! Users looked up per page (at most 100; 20 by default).
    Q_PROPERTY(int pageSize READ pageSize WRITE setPageSize NOTIFY pageSizeChanged)
    //! True while a request of the model is under way.
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)
    //! The number of rows.
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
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
        ScreenNameRole, //!< ("screenName")
        NameRole, //!< ("name") the display name
        DescriptionRole, //!< ("description")
        AvatarRole, //!< ("avatar") the round-masked avatar file, or empty until stored
        FollowingRole, //!< ("following") bool: the account follows this user
        UserRole //!< ("user") the whole user map as the client delivers it
    };
    Q_ENUM(Roles)

    //! An empty model without a client.
    explicit UserListModel(QObject* parent = nullptr);
    ~UserListModel() override;

    //! The client, or null.
    Twitter* client() const;
    //! Shows users of \a client (not owned; forgotten when destroyed).
    void setClient(Twitter* client);
    //! Which users are shown.
    Kind kind() const;
    //! Shows the users of \a kind.
    void setKind(Kind kind);
    //! Whose friends or followers.
    QString screenName() const;
    //! Shows the friends or followers of \a screenName.
    void setScreenName(const QString& screenName);
    //! The list of ListMembers.
    QString listId() const;
    //! Shows the members of the list \a listId (with ListMembers).
    void setListId(const QString& listId);
    //! Users per page.
    int pageSize() const;
    //! Sets the users per page (1 to 100).
    void setPageSize(int size);
    //! True while a request of the model is under way.
    bool isLoading() const;

    //! \name QAbstractListModel
    //! @{
    //! The number of users shown.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    //! The value of \a role for the user of \a index.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    //! The role names of Roles; Qt::DisplayRole gives the screen name as well.
    QHash<int, QByteArray> roleNames() const override;
    //! True while users remain to be looked up and no page is under way.
    bool canFetchMore(const QModelIndex& parent = QModelIndex()) const override;
    //! Looks up the next page of users.
    void fetchMore(const QModelIndex& parent = QModelIndex()) override;
    //! @}

    //! Fills the model again from the cache (a reset) and asks the service. Runs by itself
    //! once the configuration changed; call it to fill at once.
    Q_INVOKABLE void reload();
    //! The user map of \a row, or an empty map.
    Q_INVOKABLE QVariantMap get(int row) const;

Q_SIGNALS:
    //! The client changed.
    void clientChanged();
    //! The kind changed.
    void kindChanged();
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
    Q_DISABLE_COPY(UserListModel)
    UserListModelPrivate* d;
    friend class UserListModelPrivate;
};

} // namespace Tw

#endif // TW_USERLISTMODEL_H
