#include "cache/mutestore.h"

#include "cache/cachelog.h"
#include "cache/cachetransaction.h"
#include "cache/listedusers.h"
#include "cache/twcache_p.h"
#include "foundation/serviceid.h"

#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

namespace Tw {

namespace {
    const QString kScreenName = QStringLiteral("screen_name");

    // A page holds user maps (mutes/users/list, create, destroy) or bare ids (mutes/users/ids).
    QString itemId(const QVariant& item)
    {
        if (item.userType() != QMetaType::QVariantMap)
            return item.toString();
        return ServiceId::of(item.toMap());
    }
} // namespace

TwCache::UpdateResult MuteStore::updateMute(const QVariantList& page, bool replace)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    if (!d->isOpen())
        return TwCache::UpdateFailed;
    CacheTransaction transaction(d);
    bool ok = true;
    if (replace) {
        QSqlQuery* clear = d->statement(QStringLiteral("DELETE FROM mute"), &ok);
        if (!ok || !clear->exec()) {
            d->fail(logger, "updateMute", *clear);
            return TwCache::UpdateFailed;
        }
    }
    static const QString sql = QStringLiteral(
        "INSERT OR REPLACE INTO mute (id, screen_name) VALUES (:id, :screen_name)");
    for (const QVariant& item : page) {
        const QString id = itemId(item);
        if (id.isEmpty())
            continue;
        // An id alone takes the name of the stored user, so that tweets read by their
        // author's name are still marked.
        QString name = item.toMap().value(kScreenName).toString();
        if (name.isEmpty())
            name = d->users.toScreenName(id);
        QSqlQuery* query = d->statement(sql, &ok);
        if (ok) {
            query->bindValue(QStringLiteral(":id"), id);
            query->bindValue(QStringLiteral(":screen_name"), name);
            ok = query->exec();
        }
        if (!ok) {
            d->fail(logger, "updateMute", *query);
            return TwCache::UpdateFailed;
        }
    }
    return TwCache::Updated;
}

bool MuteStore::removeMute(const QVariantList& users)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    if (!d->isOpen())
        return false;
    CacheTransaction transaction(d);
    static const QString sql
        = QStringLiteral("DELETE FROM mute WHERE id = :id OR screen_name = :screen_name");
    for (const QVariant& item : users) {
        const QString id = itemId(item);
        const QString name = item.toMap().value(kScreenName).toString();
        if (id.isEmpty() && name.isEmpty())
            continue;
        bool ok = false;
        QSqlQuery* query = d->statement(sql, &ok);
        if (ok) {
            // An empty value matches no row: ids and names are never empty when stored.
            query->bindValue(QStringLiteral(":id"), id.isEmpty() ? QStringLiteral("-") : id);
            query->bindValue(
                QStringLiteral(":screen_name"), name.isEmpty() ? QStringLiteral("-") : name);
            ok = query->exec();
        }
        if (!ok) {
            d->fail(logger, "removeMute", *query);
            return false;
        }
    }
    return true;
}

bool MuteStore::getMute(QVariantList* list, const QMap<QString, QString>& args)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    if (!list)
        return true;
    if (!d->isOpen())
        return false;
    bool ok = false;
    QSqlQuery* query
        = d->statement(QStringLiteral("SELECT id, screen_name FROM mute ORDER BY rowid"), &ok);
    if (!ok || !query->exec()) {
        d->fail(logger, "getMute", *query);
        return false;
    }
    // Any known name is looked up, without the latest tweet. A muted user without a
    // readable record still appears with what the list knows, under both id names.
    static const ListedUsers::Reading reading { 1, false, true, true };
    ListedUsers(d).append(
        ListedUsers::readRows(query, 0, 1), args, reading, logger, "getMute", list);
    return true;
}

bool MuteStore::isMuted(const QString& screenName)
{
    if (screenName.isEmpty() || !d->isOpen())
        return false;
    bool ok = false;
    QSqlQuery* query = d->execute(QStringLiteral("SELECT 1 FROM mute WHERE screen_name = :name"),
        QStringLiteral(":name"), screenName, &ok);
    const bool found = ok && query->next();
    query->finish();
    return found;
}

} // namespace Tw
