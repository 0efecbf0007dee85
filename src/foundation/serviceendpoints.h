#ifndef SERVICEENDPOINTS_H
#define SERVICEENDPOINTS_H

//
//  W A R N I N G
//  -------------
// This header is not part of the public API of libquillnest.
//

#include "quillnest_global.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtNetwork/QSslCertificate>

class QNetworkRequest;

namespace Tw {

//! Every address the library sends requests to, in one place.
//!
//! The defaults are the real service's addresses. Two environment variables, read when
//! the object is made (each transport makes one), redirect the library to a compatible
//! service such as the bundled local one:
//! - QUILLNEST_SERVICE_URL: one origin (scheme, host, port) that replaces the origin of
//!   every request; the paths stay as they are. A value that is no such origin refuses
//!   every request (see isRefused()).
//! - QUILLNEST_CA_CERTIFICATES: a PEM file of extra certificate authorities to trust.
class QUILLNEST_AUTOTEST_EXPORT ServiceEndpoints {
public:
    //! The real service's addresses, with the environment's overrides applied.
    static ServiceEndpoints fromEnvironment();

    //! REST API base ("https://api.twitter.com/1.1/"); resource paths are appended as text.
    QString restBase() const;
    //! A sign-in resource of the service: \a path ("oauth/request_token",
    //! "oauth2/token") below "https://api.twitter.com/".
    QUrl signInUrl(const QString& path) const;
    //! Media upload base ("https://upload.twitter.com/1.1/"); resource paths such as
    //! "media/upload.json" are appended as text.
    QString uploadBase() const;
    //! Streaming API base, also ending in "/1.1/".
    QString streamBase() const;
    //! The user-stream endpoint, path "/1.1/user.json".
    QUrl userStreamUrl() const;
    //! The URL that OAuth Echo requests are signed for.
    QString verifyCredentialsUrl() const;
    //! The link-shortening endpoint, plain HTTP, path "/1.1/urls/shorten.json".
    QUrl shortenUrl() const;

    //! \a url with its origin replaced by the override, or unchanged without one.
    //! Relative URLs are returned unchanged.
    QUrl route(const QUrl& url) const;

    //! True when QUILLNEST_SERVICE_URL is set but is no usable origin: no request may be
    //! sent then (neither to the real service nor anywhere else).
    bool isRefused() const { return !m_problem.isEmpty(); }
    //! Why every request is refused (naming the variable), or an empty text.
    QString problem() const { return m_problem; }

    //! True when QUILLNEST_SERVICE_URL was set to a usable origin.
    bool isOverridden() const { return m_override.isValid() && !m_override.isEmpty(); }
    //! The override origin (empty without one).
    QUrl overrideOrigin() const { return m_override; }

    //! Adds the extra certificate authorities, if any, to \a request's TLS configuration.
    void prepare(QNetworkRequest& request) const;
    //! The extra certificate authorities read from QUILLNEST_CA_CERTIFICATES.
    QList<QSslCertificate> extraCaCertificates() const { return m_caCertificates; }

private:
    QString withOrigin(const QString& defaultUrl) const;

    QUrl m_override;
    QString m_problem;
    QList<QSslCertificate> m_caCertificates;
};

} // namespace Tw

#endif // SERVICEENDPOINTS_H
