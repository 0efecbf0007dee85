#include "serviceendpoints.h"

#include "twlogger.h"

#include <QtCore/QFile>
#include <QtNetwork/QNetworkRequest>
#include <QtNetwork/QSslConfiguration>

namespace {
const char kRestBase[] = "https://api.twitter.com/1.1/";
const char kStreamBase[] = "https://stream.twitter.com/1.1/";
const char kUserStream[] = "https://userstream.twitter.com/1.1/user.json";
const char kShorten[] = "http://api.twitter.com/1.1/urls/shorten.json";
} // namespace

ServiceEndpoints ServiceEndpoints::fromEnvironment()
{
    ServiceEndpoints endpoints;
    const QByteArray origin = qgetenv("QUILLNEST_SERVICE_URL");
    if (!origin.isEmpty()) {
        QUrl url(QString::fromUtf8(origin), QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty()) {
            endpoints.m_override = url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery
                                                | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
        } else if (Tw::TwLogger::s_logLevel > 2) {
            Tw::TwLogger::logMessage(QtWarningMsg,
                QStringLiteral("Ignoring QUILLNEST_SERVICE_URL, not an origin: %1")
                    .arg(QString::fromUtf8(origin)));
        }
    }
    const QByteArray caFile = qgetenv("QUILLNEST_CA_CERTIFICATES");
    if (!caFile.isEmpty()) {
        endpoints.m_caCertificates = QSslCertificate::fromPath(QString::fromLocal8Bit(caFile),
                                                               QSsl::Pem);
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
    return route(QUrl(defaultUrl)).toString(QUrl::FullyEncoded);
}

QString ServiceEndpoints::restBase() const { return withOrigin(QLatin1String(kRestBase)); }
QString ServiceEndpoints::streamBase() const { return withOrigin(QLatin1String(kStreamBase)); }
QUrl ServiceEndpoints::userStreamUrl() const { return route(QUrl(QLatin1String(kUserStream))); }
QUrl ServiceEndpoints::shortenUrl() const { return route(QUrl(QLatin1String(kShorten))); }

QString ServiceEndpoints::verifyCredentialsUrl() const
{
    return restBase() + QLatin1String("account/verify_credentials.json");
}

QUrl ServiceEndpoints::route(const QUrl& url) const
{
    if (!isOverridden() || url.isRelative())
        return url;
    QUrl routed(url);
    routed.setScheme(m_override.scheme());
    routed.setHost(m_override.host());
    routed.setPort(m_override.port());
    return routed;
}

void ServiceEndpoints::prepare(QNetworkRequest& request) const
{
    if (m_caCertificates.isEmpty())
        return;
    QSslConfiguration tls = request.sslConfiguration();
    tls.setCaCertificates(tls.caCertificates() + m_caCertificates);
    request.setSslConfiguration(tls);
}
