/*
 * Holds the state the list models over a client share: rows of tweet or user maps, each with a
 * non-empty id, the ids of requests under way, and the file lookup for avatars and pictures.
 * Property setters coalesce into one reload on the next event-loop turn. Subclasses supply which
 * client signals to follow, where a new row goes and what to forget about a failed query. Results
 * enter through merge() or the beginReset()/endReset() pair, which emit the signals views need,
 * and failures of pending queries end in requestFailed().
 */
#include "clientlistmodel.h"

#include "client/clientlistmodel_p.h"
#include "foundation/serviceid.h"

#include <QtCore/QTimer>

namespace Tw {

ClientListModelPrivate::ClientListModelPrivate(ClientListModel* model, int maxPageSize)
    : q_ptr(model)
    , maxPageSize(maxPageSize)
{
}

ClientListModelPrivate::~ClientListModelPrivate() = default;

QString ClientListModelPrivate::idOf(const QVariantMap& item)
{
    return Tw::ServiceId::ofNonEmpty(item);
}

void ClientListModelPrivate::connectClient()
{
    Q_Q(ClientListModel);
    for (const QMetaObject::Connection& connection : qAsConst(connections))
        QObject::disconnect(connection);
    connections.clear();
    files.setClient(client);
    if (!client)
        return;
    connectSignals(client);
    // Kept with the subclass's connections, so the next connectClient() drops it too.
    connections << QObject::connect(client.data(), &Twitter::networkRequestError, q,
        [this](int queryId, const QVariantMap& error) { onFailed(queryId, error); });
}

void ClientListModelPrivate::scheduleReload()
{
    Q_Q(ClientListModel);
    // Properties are often set one after the other (QML sets them all at creation): the
    // model fills once, when control returns to the event loop.
    if (reloadScheduled)
        return;
    reloadScheduled = true;
    // The flag is checked again when the timer fires, so clearing it beforehand cancels the
    // reload; with q as the context object the call is dropped if the model is gone.
    QTimer::singleShot(0, q, [this] {
        if (reloadScheduled)
            q_func()->reload();
    });
}

bool ClientListModelPrivate::addPending(Twitter::ReturnCode code, int queryId)
{
    // A request that did not start, or has no id, is not recorded, so it never counts toward
    // loading.
    if (code != Twitter::Ok || queryId < 0)
        return false;
    pending.insert(queryId);
    return true;
}

void ClientListModelPrivate::setLoading()
{
    Q_Q(ClientListModel);
    const bool loading = !pending.isEmpty();
    // Emits only on a change between none and some pending, since isLoading() reads pending
    // directly.
    if (loading == wasLoading)
        return;
    wasLoading = loading;
    emit q->loadingChanged();
}

void ClientListModelPrivate::dropQuery(int) { }

void ClientListModelPrivate::onFailed(int queryId, const QVariantMap& error)
{
    Q_Q(ClientListModel);
    // Errors of queries this model did not start, such as those of the client's other users, are
    // ignored.
    if (!pending.remove(queryId))
        return;
    dropQuery(queryId);
    setLoading();
    // Emitted last, so a handler already sees isLoading() updated.
    emit q->requestFailed(error);
}

int ClientListModelPrivate::rowOf(const QString& id) const
{
    // Linear in the row count; merge() calls it once per incoming map.
    for (int row = 0; row < rows.size(); ++row) {
        if (idOf(rows.at(row)) == id)
            return row;
    }
    return -1;
}

QVector<int> ClientListModelPrivate::rowsWhere(
    const std::function<bool(const QVariantMap&)>& test) const
{
    QVector<int> found;
    for (int row = 0; row < rows.size(); ++row) {
        if (test(rows.at(row)))
            found << row;
    }
    return found;
}

void ClientListModelPrivate::rowsChanged(const QVector<int>& changed, const QVector<int>& roles)
{
    Q_Q(ClientListModel);
    for (int row : changed) {
        const QModelIndex index = q->index(row);
        // One signal per row, since the rows need not be adjacent; empty roles means every role
        // changed.
        emit q->dataChanged(index, index, roles);
    }
}

int ClientListModelPrivate::merge(const QVariantList& incoming)
{
    Q_Q(ClientListModel);
    int inserted = 0;
    for (const QVariant& item : incoming) {
        const QVariantMap map = item.toMap();
        const QString id = idOf(map);
        if (id.isEmpty())
            continue;
        // A duplicate id later in the same batch also lands here and overwrites the row just
        // inserted.
        const int known = rowOf(id);
        if (known >= 0) {
            // An identical map emits nothing.
            if (rows.at(known) != map) {
                rows[known] = map;
                rowsChanged({ known }, {});
            }
            continue;
        }
        // rowFor() is asked before the insert, so it sees the rows without the new one.
        const int row = rowFor(id);
        q->beginInsertRows(QModelIndex(), row, row);
        rows.insert(row, map);
        q->endInsertRows();
        ++inserted;
    }
    // countChanged() fires once per batch, and not when maps were only updated.
    if (inserted)
        emit q->countChanged();
    return inserted;
}

void ClientListModelPrivate::removeRowAt(int row)
{
    Q_Q(ClientListModel);
    q->beginRemoveRows(QModelIndex(), row, row);
    rows.removeAt(row);
    q->endRemoveRows();
}

void ClientListModelPrivate::beginReset()
{
    Q_Q(ClientListModel);
    q->beginResetModel();
    rows.clear();
}

void ClientListModelPrivate::endReset(const QVariantList& cached)
{
    Q_Q(ClientListModel);
    for (const QVariant& item : cached) {
        // Maps without an id are dropped, keeping every row findable by rowOf().
        if (!idOf(item.toMap()).isEmpty())
            rows.append(item.toMap());
    }
    q->endResetModel();
    emit q->countChanged();
}

ClientListModel::ClientListModel(ClientListModelPrivate& dd, QObject* parent)
    : QAbstractListModel(parent)
    , d_ptr(&dd)
{
}

ClientListModel::~ClientListModel()
{
    // The model owns its private part, whose virtual destructor lets a subclass's part be
    // destroyed whole.
    delete d_ptr;
}

Twitter* ClientListModel::client() const
{
    Q_D(const ClientListModel);
    return d->client;
}

void ClientListModel::setClient(Twitter* client)
{
    Q_D(ClientListModel);
    if (d->client == client)
        return;
    d->client = client;
    d->connectClient();
    emit clientChanged();
    d->scheduleReload();
}

QString ClientListModel::screenName() const
{
    Q_D(const ClientListModel);
    return d->screenName;
}

void ClientListModel::setScreenName(const QString& screenName)
{
    Q_D(ClientListModel);
    if (d->screenName == screenName)
        return;
    d->screenName = screenName;
    emit screenNameChanged();
    d->scheduleReload();
}

QString ClientListModel::listId() const
{
    Q_D(const ClientListModel);
    return d->listId;
}

void ClientListModel::setListId(const QString& listId)
{
    Q_D(ClientListModel);
    if (d->listId == listId)
        return;
    d->listId = listId;
    emit listIdChanged();
    d->scheduleReload();
}

int ClientListModel::pageSize() const
{
    Q_D(const ClientListModel);
    return d->pageSize;
}

void ClientListModel::setPageSize(int size)
{
    Q_D(ClientListModel);
    // Clamped into 1..maxPageSize: 0 becomes 1 and anything above the maximum becomes the maximum;
    // no reload follows.
    size = qBound(1, size, d->maxPageSize);
    if (d->pageSize == size)
        return;
    d->pageSize = size;
    emit pageSizeChanged();
}

bool ClientListModel::isLoading() const
{
    Q_D(const ClientListModel);
    return !d->pending.isEmpty();
}

int ClientListModel::rowCount(const QModelIndex& parent) const
{
    Q_D(const ClientListModel);
    return parent.isValid() ? 0 : d->rows.size();
}

QVariantMap ClientListModel::get(int row) const
{
    Q_D(const ClientListModel);
    // An out-of-range row gives an empty map.
    return row >= 0 && row < d->rows.size() ? d->rows.at(row) : QVariantMap();
}

} // namespace Tw

// Compiled here, where Tw::Twitter is complete: Qt 6 records the property types in full.
#include "moc_clientlistmodel.cpp"
