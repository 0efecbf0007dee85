#ifndef TW_TWITTERERROR_H
#define TW_TWITTERERROR_H

#include "quillnest_global.h"

#include <QtCore/QMap>
#include <QtCore/QMetaType>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtNetwork/QNetworkReply>

namespace Tw {

class TwitterErrorPrivate;

//! \brief Describes one failed request of the transport.
//!
//! The transport fills it and hands it out with its error(Tw::TwitterError, int)
//! signal and through TwitterConnect::lastError(). Each object owns its own record:
//! copies are independent.
class QUILLNEST_EXPORT TwitterError {
    Q_GADGET
public:
    //! What kind of connection failed.
    enum ErrorType : int {
        NoErrorType = 0, //!< an ordinary request (or no error)
        StreamErrorType = 2 //!< the user stream
    };
    Q_ENUM(ErrorType)

    TwitterError();
    TwitterError(const TwitterError& other);
    TwitterError& operator=(const TwitterError& other);
    ~TwitterError();

    //! Puts every field back to its default.
    void clear();
    //! True when every field holds its default.
    bool isEmpty() const;

    //! Free text about the network failure (the network layer's words, a timeout, a stall).
    QString replyErrorString() const;
    //! The network layer's error code, or 99 when no request could be issued.
    QNetworkReply::NetworkError replyErrorCode() const;
    //! What the service said: the failed body as UTF-8, or "Stream error".
    QString twitterErrorString() const;
    //! The failed reply's raw headers, name to QString value.
    QMap<QString, QVariant> twitterErrorHeaders() const;
    //! The kind of connection that failed.
    ErrorType errorType() const;
    //! The HTTP status of the answer, or 0 when no answer arrived.
    int httpStatus() const;
    //! How often the request was sent before it gave up, when retries were allowed for it
    //! (TwitterConnect::setRetryCount()); 0 otherwise.
    int attempts() const;

    void setReplyErrorString(const QString& text);
    void setReplyErrorCode(QNetworkReply::NetworkError code);
    void setTwitterErrorString(const QString& text);
    void setTwitterErrorHeaders(const QMap<QString, QVariant>& headers);
    void setErrorType(ErrorType type);
    void setHttpStatus(int status);
    void setAttempts(int attempts);

private:
    TwitterErrorPrivate* d;
};

} // namespace Tw

Q_DECLARE_METATYPE(Tw::TwitterError)

#endif // TW_TWITTERERROR_H
