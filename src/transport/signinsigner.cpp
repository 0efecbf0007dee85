/*
 * Builds OAuth 1.0a HMAC-SHA1 "Authorization" headers for the sign-in. authorization() adds the
 * standard protocol parameters to the caller's ones and signs the base string from signatureBase()
 * with the encoded consumer and token secrets. It then writes the sorted, encoded pairs into the
 * header. The short overload takes the timestamp from the local clock shifted by m_clockOffset and
 * draws a fresh nonce; the long overload takes both from the caller, so its output can be
 * reproduced.
 */
#include "transport/signinsigner.h"

#include <QtCore/QDateTime>
#include <QtCore/QMessageAuthenticationCode>
#include <QtCore/QRandomGenerator>
#include <QtCore/QUrlQuery>

#include <algorithm>

namespace {

const char kNonceAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
const int kNonceLength = 32;

QByteArray freshNonce()
{
    QByteArray nonce(kNonceLength, '\0');
    QRandomGenerator* random = QRandomGenerator::system();
    for (int i = 0; i < kNonceLength; ++i)
        nonce[i] = kNonceAlphabet[random->bounded(int(sizeof(kNonceAlphabet) - 1))];
    return nonce;
}

} // namespace

namespace Tw {

SignInSigner::SignInSigner(const QByteArray& consumerKey, const QByteArray& consumerSecret)
    : m_consumerKey(consumerKey)
    , m_consumerSecret(consumerSecret)
{
}

QByteArray SignInSigner::encode(const QByteArray& text)
{
    return text.toPercentEncoding();
}

QByteArray SignInSigner::signatureBase(
    const QByteArray& method, const QUrl& url, const Parameters& oauth, const Parameters& form)
{
    // RFC 5849, 3.4.1.3.2: every name and value encoded, pairs sorted by name, then value.
    Parameters pairs;
    // Query items are fully decoded and then re-encoded with encode(), so escapes written in the
    // URL end up in the RFC's form rather than as they were written.
    for (const auto& item : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
        pairs.append(qMakePair(encode(item.first.toUtf8()), encode(item.second.toUtf8())));
    // The oauth and form pairs arrive unencoded and are encoded here; oauth_signature is not among
    // them yet.
    for (const auto& item : oauth + form)
        pairs.append(qMakePair(encode(item.first), encode(item.second)));
    // QPair compares first and then second, so the encoded pairs end up sorted by name and then by
    // value.
    std::sort(pairs.begin(), pairs.end());
    QByteArray normalized;
    for (const auto& pair : qAsConst(pairs)) {
        if (!normalized.isEmpty())
            normalized += '&';
        normalized += pair.first + '=' + pair.second;
    }
    // RFC 5849, 3.4.1.2: the port is left out, as the service's own signer does; the
    // service listens on the default port.
    const QByteArray baseUrl = url.scheme().toLower().toUtf8() + "://"
        + url.host().toLower().toUtf8() + url.path(QUrl::FullyEncoded).toUtf8();
    // The base URL and the joined pairs are each encoded once more, so the '=' and '&' inside the
    // pairs become %3D and %26; only the two joining '&' stay literal.
    return method.toUpper() + '&' + encode(baseUrl) + '&' + encode(normalized);
}

QByteArray SignInSigner::authorization(const QByteArray& method, const QUrl& url,
    const Parameters& protocol, const Parameters& form, const QByteArray& tokenSecret) const
{
    return authorization(method, url, protocol, form, tokenSecret,
        QByteArray::number(QDateTime::currentSecsSinceEpoch() + m_clockOffset), freshNonce());
}

QByteArray SignInSigner::authorization(const QByteArray& method, const QUrl& url,
    const Parameters& protocol, const Parameters& form, const QByteArray& tokenSecret,
    const QByteArray& timestamp, const QByteArray& nonce) const
{
    Parameters oauth = protocol;
    oauth.append(qMakePair(QByteArrayLiteral("oauth_consumer_key"), m_consumerKey));
    oauth.append(qMakePair(QByteArrayLiteral("oauth_nonce"), nonce));
    oauth.append(
        qMakePair(QByteArrayLiteral("oauth_signature_method"), QByteArrayLiteral("HMAC-SHA1")));
    oauth.append(qMakePair(QByteArrayLiteral("oauth_timestamp"), timestamp));
    oauth.append(qMakePair(QByteArrayLiteral("oauth_version"), QByteArrayLiteral("1.0")));

    // Both secrets are percent-encoded before they are joined, and the '&' stays in the key even
    // when tokenSecret is empty.
    const QByteArray key = encode(m_consumerSecret) + '&' + encode(tokenSecret);
    const QByteArray signature = QMessageAuthenticationCode::hash(
        signatureBase(method, url, oauth, form), key, QCryptographicHash::Sha1)
                                     .toBase64();
    // The signature is appended only after the hash is computed, so it never enters its own base
    // string.
    oauth.append(qMakePair(QByteArrayLiteral("oauth_signature"), signature));
    // The caller's protocol pairs are sorted by name in among the standard ones.
    std::sort(oauth.begin(), oauth.end());

    QByteArray header = QByteArrayLiteral("OAuth ");
    for (int i = 0; i < oauth.size(); ++i) {
        if (i > 0)
            header += ", ";
        // Values are encoded again for the header, so the '+', '/' and '=' of the Base64 signature
        // become escapes.
        header += encode(oauth.at(i).first) + "=\"" + encode(oauth.at(i).second) + '"';
    }
    return header;
}

} // namespace Tw
