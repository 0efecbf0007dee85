/*
 * Stores tweets, direct messages, their entities and their places in the cache's SQL tables, and
 * reads them back as maps shaped like the service's. updateTweet first stores any retweeted
 * original and quoted tweet. It then writes its own row through TwCachePrivate's reusable
 * statements and hands the authors to the user store and the place and entities to updatePlace and
 * updateEntities. readTweet parses one row with parseTweet; resolveReferences then attaches the
 * users, the place, the mute state and one level of retweeted and quoted tweets. Places form a
 * container chain that is written containers first and read back with a visited list and a depth
 * bound. Deleted ids are remembered in a bounded set, so a later copy of the same tweet is not
 * stored again.
 */
#include "cache/tweetstore.h"

#include "cache/cachelog.h"
#include "cache/cacheschema.h"
#include "cache/cachetransaction.h"
#include "cache/cachevalues.h"
#include "cache/twcache_p.h"
#include "foundation/serviceid.h"

#include <QtCore/QSet>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

namespace Tw {

using namespace CacheValues;

namespace {
    // Keys of the service's tweet maps; kQuotedId with "_str" appended names the string form of
    // the quoted id.
    const QString kId = QStringLiteral("id");
    const QString kIdStr = QStringLiteral("id_str");
    const QString kUser = QStringLiteral("user");
    const QString kSender = QStringLiteral("sender");
    const QString kRecipient = QStringLiteral("recipient");
    const QString kPlace = QStringLiteral("place");
    const QString kScreenName = QStringLiteral("screen_name");
    const QString kText = QStringLiteral("text");
    const QString kEntities = QStringLiteral("entities");
    const QString kIndices = QStringLiteral("indices");
    const QString kMediaType = QStringLiteral("media_type");
    const QString kFullText = QStringLiteral("full_text");
    const QString kQuotedId = QStringLiteral("quoted_status_id");
    const QString kQuoted = QStringLiteral("quoted_status");
    // At most this many places of one container chain are read (point of interest,
    // neighbourhood, city, region, country).
    const int kMaxPlaceLevels = 5;

    // Turns an indices list into its stored text, each element by its string form: [12, 35]
    // becomes "12,35", and a value with no elements gives an empty text. The same text is the
    // matching key in updateEntities and is split again by addEntityRow.
    QString joinIndices(const QVariant& indices)
    {
        const QVariantList list = indices.toList();
        QStringList parts;
        parts.reserve(list.size());
        for (const QVariant& index : list)
            parts << index.toString();
        return parts.join(QLatin1Char(','));
    }

    // The tweet columns that hold the service's booleans.
    bool isBooleanColumn(const QString& column)
    {
        // Computed once on first use; parseTweet reads these columns back through serviceBoolean.
        static const QStringList booleans
            = CacheSchema::columns("tweet", CacheSchema::ServiceBoolean);
        return booleans.contains(column);
    }

    // The tweet columns that may hold a list or a map ("contributors", "geo", "coordinates").
    bool isStructuredColumn(const QString& column)
    {
        // Computed once; updateTweet binds these through bindableStructure and parseTweet reads
        // them through structuredValue, so a list or map survives the round trip.
        static const QStringList structured
            = CacheSchema::columns("tweet", CacheSchema::Structured);
        return structured.contains(column);
    }

    // Older files keep a tweet's point as "x y", the two numbers of its GeoJSON object
    // ({"type":"Point","coordinates":[longitude, latitude]}); they read back as that object.
    QVariant storedCoordinates(const QVariant& value)
    {
        // Anything other than a string, such as a map from a newer row or a null, passes through
        // unchanged.
        if (value.userType() != QMetaType::QString)
            return value;
        const QStringList numbers = value.toString().split(QLatin1Char(' '));
        bool xOk = false, yOk = false;
        if (numbers.size() != 2 || (numbers.at(0).toDouble(&xOk), !xOk)
            || (numbers.at(1).toDouble(&yOk), !yOk))
            return value;
        // The parts stay strings: "139.7 35.6" becomes
        // {"type":"Point","coordinates":["139.7","35.6"]}.
        return QVariantMap { { QStringLiteral("type"), QStringLiteral("Point") },
            { QStringLiteral("coordinates"), QVariantList { numbers.at(0), numbers.at(1) } } };
    }

    // The tweet columns enciphered in a direct message's row.
    const QStringList& messageCipherColumns()
    {
        // Computed once; updateTweet enciphers these for a row with a recipient, and parseTweet
        // deciphers them when recipient_screen_name is present.
        static const QStringList list
            = CacheSchema::columns("tweet", CacheSchema::EncipheredInMessages);
        return list;
    }

    // The place columns other than the bounding box, which is read and written apart.
    const QStringList& placeColumns()
    {
        // placeSelect and updatePlace add the box columns by name after these, so readPlace finds
        // them at the end of the row.
        static const QStringList columns
            = CacheSchema::columnsWithout("place", CacheSchema::BoundingBox);
        return columns;
    }

