#ifndef TINYURLIMAGE_H
#define TINYURLIMAGE_H

#include "quillnest_global.h"

#include <QtCore/QObject>
#include <QtCore/QString>

//! \file tinyurlimage.h
//! \brief Recognition of image-sharing links and the files their pictures are kept in.

//! \brief Recognises links to pictures on image-sharing services.
//!
//! Finds the picture id in a tweet's text, builds the download address of the picture
//! or its thumbnail, and names the local file the picture is stored in:
//! $XDG_CACHE_HOME/data/twitter/<service directory>/<name>[_thumb] (\c $HOME/.cache in place
//! of \c $XDG_CACHE_HOME when that is unset or empty). Recognition works
//! on the services' real host names as they appear in tweets. All operations are static.
class QUILLNEST_EXPORT TinyUrlImage : public QObject {
    Q_OBJECT

public:
    //! The image-sharing services.
    enum Service : int {
        Twitpic = 0, //!< directory "twitpic"
        Yfrog = 1, //!< directory "yfrog"
        Flickr = 2, //!< Flickr short links, directory "flickr"
        Direct = 3, //!< a direct picture address, directory "direct"; never recognised
        Unsupported = 4 //!< anything else; no directory
    };
    Q_ENUM(Service)

    //! The text that starts a link of \a service in a tweet, without scheme
    //! (for example the host followed by "/"); empty for Direct and Unsupported.
    static QString getImagePrefix(Service service);
    //! The directory name of \a service under the cache base; empty for Unsupported.
    static QString getImageHost(Service service);
    //! The picture id of the first link of \a service in \a text: what follows the last
    //! "/" of the first word (words are separated by white space) that holds the link, so
    //! "http://twitpic.com/abc via http://t.co/x" gives "abc". Empty when \a text holds
    //! no such link. For Direct and Unsupported the word is the first that is a link
    //! (holds "://"), or the first word when none is: "look http://example.com/a.jpg"
    //! gives "a.jpg".
    static QString getIdFromStatus(const QString& text, Service service);
    //! The download address of picture \a id on \a service, full size or thumbnail;
    //! empty for Direct and Unsupported. The address is built with one multi-argument
    //! QString::arg(), so an id holding "%1" or "%2" is taken literally and never replaced.
    static QString getImageUrl(const QString& id, Service service, bool thumb);
    //! The service of the link \a url (case-sensitive, scheme http only). Never Direct.
    static Service getImageType(const QString& url);
    //! The picture id of the link in \a text: getIdFromStatus(text, getImageType(text)).
    static QString getFilename(const QString& text);
    //! The absolute path of the file that stores picture \a name of \a service (with
    //! "_thumb" appended for thumbnails), creating the service directory when needed.
    //! Returns an empty string when \a name is empty, when \a service is Unsupported (it
    //! has no folder), when neither XDG_CACHE_HOME nor HOME gives a directory, or when
    //! \a name would leave its directory ("." or "..", or holding "/", "\\" or NUL); a Direct
    //! name that holds such characters (a picture address used as a name) is flattened
    //! instead: every character other than a letter, a digit, ".", "_" and "-" is
    //! percent-encoded. The current directory is never changed.
    static QString getFullFilename(const QString& name, Service service, bool thumb);
};

#endif // TINYURLIMAGE_H
