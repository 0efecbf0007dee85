#ifndef OAUTH_H
#define OAUTH_H

#include "quillnest_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QUrl>

class OAuthPrivate;

//! \brief Computes the OAuth 1.0a "Authorization" header (HMAC-SHA1) of one request.
//!
//! The transport owns one signer and asks it for a header for every signed request. The
//! signer only produces bytes: it sends nothing and never reads request bodies. Every header
//! gets a fresh timestamp (the local clock plus clockOffset()) and a fresh nonce drawn from
//! the system's secure random source.
class QUILLNEST_EXPORT OAuth : public QObject {
    Q_OBJECT
public:
    //! The request method named in the signature base string.
    enum HttpMethod : int {
        GET = 0, //!< "GET"; also used for any value outside this list
        POST = 1, //!< "POST"
        PUT = 2, //!< "PUT"
        DELETE = 3 //!< "DELETE"
    };
    Q_ENUM(HttpMethod)

    //! Creates a signer with empty tokens and keys.
    explicit OAuth(QObject* parent = nullptr);
    ~OAuth() override;

    //! Replaces the four credentials.
    //! \param token the access token, sent as oauth_token (left out when empty)
    //! \param tokenSecret the access token secret, second half of the signing key
    //! \param consumerKey sent as oauth_consumer_key
    //! \param consumerSecret first half of the signing key
    void setOAuthTokens(const QByteArray& token, const QByteArray& tokenSecret,
        const QByteArray& consumerKey, const QByteArray& consumerSecret);

    //! \brief Seconds added to the local clock for oauth_timestamp: how far the service's
    //! clock is ahead of this device's (negative when behind). 0 by default.
    void setClockOffset(qint64 seconds);
    //! The offset set with setClockOffset().
    qint64 clockOffset() const;

    //! \brief The complete header value for one request, beginning with "OAuth ".
    //! \param url the URL exactly as it will be requested, query items included
    //! \param method the request method
    //! \param excludeQuery true keeps the URL's query items out of the signature (they are
    //!        still sent with the request)
    //! \return the header value; a URL whose first query item is "realm" gets a realm field
    QByteArray generateAuthorizationHeader(
        const QUrl& url, OAuth::HttpMethod method, bool excludeQuery = false) const;

    //! \brief The signature base string for the given timestamp and nonce.
    //!
    //! Deterministic: the same inputs always give the same bytes, so published examples
    //! can be checked. The query items of \a url enter in their encoded form.
    QByteArray generateSignatureBase(const QUrl& url, OAuth::HttpMethod method,
        const QByteArray& timestamp, const QByteArray& nonce, bool excludeQuery = false) const;

    //! \brief The HMAC-SHA1 signature of \a base, Base64 text already percent-encoded for
    //! the header. The key is the consumer secret, "&" and the token secret.
    QByteArray generateSignatureHMACSHA1(const QByteArray& base) const;

private:
    Q_DISABLE_COPY(OAuth)
    OAuthPrivate* d;
};

#endif // OAUTH_H
