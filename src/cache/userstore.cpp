/*
 * Keeps users and follow relations in the cache database, working through the private cache object
 * d, which supplies prepared statements, encryption, logging helpers and a per-screen-name user
 * memo. updateUser writes a user row, storing the user's latest tweet through d->tweets first, but
 * only when the given time is not older than the stored one. getUser reads a row back, decrypting
 * the enciphered columns and optionally attaching that tweet. Follow rows hold encrypted who and
 * whom screen names and a follow flag: addFriend, removeFriend and removeFollower change them, and
 * getFriends and getFollowers read them, turning names into full users through getUser. lookup and
 * run share the execute, fail-on-error and finish steps for statements with a single placeholder.
 */
#include "cache/userstore.h"

#include "cache/cachelog.h"
#include "cache/cacheschema.h"
#include "cache/cachetransaction.h"
#include "cache/cachevalues.h"
#include "cache/twcache_p.h"
#include "foundation/serviceid.h"

#include <QtSql/QSqlQuery>

namespace Tw {

using namespace CacheValues;

namespace {
    // Map keys that are also user column names, shared by the methods below.
    const QString kId = QStringLiteral("id");
    const QString kStatus = QStringLiteral("status");
    const QString kStatusId = QStringLiteral("status_id");
    const QString kUpdatedTime = QStringLiteral("updated_time");
    const QString kModifiedDate = QStringLiteral("modified_date");
    const QString kFriend = QStringLiteral("friend");

    // The list is read from the schema once, on first call; updateUser encrypts these columns and
    // getUser decrypts them.
    bool enciphered(const QString& column)
    {
        static const QStringList list = CacheSchema::columns("user", CacheSchema::Enciphered);
        return list.contains(column);
    }
    // The user columns that hold booleans: the service's own and the cache's "friend" and
    // "geoenabled".
    bool isBooleanColumn(const QString& column)
    {
        static const QStringList booleans
            = CacheSchema::columns("user", CacheSchema::ServiceBoolean);
        return booleans.contains(column);
    }
} // namespace

// Schema order matters: getUser reads each value by its index in this list, which is also the
// order of its SELECT list.
const QStringList& UserStore::columns()
{
    static const QStringList list = CacheSchema::columns("user");
    return list;
}

// Returns NotModified when the stored updated_time is later than time. An unparseable stored time
// only logs a warning, and the row is then overwritten. The transaction object lives for the whole
// call, including the nested tweet and friend writes.
TwCache::UpdateResult UserStore::updateUser(const QVariantMap& user, const QDateTime& time)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    if (!d->isOpen())
        return TwCache::UpdateFailed;
    CacheTransaction transaction(d);

    QString statusId;
    auto status = user.constFind(kStatus);
    if (status != user.constEnd()) {
        // A deleted tweet is neither stored again nor named as the latest one.
        const QVariantMap statusMap = status->toMap();
        // The status tweet is stored before the user. When it has no id or was deleted, statusId
        // stays empty, and the status_id column falls through to the map's own value below.
        if (!ServiceId::of(statusMap).isEmpty() && !d->tweets.isDeleted(ServiceId::of(statusMap))) {
            d->tweets.updateTweet(statusMap, false);
            statusId = ServiceId::of(statusMap);
        }
    }

    const QString id = ServiceId::of(user);
    bool ok = false;
    QSqlQuery* select
        = d->statement(QStringLiteral("SELECT id, updated_time FROM user WHERE id = :id"), &ok);
    if (!ok) {
        d->fail(logger, "updateUser", *select);
        return TwCache::UpdateFailed;
    }
    select->bindValue(QStringLiteral(":id"), id);
    // A failed exec counts the same as no row, so the user is then inserted.
    bool exists = select->exec() && select->next();
    // The stored time is read before finish(), which releases the result.
    const QString storedTime = exists ? select->value(1).toString() : QString();
    select->finish();

    if (exists) {
        // Equal times pass (time < stored is false), so a second update carrying the same time
        // rewrites the row.
        const QDateTime stored = parseServiceDate(storedTime);
        if (!stored.isValid())
            TWCACHE_WARNING(
                logger, "updateUser", QStringLiteral("Couldn't parse user updated_time!"));
        else if (time < stored)
            return TwCache::NotModified;
    }

