#include "userlistmodel.h"

#include "client/userlistmodel_p.h"
#include "twitter.h"

#include <QtCore/QTimer>

namespace Tw {

namespace {
    const QString kId = QStringLiteral("id");
    const QString kIdStr = QStringLiteral("id_str");
    const QString kScreenName = QStringLiteral("screen_name");

    // The items of a page that comes either bare or wrapped in an object with a cursor.
    QVariantList pageItems(const QVariantList& data, const QString& member, QString* nextCursor)
    {
        const QVariantMap page = data.value(0).toMap();
        if (!page.contains(member))
            return data;
        if (nextCursor)
            *nextCursor = page.value(QStringLiteral("next_cursor_str"),
                                  page.value(QStringLiteral("next_cursor")))
                              .toString();
        return page.value(member).toList();
    }
} // namespace

UserListModelPrivate::UserListModelPrivate(UserListModel* model)
    : q(model)
{
}

QString UserListModelPrivate::idOf(const QVariantMap& user)
{
    const QString id = user.value(kIdStr).toString();
    return id.isEmpty() ? user.value(kId).toString() : id;
}

void UserListModelPrivate::connectClient()
{
    for (const QMetaObject::Connection& connection : qAsConst(connections))
        QObject::disconnect(connection);
    connections.clear();
    files.setClient(client);
    if (!client)
        return;
    Twitter* c = client;
    connections << QObject::connect(c, &Twitter::friedsAndFollowersUpdated, q,
        [this](const QMap<QString, QString>&, const QVariantList& data, int queryId) {
            onIds(data, queryId);
        });
    connections << QObject::connect(c, &Twitter::userUpdated, q,
        [this](
            UserType::UserType, const QVariantList& data, int queryId) { onUsers(data, queryId); });
    connections << QObject::connect(c, &Twitter::listCompleted, q,
        [this](ListType::ListType, const QVariantList& data, int queryId) {
            onMembers(data, queryId);
        });
    connections << QObject::connect(c, &Twitter::networkRequestError, q,
        [this](int queryId, const QVariantMap& error) { onFailed(queryId, error); });
}

void UserListModelPrivate::scheduleReload()
{
    // Properties are often set one after the other: the model fills once, when control
    // returns to the event loop.
    if (reloadScheduled)
        return;
    reloadScheduled = true;
    QTimer::singleShot(0, q, [this] {
        if (reloadScheduled)
            q->reload();
    });
}

void UserListModelPrivate::track(Twitter::ReturnCode code, int queryId)
{
    if (code == Twitter::Ok && queryId >= 0)
        pending.insert(queryId);
    setLoading();
}

void UserListModelPrivate::requestIds()
{
    int queryId = -1;
    if (kind == UserListModel::ListMembers) {
        QMap<QString, QString> args { { QStringLiteral("list_id"), listId },
            { QStringLiteral("count"), QString::number(pageSize) } };
        if (!nextCursor.isEmpty())
            args.insert(QStringLiteral("cursor"), nextCursor);
        const Twitter::ReturnCode code
            = client->retrieveList(ListType::ListsMembers, args, &queryId);
        track(code, queryId);
    }
}

void UserListModelPrivate::lookUpNext()
{
    const QStringList page = ids.mid(lookedUp, pageSize);
    if (page.isEmpty() || !client)
        return;
    lookedUp += page.size();
    int queryId = -1;
    QVariantList cached; // the lookup has no cached answer
    const QMap<QString, QString> args { { QStringLiteral("user_id"),
        page.join(QLatin1Char(',')) } };
    const Twitter::ReturnCode code = client->retrieveUserResources(
        &cached, &queryId, UserType::UserLookup, args, Twitter::CacheAndNetwork);
    track(code, queryId);
}

int UserListModelPrivate::orderOf(const QString& id) const
{
    const int index = ids.indexOf(id);
    return index < 0 ? ids.size() : index;
}

int UserListModelPrivate::rowOf(const QString& id) const
{
    for (int row = 0; row < users.size(); ++row) {
        if (idOf(users.at(row)) == id)
            return row;
    }
    return -1;
}

void UserListModelPrivate::merge(const QVariantList& incoming)
{
    bool inserted = false;
    for (const QVariant& item : incoming) {
        const QVariantMap user = item.toMap();
        const QString id = idOf(user);
        if (id.isEmpty())
            continue;
        const int known = rowOf(id);
        if (known >= 0) {
            if (users.at(known) != user) {
                users[known] = user;
                const QModelIndex index = q->index(known);
                emit q->dataChanged(index, index);
            }
            continue;
        }
        const int order = orderOf(id);
        int row = 0;
        while (row < users.size() && orderOf(idOf(users.at(row))) <= order)
            ++row;
        q->beginInsertRows(QModelIndex(), row, row);
        users.insert(row, user);
        q->endInsertRows();
        inserted = true;
    }
    if (inserted)
        emit q->countChanged();
}

void UserListModelPrivate::removeUnlisted()
{
    const QSet<QString> listed(ids.constBegin(), ids.constEnd());
    bool removed = false;
    for (int row = users.size() - 1; row >= 0; --row) {
        if (listed.contains(idOf(users.at(row))))
            continue;
        q->beginRemoveRows(QModelIndex(), row, row);
        users.removeAt(row);
        q->endRemoveRows();
        removed = true;
    }
    if (removed)
        emit q->countChanged();
}

void UserListModelPrivate::setLoading()
{
    const bool loading = !pending.isEmpty();
    if (loading == wasLoading)
        return;
    wasLoading = loading;
    emit q->loadingChanged();
}

void UserListModelPrivate::onIds(const QVariantList& data, int queryId)
{
    if (!pending.remove(queryId))
        return;
    const QVariantList items = pageItems(data, QStringLiteral("ids"), nullptr);
    ids.clear();
    for (const QVariant& id : items)
        ids << id.toString();
    lookedUp = 0;
    removeUnlisted();
    // Rows the cache gave keep their place only where the service lists them.
    QVector<QVariantMap> sorted = users;
    std::stable_sort(
        sorted.begin(), sorted.end(), [this](const QVariantMap& a, const QVariantMap& b) {
            return orderOf(idOf(a)) < orderOf(idOf(b));
        });
    if (sorted != users) {
        // Moving rows one by one keeps views' selections; the lists are short.
        for (int target = 0; target < sorted.size(); ++target) {
            const int from = rowOf(idOf(sorted.at(target)));
            if (from == target)
                continue;
            q->beginMoveRows(QModelIndex(), from, from, QModelIndex(), target);
            users.move(from, target);
            q->endMoveRows();
        }
    }
    lookUpNext();
    setLoading();
}

void UserListModelPrivate::onUsers(const QVariantList& data, int queryId)
{
    if (!pending.remove(queryId))
        return;
    merge(data);
    setLoading();
}

void UserListModelPrivate::onMembers(const QVariantList& data, int queryId)
{
    if (!pending.remove(queryId))
        return;
    QString cursor;
    const QVariantList members = pageItems(data, QStringLiteral("users"), &cursor);
    nextCursor = cursor;
    for (const QVariant& member : members)
        ids << idOf(member.toMap());
    lookedUp = ids.size();
    merge(members);
    setLoading();
}

void UserListModelPrivate::onFailed(int queryId, const QVariantMap& error)
{
    if (!pending.remove(queryId))
        return;
    setLoading();
    emit q->requestFailed(error);
}

UserListModel::UserListModel(QObject* parent)
    : QAbstractListModel(parent)
    , d(new UserListModelPrivate(this))
{
    connect(&d->files, &AvatarFiles::avatarArrived, this, [this](const QString& screenName) {
        for (int row = 0; row < d->users.size(); ++row) {
            if (d->users.at(row).value(kScreenName).toString() == screenName)
                emit dataChanged(index(row), index(row), { AvatarRole });
        }
    });
}

UserListModel::~UserListModel()
{
    delete d;
}

Twitter* UserListModel::client() const
{
    return d->client;
}

void UserListModel::setClient(Twitter* client)
{
    if (d->client == client)
        return;
    d->client = client;
    d->connectClient();
    emit clientChanged();
    d->scheduleReload();
}

UserListModel::Kind UserListModel::kind() const
{
    return d->kind;
}

void UserListModel::setKind(Kind kind)
{
    if (d->kind == kind)
        return;
    d->kind = kind;
    emit kindChanged();
    d->scheduleReload();
}

QString UserListModel::screenName() const
{
    return d->screenName;
}

void UserListModel::setScreenName(const QString& screenName)
{
    if (d->screenName == screenName)
        return;
    d->screenName = screenName;
    emit screenNameChanged();
    d->scheduleReload();
}

QString UserListModel::listId() const
{
    return d->listId;
}

void UserListModel::setListId(const QString& listId)
{
    if (d->listId == listId)
        return;
    d->listId = listId;
    emit listIdChanged();
    d->scheduleReload();
}

int UserListModel::pageSize() const
{
    return d->pageSize;
}

void UserListModel::setPageSize(int size)
{
    size = qBound(1, size, 100);
    if (d->pageSize == size)
        return;
    d->pageSize = size;
    emit pageSizeChanged();
}

bool UserListModel::isLoading() const
{
    return !d->pending.isEmpty();
}

int UserListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : d->users.size();
}

