#ifndef SCALEBENCH_DATA_H
#define SCALEBENCH_DATA_H

// Data of the scale benchmark: home-timeline pages in which every tweet and every user has
// an id of its own (the page generator repeats its random ids across seeds, which the
// timeline's gap rule would read as overlaps), and stream messages about stored tweets.

#include "cachebench_data.h"

#include <QtCore/QJsonDocument>

namespace scalebench {

// Tweet ids are 19 digits; page n owns the block [base + n * 1000, base + n * 1000 + 999],
// so later pages are newer and a page is newest first, as the service sends them.
const qint64 kTweetBase = 1100000000000000000LL;
const qint64 kUserBase = 3000000000LL;
const int kPageSize = 200;

inline QString tweetIdOf(int page, int index, bool source)
{
    // The retweeted source of entry i sits just below the retweet itself.
    return QString::number(
        kTweetBase + qint64(page) * 1000 + 2 * (kPageSize - index) + 1 - (source ? 1 : 0));
}

inline void setId(QVariantMap* map, const QString& id)
{
    map->insert(QStringLiteral("id"), id);
    map->insert(QStringLiteral("id_str"), id);
}

// Every user of the run gets a fresh id and screen name.
class UserIds {
public:
    QVariantMap rename(QVariantMap user)
    {
        const QString id = QString::number(kUserBase + m_next++);
        setId(&user, id);
        user.insert(QStringLiteral("screen_name"), QStringLiteral("u") + id);
        return user;
    }

private:
    qint64 m_next = 0;
};

// Page \a page of the run, in the shape the API layer hands to the cache.
inline QVariantList uniquePage(int page, UserIds* users)
{
    QVariantList tweets = cachebench::page(uint32_t(page) + 1, kPageSize);
    for (int i = 0; i < tweets.size(); ++i) {
        QVariantMap tweet = tweets.at(i).toMap();
        setId(&tweet, tweetIdOf(page, i, false));
        tweet.insert(QStringLiteral("user"), users->rename(tweet.value("user").toMap()));
        if (tweet.contains(QStringLiteral("retweeted_status"))) {
            QVariantMap source = tweet.value(QStringLiteral("retweeted_status")).toMap();
            setId(&source, tweetIdOf(page, i, true));
            source.insert(QStringLiteral("user"), users->rename(source.value("user").toMap()));
            tweet.insert(QStringLiteral("retweeted_status"), source);
        }
        tweets[i] = tweet;
    }
    return tweets;
}

// The page as the service's body. Every number of the decoded shape is a digit text, so
// it is written as a string, which the decoder reads back to the same shape.
inline QByteArray pageJson(const QVariantList& page)
{
    return QJsonDocument::fromVariant(page).toJson(QJsonDocument::Compact);
}

inline QByteArray userJson(const QString& id)
{
    return QStringLiteral(R"({"id":%1,"id_str":"%1","screen_name":"u%1","name":"User %1",)"
                          R"("created_at":"Wed Aug 27 13:08:45 +0000 2008"})")
        .arg(id)
        .toUtf8();
}

inline QByteArray tweetJson(const QString& id, const QString& userId)
{
    return QStringLiteral(R"({"created_at":"Wed Aug 27 13:08:45 +0000 2008","id":%1,)"
                          R"("id_str":"%1","text":"tweet %1","favorited":false,"user":)")
               .arg(id)
               .toUtf8()
        + userJson(userId) + "}";
}

// A retweet \a id of the stored tweet \a sourceId.
inline QByteArray retweetJson(const QString& id, const QString& sourceId, const QString& userId)
{
    QByteArray json = tweetJson(id, userId);
    json.chop(1);
    return json + ",\"retweeted_status\":" + tweetJson(sourceId, userId) + "}";
}

inline QByteArray deleteJson(const QString& id)
{
    return QStringLiteral(R"({"delete":{"status":{"id":%1,"id_str":"%1",)"
                          R"("user_id":3,"user_id_str":"3"}}})")
        .arg(id)
        .toUtf8();
}

// One length-delimited stream frame.
inline QByteArray frame(const QByteArray& json)
{
    return QByteArray::number(json.size() + 2) + "\r\n" + json + "\r\n";
}

} // namespace scalebench

#endif // SCALEBENCH_DATA_H
