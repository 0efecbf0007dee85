#include "signinresources.h"

#include "localservice_p.h"
#include "servicemodel.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QRandomGenerator>
#include <QtCore/QUrlQuery>

namespace {

// handle() compares request.path byte for byte with these constants, so a trailing slash or a
// different case is answered with notFound().
const char kRequestTokenPath[] = "/oauth/request_token";
const char kAuthorizePath[] = "/oauth/authorize";
const char kAuthenticatePath[] = "/oauth/authenticate";
const char kAccessTokenPath[] = "/oauth/access_token";
const char kAppTokenPath[] = "/oauth2/token";
const char kInvalidatePath[] = "/oauth2/invalidate_token";

// Each character is drawn on its own, with equal chance, from the system generator over the whole
// alphabet; a 7-character draw from ten digits has 10^7 outcomes.
QString randomText(int length, const char* alphabet)
{
    const int size = int(qstrlen(alphabet));
    // The text is sized first and then every position is overwritten, so the filler character
    // never survives.
    QString text(length, QLatin1Char('0'));
    for (int i = 0; i < length; ++i)
        text[i] = QLatin1Char(alphabet[QRandomGenerator::system()->bounded(size)]);
    return text;
}

// Uses a 62-character alphabet, so a 32-character token has 62^32 possible values.
QString randomToken(int length)
{
    return randomText(length, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
}

// '+' is turned into a space before percent-decoding, so a literal plus sent as "%2B" survives;
// "a+b%2Bc" decodes to "a b+c".
QString decoded(QByteArray bytes)
{
    bytes.replace('+', ' ');
    return QUrl::fromPercentEncoding(bytes);
}

QByteArray encoded(const QString& text)
{
    return QUrl::toPercentEncoding(text);
}

//! The service answers the OAuth 1.0a legs with form-encoded bodies.
HttpResponse formAnswer(const QList<QPair<QString, QString>>& items)
{
    // Pairs are joined in the order given, each side percent-encoded; {oauth_token,"k"},{x,"a b"}
    // yields "oauth_token=k&x=a%20b".
    QByteArray body;
    for (const auto& item : items) {
        if (!body.isEmpty())
            body += '&';
        body += encoded(item.first) + '=' + encoded(item.second);
    }
    return HttpResponse::bytes(body, "application/x-www-form-urlencoded");
}

QString htmlEscaped(const QString& text)
{
    return text.toHtmlEscaped();
}

// Only the title is escaped here; content goes in as given, so callers escape anything they place
// into it. Both %1 markers receive the title.
HttpResponse htmlPage(const QString& title, const QString& content, int status = 200)
{
    const QString page = QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
                                        "<title>%1</title></head>\n<body>\n<h1>%1</h1>\n%2\n"
                                        "</body></html>\n")
                             .arg(htmlEscaped(title), content);
    return HttpResponse::bytes(page.toUtf8(), "text/html; charset=utf-8", status);
}

// Like every resource: a timestamp too far from the service's clock has its own code.
HttpResponse refusal(const OAuthVerifier::Result& signature)
{
    // The verifier's reason text must match exactly to get the timestamp code; every other
    // signature failure gives the generic authentication error.
    if (signature.reason == QLatin1String("timestamp out of bounds"))
        return HttpResponse::error(401, 135, QStringLiteral("Timestamp out of bounds."));
    return HttpResponse::badAuthentication();
}

HttpResponse invalidToken()
{
    return HttpResponse::error(401, 89, QStringLiteral("Invalid or expired token."));
}

HttpResponse unverifiedClient()
{
    return HttpResponse::error(403, 99, QStringLiteral("Unable to verify your credentials"));
}

// Items are added after any query the callback URL already has, so an existing query in a callback
// is kept.
QUrl withQuery(QUrl url, const QList<QPair<QString, QString>>& items)
{
    QUrlQuery query(url);
    for (const auto& item : items)
        query.addQueryItem(
            QString::fromLatin1(encoded(item.first)), QString::fromLatin1(encoded(item.second)));
    url.setQuery(query);
    return url;
}

} // namespace

