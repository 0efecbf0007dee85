// This file is not part of the public API of QuillNest. It may change without notice.

#ifndef CLIENT_USERLISTMODEL_P_H
#define CLIENT_USERLISTMODEL_P_H

#include "userlistmodel.h"

#include "client/clientlistmodel_p.h"

#include <QtCore/QStringList>

namespace Tw {

class UserListModelPrivate : public ClientListModelPrivate {
public:
    explicit UserListModelPrivate(UserListModel* model);

    //! Asks for the next page of a list's members (the first after a reload).
    void requestMemberPage();
    //! Looks up the next page of the ids not yet looked up.
    void lookUpNext();
    void track(Twitter::ReturnCode code, int queryId);
    //! The service's id order: users it lists come in that order, others after them.
    int orderOf(const QString& id) const;
    void removeUnlisted();

    void onIds(const QVariantList& data, int queryId);
    void onUsers(const QVariantList& data, int queryId);
    void onMembers(const QVariantList& data, int queryId);

    UserListModel::Kind kind = UserListModel::Friends;
    QStringList ids; // the service's ids, in its order
    int lookedUp = 0; // how many of them have been asked for
    QString nextCursor; // of list member pages; empty or "0" at the end

protected:
    void connectSignals(Twitter* client) override;
    //! In the service's order, after the rows of the same or an earlier place.
    int rowFor(const QString& id) const override;

private:
    Q_DECLARE_PUBLIC(UserListModel)
};

} // namespace Tw

#endif // CLIENT_USERLISTMODEL_P_H
