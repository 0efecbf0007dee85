/*
 * Holds an in-memory model of a microblogging service and renders each object as the JSON the REST
 * and streaming resources send. Its objects are users, tweets, the follow graph, blocks, mutes,
 * favourites, direct messages, lists, saved searches, places, short links and uploaded media. The
 * constructor seeds fixed data. Tweet and message ids come from two counters that only grow, so
 * insertion order in the order lists is also age order, and newest-first views are those lists
 * reversed. Mutating calls check their input, fill an Error when they refuse, and emit
 * streamMessage with the JSON and the user ids whose streams should get it. Renderers take a
 * viewer id so per-user fields such as following, favorited and retweeted are answered for that
 * user.
 */
#include "servicemodel.h"

#include "imagefactory.h"
#include "jsonwriter.h"

#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>

#include <algorithm>

namespace {

// The compatible form's texts stop at this many characters.
const int kCompatibleLength = 140;

// The stream sends the compatible form with the whole tweet beside it.
ServiceModel::TweetView streamView()
{
    // Only the stream flag is set and every other TweetView field keeps its default, so
    // renderTweet adds extended_tweet whenever it shortens the text.
    ServiceModel::TweetView view;
    view.stream = true;
    return view;
}

// Ids as numbers ("id") beside their text twins ("id_str"), as the service writes them.
QJsonValue idNumber(const QString& id)
{
    return JsonWriter::integer(id);
}

// Empty strings become JSON null, which is how optional text fields such as url, time_zone and the
// reply fields are written.
QJsonValue orNull(const QString& s)
{
    return s.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(s);
}

// Turns a UTF-16 offset into a code point offset by counting the units before it that are not low
// surrogates, so each surrogate pair counts once. For "☕🥐x", UTF-16 index 3 (the x) gives 2.
// Offsets past the end stop at the text's size.
int codePointIndex(const QString& text, int utf16Index)
{
    int n = 0;
    for (int i = 0; i < utf16Index && i < text.size(); ++i) {
        if (!text.at(i).isLowSurrogate())
            ++n;
    }
    return n;
}

// Entity indices as [start, end) in code points, the unit the service counts in. Start and length
// are the UTF-16 values a QRegularExpression match reports.
QJsonArray indices(const QString& text, int start, int length)
{
    return QJsonArray { codePointIndex(text, start), codePointIndex(text, start + length) };
}

// GeoJSON order puts longitude first. renderTweet's legacy geo field builds the reversed
// [latitude, longitude] pair itself.
QJsonObject point(double longitude, double latitude)
{
    return QJsonObject { { QStringLiteral("type"), QStringLiteral("Point") },
        { QStringLiteral("coordinates"), QJsonArray { longitude, latitude } } };
}

// Builds a place whose bounding box is one ring of four corners: west-south, east-south,
// east-north, west-north. placesAt reads the box back from corners 0 and 2, so this corner order
// must stay. attributes and contained_within start empty, and seed fills them for one place.
QJsonObject boxPlace(const QString& id, const QString& name, const QString& fullName,
    const QString& type, const QString& country, const QString& countryCode, double west,
    double south, double east, double north)
{
    QJsonArray ring { QJsonArray { west, south }, QJsonArray { east, south },
        QJsonArray { east, north }, QJsonArray { west, north } };
    return QJsonObject {
        { QStringLiteral("id"), id },
        { QStringLiteral("name"), name },
        { QStringLiteral("full_name"), fullName },
        { QStringLiteral("place_type"), type },
        { QStringLiteral("country"), country },
        { QStringLiteral("country_code"), countryCode },
        { QStringLiteral("attributes"), QJsonObject() },
        { QStringLiteral("contained_within"), QJsonArray() },
        { QStringLiteral("bounding_box"),
            QJsonObject { { QStringLiteral("type"), QStringLiteral("Polygon") },
                { QStringLiteral("coordinates"), QJsonArray { ring } } } },
    };
}

} // namespace

ServiceModel::ServiceModel(QObject* parent)
    : QObject(parent)
    , m_origin(QStringLiteral("http://127.0.0.1"))
{
    // Seeding runs once here. The origin set above prefixes every generated URL: avatars,
    // backgrounds, places, quoted media and short links.
    seed();
}

QString ServiceModel::serviceDate(const QDateTime& when)
{
    // The US English locale keeps weekday and month names independent of the system locale.
    // Converting to UTC makes the fixed +0000 in the format true.
    return QLocale(QLocale::English, QLocale::UnitedStates)
        .toString(when.toUTC(), QStringLiteral("ddd MMM dd hh:mm:ss +0000 yyyy"));
}

QString ServiceModel::newId()
{
    // Other objects (messages, lists, saved searches) get 18-digit ids.
    m_lastOtherId += 7919;
    return QString::number(m_lastOtherId);
}

QString ServiceModel::nextTweetId()
{
    // The step is 1000 plus 13 times the current id modulo 7, so the gap lies between 1000 and
    // 1078 and ids always rise. If the current id modulo 7 is 3, the next id is 1039 larger.
    // allTweetIds and scrubGeo rely on newer tweets having larger ids.
    m_lastTweetId += 1000 + (m_lastTweetId % 7) * 13;
    return QString::number(m_lastTweetId);
}

// --- seed ---------------------------------------------------------------------------------