    // The place columns, then the box's type and its four corners.
    QString placeSelect()
    {
        // The row is the place columns followed by nine box values: bb_type, then bb_c0x and
        // bb_c0y through bb_c3x and bb_c3y. readPlace relies on this order.
        QString sql = QLatin1String("SELECT ") + CacheValues::joined(placeColumns(), QString())
            + QLatin1String(", bb_type");
        for (int i = 0; i < 4; ++i)
            sql += QStringLiteral(", bb_c%1x, bb_c%1y").arg(i);
        return sql + QLatin1String(" FROM place WHERE id = :id");
    }
} // namespace

// Every tweet column in schema order, built once. updateTweet, parseTweet and the SELECT in
// readTweet all index by this order.
const QStringList& TweetStore::columns()
{
    static const QStringList list = CacheSchema::columns("tweet");
    return list;
}

// The entity columns. getEntities selects them all, and addEntityRow and insertEntity count on
// tweetid, type and indices coming first, in that order.
const QStringList& TweetStore::entityColumns()
{
    static const QStringList list = CacheSchema::columns("entities");
    return list;
}

// The kinds that are read and written: an incoming kind outside these four is never inserted, and
// emptyEntities gives each of them an empty list.
const QStringList& TweetStore::entityKinds()
{
    static const QStringList list { QStringLiteral("media"), QStringLiteral("urls"),
        QStringLiteral("user_mentions"), QStringLiteral("hashtags") };
    return list;
}

QString TweetStore::storeQuoted(const QVariantMap& tweet)
{
    // The quoted tweet is a record of its own, like a retweet's original; a tweet quoting
    // itself refers to nothing, so that no read follows a cycle.
    QString quotedId = tweet.value(kQuotedId + QLatin1String("_str")).toString();
    // Without quoted_status_id_str the numeric quoted_status_id is used; the embedded tweet's own
    // id is the last resort below.
    if (quotedId.isEmpty())
        quotedId = tweet.value(kQuotedId).toString();
    const QVariantMap quoted = tweet.value(kQuoted).toMap();
    if (!ServiceId::of(quoted).isEmpty()) {
        if (quotedId.isEmpty())
            quotedId = ServiceId::of(quoted);
        // The embedded tweet is stored only when it is the one the id names, is not the quoting
        // tweet itself and was not deleted. Its result is not checked, and it is stored with its
        // users.
        if (ServiceId::of(quoted) == quotedId && quotedId != ServiceId::of(tweet)
            && !isDeleted(quotedId))
            updateTweet(quoted, false);
    }
    // A self-quote yields an empty id: tweet "10" quoting "10" returns "", so no quoted tweet is
    // named by storeQuoted.
    return quotedId == ServiceId::of(tweet) ? QString() : quotedId;
}

TwCache::UpdateResult TweetStore::updateTweet(const QVariantMap& tweet, bool skipUsers)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    // A closed cache stores nothing and reports UpdateFailed before any lookup.
    if (!d->isOpen())
        return TwCache::UpdateFailed;
    // A tweet removed by deleteTweet, while its id is still remembered, is ignored, so a late copy
    // from the service does not bring it back.
    if (isDeleted(ServiceId::of(tweet))) {
        TWCACHE_DEBUG(
            logger, "updateTweet", QStringLiteral("deleted: %1").arg(ServiceId::of(tweet)));
        return TwCache::NotModified;
    }
    // The transaction object lives until return, so the recursive writes of the original, the
    // quoted tweet, the users, the place and the entities all happen within its scope.
    CacheTransaction transaction(d);

    QString retweetId;
    auto retweeted = tweet.constFind(QStringLiteral("retweeted_status"));
    if (retweeted != tweet.constEnd()) {
        // A null member (as the service may send) names no tweet and stores nothing; a
        // tweet naming itself is not stored as its own retweet, which no read could end.
        // A deleted original is not referred to, as deleteTweet() left its retweets.
        const QVariantMap original = retweeted->toMap();
        if (!ServiceId::of(original).isEmpty() && ServiceId::of(original) != ServiceId::of(tweet)
            && !isDeleted(ServiceId::of(original))) {
            // The original is written before this row, with its users; its result does not change
            // this tweet's result.
            updateTweet(original, false);
            retweetId = ServiceId::of(original);
        }
    }

    bool ok = false;
    // This lookup only decides between the INSERT and the UPDATE below.
    QSqlQuery* select = d->statement(QStringLiteral("SELECT id FROM tweet WHERE id = :id"), &ok);
    if (!ok) {
        d->fail(logger, "updateTweet", *select);
        return TwCache::UpdateFailed;
    }

