/*
 * Tests the OAuth 1.0 HMAC-SHA1 signer: its signature base strings, its Authorization header, how
 * it keys the HMAC, and its nonces. Published examples fix the timestamp and nonce so that both
 * the base string and the signature can be compared exactly. Table-driven rows check parameter
 * order, URL normalisation and method names against base strings built by expectedBase. Header
 * tests parse the header into ordered fields with a regex, then re-sign the header's own timestamp
 * and nonce and compare. Random rounds compare generated headers with QOAuth1Signature, and a
 * message handler installed first hides the signer's debug lines.
 */
#include "oauth.h"

#include <QtCore/QMessageAuthenticationCode>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QUrlQuery>
#include <QtNetworkAuth/QOAuth1Signature>
#include <QtTest/QtTest>

namespace {

// The four secrets in the order that setOAuthTokens takes them, so apply can pass them straight
// through.
struct Credentials {
    QByteArray token, tokenSecret, consumerKey, consumerSecret;
};

void apply(OAuth& signer, const Credentials& c)
{
    signer.setOAuthTokens(c.token, c.tokenSecret, c.consumerKey, c.consumerSecret);
}

// A URL whose query holds \a items percent-encoded as UTF-8, the form the transport sends.
QUrl urlWithItems(const QString& base, const QList<QPair<QString, QString>>& items)
{
    // The base's own query is kept; with items present, QUrlQuery starts from it and the items are
    // appended after it.
    QUrl url(base);
    if (items.isEmpty())
        return url;
    QUrlQuery query(url);
    // Each name and value is percent-encoded as UTF-8 before it is added, so "é" is added as
    // "%C3%A9". fromLatin1 loses nothing because toPercentEncoding yields ASCII only.
    for (const auto& item : items)
        query.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(item.first)),
            QString::fromLatin1(QUrl::toPercentEncoding(item.second)));
    url.setQuery(query);
    return url;
}

// The fields of a header, in order of appearance.
QList<QPair<QByteArray, QByteArray>> headerFields(const QByteArray& header)
{
    QList<QPair<QByteArray, QByteArray>> fields;
    // Matches name="value" pairs whose names use only lower-case letters and "_" and whose values
    // hold no quote; a field of any other shape is skipped silently, which the rebuild check in
    // header() would then catch.
    const QRegularExpression field(QStringLiteral("([a-z_]+)=\"([^\"]*)\""));
    // mid(6) skips the six bytes of the "OAuth " prefix.
    auto it = field.globalMatch(QString::fromLatin1(header.mid(6)));
    while (it.hasNext()) {
        const auto m = it.next();
        fields.append({ m.captured(1).toLatin1(), m.captured(2).toLatin1() });
    }
    return fields;
}

// Returns the first field with that name, or a null QByteArray when the header has none. The realm
// and no-token rows rely on this and expect an empty value for an absent field.
QByteArray fieldValue(const QByteArray& header, const QByteArray& name)
{
    for (const auto& f : headerFields(header)) {
        if (f.first == name)
            return f.second;
    }
    return QByteArray();
}

// Fixed credentials of the published photos example, also used for nothing else.
const Credentials kPhotos { "nnpp935s01sl7vtp", "pfsferu6ol9j7j98", "dpx95u4j0o4d8s18",
    "kd94hf93k423kf44" };
// Short credentials whose values match the "ck" and "tok" pieces used in the baseString rows.
const Credentials kSimple { "tok", "toksecret", "ck", "cs" };

// The base string for \a sortedParams, written in the order the signer must produce.
QByteArray expectedBase(
    const QByteArray& method, const QByteArray& baseUrl, const QList<QByteArray>& sortedParams)
{
    // The parameters are joined with "&" and the joined string is then percent-encoded as a whole,
    // so "a=1&b=2" becomes "a%3D1%26b%3D2". A value that is already encoded is encoded a second
    // time, so "%20" becomes "%2520". The method is not encoded.
    QByteArray joined;
    for (const QByteArray& p : sortedParams)
        joined += (joined.isEmpty() ? "" : "&") + p;
    return method + '&' + baseUrl.toPercentEncoding() + '&' + joined.toPercentEncoding();
}

} // namespace