void ServiceModel::seed()
{
    // Both counters are reset before anything is created, so counter-made ids are the same on
    // every run. All times are offsets from two days before now, so ages stay relative to the
    // moment of start.
    m_lastTweetId = 1203456789012340000LL;
    m_lastOtherId = 704512345678900000LL;
    const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-2);

    // makeUser fills the fields every seeded user needs and sets createdAt to daysOld days before
    // base. addUser keeps the call order in m_userOrder, which followers and screen-name lookup
    // walk.
    auto makeUser = [&](const QString& id, const QString& screenName, const QString& name,
                        const QString& location, const QString& description, const QString& format,
                        int daysOld) {
        User u;
        u.id = id;
        u.screenName = screenName;
        u.name = name;
        u.location = location;
        u.description = description;
        u.avatarFormat = format;
        u.createdAt = base.addDays(-daysOld);
        u.timeZone = QStringLiteral("UTC");
        addUser(u);
    };
    // The authenticated account first; then friends, a follower, blocked users.
    makeUser(QStringLiteral("1048576001"), QStringLiteral("quillnest"),
        QStringLiteral("Quill Nest"), QStringLiteral("Helsinki"),
        QStringLiteral("Trying out a tiny client."), QStringLiteral("png"), 900);
    // These users cover non-ASCII names, locations and descriptions, as well as a 19-digit id
    // beyond 32-bit range.
    makeUser(QStringLiteral("783214"), QStringLiteral("mira_k"), QStringLiteral("Mira Kovač"),
        QStringLiteral("Zürich"), QStringLiteral("Coffee, maps & small software ☕"),
        QStringLiteral("jpg"), 4000);
    makeUser(QStringLiteral("2244994945"), QStringLiteral("jonas_ae"), QStringLiteral("Jonas Ærøe"),
        QStringLiteral("København"), QStringLiteral("Sails, bikes, builds."), QStringLiteral("gif"),
        2500);
    makeUser(QStringLiteral("1234567890123456789"), QStringLiteral("li_wei"),
        QStringLiteral("李伟"), QStringLiteral("上海"), QStringLiteral("写代码的人 🐼"),
        QStringLiteral("png"), 300);
    makeUser(QStringLiteral("4012966701"), QStringLiteral("outsider"), QStringLiteral("Out Sider"),
        QString(), QString(), QStringLiteral("jpg"), 1200);
    makeUser(QStringLiteral("99000111"), QStringLiteral("spam_bot"),
        QStringLiteral("Cheap Watches"), QString(), QStringLiteral("Best deals!!!"),
        QStringLiteral("png"), 10);
    makeUser(QStringLiteral("99000222"), QStringLiteral("troll_9"), QStringLiteral("Troll Nine"),
        QString(), QString(), QStringLiteral("gif"), 20);
    makeUser(QStringLiteral("3141592653"), QStringLiteral("second_nest"),
        QStringLiteral("Second Nest"), QStringLiteral("Oslo"), QStringLiteral("The other account."),
        QStringLiteral("png"), 50);
    // verified is set afterwards because makeUser has no parameter for it. Indexing with [] here
    // relies on both ids having just been added, since a missing id would insert a blank user.
    m_users[QStringLiteral("1048576001")].verified = false;
    m_users[QStringLiteral("783214")].verified = true;

    // Each account pairs a user id with an access token and secret. userForToken maps a request's
    // token back to its user through this list.
    m_accounts = seededAccounts();

    const QString me = QStringLiteral("1048576001");
    const QString mira = QStringLiteral("783214");
    const QString jonas = QStringLiteral("2244994945");
    const QString li = QStringLiteral("1234567890123456789");
    const QString outsider = QStringLiteral("4012966701");
    // m_friends maps each user to the ids they follow. Followers are derived by scanning it, so
    // only this direction is stored.
    m_friends[me] = QStringList { li, jonas, mira };
    m_friends[mira] = QStringList { me, jonas };
    m_friends[jonas] = QStringList { me, li };
    m_friends[outsider] = QStringList { me };
    m_friends[li] = QStringList { mira };
    m_friends[QStringLiteral("3141592653")] = QStringList { me };
    // The authenticated account blocks the two spam-like seed users. follow() checks the target's
    // block list, so those two cannot follow it.
    m_blocks[me] = QStringList { QStringLiteral("99000222"), QStringLiteral("99000111") };

    // Places are stored by id, and tweets refer to them through placeId.
    addPlace(boxPlace(QStringLiteral("1d9a5370a355ab0c"), QStringLiteral("Chicago"),
        QStringLiteral("Chicago, IL"), QStringLiteral("city"), QStringLiteral("United States"),
        QStringLiteral("US"), -87.940033, 41.644102, -87.523993, 42.0230669));
    addPlace(boxPlace(QStringLiteral("3bd4c7a8b2c1d0e9"), QStringLiteral("Zürich"),
        QStringLiteral("Zürich, Schweiz"), QStringLiteral("city"), QStringLiteral("Schweiz"),
        QStringLiteral("CH"), 8.448, 47.320, 8.625, 47.435));
    QJsonObject helsinki = boxPlace(QStringLiteral("0a1b2c3d4e5f6071"), QStringLiteral("Helsinki"),
        QStringLiteral("Helsinki, Suomi"), QStringLiteral("city"), QStringLiteral("Suomi"),
        QStringLiteral("FI"), 24.78, 60.13, 25.25, 60.30);
    // Only this place gets a street address and a parent country. The country is also added as a
    // place of its own just after, so it can be looked up by id and placesAt can return it behind
    // the city.
    helsinki[QStringLiteral("attributes")]
        = QJsonObject { { QStringLiteral("street_address"), QStringLiteral("Mannerheimintie 1") } };
    helsinki[QStringLiteral("contained_within")]
        = QJsonArray { boxPlace(QStringLiteral("5e02a0f0d91c76d2"), QStringLiteral("Suomi"),
            QStringLiteral("Suomi"), QStringLiteral("country"), QStringLiteral("Suomi"),
            QStringLiteral("FI"), 20.55, 59.81, 31.59, 70.09) };
    addPlace(helsinki);
    addPlace(helsinki[QStringLiteral("contained_within")].toArray().at(0).toObject());

    // post is a std::function so it can be handed to seedWholeTweets. It places each tweet the
    // given minutes after base, takes the next tweet id and appends to m_tweetOrder. Calls come in
    // rising minutes, so order, ids and times agree.
    std::function<QString(const QString&, const QString&, int)> post
        = [&](const QString& author, const QString& text, int minutes) {
              Tweet t;
              t.authorId = author;
              t.text = text;
              t.createdAt = base.addSecs(minutes * 60);
              t.id = nextTweetId();
              m_tweets.insert(t.id, t);
              m_tweetOrder.append(t.id);
              return t.id;
          };
    // The seeded texts mix accents, emoji and CJK, so code point indices and JSON text encoding
    // get exercised.
    post(mira, QStringLiteral("Guten Morgen! Café at the Münsterhof at 8? ☕🥐"), 10);
    const QString jonasLink = post(jonas,
        QStringLiteral("New bike route along the harbour: https://example.org/routes/42 #cycling"),
        20);
    const QString liHello = post(li, QStringLiteral("你好，世界！第一条推文 #QuillNest 🐼"), 30);
    const QString withPlace = post(me, QStringLiteral("Testing from the office in Chicago"), 40);
    // Geo data is set after post, which only takes author, text and time. The point lies inside
    // the Chicago place's box.
    m_tweets[withPlace].placeId = QStringLiteral("1d9a5370a355ab0c");
    m_tweets[withPlace].hasCoordinates = true;
    m_tweets[withPlace].latitude = 41.8781;
    m_tweets[withPlace].longitude = -87.6298;
    {
        // Retweets are built here the same way retweet() builds them. The text is "RT @", the
        // source's screen name, ": " and the source text, and retweetOf links to the source, from
        // which counts and retweeted_status are derived.
        Tweet rt;
        rt.authorId = jonas;
        rt.retweetOf = liHello;
        rt.text = QStringLiteral("RT @li_wei: ") + m_tweets.value(liHello).text;
        rt.createdAt = base.addSecs(50 * 60);
        rt.id = nextTweetId();
        m_tweets.insert(rt.id, rt);
        m_tweetOrder.append(rt.id);
    }
    // This tweet mentions the authenticated account, so mentions() finds it, and the reply below
    // points at it.
    const QString mention = post(
        mira, QStringLiteral("@quillnest did you see the new trail map? Ça marche bien."), 60);
    // Ampersand, angle brackets and double quotes are stored raw; nothing in the model escapes
    // them.
    post(outsider, QStringLiteral("Hey @quillnest, great client! & <thanks> \"really\""), 70);
    const QString reply = post(me, QStringLiteral("@mira_k yes, looks great!"), 80);
    // The reply fields are set directly rather than through postTweet, so the target's author id
    // and screen name are filled in by hand to match.
    m_tweets[reply].inReplyToStatusId = mention;
    m_tweets[reply].inReplyToUserId = mira;
    m_tweets[reply].inReplyToScreenName = QStringLiteral("mira_k");
    post(mira,
        QStringLiteral(
            "Pictures from the weekend http://twitpic.com/abc123 and http://yfrog.com/h4xk9z"),
        90);
    post(jonas, QStringLiteral("Harbour at dusk http://flic.kr/p/8CtKzq"), 100);
    const QString mine = post(me, QStringLiteral("Hello from the local service. Ünïcödé ✓"), 110);
    {
        Tweet rt;
        rt.authorId = mira;
        rt.retweetOf = mine;
        rt.text = QStringLiteral("RT @quillnest: ") + m_tweets.value(mine).text;
        rt.createdAt = base.addSecs(115 * 60);
        rt.id = nextTweetId();
        m_tweets.insert(rt.id, rt);
        m_tweetOrder.append(rt.id);
    }
    // Runs after the geo, retweet and reply tweets, at minutes 116 to 119, so the long and media
    // tweets are the newest seeded ones and come first in allTweetIds.
    seedWholeTweets(post, me, mira, jonas);
    // Favourites are per-user lists of tweet ids, newest first because favorite() prepends.
    // renderTweet sums favorite_count over all of them.
    m_favorites[me] = QStringList { jonasLink, liHello };
    m_favorites[mira] = QStringList { withPlace };

    // Messages take their ids from newId, so they interleave with list and search ids.
    // m_messageOrder keeps sending order, and the query methods reverse it.
    auto message = [&](const QString& from, const QString& to, const QString& text, int minutes) {
        DirectMessage m;
        m.id = newId();
        m.senderId = from;
        m.recipientId = to;
        m.text = text;
        m.createdAt = base.addSecs(minutes * 60);
        m_messages.insert(m.id, m);
        m_messageOrder.append(m.id);
    };
    message(mira, me, QStringLiteral("Are you coming on Saturday? 🚲"), 45);
    message(me, mira, QStringLiteral("Yes, see you there."), 47);
    message(jonas, me, QStringLiteral("Link: https://example.org/plan"), 55);

    // addList gives each list an id from newId and keeps insertion order in m_lists. list() finds
    // a list by that id, or by slug together with owner.
    List own;
    own.slug = QStringLiteral("close-friends");
    own.name = QStringLiteral("Close friends");
    own.description = QStringLiteral("People I read first");
    own.ownerId = me;
    own.members = QStringList { mira, jonas };
    own.subscribers = QStringList { mira };
    own.createdAt = base.addDays(-30);
    addList(own);
    // The second list belongs to another user and has the authenticated account as subscriber, so
    // renderList's following comes out true for it.
    List chinese;
    chinese.slug = QStringLiteral("zhongwen");
    chinese.name = QStringLiteral("中文");
    chinese.description = QStringLiteral("✨🌌✨");
    chinese.ownerId = li;
    chinese.members = QStringList { li };
    chinese.subscribers = QStringList { me };
    chinese.createdAt = base.addDays(-10);
    addList(chinese);

    // Saved searches are brace-initialised in the struct's member order: id, owner, query,
    // creation time.
    m_savedSearches.append({ newId(), me, QStringLiteral("quillnest"), base.addDays(-5) });
    m_savedSearches.append({ newId(), me, QStringLiteral("café zürich"), base.addDays(-4) });
}

QList<ServiceModel::Account> ServiceModel::seededAccounts()
{
    // userForToken compares whole tokens, so the id prefix inside each token is never parsed.
    return { { QStringLiteral("1048576001"), QStringLiteral("1048576001-qnLocalAccessToken"),
                 QStringLiteral("qnLocalAccessTokenSecret") },
        { QStringLiteral("3141592653"), QStringLiteral("3141592653-qnSecondAccessToken"),
            QStringLiteral("qnSecondAccessTokenSecret") } };
}

// --- users --------------------------------------------------------------------------------

QString ServiceModel::userForToken(const QString& token) const
{
    // A linear search over the accounts. An unknown or empty token gives an empty id, the form the
    // request context uses for an unsigned viewer.
    for (const Account& a : m_accounts) {
        if (a.accessToken == token)
            return a.userId;
    }
    return {};
}

QString ServiceModel::userIdByScreenName(const QString& screenName) const
{
    // One leading @ is dropped and names compare without case, so "@Someone" finds the user named
    // "someone". The first match in registration order wins.
    QString name = screenName;
    if (name.startsWith(QLatin1Char('@')))
        name = name.mid(1);
    for (const QString& id : m_userOrder) {
        if (m_users.value(id).screenName.compare(name, Qt::CaseInsensitive) == 0)
            return id;
    }
    return {};
}

