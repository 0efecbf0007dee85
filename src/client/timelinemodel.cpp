/*
 * Keeps one timeline (a timeline type, a user's timeline, a list or favourites) as rows of tweet
 * maps, ordered from the highest id down, and answers the roles a view reads from them. Pages
 * asked for by request() and pages of other queries of the same timeline reach onTimeline(), which
 * mostly reads the matching range back from the client's cache with syncWithCache(), so the cache
 * decides what the rows hold. Stream objects, favourites, retweets and deletions change or remove
 * rows in place. Deleted ids are remembered for a while, so that a page already under way cannot
 * bring their tweets back.
 */
#include "timelinemodel.h"

#include "cache/cachevalues.h"
#include "client/modelroles.h"
#include "client/timelinemodel_p.h"

#include "twitter.h"

#include <limits>

namespace Tw {

namespace {
    // Keys of the tweet maps that the service sends, used all through this file.
    const QString kId = QStringLiteral("id");
    const QString kIdStr = QStringLiteral("id_str");
    const QString kUser = QStringLiteral("user");
    const QString kRetweeted = QStringLiteral("retweeted_status");

    // Timelines that the user stream adds to, through the cache or directly.
    bool streamFeeds(TimelineType::TimelineType type, StreamObjectType::StreamObjectType object)
    {
        // A tweet of the stream feeds the home and friends timelines; a mention feeds only the
        // mentions timeline; every other object feeds none.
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
    // A retweet shows its original: the row's tweet is taken when "retweeted_status" is missing or
    // has no id.
    const QVariantMap original = tweet.value(kRetweeted).toMap();
    return idOf(original).isEmpty() ? tweet : original;
}

QVariantList TimelineModelPrivate::mediaOf(const QVariantMap& tweet)
{
    // Every photo or the video is in "extended_entities"; "entities" holds the first only.
    static const QString media = QStringLiteral("media");
    // Falls back to "entities" only when "extended_entities" has no media at all.
    const QVariantList all
        = tweet.value(QStringLiteral("extended_entities")).toMap().value(media).toList();
    return all.isEmpty() ? tweet.value(QStringLiteral("entities")).toMap().value(media).toList()
                         : all;
}

QString TimelineModelPrivate::pictureOf(const QVariantMap& medium)
{
    // The https address wins; the plain one is used only when it is empty.
    const QString secure = medium.value(QStringLiteral("media_url_https")).toString();
    return secure.isEmpty() ? medium.value(QStringLiteral("media_url")).toString() : secure;
}

QString TimelineModelPrivate::pictureLink(const QVariantMap& tweet)
{
    // The first expanded link whose type Twitter::imageTypeSupported() accepts; an empty string
    // when no link qualifies.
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
    // Every connection is kept in connections, so that all of them can be dropped together.
    Q_Q(TimelineModel);
    // Every page of the client counts, not only the model's own: a page that another query
    // stored (the catch-up after a reconnection above all) may fill the timeline between
    // shown rows.
    connections << QObject::connect(c, &Twitter::timelineUpdated, q,
        [this](TimelineType::TimelineType resultType, const QVariantList& data, int queryId) {
            onTimeline(resultType, data, queryId);
        });
    connections << QObject::connect(
        c, &Twitter::favoritesUpdated, q, [this](const QVariantList& data, int queryId) {
            onTimeline(TimelineType::Favorites, data, queryId);
        });
    connections << QObject::connect(c, &Twitter::listCompleted, q,
        [this](ListType::ListType, const QVariantList& data, int queryId) {
            // A list page is handed on only to a list model, under the model's own type;
            // onTimeline() then keeps it only when it is one of the model's own queries, because
            // sameTimeline() is false for any list.
            if (!listId.isEmpty())
                onTimeline(type, data, queryId);
        });
    connections << QObject::connect(c, &Twitter::streamObject, q,
        [this](StreamObjectType::StreamObjectType type, const QVariantList& data) {
            onStreamObject(type, data);
        });
    // Favouriting and unfavouriting answer with the tweets in their new state, which are merged
    // into the matching rows.
    auto update = [this](const QVariantList& data, int) {
        for (const QVariant& tweet : data)
            updateTweet(tweet.toMap());
    };
    connections << QObject::connect(c, &Twitter::favoriteCreated, q, update);
    connections << QObject::connect(c, &Twitter::favoriteDestroyed, q, update);
    connections << QObject::connect(c, &Twitter::statusRetweeted, q,
        [this](const QVariantList& data, const QMap<QString, QString>&, int) {
            for (const QVariant& retweet : data) {
                // The answer is the new retweet: the original it wraps is marked as retweeted and
                // merged into the rows that show it.
                QVariantMap original = retweet.toMap().value(kRetweeted).toMap();
                if (idOf(original).isEmpty())
                    continue;
                original.insert(QStringLiteral("retweeted"), true);
                updateTweet(original);
            }
        });
    connections << QObject::connect(c, &Twitter::statusDeleted, q,
        [this](const QMap<QString, QString>& args, int) { tweetDeleted(args.value(kId)); });
    // A posted tweet is answered without the tweet: the next page brings it.
    connections << QObject::connect(
        c, &Twitter::statusWritten, q, [this](int) { q_func()->refresh(); });
}

QMap<QString, QString> TimelineModelPrivate::arguments() const
{
    // A list id wins over a screen name; with neither, the request reads the account's own
    // timeline of the model's type.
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
    // Keys of extra override the ones from arguments(), such as a "max_id" for an older page.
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
    // A query that could not be started adds nothing: no older page is recorded and the loading
    // state stays as it was.
    if (!addPending(code, queryId))
        return false;
    // The max_id asked for is kept so that onTimeline() can tell whether the older page reached
    // any further down.
    if (older)
        olderPages.insert(queryId, extra.value(QStringLiteral("max_id")));
    setLoading();
    return true;
}

int TimelineModelPrivate::rowFor(const QString& id) const
{
    int row = 0;
    // Relies on the rows being ordered from the highest id down. Example: rows 30, 20, 10 and id
    // 25 give row 1, the first row not newer than it; an id older than every row gives
    // rows.size().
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
    // Every row is checked, because a tweet may be shown both as itself and as the original of one
    // or more retweets.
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
    // Reports every changed row in one call; when no row matched, the list is empty.
    rowsChanged(changed, {});
}

void TimelineModelPrivate::removeTweet(const QString& id)
{
    if (id.isEmpty())
        return;
    Q_Q(TimelineModel);
    // Walks from the end, so that removing a row does not shift the rows still to be checked.
    for (int row = rows.size() - 1; row >= 0; --row) {
        if (idOf(rows.at(row)) != id && idOf(rows.at(row).value(kRetweeted).toMap()) != id)
            continue;
        removeRowAt(row);
        // Emitted once per removed row; a retweet and its original can both go in one call.
        emit q->countChanged();
    }
}

void TimelineModelPrivate::tweetDeleted(const QString& id)
{
    if (id.isEmpty())
        return;
    // The set of recent deletions is bounded: once it holds more than DeletedIdsKept ids, the
    // oldest recorded one is forgotten. An id already there is not queued again.
    if (!deleted.contains(id)) {
        // Only a page under way when the tweet went carries it: recent ids are enough.
        deleted.insert(id);
        deletedOrder.enqueue(id);
        if (deletedOrder.size() > DeletedIdsKept)
            deleted.remove(deletedOrder.dequeue());
    }
    removeTweet(id);
}

QVariantList TimelineModelPrivate::withoutDeleted(const QVariantList& data) const
{
    if (deleted.isEmpty())
        return data;
    QVariantList kept;
    for (const QVariant& item : data) {
        const QVariantMap tweet = item.toMap();
        // A retweet of a deleted tweet is dropped with it.
        if (!deleted.contains(idOf(tweet))
            && !deleted.contains(idOf(tweet.value(kRetweeted).toMap())))
            kept << item;
    }
    return kept;
}

bool TimelineModelPrivate::sameTimeline(TimelineType::TimelineType resultType) const
{
    // The service answers the friends timeline with the home timeline, stored as such.
    auto stored = [](TimelineType::TimelineType t) {
        return t == TimelineType::FriendsTimeline ? TimelineType::HomeTimeline : t;
    };
    // A list model never shares a timeline with another query.
    return listId.isEmpty() && stored(resultType) == stored(type);
}

int TimelineModelPrivate::syncWithCache(const QString& from, const QString& to)
{
    // Returns 0 when there is nothing to read, -1 when the cache could not be read, otherwise what
    // merge() returns.
    if (!client || from.isEmpty())
        return 0;
    // The whole range, never a page of it: a count would leave out the older part of it.
    QMap<QString, QString> args = arguments();
    // Without a count the cache returns the whole range between since_id and max_id.
    args.remove(QStringLiteral("count"));
    args.insert(QStringLiteral("since_id"), from);
    if (!to.isEmpty())
        args.insert(QStringLiteral("max_id"), to);
    QVariantList cached;
    // CacheOnly with no query id: the read is answered at once from the cache and starts no
    // network query.
    const Twitter::ReturnCode code = type == TimelineType::Favorites
        ? client->retrieveFavorites(&cached, nullptr, args, Twitter::CacheOnly)
        : client->retrieveTimelineResources(&cached, nullptr, type, args, Twitter::CacheOnly);
    if (code != Twitter::Ok)
        return -1;
    return merge(withoutDeleted(cached));
}

int TimelineModelPrivate::syncWithPage(const QVariantList& data, bool own, bool older)
{
    QString oldest;
    // Picks the oldest id of the page by Twitter::compareIds(); entries without an id are skipped.
    for (const QVariant& item : data) {
        const QString id = idOf(item.toMap());
        if (!id.isEmpty() && (oldest.isEmpty() || Twitter::compareIds(id, oldest) < 0))
            oldest = id;
    }
    if (oldest.isEmpty() || rows.isEmpty())
        return syncWithCache(oldest);
    const QString bottom = idOf(rows.last());
    // The rows are a run of the cached timeline: above the last row the page can only
    // add, between rows and at the top, what the cache holds from its oldest tweet up. An
    // older page continues the run downwards; a page of another query does not extend it.
    if (older)
        return syncWithCache(oldest, bottom);
    // Example with rows 50 down to 30: a foreign page whose oldest tweet is 20 reads only from 30
    // up, while a page of the model's own whose oldest is 40 reads from 40 up.
    if (!own && Twitter::compareIds(oldest, bottom) < 0)
        return syncWithCache(bottom);
    return syncWithCache(oldest);
}

void TimelineModelPrivate::onTimeline(
    TimelineType::TimelineType resultType, const QVariantList& data, int queryId)
{
    // A page is the model's own only while its query id is still pending; removing it here means
    // it counts only once.
    const bool own = pending.remove(queryId);
    // A foreign page of another timeline (or any foreign page, for a list model) is ignored.
    if (!own && !sameTimeline(resultType))
        return;
    const bool older = own && olderPages.contains(queryId);
    // take() also drops the record of an older page, whether or not this page was an older one.
    const QString asked = olderPages.take(queryId);
    // List timelines are not kept as timelines by the cache, and a client without a cache
    // keeps nothing: then the model's own page is what there is. A page of another query
    // then says nothing about this timeline (it may be another user's).
    if (!listId.isEmpty() || (syncWithPage(data, own, older) < 0 && own))
        merge(withoutDeleted(data));
    if (older) {
        // The service has no older tweets once a page brings none below the one it was
        // asked for (rows may have come meanwhile: the last row is no measure).
        bool olderSeen = false;
        // Example: asked for max_id 30, a page holding only tweet 30 leaves olderSeen false and
        // marks the end; a page holding 29 keeps fetchMore() going.
        for (const QVariant& item : data)
            olderSeen = olderSeen || Twitter::compareIds(idOf(item.toMap()), asked) < 0;
        atEnd = !olderSeen;
    }
    setLoading();
}

void TimelineModelPrivate::dropQuery(int queryId)
{
    // Forgets a failed older page, so canFetchMore() may ask again.
    olderPages.remove(queryId);
}

void TimelineModelPrivate::onStreamObject(
    StreamObjectType::StreamObjectType object, const QVariantList& data)
{
    // value(0) gives an empty map when data is empty, so every branch below then sees no id.
    const QVariantMap map = data.value(0).toMap();
    switch (object) {
    case StreamObjectType::Tweet:
    case StreamObjectType::Mention:
        // The stream adds to the account's own timelines, never to a list; deletions and
        // favourites below touch the rows of every timeline.
        if (!listId.isEmpty() || !streamFeeds(type, object))
            return;
        // The cache decides what the timeline holds (a retweet of a shown tweet marks that
        // tweet instead of adding a row); read what it holds from the tweet up, within the
        // rows shown.
        if (object == StreamObjectType::Tweet) {
            QString from = idOf(map);
            // Example with rows 50 down to 30: a stream tweet 60 reads from 60 up; a tweet 20
            // reads from 30 up, so no rows below the shown ones are added.
            if (!rows.isEmpty() && Twitter::compareIds(from, idOf(rows.last())) < 0)
                from = idOf(rows.last());
            syncWithCache(from);
        } else {
            // A mention is merged as it comes rather than read from the cache.
            merge(withoutDeleted({ QVariant(map) }));
        }
        return;
    case StreamObjectType::DeletedTweet:
        // The deletion carries the id string nested under "delete" and "status"; a missing one is
        // ignored by tweetDeleted().
        tweetDeleted(map.value(QStringLiteral("delete"))
                         .toMap()
                         .value(QStringLiteral("status"))
                         .toMap()
                         .value(kIdStr)
                         .toString());
        return;
    case StreamObjectType::Favorite:
    case StreamObjectType::Unfavorite: {
        QVariantMap tweet = map.value(QStringLiteral("target_object")).toMap();
        // The target of an unfavourite may still say favourited, so the flag is set to false
        // before merging.
        if (object == StreamObjectType::Unfavorite)
            tweet.insert(QStringLiteral("favorited"), false);
        updateTweet(tweet);
        return;
    }
    // These objects do not change the tweets of a timeline.
    case StreamObjectType::Friends:
    case StreamObjectType::DirectMessage:
    case StreamObjectType::DeletedDirectMessage:
    case StreamObjectType::Follow:
    case StreamObjectType::Reserved:
    case StreamObjectType::Limit:
    case StreamObjectType::StallWarning:
    case StreamObjectType::Disconnect:
        return;
    }
}

namespace {
    // What the roles of one row read: the row's tweet, the tweet it shows and that one's author.
    struct TweetRow {
        // Built for each data() call; shown and author are copies, tweet refers to the row itself.
        TweetRow(const TimelineModelPrivate* model, const QVariantMap& row)
            : d(model)
            , tweet(row)
            , shown(TimelineModelPrivate::shown(row))
            , author(shown.value(kUser).toMap())
        {
        }
        const TimelineModelPrivate* d;
        // A reference into rows: a TweetRow must not outlive the call that made it, or any change
        // to rows.
        const QVariantMap& tweet;
        const QVariantMap shown;
        const QVariantMap author;
    };

