// This file is not part of the public API of QuillNest. It may change without notice.

#ifndef CLIENT_USERLISTMODEL_P_H
#define CLIENT_USERLISTMODEL_P_H

#include "userlistmodel.h"

#include "client/avatarfiles.h"

#include "twitter.h"

#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtCore/QVector>

namespace Tw {

class UserListModelPrivate {
public:
    explicit UserListModelPrivate(UserListModel* model);

    static QString idOf(const QVariantMap& user);
    void connectClient();
    void scheduleReload();
    //! Starts the id list (friends, followers) or the first member page (lists).
    void requestIds();
    //! Looks up the next page of the ids not yet looked up.
    void lookUpNext();
    void track(Twitter::ReturnCode code, int queryId);
    //! The service's id order: users it lists come in that order, others after them.
    int orderOf(const QString& id) const;
    void merge(const QVariantList& users);
    void removeUnlisted();
    int rowOf(const QString& id) const;
    void setLoading();

    void onIds(const QVariantList& data, int queryId);
    void onUsers(const QVariantList& data, int queryId);
    void onMembers(const QVariantList& data, int queryId);
    void onFailed(int queryId, const QVariantMap& error);

    UserListModel* q;
    QPointer<Twitter> client;
    QList<QMetaObject::Connection> connections;
    UserListModel::Kind kind = UserListModel::Friends;
    QString screenName;
    QString listId;
    int pageSize = 20;
    QVector<QVariantMap> users;
    QStringList ids; // the service's ids, in its order
    int lookedUp = 0; // how many of them have been asked for
    QString nextCursor; // of list member pages; empty or "0" at the end
    QSet<int> pending;
    bool reloadScheduled = false;
    bool wasLoading = false;
    AvatarFiles files;
};

} // namespace Tw

#endif // CLIENT_USERLISTMODEL_P_H