QString ServiceModel::resolveUser(const QString& userId, const QString& screenName) const
{
    // A given id wins even when a screen name is also passed, and an unknown id returns empty
    // without trying the name. Empty for both means nobody.
    if (!userId.isEmpty())
        return m_users.contains(userId) ? userId : QString();
    if (!screenName.isEmpty())
        return userIdByScreenName(screenName);
    return {};
}

ServiceModel::User* ServiceModel::user(const QString& id)
{
    auto it = m_users.find(id);
    // Null for unknown ids. The non-const form lets callers edit the stored user in place.
    return it == m_users.end() ? nullptr : &it.value();
}

const ServiceModel::User* ServiceModel::user(const QString& id) const
{
    auto it = m_users.find(id);
    return it == m_users.end() ? nullptr : &it.value();
}

QString ServiceModel::addUser(User u)
{
    // An empty id takes one from newId, and an invalid creation time becomes now. Adding an
    // existing id replaces the user but keeps its place in m_userOrder, so the order list never
    // holds duplicates.
    if (u.id.isEmpty())
        u.id = newId();
    if (!u.createdAt.isValid())
        u.createdAt = QDateTime::currentDateTimeUtc();
    if (!m_users.contains(u.id))
        m_userOrder.append(u.id);
    m_users.insert(u.id, u);
    return u.id;
}

QString ServiceModel::avatarUrl(const QString& id) const
{
    const User* u = user(id);
    if (!u)
        return {};
    // The URL holds the origin, the user id, avatarVersion and the normal-size file name with the
    // user's format as extension. Raising avatarVersion changes the URL while the id stays.
    return m_origin.toString(QUrl::StripTrailingSlash) + QStringLiteral("/profile_images/") + id
        + QLatin1Char('/') + QString::number(u->avatarVersion) + QStringLiteral("/avatar_normal.")
        + u->avatarFormat;
}

QByteArray ServiceModel::avatarImage(const QString& id, const QString& size) const
{
    const User* u = user(id);
    if (!u)
        return {};
    // An uploaded picture is returned as stored for every size. Otherwise one is generated from
    // the screen name: normal is 48, bigger 73 and mini 24 pixels a side, and any other size name,
    // empty included, gets 128.
    if (!u->uploadedAvatar.isEmpty())
        return u->uploadedAvatar;
    int side = 128;
    if (size == QLatin1String("normal"))
        side = 48;
    else if (size == QLatin1String("bigger"))
        side = 73;
    else if (size == QLatin1String("mini"))
        side = 24;
    return ImageFactory::avatar(u->screenName, side, u->avatarFormat);
}

int ServiceModel::countTweetsBy(const QString& userId) const
{
    int n = 0;
    // Counts every stored tweet by the user, retweets included, by scanning all tweets on each
    // call.
    for (const Tweet& t : m_tweets) {
        if (t.authorId == userId)
            ++n;
    }
    return n;
}

QJsonObject ServiceModel::renderUser(
    const QString& id, const QString& viewer, bool withStatus) const
{
    const User* u = user(id);
    if (!u)
        return {};
    const QString avatar = avatarUrl(id);
    QString avatarHttps = avatar;
    // The counts are computed from the follow graph, favourites and tweets on every render, so
    // they always match current state. listed_count is fixed at 0, and following is answered for
    // viewer.
    QJsonObject o {
        { QStringLiteral("id"), idNumber(u->id) },
        { QStringLiteral("id_str"), u->id },
        { QStringLiteral("name"), u->name },
        { QStringLiteral("screen_name"), u->screenName },
        { QStringLiteral("location"), u->location },
        { QStringLiteral("description"), u->description },
        { QStringLiteral("url"), orNull(u->url) },
        { QStringLiteral("entities"),
            QJsonObject { { QStringLiteral("description"),
                QJsonObject { { QStringLiteral("urls"), QJsonArray() } } } } },
        { QStringLiteral("protected"), u->isProtected },
        { QStringLiteral("followers_count"), followers(id).size() },
        { QStringLiteral("friends_count"), friends(id).size() },
        { QStringLiteral("listed_count"), 0 },
        { QStringLiteral("created_at"), serviceDate(u->createdAt) },
        { QStringLiteral("favourites_count"), favorites(id).size() },
        { QStringLiteral("utc_offset"), u->utcOffset },
        { QStringLiteral("time_zone"), orNull(u->timeZone) },
        { QStringLiteral("geo_enabled"), true },
        { QStringLiteral("verified"), u->verified },
        { QStringLiteral("statuses_count"), countTweetsBy(id) },
        { QStringLiteral("lang"), u->lang },
        { QStringLiteral("contributors_enabled"), false },
        { QStringLiteral("is_translator"), false },
        { QStringLiteral("profile_background_color"), u->backgroundColor },
        { QStringLiteral("profile_background_image_url"),
            m_origin.toString(QUrl::StripTrailingSlash)
                + QStringLiteral("/images/themes/theme1/bg.png") },
        { QStringLiteral("profile_background_image_url_https"),
            m_origin.toString(QUrl::StripTrailingSlash)
                + QStringLiteral("/images/themes/theme1/bg.png") },
        { QStringLiteral("profile_background_tile"), u->backgroundTile },
        { QStringLiteral("profile_image_url"), avatar },
        { QStringLiteral("profile_image_url_https"), avatarHttps },
        { QStringLiteral("profile_link_color"), u->linkColor },
        { QStringLiteral("profile_sidebar_border_color"), u->sidebarBorderColor },
        { QStringLiteral("profile_sidebar_fill_color"), u->sidebarFillColor },
        { QStringLiteral("profile_text_color"), u->textColor },
        { QStringLiteral("profile_use_background_image"), true },
        { QStringLiteral("show_all_inline_media"), false },
        { QStringLiteral("default_profile"), false },
        { QStringLiteral("default_profile_image"), false },
        { QStringLiteral("following"), follows(viewer, id) },
        { QStringLiteral("follow_request_sent"), false },
        { QStringLiteral("notifications"), false },
    };
    // withStatus embeds the user's newest tweet, retweets included, rendered for the same viewer
    // with a default view. Its user field is removed because the enclosing object is already that
    // user.
    if (withStatus) {
        const QStringList own = userTimeline(id, true);
        if (!own.isEmpty()) {
            QJsonObject status = renderTweet(own.first(), viewer, TweetView());
            status.remove(QStringLiteral("user"));
            o.insert(QStringLiteral("status"), status);
        }
    }
    return o;
}

QJsonObject ServiceModel::userRef(const QString& id) const
{
    // The minimal form carries only the numeric and string forms of an id. trim_user views use it
    // for authors, and current_user_retweet uses it for a tweet id.
    return QJsonObject { { QStringLiteral("id"), idNumber(id) }, { QStringLiteral("id_str"), id } };
}

// --- tweets -------------------------------------------------------------------------------

const ServiceModel::Tweet* ServiceModel::tweet(const QString& id) const
{
    auto it = m_tweets.find(id);
    // Null for unknown ids, including the empty id, which renderTweet uses to skip tweets without
    // a quote.
    return it == m_tweets.end() ? nullptr : &it.value();
}

QJsonObject ServiceModel::entitiesFor(const QString& text) const
{
    // Finds hashtags, links and mentions with three regular expressions and reports each with code
    // point indices, while symbols stays empty. Every render calls this, so entities always follow
    // the current text.
    QJsonArray hashtags;
    QJsonArray urls;
    QJsonArray mentions;
    // A hashtag must start the text or follow whitespace. Unicode property matching lets \w take
    // non-Latin letters, so a CJK tag after a space is found. The # falls inside the indices but
    // not inside text.
    static const QRegularExpression tag(
        QStringLiteral("(?:^|(?<=\\s))#(\\w+)"), QRegularExpression::UseUnicodePropertiesOption);
    for (auto it = tag.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        hashtags.append(QJsonObject { { QStringLiteral("text"), m.captured(1) },
            { QStringLiteral("indices"), indices(text, m.capturedStart(), m.capturedLength()) } });
    }
    static const QRegularExpression link(QStringLiteral("https?://[^\\s]+"));
    for (auto it = link.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const QString url = m.captured(0);
        QString display = url;
        display.remove(QRegularExpression(QStringLiteral("^https?://")));
        urls.append(QJsonObject { { QStringLiteral("url"), url },
            { QStringLiteral("expanded_url"), url },
            { QStringLiteral("display_url"), display.left(26) },
            { QStringLiteral("indices"), indices(text, m.capturedStart(), m.capturedLength()) } });
    }
    // A mention is an @ not preceded by a word character, so "a@b" is skipped, followed by up to
    // 20 word characters. Names that match no user are dropped, and the stored screen name is
    // reported in its own case. "Hey @quillnest" gives indices [4, 14].
    static const QRegularExpression at(QStringLiteral("(?:^|(?<=[^\\w]))@(\\w{1,20})"));
    for (auto it = at.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const QString id = userIdByScreenName(m.captured(1));
        if (id.isEmpty())
            continue;
        // u cannot be null here because the id just came from userIdByScreenName over the same
        // users.
        const User* u = user(id);
        mentions.append(QJsonObject { { QStringLiteral("screen_name"), u->screenName },
            { QStringLiteral("name"), u->name }, { QStringLiteral("id"), idNumber(id) },
            { QStringLiteral("id_str"), id },
            { QStringLiteral("indices"), indices(text, m.capturedStart(), m.capturedLength()) } });
    }
    return QJsonObject { { QStringLiteral("hashtags"), hashtags },
        { QStringLiteral("symbols"), QJsonArray() }, { QStringLiteral("urls"), urls },
        { QStringLiteral("user_mentions"), mentions } };
}