    QVariant shownText(const TweetRow& row)
    {
        return row.shown.value(QStringLiteral("text")).toString();
    }

    QVariantMap quotedOf(const TweetRow& row)
    {
        return row.shown.value(QStringLiteral("quoted_status")).toMap();
    }

    // The address of the mp4 variant with the highest bitrate; empty for a photo.
    QString bestVideo(const QVariantMap& medium)
    {
        QString best;
        // Starting below zero, a variant without a bitrate (read as 0) is still taken; on equal
        // bitrates the first one stays.
        qlonglong bestRate = -1;
        const QVariantList variants = medium.value(QStringLiteral("video_info"))
                                          .toMap()
                                          .value(QStringLiteral("variants"))
                                          .toList();
        for (const QVariant& item : variants) {
            const QVariantMap variant = item.toMap();
            // Only mp4 variants count; other content types are skipped.
            if (variant.value(QStringLiteral("content_type")).toString()
                != QLatin1String("video/mp4"))
                continue;
            const qlonglong rate = variant.value(QStringLiteral("bitrate")).toLongLong();
            if (rate > bestRate) {
                bestRate = rate;
                best = variant.value(QStringLiteral("url")).toString();
            }
        }
        return best;
    }

    QVariant mediaOf(const TweetRow& row)
    {
        QVariantList media;
        for (const QVariant& item : TimelineModelPrivate::mediaOf(row.shown)) {
            const QVariantMap medium = item.toMap();
            // One map per medium with its type, its local picture from files, its best video and
            // its alternative text.
            media << QVariantMap {
                { QStringLiteral("type"), medium.value(QStringLiteral("type")) },
                { QStringLiteral("picture"),
                    row.d->files.mediaPicture(TimelineModelPrivate::pictureOf(medium),
                        medium.value(QStringLiteral("id_str")).toString()) },
                { QStringLiteral("video"), bestVideo(medium) },
                { QStringLiteral("altText"),
                    medium.value(QStringLiteral("ext_alt_text")).toString() },
            };
        }
        return media;
    }

