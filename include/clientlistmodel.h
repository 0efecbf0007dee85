#ifndef TW_CLIENTLISTMODEL_H
#define TW_CLIENTLISTMODEL_H

//! \file clientlistmodel.h
//! \brief Tw::ClientListModel, what the list models of one client have in common.

#include "quillnest_global.h"

#include <QtCore/QAbstractListModel>

namespace Tw {

class Twitter;
class ClientListModelPrivate;

//! \brief The common part of the list models that show what one client delivers.
//!
//! Each row is one map as the client delivers it (a tweet, a user), keyed by its id. The
//! model is bound to a client and, once configured, fills from the cache (a model reset)
//! and then changes row by row as answers arrive. TimelineModel and UserListModel are the
//! models to use; this class is not created on its own.
class QUILLNEST_EXPORT ClientListModel : public QAbstractListModel {
    Q_OBJECT
    //! The client whose data is shown; not owned.
    Q_PROPERTY(Tw::Twitter* client READ client WRITE setClient NOTIFY clientChanged)
    //! The user whose data is shown (each model says which it needs one for).
    Q_PROPERTY(QString screenName READ screenName WRITE setScreenName NOTIFY screenNameChanged)
    //! A list id: the model shows what belongs to that list.
    Q_PROPERTY(QString listId READ listId WRITE setListId NOTIFY listIdChanged)
    //! Rows asked for per page (20 by default; each model sets its bounds).
    Q_PROPERTY(int pageSize READ pageSize WRITE setPageSize NOTIFY pageSizeChanged)
    //! True while a request of the model is under way.
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)
    //! The number of rows.
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    ~ClientListModel() override;

    //! The client, or null.
    Twitter* client() const;
    //! Shows data of \a client (not owned; forgotten when destroyed).
    void setClient(Twitter* client);
    //! The screen name, or empty.
    QString screenName() const;
    //! Sets the user whose data is shown.
    void setScreenName(const QString& screenName);
    //! The list id, or empty.
    QString listId() const;
    //! Sets the list whose data is shown.
    void setListId(const QString& listId);
    //! Rows per page.
    int pageSize() const;
    //! Sets the rows per page, bounded by the model.
    void setPageSize(int size);
    //! True while a request of the model is under way.
    bool isLoading() const;

    //! The number of rows.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;

    //! Fills the model again from the cache (a reset) and asks the service. Runs by itself
    //! once the configuration changed; call it to fill at once.
    Q_INVOKABLE virtual void reload() = 0;
    //! The map of \a row as the client delivers it, or an empty map.
    Q_INVOKABLE QVariantMap get(int row) const;

Q_SIGNALS:
    //! The client changed.
    void clientChanged();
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

protected:
    //! For the models: \a dd is their private part, owned from here on.
    ClientListModel(ClientListModelPrivate& dd, QObject* parent);

    //! The private part, of the model's own private class.
    ClientListModelPrivate* const d_ptr;

private:
    Q_DISABLE_COPY(ClientListModel)
    Q_DECLARE_PRIVATE(ClientListModel)
};

} // namespace Tw

#endif // TW_CLIENTLISTMODEL_H