    QString id;
    // id_str is preferred because it holds the id as text; a differing numeric id is only logged.
    if (tweet.contains(kIdStr)) {
        id = tweet.value(kIdStr).toString();
        const QString idText = tweet.value(kId).toString();
        if (idText != id)
            TWCACHE_WARNING(
                logger, "updateTweet", QStringLiteral("id != id_str: %1, %2").arg(idText, id));
    } else {
        id = tweet.value(kId).toString();
        TWCACHE_WARNING(logger, "updateTweet", QStringLiteral("No id_str, using: %1").arg(id));
    }

    // A tweet names its author under "user" and a direct message under "sender". A map whose
    // recipient has a screen name is treated as a direct message.
    const QVariantMap author
        = tweet.contains(kUser) ? tweet.value(kUser).toMap() : tweet.value(kSender).toMap();
    const QVariantMap recipient = tweet.value(kRecipient).toMap();
    const QVariantMap place = tweet.value(kPlace).toMap();
    // Must run before the column loop, which writes the returned id into quoted_status_id.
    const QString quotedId = storeQuoted(tweet);
    QString currentUserRetweetId;
    auto current = tweet.constFind(QStringLiteral("current_user_retweet"));
    if (current != tweet.constEnd()) {
        currentUserRetweetId = ServiceId::of(current->toMap());
    }
    const bool directMessage = recipient.contains(kScreenName);

    select->bindValue(QStringLiteral(":id"), id);
    // A failed exec counts as a missing row, so the write below becomes an INSERT.
    const bool exists = select->exec() && select->next();
    select->finish();

    // Columns in tweet-column order, each with the value it takes from the map.
    QStringList written;
    QVariantList values;
    written.reserve(22);
    values.reserve(22);
    const QStringList& all = columns();
    // Computed once, like the static column list, so twins.at(i) is the strTwins entry for column
    // i; it is handed to columnValue together with the column.
    static const QStringList twins = strTwins(all);
    // The branches are tried in order, so a column with a special rule never reaches the generic
    // columnValue lookup. A column whose value the map lacks is left out of the statement and, on
    // an update, keeps its stored value.
    for (int i = 0; i < all.size(); ++i) {
        const QString& column = all.at(i);
        QVariant value;
        bool write = false;
        if (column == kId) {
            value = id;
            write = true;
        } else if (column == QLatin1String("sender_screen_name") && author.contains(kScreenName)) {
            value = author.value(kScreenName);
            write = true;
        } else if (column == kText && !directMessage && tweet.contains(kFullText)) {
            // The whole text, where the tweet came in its extended form.
            value = tweet.value(kFullText);
            write = true;
        } else if (column == kQuotedId && present(quotedId)) {
            value = quotedId;
            write = true;
        } else if (column == QLatin1String("retweet_id") && present(retweetId)) {
            value = retweetId;
            write = true;
        } else if (column == QLatin1String("place_id") && place.contains(kId)) {
            value = ServiceId::of(place);
            write = true;
        } else if (column == QLatin1String("current_user_retweet_id")) {
            value
                = currentUserRetweetId.isNull() ? QString(QLatin1String("")) : currentUserRetweetId;
            write = true;
        } else if (column == QLatin1String("modified_date")) {
            // Always written, stamping the row with the day it was last stored.
            value = todayJulianDay();
            write = true;
        } else if (directMessage && messageCipherColumns().contains(column)) {
            if (tweet.contains(column)) {
                value = d->encryptString(tweet.value(column).toString());
                write = true;
            }
        } else if (columnValue(tweet, column, twins.at(i), &value)) {
            value = isStructuredColumn(column) ? bindableStructure(value) : bindable(value);
            write = true;
        }
        if (write) {
            written << column;
            values << value;
        }
    }

    // An existing row is updated by id with only the columns gathered above; a new row is inserted
    // with them.
    const QString sql = exists ? updateByIdSql("tweet", written) : insertSql("tweet", written);
    TWCACHE_DEBUG(logger, "updateTweet", sql);
    if (!d->writeRow(logger, "updateTweet", sql, written, values, exists ? &id : nullptr))
        return TwCache::UpdateFailed;
    TwCache::UpdateResult result = exists ? TwCache::Updated : TwCache::Inserted;

    // Users are written only when the tweet carries created_at, which dates the user record;
    // skipUsers leaves both the author and the recipient untouched.
    if (!skipUsers) {
        const QString createdAt = tweet.value(QStringLiteral("created_at")).toString();
        const bool dated = tweet.contains(QStringLiteral("created_at"));
        const QDateTime time = parseServiceDate(createdAt);
        if (dated && author.contains(kScreenName)
            && d->users.updateUser(author, time) == TwCache::UpdateFailed)
            result = TwCache::UpdateFailed;
        if (dated && recipient.contains(kScreenName)
            && d->users.updateUser(recipient, time) == TwCache::UpdateFailed)
            result = TwCache::UpdateFailed;
    }
    // The place is written even when skipUsers is set. A failure of either user or of the place
    // turns an otherwise successful Inserted or Updated into UpdateFailed.
    if (place.contains(kId) && updatePlace(place) == TwCache::UpdateFailed)
        result = TwCache::UpdateFailed;
    auto entities = tweet.constFind(kEntities);
    // Entities are added without touching the result, since updateEntities reports nothing.
    if (entities != tweet.constEnd())
        updateEntities(id, entities->toMap());
    if (result == TwCache::UpdateFailed)
        TWCACHE_WARNING(logger, "updateTweet", d->lastError);
    return result;
}

