#ifndef OAUTHVERIFIER_H
#define OAUTHVERIFIER_H

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QUrl>

//! Checks OAuth 1.0a (HMAC-SHA1) "Authorization" header values with QOAuth1Signature, an
//! implementation independent of the client's signer.
//!
//! The signed URL is the request URL without its port: clients sign the base URL as
//! scheme://host/path, and the local service does not listen on the default ports.
class OAuthVerifier {
public:
    struct Credentials {
        QString consumerKey;
        QString consumerSecret;
        //! access token -> token secret
        QMap<QString, QString> tokens;
    };

    struct Result {
        bool present = false; //!< a header with OAuth parameters was there
        bool valid = false;
        QString token; //!< the oauth_token of a valid header
        QString reason; //!< why it was refused
    };

    explicit OAuthVerifier(const Credentials& credentials);

    //! Verifies \a header for \a method on \a url (scheme, host and path; the port is
    //! ignored). \a queryItems are the request's query items, still percent-encoded. With
    //! \a allowUnsignedQuery a signature over the OAuth parameters alone is also accepted
    //! (multipart uploads whose query stays out of the signature).
    Result verify(const QByteArray& header, const QByteArray& method, const QUrl& url,
        const QList<QPair<QByteArray, QByteArray>>& queryItems, bool allowUnsignedQuery = false);

    //! Accepts \a token, signed with \a secret, from now on.
    void addToken(const QString& token, const QString& secret)
    {
        m_credentials.tokens.insert(token, secret);
    }

    //! Seconds the service's clock is ahead of the real one; timestamps are judged against
    //! the service's clock.
    void setClockOffset(qint64 seconds) { m_clockOffset = seconds; }

    //! The "key=value" pairs of an "OAuth ..." header value, values percent-decoded.
    static QMap<QString, QString> parseHeader(const QByteArray& header);

private:
    QByteArray expectedSignature(const QByteArray& method, const QUrl& url,
        const QMap<QString, QString>& oauth, const QList<QPair<QByteArray, QByteArray>>& queryItems,
        const QString& tokenSecret) const;

    Credentials m_credentials;
    //! token:timestamp:nonce of accepted requests -> the timestamp, pruned as it grows.
    QHash<QByteArray, qint64> m_seenNonces;
    qint64 m_clockOffset = 0;
};

#endif // OAUTHVERIFIER_H
