#ifndef SIGNINRESOURCES_H
#define SIGNINRESOURCES_H

#include "httpresponse.h"
#include "localservice.h"
#include "oauthverifier.h"

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QUrl>

class ServiceModel;

//! The service's sign-in resources: the three legs of OAuth 1.0a ("oauth/request_token",
//! the authorisation page "oauth/authorize", "oauth/access_token"), xAuth, and the
//! application-only token ("oauth2/token", "oauth2/invalidate_token").
//!
//! Request tokens are good for one exchange and expire after tokenLifetime seconds of the
//! service's clock. An approved exchange makes a fresh access token bound to the approving
//! account; it is handed to \a accessVerifier and the model, so that the account's requests
//! signed with it are accepted from then on.
class SignInResources {
public:
    SignInResources(ServiceModel* model, OAuthVerifier* accessVerifier);

    //! True for the paths this class answers ("/oauth/..." and "/oauth2/...").
    static bool isSignInPath(const QByteArray& path);
    //! Answers one request to a sign-in path; \a signedUrl is the URL its signature covers.
    HttpResponse handle(const LocalService::Request& request, const QUrl& signedUrl);

    //! True when \a header is "Bearer <token>" (any case of the word): an app-only request.
    static bool isBearer(const QByteArray& header);
    //! True when \a header carries the application's current bearer token.
    bool isValidBearer(const QByteArray& header) const;
    //! True when the REST \a resource ("search/tweets.json") answers an app-only request.
    static bool allowsAppOnly(const QString& resource);

    //! Every request token issued so far is expired.
    void expireRequestTokens();
    //! How long a request token stays good, in seconds (default 900).
    void setTokenLifetime(int seconds) { m_lifetime = seconds; }
    //! Seconds the service's clock is ahead of the real one.
    void setClockOffset(qint64 seconds);
    //! The password of every seeded account.
    static QString password();

private:
    struct RequestToken {
        QString secret;
        QString callback; //!< "oob" or the URL the authorisation page redirects to
        qint64 expires = 0; //!< service time, seconds since the epoch
        QString approvedBy; //!< user id, once approved
        QString verifier;
        bool used = false;
    };

    HttpResponse requestToken(const LocalService::Request& request, const QUrl& signedUrl);
    HttpResponse authorizePage(const LocalService::Request& request) const;
    HttpResponse authorizeAnswer(const LocalService::Request& request);
    HttpResponse accessToken(const LocalService::Request& request, const QUrl& signedUrl);
    HttpResponse passwordExchange(const LocalService::Request& request,
        const QMap<QString, QString>& args, const QUrl& signedUrl);
    HttpResponse appToken(const LocalService::Request& request);
    HttpResponse invalidateAppToken(const LocalService::Request& request);

    //! Verifies the request's signature with the consumer's secret and \a tokenSecret.
    OAuthVerifier::Result verify(const LocalService::Request& request, const QUrl& signedUrl);
    bool clientCredentialsValid(const LocalService::Request& request) const;
    //! A fresh access token pair for \a userId, accepted from now on.
    HttpResponse grantAccess(const QString& userId);
    qint64 now() const;
    //! The decoded parameters of \a request: the OAuth header's, then the query's and the
    //! form body's (the first of a repeated name wins).
    static QMap<QString, QString> arguments(const LocalService::Request& request);

    ServiceModel* m_model;
    OAuthVerifier* m_accessVerifier;
    OAuthVerifier m_verifier;
    QHash<QString, RequestToken> m_requestTokens;
    QString m_bearer;
    int m_lifetime = 900;
    qint64 m_clockOffset = 0;
};

#endif // SIGNINRESOURCES_H
