#include "timelinemodel.h"

#include "cache/cachevalues.h"
#include "client/timelinemodel_p.h"
#include "twitter.h"

#include <QtCore/QTimer>

namespace Tw {

namespace {
    const QString kId = QStringLiteral("id");
    const QString kIdStr = QStringLiteral("id_str");
    const QString kUser = QStringLiteral("user");
    const QString kRetweeted = QStringLiteral("retweeted_status");

    // Timelines that the user stream adds to, through the cache or directly.
    bool streamFeeds(TimelineType::TimelineType type, StreamObjectType::StreamObjectType object)
    {
        if (object == StreamObjectType::Tweet)
            return type == TimelineType::HomeTimeline || type == TimelineType::FriendsTimeline;
        return object == StreamObjectType::Mention && type == TimelineType::MentionsTimeline;
    }
} // namespace

TimelineModelPrivate::TimelineModelPrivate(TimelineModel* model)
    : q(model)
{
}

QVariantMap TimelineModelPrivate::shown(const QVariantMap& tweet)
{
    const QVariantMap original = tweet.value(kRetweeted).toMap();
    return idOf(original).isEmpty() ? tweet : original;
}

QString TimelineModelPrivate::idOf(const QVariantMap& tweet)
{
    const QString id = tweet.value(kIdStr).toString();
    return id.isEmpty() ? tweet.value(kId).toString() : id;
}

QString TimelineModelPrivate::pictureLink(const QVariantMap& tweet)
{
    const QVariantList urls
        = tweet.value(QStringLiteral("entities")).toMap().value(QStringLiteral("urls")).toList();
    for (const QVariant& url : urls) {
        const QString link = url.toMap().value(QStringLiteral("expanded_url")).toString();
        if (Twitter::imageTypeSupported(link))
            return link;
    }
    return QString();
}

void TimelineModelPrivate::connectClient()
{
    for (const QMetaObject::Connection& connection : qAsConst(connections))
        QObject::disconnect(connection);
    connections.clear();
    files.setClient(client);
    if (!client)
        return;
    Twitter* c = client;
    connections << QObject::connect(c, &Twitter::timelineUpdated, q,
        [this](TimelineType::TimelineType, const QVariantList& data, int queryId) {
            onTimeline(data, queryId);
        });
    connections << QObject::connect(c, &Twitter::favoritesUpdated, q,
        [this](const QVariantList& data, int queryId) { onTimeline(data, queryId); });
    connections << QObject::connect(c, &Twitter::listCompleted, q,
        [this](ListType::ListType, const QVariantList& data, int queryId) {
            onTimeline(data, queryId);
        });
    connections << QObject::connect(c, &Twitter::networkRequestError, q,
        [this](int queryId, const QVariantMap& error) { onFailed(queryId, error); });
    connections << QObject::connect(c, &Twitter::streamObject, q,
        [this](StreamObjectType::StreamObjectType type, const QVariantList& data) {
            onStreamObject(type, data);
        });
    auto update = [this](const QVariantList& data, int) {
        for (const QVariant& tweet : data)
            updateTweet(tweet.toMap());
    };
    connections << QObject::connect(c, &Twitter::favoriteCreated, q, update);
    connections << QObject::connect(c, &Twitter::favoriteDestroyed, q, update);
    connections << QObject::connect(c, &Twitter::statusRetweeted, q,
        [this](const QVariantList& data, const QMap<QString, QString>&, int) {
            for (const QVariant& retweet : data) {
                QVariantMap original = retweet.toMap().value(kRetweeted).toMap();
                if (idOf(original).isEmpty())
                    continue;
                original.insert(QStringLiteral("retweeted"), true);
                updateTweet(original);
            }
        });
    connections << QObject::connect(c, &Twitter::statusDeleted, q,
        [this](const QMap<QString, QString>& args, int) { removeTweet(args.value(kId)); });
    // A posted tweet is answered without the tweet: the next page brings it.
    connections << QObject::connect(c, &Twitter::statusWritten, q, [this](int) { q->refresh(); });
}

void TimelineModelPrivate::scheduleReload()
{
    // Properties are often set one after the other (QML sets them all at creation): the
    // model fills once, when control returns to the event loop.
    if (reloadScheduled)
        return;
    reloadScheduled = true;
    QTimer::singleShot(0, q, [this] {
        if (reloadScheduled)
            q->reload();
    });
}

QMap<QString, QString> TimelineModelPrivate::arguments() const
{
    QMap<QString, QString> args { { QStringLiteral("count"), QString::number(pageSize) },
        { QStringLiteral("include_entities"), QStringLiteral("true") } };
    if (!listId.isEmpty())
        args.insert(QStringLiteral("list_id"), listId);
    else if (!screenName.isEmpty())
        args.insert(QStringLiteral("screen_name"), screenName);
    return args;
}

bool TimelineModelPrivate::request(
    const QMap<QString, QString>& extra, QVariantList* cached, bool older)
{
    if (!client)
        return false;
    QMap<QString, QString> args = arguments();
    for (auto it = extra.constBegin(); it != extra.constEnd(); ++it)
        args.insert(it.key(), it.value());
    int queryId = -1;
    Twitter::ReturnCode code = Twitter::RequestFailed;
    if (!listId.isEmpty())
        code = client->retrieveList(ListType::ListsStatuses, args, &queryId);
    else if (type == TimelineType::Favorites)
        code = client->retrieveFavorites(cached, &queryId, args, Twitter::CacheAndNetwork);
    else
        code = client->retrieveTimelineResources(
            cached, &queryId, type, args, Twitter::CacheAndNetwork);
    if (code != Twitter::Ok || queryId < 0)
        return false;
    pending.insert(queryId);
    if (older)
        olderPages.insert(queryId);
    setLoading();
    return true;
}

int TimelineModelPrivate::rowOf(const QString& id) const
{
    for (int row = 0; row < tweets.size(); ++row) {
        if (idOf(tweets.at(row)) == id)
            return row;
    }
    return -1;
}

int TimelineModelPrivate::merge(const QVariantList& incoming)
{
    int inserted = 0;
    for (const QVariant& item : incoming) {
        const QVariantMap tweet = item.toMap();
        const QString id = idOf(tweet);
        if (id.isEmpty())
            continue;
        const int known = rowOf(id);
        if (known >= 0) {
            if (tweets.at(known) != tweet) {
                tweets[known] = tweet;
                rowsChanged({ known }, {});
            }
            continue;
        }
        int row = 0;
        while (row < tweets.size() && Twitter::compareIds(idOf(tweets.at(row)), id) > 0)
            ++row;
        q->beginInsertRows(QModelIndex(), row, row);
        tweets.insert(row, tweet);
        q->endInsertRows();
        ++inserted;
    }
    if (inserted)
        emit q->countChanged();
    return inserted;
}

void TimelineModelPrivate::updateTweet(const QVariantMap& tweet)
{
    const QString id = idOf(tweet);
    if (id.isEmpty())
        return;
    QVector<int> changed;
    for (int row = 0; row < tweets.size(); ++row) {
        QVariantMap& stored = tweets[row];
        if (idOf(stored) == id) {
            // Keys the answer lacks (entities of a cached row) stay.
            for (auto it = tweet.constBegin(); it != tweet.constEnd(); ++it)
                stored.insert(it.key(), it.value());
            changed << row;
        } else if (idOf(stored.value(kRetweeted).toMap()) == id) {
            QVariantMap original = stored.value(kRetweeted).toMap();
            for (auto it = tweet.constBegin(); it != tweet.constEnd(); ++it)
                original.insert(it.key(), it.value());
            stored.insert(kRetweeted, original);
            changed << row;
        }
    }
    rowsChanged(changed, {});
}

void TimelineModelPrivate::removeTweet(const QString& id)
{
    if (id.isEmpty())
        return;
    for (int row = tweets.size() - 1; row >= 0; --row) {
        if (idOf(tweets.at(row)) != id && idOf(tweets.at(row).value(kRetweeted).toMap()) != id)
            continue;
        q->beginRemoveRows(QModelIndex(), row, row);
        tweets.removeAt(row);
        q->endRemoveRows();
        emit q->countChanged();
    }
}

void TimelineModelPrivate::rowsChanged(const QVector<int>& rows, const QVector<int>& roles)
{
    for (int row : rows) {
        const QModelIndex index = q->index(row);
        emit q->dataChanged(index, index, roles);
    }
}

void TimelineModelPrivate::setLoading()
{
    const bool loading = !pending.isEmpty();
    if (loading == wasLoading)
        return;
    wasLoading = loading;
    emit q->loadingChanged();
}

void TimelineModelPrivate::onTimeline(const QVariantList& data, int queryId)
{
    if (!pending.remove(queryId))
        return;
    const bool older = olderPages.remove(queryId);
    const int inserted = merge(data);
    if (older && inserted == 0)
        atEnd = true;
    setLoading();
}

void TimelineModelPrivate::onFailed(int queryId, const QVariantMap& error)
{
    if (!pending.remove(queryId))
        return;
    olderPages.remove(queryId);
    setLoading();
    emit q->requestFailed(error);
}

void TimelineModelPrivate::onStreamObject(
    StreamObjectType::StreamObjectType object, const QVariantList& data)
{
    if (!listId.isEmpty())
        return;
    const QVariantMap map = data.value(0).toMap();
    switch (object) {
    case StreamObjectType::Tweet:
    case StreamObjectType::Mention:
        if (!streamFeeds(type, object))
            return;
        // The cache decides what the timeline holds (a retweet of a shown tweet marks that
        // tweet instead of adding a row); read what it has above the first row.
        if (object == StreamObjectType::Tweet && client) {
            QVariantList newer;
            QMap<QString, QString> args = arguments();
            if (!tweets.isEmpty())
                args.insert(QStringLiteral("since_id"), idOf(tweets.first()));
            client->retrieveTimelineResources(&newer, nullptr, type, args, Twitter::CacheOnly);
            merge(newer);
        } else {
            merge({ QVariant(map) });
        }
        return;
    case StreamObjectType::DeletedTweet:
        removeTweet(map.value(QStringLiteral("delete"))
                        .toMap()
                        .value(QStringLiteral("status"))
                        .toMap()
                        .value(kIdStr)
                        .toString());
        return;
    case StreamObjectType::Favorite:
    case StreamObjectType::Unfavorite: {
        QVariantMap tweet = map.value(QStringLiteral("target_object")).toMap();
        if (object == StreamObjectType::Unfavorite)
            tweet.insert(QStringLiteral("favorited"), false);
        updateTweet(tweet);
        return;
    }
    default:
        return;
    }
}

TimelineModel::TimelineModel(QObject* parent)
    : QAbstractListModel(parent)
    , d(new TimelineModelPrivate(this))
{
    connect(&d->files, &AvatarFiles::avatarArrived, this, [this](const QString& screenName) {
        QVector<int> rows;
        for (int row = 0; row < d->tweets.size(); ++row) {
            const QVariantMap user
                = TimelineModelPrivate::shown(d->tweets.at(row)).value(kUser).toMap();
            if (user.value(QStringLiteral("screen_name")).toString() == screenName)
                rows << row;
        }
        d->rowsChanged(rows, { AvatarRole });
    });
    connect(&d->files, &AvatarFiles::pictureArrived, this, [this](const QString& link) {
        QVector<int> rows;
        for (int row = 0; row < d->tweets.size(); ++row) {
            if (TimelineModelPrivate::pictureLink(TimelineModelPrivate::shown(d->tweets.at(row)))
                == link)
                rows << row;
        }
        d->rowsChanged(rows, { PictureRole });
    });
}

TimelineModel::~TimelineModel()
{
    delete d;
}

Twitter* TimelineModel::client() const
{
    return d->client;
}

void TimelineModel::setClient(Twitter* client)
{
    if (d->client == client)
        return;
    d->client = client;
    d->connectClient();
    emit clientChanged();
    d->scheduleReload();
}

TimelineType::TimelineType TimelineModel::timelineType() const
{
    return d->type;
}

void TimelineModel::setTimelineType(TimelineType::TimelineType type)
{
    if (d->type == type)
        return;
    d->type = type;
    emit timelineTypeChanged();
    d->scheduleReload();
}

QString TimelineModel::screenName() const
{
    return d->screenName;
}

void TimelineModel::setScreenName(const QString& screenName)
{
    if (d->screenName == screenName)
        return;
    d->screenName = screenName;
    emit screenNameChanged();
    d->scheduleReload();
}

QString TimelineModel::listId() const
{
    return d->listId;
}

void TimelineModel::setListId(const QString& listId)
{
    if (d->listId == listId)
        return;
    d->listId = listId;
    emit listIdChanged();
    d->scheduleReload();
}

int TimelineModel::pageSize() const
{
    return d->pageSize;
}

void TimelineModel::setPageSize(int size)
{
    size = qMax(1, size);
    if (d->pageSize == size)
        return;
    d->pageSize = size;
    emit pageSizeChanged();
}

bool TimelineModel::isLoading() const
{
    return !d->pending.isEmpty();
}

int TimelineModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : d->tweets.size();
}