QVariant UserListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const QVariantMap& user = d->users.at(index.row());
    switch (role) {
    case IdRole:
        return UserListModelPrivate::idOf(user);
    case Qt::DisplayRole:
    case ScreenNameRole:
        return user.value(kScreenName).toString();
    case NameRole:
        return user.value(QStringLiteral("name")).toString();
    case DescriptionRole:
        return user.value(QStringLiteral("description")).toString();
    case AvatarRole:
        return d->files.avatar(user);
    case FollowingRole:
        return user.value(QStringLiteral("following")).toBool();
    case UserRole:
        return user;
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> UserListModel::roleNames() const
{
    return { { IdRole, "id" }, { ScreenNameRole, "screenName" }, { NameRole, "name" },
        { DescriptionRole, "description" }, { AvatarRole, "avatar" },
        { FollowingRole, "following" }, { UserRole, "user" }, { Qt::DisplayRole, "display" } };
}

bool UserListModel::canFetchMore(const QModelIndex& parent) const
{
    if (parent.isValid() || !d->client || !d->pending.isEmpty() || d->reloadScheduled)
        return false;
    if (d->kind == ListMembers)
        return !d->nextCursor.isEmpty() && d->nextCursor != QLatin1String("0");
    return d->lookedUp < d->ids.size();
}

void UserListModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent))
        return;
    if (d->kind == ListMembers)
        d->requestIds();
    else
        d->lookUpNext();
}