QJsonObject ServiceModel::renderTweet(
    const QString& id, const QString& viewer, const TweetView& view) const
{
    // An unknown id renders as an empty object. Retweet and favourite counts come from scans of
    // all tweets and all users' favourites, and retweeted tells whether viewer has retweeted this
    // exact id.
    const Tweet* t = tweet(id);
    if (!t)
        return {};
    int retweetCount = 0;
    QString myRetweet;
    // Only tweets whose retweetOf is exactly this id count. Retweets of retweets never exist
    // because retweet() resolves to the source first.
    for (const Tweet& other : m_tweets) {
        if (other.retweetOf == id) {
            ++retweetCount;
            if (other.authorId == viewer)
                myRetweet = other.id;
        }
    }
    int favoriteCount = 0;
    for (const QStringList& favs : m_favorites)
        favoriteCount += favs.contains(id) ? 1 : 0;

    // The base object holds every field of the compatible form. geo, coordinates and place start
    // null, and text and truncated are rewritten below according to view.
    QJsonObject o {
        { QStringLiteral("created_at"), serviceDate(t->createdAt) },
        { QStringLiteral("id"), idNumber(t->id) },
        { QStringLiteral("id_str"), t->id },
        { QStringLiteral("text"), t->text },
        { QStringLiteral("source"), t->source },
        { QStringLiteral("truncated"), false },
        { QStringLiteral("in_reply_to_status_id"),
            t->inReplyToStatusId.isEmpty() ? QJsonValue() : idNumber(t->inReplyToStatusId) },
        { QStringLiteral("in_reply_to_status_id_str"), orNull(t->inReplyToStatusId) },
        { QStringLiteral("in_reply_to_user_id"),
            t->inReplyToUserId.isEmpty() ? QJsonValue() : idNumber(t->inReplyToUserId) },
        { QStringLiteral("in_reply_to_user_id_str"), orNull(t->inReplyToUserId) },
        { QStringLiteral("in_reply_to_screen_name"), orNull(t->inReplyToScreenName) },
        { QStringLiteral("user"),
            view.trimUser ? userRef(t->authorId) : renderUser(t->authorId, viewer, false) },
        { QStringLiteral("geo"), QJsonValue() },
        { QStringLiteral("coordinates"), QJsonValue() },
        { QStringLiteral("place"), QJsonValue() },
        { QStringLiteral("contributors"), QJsonValue() },
        { QStringLiteral("is_quote_status"), false },
        { QStringLiteral("retweet_count"), retweetCount },
        { QStringLiteral("favorite_count"), favoriteCount },
        { QStringLiteral("favorited"), m_favorites.value(viewer).contains(id) },
        { QStringLiteral("retweeted"), !myRetweet.isEmpty() },
        { QStringLiteral("lang"), QStringLiteral("und") },
    };
    // geo keeps the legacy [latitude, longitude] order while coordinates uses GeoJSON order. For
    // the seeded Chicago tweet, geo is [41.8781, -87.6298] and coordinates is [-87.6298, 41.8781].
    if (t->hasCoordinates) {
        o.insert(QStringLiteral("geo"),
            QJsonObject { { QStringLiteral("type"), QStringLiteral("Point") },
                { QStringLiteral("coordinates"), QJsonArray { t->latitude, t->longitude } } });
        o.insert(QStringLiteral("coordinates"), point(t->longitude, t->latitude));
    }
    // A placeId that names no stored place leaves place null. The stored place is given a url at
    // this origin's geo resource for its id.
    if (!t->placeId.isEmpty() && m_places.contains(t->placeId)) {
        QJsonObject p = m_places.value(t->placeId);
        p.insert(QStringLiteral("url"),
            m_origin.toString(QUrl::StripTrailingSlash) + QStringLiteral("/1.1/geo/id/")
                + t->placeId + QStringLiteral(".json"));
        o.insert(QStringLiteral("place"), p);
    }
    // The compatible form stops at 140 characters; the whole tweet is "full_text" in the
    // extended form and "extended_tweet" in the stream's.
    // Code points, as the service counts; the short form keeps whole surrogate pairs.
    int points = 0;
    // points ends as the tweet's code point count. shortUnits is the UTF-16 length of the first
    // 139 code points, taken when the loop reaches the 140th. A high surrogate at the very end
    // counts as one unit on its own.
    int shortUnits = 0;
    for (int unit = 0; unit < t->text.size(); ++points) {
        if (points == kCompatibleLength - 1)
            shortUnits = unit;
        unit += t->text.at(unit).isHighSurrogate() && unit + 1 < t->text.size() ? 2 : 1;
    }
    // Only texts over 140 code points are cut, and only in the compatible form: the 139 kept code
    // points plus the ellipsis make 140. A text of exactly 140 is shown whole with truncated
    // false. Shorter texts never set shortUnits, which then goes unused.
    const bool shortened = !view.extended && points > kCompatibleLength;
    const QString shown = shortened ? t->text.left(shortUnits) + QChar(0x2026) : t->text;
    const QJsonArray range { 0, points };
    // These entities cover the whole text. The media array comes from t->media or, when that is
    // empty, from the first of extendedMedia alone.
    QJsonObject entities = entitiesFor(t->text);
    QJsonArray media = t->media;
    if (media.isEmpty() && !t->extendedMedia.isEmpty())
        media = QJsonArray { t->extendedMedia.first() };
    if (!media.isEmpty())
        entities.insert(QStringLiteral("media"), media);
    const QJsonObject extendedEntities { { QStringLiteral("media"), t->extendedMedia } };
    // The extended form replaces text with full_text, and display_text_range [0, points] spans the
    // whole tweet.
    if (view.extended) {
        o.remove(QStringLiteral("text"));
        o.insert(QStringLiteral("full_text"), t->text);
        o.insert(QStringLiteral("display_text_range"), range);
    } else {
        o.insert(QStringLiteral("text"), shown);
        o.insert(QStringLiteral("truncated"), shortened);
    }
    // When the text is cut, entities are recomputed on the shown text so no index points past it,
    // and extended_entities is left out. The whole-text entities then travel only inside
    // extended_tweet, and only in stream views.
    if (view.includeEntities) {
        o.insert(QStringLiteral("entities"), shortened ? entitiesFor(shown) : entities);
        if (!t->extendedMedia.isEmpty() && !shortened)
            o.insert(QStringLiteral("extended_entities"), extendedEntities);
    }
    if (shortened && view.stream) {
        QJsonObject whole { { QStringLiteral("full_text"), t->text },
            { QStringLiteral("display_text_range"), range },
            { QStringLiteral("entities"), entities } };
        if (!t->extendedMedia.isEmpty())
            whole.insert(QStringLiteral("extended_entities"), extendedEntities);
        o.insert(QStringLiteral("extended_tweet"), whole);
    }
    // current_user_retweet names viewer's own retweet of this tweet.
    if (!myRetweet.isEmpty())
        o.insert(QStringLiteral("current_user_retweet"), userRef(myRetweet));
    // The retweeted tweet is rendered with the same viewer and view. A retweetOf that names no
    // stored tweet adds nothing.
    if (!t->retweetOf.isEmpty() && m_tweets.contains(t->retweetOf))
        o.insert(QStringLiteral("retweeted_status"), renderTweet(t->retweetOf, viewer, view));
    const Tweet* quoted = tweet(t->quotedId);
    if (quoted) {
        const QString permalink
            = QStringLiteral("https://twitter.example/%1/status/%2")
                  .arg(user(quoted->authorId) ? user(quoted->authorId)->screenName
                                              : quoted->authorId,
                      quoted->id);
        o.insert(QStringLiteral("is_quote_status"), true);
        o.insert(QStringLiteral("quoted_status_id"), idNumber(quoted->id));
        o.insert(QStringLiteral("quoted_status_id_str"), quoted->id);
        o.insert(QStringLiteral("quoted_status_permalink"),
            QJsonObject {
                { QStringLiteral("url"), QStringLiteral("https://t.co/q") + quoted->id.right(6) },
                { QStringLiteral("expanded"), permalink },
                { QStringLiteral("display"), permalink.mid(8) } });
        // The quoted tweet goes one level deep: its own quote is only named.
        if (view.withQuoted) {
            TweetView inner = view;
            inner.withQuoted = false;
            o.insert(QStringLiteral("quoted_status"), renderTweet(quoted->id, viewer, inner));
        }
    }
    return o;
}