class tst_OAuth : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void publishedExamples_data();
    void publishedExamples();
    void baseString_data();
    void baseString();
    void header_data();
    void header();
    void hmacKeyLengths_data();
    void hmacKeyLengths();
    void noncesAreFreshAndWellFormed();
    void generatedRequestsMatchIndependentSigner();
};

// The handler drops only QtDebugMsg; warnings and anything more severe still reach stderr.
void tst_OAuth::initTestCase()
{
    // The signer writes every base string as a debug line; keep the test output readable.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
        if (type != QtDebugMsg)
            fprintf(stderr, "%s\n", qPrintable(msg));
    });
}

// Every row fixes the timestamp and the nonce, so the base and the signature are deterministic and
// can be compared byte for byte.
void tst_OAuth::publishedExamples_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<int>("method");
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<QByteArray>("tokenSecret");
    QTest::addColumn<QByteArray>("consumerKey");
    QTest::addColumn<QByteArray>("consumerSecret");
    QTest::addColumn<QByteArray>("timestamp");
    QTest::addColumn<QByteArray>("nonce");
    QTest::addColumn<QByteArray>("base");
    QTest::addColumn<QByteArray>("signature");

    // OAuth Core 1.0, appendix A.5 (the photos example that RFC 5849 section 1.2 retells).
    QTest::newRow("oauth core photos")
        << QUrl(QStringLiteral("http://photos.example.net/photos?file=vacation.jpg&size=original"))
        << int(OAuth::GET) << kPhotos.token << kPhotos.tokenSecret << kPhotos.consumerKey
        << kPhotos.consumerSecret << QByteArray("1191242096") << QByteArray("kltj2428dn5320fy")
        << QByteArray("GET&http%3A%2F%2Fphotos.example.net%2Fphotos&file%3Dvacation.jpg%26"
                      "oauth_consumer_key%3Ddpx95u4j0o4d8s18%26oauth_nonce%3Dkltj2428dn5320fy%26"
                      "oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D1191242096%26"
                      "oauth_token%3Dnnpp935s01sl7vtp%26oauth_version%3D1.0%26size%3Doriginal")
        << QByteArray("tR3%2BTy81lMeYAr%2FFid0kMTYa%2FWM%3D");

    // The service's documented example of creating a signature; the status, a body
    // parameter there, travels in the query here, which signs the same parameter set.
    QTest::newRow("service documentation")
        << urlWithItems(QStringLiteral("https://api.twitter.com/1.1/statuses/update.json"),
               { { QStringLiteral("include_entities"), QStringLiteral("true") },
                   { QStringLiteral("status"),
                       QStringLiteral("Hello Ladies + Gentlemen, a signed OAuth request!") } })
        << int(OAuth::POST) << QByteArray("370773112-GmHxMAgYyLbNEtIKZeRNFsMKPR9EyMZeS9weJAEb")
        << QByteArray("LswwdoUaIvS8ltyTt5jkRh4J50vUPVVHtR2YPi5kE")
        << QByteArray("xvz1evFS4wEEPTGEFPHBog")
        << QByteArray("kAzPIfP79Ty20p7aeg5IA8N2EOpkZ0VliBBeS8T7aCc") << QByteArray("1318622958")
        << QByteArray("kYjzVBB8Y0ZFabxSWbWovY3uYSQ2pTgmZeNu2VS4cg")
        << QByteArray("POST&https%3A%2F%2Fapi.twitter.com%2F1.1%2Fstatuses%2Fupdate.json&"
                      "include_entities%3Dtrue%26oauth_consumer_key%3Dxvz1evFS4wEEPTGEFPHBog%26"
                      "oauth_nonce%3DkYjzVBB8Y0ZFabxSWbWovY3uYSQ2pTgmZeNu2VS4cg%26"
                      "oauth_signature_method%3DHMAC-SHA1%26oauth_timestamp%3D1318622958%26"
                      "oauth_token%3D370773112-GmHxMAgYyLbNEtIKZeRNFsMKPR9EyMZeS9weJAEb%26"
                      "oauth_version%3D1.0%26status%3DHello%2520Ladies%2520%252B%2520Gentlemen"
                      "%252C%2520a%2520signed%2520OAuth%2520request%2521")
        << QByteArray("hCtSmYh%2BiHYCEqBWrE7C7hYmtUk%3D");
}

