#ifndef TW_SIGNIN_P_H
#define TW_SIGNIN_P_H

//
//  W A R N I N G
//  -------------
// This header is not part of the public API of libquillnest. It may change from version
// to version without notice, or even be removed.
//

#include "signin.h"

#include "foundation/serviceendpoints.h"
#include "transport/signinsigner.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QVariantMap>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace Tw {

class LoopbackReceiver;

class SignInPrivate : public QObject {
    Q_OBJECT
public:
    //! What the answer of a request completes.
    enum Step : int { RequestToken, AccessToken, AppToken, Invalidation };

    //! One request in flight.
    struct Pending {
        int queryId = -1;
        Step step = RequestToken;
        QString bearerToken; //!< the token an invalidation names
        //! Sends the request again, signed anew (signed requests only).
        std::function<QNetworkReply*()> resend;
        bool resent = false;
    };

    //! The three-legged sign-in in progress (at most one).
    struct Flow {
        int queryId = -1;
        SignIn::Callback callback = SignIn::Pin;
        QString requestToken;
        QString requestTokenSecret;
        bool awaitingVerifier = false;
    };

    explicit SignInPrivate(SignIn* owner);

    bool hasConsumer() const;
    SignInSigner signer() const;
    //! Signs and sends a POST to the sign-in resource \a path; \a form is its body.
    QNetworkReply* postSigned(const QString& path, const SignInSigner::Parameters& protocol,
        const SignInSigner::Parameters& form, const QByteArray& tokenSecret);
    //! Sends a signed POST for \a queryId as postSigned() does, and tracks it so that a
    //! refusal for its timestamp sends it once more with the service's clock.
    void sendSigned(int queryId, Step step, const QString& path,
        const SignInSigner::Parameters& protocol, const SignInSigner::Parameters& form,
        const QByteArray& tokenSecret);
    //! Reads the service's clock from the "Date" header of \a reply; false without one.
    bool noteServiceClock(const QNetworkReply* reply);
    //! Sends the request of \a what again when \a reply refused its timestamp (401, code
    //! 135) for the first time; true when it did.
    bool resendAfterClockRefusal(QNetworkReply* reply, const QByteArray& body, const Pending& what);
    //! Sends a POST with the client credentials as Basic authentication.
    QNetworkReply* postBasic(const QString& path, const SignInSigner::Parameters& form);
    //! Files \a reply under \a queryId; its answer completes \a step. Null \a reply: the query
    //! fails with the endpoints' problem on the next turn of the event loop.
    void track(QNetworkReply* reply, int queryId, Step step, const QString& bearerToken = {});

    void onFinished(QNetworkReply* reply);
    void onRequestToken(const QByteArray& body, int queryId);
    void onAccessToken(const QByteArray& body, int queryId);
    void onAppToken(const QByteArray& body, int queryId);
    void exchangeVerifier(const QString& verifier);
    void onCallbackTimeout();

    //! Ends \a queryId with failed(\a error); an ending sign-in stops its listener.
    void fail(int queryId, QVariantMap error);
    void failLater(int queryId, const QString& why);
    //! Forgets the sign-in \a queryId if it is the one in progress.
    void endFlow(int queryId);
    static QVariantMap errorOf(QNetworkReply* reply, const QByteArray& body);
    static QVariantMap simpleError(const QString& why, int httpStatus = 0);

    SignIn* q;
    QString consumerKey;
    QString consumerSecret;
    int callbackTimeout = SignIn::DefaultCallbackTimeout;
    quint16 loopbackPort = 0;
    int nextQueryId = 0;
    //! Seconds the service's clock is ahead of this device's, from its last refusal.
    qint64 clockOffset = 0;
    ServiceEndpoints endpoints;
    QNetworkAccessManager* manager = nullptr;
    QHash<QNetworkReply*, Pending> pending;
    Flow flow;
    //! Queries that could not send their request and fail on the next turn of the loop.
    QSet<int> failingLater;
    LoopbackReceiver* receiver = nullptr;
    QTimer* callbackTimer = nullptr;
};

} // namespace Tw

#endif // TW_SIGNIN_P_H