QJsonObject ServiceModel::seedMedium(const QString& name, const QString& type,
    const QJsonArray& indices, const QString& altText) const
{
    // Builds one media entity for seeded tweets, with every size 64 by 64 and every URL at this
    // origin. The id is 13 fixed digits followed by the name's hash modulo 100000, zero-padded to
    // five, which makes 18 digits.
    const QString origin = m_origin.toString(QUrl::StripTrailingSlash);
    const QString picture = origin + QStringLiteral("/images/") + name + QStringLiteral(".png");
    const QString id
        = QStringLiteral("7100000000000%1").arg(qHash(name) % 100000, 5, 10, QLatin1Char('0'));
    const QJsonObject size { { QStringLiteral("w"), 64 }, { QStringLiteral("h"), 64 },
        { QStringLiteral("resize"), QStringLiteral("fit") } };
    QJsonObject medium { { QStringLiteral("id"), idNumber(id) }, { QStringLiteral("id_str"), id },
        { QStringLiteral("indices"), indices }, { QStringLiteral("media_url"), picture },
        { QStringLiteral("media_url_https"), picture },
        { QStringLiteral("url"), QStringLiteral("https://t.co/") + name.left(10) },
        { QStringLiteral("display_url"), QStringLiteral("pic.local/") + name },
        { QStringLiteral("expanded_url"), picture }, { QStringLiteral("type"), type },
        { QStringLiteral("ext_alt_text"), altText.isEmpty() ? QJsonValue() : QJsonValue(altText) },
        { QStringLiteral("sizes"),
            QJsonObject { { QStringLiteral("large"), size }, { QStringLiteral("medium"), size },
                { QStringLiteral("small"), size }, { QStringLiteral("thumb"), size } } } };
    // Any type other than photo gets video_info with four variants, one of them a playlist without
    // a bitrate. Only "video" also gets duration_millis, so other non-photo types carry none.
    if (type != QLatin1String("photo")) {
        const QString video = origin + QStringLiteral("/video/") + name;
        QJsonArray variants {
            QJsonObject { { QStringLiteral("bitrate"), 832000 },
                { QStringLiteral("content_type"), QStringLiteral("video/mp4") },
                { QStringLiteral("url"), video + QStringLiteral("/480x270.mp4") } },
            QJsonObject {
                { QStringLiteral("content_type"), QStringLiteral("application/x-mpegURL") },
                { QStringLiteral("url"), video + QStringLiteral("/pl.m3u8") } },
            QJsonObject { { QStringLiteral("bitrate"), 2176000 },
                { QStringLiteral("content_type"), QStringLiteral("video/mp4") },
                { QStringLiteral("url"), video + QStringLiteral("/1280x720.mp4") } },
            QJsonObject { { QStringLiteral("bitrate"), 256000 },
                { QStringLiteral("content_type"), QStringLiteral("video/mp4") },
                { QStringLiteral("url"), video + QStringLiteral("/320x180.mp4") } },
        };
        QJsonObject info { { QStringLiteral("aspect_ratio"), QJsonArray { 16, 9 } },
            { QStringLiteral("variants"), variants } };
        if (type == QLatin1String("video"))
            info.insert(QStringLiteral("duration_millis"), 30033);
        medium.insert(QStringLiteral("video_info"), info);
    }
    return medium;
}

void ServiceModel::seedWholeTweets(
    const std::function<QString(const QString&, const QString&, int)>& post, const QString& me,
    const QString& mira, const QString& jonas)
{
    // Adds the newest seeded tweets: one over 140 code points, one with three photos, one with a
    // video, and one quoting the long tweet. Media go into extendedMedia only, so renderTweet
    // shows the first medium in entities and all of them in extended_entities.
    Q_UNUSED(me)
    const QString longText = post(mira,
        QStringLiteral("A long note from the trail: we started at dawn, crossed the ridge before "
                       "the fog came in, shared soup with two cyclists from Lyon, lost the map, "
                       "found it again under the bench, and still made the last ferry home. "
                       "Tomorrow: rest. #hiking"),
        116);

    const QString photosText
        = QStringLiteral("Three pictures from the ferry https://t.co/ferrypix");
    const QString photos = post(jonas, photosText, 117);
    // The range covers the link: "Three pictures from the ferry " is 30 code points, and the end
    // is the text's code point length. All three photos share this one range.
    const QJsonArray photoIndices { 30, int(photosText.toUcs4().size()) };
    m_tweets[photos].extendedMedia = QJsonArray {
        seedMedium(QStringLiteral("ferry-deck"), QStringLiteral("photo"), photoIndices,
            QStringLiteral("The deck of the ferry at sunset")),
        seedMedium(QStringLiteral("ferry-gulls"), QStringLiteral("photo"), photoIndices, QString()),
        seedMedium(QStringLiteral("ferry-harbour"), QStringLiteral("photo"), photoIndices,
            QStringLiteral("The harbour seen from the water")),
    };

    const QString videoText = QStringLiteral("The waterfall, with sound https://t.co/fallsvideo");
    const QString video = post(mira, videoText, 118);
    // The link starts after the 26 code points of "The waterfall, with sound ".
    m_tweets[video].extendedMedia = QJsonArray { seedMedium(QStringLiteral("waterfall"),
        QStringLiteral("video"), QJsonArray { 26, int(videoText.toUcs4().size()) },
        QStringLiteral("Water falling over mossy rocks")) };

    // The quoting text ends in the long tweet's last six id digits. quotedId is set afterwards
    // because post cannot take it.
    const QString quote = post(
        jonas, QStringLiteral("Worth reading to the end https://t.co/q") + longText.right(6), 119);
    m_tweets[quote].quotedId = longText;
}

QStringList ServiceModel::allTweetIds() const
{
    // m_tweetOrder runs oldest first. A reversed copy gives newest first, which every timeline and
    // search here builds on.
    QStringList ids = m_tweetOrder;
    std::reverse(ids.begin(), ids.end());
    return ids;
}

QStringList ServiceModel::homeTimeline(const QString& viewer) const
{
    // Home holds the viewer's own tweets and those of everyone they follow, retweets included,
    // newest first. Mutes and blocks are not consulted.
    const QStringList people = friends(viewer);
    QStringList out;
    for (const QString& id : allTweetIds()) {
        // Every id in m_tweetOrder has a stored tweet because the two are always changed together.
        const Tweet& t = m_tweets[id];
        if (t.authorId == viewer || people.contains(t.authorId))
            out.append(id);
    }
    return out;
}

QStringList ServiceModel::userTimeline(const QString& userId, bool includeRetweets) const
{
    QStringList out;
    for (const QString& id : allTweetIds()) {
        const Tweet& t = m_tweets[id];
        // With includeRetweets false only original tweets remain. postTweet uses that form for its
        // duplicate check.
        if (t.authorId == userId && (includeRetweets || t.retweetOf.isEmpty()))
            out.append(id);
    }
    return out;
}

QStringList ServiceModel::mentions(const QString& viewer) const
{
    // An unknown viewer gets an empty list. Each original tweet's text is parsed again, so only
    // mentions that resolve to the viewer's id count, and retweet copies are skipped.
    const User* me = user(viewer);
    if (!me)
        return {};
    QStringList out;
    for (const QString& id : allTweetIds()) {
        const Tweet& t = m_tweets[id];
        if (!t.retweetOf.isEmpty())
            continue;
        const QJsonArray m = entitiesFor(t.text).value(QStringLiteral("user_mentions")).toArray();
        for (const QJsonValue& v : m) {
            if (v.toObject().value(QStringLiteral("id_str")).toString() == viewer) {
                out.append(id);
                break;
            }
        }
    }
    return out;
}

QStringList ServiceModel::retweetsOfMe(const QString& viewer) const
{
    QStringList out;
    // Lists the viewer's original tweets that someone else has retweeted, newest first. Each
    // candidate costs a scan of all tweets.
    for (const QString& id : allTweetIds()) {
        const Tweet& t = m_tweets[id];
        if (t.authorId != viewer || !t.retweetOf.isEmpty())
            continue;
        for (const Tweet& other : m_tweets) {
            if (other.retweetOf == id && other.authorId != viewer) {
                out.append(id);
                break;
            }
        }
    }
    return out;
}

QStringList ServiceModel::searchTweets(const QString& query) const
{
    // Words split on single spaces with empties dropped, and every word must match. "from:" plus a
    // name compares the author's screen name without case, and any other word must appear in the
    // text without case. An empty or blank query matches nothing, and retweets are never returned.
    // For "from:someone harbour", only that user's tweets containing "harbour" match.
    const QStringList words = query.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QStringList out;
    for (const QString& id : allTweetIds()) {
        const Tweet& t = m_tweets[id];
        if (!t.retweetOf.isEmpty())
            continue;
        const QString author = m_users.value(t.authorId).screenName;
        bool all = !words.isEmpty();
        for (const QString& w : words) {
            if (w.startsWith(QLatin1String("from:"))) {
                all = all && author.compare(w.mid(5), Qt::CaseInsensitive) == 0;
            } else if (!t.text.contains(w, Qt::CaseInsensitive)) {
                all = false;
            }
        }
        if (all)
            out.append(id);
    }
    return out;
}

QStringList ServiceModel::streamAudienceOf(const QString& authorId) const
{
    // The author comes first, then their followers. Callers append extra recipients such as
    // mentioned users.
    QStringList audience = followers(authorId);
    audience.prepend(authorId);
    return audience;
}