    QStringList written;
    QVariantList values;
    written.reserve(40);
    values.reserve(40);
    const QStringList& all = columns();
    // Built once, and read by the same index i as the column list, so it has to stay aligned with
    // columns().
    static const QStringList twins = strTwins(all);
    // id, updated_time and modified_date always get computed values. Other columns are written
    // only when columnValue finds them, so any column the map lacks is left out of the statement.
    for (int i = 0; i < all.size(); ++i) {
        const QString& column = all.at(i);
        QVariant value;
        if (column == kId) {
            value = id;
        } else if (column == kUpdatedTime) {
            value = formatServiceDate(time);
        } else if (column == kModifiedDate) {
            value = todayJulianDay();
        } else if (column == kStatusId && present(statusId)) {
            value = statusId;
        } else if (!columnValue(user, column, twins.at(i), &value)) {
            continue;
        } else if (enciphered(column)) {
            value = d->encryptString(user.value(column).toString());
        } else {
            value = bindable(value);
        }
        written << column;
        values << value;
    }

    // The id is handed to writeRow only for the UPDATE, whose WHERE clause needs it.
    const QString sql = exists ? updateByIdSql("user", written) : insertSql("user", written);
    TWCACHE_DEBUG(logger, "updateUser", sql);
    if (!d->writeRow(logger, "updateUser", sql, written, values, exists ? &id : nullptr))
        return TwCache::UpdateFailed;
    // Recorded by screen names, the way getFriends() reads the account's friends.
    if (user.contains(kFriend) && user.value(kFriend).toBool())
        addFriend(d->screenName, user.value(QStringLiteral("screen_name")).toString(), true);
    return exists ? TwCache::Updated : TwCache::Inserted;
}

// Returns true with user untouched when no row matches, and also at once when user is null; it
// returns false only when the cache is closed or the query fails. The memo is used only while
// memoActive is set and no status is requested.
bool UserStore::getUser(const QString& screenName, QVariantMap* user, bool withStatus)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    if (!user)
        return true;
    if (!d->isOpen())
        return false;
    if (d->memoActive && !withStatus) {
        auto hit = d->userMemo.constFind(screenName);
        if (hit != d->userMemo.constEnd()) {
            for (auto it = hit->constBegin(); it != hit->constEnd(); ++it)
                user->insert(it.key(), it.value());
            return true;
        }
    }
    // Built once, on the first call, from the same column list that the loop below indexes.
    static const QString sql = QLatin1String("SELECT ") + joined(columns(), QString())
        + QLatin1String(" FROM user WHERE screen_name = :screen_name");
    TWCACHE_DEBUG(logger, "getUser", sql);
    bool ok = false;
    QSqlQuery* query = d->execute(sql, QStringLiteral(":screen_name"), screenName, &ok);
    if (!ok) {
        d->fail(logger, "getUser", *query);
        return false;
    }
    QVariantMap found;
    if (query->next()) {
        const QStringList& all = columns();
        for (int i = 0; i < all.size(); ++i) {
            if (enciphered(all.at(i)))
                found.insert(all.at(i), d->decryptBlob(query->value(i).toByteArray()));
            else if (isBooleanColumn(all.at(i)))
                found.insert(all.at(i), serviceBoolean(query->value(i)));
            else
                found.insert(all.at(i), serviceValue(query->value(i)));
        }
        static const QStringList idKeys { kId };
        addIdTwins(&found, idKeys);
    }
    query->finish();
    // Misses are memoized too, as an empty map, so a later call for the same name returns true
    // without querying.
    if (d->memoActive && !withStatus)
        d->userMemo.insert(screenName, found);
    if (found.isEmpty())
        return true;
    for (auto it = found.constBegin(); it != found.constEnd(); ++it)
        user->insert(it.key(), it.value());
    // The status tweet is read without its full form and without entities; if it can't be read,
    // the user is still returned without it.
    const QString statusId = found.value(kStatusId).toString();
    if (withStatus && present(statusId)) {
        QVariantMap statusMap;
        if (d->tweets.getTweet(statusId, &statusMap, false, false))
            user->insert(kStatus, statusMap);
    }
    return true;
}

