#include "timelinemodel.h"

#include "cache/cachevalues.h"
#include "client/timelinemodel_p.h"
#include "twitter.h"

#include <limits>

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
    : ClientListModelPrivate(model, std::numeric_limits<int>::max())
{
}

QVariantMap TimelineModelPrivate::shown(const QVariantMap& tweet)
{
    const QVariantMap original = tweet.value(kRetweeted).toMap();
    return idOf(original).isEmpty() ? tweet : original;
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

void TimelineModelPrivate::connectSignals(Twitter* c)
{
    Q_Q(TimelineModel);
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
    connections << QObject::connect(
        c, &Twitter::statusWritten, q, [this](int) { q_func()->refresh(); });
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
    if (!addPending(code, queryId))
        return false;
    if (older)
        olderPages.insert(queryId);
    setLoading();
    return true;
}

int TimelineModelPrivate::rowFor(const QString& id) const
{
    int row = 0;
    while (row < rows.size() && Twitter::compareIds(idOf(rows.at(row)), id) > 0)
        ++row;
    return row;
}

void TimelineModelPrivate::updateTweet(const QVariantMap& tweet)
{
    const QString id = idOf(tweet);
    if (id.isEmpty())
        return;
    QVector<int> changed;
    for (int row = 0; row < rows.size(); ++row) {
        QVariantMap& stored = rows[row];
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
    Q_Q(TimelineModel);
    for (int row = rows.size() - 1; row >= 0; --row) {
        if (idOf(rows.at(row)) != id && idOf(rows.at(row).value(kRetweeted).toMap()) != id)
            continue;
        removeRowAt(row);
        emit q->countChanged();
    }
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

void TimelineModelPrivate::dropQuery(int queryId)
{
    olderPages.remove(queryId);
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
            if (!rows.isEmpty())
                args.insert(QStringLiteral("since_id"), idOf(rows.first()));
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
    : ClientListModel(*new TimelineModelPrivate(this), parent)
{
    Q_D(TimelineModel);
    connect(&d->files, &AvatarFiles::avatarArrived, this, [d](const QString& screenName) {
        d->rowsChanged(d->rowsWhere([&screenName](const QVariantMap& tweet) {
            const QVariantMap user = TimelineModelPrivate::shown(tweet).value(kUser).toMap();
            return user.value(QStringLiteral("screen_name")).toString() == screenName;
        }),
            { AvatarRole });
    });
    connect(&d->files, &AvatarFiles::pictureArrived, this, [d](const QString& link) {
        d->rowsChanged(d->rowsWhere([&link](const QVariantMap& tweet) {
            return TimelineModelPrivate::pictureLink(TimelineModelPrivate::shown(tweet)) == link;
        }),
            { PictureRole });
    });
}

TimelineModel::~TimelineModel() = default;

TimelineType::TimelineType TimelineModel::timelineType() const
{
    Q_D(const TimelineModel);
    return d->type;
}

void TimelineModel::setTimelineType(TimelineType::TimelineType type)
{
    Q_D(TimelineModel);
    if (d->type == type)
        return;
    d->type = type;
    emit timelineTypeChanged();
    d->scheduleReload();
}

QVariant TimelineModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    Q_D(const TimelineModel);
    const QVariantMap& tweet = d->rows.at(index.row());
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
    Q_D(const TimelineModel);
    return !parent.isValid() && d->client && !d->atEnd && !d->rows.isEmpty()
        && d->olderPages.isEmpty() && !d->reloadScheduled;
}

void TimelineModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent))
        return;
    Q_D(TimelineModel);
    QVariantList cached;
    const QString last = TimelineModelPrivate::idOf(d->rows.last());
    if (!d->request({ { QStringLiteral("max_id"), last } }, &cached, true)) {
        d->atEnd = true;
        return;
    }
    // Views call fetchMore() while they handle a change of the model: the cached rows are
    // inserted once that change is over, never inside it.
    QMetaObject::invokeMethod(
        this, [d, cached] { d->merge(cached); }, Qt::QueuedConnection);
}

void TimelineModel::reload()
{
    Q_D(TimelineModel);
    d->reloadScheduled = false;
    d->pending.clear();
    d->olderPages.clear();
    d->atEnd = false;
    QVariantList cached;
    d->beginReset();
    const bool started = d->request({}, &cached, false);
    d->endReset(cached);
    if (!started)
        d->setLoading();
}

void TimelineModel::refresh()
{
    Q_D(TimelineModel);
    if (d->reloadScheduled || d->rows.isEmpty()) {
        if (!d->reloadScheduled)
            reload();
        return;
    }
    d->request({ { QStringLiteral("since_id"), TimelineModelPrivate::idOf(d->rows.first()) } },
        nullptr, false);
}

} // namespace Tw