QString ServiceModel::postTweet(Tweet t, Error* error)
{
    const QString trimmed = t.text.trimmed();
    // Blank text is refused only when there is no media. The 280 limit counts code points through
    // toUcs4, so an emoji counts once. A duplicate is exactly the same text as any of the author's
    // original tweets, and the check runs only when the new tweet has no media.
    if (trimmed.isEmpty() && t.media.isEmpty()) {
        *error = { 403, 170, QStringLiteral("Missing required parameter: status.") };
        return {};
    }
    if (t.text.toUcs4().size() > 280) {
        *error = { 403, 186, QStringLiteral("Status is over 280 characters.") };
        return {};
    }
    for (const QString& id : userTimeline(t.authorId, false)) {
        if (m_tweets[id].text == t.text && t.media.isEmpty()) {
            *error = { 403, 187, QStringLiteral("Status is a duplicate.") };
            return {};
        }
    }
    // A known reply target overwrites inReplyToUserId and inReplyToScreenName with its own author,
    // whatever the caller set.
    if (!t.inReplyToStatusId.isEmpty()) {
        const Tweet* target = tweet(t.inReplyToStatusId);
        if (!target) {
            // The service ignores a reply target it does not know.
            t.inReplyToStatusId.clear();
        } else {
            t.inReplyToUserId = target->authorId;
            t.inReplyToScreenName = m_users.value(target->authorId).screenName;
        }
    }
    // An unknown place is dropped rather than refused.
    if (!t.placeId.isEmpty() && !m_places.contains(t.placeId))
        t.placeId.clear();
    // The id and time are always assigned here, replacing whatever the caller passed in.
    t.id = nextTweetId();
    t.createdAt = QDateTime::currentDateTimeUtc();
    m_tweets.insert(t.id, t);
    m_tweetOrder.append(t.id);

    // Each stream receives the tweet rendered for its owner.
    QStringList audience = streamAudienceOf(t.authorId);
    // Mentioned users who are neither the author nor a follower are appended, each once.
    const QJsonArray mentioned
        = entitiesFor(t.text).value(QStringLiteral("user_mentions")).toArray();
    for (const QJsonValue& v : mentioned) {
        const QString id = v.toObject().value(QStringLiteral("id_str")).toString();
        if (!audience.contains(id))
            audience.append(id);
    }
    // Each viewer's copy is rendered for that viewer, so favorited, following and retweeted are
    // true for the stream's owner.
    for (const QString& viewer : audience)
        emit streamMessage(renderTweet(t.id, viewer, streamView()), QStringList { viewer });
    return t.id;
}

QString ServiceModel::retweet(const QString& actor, const QString& tweetId, Error* error)
{
    // An unknown id gives 404 code 144. A retweet of a retweet is redirected to its source, so
    // retweetOf always names an original. Code 327 covers both retweeting one's own tweet and
    // retweeting the same source twice.
    const Tweet* original = tweet(tweetId);
    if (!original) {
        *error = { 404, 144, QStringLiteral("No status found with that ID.") };
        return {};
    }
    QString sourceId = tweetId;
    if (!original->retweetOf.isEmpty())
        sourceId = original->retweetOf;
    const Tweet& source = m_tweets[sourceId];
    if (source.authorId == actor) {
        *error = { 403, 327, QStringLiteral("You have already retweeted this Tweet.") };
        return {};
    }
    for (const Tweet& other : m_tweets) {
        if (other.retweetOf == sourceId && other.authorId == actor) {
            *error = { 403, 327, QStringLiteral("You have already retweeted this Tweet.") };
            return {};
        }
    }
    Tweet rt;
    rt.authorId = actor;
    rt.retweetOf = sourceId;
    rt.text = QStringLiteral("RT @") + m_users.value(source.authorId).screenName
        + QStringLiteral(": ") + source.text;
    rt.id = nextTweetId();
    rt.createdAt = QDateTime::currentDateTimeUtc();
    m_tweets.insert(rt.id, rt);
    m_tweetOrder.append(rt.id);
    // The audience is the actor, the actor's followers, and the source author if not already among
    // them.
    QStringList audience = streamAudienceOf(actor);
    if (!audience.contains(source.authorId))
        audience.append(source.authorId);
    for (const QString& viewer : audience)
        emit streamMessage(renderTweet(rt.id, viewer, streamView()), QStringList { viewer });
    return rt.id;
}

bool ServiceModel::destroyTweet(const QString& actor, const QString& tweetId, Error* error)
{
    // Only the author may delete. Deleting an original also deletes every retweet of it, and each
    // removal sends its own delete notice to that tweet author's audience.
    const Tweet* t = tweet(tweetId);
    if (!t) {
        *error = { 404, 144, QStringLiteral("No status found with that ID.") };
        return false;
    }
    if (t->authorId != actor) {
        *error = { 403, 183, QStringLiteral("You may not delete another user's status.") };
        return false;
    }
    // The ids are collected first because m_tweets must not change while it is being iterated.
    QStringList gone { tweetId };
    for (const Tweet& other : m_tweets) {
        if (other.retweetOf == tweetId)
            gone.append(other.id);
    }
    for (const QString& id : gone) {
        // Author and audience are read before removal. Afterwards value() would give an empty
        // author.
        const QString author = m_tweets.value(id).authorId;
        const QStringList audience = streamAudienceOf(author);
        m_tweets.remove(id);
        m_tweetOrder.removeAll(id);
        // Removed ids are also taken out of every user's favourites, so favourite counts and
        // favorited never name a missing tweet.
        for (QStringList& favs : m_favorites)
            favs.removeAll(id);
        const QJsonObject notice { { QStringLiteral("delete"),
            QJsonObject { { QStringLiteral("status"),
                QJsonObject { { QStringLiteral("id"), idNumber(id) },
                    { QStringLiteral("id_str"), id },
                    { QStringLiteral("user_id"), idNumber(author) },
                    { QStringLiteral("user_id_str"), author } } } } } };
        emit streamMessage(notice, audience);
    }
    return true;
}

bool ServiceModel::scrubGeo(const QString& userId)
{
    // Clears coordinates and place on every tweet by the user. The newest id is found by comparing
    // decimal strings as numbers: a longer string is larger, and equal lengths compare as text, so
    // "999" ranks below "1000". With no tweets it returns false and emits nothing.
    QString newest;
    for (Tweet& t : m_tweets) {
        if (t.authorId != userId)
            continue;
        t.hasCoordinates = false;
        t.placeId.clear();
        if (newest.isEmpty() || newest.size() < t.id.size()
            || (newest.size() == t.id.size() && newest < t.id))
            newest = t.id;
    }
    if (newest.isEmpty())
        return false;
    emit streamMessage(QJsonObject { { QStringLiteral("scrub_geo"),
                           QJsonObject { { QStringLiteral("user_id"), idNumber(userId) },
                               { QStringLiteral("user_id_str"), userId },
                               { QStringLiteral("up_to_status_id"), idNumber(newest) },
                               { QStringLiteral("up_to_status_id_str"), newest } } } },
        streamAudienceOf(userId));
    return true;
}

void ServiceModel::announceLimit(int undelivered)
{
    // The limit notice goes to every registered user, with undelivered as the track count.
    emit streamMessage(QJsonObject { { QStringLiteral("limit"),
                           QJsonObject { { QStringLiteral("track"), undelivered } } } },
        m_userOrder);
}

// --- favourites ---------------------------------------------------------------------------

QJsonObject ServiceModel::event(const QString& name, const QString& source, const QString& target,
    const QJsonObject& targetObject) const
{
    // Both users are rendered with source as viewer, so the target's following field tells whether
    // source follows it. target_object is added only when non-empty, and follow and unfollow pass
    // none.
    QJsonObject e { { QStringLiteral("event"), name },
        { QStringLiteral("created_at"), serviceDate(QDateTime::currentDateTimeUtc()) },
        { QStringLiteral("source"), renderUser(source, source, false) },
        { QStringLiteral("target"), renderUser(target, source, false) } };
    if (!targetObject.isEmpty())
        e.insert(QStringLiteral("target_object"), targetObject);
    return e;
}

bool ServiceModel::favorite(const QString& actor, const QString& tweetId, Error* error)
{
    // An unknown tweet gives 404 code 144 and a repeat gives 403 code 139. A new favourite is
    // prepended, keeping the list newest first, and the event goes to both the actor and the
    // author.
    if (!m_tweets.contains(tweetId)) {
        *error = { 404, 144, QStringLiteral("No status found with that ID.") };
        return false;
    }
    // For a first-time actor this creates an empty list, so the reference is always valid.
    QStringList& favs = m_favorites[actor];
    if (favs.contains(tweetId)) {
        *error = { 403, 139, QStringLiteral("You have already favorited this status.") };
        return false;
    }
    favs.prepend(tweetId);
    const QString author = m_tweets.value(tweetId).authorId;
    emit streamMessage(
        event(QStringLiteral("favorite"), actor, author, renderTweet(tweetId, actor, streamView())),
        QStringList { actor, author });
    return true;
}

bool ServiceModel::unfavorite(const QString& actor, const QString& tweetId, Error* error)
{
    if (!m_tweets.contains(tweetId)) {
        *error = { 404, 144, QStringLiteral("No status found with that ID.") };
        return false;
    }
    QStringList& favs = m_favorites[actor];
    // Unfavouriting a tweet not in the actor's list gives the same 404 code 144 as an unknown
    // tweet. Only the actor's stream hears of the removal.
    if (!favs.contains(tweetId)) {
        *error = { 404, 144, QStringLiteral("No status found with that ID.") };
        return false;
    }
    favs.removeAll(tweetId);
    const QString author = m_tweets.value(tweetId).authorId;
    emit streamMessage(event(QStringLiteral("unfavorite"), actor, author,
                           renderTweet(tweetId, actor, streamView())),
        QStringList { actor });
    return true;
}

// --- follow graph and blocks --------------------------------------------------------------

QStringList ServiceModel::followers(const QString& userId) const
{
    // Scans every user's friend list in registration order and prepends each match, so the result
    // comes out in reverse registration order. Users missing from m_userOrder are never found.
    QStringList out;
    for (const QString& id : m_userOrder) {
        if (m_friends.value(id).contains(userId))
            out.prepend(id);
    }
    return out;
}

