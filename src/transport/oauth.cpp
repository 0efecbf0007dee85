#include "oauth.h"

#include "twlogger.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QList>
#include <QtCore/QLoggingCategory>
#include <QtCore/QPair>
#include <QtCore/QRandomGenerator>

#include <algorithm>

class OAuthPrivate {
public:
    QByteArray token;
    QByteArray tokenSecret;
    QByteArray consumerKey;
    QByteArray consumerSecret;
    qint64 clockOffset = 0;
};

namespace {

const char kNonceAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
const int kNonceLength = 16;
const int kHmacBlockSize = 64;

QByteArray methodWord(OAuth::HttpMethod method)
{
    switch (method) {
    case OAuth::POST:
        return QByteArrayLiteral("POST");
    case OAuth::PUT:
        return QByteArrayLiteral("PUT");
    case OAuth::DELETE:
        return QByteArrayLiteral("DELETE");
    case OAuth::GET:
        break;
    }
    return QByteArrayLiteral("GET");
}

// The query items exactly as they stand encoded in the URL, in URL order. Nothing is
// decoded or re-encoded, so what is signed is what goes on the wire.
QList<QPair<QByteArray, QByteArray>> encodedQueryItems(const QUrl& url)
{
    QList<QPair<QByteArray, QByteArray>> items;
    const QByteArray query = url.query(QUrl::FullyEncoded).toLatin1();
    for (const QByteArray& item : query.split('&')) {
        if (item.isEmpty())
            continue;
        const int eq = item.indexOf('=');
        if (eq < 0)
            items.append(qMakePair(item, QByteArray()));
        else
            items.append(qMakePair(item.left(eq), item.mid(eq + 1)));
    }
    return items;
}

QByteArray sha1(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1);
}

// HMAC as RFC 2104 defines it, over SHA-1.
QByteArray hmacSha1(QByteArray key, const QByteArray& message)
{
    if (key.size() > kHmacBlockSize)
        key = sha1(key);
    key = key.leftJustified(kHmacBlockSize, '\0');
    QByteArray innerPad(kHmacBlockSize, '\0');
    QByteArray outerPad(kHmacBlockSize, '\0');
    for (int i = 0; i < kHmacBlockSize; ++i) {
        innerPad[i] = char(key.at(i) ^ 0x36);
        outerPad[i] = char(key.at(i) ^ 0x5c);
    }
    return sha1(outerPad + sha1(innerPad + message));
}

} // namespace

OAuth::OAuth(QObject* parent)
    : QObject(parent)
    , d(new OAuthPrivate)
{
}

OAuth::~OAuth()
{
    delete d;
}

void OAuth::setOAuthTokens(const QByteArray& token, const QByteArray& tokenSecret,
    const QByteArray& consumerKey, const QByteArray& consumerSecret)
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    d->token = token;
    d->tokenSecret = tokenSecret;
    d->consumerKey = consumerKey;
    d->consumerSecret = consumerSecret;
}

void OAuth::setClockOffset(qint64 seconds)
{
    d->clockOffset = seconds;
}

qint64 OAuth::clockOffset() const
{
    return d->clockOffset;
}

QByteArray OAuth::generateAuthorizationHeader(
    const QUrl& url, OAuth::HttpMethod method, bool excludeQuery) const
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    // The service refuses timestamps more than 15 minutes away from its own clock, so a
    // device whose clock is off signs with the service's time.
    const QByteArray timestamp
        = QByteArray::number(QDateTime::currentSecsSinceEpoch() + d->clockOffset);

    // A secure source: two signers made in the same second must not repeat nonces, or the
    // service rejects the second request as a replay.
    QByteArray nonce(kNonceLength, '\0');
    QRandomGenerator* random = QRandomGenerator::system();
    for (int i = 0; i < kNonceLength; ++i)
        nonce[i] = kNonceAlphabet[random->bounded(int(sizeof(kNonceAlphabet) - 1))];

    const QByteArray signature = generateSignatureHMACSHA1(
        generateSignatureBase(url, method, timestamp, nonce, excludeQuery));

    QByteArray header = QByteArrayLiteral("OAuth ");
    const QList<QPair<QByteArray, QByteArray>> items = encodedQueryItems(url);
    if (!items.isEmpty() && items.first().first == "realm")
        header += "realm=\"" + items.first().second + "\",";
    header += "oauth_consumer_key=\"" + d->consumerKey + "\",";
    if (!d->token.isEmpty())
        header += "oauth_token=\"" + d->token + "\",";
    header += "oauth_signature_method=\"HMAC-SHA1\",";
    header += "oauth_signature=\"" + signature + "\",";
    header += "oauth_timestamp=\"" + timestamp + "\",";
    header += "oauth_nonce=\"" + nonce + "\",";
    header += "oauth_version=\"1.0\"";
    return header;
}

QByteArray OAuth::generateSignatureBase(const QUrl& url, OAuth::HttpMethod method,
    const QByteArray& timestamp, const QByteArray& nonce, bool excludeQuery) const
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    QList<QByteArray> parameters;
    if (!excludeQuery) {
        for (const auto& item : encodedQueryItems(url))
            parameters.append(item.first + '=' + item.second);
    }
    parameters.append("oauth_consumer_key=" + d->consumerKey);
    if (!d->token.isEmpty())
        parameters.append("oauth_token=" + d->token);
    parameters.append(QByteArrayLiteral("oauth_signature_method=HMAC-SHA1"));
    parameters.append("oauth_timestamp=" + timestamp);
    parameters.append("oauth_nonce=" + nonce);
    parameters.append(QByteArrayLiteral("oauth_version=1.0"));

    // Whole "name=value" strings compared as unsigned bytes: "a-b=1" sorts before "a=1".
    std::sort(parameters.begin(), parameters.end());

    // RFC 5849, 3.4.1.2: the port is left out (the service listens on the default one), as
    // are the query and the fragment.
    const QByteArray baseUrl = url.scheme().toUtf8() + "://" + url.host().toUtf8()
        + url.path(QUrl::FullyDecoded).toUtf8();

    const QByteArray base = methodWord(method) + '&' + baseUrl.toPercentEncoding() + '&'
        + parameters.join('&').toPercentEncoding();
    // The base string holds the request's texts (statuses, messages, searches) and the
    // access token: only a level that asks for debug output may show it.
    if (Tw::TwLogger::s_logLevel > 3)
        qCDebug(Tw::TwLogger::category) << "OAuth base string:" << base;
    return base;
}

QByteArray OAuth::generateSignatureHMACSHA1(const QByteArray& base) const
{
    Tw::TwLogger logger(Q_FUNC_INFO);
    const QByteArray key = d->consumerSecret + '&' + d->tokenSecret;
    return hmacSha1(key, base).toBase64().toPercentEncoding();
}