// Returns an empty string when the cache is closed, the statement fails or no row matches; callers
// can't tell these cases apart.
QString UserStore::lookup(
    const char* op, const QString& sql, const QString& placeholder, const QString& value)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    if (!d->isOpen())
        return QString();
    bool ok = false;
    QSqlQuery* query = d->execute(sql, placeholder, value, &ok);
    if (!ok) {
        d->fail(logger, op, *query);
        return QString();
    }
    const QString result = query->next() ? query->value(0).toString() : QString();
    query->finish();
    return result;
}

QString UserStore::toUserId(const QString& screenName)
{
    return lookup("toUserId", QStringLiteral("SELECT id FROM user WHERE screen_name = :screenName"),
        QStringLiteral(":screenName"), screenName);
}

QString UserStore::toScreenName(const QString& id)
{
    return lookup("toScreenName", QStringLiteral("SELECT screen_name FROM user WHERE id = :id"),
        QStringLiteral(":id"), id);
}

bool UserStore::getUncachedUsers(QVariantList* ids)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    if (!ids || !d->isOpen())
        return false;
    // Iterates over a copy because ids shrinks inside the loop. Each cached candidate removes one
    // equal entry, so duplicates all go: [1, 2, 1] with 1 cached becomes [2]. On a failure, false
    // is returned with ids already partly pruned.
    const QVariantList candidates = *ids;
    for (const QVariant& candidate : candidates) {
        bool ok = false;
        QSqlQuery* query = d->execute(QStringLiteral("SELECT id FROM user WHERE id = :id"),
            QStringLiteral(":id"), candidate.toString(), &ok);
        if (!ok) {
            d->fail(logger, "getUncachedUsers", *query);
            return false;
        }
        const bool cached = query->next();
        query->finish();
        if (cached)
            ids->removeOne(candidate);
    }
    return true;
}

// The statement is logged only when the log level is above 3.
bool UserStore::run(
    const char* op, const QString& sql, const QString& placeholder, const QVariant& value)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    if (!d->isOpen())
        return false;
    if (Tw::TwLogger::s_logLevel > 3)
        logger.logDebug(QLatin1String(op) + QLatin1String(": ") + sql);
    bool ok = false;
    QSqlQuery* query = d->execute(sql, placeholder, value, &ok);
    if (!ok) {
        d->fail(logger, op, *query);
        return false;
    }
    return true;
}

bool UserStore::removeUser(const QString& screenName)
{
    return run("removeUser", QStringLiteral("DELETE FROM user WHERE screen_name = :sname"),
        QStringLiteral(":sname"), screenName);
}

bool UserStore::removeOldUsers(const QDate& date)
{
    // modified_date holds a Julian day written by updateUser. With <=, users last modified on date
    // itself are removed as well.
    return run("removeOldUsers",
        QStringLiteral("DELETE FROM user WHERE modified_date <= :modified_date"),
        QStringLiteral(":modified_date"), QString::number(date.toJulianDay()));
}

// who and whom are encrypted before both the lookup and the write, so a row is found again only if
// encryptString returns the same bytes for the same name. When the row already holds follows,
// nothing is written and Updated is returned.
TwCache::UpdateResult UserStore::addFriend(const QString& who, const QString& whom, bool follows)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    if (!d->isOpen())
        return TwCache::UpdateFailed;
    CacheTransaction transaction(d);
    const QByteArray whoBytes = d->encryptString(who);
    const QByteArray whomBytes = d->encryptString(whom);
    bool ok = false;
    QSqlQuery* select = d->statement(
        QStringLiteral("SELECT follow FROM follow WHERE who = :who AND whom = :whom"), &ok);
    if (!ok) {
        d->fail(logger, "addFriend", *select);
        return TwCache::UpdateFailed;
    }
    select->bindValue(QStringLiteral(":who"), whoBytes);
    select->bindValue(QStringLiteral(":whom"), whomBytes);
    const bool exists = select->exec() && select->next();
    // A row whose flag isn't true counts as not following.
    const bool stored = exists && select->value(0).toBool();
    select->finish();
    if (exists && stored == follows)
        return TwCache::Updated;

    const QString sql = exists
        ? QStringLiteral("UPDATE follow SET follow = :follow WHERE who = :who AND whom = :whom")
        : QStringLiteral("INSERT INTO follow (who, whom, follow) VALUES (:who, :whom, :follow)");
    TWCACHE_DEBUG(logger, "addFriend",
        QStringLiteral("%1 => %2: %3")
            .arg(who, whom, follows ? QStringLiteral("yes") : QStringLiteral("no")));
    QSqlQuery* write = d->statement(sql, &ok);
    if (ok) {
        write->bindValue(QStringLiteral(":who"), whoBytes);
        write->bindValue(QStringLiteral(":whom"), whomBytes);
        write->bindValue(QStringLiteral(":follow"), bindable(follows));
        ok = write->exec();
    }
    if (!ok) {
        d->fail(logger, "addFriend", *write);
        return TwCache::UpdateFailed;
    }
    return exists ? TwCache::Updated : TwCache::Inserted;
}