bool ServiceModel::follows(const QString& who, const QString& whom) const
{
    return m_friends.value(who).contains(whom);
}

bool ServiceModel::follow(const QString& who, const QString& whom, Error* error)
{
    // The checks run in order: the target exists (108), it is not oneself (158), and the target
    // has not blocked the follower (162). Following someone already followed succeeds without a
    // new event. A new friend is prepended, and both users' streams get the event.
    if (!m_users.contains(whom)) {
        *error = { 404, 108, QStringLiteral("Cannot find specified user.") };
        return false;
    }
    if (who == whom) {
        *error = { 403, 158, QStringLiteral("You can't follow yourself.") };
        return false;
    }
    if (isBlocked(whom, who)) {
        *error = { 403, 162,
            QStringLiteral(
                "You have been blocked from following this account at the request of the user.") };
        return false;
    }
    QStringList& list = m_friends[who];
    if (!list.contains(whom)) {
        list.prepend(whom);
        emit streamMessage(
            event(QStringLiteral("follow"), who, whom, QJsonObject()), QStringList { who, whom });
    }
    return true;
}

bool ServiceModel::unfollow(const QString& who, const QString& whom, Error* error)
{
    if (!m_users.contains(whom)) {
        *error = { 404, 108, QStringLiteral("Cannot find specified user.") };
        return false;
    }
    // removeAll returns how many entries went, so the unfollow event, sent to the follower alone,
    // goes out only if the edge existed. Unfollowing a stranger still returns true.
    if (m_friends[who].removeAll(whom) > 0) {
        emit streamMessage(
            event(QStringLiteral("unfollow"), who, whom, QJsonObject()), QStringList { who });
    }
    return true;
}

bool ServiceModel::isBlocked(const QString& who, const QString& whom) const
{
    return m_blocks.value(who).contains(whom);
}

bool ServiceModel::block(const QString& who, const QString& whom)
{
    // An unknown target returns false and changes nothing. Blocking removes follows in both
    // directions and emits nothing, and blocking twice keeps a single entry.
    if (!m_users.contains(whom))
        return false;
    QStringList& list = m_blocks[who];
    if (!list.contains(whom))
        list.prepend(whom);
    m_friends[who].removeAll(whom);
    m_friends[whom].removeAll(who);
    return true;
}

bool ServiceModel::unblock(const QString& who, const QString& whom)
{
    if (!m_users.contains(whom))
        return false;
    // Unblocking never restores the follows that block removed.
    m_blocks[who].removeAll(whom);
    return true;
}

// --- direct messages ----------------------------------------------------------------------

QString ServiceModel::sendDirectMessage(
    const QString& sender, const QString& recipient, const QString& text, Error* error)
{
    // The checks run in order: the recipient exists (108), the text is not blank (354), and the
    // recipient follows the sender (150). A message to oneself skips the follow check.
    if (!m_users.contains(recipient)) {
        *error = { 404, 108, QStringLiteral("Cannot find specified user.") };
        return {};
    }
    if (text.trimmed().isEmpty()) {
        *error = { 403, 354, QStringLiteral("The text of your direct message is empty.") };
        return {};
    }
    if (!follows(recipient, sender) && recipient != sender) {
        *error = { 403, 150,
            QStringLiteral("You cannot send messages to users who are not following you.") };
        return {};
    }
    DirectMessage m;
    m.id = newId();
    m.senderId = sender;
    m.recipientId = recipient;
    m.text = text;
    m.createdAt = QDateTime::currentDateTimeUtc();
    m_messages.insert(m.id, m);
    m_messageOrder.append(m.id);
    // Sender and recipient each get the message rendered for themselves. The break stops a message
    // to oneself from reaching the same stream twice.
    for (const QString& viewer : QStringList { sender, recipient }) {
        emit streamMessage(
            QJsonObject { { QStringLiteral("direct_message"), renderDirectMessage(m.id, viewer) } },
            QStringList { viewer });
        if (sender == recipient)
            break;
    }
    return m.id;
}

bool ServiceModel::destroyDirectMessage(const QString& actor, const QString& id, Error* error)
{
    const auto it = m_messages.find(id);
    // A message the actor neither sent nor received is answered like a missing one, with 404 code
    // 34. The sender is copied before erase invalidates the iterator.
    if (it == m_messages.end() || (it->senderId != actor && it->recipientId != actor)) {
        *error = { 404, 34, QStringLiteral("Sorry, that page does not exist.") };
        return false;
    }
    const QString sender = it->senderId;
    m_messages.erase(it);
    m_messageOrder.removeAll(id);
    // The delete notice goes only to the actor's stream, not to the other party's.
    emit streamMessage(QJsonObject { { QStringLiteral("delete"),
                           QJsonObject { { QStringLiteral("direct_message"),
                               QJsonObject { { QStringLiteral("id"), idNumber(id) },
                                   { QStringLiteral("id_str"), id },
                                   { QStringLiteral("user_id"), idNumber(sender) },
                                   { QStringLiteral("user_id_str"), sender } } } } } },
        QStringList { actor });
    return true;
}

QStringList ServiceModel::directMessagesReceived(const QString& userId) const
{
    // Both directional queries share directMessagesWhere, passing the member to compare.
    return directMessagesWhere(&DirectMessage::recipientId, userId);
}

QStringList ServiceModel::directMessagesSent(const QString& userId) const
{
    return directMessagesWhere(&DirectMessage::senderId, userId);
}

// Ids of the messages whose \a party is \a userId, newest first.
QStringList ServiceModel::directMessagesWhere(
    QString DirectMessage::*party, const QString& userId) const
{
    QStringList out;
    for (const QString& id : m_messageOrder) {
        // Walks sending order and prepends each match, so the result is newest first.
        if (m_messages.value(id).*party == userId)
            out.prepend(id);
    }
    return out;
}

QJsonObject ServiceModel::renderDirectMessage(const QString& id, const QString& viewer) const
{
    const auto it = m_messages.find(id);
    if (it == m_messages.end())
        return {};
    const DirectMessage& m = *it;
    // Sender and recipient are rendered for viewer, and entities come from the message text
    // exactly as for tweets.
    return QJsonObject {
        { QStringLiteral("id"), idNumber(m.id) },
        { QStringLiteral("id_str"), m.id },
        { QStringLiteral("text"), m.text },
        { QStringLiteral("created_at"), serviceDate(m.createdAt) },
        { QStringLiteral("sender"), renderUser(m.senderId, viewer, false) },
        { QStringLiteral("sender_id"), idNumber(m.senderId) },
        { QStringLiteral("sender_id_str"), m.senderId },
        { QStringLiteral("sender_screen_name"), m_users.value(m.senderId).screenName },
        { QStringLiteral("recipient"), renderUser(m.recipientId, viewer, false) },
        { QStringLiteral("recipient_id"), idNumber(m.recipientId) },
        { QStringLiteral("recipient_id_str"), m.recipientId },
        { QStringLiteral("recipient_screen_name"), m_users.value(m.recipientId).screenName },
        { QStringLiteral("entities"), entitiesFor(m.text) },
    };
}

QStringList ServiceModel::directMessagesOf(const QString& userId) const
{
    // Sent and received messages come together, newest first. Every id in m_messageOrder names a
    // stored message because both change together.
    QStringList out;
    for (const QString& id : m_messageOrder) {
        const DirectMessage& m = m_messages[id];
        if (m.senderId == userId || m.recipientId == userId)
            out.prepend(id);
    }
    return out;
}

QJsonObject ServiceModel::renderMessageEvent(const QString& id) const
{
    const auto it = m_messages.find(id);
    if (it == m_messages.end())
        return {};
    const DirectMessage& m = *it;
    // The event form keeps ids as strings and embeds no user objects. created_timestamp is
    // milliseconds since the epoch written as a decimal string.
    const QJsonObject messageData { { QStringLiteral("text"), m.text },
        { QStringLiteral("entities"), entitiesFor(m.text) } };
    const QJsonObject create {
        { QStringLiteral("target"),
            QJsonObject { { QStringLiteral("recipient_id"), m.recipientId } } },
        { QStringLiteral("sender_id"), m.senderId },
        { QStringLiteral("message_data"), messageData },
    };
    return QJsonObject {
        { QStringLiteral("type"), QStringLiteral("message_create") },
        { QStringLiteral("id"), m.id },
        { QStringLiteral("created_timestamp"), QString::number(m.createdAt.toMSecsSinceEpoch()) },
        { QStringLiteral("message_create"), create },
    };
}

// --- retweets and mutes -----------------------------------------------------------------

QStringList ServiceModel::retweetsOf(const QString& tweetId) const
{
    // Any id in a retweet family resolves to the source first, so a retweet's id lists its
    // siblings. The result is newest first, and empty for an unknown id.
    const Tweet* t = tweet(tweetId);
    if (!t)
        return {};
    const QString sourceId = t->retweetOf.isEmpty() ? tweetId : t->retweetOf;
    QStringList out;
    for (const QString& id : m_tweetOrder) {
        if (m_tweets.value(id).retweetOf == sourceId)
            out.prepend(id);
    }
    return out;
}