// The query is not excluded, so query parameters such as file and size are signed along with the
// oauth_* ones.
void tst_OAuth::publishedExamples()
{
    QFETCH(QUrl, url);
    QFETCH(int, method);
    QFETCH(QByteArray, token);
    QFETCH(QByteArray, tokenSecret);
    QFETCH(QByteArray, consumerKey);
    QFETCH(QByteArray, consumerSecret);
    QFETCH(QByteArray, timestamp);
    QFETCH(QByteArray, nonce);
    QFETCH(QByteArray, base);
    QFETCH(QByteArray, signature);

    OAuth signer;
    signer.setOAuthTokens(token, tokenSecret, consumerKey, consumerSecret);
    const QByteArray actualBase
        = signer.generateSignatureBase(url, OAuth::HttpMethod(method), timestamp, nonce, false);
    QCOMPARE(actualBase, base);
    // The signature is taken from the signer's own base, so a wrong base is already reported by
    // the comparison above. The expected value is base64 that is then percent-encoded ("%2B",
    // "%2F", "%3D").
    QCOMPARE(signer.generateSignatureHMACSHA1(actualBase), signature);
}

// The oauth_* pieces below are whole "name=value" strings, shown before the outer encoding. Each
// row lists its parameters in the byte order that the signer must produce.
void tst_OAuth::baseString_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<int>("method");
    QTest::addColumn<bool>("excludeQuery");
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray ck = "oauth_consumer_key=ck";
    const QByteArray nonce = "oauth_nonce=N0nce";
    const QByteArray method = "oauth_signature_method=HMAC-SHA1";
    const QByteArray ts = "oauth_timestamp=1700000000";
    const QByteArray tok = "oauth_token=tok";
    const QByteArray version = "oauth_version=1.0";
    // The normalised base URL: no query, no port, no fragment, and a lower-case host.
    const QByteArray apiUrl = "https://api.twitter.com/1.1/x.json";
    auto url = [](const char* text) { return QUrl(QString::fromLatin1(text)); };

    QTest::newRow("no query") << url("https://api.twitter.com/1.1/x.json") << int(OAuth::GET)
                              << false << QByteArray("tok")
                              << expectedBase(
                                     "GET", apiUrl, { ck, nonce, method, ts, tok, version });
    // A null token makes the signer leave the oauth_token parameter out entirely, not send it with
    // an empty value.
    QTest::newRow("empty token leaves oauth_token out")
        << url("https://api.twitter.com/1.1/x.json") << int(OAuth::POST) << false << QByteArray()
        << expectedBase("POST", apiUrl, { ck, nonce, method, ts, version });
    // Whole strings compare: "count=5" sorts before "oauth_consumer_key=...", and "a-b=2"
    // before "a=1" because "-" (0x2D) is below "=" (0x3D).
    QTest::newRow("whole-string byte order")
        << url("https://api.twitter.com/1.1/x.json?zz=1&count=5&a=1&a-b=2") << int(OAuth::GET)
        << false << QByteArray("tok")
        << expectedBase("GET", apiUrl,
               { "a-b=2", "a=1", "count=5", ck, nonce, method, ts, tok, version, "zz=1" });
    // With equal names, the whole-string comparison orders by value, so "v=a" comes before "v=b".
    QTest::newRow("same name sorts by value")
        << url("https://api.twitter.com/1.1/x.json?v=b&v=a") << int(OAuth::GET) << false
        << QByteArray("tok")
        << expectedBase("GET", apiUrl, { ck, nonce, method, ts, tok, version, "v=a", "v=b" });
    // The value is signed in the encoded form it has in the query; expectedBase then encodes its
    // "%" again, so "%C3%A9" ends up as "%25C3%25A9".
    QTest::newRow("encoded items signed as they stand")
        << url("https://api.twitter.com/1.1/x.json?status=caf%C3%A9%20%26%20b%3Dc")
        << int(OAuth::POST) << false << QByteArray("tok")
        << expectedBase("POST", apiUrl,
               { ck, nonce, method, ts, tok, version, "status=caf%C3%A9%20%26%20b%3Dc" });
    // With excludeQuery set, count and status drop out and only the six oauth_* parameters remain.
    QTest::newRow("excludeQuery signs only the oauth parameters")
        << url("https://api.twitter.com/1.1/x.json?count=5&status=hi") << int(OAuth::POST) << true
        << QByteArray("tok")
        << expectedBase("POST", apiUrl, { ck, nonce, method, ts, tok, version });
    // Here realm is an ordinary query parameter. It is signed, and because "r" sorts after "o" it
    // lands last.
    QTest::newRow("realm first is signed too")
        << url("https://api.twitter.com/1.1/x.json?realm=http%3A%2F%2Fapi.twitter.com%2F&b=1")
        << int(OAuth::POST) << false << QByteArray("tok")
        << expectedBase("POST", apiUrl,
               { "b=1", ck, nonce, method, ts, tok, version,
                   "realm=http%3A%2F%2Fapi.twitter.com%2F" });
    // The port 8443 does not appear in the expected base URL.
    QTest::newRow("port left out")
        << url("https://api.twitter.com:8443/1.1/x.json") << int(OAuth::GET) << false
        << QByteArray("tok")
        << expectedBase("GET", apiUrl, { ck, nonce, method, ts, tok, version });
    QTest::newRow("fragment left out, host lower case")
        << url("https://API.Twitter.com/1.1/x.json#frag") << int(OAuth::GET) << false
        << QByteArray("tok")
        << expectedBase("GET", apiUrl, { ck, nonce, method, ts, tok, version });
    // The path is decoded ("%20" becomes a space), and expectedBase encodes the base URL once,
    // giving "http%3A%2F%2Fh.example%2Fa%20b%2Fc.json".
    QTest::newRow("decoded path") << url("http://h.example/a%20b/c.json") << int(OAuth::GET)
                                  << false << QByteArray("tok")
                                  << expectedBase("GET", "http://h.example/a b/c.json",
                                         { ck, nonce, method, ts, tok, version });
    QTest::newRow("PUT") << url("https://api.twitter.com/1.1/x.json") << int(OAuth::PUT) << false
                         << QByteArray("tok")
                         << expectedBase("PUT", apiUrl, { ck, nonce, method, ts, tok, version });
    QTest::newRow("DELETE") << url("https://api.twitter.com/1.1/x.json") << int(OAuth::DELETE)
                            << false << QByteArray("tok")
                            << expectedBase(
                                   "DELETE", apiUrl, { ck, nonce, method, ts, tok, version });
    // The value 7 is cast to HttpMethod in baseString(); the row expects it to be signed as "GET".
    QTest::newRow("unknown method value signs as GET")
        << url("https://api.twitter.com/1.1/x.json") << 7 << false << QByteArray("tok")
        << expectedBase("GET", apiUrl, { ck, nonce, method, ts, tok, version });
}

