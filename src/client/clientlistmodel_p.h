// This file is not part of the public API of QuillNest. It may change without notice.

#ifndef CLIENT_CLIENTLISTMODEL_P_H
#define CLIENT_CLIENTLISTMODEL_P_H

#include "clientlistmodel.h"

#include "client/avatarfiles.h"

#include "twitter.h"

#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QVector>

#include <functional>

namespace Tw {

//! The plumbing the list models share: the client binding, the rows keyed by id, the
//! query ids under way and the loading state they give.
class ClientListModelPrivate {
public:
    ClientListModelPrivate(ClientListModel* model, int maxPageSize);
    virtual ~ClientListModelPrivate();

    //! The id of a tweet or user map ("id_str", else "id").
    static QString idOf(const QVariantMap& item);

    //! Drops the connections to the old client and makes those of the current one.
    void connectClient();
    //! Reloads once control returns to the event loop.
    void scheduleReload();
    //! Remembers \a queryId as under way when the request started; true if it did.
    bool addPending(Twitter::ReturnCode code, int queryId);
    //! Emits loadingChanged() when requests under way started or all ended.
    void setLoading();
    //! Forgets \a queryId and tells the application its request failed.
    void onFailed(int queryId, const QVariantMap& error);

    int rowOf(const QString& id) const;
    //! The rows whose map satisfies \a test.
    QVector<int> rowsWhere(const std::function<bool(const QVariantMap&)>& test) const;
    void rowsChanged(const QVector<int>& rows, const QVector<int>& roles);
    //! Puts each map of \a incoming into its place by id: a known id updates its row, a new
    //! one is inserted at rowFor(). Returns the rows inserted.
    int merge(const QVariantList& incoming);
    void removeRowAt(int row);
    //! Starts a model reset and empties the rows.
    void beginReset();
    //! Fills the rows with the maps of \a cached that have an id and ends the reset.
    void endReset(const QVariantList& cached);

    ClientListModel* q_ptr;
    QPointer<Twitter> client;
    QList<QMetaObject::Connection> connections;
    QString screenName;
    QString listId;
    int pageSize = 20;
    const int maxPageSize;
    QVector<QVariantMap> rows;
    QSet<int> pending; // query ids of the requests under way
    bool reloadScheduled = false;
    bool wasLoading = false;
    mutable AvatarFiles files; // asks for missing files while rows are read

protected:
    //! Connects the signals of \a client the model follows; the connections go to
    //! \c connections so that a new client drops them.
    virtual void connectSignals(Twitter* client) = 0;
    //! Where a new row with \a id goes.
    virtual int rowFor(const QString& id) const = 0;
    //! Forgets what the model kept about the failed \a queryId besides its being under way.
    virtual void dropQuery(int queryId);

private:
    Q_DECLARE_PUBLIC(ClientListModel)
};

} // namespace Tw

#endif // CLIENT_CLIENTLISTMODEL_P_H
