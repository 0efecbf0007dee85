/*
 * Verifies OAuth 1.0a HMAC-SHA1 Authorization headers against one consumer and a set of access
 * tokens that addToken can grow. verify parses the header with parseHeader and checks the consumer
 * key, signature method, version, token and timestamp in that order. It then recomputes the
 * signature with expectedSignature and records the nonce only after everything else has passed, so
 * a refused request never uses up a nonce. The nonce table and the clock offset are per-instance
 * state shared by all calls.
 */
#include "oauthverifier.h"

#include <QtCore/QDateTime>
#include <QtNetworkAuth/QOAuth1Signature>

OAuthVerifier::OAuthVerifier(const Credentials& credentials)
    : m_credentials(credentials)
{
}

QMap<QString, QString> OAuthVerifier::parseHeader(const QByteArray& header)
{
    QMap<QString, QString> params;
    QByteArray rest = header.trimmed();
    // Only values beginning with "OAuth " (case-sensitive) are read; anything else gives an empty
    // map.
    if (!rest.startsWith("OAuth "))
        return params;
    rest = rest.mid(6);
    for (const QByteArray& raw : rest.split(',')) {
        const QByteArray item = raw.trimmed();
        const int eq = item.indexOf('=');
        // Items with no name before "=" are skipped. Surrounding quotes are dropped before
        // decoding, and a repeated name keeps its last value.
        if (eq <= 0)
            continue;
        QByteArray value = item.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        params.insert(
            QString::fromLatin1(item.left(eq).trimmed()), QUrl::fromPercentEncoding(value));
    }
    return params;
}

static QString formDecode(QByteArray bytes)
{
    // Query strings are form-encoded: "+" is a space there.
    bytes.replace('+', ' ');
    return QUrl::fromPercentEncoding(bytes);
}

QByteArray OAuthVerifier::expectedSignature(const QByteArray& method, const QUrl& url,
    const QMap<QString, QString>& oauth, const QList<QPair<QByteArray, QByteArray>>& queryItems,
    const QString& tokenSecret) const
{
    // Repeated names are kept: Qt 6's QOAuth1Signature takes a QMultiMap, and Qt 5's a
    // QVariantMap, of which QMultiMap is the multi-valued face.
    QMultiMap<QString, QVariant> parameters;
    for (auto it = oauth.begin(); it != oauth.end(); ++it) {
        // oauth_signature is the value under test and realm is not signed, so both stay out of the
        // parameters.
        if (it.key() == QLatin1String("oauth_signature") || it.key() == QLatin1String("realm"))
            continue;
        parameters.insert(it.key(), it.value());
    }
    // Query items arrive percent-encoded and are decoded here, so the signature is built from
    // their plain values.
    for (const auto& item : queryItems)
        parameters.insert(formDecode(item.first), formDecode(item.second));

    // Only scheme, host and path are kept; port, query and fragment are dropped.
    QUrl base;
    base.setScheme(url.scheme());
    base.setHost(url.host());
    base.setPath(url.path());

    // Methods other than the four named ones are signed under their own verb string through
    // setCustomMethodString.
    QOAuth1Signature::HttpRequestMethod verb = QOAuth1Signature::HttpRequestMethod::Custom;
    if (method == "GET")
        verb = QOAuth1Signature::HttpRequestMethod::Get;
    else if (method == "POST")
        verb = QOAuth1Signature::HttpRequestMethod::Post;
    else if (method == "PUT")
        verb = QOAuth1Signature::HttpRequestMethod::Put;
    else if (method == "DELETE")
        verb = QOAuth1Signature::HttpRequestMethod::Delete;
    QOAuth1Signature signature(base, m_credentials.consumerSecret, tokenSecret, verb, parameters);
    if (verb == QOAuth1Signature::HttpRequestMethod::Custom)
        signature.setCustomMethodString(method);
    // The Base64 text is compared byte for byte with the percent-decoded oauth_signature from the
    // header.
    return signature.hmacSha1().toBase64();
}