void tst_OAuth::baseString()
{
    QFETCH(QUrl, url);
    QFETCH(int, method);
    QFETCH(bool, excludeQuery);
    QFETCH(QByteArray, token);
    QFETCH(QByteArray, expected);

    OAuth signer;
    // Only the token reaches the base; the secrets change the signature alone. The timestamp and
    // nonce passed below match the ts and nonce pieces of the rows.
    signer.setOAuthTokens(token, "toksecret", "ck", "cs");
    QCOMPARE(signer.generateSignatureBase(
                 url, OAuth::HttpMethod(method), "1700000000", "N0nce", excludeQuery),
        expected);
}

// fieldNames is the exact expected order of the header's fields. realm is the expected realm
// value, or empty when the header must have no realm field.
void tst_OAuth::header_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<bool>("excludeQuery");
    QTest::addColumn<QByteArrayList>("fieldNames");
    QTest::addColumn<QByteArray>("realm");

    // The field order expected when there is no token or realm difference; realm, when present,
    // goes in front of it.
    const QByteArrayList all = { "oauth_consumer_key", "oauth_token", "oauth_signature_method",
        "oauth_signature", "oauth_timestamp", "oauth_nonce", "oauth_version" };
    QByteArrayList noToken = all;
    noToken.removeAll("oauth_token");
    QByteArrayList withRealm = all;
    withRealm.prepend("realm");

    QTest::newRow("plain") << QUrl(QStringLiteral("https://api.twitter.com/1.1/x.json?a=1"))
                           << QByteArray("tok") << false << all << QByteArray();
    QTest::newRow("no token") << QUrl(QStringLiteral("https://api.twitter.com/1.1/x.json"))
                              << QByteArray() << false << noToken << QByteArray();
    // The realm is copied into the header still percent-encoded, just as it appears in the query.
    QTest::newRow("realm first") << QUrl(
        QStringLiteral("https://api.twitter.com/1.1/x.json?realm=http%3A%2F%2Fapi.x%2F&a=1"))
                                 << QByteArray("tok") << false << withRealm
                                 << QByteArray("http%3A%2F%2Fapi.x%2F");
    // The realm is taken from the first query item even when the query is excluded from signing.
    QTest::newRow("realm first, query excluded")
        << QUrl(QStringLiteral("https://api.twitter.com/1.1/x.json?realm=r&a=1"))
        << QByteArray("tok") << true << withRealm << QByteArray("r");
    // Only a realm that is the first query item becomes a header field; in second place it is just
    // a signed parameter.
    QTest::newRow("realm second is no realm")
        << QUrl(QStringLiteral("https://api.twitter.com/1.1/x.json?a=1&realm=r"))
        << QByteArray("tok") << false << all << QByteArray();
}