// With a whom, the row is kept and its flag is set to false. Without one, every follow row of who
// is deleted.
bool UserStore::removeFriend(const QString& who, const QString& whom)
{
    if (present(whom))
        return addFriend(who, whom, false) != TwCache::UpdateFailed;
    return run("removeFriend", QStringLiteral("DELETE FROM follow WHERE who = :who"),
        QStringLiteral(":who"), d->encryptString(who));
}

// Delegates with the arguments swapped, because a follower is a friend seen from the other side.
bool UserStore::removeFollower(const QString& whom, const QString& who)
{
    if (present(who))
        return removeFriend(who, whom);
    return run("removeFollower", QStringLiteral("DELETE FROM follow WHERE whom = :whom"),
        QStringLiteral(":whom"), d->encryptString(whom));
}

void UserStore::appendNames(QSqlQuery* query, QVariantList* list, bool namesOnly)
{
    // The names are all read first: getUser() runs statements of its own.
    QStringList names;
    while (query->next())
        names << d->decryptBlob(query->value(0).toByteArray());
    query->finish();
    // With namesOnly the names go in as plain strings. Otherwise getUser also returns true for
    // names missing from the user table, so those appear as empty maps.
    for (const QString& name : qAsConst(names)) {
        if (namesOnly) {
            list->append(name);
            continue;
        }
        QVariantMap user;
        if (getUser(name, &user, true))
            list->append(user);
    }
}

// With an empty whom, lists the friends of who, or of the account's screen name when who is empty.
// With a whom, appends the single stored follow value, or nothing when no row exists; in that mode
// who gets no default.
bool UserStore::getFriends(
    const QString& who, const QString& whom, QVariantList* list, bool namesOnly)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    if (!list)
        return true;
    if (!d->isOpen())
        return false;
    bool ok = false;
    QSqlQuery* query = nullptr;
    if (whom.isEmpty()) {
        // The filter compares against the text 'true', so it relies on bindable(true) in addFriend
        // storing that form.
        query = d->execute(
            QStringLiteral("SELECT whom FROM follow WHERE who = :who AND follow = 'true'"),
            QStringLiteral(":who"), d->encryptString(who.isEmpty() ? d->screenName : who), &ok);
    } else {
        query = d->statement(
            QStringLiteral("SELECT follow FROM follow WHERE who = :who AND whom = :whom"), &ok);
        if (ok) {
            query->bindValue(QStringLiteral(":who"), d->encryptString(who));
            query->bindValue(QStringLiteral(":whom"), d->encryptString(whom));
            ok = query->exec();
        }
    }
    if (!ok) {
        d->fail(logger, "getFriends", *query);
        return false;
    }
    if (!whom.isEmpty()) {
        if (query->next())
            list->append(query->value(0));
        query->finish();
        return true;
    }
    appendNames(query, list, namesOnly);
    return true;
}

// Lists everyone who follows whom. An empty whom gets no default here, unlike who in getFriends.
bool UserStore::getFollowers(const QString& whom, QVariantList* list, bool namesOnly)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    if (!list)
        return true;
    if (!d->isOpen())
        return false;
    bool ok = false;
    QSqlQuery* query = d->execute(
        QStringLiteral("SELECT who FROM follow WHERE whom = :whom AND follow = 'true'"),
        QStringLiteral(":whom"), d->encryptString(whom), &ok);
    if (!ok) {
        d->fail(logger, "getFollowers", *query);
        return false;
    }
    appendNames(query, list, namesOnly);
    return true;
}

} // namespace Tw