// Adds the entity items not yet stored for the tweet; rows already stored are never changed or
// removed.
void TweetStore::updateEntities(const QString& tweetId, const QVariantMap& entities)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    bool ok = false;
    QSqlQuery* query
        = d->execute(QStringLiteral("SELECT type, indices FROM entities WHERE tweetid = :tweetid"),
            QStringLiteral(":tweetid"), tweetId, &ok);
    if (!ok) {
        d->fail(logger, "updateEntities", *query);
        return;
    }
    // Keys are the kind, a newline and the stored indices text, such as "urls\n12,35". Only kinds
    // present in the incoming map are collected, since only those are compared.
    QSet<QString> stored;
    while (query->next()) {
        const QString kind = query->value(0).toString();
        if (entities.contains(kind))
            stored.insert(kind + QLatin1Char('\n') + query->value(1).toString());
    }
    query->finish();

    const QStringList& kinds = entityKinds();
    for (const QString& kind : kinds) {
        const QVariantList items = entities.value(kind).toList();
        for (const QVariant& item : items) {
            const QVariantMap map = item.toMap();
            // An item that matches a stored row by kind and indices is taken as the same entity
            // and skipped.
            if (stored.contains(kind + QLatin1Char('\n') + joinIndices(map.value(kIndices))))
                continue;
            // A failed insert is logged by insertEntity, and the remaining items are still tried.
            insertEntity(tweetId, kind, map);
        }
    }
}

// Builds the INSERT from the columns the item actually carries, so each distinct set of keys
// prepares its own reusable statement.
bool TweetStore::insertEntity(const QString& tweetId, const QString& kind, const QVariantMap& item)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    QString names = QStringLiteral("INSERT INTO entities (tweetid, type");
    QString placeholders = QStringLiteral(") VALUES (:tweetid, :type");
    QStringList bound;
    QVariantList values;
    const QStringList& all = entityColumns();
    // Starts at 2 because tweetid and type are bound on their own from the arguments.
    for (int i = 2; i < all.size(); ++i) {
        const QString& column = all.at(i);
        QVariant value;
        // media_type is always bound, from the item's "type" whether or not it has one; other
        // columns are skipped when the item lacks them.
        if (column == kMediaType)
            value = item.value(QStringLiteral("type")).toString();
        else if (!item.contains(column))
            continue;
        else if (column == kIndices)
            value = joinIndices(item.value(column));
        else
            value = item.value(column).toString();
        names += QLatin1String(", ") + column;
        placeholders += QLatin1String(", :") + column;
        bound << column;
        values << value;
    }
    const QString sql = names + placeholders + QLatin1String(")");
    TWCACHE_DEBUG(logger, "insertEntity", sql);
    bool ok = false;
    QSqlQuery* query = d->statement(sql, &ok);
    if (ok) {
        query->bindValue(QStringLiteral(":tweetid"), tweetId);
        query->bindValue(QStringLiteral(":type"), kind);
        for (int i = 0; i < bound.size(); ++i)
            query->bindValue(QLatin1Char(':') + bound.at(i), values.at(i));
        ok = query->exec();
    }
    // When prepare failed, query still holds the error for fail() to record.
    if (!ok) {
        d->fail(logger, "insertEntity", *query);
        return false;
    }
    return true;
}

// Reads the tweet with its retweeted original; withQuoted keeps its default.
bool TweetStore::getTweet(const QString& id, QVariantMap* tweet, bool full, bool withEntities)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    return readTweet(id, tweet, full, withEntities, true);
}

bool TweetStore::readTweet(const QString& id, QVariantMap* tweet, bool full, bool withEntities,
    bool withRetweeted, bool withQuoted)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    // A null target succeeds without touching the database, even while the cache is closed.
    if (!tweet)
        return true;
    if (!d->isOpen())
        return false;
    // Built once from columns(), so parseTweet finds column i at position i of the row.
    static const QString sql = QLatin1String("SELECT ") + joined(columns(), QString())
        + QLatin1String(" FROM tweet WHERE id = :id");
    TWCACHE_DEBUG(logger, "getTweet", sql);
    bool ok = false;
    QSqlQuery* query = d->execute(sql, QStringLiteral(":id"), id, &ok);
    if (!ok) {
        // The failure is recorded but not logged as a warning.
        d->fail(logger, "getTweet", *query, false);
        return false;
    }
    // An unknown id is not an error: the result is true and the map is left as it was.
    if (!query->next()) {
        query->finish();
        return true;
    }
    parseTweet(*query, tweet, full);
    // The row is parsed and the statement finished before resolveReferences, because a nested
    // readTweet runs this same reusable statement again.
    query->finish();
    resolveReferences(tweet, full, withRetweeted, withQuoted);
    if (withEntities) {
        // getEntities returns all four kinds, possibly empty, unless its query failed, so
        // "entities" is missing only after a failure.
        const QVariantMap entities = getEntities(id);
        if (!entities.isEmpty())
            tweet->insert(kEntities, entities);
    }
    return true;
}