void tst_OAuth::header()
{
    QFETCH(QUrl, url);
    QFETCH(QByteArray, token);
    QFETCH(bool, excludeQuery);
    QFETCH(QByteArrayList, fieldNames);
    QFETCH(QByteArray, realm);

    OAuth signer;
    signer.setOAuthTokens(token, "toksecret", "ck", "cs");
    // The call is bracketed by two clock reads, so the header's timestamp must fall within
    // [before, after] in whole seconds.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const QByteArray header = signer.generateAuthorizationHeader(url, OAuth::POST, excludeQuery);
    const qint64 after = QDateTime::currentSecsSinceEpoch();

    // Layout: fields in a fixed order, "," between them and no spaces.
    QVERIFY2(header.startsWith("OAuth ") && !header.mid(6).contains(' '), header.constData());
    // Rebuilding the header from the parsed fields reproduces it only if every field has the
    // name="value" shape, they are joined by a bare "," and nothing else is present.
    QByteArray rebuilt = "OAuth ";
    QByteArrayList names;
    for (const auto& f : headerFields(header)) {
        names.append(f.first);
        rebuilt += f.first + "=\"" + f.second + "\",";
    }
    // Removes the comma left after the last field.
    rebuilt.chop(1);
    QCOMPARE(header, rebuilt);
    QCOMPARE(names, fieldNames);

    QCOMPARE(fieldValue(header, "realm"), realm);
    QCOMPARE(fieldValue(header, "oauth_consumer_key"), QByteArray("ck"));
    // For the no-token row both sides are empty: the token is null and the field is absent.
    QCOMPARE(fieldValue(header, "oauth_token"), token);
    QCOMPARE(fieldValue(header, "oauth_signature_method"), QByteArray("HMAC-SHA1"));
    QCOMPARE(fieldValue(header, "oauth_version"), QByteArray("1.0"));
    const qint64 timestamp = fieldValue(header, "oauth_timestamp").toLongLong();
    QVERIFY(timestamp >= before && timestamp <= after);

    // The signature is the one of the base string for the header's own timestamp and nonce.
    const QByteArray signature = fieldValue(header, "oauth_signature");
    // The signature must be percent-encoded base64, so none of the raw base64 characters '+', '/'
    // or '=' may remain.
    QVERIFY(!signature.contains('+') && !signature.contains('/') && !signature.contains('='));
    QCOMPARE(signature,
        signer.generateSignatureHMACSHA1(
            signer.generateSignatureBase(url, OAuth::POST, fieldValue(header, "oauth_timestamp"),
                fieldValue(header, "oauth_nonce"), excludeQuery)));
}