OAuthVerifier::Result OAuthVerifier::verify(const QByteArray& header, const QByteArray& method,
    const QUrl& url, const QList<QPair<QByteArray, QByteArray>>& queryItems,
    bool allowUnsignedQuery)
{
    Result result;
    const QMap<QString, QString> oauth = parseHeader(header);
    // A header that starts with "OAuth " but has no usable items also ends here, with present
    // still false.
    if (oauth.isEmpty()) {
        result.reason = QStringLiteral("no OAuth header");
        return result;
    }
    result.present = true;
    // From here on present is true, and each check returns its own reason on the first failure.
    if (oauth.value(QStringLiteral("oauth_consumer_key")) != m_credentials.consumerKey) {
        result.reason = QStringLiteral("unknown consumer key");
        return result;
    }
    if (oauth.value(QStringLiteral("oauth_signature_method")) != QLatin1String("HMAC-SHA1")) {
        result.reason = QStringLiteral("signature method is not HMAC-SHA1");
        return result;
    }
    // oauth_version may be absent; when it is given it must be exactly "1.0".
    if (oauth.contains(QStringLiteral("oauth_version"))
        && oauth.value(QStringLiteral("oauth_version")) != QLatin1String("1.0")) {
        result.reason = QStringLiteral("OAuth version is not 1.0");
        return result;
    }
    const QString token = oauth.value(QStringLiteral("oauth_token"));
    // The token must be in the credentials, either from the start or through addToken. Its secret
    // then signs the expected value.
    if (!m_credentials.tokens.contains(token)) {
        result.reason = QStringLiteral("unknown access token");
        return result;
    }
    const QString nonce = oauth.value(QStringLiteral("oauth_nonce"));
    const QString timestamp = oauth.value(QStringLiteral("oauth_timestamp"));
    if (nonce.isEmpty() || timestamp.isEmpty()) {
        result.reason = QStringLiteral("nonce or timestamp missing");
        return result;
    }
    // Like the service, accept clocks that are off by up to 15 minutes and no more.
    bool numeric = false;
    const qint64 when = timestamp.toLongLong(&numeric);
    // With an offset of 60 and a real clock at 1000000, timestamps from 999160 to 1000960 pass. A
    // non-numeric timestamp always fails.
    if (!numeric || qAbs(when - (QDateTime::currentSecsSinceEpoch() + m_clockOffset)) > 15 * 60) {
        result.reason = QStringLiteral("timestamp out of bounds");
        return result;
    }
    const QByteArray given = oauth.value(QStringLiteral("oauth_signature")).toLatin1();
    const QString secret = m_credentials.tokens.value(token);
    // The first attempt signs the query items too. The fallback signs the OAuth parameters alone,
    // and runs only when it is allowed and the request has a query.
    bool match = expectedSignature(method, url, oauth, queryItems, secret) == given;
    if (!match && allowUnsignedQuery && !queryItems.isEmpty())
        match = expectedSignature(method, url, oauth, {}, secret) == given;
    if (!match) {
        result.reason = QStringLiteral("signature mismatch");
        return result;
    }
    // A nonce is good for one request only, as at the service: a client whose nonces repeat
    // is refused.
    const QByteArray nonceKey
        = token.toLatin1() + ':' + timestamp.toLatin1() + ':' + nonce.toLatin1();
    if (m_seenNonces.contains(nonceKey)) {
        result.reason = QStringLiteral("nonce used before");
        return result;
    }
    // Pruning runs only once the table holds more than 20000 entries. It keeps every entry whose
    // timestamp is within the last hour of the real clock, with no offset applied.
    if (m_seenNonces.size() > 20000) {
        // Timestamps older than an hour cannot be replayed usefully; forget their nonces.
        const qint64 horizon = QDateTime::currentSecsSinceEpoch() - 3600;
        for (auto it = m_seenNonces.begin(); it != m_seenNonces.end();) {
            if (it.value() < horizon)
                it = m_seenNonces.erase(it);
            else
                ++it;
        }
    }
    // The nonce is stored only here, after every check has passed.
    m_seenNonces.insert(nonceKey, timestamp.toLongLong());
    result.valid = true;
    result.token = token;
    return result;
}