// offset is the position of the tweet's first column in the query's row.
void TweetStore::parseTweet(const QSqlQuery& query, QVariantMap* tweet, bool /*full*/, int offset)
{
    const QStringList& all = columns();
    for (int i = 0; i < all.size(); ++i) {
        const QString& column = all.at(i);
        const QVariant stored = query.value(offset + i);
        if (isBooleanColumn(column))
            tweet->insert(column, serviceBoolean(stored));
        else if (isStructuredColumn(column))
            tweet->insert(column, structuredValue(stored));
        else
            tweet->insert(column, serviceValue(stored));
    }
    // Older "x y" text becomes a GeoJSON point; maps from newer rows pass through unchanged.
    auto coordinates = tweet->find(QStringLiteral("coordinates"));
    if (coordinates != tweet->end())
        *coordinates = storedCoordinates(*coordinates);
    // A direct message keeps its text enciphered.
    if (present(tweet->value(QStringLiteral("recipient_screen_name")).toString())) {
        // The raw stored bytes are deciphered, not the value that serviceValue already put into
        // the map.
        for (const QString& column : messageCipherColumns())
            tweet->insert(
                column, d->decryptBlob(query.value(offset + all.indexOf(column)).toByteArray()));
    }
    static const QStringList idKeys { kId, QStringLiteral("in_reply_to_status_id"),
        QStringLiteral("in_reply_to_user_id"), kQuotedId };
    // addIdTwins adds the service's string form beside each of these id keys, as it does for "id"
    // in addEntityRow.
    addIdTwins(tweet, idKeys);
    // The text column holds the whole text where it was known; rows written before the range
    // was kept show all of theirs.
    const QString text = tweet->value(kText).toString();
    // full_text always mirrors text, whichever form the tweet was stored from.
    tweet->insert(kFullText, text);
    static const QString range = QStringLiteral("display_text_range");
    // Without a stored two-element range, one spanning the whole text is made, counted in code
    // points. "hi" followed by one emoji is four UTF-16 units, one of them a low surrogate, so the
    // range is ["0","3"].
    if (tweet->value(range).toList().size() != 2) {
        int points = text.size();
        for (const QChar c : text)
            points -= c.isLowSurrogate() ? 1 : 0;
        tweet->insert(range, QVariantList { QStringLiteral("0"), QString::number(points) });
    }
}

void TweetStore::resolveReferences(
    QVariantMap* tweet, bool full, bool withRetweeted, bool withQuoted)
{
    // Tweets of muted authors are kept; views decide whether to hide them.
    if (!present(tweet->value(QStringLiteral("recipient_screen_name")).toString()))
        tweet->insert(QStringLiteral("muted"),
            d->mutes.isMuted(tweet->value(QStringLiteral("sender_screen_name")).toString()));
    // Only with full are the author and, for a direct message, the recipient read from the user
    // store.
    if (full) {
        const QString sender = tweet->value(QStringLiteral("sender_screen_name")).toString();
        QVariantMap author;
        if (present(sender) && d->users.getUser(sender, &author, false))
            tweet->insert(kUser, author);
        const QString recipientName
            = tweet->value(QStringLiteral("recipient_screen_name")).toString();
        QVariantMap recipient;
        // Recipient and sender are attached only when the recipient is found; sender is then the
        // author map from above, which is empty if the author was not found.
        if (present(recipientName) && d->users.getUser(recipientName, &recipient, false)) {
            tweet->insert(kRecipient, recipient);
            tweet->insert(kSender, author);
            // Without a stored user the row's own names stay; an empty value would lose them.
            if (!recipient.isEmpty()) {
                tweet->insert(QStringLiteral("recipient_id"), recipient.value(kId));
                tweet->insert(
                    QStringLiteral("recipient_screen_name"), recipient.value(kScreenName));
            }
            if (!author.isEmpty()) {
                tweet->insert(QStringLiteral("sender_id"), author.value(kId));
                tweet->insert(QStringLiteral("sender_screen_name"), author.value(kScreenName));
            }
            static const QStringList idKeys { QStringLiteral("sender_id"),
                QStringLiteral("recipient_id") };
            addIdTwins(tweet, idKeys);
        }
    }
    // A place is attached only when it is read back non-empty, since getPlace also succeeds for an
    // unknown id.
    const QString placeId = tweet->value(QStringLiteral("place_id")).toString();
    if (present(placeId)) {
        QVariantMap place;
        if (getPlace(placeId, &place) && !place.isEmpty())
            tweet->insert(kPlace, place);
    }
    // The retweeted tweet is followed one level only: rows that name each other (written
    // by older versions, or by two answers crossing) must not make the read endless.
    const QString retweetId = tweet->value(QStringLiteral("retweet_id")).toString();
    if (withRetweeted && present(retweetId)) {
        QVariantMap retweeted;
        // The original is read without entities and without following its own retweet_id, while
        // withQuoted is passed on.
        if (readTweet(retweetId, &retweeted, full, false, false, withQuoted))
            tweet->insert(QStringLiteral("retweeted_status"), retweeted);
    }
    // The quoted tweet (of the tweet or of its retweeted original) is read one level deep
    // as well, without its own retweeted or quoted tweet.
    const QString quotedId = tweet->value(kQuotedId).toString();
    if (withQuoted && present(quotedId)) {
        QVariantMap quoted;
        // A quoted tweet missing from the cache reads back as an empty map and is still inserted,
        // since readTweet returns true for an unknown id; the same holds for the retweeted tweet
        // above.
        if (readTweet(quotedId, &quoted, full, false, false, false))
            tweet->insert(kQuoted, quoted);
    }
    const QString currentId = tweet->value(QStringLiteral("current_user_retweet_id")).toString();
    if (present(currentId)) {
        QVariantMap current;
        // Only the id is stored, so the current user's retweet comes back as a map of just id and
        // id_str.
        current.insert(kId, currentId);
        current.insert(kIdStr, currentId);
        tweet->insert(QStringLiteral("current_user_retweet"), current);
    }
}