// The HMAC key is the consumer secret, "&", and then the token secret. HMAC-SHA1 pads keys of up
// to 64 bytes and hashes longer ones first, so the rows sit on either side of that length.
void tst_OAuth::hmacKeyLengths_data()
{
    QTest::addColumn<QByteArray>("consumerSecret");
    QTest::addColumn<QByteArray>("tokenSecret");
    // Key = consumer secret + "&" + token secret.
    QTest::newRow("empty token secret") << QByteArray("cs") << QByteArray();
    // The key is the single byte "&".
    QTest::newRow("both empty") << QByteArray() << QByteArray();
    // 31 + 1 + 31 gives a 63-byte key.
    QTest::newRow("63 bytes") << QByteArray(31, 'c') << QByteArray(31, 't');
    // 31 + 1 + 32 gives exactly 64 bytes.
    QTest::newRow("64 bytes, used as is") << QByteArray(31, 'c') << QByteArray(32, 't');
    // 32 + 1 + 32 gives 65 bytes, one over the block size.
    QTest::newRow("65 bytes, hashed first") << QByteArray(32, 'c') << QByteArray(32, 't');
    QTest::newRow("real-sized secrets") << QByteArray("kAzPIfP79Ty20p7aeg5IA8N2EOpkZ0VliBBeS8T7aCc")
                                        << QByteArray("LswwdoUaIvS8ltyTt5jkRh4J50vUPVVHtR2YPi5kE");
    // The test expects raw bytes to be joined into the key as they are, without percent-encoding.
    QTest::newRow("secrets with bytes above 0x7f, not encoded")
        << QByteArray("\xff\x80 %&") << QByteArray("\x01\xfe");
}

void tst_OAuth::hmacKeyLengths()
{
    QFETCH(QByteArray, consumerSecret);
    QFETCH(QByteArray, tokenSecret);
    OAuth signer;
    signer.setOAuthTokens("tok", tokenSecret, "ck", consumerSecret);
    const QByteArray base = "GET&https%3A%2F%2Fexample.com%2F&a%3D1";
    // The reference value comes from Qt's own HMAC, using a key built the same way as the
    // signer's.
    const QByteArray expected = QMessageAuthenticationCode::hash(
        base, consumerSecret + '&' + tokenSecret, QCryptographicHash::Sha1);
    const QByteArray signature = signer.generateSignatureHMACSHA1(base);
    // Decoding first compares the MAC bytes themselves; the next check then pins the exact outer
    // encoding.
    QCOMPARE(QByteArray::fromBase64(QByteArray::fromPercentEncoding(signature)), expected);
    QCOMPARE(signature, expected.toBase64().toPercentEncoding());
}

void tst_OAuth::noncesAreFreshAndWellFormed()
{
    const QUrl url(QStringLiteral("https://api.twitter.com/1.1/x.json"));
    // Two signers made in the same second must not produce the same nonces.
    OAuth first;
    OAuth second;
    apply(first, kSimple);
    apply(second, kSimple);
    // Each nonce must be exactly 16 ASCII letters or digits.
    const QRegularExpression alphabet(QStringLiteral("^[a-zA-Z0-9]{16}$"));
    QSet<QByteArray> seen;
    QSet<QChar> characters;
    // There are 500 rounds with two signers each, giving 1000 nonces of 16 characters, all of
    // which must be distinct across both signers.
    for (int i = 0; i < 500; ++i) {
        for (OAuth* signer : { &first, &second }) {
            const QByteArray header = signer->generateAuthorizationHeader(url, OAuth::GET, false);
            const QByteArray nonce = fieldValue(header, "oauth_nonce");
            QVERIFY2(alphabet.match(QString::fromLatin1(nonce)).hasMatch(), nonce.constData());
            QVERIFY2(!seen.contains(nonce), nonce.constData());
            seen.insert(nonce);
            for (char c : nonce)
                characters.insert(QLatin1Char(c));
        }
    }
    // 16000 draws from 62 characters: every one of them shows up.
    QCOMPARE(characters.size(), 62);

    // Two headers of one second differ only in nonce and signature.
    QByteArray a, b;
    // The calls are retried until both headers fall in the same second, because a second boundary
    // between them would also change the timestamp and the signature.
    do {
        a = first.generateAuthorizationHeader(url, OAuth::GET, false);
        b = first.generateAuthorizationHeader(url, OAuth::GET, false);
    } while (fieldValue(a, "oauth_timestamp") != fieldValue(b, "oauth_timestamp"));
    const auto fa = headerFields(a);
    const auto fb = headerFields(b);
    QCOMPARE(fa.size(), fb.size());
    for (int i = 0; i < fa.size(); ++i) {
        // Every field other than the nonce and the signature, the timestamp included, must be
        // identical; those two must differ.
        const bool varies = fa[i].first == "oauth_nonce" || fa[i].first == "oauth_signature";
        QCOMPARE(fa[i].second != fb[i].second, varies);
    }
}

