#include "localservice.h"

#include <QtCore/QUrlQuery>
#include <QtNetwork/QTcpServer>

class LocalServicePrivate
{
public:
    QTcpServer http;
    QTcpServer https;
    QString error;
    QList<LocalService::Request> requests;
};

QString LocalService::Request::queryItem(const QString& name) const
{
    for (const auto& item : encodedQueryItems) {
        if (QUrl::fromPercentEncoding(item.first) == name)
            return QUrl::fromPercentEncoding(QByteArray(item.second).replace('+', ' '));
    }
    return {};
}

bool LocalService::Request::hasQueryItem(const QString& name) const
{
    for (const auto& item : encodedQueryItems) {
        if (QUrl::fromPercentEncoding(item.first) == name)
            return true;
    }
    return false;
}

LocalService::LocalService(QObject* parent)
    : QObject(parent)
    , d(new LocalServicePrivate)
{
    qRegisterMetaType<LocalService::Request>();
}

LocalService::~LocalService() { delete d; }

bool LocalService::start(quint16 httpPort, quint16 httpsPort)
{
    if (!d->http.listen(QHostAddress::LocalHost, httpPort)
        || !d->https.listen(QHostAddress::LocalHost, httpsPort)) {
        d->error = d->http.errorString();
        return false;
    }
    return true;
}

void LocalService::stop()
{
    d->http.close();
    d->https.close();
}

QString LocalService::errorString() const { return d->error; }

QUrl LocalService::httpOrigin() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(d->http.serverPort()));
}

QUrl LocalService::httpsOrigin() const
{
    return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(d->https.serverPort()));
}

QString LocalService::caCertificatesPath() { return QStringLiteral(LOCALSERVICE_CERT_PATH); }

void LocalService::exportEnvironment(bool https) const
{
    qputenv("QUILLNEST_SERVICE_URL", (https ? httpsOrigin() : httpOrigin()).toEncoded());
    qputenv("QUILLNEST_CA_CERTIFICATES", caCertificatesPath().toLocal8Bit());
}

QString LocalService::consumerKey() { return QStringLiteral("qnLocalConsumerKey"); }
QString LocalService::consumerSecret() { return QStringLiteral("qnLocalConsumerSecret"); }
QString LocalService::accessToken() { return QStringLiteral("qnLocalAccessToken"); }
QString LocalService::accessTokenSecret() { return QStringLiteral("qnLocalAccessTokenSecret"); }
QString LocalService::accountId() { return QStringLiteral("1"); }
QString LocalService::screenName() { return QStringLiteral("quillnest"); }

ServiceModel* LocalService::model() const { return nullptr; }
QList<LocalService::Request> LocalService::requests() const { return d->requests; }
void LocalService::clearRequests() { d->requests.clear(); }
LocalService::Request LocalService::lastRequest(const QByteArray&) const { return {}; }
int LocalService::requestCount(const QByteArray&) const { return 0; }
void LocalService::setVerifySignatures(bool) { }
void LocalService::setRateLimit(int, int, qint64) { }
void LocalService::setClockOffset(qint64) { }
void LocalService::failNext(const QByteArray&, int, const QByteArray&,
                            const QList<QPair<QByteArray, QByteArray>>&) { }
void LocalService::delayNext(const QByteArray&, int) { }
void LocalService::dropNext(const QByteArray&) { }
void LocalService::cutBodyNext(const QByteArray&) { }
void LocalService::redirectNext(const QByteArray&, int, const QByteArray&) { }
void LocalService::setRedirect(const QByteArray&, int, const QByteArray&) { }
void LocalService::clearRedirect(const QByteArray&) { }
void LocalService::hostileNext(const QByteArray&, HostileBody) { }
void LocalService::rawNext(const QByteArray&, const QByteArray&, const QByteArray&) { }
void LocalService::clearFaults() { }
int LocalService::openStreams() const { return 0; }
void LocalService::streamSend(const QByteArray&) { }
void LocalService::streamSendMessage(const QByteArray&) { }
void LocalService::streamKeepAlive() { }
void LocalService::streamClose(const QByteArray&) { }
void LocalService::setStreamStalled(bool) { }
void LocalService::setStreamDrip(bool) { }
void LocalService::setKeepAliveInterval(int) { }
QUrl LocalService::avatarUrl(const QString& userId) const
{
    return QUrl(httpOrigin().toString() + QStringLiteral("/profile_images/") + userId + QStringLiteral("/avatar.png"));
}