// Gives each of the four kinds an empty list, so a reader finds every kind even when the tweet has
// no entity rows.
QVariantMap TweetStore::emptyEntities()
{
    QVariantMap entities;
    const QStringList& kinds = entityKinds();
    for (const QString& kind : kinds)
        entities.insert(kind, QVariantList());
    return entities;
}

void TweetStore::addEntityRow(const QSqlQuery& query, int offset, QVariantMap* entities)
{
    // offset points at the "type" column; the remaining entity columns follow it.
    const QStringList& all = entityColumns();
    const QString kind = query.value(offset).toString();
    QVariantMap item;
    QVariantList indices;
    // The stored text is split back into strings: "12,35" becomes ["12","35"].
    const QStringList numbers = query.value(offset + 1).toString().split(QLatin1Char(','));
    for (const QString& number : numbers)
        indices << number;
    item.insert(kIndices, indices);
    // From index 3 come the columns after tweetid, type and indices; with offset 1, column i sits
    // at row position i. Empty values are left out of the item.
    for (int i = 3; i < all.size(); ++i) {
        const QString value = query.value(offset + i - 1).toString();
        if (!value.isEmpty())
            item.insert(all.at(i), value);
    }
    // The service's names beside the stored ones: "id_str" beside "id", "type" for the
    // stored "media_type".
    static const QStringList idKeys { kId };
    addIdTwins(&item, idKeys);
    auto mediaType = item.constFind(kMediaType);
    // The item keeps media_type and also gets it as "type", the service's key.
    if (mediaType != item.constEnd())
        item.insert(QStringLiteral("type"), *mediaType);
    // Items are appended under their kind in row order; a kind outside the four is added as a new
    // key.
    QVariantList items = entities->value(kind).toList();
    items.append(item);
    entities->insert(kind, items);
}

QVariantMap TweetStore::getEntities(const QString& tweetId)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    static const QString sql = QLatin1String("SELECT ") + joined(entityColumns(), QString())
        + QLatin1String(" FROM entities WHERE tweetid = :tweetid");
    TWCACHE_DEBUG(logger, "getEntities", sql);
    bool ok = false;
    QSqlQuery* query = d->execute(sql, QStringLiteral(":tweetid"), tweetId, &ok);
    if (!ok) {
        d->fail(logger, "getEntities", *query);
        return QVariantMap();
    }
    // Starts from all four kinds, so the result is non-empty on success and the empty map stands
    // only for a failed query.
    QVariantMap entities = emptyEntities();
    while (query->next())
        addEntityRow(*query, 1, &entities);
    query->finish();
    return entities;
}

