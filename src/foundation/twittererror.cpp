/*
 * Holds the details of a failed request (the network reply's error text and code, the service's
 * error text and headers, an error kind, the HTTP status and an attempt count) in a private object
 * that each TwitterError owns alone. Copying duplicates that object instead of sharing it, so a
 * copy can change without touching the original; the getters and setters read and write it
 * directly.
 */
#include "twittererror.h"

namespace Tw {

class TwitterErrorPrivate {
public:
    QString replyErrorString;
    QNetworkReply::NetworkError replyErrorCode = QNetworkReply::NoError;
    QString twitterErrorString;
    QMap<QString, QVariant> twitterErrorHeaders;
    TwitterError::ErrorType errorType = TwitterError::NoErrorType;
    int httpStatus = 0;
    int attempts = 0;
};

TwitterError::TwitterError()
    : d(new TwitterErrorPrivate)
{
}

TwitterError::TwitterError(const TwitterError& other)
    : d(new TwitterErrorPrivate(*other.d))
{
}

TwitterError& TwitterError::operator=(const TwitterError& other)
{
    if (this != &other) {
        // The copy is made before the old object is deleted, so if the allocation throws, this
        // error keeps its previous contents and d stays valid.
        TwitterErrorPrivate* copy = new TwitterErrorPrivate(*other.d);
        delete d;
        d = copy;
    }
    return *this;
}

TwitterError::~TwitterError()
{
    delete d;
}

void TwitterError::clear()
{
    delete d;
    // A fresh private object restores every default, so isEmpty() is true right after clear().
    d = new TwitterErrorPrivate;
}

bool TwitterError::isEmpty() const
{
    // Empty only when every field still holds its default, so an attempt count or HTTP status set
    // on its own already makes the error non-empty.
    return d->replyErrorString.isEmpty() && d->twitterErrorString.isEmpty()
        && d->twitterErrorHeaders.isEmpty() && d->replyErrorCode == QNetworkReply::NoError
        && d->errorType == NoErrorType && d->httpStatus == 0 && d->attempts == 0;
}

QString TwitterError::replyErrorString() const
{
    return d->replyErrorString;
}
QNetworkReply::NetworkError TwitterError::replyErrorCode() const
{
    return d->replyErrorCode;
}
QString TwitterError::twitterErrorString() const
{
    return d->twitterErrorString;
}
QMap<QString, QVariant> TwitterError::twitterErrorHeaders() const
{
    return d->twitterErrorHeaders;
}
TwitterError::ErrorType TwitterError::errorType() const
{
    return d->errorType;
}

void TwitterError::setReplyErrorString(const QString& text)
{
    d->replyErrorString = text;
}
void TwitterError::setReplyErrorCode(QNetworkReply::NetworkError code)
{
    d->replyErrorCode = code;
}
void TwitterError::setTwitterErrorString(const QString& text)
{
    d->twitterErrorString = text;
}
void TwitterError::setTwitterErrorHeaders(const QMap<QString, QVariant>& headers)
{
    d->twitterErrorHeaders = headers;
}
void TwitterError::setErrorType(ErrorType type)
{
    d->errorType = type;
}
int TwitterError::httpStatus() const
{
    return d->httpStatus;
}
void TwitterError::setHttpStatus(int status)
{
    d->httpStatus = status;
}
int TwitterError::attempts() const
{
    return d->attempts;
}
void TwitterError::setAttempts(int attempts)
{
    d->attempts = attempts;
}

} // namespace Tw
