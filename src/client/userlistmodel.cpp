/*
 * Presents Twitter users as a list model, of friends, of followers or of a list's members. For
 * friends and followers, reload() asks for an id list; onIds() prunes and reorders the rows to
 * match it, and lookUpNext() then fetches users one pageSize slice of ids at a time, which
 * onUsers() merges. For list members, requestMemberPage() fetches pages of whole users by cursor,
 * which onMembers() appends to ids and merges. Each request's queryId waits in pending until its
 * answer arrives. Answers whose id is not pending are dropped, and canFetchMore() refuses while
 * any request is pending.
 */
#include "userlistmodel.h"

#include "client/modelroles.h"
#include "client/userlistmodel_p.h"
#include "twitter.h"

namespace Tw {

namespace {
    const QString kScreenName = QStringLiteral("screen_name");

    // The items of a page that comes either bare or wrapped in an object with a cursor.
    QVariantList pageItems(const QVariantList& data, const QString& member, QString* nextCursor)
    {
        // An empty answer gives an empty map, so it comes back unchanged. [{"ids": [...],
        // "next_cursor_str": "123"}] gives the ids and cursor "123"; a bare list of users comes
        // back as it is, and the cursor is left untouched.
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
    : ClientListModelPrivate(model, 100)
{
}

void UserListModelPrivate::connectSignals(Twitter* c)
{
    Q_Q(UserListModel);
    // The handlers ignore what the signals say about the request; only the queryId check in each
    // handler tells which answers belong to this model.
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
}

void UserListModelPrivate::track(Twitter::ReturnCode code, int queryId)
{
    addPending(code, queryId);
    setLoading();
}

void UserListModelPrivate::requestMemberPage()
{
    int queryId = -1;
    if (kind == UserListModel::ListMembers) {
        QMap<QString, QString> args { { QStringLiteral("list_id"), listId },
            { QStringLiteral("count"), QString::number(pageSize) } };
        // The first page is asked for without a cursor.
        if (!nextCursor.isEmpty())
            args.insert(QStringLiteral("cursor"), nextCursor);
        const Twitter::ReturnCode code
            = client->retrieveList(ListType::ListsMembers, args, &queryId);
        track(code, queryId);
    }
}

void UserListModelPrivate::lookUpNext()
{
    // With pageSize 100 and 250 ids, the lookups cover ids 0–99, 100–199 and 200–249; the next
    // slice is empty, and nothing more is asked for.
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
    // Ids that are not listed sort after every listed one.
    return index < 0 ? ids.size() : index;
}

int UserListModelPrivate::rowFor(const QString& id) const
{
    const int order = orderOf(id);
    int row = 0;
    // Rows of equal order stay before the id, so a new row goes after them. With ids [a, b, c] and
    // rows [a, c], b gets row 1.
    while (row < rows.size() && orderOf(idOf(rows.at(row))) <= order)
        ++row;
    return row;
}

void UserListModelPrivate::removeUnlisted()
{
    Q_Q(UserListModel);
    const QSet<QString> listed(ids.constBegin(), ids.constEnd());
    bool removed = false;
    // Going backwards keeps the indices of rows still to visit valid as rows are removed.
    for (int row = rows.size() - 1; row >= 0; --row) {
        if (listed.contains(idOf(rows.at(row))))
            continue;
        removeRowAt(row);
        removed = true;
    }
    // One countChanged for all removals.
    if (removed)
        emit q->countChanged();
}

void UserListModelPrivate::onIds(const QVariantList& data, int queryId)
{
    Q_Q(UserListModel);
    // False for answers this model did not ask for, or asked for before the last reload.
    if (!pending.remove(queryId))
        return;
    const QVariantList items = pageItems(data, QStringLiteral("ids"), nullptr);
    ids.clear();
    for (const QVariant& id : items)
        ids << id.toString();
    lookedUp = 0;
    removeUnlisted();
    // Rows the cache gave keep their place only where the service lists them.
    QVector<QVariantMap> sorted = rows;
    // After removeUnlisted() every row is listed. The stable sort keeps rows with the same id in
    // their current order.
    std::stable_sort(
        sorted.begin(), sorted.end(), [this](const QVariantMap& a, const QVariantMap& b) {
            return orderOf(idOf(a)) < orderOf(idOf(b));
        });
    if (sorted != rows) {
        // Moving rows one by one keeps views' selections; the lists are short.
        for (int target = 0; target < sorted.size(); ++target) {
            const int from = rowOf(idOf(sorted.at(target)));
            if (from == target)
                continue;
            q->beginMoveRows(QModelIndex(), from, from, QModelIndex(), target);
            rows.move(from, target);
            q->endMoveRows();
        }
    }
    // The id list only gives order; the users themselves come from the first lookup.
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
    // A bare page leaves the cursor empty, which makes canFetchMore() false.
    nextCursor = cursor;
    for (const QVariant& member : members)
        ids << idOf(member.toMap());
    // Members arrive whole, so none of their ids is left for lookUpNext().
    lookedUp = ids.size();
    merge(members);
    setLoading();
}

namespace {
    // What the roles of one row read: the row's user.
    struct UserRow {
        // Gives the avatar role access to the model's avatar files.
        const UserListModelPrivate* d;
        const QVariantMap& user;
    };

    QVariant screenName(const UserRow& row)
    {
        return row.user.value(kScreenName).toString();
    }

    // The roles, in the order of UserListModel::Roles; data() and roleNames() read them.
    constexpr ModelRole<UserRow> kRoles[] = {
        { Qt::DisplayRole, "display", &screenName },
        { UserListModel::IdRole, "id",
            [](const UserRow& row) -> QVariant { return UserListModelPrivate::idOf(row.user); } },
        { UserListModel::ScreenNameRole, "screenName", &screenName },
        { UserListModel::NameRole, "name",
            [](const UserRow& row) -> QVariant {
                return row.user.value(QStringLiteral("name")).toString();
            } },
        { UserListModel::DescriptionRole, "description",
            [](const UserRow& row) -> QVariant {
                return row.user.value(QStringLiteral("description")).toString();
            } },
        { UserListModel::AvatarRole, "avatar",
            [](const UserRow& row) -> QVariant { return row.d->files.avatar(row.user); } },
        { UserListModel::FollowingRole, "following",
            [](const UserRow& row) -> QVariant {
                return row.user.value(QStringLiteral("following")).toBool();
            } },
        { UserListModel::UserRole, "user",
            [](const UserRow& row) -> QVariant { return row.user; } },
    };
    static_assert(coversRolesFrom(kRoles, UserListModel::IdRole),
        "one row per role of UserListModel::Roles, in their order");
} // namespace

UserListModel::UserListModel(QObject* parent)
    : ClientListModel(*new UserListModelPrivate(this), parent)
{
    Q_D(UserListModel);
    // An arriving avatar refreshes only the AvatarRole of the rows with that screen name.
    connect(&d->files, &AvatarFiles::avatarArrived, this, [d](const QString& screenName) {
        d->rowsChanged(d->rowsWhere([&screenName](const QVariantMap& user) {
            return user.value(kScreenName).toString() == screenName;
        }),
            { AvatarRole });
    });
}

UserListModel::~UserListModel() = default;

UserListModel::Kind UserListModel::kind() const
{
    Q_D(const UserListModel);
    return d->kind;
}

void UserListModel::setKind(Kind kind)
{
    Q_D(UserListModel);
    if (d->kind == kind)
        return;
    d->kind = kind;
    emit kindChanged();
    // The reload waits, and canFetchMore() refuses while it is scheduled.
    d->scheduleReload();
}

QVariant UserListModel::data(const QModelIndex& index, int role) const
{
    // Rejects indexes of other models and rows out of range before rows.at() is read.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    Q_D(const UserListModel);
    return roleValueOf(kRoles, role, UserRow { d, d->rows.at(index.row()) });
}

QHash<int, QByteArray> UserListModel::roleNames() const
{
    return roleNamesOf(kRoles);
}

bool UserListModel::canFetchMore(const QModelIndex& parent) const
{
    Q_D(const UserListModel);
    // At most one request is in flight, so pages arrive in order.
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
    Q_D(UserListModel);
    if (d->kind == ListMembers)
        d->requestMemberPage();
    else
        d->lookUpNext();
}

void UserListModel::reload()
{
    Q_D(UserListModel);
    d->reloadScheduled = false;
    // Clearing pending drops answers to requests made before this reload.
    d->pending.clear();
    d->ids.clear();
    d->lookedUp = 0;
    d->nextCursor.clear();
    QVariantList cached;
    int queryId = -1;
    // Stays RequestFailed without a client or for list members; for a list with an id,
    // requestMemberPage() tracks its own request instead.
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
    d->beginReset();
    d->endReset(cached);
    if (d->client && d->kind == ListMembers && !d->listId.isEmpty())
        d->requestMemberPage();
    else
        d->track(code, queryId);
}

} // namespace Tw
