/*
 * Builds the service's URLs and lets the environment redirect them. fromEnvironment() reads an
 * origin override and extra CA certificates once. route() swaps the scheme, host and port of
 * absolute URLs while keeping path and query, and every base getter and fixed URL passes through
 * it. prepare() adds the certificates to a request's TLS configuration.
 */
#include "serviceendpoints.h"

#include "twlogger.h"

#include <QtCore/QFile>
#include <QtNetwork/QNetworkRequest>
#include <QtNetwork/QSslConfiguration>

namespace Tw {

namespace {
    const char kRestBase[] = "https://api.twitter.com/1.1/";
    const char kUploadBase[] = "https://upload.twitter.com/1.1/";
    const char kSignInBase[] = "https://api.twitter.com/";
    const char kStreamBase[] = "https://stream.twitter.com/1.1/";
    const char kUserStream[] = "https://userstream.twitter.com/1.1/user.json";
    const char kShorten[] = "http://api.twitter.com/1.1/urls/shorten.json";
} // namespace

ServiceEndpoints ServiceEndpoints::fromEnvironment()
{
    ServiceEndpoints endpoints;
    // An unset or empty variable leaves m_override and m_problem at their defaults.
    const QByteArray origin = qgetenv("QUILLNEST_SERVICE_URL");
    if (!origin.isEmpty()) {
        const QUrl url(QString::fromUtf8(origin), QUrl::StrictMode);
        const QString scheme = url.scheme();
        if (url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http"))
            && !url.host().isEmpty()) {
            endpoints.m_override = url.adjusted(
                QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
        } else {
            // Falling back to the real service would send real credentials where the
            // developer did not mean them to go: every request is refused instead.
            endpoints.m_problem = QStringLiteral(
                "QUILLNEST_SERVICE_URL is not an origin such as https://127.0.0.1:4443 "
                "(scheme http or https, a host, an optional port): \"%1\"; no request is sent")
                                      .arg(QString::fromUtf8(origin));
            // The warning is logged only above log level 2; m_problem is set either way, for
            // callers to report.
            if (Tw::TwLogger::s_logLevel > 2)
                Tw::TwLogger::logMessage(QtWarningMsg, endpoints.m_problem);
        }
    }
    const QByteArray caFile = qgetenv("QUILLNEST_CA_CERTIFICATES");
    if (!caFile.isEmpty()) {
        endpoints.m_caCertificates
            = QSslCertificate::fromPath(QString::fromLocal8Bit(caFile), QSsl::Pem);
        // A path that yields no PEM certificate leaves the list empty, which turns prepare() into
        // a no-op.
        if (endpoints.m_caCertificates.isEmpty() && Tw::TwLogger::s_logLevel > 2) {
            Tw::TwLogger::logMessage(QtWarningMsg,
                QStringLiteral("No certificate read from QUILLNEST_CA_CERTIFICATES: %1")
                    .arg(QString::fromLocal8Bit(caFile)));
        }
    }
    return endpoints;
}

QString ServiceEndpoints::withOrigin(const QString& defaultUrl) const
{
    // FullyEncoded keeps percent escapes intact, so callers such as signInUrl() and
    // verifyCredentialsUrl() can append paths to the string directly.
    return route(QUrl(defaultUrl)).toString(QUrl::FullyEncoded);
}

QUrl ServiceEndpoints::signInUrl(const QString& path) const
{
    return QUrl(withOrigin(QLatin1String(kSignInBase)) + path);
}

QString ServiceEndpoints::uploadBase() const
{
    return withOrigin(QLatin1String(kUploadBase));
}

QString ServiceEndpoints::restBase() const
{
    return withOrigin(QLatin1String(kRestBase));
}
QString ServiceEndpoints::streamBase() const
{
    return withOrigin(QLatin1String(kStreamBase));
}
QUrl ServiceEndpoints::userStreamUrl() const
{
    return route(QUrl(QLatin1String(kUserStream)));
}
QUrl ServiceEndpoints::shortenUrl() const
{
    return route(QUrl(QLatin1String(kShorten)));
}

QString ServiceEndpoints::verifyCredentialsUrl() const
{
    return restBase() + QLatin1String("account/verify_credentials.json");
}

QUrl ServiceEndpoints::route(const QUrl& url) const
{
    // Relative URLs have no host to replace, so they pass through unchanged.
    if (!isOverridden() || url.isRelative())
        return url;
    QUrl routed(url);
    routed.setScheme(m_override.scheme());
    routed.setHost(m_override.host());
    // The port is copied even when the override has none (-1), which clears any explicit port the
    // default URL carried.
    routed.setPort(m_override.port());
    return routed;
}

void ServiceEndpoints::prepare(QNetworkRequest& request) const
{
    if (m_caCertificates.isEmpty())
        return;
    QSslConfiguration tls = request.sslConfiguration();
    // The certificates are appended to the request's existing CA list, so the CAs already in its
    // configuration stay accepted.
    tls.setCaCertificates(tls.caCertificates() + m_caCertificates);
    request.setSslConfiguration(tls);
}

} // namespace Tw