// m_verifier checks sign-in requests against the consumer key and secret, and learns each request
// token as it is issued; access tokens go to the separate m_accessVerifier instead.
SignInResources::SignInResources(ServiceModel* model, OAuthVerifier* accessVerifier)
    : m_model(model)
    , m_accessVerifier(accessVerifier)
    , m_verifier(OAuthVerifier::Credentials { LocalService::consumerKey(),
          LocalService::consumerSecret(), { { QString(), QString() } } })
{
}

bool SignInResources::isSignInPath(const QByteArray& path)
{
    return path.startsWith("/oauth/") || path.startsWith("/oauth2/");
}

QString SignInResources::password()
{
    return QStringLiteral("qnLocalPassword");
}

// The offset is set here and in m_verifier alike, so signature timestamps and token expiry are
// judged by the same shifted clock.
void SignInResources::setClockOffset(qint64 seconds)
{
    m_clockOffset = seconds;
    m_verifier.setClockOffset(seconds);
}

qint64 SignInResources::now() const
{
    return QDateTime::currentSecsSinceEpoch() + m_clockOffset;
}

// Expiry is tested with expires < now(), so setting it to now() would keep tokens good for the
// rest of the current second; one second earlier rejects them at once.
void SignInResources::expireRequestTokens()
{
    for (RequestToken& token : m_requestTokens)
        token.expires = now() - 1;
}

// The header's parameters go in first, and later names are inserted only when absent: with query
// "oauth_token=a" and body "oauth_token=b", the result holds "a".
QMap<QString, QString> SignInResources::arguments(const LocalService::Request& request)
{
    QMap<QString, QString> args
        = OAuthVerifier::parseHeader(request.headers.value("authorization"));
    for (const auto& item : request.encodedQueryItems + LocalServicePrivate::formItems(request)) {
        const QString key = decoded(item.first);
        if (!args.contains(key))
            args.insert(key, decoded(item.second));
    }
    return args;
}

// Query and form items are handed over still percent-encoded, in query-then-form order, for the
// verifier to build the signature base from.
OAuthVerifier::Result SignInResources::verify(
    const LocalService::Request& request, const QUrl& signedUrl)
{
    QList<QPair<QByteArray, QByteArray>> signedItems = request.encodedQueryItems;
    signedItems += LocalServicePrivate::formItems(request);
    return m_verifier.verify(
        request.headers.value("authorization"), request.method, signedUrl, signedItems);
}

// The authorize paths answer GET with the page and POST with the decision; every other sign-in
// path accepts POST only, and anything else is notFound().
HttpResponse SignInResources::handle(const LocalService::Request& request, const QUrl& signedUrl)
{
    const QByteArray& path = request.path;
    if (path == kAuthorizePath || path == kAuthenticatePath) {
        if (request.method == "GET")
            return authorizePage(request);
        if (request.method == "POST")
            return authorizeAnswer(request);
        return HttpResponse::notFound();
    }
    if (request.method != "POST")
        return HttpResponse::notFound();
    if (path == kRequestTokenPath)
        return requestToken(request, signedUrl);
    if (path == kAccessTokenPath)
        return accessToken(request, signedUrl);
    if (path == kAppTokenPath)
        return appToken(request);
    if (path == kInvalidatePath)
        return invalidateAppToken(request);
    return HttpResponse::notFound();
}