void tst_OAuth::generatedRequestsMatchIndependentSigner()
{
    // Requests shaped like the transport's (parameters percent-encoded as UTF-8 in the
    // query), signed by us and checked by QOAuth1Signature. Names use letters and "_" only:
    // for those the whole-string order and the name-then-value order agree.
    QRandomGenerator random(20261212);
    // Values mix unreserved, reserved and delimiter ASCII characters, a tab, and non-ASCII
    // letters, so encoding is exercised well beyond plain text.
    const QString valueChars
        = QString::fromUtf8("abcXYZ019 -._~!*'();:@&=+$,/?#[]%\"<>\\^`{|}éüß€日本😀\t");
    const QString nameChars = QStringLiteral("abcdefghijklmnopqrstuvwxyz_");
    const QStringList hosts = { QStringLiteral("https://api.twitter.com/1.1/statuses/update.json"),
        QStringLiteral("http://127.0.0.1/1.1/echo"),
        QStringLiteral("https://upload.example.org/a/b%20c/d.json") };
    // Draws a length uniformly in [min, max], then that many characters uniformly from the given
    // set.
    auto pick = [&random](const QString& from, int min, int max) {
        QString s;
        const int n = min + random.bounded(max - min + 1);
        for (int i = 0; i < n; ++i)
            s += from.at(random.bounded(from.size()));
        return s;
    };

    for (int round = 0; round < 300; ++round) {
        Credentials c;
        c.consumerKey = pick(QStringLiteral("abcdef0123456789"), 10, 30).toLatin1();
        c.consumerSecret = pick(QStringLiteral("ABCDEFabcdef0123456789"), 10, 50).toLatin1();
        // Every fifth round (0, 5, 10, …) has no token, which exercises the header without
        // oauth_token.
        c.token = round % 5 == 0 ? QByteArray()
                                 : pick(QStringLiteral("0123456789-abcXYZ"), 10, 50).toLatin1();
        c.tokenSecret = pick(QStringLiteral("ABCDEFabcdef0123456789"), 10, 50).toLatin1();

        QMap<QString, QString> params; // distinct names, as the transport's map has
        // Up to five parameters; a repeated random name overwrites the earlier entry, so the map
        // may end up with fewer.
        const int count = random.bounded(6);
        for (int i = 0; i < count; ++i)
            params.insert(pick(nameChars, 1, 8), pick(valueChars, 0, 12));
        QList<QPair<QString, QString>> items;
        for (auto it = params.constBegin(); it != params.constEnd(); ++it)
            items.append({ it.key(), it.value() });
        // The hosts cycle with the round, covering https, plain http on a loopback address and an
        // encoded path.
        const QUrl url = urlWithItems(hosts.at(round % hosts.size()), items);
        const bool post = random.bounded(2) == 1;

        OAuth signer;
        apply(signer, c);
        const QByteArray header
            = signer.generateAuthorizationHeader(url, post ? OAuth::POST : OAuth::GET, false);

        // The reference signer receives every header field except the signature and computes the
        // signature itself from the URL's query and these fields.
        QMultiMap<QString, QVariant> oauthParams;
        for (const auto& f : headerFields(header)) {
            if (f.first != "oauth_signature")
                oauthParams.insert(QString::fromLatin1(f.first), QString::fromLatin1(f.second));
        }
        QOAuth1Signature reference(url, QString::fromLatin1(c.consumerSecret),
            QString::fromLatin1(c.tokenSecret),
            post ? QOAuth1Signature::HttpRequestMethod::Post
                 : QOAuth1Signature::HttpRequestMethod::Get,
            oauthParams);
        // The header carries the signature percent-encoded; decoding it leaves the raw base64 that
        // QOAuth1Signature produces.
        const QByteArray ours
            = QByteArray::fromPercentEncoding(fieldValue(header, "oauth_signature"));
        QVERIFY2(ours == reference.hmacSha1().toBase64(),
            qPrintable(
                QStringLiteral("round %1: %2").arg(round).arg(url.toString(QUrl::FullyEncoded))));
    }
}

QTEST_GUILESS_MAIN(tst_OAuth)
#include "tst_oauth.moc"
