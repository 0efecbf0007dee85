#ifndef TW_SIGNIN_H
#define TW_SIGNIN_H

#include "quillnest_global.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QVariantMap>

namespace Tw {

class SignInPrivate;

//! \brief Obtains an account's access token and secret from the service, or the
//! application's own token for public reads.
//!
//! Made with the application's consumer key and secret. Every operation returns a query
//! id at once (0, 1, 2 ... per object); each query ends with exactly one signal carrying
//! it: signedIn(), appTokenReady() or appTokenInvalidated() on success, failed() otherwise.
//! A query that cannot start returns -1 and emits nothing.
//!
//! The three-legged sign-in: start() asks for a request token and emits
//! authorizationUrl(), the page the application opens for the person (in a browser). With
//! the Pin callback the page shows a PIN that the person types into the application, which
//! hands it to finish(). With the Loopback callback the page sends the browser back to a
//! listener of this object on 127.0.0.1, which ends the sign-in by itself. Either way the
//! query ends with signedIn() holding "oauth_token", "oauth_token_secret", "user_id" and
//! "screen_name": the credentials Tw::Twitter is made with.
//!
//! failed() carries "error" (what went wrong), "httpStatus" (0 when no answer came) and the
//! members of the service's error body ("errors", ...). Tokens, secrets, PINs and passwords
//! never reach the log.
class QUILLNEST_EXPORT SignIn : public QObject {
    Q_OBJECT
    //! The application's consumer key.
    Q_PROPERTY(QString consumerKey READ consumerKey WRITE setConsumerKey NOTIFY consumerChanged)
    //! The application's consumer secret.
    Q_PROPERTY(
        QString consumerSecret READ consumerSecret WRITE setConsumerSecret NOTIFY consumerChanged)
    //! The time the Loopback listener waits for the browser, in milliseconds.
    Q_PROPERTY(int callbackTimeout READ callbackTimeout WRITE setCallbackTimeout)
    //! True from start() until its query ends.
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)
public:
    //! How the authorisation page hands the verifier back.
    enum Callback : int {
        Pin = 0, //!< the page shows a PIN; the application passes it to finish()
        Loopback = 1 //!< the page redirects to a listener on 127.0.0.1 of this object
    };
    Q_ENUM(Callback)

    //! The default time the Loopback listener waits: 5 minutes.
    static const int DefaultCallbackTimeout = 5 * 60 * 1000;

    //! A sign-in without consumer credentials (set them before starting; for QML).
    explicit SignIn(QObject* parent = nullptr);
    //! A sign-in for the application \a consumerKey, \a consumerSecret.
    SignIn(const QString& consumerKey, const QString& consumerSecret, QObject* parent = nullptr);
    //! Ends every query in flight silently and stops listening.
    ~SignIn() override;

    QString consumerKey() const;
    void setConsumerKey(const QString& key);
    QString consumerSecret() const;
    void setConsumerSecret(const QString& secret);

    //! \brief Sets how long the Loopback listener waits for the browser (default
    //! DefaultCallbackTimeout), counted from authorizationUrl(); then the query fails.
    void setCallbackTimeout(int milliseconds);
    int callbackTimeout() const;
    //! \brief The port the Loopback listener takes on 127.0.0.1: 0 (the default) picks a
    //! free one. A service that accepts only registered callback addresses needs a fixed one.
    void setLoopbackPort(quint16 port);
    quint16 loopbackPort() const;

    //! True while a sign-in started with start() has not ended.
    bool isBusy() const;

    //! \brief Starts the three-legged sign-in: asks for a request token ("oauth/request_token",
    //! oauth_callback "oob" for Pin, the listener's address for Loopback), then emits
    //! authorizationUrl(). A sign-in still waiting ends first, with failed().
    //! \return the query id, or -1 without consumer credentials or when the listener
    //!         cannot be opened
    Q_INVOKABLE int start(Tw::SignIn::Callback callback = Pin);
    //! \brief Exchanges the PIN the person typed for the account's tokens
    //! ("oauth/access_token"). A wrong PIN ends the sign-in with failed(): the service takes
    //! one attempt per request token, so the application starts again.
    //! \return the query id of the sign-in (that of start()), or -1 when no Pin sign-in waits
    //!         for its PIN
    Q_INVOKABLE int finish(const QString& verifier);
    //! \brief Exchanges a screen name and password for the account's tokens (xAuth,
    //! x_auth_mode "client_auth"), for applications the service grants it to.
    //! \return the query id, or -1 without consumer credentials
    Q_INVOKABLE int signInWithPassword(const QString& screenName, const QString& password);
    //! \brief Asks for the application-only token ("oauth2/token", client credentials);
    //! the query ends with appTokenReady(). \return the query id, or -1
    Q_INVOKABLE int requestAppToken();
    //! \brief Revokes an application-only token ("oauth2/invalidate_token"); the query ends
    //! with appTokenInvalidated(). \return the query id, or -1
    Q_INVOKABLE int invalidateAppToken(const QString& bearerToken);
    //! \brief Ends every query in flight with failed() ("error" "Cancelled"), emitted before
    //! this returns, and stops listening.
    Q_INVOKABLE void cancel();

Q_SIGNALS:
    //! The page the person approves the application on; open it in a browser.
    void authorizationUrl(QUrl url, int queryId);
    //! \brief The sign-in \a queryId ended well: \a account holds "oauth_token",
    //! "oauth_token_secret", "user_id" and "screen_name" as the service returned them.
    void signedIn(QVariantMap account, int queryId);
    //! The application-only token, for Tw::Twitter::setBearerToken().
    void appTokenReady(QString bearerToken, int queryId);
    //! The service revoked \a bearerToken.
    void appTokenInvalidated(QString bearerToken, int queryId);
    //! \brief Query \a queryId failed: \a error holds "error", "httpStatus" and the members of
    //! the service's error body.
    void failed(QVariantMap error, int queryId);
    void consumerChanged();
    void busyChanged();

private:
    Q_DISABLE_COPY(SignIn)
    friend class SignInPrivate;
    SignInPrivate* d;
};

} // namespace Tw

#endif // TW_SIGNIN_H