QVariant TimelineModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const QVariantMap& tweet = d->tweets.at(index.row());
    const QVariantMap shown = TimelineModelPrivate::shown(tweet);
    const QVariantMap author = shown.value(kUser).toMap();
    switch (role) {
    case IdRole:
        return TimelineModelPrivate::idOf(tweet);
    case Qt::DisplayRole:
    case TextRole:
        return shown.value(QStringLiteral("text")).toString();
    case CreatedAtRole: {
        const QDateTime time
            = CacheValues::parseServiceDate(shown.value(QStringLiteral("created_at")).toString());
        return time.isValid() ? QVariant(time) : QVariant();
    }
    case AuthorNameRole:
        return author.value(QStringLiteral("name")).toString();
    case ScreenNameRole:
        return author.value(QStringLiteral("screen_name")).toString();
    case AvatarRole:
        return d->files.avatar(author);
    case RetweetedByRole:
        return shown == tweet ? QString()
                              : tweet.value(kUser).toMap().value(QStringLiteral("name")).toString();
    case FavoritedRole:
        return shown.value(QStringLiteral("favorited")).toBool();
    case RetweetedRole:
        return shown.value(QStringLiteral("retweeted")).toBool();
    case PictureRole:
        return d->files.picture(TimelineModelPrivate::pictureLink(shown));
    case TweetRole:
        return tweet;
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> TimelineModel::roleNames() const
{
    return { { IdRole, "id" }, { TextRole, "text" }, { CreatedAtRole, "createdAt" },
        { AuthorNameRole, "authorName" }, { ScreenNameRole, "screenName" },
        { AvatarRole, "avatar" }, { RetweetedByRole, "retweetedBy" },
        { FavoritedRole, "favorited" }, { RetweetedRole, "retweeted" }, { PictureRole, "picture" },
        { TweetRole, "tweet" }, { Qt::DisplayRole, "display" } };
}

bool TimelineModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && d->client && !d->atEnd && !d->tweets.isEmpty()
        && d->olderPages.isEmpty() && !d->reloadScheduled;
}

void TimelineModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent))
        return;
    QVariantList cached;
    const QString last = TimelineModelPrivate::idOf(d->tweets.last());
    if (!d->request({ { QStringLiteral("max_id"), last } }, &cached, true)) {
        d->atEnd = true;
        return;
    }
    // Views call fetchMore() while they handle a change of the model: the cached rows are
    // inserted once that change is over, never inside it.
    QMetaObject::invokeMethod(
        this, [this, cached] { d->merge(cached); }, Qt::QueuedConnection);
}

void TimelineModel::reload()
{
    d->reloadScheduled = false;
    d->pending.clear();
    d->olderPages.clear();
    d->atEnd = false;
    QVariantList cached;
    beginResetModel();
    d->tweets.clear();
    const bool started = d->request({}, &cached, false);
    for (const QVariant& tweet : qAsConst(cached)) {
        if (!TimelineModelPrivate::idOf(tweet.toMap()).isEmpty())
            d->tweets.append(tweet.toMap());
    }
    endResetModel();
    emit countChanged();
    if (!started)
        d->setLoading();
}

void TimelineModel::refresh()
{
    if (d->reloadScheduled || d->tweets.isEmpty()) {
        if (!d->reloadScheduled)
            reload();
        return;
    }
    d->request({ { QStringLiteral("since_id"), TimelineModelPrivate::idOf(d->tweets.first()) } },
        nullptr, false);
}

QVariantMap TimelineModel::get(int row) const
{
    return row >= 0 && row < d->tweets.size() ? d->tweets.at(row) : QVariantMap();
}

} // namespace Tw