bool TweetStore::deleteTweet(const QString& id)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    if (!d->isOpen())
        return false;
    // The id is remembered first, so later updates ignore it even when the removal below fails or
    // no such row exists.
    rememberDeleted(id);
    CacheTransaction transaction(d);
    // Removes the row, clears retweet_id and current_user_retweet_id wherever they name it, and
    // drops its timeline entries, in that order.
    static const QStringList sqls { QStringLiteral("DELETE FROM tweet WHERE id = :id"),
        QStringLiteral("UPDATE tweet SET retweet_id = \"\" WHERE retweet_id = :id"),
        QStringLiteral(
            "UPDATE tweet SET current_user_retweet_id = \"\" WHERE current_user_retweet_id = :id"),
        QStringLiteral("DELETE FROM timeline WHERE tweet_id = :id") };
    for (int i = 0; i < sqls.size(); ++i) {
        TWCACHE_DEBUG(logger, "deleteTweet", sqls.at(i));
        bool ok = false;
        QSqlQuery* query = d->execute(sqls.at(i), QStringLiteral(":id"), id, &ok);
        // Only the removal of the tweet itself decides the result; the clean-up of the
        // references is best effort.
        if (!ok && i == 0) {
            d->fail(logger, "deleteTweet", *query, false);
            return false;
        }
    }
    return true;
}

void TweetStore::rememberDeleted(const QString& id)
{
    // Empty and already remembered ids are ignored, so the queue never holds a duplicate. The set
    // gives the lookup and the queue the arrival order, so once more than DeletedIdsKept ids are
    // held, the oldest is dropped from both and may be stored again.
    if (id.isEmpty() || m_deleted.contains(id))
        return;
    m_deleted.insert(id);
    m_deletedOrder.enqueue(id);
    if (m_deletedOrder.size() > DeletedIdsKept)
        m_deleted.remove(m_deletedOrder.dequeue());
}

TwCache::UpdateResult TweetStore::updatePlace(const QVariantMap& place)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    if (!d->isOpen())
        return TwCache::UpdateFailed;
    CacheTransaction transaction(d);
    const QString id = ServiceId::of(place);
    // The containers come first: a container chain that leads back to this place stores
    // it on the way, and it is then not written a second time. A place is never its own
    // container.
    const QVariantList containers = place.value(QStringLiteral("contained_within")).toList();
    // Each container's own contained_within is followed in turn by the recursion; the containers'
    // results do not change this place's result.
    for (const QVariant& container : containers) {
        if (ServiceId::of(container.toMap()) != id)
            updatePlace(container.toMap());
    }
    bool ok = false;
    QSqlQuery* select = d->execute(
        QStringLiteral("SELECT id FROM place WHERE id = :id"), QStringLiteral(":id"), id, &ok);
    if (!ok) {
        d->fail(logger, "updatePlace", *select);
        return TwCache::UpdateFailed;
    }
    // A stored place is never rewritten: the first stored version stays and NotModified is
    // returned.
    const bool exists = select->next();
    select->finish();
    if (exists)
        return TwCache::NotModified;

    QStringList names;
    QStringList placeholders;
    QVariantList values;
    const QStringList& all = placeColumns();
    for (const QString& column : all) {
        QVariant value;
        if (column == kId) {
            // The id column is written only when the map carries "id" or "id_str".
            if (!place.contains(kId) && !place.contains(kIdStr))
                continue;
            value = id;
        } else if (column == QLatin1String("attributes")) {
            if (!place.contains(column))
                continue;
            // The whole map ("street_address", "locality", "phone"...), read back as it was.
            const QVariantMap attributes = place.value(column).toMap();
            // An empty attributes map is stored as an empty string rather than as an empty
            // structure.
            value = attributes.isEmpty() ? QVariant(QString(QLatin1String("")))
                                         : bindableStructure(attributes);
        } else if (column == QLatin1String("contained_within_id")) {
            if (!place.contains(QStringLiteral("contained_within")))
                continue;
            // A container is named by its id as every place is ("id_str" when it has one);
            // a place is never stored as its own container.
            value = containers.isEmpty() ? QString() : ServiceId::of(containers.last().toMap());
            // Only the last container is recorded; an empty list, or a last container that is this
            // place itself, stores an empty string.
            if (value.toString().isNull() || value.toString() == id)
                value = QString(QLatin1String(""));
        } else {
            if (!place.contains(column))
                continue;
            value = place.value(column).toString();
        }
        names << column;
        placeholders << QLatin1Char(':') + column;
        values << value;
    }
    auto box = place.constFind(QStringLiteral("bounding_box"));
    QVariantList ring;
    if (box != place.constEnd()) {
        const QVariantMap boxMap = box->toMap();
        ring = boxMap.value(QStringLiteral("coordinates")).toList();
        // A GeoJSON polygon nests its corners in one ring, [[[x,y],...]]; that single ring is
        // unwrapped so that ring holds the points. A flat list of points is taken as it is.
        if (ring.size() == 1
            && ring.first().toList().value(0).userType() == QMetaType::QVariantList)
            ring = ring.first().toList();
        names << QStringLiteral("bb_type");
        placeholders << QStringLiteral(":bbtype");
        values << boxMap.value(QStringLiteral("type")).toString();
        // At most four corners are kept, each as the text of its two numbers; any further point,
        // such as a closing one equal to the first, is dropped.
        for (int i = 0; i < ring.size() && i < 4; ++i) {
            const QVariantList point = ring.at(i).toList();
            names << QStringLiteral("bb_c%1x").arg(i) << QStringLiteral("bb_c%1y").arg(i);
            placeholders << QStringLiteral(":bbx%1").arg(i) << QStringLiteral(":bby%1").arg(i);
            values << point.value(0).toString() << point.value(1).toString();
        }
    }
    const QString sql = QLatin1String("INSERT INTO place (") + names.join(QLatin1String(", "))
        + QLatin1String(") VALUES (") + placeholders.join(QLatin1String(", ")) + QLatin1String(")");
    TWCACHE_DEBUG(logger, "updatePlace", sql);
    QSqlQuery* insert = d->statement(sql, &ok);
    if (ok) {
        // Each value is logged before it is bound to the placeholder built alongside its column.
        for (int i = 0; i < names.size(); ++i) {
            TWCACHE_DEBUG(logger, "updatePlace",
                names.at(i) + QLatin1String(" = ") + values.at(i).toString());
            insert->bindValue(placeholders.at(i), values.at(i));
        }
        ok = insert->exec();
    }
    // When prepare failed, insert carries the error that fail() records.
    if (!ok) {
        d->fail(logger, "updatePlace", *insert);
        return TwCache::UpdateFailed;
    }
    return TwCache::Inserted;
}