    // The roles, in the order of TimelineModel::Roles; data() and roleNames() read them.
    constexpr ModelRole<TweetRow> kRoles[] = {
        { Qt::DisplayRole, "display", &shownText },
        { TimelineModel::IdRole, "id",
            [](const TweetRow& row) -> QVariant { return TimelineModelPrivate::idOf(row.tweet); } },
        { TimelineModel::TextRole, "text", &shownText },
        { TimelineModel::CreatedAtRole, "createdAt",
            [](const TweetRow& row) -> QVariant {
                // A date that does not parse gives a null value rather than an invalid QDateTime.
                const QDateTime time = CacheValues::parseServiceDate(
                    row.shown.value(QStringLiteral("created_at")).toString());
                return time.isValid() ? QVariant(time) : QVariant();
            } },
        { TimelineModel::AuthorNameRole, "authorName",
            [](const TweetRow& row) -> QVariant {
                return row.author.value(QStringLiteral("name")).toString();
            } },
        { TimelineModel::ScreenNameRole, "screenName",
            [](const TweetRow& row) -> QVariant {
                return row.author.value(QStringLiteral("screen_name")).toString();
            } },
        { TimelineModel::AvatarRole, "avatar",
            [](const TweetRow& row) -> QVariant { return row.d->files.avatar(row.author); } },
        { TimelineModel::RetweetedByRole, "retweetedBy",
            [](const TweetRow& row) -> QVariant {
                // Empty for a tweet that is not a retweet; otherwise the name of the user who
                // retweeted.
                return row.shown == row.tweet
                    ? QString()
                    : row.tweet.value(kUser).toMap().value(QStringLiteral("name")).toString();
            } },
        { TimelineModel::FavoritedRole, "favorited",
            [](const TweetRow& row) -> QVariant {
                return row.shown.value(QStringLiteral("favorited")).toBool();
            } },
        { TimelineModel::RetweetedRole, "retweeted",
            [](const TweetRow& row) -> QVariant {
                return row.shown.value(QStringLiteral("retweeted")).toBool();
            } },
        { TimelineModel::PictureRole, "picture",
            [](const TweetRow& row) -> QVariant {
                // Looks up the first supported image link of the shown tweet in files.
                return row.d->files.picture(TimelineModelPrivate::pictureLink(row.shown));
            } },
        { TimelineModel::TweetRole, "tweet",
            [](const TweetRow& row) -> QVariant { return row.tweet; } },
        { TimelineModel::QuotedAuthorRole, "quotedAuthor",
            [](const TweetRow& row) -> QVariant {
                return quotedOf(row).value(kUser).toMap().value(QStringLiteral("name")).toString();
            } },
        { TimelineModel::QuotedTextRole, "quotedText",
            [](const TweetRow& row) -> QVariant {
                return quotedOf(row).value(QStringLiteral("text")).toString();
            } },
        { TimelineModel::MediaRole, "media", &mediaOf },
    };
    // Fails the build when kRoles does not have one entry for each role from IdRole on, in order.
    static_assert(coversRolesFrom(kRoles, TimelineModel::IdRole),
        "one row per role of TimelineModel::Roles, in their order");
} // namespace

TimelineModel::TimelineModel(QObject* parent)
    : ClientListModel(*new TimelineModelPrivate(this), parent)
{
    Q_D(TimelineModel);
    // When an avatar arrives, only the rows whose shown author has that screen name report a
    // change, and only of AvatarRole.
    connect(&d->files, &AvatarFiles::avatarArrived, this, [d](const QString& screenName) {
        d->rowsChanged(d->rowsWhere([&screenName](const QVariantMap& tweet) {
            const QVariantMap user = TimelineModelPrivate::shown(tweet).value(kUser).toMap();
            return user.value(QStringLiteral("screen_name")).toString() == screenName;
        }),
            { AvatarRole });
    });
    // A picture may be a linked image, a medium or both: each use is reported under its own role,
    // in two passes.
    connect(&d->files, &AvatarFiles::pictureArrived, this, [d](const QString& link) {
        d->rowsChanged(d->rowsWhere([&link](const QVariantMap& tweet) {
            return TimelineModelPrivate::pictureLink(TimelineModelPrivate::shown(tweet)) == link;
        }),
            { PictureRole });
        d->rowsChanged(d->rowsWhere([&link](const QVariantMap& tweet) {
            for (const QVariant& medium :
                TimelineModelPrivate::mediaOf(TimelineModelPrivate::shown(tweet))) {
                if (TimelineModelPrivate::pictureOf(medium.toMap()) == link)
                    return true;
            }
            return false;
        }),
            { MediaRole });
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
    // The reload is scheduled rather than run now, so setting several properties in a row reloads
    // once.
    d->scheduleReload();
}

QVariant TimelineModel::data(const QModelIndex& index, int role) const
{
    // Only valid indexes of this flat list are answered; any other gives a null value.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    Q_D(const TimelineModel);
    // roleValueOf() picks the entry of kRoles for role and applies it to the row.
    return roleValueOf(kRoles, role, TweetRow(d, d->rows.at(index.row())));
}

QHash<int, QByteArray> TimelineModel::roleNames() const
{
    return roleNamesOf(kRoles);
}

bool TimelineModel::canFetchMore(const QModelIndex& parent) const
{
    Q_D(const TimelineModel);
    // One older page at a time: no fetch while an older page is pending, while a reload waits,
    // after the end was reached, or before any row exists.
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
    // A request that cannot start marks the end, so views stop calling fetchMore().
    if (!d->request({ { QStringLiteral("max_id"), last } }, &cached, true)) {
        d->atEnd = true;
        return;
    }
    // Views call fetchMore() while they handle a change of the model: the cached rows are
    // inserted once that change is over, never inside it.
    QMetaObject::invokeMethod(
        this, [d, cached] { d->merge(d->withoutDeleted(cached)); }, Qt::QueuedConnection);
}

void TimelineModel::reload()
{
    Q_D(TimelineModel);
    // Pending queries and older pages of the previous timeline are forgotten, so their answers no
    // longer count as the model's own.
    d->reloadScheduled = false;
    d->pending.clear();
    d->olderPages.clear();
    d->atEnd = false;
    QVariantList cached;
    d->beginReset();
    // The request runs between beginReset() and endReset(), so the cached rows it returns become
    // the new rows in the same reset.
    const bool started = d->request({}, &cached, false);
    d->endReset(cached);
    // A request that did not start added no query; setLoading() still runs so the loading state
    // reflects the reset.
    if (!started)
        d->setLoading();
}

void TimelineModel::refresh()
{
    Q_D(TimelineModel);
    // With a reload waiting, nothing is done since the reload will fetch everything; with no rows,
    // a full reload stands in for a refresh.
    if (d->reloadScheduled || d->rows.isEmpty()) {
        if (!d->reloadScheduled)
            reload();
        return;
    }
    // Only tweets newer than the first row are asked for, and without cached rows: they arrive
    // through onTimeline().
    d->request({ { QStringLiteral("since_id"), TimelineModelPrivate::idOf(d->rows.first()) } },
        nullptr, false);
}

} // namespace Tw
