/*
 * Keeps the account's block list in the block table as a chain of rows, each naming its previous
 * and next entry by id, in the service's order. updateBlock merges one page of ids or user maps
 * into the chain: it inserts new entries, relinks known ones, and deletes stored entries that the
 * page shows are gone. removeBlock unlinks users one by one. getBlock reads all entries or one
 * user through ListedUsers. The writes run inside a CacheTransaction on the shared TwCachePrivate.
 */
#include "cache/blockliststore.h"

#include "cache/cachelog.h"
#include "cache/cachetransaction.h"
#include "cache/cachevalues.h"
#include "cache/listedusers.h"
#include "cache/twcache_p.h"
#include "foundation/serviceid.h"

#include <QtCore/QSet>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

namespace Tw {

using namespace CacheValues;

namespace {
    const QString kId = QStringLiteral("id");
    const QString kScreenName = QStringLiteral("screen_name");
    const QString kSelectLinks
        = QStringLiteral("SELECT prev_id, next_id FROM block WHERE id = :id");

    // A page item is either a plain id, meaning anything convertible to a string that is not a
    // map, or a user map holding an id.
    bool isIdItem(const QVariant& item)
    {
        return item.userType() != QMetaType::QVariantMap && item.canConvert<QString>();
    }

    QString itemId(const QVariant& item)
    {
        return isIdItem(item) ? item.toString() : item.toMap().value(kId).toString();
    }
} // namespace

// A missing row returns true with found false and empty links; only a failed statement returns
// false, with lastError set.
bool BlockListStore::links(const QString& id, Links* out)
{
    bool ok = false;
    QSqlQuery* query = d->execute(kSelectLinks, QStringLiteral(":id"), id, &ok);
    if (!ok) {
        d->lastError = query->lastError().text();
        return false;
    }
    out->found = query->next();
    out->prev = out->found ? query->value(0).toString() : QString();
    out->next = out->found ? query->value(1).toString() : QString();
    query->finish();
    return true;
}

// Logs the last error and the statement above level 2 and always returns false, so callers can
// pass its result on.
bool BlockListStore::fail(const char* op, const QString& sql)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    if (Tw::TwLogger::s_logLevel > 2) {
        logger.logWarning(QLatin1String(op) + QLatin1String(": ") + d->lastError);
        logger.logWarning(QLatin1String(op) + QLatin1String(": ") + sql);
    }
    return false;
}