HttpResponse SignInResources::requestToken(
    const LocalService::Request& request, const QUrl& signedUrl)
{
    const OAuthVerifier::Result signature = verify(request, signedUrl);
    if (!signature.valid)
        return refusal(signature);
    const QString callback = arguments(request).value(QStringLiteral("oauth_callback"));
    // The callback is required; an absent or empty oauth_callback gives the missing-parameter
    // error.
    if (callback.isEmpty())
        return HttpResponse::missingParameter(QStringLiteral("oauth_callback"));
    const QUrl callbackUrl(callback);
    if (callback != QLatin1String("oob")
        && (!callbackUrl.isValid() || callbackUrl.host().isEmpty()
            || (callbackUrl.scheme() != QLatin1String("http")
                && callbackUrl.scheme() != QLatin1String("https")))) {
        return HttpResponse::error(
            403, 415, QStringLiteral("Callback URL not approved for this client application."));
    }
    // The 27-character key is registered with m_verifier together with its secret; without this,
    // the later access-token request signed with that token could not be verified.
    RequestToken token;
    token.secret = randomToken(32);
    token.callback = callback;
    token.expires = now() + m_lifetime;
    const QString key = randomToken(27);
    m_requestTokens.insert(key, token);
    m_verifier.addToken(key, token.secret);
    return formAnswer({ { QStringLiteral("oauth_token"), key },
        { QStringLiteral("oauth_token_secret"), token.secret },
        { QStringLiteral("oauth_callback_confirmed"), QStringLiteral("true") } });
}

// The token is read from the query string only. A token that is unknown, spent, expired or already
// approved gets a 401 page instead of the form.
HttpResponse SignInResources::authorizePage(const LocalService::Request& request) const
{
    const QString key = request.queryItem(QStringLiteral("oauth_token"));
    const auto token = m_requestTokens.constFind(key);
    if (token == m_requestTokens.constEnd() || token->used || token->expires < now()
        || !token->approvedBy.isEmpty()) {
        return htmlPage(QStringLiteral("This page is no longer valid"),
            QStringLiteral("<p>The request token is unknown, used or expired: start the sign-in "
                           "again from the application.</p>"),
            401);
    }
    QString options;
    // Accounts are listed by screen name; if the model has no user for an id, the raw id is shown
    // and submitted instead.
    for (const ServiceModel::Account& account : ServiceModel::seededAccounts()) {
        const ServiceModel::User* user = m_model->user(account.userId);
        const QString name = user ? user->screenName : account.userId;
        options += QStringLiteral("<option value=\"%1\">@%1</option>").arg(htmlEscaped(name));
    }
    // The form posts back to the authorize path, where the presence of the "deny" or "approve"
    // field decides the outcome.
    const QString form = QStringLiteral(
        "<p>An application asks for access to your account: it will read your tweets and "
        "post for you.</p>\n"
        "<form method=\"post\" action=\"/oauth/authorize\">\n"
        "<input type=\"hidden\" name=\"oauth_token\" value=\"%1\">\n"
        "<label>Account <select name=\"screen_name\">%2</select></label>\n"
        "<button type=\"submit\" name=\"approve\" value=\"1\" id=\"allow\">Authorize app"
        "</button>\n"
        "<button type=\"submit\" name=\"deny\" value=\"1\" id=\"cancel\">Cancel</button>\n"
        "</form>")
                             .arg(htmlEscaped(key), options);
    return htmlPage(QStringLiteral("Authorize access to your account"), form);
}