void UserListModel::reload()
{
    d->reloadScheduled = false;
    d->pending.clear();
    d->ids.clear();
    d->lookedUp = 0;
    d->nextCursor.clear();
    QVariantList cached;
    int queryId = -1;
    Twitter::ReturnCode code = Twitter::RequestFailed;
    if (d->client && d->kind != ListMembers) {
        QMap<QString, QString> args;
        if (!d->screenName.isEmpty())
            args.insert(kScreenName, d->screenName);
        code = d->client->retrieveFaFResources(&cached,
            d->kind == Friends ? FriendsFollowersType::FriendsIds
                               : FriendsFollowersType::FollowersIds,
            args, &queryId, Twitter::CacheAndNetwork);
    }
    beginResetModel();
    d->users.clear();
    for (const QVariant& user : qAsConst(cached)) {
        if (!UserListModelPrivate::idOf(user.toMap()).isEmpty())
            d->users.append(user.toMap());
    }
    endResetModel();
    emit countChanged();
    if (d->client && d->kind == ListMembers && !d->listId.isEmpty())
        d->requestIds();
    else
        d->track(code, queryId);
}

QVariantMap UserListModel::get(int row) const
{
    return row >= 0 && row < d->users.size() ? d->users.at(row) : QVariantMap();
}

} // namespace Tw