// Merges one page into the chain. Each entry is linked to its neighbours on the page. New entries
// are inserted with those links, while stored ones are rewritten only when their links differ.
// Returns UpdateFailed at the first failing insert, update or name lookup, and Updated otherwise.
// A map item without an id is skipped.
TwCache::UpdateResult BlockListStore::updateBlock(const QVariantList& page)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    if (!d->isOpen())
        return TwCache::UpdateFailed;
    CacheTransaction transaction(d);
    // Entries of the page are relinked in the page's order and never taken for stale
    // neighbours, even when the stored order differs (unblocked and blocked again).
    QSet<QString> onPage;
    for (const QVariant& item : page)
        onPage.insert(itemId(item));
    QString prev;
    for (int i = 0; i < page.size(); ++i) {
        const QVariant& item = page.at(i);
        QString id;
        QString sname;
        // For the last item next starts empty, so its stored next link can be kept below.
        QString next = i + 1 < page.size() ? itemId(page.at(i + 1)) : QString();
        if (isIdItem(item)) {
            id = item.toString();
            TWCACHE_DEBUG(logger, "updateBlock", QStringLiteral("id: %1").arg(id));
            static const QString nameSql
                = QStringLiteral("SELECT screen_name FROM user WHERE id = :id");
            bool ok = false;
            QSqlQuery* name = d->execute(nameSql, QStringLiteral(":id"), id, &ok);
            if (!ok) {
                d->lastError = name->lastError().text();
                fail("updateBlock", nameSql);
                return TwCache::UpdateFailed;
            }
            // A user with no stored record gets an empty screen name.
            sname = name->next() ? name->value(0).toString() : QString();
            name->finish();
        } else {
            const QVariantMap map = item.toMap();
            if (!map.contains(kId)) {
                TWCACHE_WARNING(logger, "updateBlock", QStringLiteral("blist corrupt"));
                continue;
            }
            id = map.value(kId).toString();
            sname = map.value(kScreenName).toString();
        }

        // A lookup that fails counts as no stored entry: the insert then either stores the
        // entry or reports why it cannot.
        Links stored;
        if (!links(id, &stored)) {
            TWCACHE_WARNING(logger, "updateBlock", d->lastError);
            stored = Links();
        }
        bool ok = false;
        // The previous page entry already points here, since its next was taken from the page;
        // this one's next will be inserted or relinked in turn.
        if (!stored.found) {
            static const QString insertSql
                = QStringLiteral("INSERT INTO block (id, screen_name, prev_id, next_id) VALUES "
                                 "(:id, :sname, :prev, :next)");
            TWCACHE_DEBUG(logger, "updateBlock",
                QStringLiteral("id: %1, sname: %2, prev: %3, next: %4").arg(id, sname, prev, next));
            QSqlQuery* insert = d->statement(insertSql, &ok);
            if (ok) {
                insert->bindValue(QStringLiteral(":id"), id);
                // Null strings are bound as empty ones, so a missing neighbour is stored as an
                // empty string, not NULL.
                insert->bindValue(
                    QStringLiteral(":sname"), sname.isNull() ? QString(QLatin1String("")) : sname);
                insert->bindValue(
                    QStringLiteral(":prev"), prev.isNull() ? QString(QLatin1String("")) : prev);
                insert->bindValue(
                    QStringLiteral(":next"), next.isNull() ? QString(QLatin1String("")) : next);
                ok = insert->exec();
            }
            if (!ok) {
                d->lastError = insert->lastError().text();
                fail("updateBlock", insertSql);
                return TwCache::UpdateFailed;
            }
            prev = id;
            continue;
        }

        // The ends of a page keep their stored links, unless they lead into the page.
        if (prev.isEmpty() && !onPage.contains(stored.prev))
            prev = stored.prev;
        if (next.isEmpty() && !onPage.contains(stored.next))
            next = stored.next;
        // Unchanged links need no write; prev still moves on to this id.
        if (prev == stored.prev && next == stored.next) {
            prev = id;
            continue;
        }
        // The entries stored between this one and its new successor are gone from the
        // service's list. The walk stops at the entry itself, so a damaged chain that
        // leads back to it cannot delete it.
        QString old = stored.next;
        // Example: with the stored chain B→X→Y→C and the page [B, C], the walk at B deletes X and
        // Y and stops at C, which is next.
        while (!old.isEmpty() && old != next && old != id && !onPage.contains(old)) {
            Links gone;
            // A failed or missing lookup ends the walk early; rows already deleted stay deleted.
            if (!links(old, &gone) || !gone.found)
                break;
            QSqlQuery* remove
                = d->statement(QStringLiteral("DELETE FROM block WHERE id = :id"), &ok);
            if (ok) {
                remove->bindValue(QStringLiteral(":id"), old);
                remove->exec();
            }
            old = gone.next;
        }
        // Relinked by id: entries stored without a screen name (plain ids of unknown users)
        // share the empty name, and the name may have changed since it was stored.
        static const QString updateSql
            = QStringLiteral("UPDATE block SET prev_id = :prev, next_id =:next WHERE id = :id");
        TWCACHE_DEBUG(logger, "updateBlock",
            QStringLiteral("sname: %1, prev: %2, next: %3").arg(sname, prev, next));
        QSqlQuery* update = d->statement(updateSql, &ok);
        if (ok) {
            update->bindValue(
                QStringLiteral(":prev"), prev.isNull() ? QString(QLatin1String("")) : prev);
            update->bindValue(
                QStringLiteral(":next"), next.isNull() ? QString(QLatin1String("")) : next);
            update->bindValue(QStringLiteral(":id"), id);
            ok = update->exec();
        }
        if (!ok) {
            d->lastError = update->lastError().text();
            fail("updateBlock", updateSql);
            return TwCache::UpdateFailed;
        }
        prev = id;
    }
    return TwCache::Updated;
}