HttpResponse SignInResources::authorizeAnswer(const LocalService::Request& request)
{
    const QMap<QString, QString> args = arguments(request);
    const QString key = args.value(QStringLiteral("oauth_token"));
    auto token = m_requestTokens.find(key);
    if (token == m_requestTokens.end() || token->used || token->expires < now()
        || !token->approvedBy.isEmpty()) {
        return htmlPage(QStringLiteral("This page is no longer valid"),
            QStringLiteral("<p>The request token is unknown, used or expired.</p>"), 401);
    }
    const bool oob = token->callback == QLatin1String("oob");
    // Only an "approve" field without a "deny" field counts as approval; anything else denies, and
    // it spends the token so it cannot be approved afterwards.
    if (args.contains(QStringLiteral("deny")) || !args.contains(QStringLiteral("approve"))) {
        token->used = true;
        if (oob)
            return htmlPage(QStringLiteral("Access denied"),
                QStringLiteral("<p>The application was not given access.</p>"));
        // For a URL callback, a denial redirects with denied=<request token> added to the
        // callback's query.
        return HttpResponse::redirect(302,
            withQuery(QUrl(token->callback), { { QStringLiteral("denied"), key } }).toEncoded());
    }
    // An unknown screen name, or one outside the seeded accounts, returns 403 while leaving the
    // token unused and unapproved, so the form can be submitted again.
    const QString userId = m_model->userIdByScreenName(args.value(QStringLiteral("screen_name")));
    bool known = false;
    for (const ServiceModel::Account& account : ServiceModel::seededAccounts())
        known = known || account.userId == userId;
    if (!known) {
        return htmlPage(QStringLiteral("Unknown account"),
            QStringLiteral("<p>No account of this service has that name.</p>"), 403);
    }
    // Once approvedBy is set, the authorize page refuses the token, and accessToken accepts it.
    token->approvedBy = userId;
    // A person types the PIN; a program reads the callback's longer verifier.
    token->verifier = oob ? randomText(7, "0123456789") : randomToken(32);
    if (oob) {
        return htmlPage(QStringLiteral("You have authorized the application"),
            QStringLiteral("<p>Type this PIN into the application to complete the sign-in:</p>\n"
                           "<p><code id=\"oauth_pin\">%1</code></p>")
                .arg(token->verifier));
    }
    // A URL callback receives the token and verifier in its query; an "oob" caller instead reads
    // the PIN from the page above.
    return HttpResponse::redirect(302,
        withQuery(QUrl(token->callback),
            { { QStringLiteral("oauth_token"), key },
                { QStringLiteral("oauth_verifier"), token->verifier } })
            .toEncoded());
}

HttpResponse SignInResources::accessToken(
    const LocalService::Request& request, const QUrl& signedUrl)
{
    const QMap<QString, QString> args = arguments(request);
    // The presence of either xAuth field routes to the password exchange, skipping every
    // request-token check below.
    if (args.contains(QStringLiteral("x_auth_mode"))
        || args.contains(QStringLiteral("x_auth_username")))
        return passwordExchange(request, args, signedUrl);

    const QString key = args.value(QStringLiteral("oauth_token"));
    auto token = m_requestTokens.find(key);
    // The token is looked up first: one that is unknown, spent, expired or not approved
    // is refused whatever the signature.
    if (key.isEmpty() || token == m_requestTokens.end() || token->used || token->expires < now()
        || token->approvedBy.isEmpty())
        return invalidToken();
    const OAuthVerifier::Result signature = verify(request, signedUrl);
    if (!signature.valid)
        return refusal(signature);
    // One exchange per request token, right or wrong: a PIN cannot be guessed at leisure.
    token->used = true;
    // This runs after the token was marked used, so a wrong verifier leaves the token spent and
    // the client must start over.
    if (args.value(QStringLiteral("oauth_verifier")) != token->verifier) {
        return HttpResponse::error(401, 32,
            QStringLiteral(
                "Error processing your OAuth request: Invalid oauth_verifier parameter"));
    }
    return grantAccess(token->approvedBy);
}

// The signature is checked first, then the mode, then the account and password, so an unsigned
// request learns nothing about accounts.
HttpResponse SignInResources::passwordExchange(
    const LocalService::Request& request, const QMap<QString, QString>& args, const QUrl& signedUrl)
{
    const OAuthVerifier::Result signature = verify(request, signedUrl);
    if (!signature.valid)
        return refusal(signature);
    if (args.value(QStringLiteral("x_auth_mode")) != QLatin1String("client_auth"))
        return HttpResponse::error(400, 38, QStringLiteral("x_auth_mode parameter is missing."));
    const QString userId
        = m_model->userIdByScreenName(args.value(QStringLiteral("x_auth_username")));
    bool known = false;
    for (const ServiceModel::Account& account : ServiceModel::seededAccounts())
        known = known || account.userId == userId;
    // An unknown account and a wrong password give the same error, so the answer does not reveal
    // which one failed.
    if (!known || args.value(QStringLiteral("x_auth_password")) != password())
        return HttpResponse::error(401, 32, QStringLiteral("Invalid user name or password"));
    return grantAccess(userId);
}