bool TweetStore::getPlace(const QString& id, QVariantMap* place)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    // Each read starts a fresh visited list, which bounds this read's container chain.
    QStringList visited;
    return readPlace(id, place, &visited);
}

bool TweetStore::readPlace(const QString& id, QVariantMap* place, QStringList* visited)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    // The id counts as visited before anything else, so the chain limit counts every place
    // attempted, found or not.
    visited->append(id);
    if (!place)
        return true;
    if (!d->isOpen())
        return false;
    static const QString sql = placeSelect();
    TWCACHE_DEBUG(logger, "getPlace", sql);
    bool ok = false;
    QSqlQuery* query = d->execute(sql, QStringLiteral(":id"), id, &ok);
    if (!ok) {
        d->fail(logger, "getPlace", *query);
        return false;
    }
    if (!query->next()) {
        query->finish();
        return true;
    }
    const QStringList& all = placeColumns();
    // After the place columns: the box's type, then x and y of its four corners.
    const int boxAt = all.size();
    // The row is copied first, because the container read below reuses this same statement and
    // would replace the current row.
    QVariantList row;
    // boxAt + 9 takes in the box type and the eight corner coordinates.
    for (int i = 0; i < boxAt + 9; ++i)
        row << query->value(i);
    query->finish();

    QString containerId;
    for (int i = 0; i < all.size(); ++i) {
        const QString value = row.at(i).toString();
        if (all.at(i) == QLatin1String("attributes")) {
            // Older files keep the street address alone, as plain text.
            const QVariant stored = structuredValue(row.at(i));
            QVariantMap attributes = stored.toMap();
            // A stored value that does not read back as a map is older plain text and becomes the
            // street_address; a map is used as it is.
            if (stored.userType() != QMetaType::QVariantMap && present(value))
                attributes.insert(QStringLiteral("street_address"), value);
            place->insert(all.at(i), attributes);
        } else if (all.at(i) == QLatin1String("contained_within_id")) {
            containerId = value;
        } else {
            place->insert(all.at(i), value);
        }
    }
    const QString boxType = row.at(boxAt).toString();
    // A row without a box type gets no bounding_box.
    if (!boxType.isEmpty()) {
        QVariantList ring;
        // Corners are read until the first missing x, so a box stored with fewer than four corners
        // reads back with that many.
        for (int i = 0; i < 4; ++i) {
            const QVariant x = serviceValue(row.at(boxAt + 1 + 2 * i));
            if (!present(x.toString()))
                break;
            ring << QVariant(QVariantList { x, serviceValue(row.at(boxAt + 2 + 2 * i)) });
        }
        QVariantMap box;
        box.insert(QStringLiteral("type"), boxType);
        // The ring is wrapped once more into polygon form, undoing the unwrap in updatePlace.
        box.insert(QStringLiteral("coordinates"), QVariantList { QVariant(ring) });
        place->insert(QStringLiteral("bounding_box"), box);
    }
    // The chain of containers (city, admin, country) is short; a chain that comes back to
    // a place already read, or runs on too long, ends here.
    if (present(containerId) && !visited->contains(containerId)
        && visited->size() < kMaxPlaceLevels) {
        // Reading A, then B, C, D and E leaves five visited ids, so E's container is not read.
        QVariantMap container;
        // A container missing from the cache reads back as an empty map and is still attached.
        if (readPlace(containerId, &container, visited))
            place->insert(QStringLiteral("contained_within"), QVariantList { QVariant(container) });
    }
    return true;
}

} // namespace Tw