// Unlinks each user's row from the chain and deletes it, inside one transaction. The previous
// entry's next and the next entry's prev are pointed past the row first. A row is found by service
// id, else by screen name; a user with neither stored is skipped. Returns false at the first
// failing statement.
bool BlockListStore::removeBlock(const QVariantList& users)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    if (!d->isOpen())
        return false;
    CacheTransaction transaction(d);
    for (const QVariant& user : users) {
        // The entry is found by id (an entry stored from an id page has no screen name),
        // else by screen name.
        const QVariantMap map = user.toMap();
        const QString userId = ServiceId::of(map);
        const QString sname = map.value(kScreenName).toString();
        QString id;
        Links stored;
        if (!userId.isEmpty()) {
            if (!links(userId, &stored)) {
                TWCACHE_WARNING(logger, "removeBlock", d->lastError);
                return false;
            }
            id = userId;
        }
        if (!stored.found && !sname.isEmpty()) {
            bool ok = false;
            QSqlQuery* select = d->execute(
                QStringLiteral("SELECT prev_id, next_id, id FROM block WHERE screen_name = :sname"),
                QStringLiteral(":sname"), sname, &ok);
            if (!ok) {
                d->fail(logger, "removeBlock", *select);
                return false;
            }
            stored.found = select->next();
            if (stored.found) {
                stored.prev = select->value(0).toString();
                stored.next = select->value(1).toString();
                id = select->value(2).toString();
            }
            select->finish();
        }
        if (!stored.found)
            continue;
        const QString prev = stored.prev;
        const QString next = stored.next;
        bool ok = false;
        struct Step {
            bool run;
            QString sql;
            QString placeholder;
            QString value;
            QString id;
        };
        // Example: removing B from A→B→C sets A's next to C and C's prev to A, then deletes B. A
        // neighbour step runs only when present() accepts that neighbour's id.
        const Step steps[] = {
            { present(prev), QStringLiteral("UPDATE block SET next_id = :next WHERE id = :id"),
                QStringLiteral(":next"), next, prev },
            { present(next), QStringLiteral("UPDATE block SET prev_id = :prev WHERE id = :id"),
                QStringLiteral(":prev"), prev, next },
            { true, QStringLiteral("DELETE FROM block WHERE id = :id"), QString(), QString(), id },
        };
        for (const Step& step : steps) {
            if (!step.run)
                continue;
            QSqlQuery* query = d->statement(step.sql, &ok);
            if (ok) {
                // The delete step has no link placeholder and binds only :id.
                if (!step.placeholder.isEmpty())
                    query->bindValue(step.placeholder,
                        step.value.isNull() ? QString(QLatin1String("")) : step.value);
                if (!step.id.isNull())
                    query->bindValue(QStringLiteral(":id"), step.id);
                ok = query->exec();
            }
            if (!ok) {
                d->fail(logger, "removeBlock", *query);
                return false;
            }
        }
    }
    return true;
}

// Reads all stored entries, or only the one matching user_id, else screen_name. They are appended
// to \a list through ListedUsers. A null \a list returns true without reading.
bool BlockListStore::getBlock(QVariantList* list, const QMap<QString, QString>& args)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    if (!list)
        return true;
    if (!d->isOpen())
        return false;
    QString sql = QStringLiteral("SELECT screen_name, id FROM block");
    const QString userId = args.value(QStringLiteral("user_id"));
    const QString screenName = args.value(kScreenName);
    if (!userId.isEmpty())
        sql += QLatin1String(" WHERE id = :id");
    else if (!screenName.isEmpty())
        sql += QLatin1String(" WHERE screen_name = :sname");
    TWCACHE_DEBUG(logger, "getBlock", sql);
    bool ok = false;
    QSqlQuery* query = d->statement(sql, &ok);
    if (ok) {
        if (!userId.isEmpty())
            query->bindValue(QStringLiteral(":id"), userId);
        else if (!screenName.isEmpty())
            query->bindValue(QStringLiteral(":sname"), screenName);
        ok = query->exec();
    }
    if (!ok) {
        d->fail(logger, "getBlock", *query);
        return false;
    }
    // Names of three characters or more are looked up, with the latest tweet. A blocked
    // user without a stored record still appears with the id and screen name the block
    // list knows; a user record that cannot be read is left out, the rest of the list
    // still comes.
    static const ListedUsers::Reading reading { 3, true, false, false };
    ListedUsers(d).append(
        ListedUsers::readRows(query, 1, 0), args, reading, logger, "getBlock", list);
    return true;
}

} // namespace Tw