// The access token begins with the user id, and the pair is stored in the model and in
// m_accessVerifier before being returned; screen_name is empty when the model has no such user.
HttpResponse SignInResources::grantAccess(const QString& userId)
{
    const QString token = userId + QLatin1Char('-') + randomToken(40);
    const QString secret = randomToken(45);
    m_model->addAccessToken(userId, token, secret);
    m_accessVerifier->addToken(token, secret);
    const ServiceModel::User* user = m_model->user(userId);
    return formAnswer({ { QStringLiteral("oauth_token"), token },
        { QStringLiteral("oauth_token_secret"), secret }, { QStringLiteral("user_id"), userId },
        { QStringLiteral("screen_name"), user ? user->screenName : QString() } });
}

// Only the exact "Basic " prefix is recognised. The decoded Base64 must equal percent-encoded key,
// ':', percent-encoded secret, byte for byte.
bool SignInResources::clientCredentialsValid(const LocalService::Request& request) const
{
    const QByteArray header = request.headers.value("authorization");
    if (!header.startsWith("Basic "))
        return false;
    const QByteArray expected
        = encoded(LocalService::consumerKey()) + ':' + encoded(LocalService::consumerSecret());
    return QByteArray::fromBase64(header.mid(6).trimmed()) == expected;
}

HttpResponse SignInResources::appToken(const LocalService::Request& request)
{
    if (!clientCredentialsValid(request))
        return unverifiedClient();
    // An empty or absent grant_type gives code 170; any value other than client_credentials gives
    // 105.
    const QString grant = arguments(request).value(QStringLiteral("grant_type"));
    if (grant.isEmpty())
        return HttpResponse::error(
            403, 170, QStringLiteral("Missing required parameter: grant_type"));
    if (grant != QLatin1String("client_credentials"))
        return HttpResponse::error(403, 105, QStringLiteral("Unsupported grant_type"));
    // The service hands out the same token until it is invalidated.
    if (m_bearer.isEmpty())
        m_bearer = QStringLiteral("AAAAAAAAAAAAAAAAAAAAA") + randomToken(60);
    return HttpResponse::json(
        QJsonObject { { QStringLiteral("token_type"), QStringLiteral("bearer") },
            { QStringLiteral("access_token"), m_bearer } });
}

// Only the current bearer can be invalidated. Clearing it makes isValidBearer refuse the old
// value, and the next appToken call mints a new one.
HttpResponse SignInResources::invalidateAppToken(const LocalService::Request& request)
{
    if (!clientCredentialsValid(request))
        return unverifiedClient();
    const QString token = arguments(request).value(QStringLiteral("access_token"));
    if (token.isEmpty())
        return HttpResponse::missingParameter(QStringLiteral("access_token"));
    if (token != m_bearer)
        return invalidToken();
    m_bearer.clear();
    return HttpResponse::json(QJsonObject { { QStringLiteral("access_token"), token } });
}

bool SignInResources::isBearer(const QByteArray& header)
{
    // The first seven bytes are compared after lowering, so "BEARER x" and "bearer x" both count.
    return header.left(7).toLower() == "bearer ";
}

// While m_bearer is empty, no header is valid, not even "Bearer " followed by nothing.
bool SignInResources::isValidBearer(const QByteArray& header) const
{
    return isBearer(header) && !m_bearer.isEmpty()
        && QString::fromLatin1(header.mid(7).trimmed()) == m_bearer;
}

bool SignInResources::allowsAppOnly(const QString& resource)
{
    // The public reads: no account is needed to answer them.
    static const char* const prefixes[] = { "search/tweets", "statuses/user_timeline",
        "statuses/show", "statuses/lookup", "statuses/retweets/", "statuses/retweeters/",
        "users/lookup", "users/show", "friends/", "followers/", "lists/statuses", "lists/show",
        "lists/list", "lists/members.", "lists/subscribers.", "lists/memberships",
        "lists/ownerships", "lists/subscriptions", "trends/", "geo/id/", "help/",
        "application/rate_limit_status" };
    // Matching is by prefix: "statuses/show.json" and "statuses/show/1.json" both pass, while
    // "lists/members/create.json" fails because its prefix requires a dot after "members".
    for (const char* prefix : prefixes) {
        if (resource.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}
