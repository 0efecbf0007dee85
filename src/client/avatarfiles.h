// This file is not part of the public API of QuillNest. It may change without notice.

#ifndef CLIENT_AVATARFILES_H
#define CLIENT_AVATARFILES_H

#include "twittertypes.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QVariant>

namespace Tw {

class Twitter;

//! \brief The local files of avatars and linked pictures, for the list models.
//!
//! Answers a stored file at once and otherwise asks the client once per user or link;
//! arrived() names the user or link whose file is now there, so a model updates the rows
//! that show it.
class AvatarFiles : public QObject {
    Q_OBJECT
public:
    explicit AvatarFiles(QObject* parent = nullptr);

    //! Follows the signals of \a client (null forgets everything).
    void setClient(Twitter* client);
    //! The avatar of \a user (a user map), round-masked by the client; empty until stored.
    QString avatar(const QVariantMap& user);
    //! The picture that \a link (an image-sharing link) shows; empty until stored.
    QString picture(const QString& link);
    //! The picture of a tweet's medium at \a address (a photo, or a video's still), filed
    //! under the medium's \a id; empty until stored. pictureArrived() names \a address.
    QString mediaPicture(const QString& address, const QString& id);

Q_SIGNALS:
    //! The avatar of \a screenName is stored.
    void avatarArrived(const QString& screenName);
    //! The picture of \a link is stored.
    void pictureArrived(const QString& link);

private:
    void onUserUpdated(UserType::UserType type, const QVariantList& data, int queryId);
    void onPictureLoaded(const QString& fileName, int queryId);
    void onFailed(int queryId);

    QPointer<Twitter> m_client;
    QHash<QString, QString> m_avatars; // screen name -> file; empty while asked for
    QHash<int, QString> m_avatarQueries;
    QHash<QString, QString> m_pictures; // link -> file; empty while asked for
    QHash<int, QString> m_pictureQueries;
};

} // namespace Tw

#endif // CLIENT_AVATARFILES_H
