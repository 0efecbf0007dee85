#ifndef TW_SIGNINSIGNER_H
#define TW_SIGNINSIGNER_H

//
//  W A R N I N G
//  -------------
// This header is not part of the public API of libquillnest. It may change from version
// to version without notice, or even be removed.
//

#include "quillnest_global.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QUrl>

namespace Tw {

//! \brief Signs the requests of the sign-in (HMAC-SHA1, OAuth 1.0a).
//!
//! Unlike the signer of account requests, it carries protocol parameters of its own in the
//! header (oauth_callback, oauth_token of a request token, oauth_verifier), signs the
//! parameters of a form body, and writes nothing to the log: its base strings hold
//! passwords and verifiers.
class QUILLNEST_AUTOTEST_EXPORT SignInSigner {
public:
    using Parameters = QList<QPair<QByteArray, QByteArray>>;

    SignInSigner(const QByteArray& consumerKey, const QByteArray& consumerSecret);

    //! \brief The "Authorization" header value of one request, with a fresh timestamp and
    //! nonce.
    //! \param method "GET" or "POST"
    //! \param url the request URL; its query items are signed
    //! \param protocol extra "oauth_*" parameters for the header, unencoded
    //! \param form the parameters of a form body, unencoded
    //! \param tokenSecret second half of the signing key (a request token's secret)
    QByteArray authorization(const QByteArray& method, const QUrl& url, const Parameters& protocol,
        const Parameters& form, const QByteArray& tokenSecret) const;

    //! The same for the given \a timestamp and \a nonce, so that published examples can be
    //! checked.
    QByteArray authorization(const QByteArray& method, const QUrl& url, const Parameters& protocol,
        const Parameters& form, const QByteArray& tokenSecret, const QByteArray& timestamp,
        const QByteArray& nonce) const;

    //! \brief The signature base string (RFC 5849, 3.4.1) of the request.
    //! \a oauth holds every protocol parameter but the signature, unencoded.
    static QByteArray signatureBase(
        const QByteArray& method, const QUrl& url, const Parameters& oauth, const Parameters& form);

    //! \a text percent-encoded as RFC 5849, 3.6 asks (everything but ALPHA, DIGIT, "-", ".",
    //! "_" and "~", from its UTF-8 bytes).
    static QByteArray encode(const QByteArray& text);

    //! Seconds added to the local clock for oauth_timestamp.
    void setClockOffset(qint64 seconds) { m_clockOffset = seconds; }

private:
    QByteArray m_consumerKey;
    QByteArray m_consumerSecret;
    qint64 m_clockOffset = 0;
};

} // namespace Tw

#endif // TW_SIGNINSIGNER_H