QString ServiceModel::unretweet(const QString& actor, const QString& tweetId, Error* error)
{
    const Tweet* t = tweet(tweetId);
    if (!t) {
        *error = { 404, 144, QStringLiteral("No status found with that ID.") };
        return {};
    }
    // Finds the actor's retweet of the source and deletes it through destroyTweet, so the delete
    // notice and favourite cleanup happen as usual. The source id is returned even when the actor
    // had no retweet to undo.
    const QString sourceId = t->retweetOf.isEmpty() ? tweetId : t->retweetOf;
    for (const QString& id : retweetsOf(sourceId)) {
        if (m_tweets.value(id).authorId == actor) {
            if (!destroyTweet(actor, id, error))
                return {};
            break;
        }
    }
    return sourceId;
}

bool ServiceModel::mute(const QString& who, const QString& whom)
{
    // Muting oneself or an unknown user returns false. A new mute is prepended, a repeated one
    // changes nothing, and nothing is emitted.
    if (!m_users.contains(whom) || who == whom)
        return false;
    QStringList& list = m_mutes[who];
    if (!list.contains(whom))
        list.prepend(whom);
    return true;
}

bool ServiceModel::unmute(const QString& who, const QString& whom)
{
    if (!m_users.contains(whom))
        return false;
    m_mutes[who].removeAll(whom);
    return true;
}

// --- lists --------------------------------------------------------------------------------

ServiceModel::List* ServiceModel::list(
    const QString& listId, const QString& slug, const QString& ownerId)
{
    // A non-empty listId is the only key used. Otherwise slug and ownerId must both match, and the
    // first match in insertion order is returned. Null when nothing matches.
    for (List& l : m_lists) {
        if (!listId.isEmpty() && l.id == listId)
            return &l;
        if (listId.isEmpty() && !slug.isEmpty() && l.slug == slug && l.ownerId == ownerId)
            return &l;
    }
    return nullptr;
}

QString ServiceModel::addList(List l)
{
    // A missing id comes from newId and a missing creation time becomes now. The list is appended,
    // so list() returns the earliest of any lists that share slug and owner.
    if (l.id.isEmpty())
        l.id = newId();
    if (!l.createdAt.isValid())
        l.createdAt = QDateTime::currentDateTimeUtc();
    m_lists.append(l);
    return l.id;
}

QJsonObject ServiceModel::renderList(const List& l, const QString& viewer) const
{
    // uri is "/owner/lists/slug" and full_name "@owner/slug", built from the owner's screen name.
    // An unknown owner leaves the name empty in both. following tells whether viewer subscribes.
    const QString owner = m_users.value(l.ownerId).screenName;
    return QJsonObject {
        { QStringLiteral("id"), idNumber(l.id) },
        { QStringLiteral("id_str"), l.id },
        { QStringLiteral("name"), l.name },
        { QStringLiteral("uri"), QStringLiteral("/") + owner + QStringLiteral("/lists/") + l.slug },
        { QStringLiteral("subscriber_count"), l.subscribers.size() },
        { QStringLiteral("member_count"), l.members.size() },
        { QStringLiteral("mode"), l.mode },
        { QStringLiteral("description"), l.description },
        { QStringLiteral("slug"), l.slug },
        { QStringLiteral("full_name"), QStringLiteral("@") + owner + QLatin1Char('/') + l.slug },
        { QStringLiteral("created_at"), serviceDate(l.createdAt) },
        { QStringLiteral("following"), l.subscribers.contains(viewer) },
        { QStringLiteral("user"), renderUser(l.ownerId, viewer, false) },
    };
}

QJsonObject ServiceModel::renderSavedSearch(const SavedSearch& s) const
{
    // name and query both hold the query text, and position is null.
    return QJsonObject { { QStringLiteral("id"), idNumber(s.id) },
        { QStringLiteral("id_str"), s.id }, { QStringLiteral("name"), s.query },
        { QStringLiteral("query"), s.query }, { QStringLiteral("position"), QJsonValue() },
        { QStringLiteral("created_at"), serviceDate(s.createdAt) } };
}

// --- places and trends --------------------------------------------------------------------

QString ServiceModel::addPlace(const QJsonObject& place)
{
    // A place without an id gets a fresh newId value written in hexadecimal, like the seeded place
    // ids. Re-adding an id replaces the place but keeps its position in m_placeOrder.
    QString id = place.value(QStringLiteral("id")).toString();
    if (id.isEmpty())
        id = QString::number(newId().toLongLong(), 16);
    QJsonObject p = place;
    p.insert(QStringLiteral("id"), id);
    if (!m_places.contains(id))
        m_placeOrder.append(id);
    m_places.insert(id, p);
    return id;
}

QStringList ServiceModel::placesAt(double latitude, double longitude) const
{
    // Returns every place whose box contains the point, edges included, smallest box first, with
    // ties ordered by id. The Helsinki box is 0.47 × 0.17 ≈ 0.080 square degrees and its country
    // 11.04 × 10.28 ≈ 113.5, so a point in the city lists the city before the country. Rings with
    // fewer than three corners are skipped.
    QList<QPair<double, QString>> hits;
    for (const QString& id : m_placeOrder) {
        const QJsonArray ring = m_places.value(id)
                                    .value(QStringLiteral("bounding_box"))
                                    .toObject()
                                    .value(QStringLiteral("coordinates"))
                                    .toArray()
                                    .at(0)
                                    .toArray();
        if (ring.size() < 3)
            continue;
        // Corners 0 and 2 are west-south and east-north, as boxPlace writes them.
        const double west = ring.at(0).toArray().at(0).toDouble();
        const double south = ring.at(0).toArray().at(1).toDouble();
        const double east = ring.at(2).toArray().at(0).toDouble();
        const double north = ring.at(2).toArray().at(1).toDouble();
        if (longitude >= west && longitude <= east && latitude >= south && latitude <= north)
            hits.append({ (east - west) * (north - south), id });
    }
    std::sort(hits.begin(), hits.end());
    QStringList out;
    for (const auto& h : hits)
        out.append(h.second);
    return out;
}

QJsonArray ServiceModel::trendsFor(const QString& woeid) const
{
    // Two woeids select named locations, and any other, empty included, reports Worldwide. The ten
    // topics are the same for every location. The volume starts at 98765 and drops 9000 per topic,
    // and is null once it is 50000 or less, so the first six topics carry 98765 down to 53765 and
    // the last four carry null.
    QString name = QStringLiteral("Worldwide");
    if (woeid == QLatin1String("2459115"))
        name = QStringLiteral("New York");
    else if (woeid == QLatin1String("784794"))
        name = QStringLiteral("Zürich");
    QJsonArray trends;
    const QStringList topics { QStringLiteral("#QuillNest"), QStringLiteral("Café"),
        QStringLiteral("#周末"), QStringLiteral("Harbour lights"), QStringLiteral("#cycling"),
        QStringLiteral("Ærøskøbing"), QStringLiteral("Qt 5.15"), QStringLiteral("#OpenData"),
        QStringLiteral("Snow day"), QStringLiteral("Local service") };
    int volume = 98765;
    for (const QString& t : topics) {
        // Each topic is percent-encoded as UTF-8 for both query and url, so "#周末" becomes plain
        // ASCII.
        const QByteArray query = QUrl::toPercentEncoding(t);
        trends.append(QJsonObject {
            { QStringLiteral("name"), t },
            { QStringLiteral("url"),
                QStringLiteral("http://twitter.com/search?q=") + QString::fromLatin1(query) },
            { QStringLiteral("promoted_content"), QJsonValue() },
            { QStringLiteral("query"), QString::fromLatin1(query) },
            { QStringLiteral("tweet_volume"), volume > 50000 ? QJsonValue(volume) : QJsonValue() },
        });
        volume -= 9000;
    }
    // as_of and created_at both hold the current time in ISO form.
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    return QJsonArray { QJsonObject {
        { QStringLiteral("trends"), trends },
        { QStringLiteral("as_of"), now },
        { QStringLiteral("created_at"), now },
        { QStringLiteral("locations"),
            QJsonArray { QJsonObject { { QStringLiteral("name"), name },
                { QStringLiteral("woeid"), JsonWriter::integer(woeid) } } } },
    } };
}

// --- short links and media ----------------------------------------------------------------

QString ServiceModel::shorten(const QString& longUrl)
{
    // A URL already shortened gets its old code back, found by scanning all links. A new code
    // starts from n, the link count plus one times a fixed multiplier. Each of the ten steps takes
    // n modulo the 57-character alphabet, whose sizeof includes the terminating null, then divides
    // n by 57. When n reaches zero it restarts at 7919 plus the step, so every code has exactly
    // ten characters.
    for (auto it = m_shortLinks.begin(); it != m_shortLinks.end(); ++it) {
        if (it.value() == longUrl)
            return m_origin.toString(QUrl::StripTrailingSlash) + QStringLiteral("/t/") + it.key();
    }
    static const char alphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    quint64 n = static_cast<quint64>(m_shortLinks.size() + 1) * 2654435761ULL;
    QString code;
    for (int i = 0; i < 10; ++i) {
        code.append(QLatin1Char(alphabet[n % (sizeof(alphabet) - 1)]));
        n /= (sizeof(alphabet) - 1);
        if (n == 0)
            n = 7919 + i;
    }
    m_shortLinks.insert(code, longUrl);
    return m_origin.toString(QUrl::StripTrailingSlash) + QStringLiteral("/t/") + code;
}

QString ServiceModel::storeMedia(const QByteArray& bytes, const QString& extension)
{
    // Bytes are kept in memory under a path built from "/media/", a newId value and the extension.
    // That path is both the map key and what callers get back.
    const QString path = QStringLiteral("/media/") + newId() + QLatin1Char('.') + extension;
    m_media.insert(path, bytes);
    return path;
}
