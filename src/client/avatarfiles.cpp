/*
 * Keeps, per screen name and per picture link, the local file the client has stored, so list
 * models can ask on every repaint without each call reaching the client. A miss asks the client
 * once and records an empty entry, and the request's query id is kept against the name or link.
 * The client's signals later fill the entry and announce it through avatarArrived() or
 * pictureArrived(). With no client set, every lookup answers empty.
 */
#include "client/avatarfiles.h"

#include "twitter.h"

namespace Tw {

AvatarFiles::AvatarFiles(QObject* parent)
    : QObject(parent)
{
}

void AvatarFiles::setClient(Twitter* client)
{
    // Query ids belong to one client, so the old connections and all four tables go before the new
    // client is followed.
    if (m_client)
        disconnect(m_client, nullptr, this, nullptr);
    m_client = client;
    m_avatars.clear();
    m_avatarQueries.clear();
    m_pictures.clear();
    m_pictureQueries.clear();
    if (!client)
        return;
    connect(client, &Twitter::userUpdated, this, &AvatarFiles::onUserUpdated);
    connect(client, &Twitter::tinyUrlImageLoaded, this, &AvatarFiles::onPictureLoaded);
    connect(client, &Twitter::errorWarning, this, &AvatarFiles::onFailed);
    connect(client, &Twitter::networkRequestError, this,
        [this](int queryId, const QVariantMap&) { onFailed(queryId); });
}

QString AvatarFiles::avatar(const QVariantMap& user)
{
    const QString screenName = user.value(QStringLiteral("screen_name")).toString();
    const QString url = user.value(QStringLiteral("profile_image_url")).toString();
    if (!m_client || screenName.isEmpty() || url.isEmpty())
        return QString();
    auto known = m_avatars.constFind(screenName);
    if (known != m_avatars.constEnd())
        return *known;
    const QMap<QString, QString> args { { QStringLiteral("url"), url },
        { QStringLiteral("screen_name"), screenName },
        { QStringLiteral("size"), QStringLiteral("normal") } };
    QVariantList stored;
    int queryId = -1;
    // A cache-only lookup comes first; the network is asked below only when it finds nothing.
    m_client->retrieveUserResources(
        &stored, &queryId, UserType::ProfileImage, args, Twitter::CacheOnly);
    QString file = stored.value(0).toString();
    // Asked for once: an empty entry stands for the request under way.
    if (file.isEmpty()
        && m_client->retrieveUserResources(
               &stored, &queryId, UserType::ProfileImage, args, Twitter::CacheAndNetwork)
            == Twitter::Ok
        && queryId >= 0)
        m_avatarQueries.insert(queryId, screenName);
    // Stored even when empty, so a later call answers from the table instead of asking again; the
    // same holds when the request could not start or gave no query id.
    m_avatars.insert(screenName, file);
    return file;
}

QString AvatarFiles::picture(const QString& link)
{
    if (!m_client || link.isEmpty() || !Twitter::imageTypeSupported(link))
        return QString();
    auto known = m_pictures.constFind(link);
    if (known != m_pictures.constEnd())
        return *known;
    QString file;
    int queryId = -1;
    const QMap<QString, QString> args { { QStringLiteral("image_url"), link } };
    if (m_client->retrieveTinyUrlImage(args, &file, &queryId) == Twitter::Ok && file.isEmpty()
        && queryId >= 0)
        m_pictureQueries.insert(queryId, link);
    m_pictures.insert(link, file);
    return file;
}

QString AvatarFiles::mediaPicture(const QString& address, const QString& id)
{
    if (!m_client || address.isEmpty() || id.isEmpty())
        return QString();
    auto known = m_pictures.constFind(address);
    if (known != m_pictures.constEnd())
        return *known;
    // Filed like any direct picture: its own folder, named by the medium's id and the
    // address's extension, fetched once.
    const QString extension = address.section(QLatin1Char('/'), -1).section(QLatin1Char('.'), 1);
    const QMap<QString, QString> args {
        { QStringLiteral("image_url"), address }, { QStringLiteral("direct_url"), address },
        { QStringLiteral("image_id"), extension.isEmpty() ? id : id + QLatin1Char('.') + extension }
    };
    QString file;
    int queryId = -1;
    if (m_client->retrieveTinyUrlImage(args, &file, &queryId) == Twitter::Ok && file.isEmpty()
        && queryId >= 0)
        m_pictureQueries.insert(queryId, address);
    m_pictures.insert(address, file);
    return file;
}

void AvatarFiles::onUserUpdated(UserType::UserType type, const QVariantList& data, int queryId)
{
    // Only profile-image answers to a query asked here are taken; the client's other users share
    // this signal.
    if (type != UserType::ProfileImage || !m_avatarQueries.contains(queryId))
        return;
    const QString screenName = m_avatarQueries.take(queryId);
    const QString file = data.value(0).toString();
    // An answer with no file forgets the query but leaves the empty entry, so nothing is emitted
    // and the avatar is not asked for again.
    if (file.isEmpty())
        return;
    m_avatars.insert(screenName, file);
    emit avatarArrived(screenName);
}

void AvatarFiles::onPictureLoaded(const QString& fileName, int queryId)
{
    // Unlike avatars, the file name is stored and announced without an emptiness check.
    if (!m_pictureQueries.contains(queryId))
        return;
    const QString link = m_pictureQueries.take(queryId);
    m_pictures.insert(link, fileName);
    emit pictureArrived(link);
}

void AvatarFiles::onFailed(int queryId)
{
    // The empty entry stays: a failed file is not asked for again on every repaint.
    m_avatarQueries.remove(queryId);
    m_pictureQueries.remove(queryId);
}

} // namespace Tw
