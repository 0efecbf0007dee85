/*
 * Builds a deterministic JSON array of timeline tweets as one byte string, for decoder benchmarks.
 * A single xorshift state drives every random choice, so each field writer draws numbers in a
 * fixed order. page() calls tweet() once per entry, and tweet() appends its fields through field()
 * and id(); user(), place(), entities() and extendedEntities() write the nested objects straight
 * into the same output string. The extended flag changes which values are drawn, not only which
 * fields appear. Values are appended as raw JSON fragments: strings are wrapped in quotes but
 * never escaped, so every word is already valid inside a JSON string.
 */
#ifndef DECODERBENCH_PAGE_H
#define DECODERBENCH_PAGE_H

// A generated home timeline page in the service's shape: tweets with their authors,
// entities (hashtags, links, mentions, media), retweets carrying the original tweet and its
// author, places with bounding boxes, ids of 18 to 20 digits given both as numbers and as
// "_str" twins, raw and escaped non-ASCII text. The same seed always gives the same bytes.
// The extended page is what the service answers with tweet_mode=extended: longer texts in
// "full_text" with their "display_text_range", quoted tweets, and every photo or a video with
// its variants in "extended_entities".

#include <QtCore/QByteArray>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

namespace decoderbench {

class PageGenerator {
public:
    // The seed is scrambled by the multiplier, and the +1 makes seed 0 start the xorshift from 1
    // rather than from the all-zero state, which would stay zero.
    explicit PageGenerator(uint32_t seed, bool extended = false)
        : m_state(seed * 2654435761u + 1)
        , m_extended(extended)
    {
    }

    // Emits \a tweets comma-separated tweet objects inside brackets; a count of 0 gives "[]".
    QByteArray page(int tweets)
    {
        std::string out;
        // The reservation is a size estimate per tweet, only to avoid regrowing the string.
        out.reserve(size_t(tweets) * 3800);
        out += '[';
        for (int i = 0; i < tweets; ++i) {
            if (i)
                out += ',';
            // About one top-level tweet in four is a retweet; top-level tweets are never nested,
            // so only they may carry a quoted status.
            tweet(out, next(4) == 0, false);
        }
        out += ']';
        // The string is copied into the QByteArray, with its size cast to int.
        return QByteArray(out.data(), int(out.size()));
    }

private:
    // Returns a value in [0, bound); bound must be nonzero, since it is used as a modulus.
    uint32_t next(uint32_t bound)
    {
        // xorshift32: fixed sequence on every platform and library.
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        // The whole 32-bit state is advanced before the modulus, so every call moves the sequence
        // by exactly one step whatever the bound.
        return m_state % bound;
    }

    // The first digit is 1 to 9, so the text never has a leading zero and stays a valid JSON
    // number. For example, digits(3) might give "407". A count of 0 or less still yields one
    // digit, because the loop starts at 1.
    std::string digits(int count)
    {
        std::string s(1, char('1' + next(9)));
        for (int i = 1; i < count; ++i)
            s += char('0' + next(10));
        return s;
    }

    // Each entry is a fragment ready to sit inside a JSON string. Some are raw UTF-8 bytes and
    // some are JSON escape sequences written with doubled backslashes, so the decoder sees both
    // raw and escaped non-ASCII text, quotes, backslashes and newlines.
    std::string word()
    {
        static const char* const words[] = { "the", "coffee", "morning", "release", "build",
            "Helsinki", "weekend", "rain", "phone", "update", "great", "new", "music", "tonight",
            "kiitos", "päivää", "\\u00e9t\\u00e9", "caf\xc3\xa9", "\xe6\x9d\xb1\xe4\xba\xac",
            "\xd0\xbc\xd0\xb8\xd1\x80", "\\u65e5\\u672c", "\xf0\x9f\x98\x80", "\\ud83d\\ude0e",
            "na\\u00efve", "\\\"quoted\\\"", "back\\\\slash", "line\\nbreak", "&amp;",
            "\xe2\x82\xac"
            "5",
            "stra\xc3\x9f"
            "e" };
        // The array holds 30 entries. Two of them are each written as two adjacent literals that
        // the compiler joins; the split stops a \x escape from swallowing the following character,
        // which is itself a hex digit.
        return words[next(sizeof words / sizeof *words)];
    }

    // Joins \a words words with single spaces; 0 words gives an empty string.
    std::string sentence(int words)
    {
        std::string s;
        for (int i = 0; i < words; ++i) {
            if (i)
                s += ' ';
            s += word();
        }
        return s;
    }

    // Appends ,"name": followed by rawValue exactly as given, so string values must arrive already
    // quoted. Pass first for the opening member of an object, so that no comma follows the brace.
    static void field(
        std::string& out, const char* name, const std::string& rawValue, bool first = false)
    {
        if (!first)
            out += ',';
        out += '"';
        out += name;
        out += "\":";
        out += rawValue;
    }

    // Adds quotes without escaping; callers pass only text that is already JSON-safe.
    static std::string quoted(const std::string& s) { return '"' + s + '"'; }

    // Produces a quoted date such as "Tue Mar 07 14:05:59 +0000 2012". The day is 1 to 28, so it
    // is valid in every month, and 9 + next(6) gives years 2009 to 2014, printed with two digits
    // after "20".
    std::string date()
    {
        static const char* const days[] = { "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun" };
        static const char* const months[] = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul",
            "Aug", "Sep", "Oct", "Nov", "Dec" };
        // The longest possible output is well under the 40 bytes of the buffer.
        char buffer[40];
        std::snprintf(buffer, sizeof buffer, "\"%s %s %02u %02u:%02u:%02u +0000 20%02u\"",
            days[next(7)], months[next(12)], next(28) + 1, next(24), next(60), next(60),
            9 + next(6));
        return buffer;
    }

    // Writes the same digits twice: once as a bare number and once as the quoted "<name>_str"
    // twin. For example, id(out, "id", 18) gives "id":1234…,"id_str":"1234…". The first flag
    // applies only to the number member.
    void id(std::string& out, const char* name, int length, bool first = false)
    {
        const std::string value = digits(length);
        field(out, name, value, first);
        field(out, (std::string(name) + "_str").c_str(), quoted(value));
    }

    void user(std::string& out)
    {
        // The screen name is drawn once because it is reused in the expanded and display URLs
        // below.
        const std::string screenName = "user_" + digits(5);
        out += '{';
        // User ids are 6 to 19 digits long; first is true because this member directly follows the
        // opening brace.
        id(out, "id", 6 + int(next(14)), true);
        field(out, "name", quoted(sentence(2)));
        field(out, "screen_name", quoted(screenName));
        field(out, "location", quoted(sentence(1 + int(next(2)))));
        field(out, "description", quoted(sentence(6 + int(next(10)))));
        // Half the users have a url and the rest a JSON null.
        field(out, "url", next(2) ? quoted("http://t.co/" + digits(8)) : "null");
        out += ",\"entities\":{\"url\":{\"urls\":[{\"url\":\"http://t.co/" + digits(8)
            + "\",\"expanded_url\":\"http://example.org/" + screenName
            + "\",\"display_url\":\"example.org/" + screenName
            + "\",\"indices\":[0,22]}]},\"description\":{\"urls\":[]}}";
        field(out, "protected", next(10) ? "false" : "true");
        field(out, "followers_count", digits(1 + int(next(7))));
        field(out, "friends_count", digits(1 + int(next(4))));
        field(out, "listed_count", digits(1 + int(next(3))));
        field(out, "created_at", date());
        field(out, "favourites_count", digits(1 + int(next(5))));
        field(out, "utc_offset", next(2) ? "7200" : "-18000");
        field(out, "time_zone", quoted(next(2) ? "Helsinki" : "Eastern Time (US & Canada)"));
        field(out, "geo_enabled", next(2) ? "true" : "false");
        field(out, "verified", "false");
        field(out, "statuses_count", digits(1 + int(next(6))));
        field(out, "lang", quoted(next(3) ? "en" : "fi"));
        field(out, "contributors_enabled", "false");
        field(out, "is_translator", "false");
        field(out, "is_translation_enabled", "false");
        field(out, "has_extended_profile", next(2) ? "true" : "false");
        field(out, "profile_banner_url",
            quoted("https://pbs.twimg.com/profile_banners/" + digits(9) + "/" + digits(10)));
        field(out, "profile_background_color", quoted("C0DEED"));
        field(out, "profile_background_image_url",
            quoted("http://abs.twimg.com/images/themes/theme1/bg.png"));
        field(out, "profile_background_image_url_https",
            quoted("https://abs.twimg.com/images/themes/theme1/bg.png"));
        field(out, "profile_background_tile", "false");
        // The same path serves both the http and https image URLs, so the two differ only in
        // scheme.
        const std::string image
            = "pbs.twimg.com/profile_images/" + digits(18) + "/" + digits(6) + "_normal.jpg";
        field(out, "profile_image_url", quoted("http://" + image));
        field(out, "profile_image_url_https", quoted("https://" + image));
        field(out, "profile_link_color", quoted("0084B4"));
        field(out, "profile_sidebar_border_color", quoted("C0DEED"));
        field(out, "profile_sidebar_fill_color", quoted("DDEEF6"));
        field(out, "profile_text_color", quoted("333333"));
        field(out, "profile_use_background_image", "true");
        field(out, "default_profile", next(2) ? "true" : "false");
        field(out, "default_profile_image", "false");
        field(out, "following", next(2) ? "true" : "false");
        field(out, "follow_request_sent", "false");
        field(out, "notifications", "false");
        out += '}';
    }

    // The place id is a quoted 16-digit string with no numeric twin. The bounding box is a single
    // ring of four [longitude, latitude] corners, with longitude 24 or 25 and latitude 60 or 61,
    // each followed by six fraction digits.
    void place(std::string& out)
    {
        out += "{\"id\":\"" + digits(16) + "\",\"url\":\"https://api.twitter.com/1.1/geo/id/"
            + digits(16) + ".json\",\"place_type\":\"city\",\"name\":\"" + word()
            + "\",\"full_name\":\"" + sentence(2)
            + "\",\"country_code\":\"FI\",\"country\":\"Suomi\""
            + ",\"contained_within\":[],\"bounding_box\":{\"type\":\"Polygon\",\"coordinates\":[[";
        for (int i = 0; i < 4; ++i) {
            if (i)
                out += ',';
            out += '[' + std::to_string(24 + int(next(2))) + '.' + digits(6) + ','
                + std::to_string(60 + int(next(2))) + '.' + digits(6) + ']';
        }
        out += "]]},\"attributes\":{}}";
    }

    // Writes 0 to 2 each of hashtags, URLs and mentions; the index pairs are fixed or derived from
    // the position, not taken from the text. Hashtag i spans [10i, 10i + 8], so the second one
    // gets [10,18].
    void entities(std::string& out)
    {
        out += "{\"hashtags\":[";
        const int hashtags = int(next(3));
        for (int i = 0; i < hashtags; ++i)
            out += std::string(i ? "," : "") + "{\"text\":\"" + word() + "\",\"indices\":["
                + std::to_string(10 * i) + ',' + std::to_string(10 * i + 8) + "]}";
        out += "],\"symbols\":[],\"urls\":[";
        const int urls = int(next(3));
        for (int i = 0; i < urls; ++i)
            out += std::string(i ? "," : "") + "{\"url\":\"https://t.co/" + digits(10)
                + "\",\"expanded_url\":\"http://example.com/" + digits(8)
                + "\",\"display_url\":\"example.com/" + digits(8) + "\",\"indices\":[40,63]}";
        out += "],\"user_mentions\":[";
        const int mentions = int(next(3));
        for (int i = 0; i < mentions; ++i) {
            out += std::string(i ? "," : "") + "{\"screen_name\":\"user_" + digits(5)
                + "\",\"name\":\"" + sentence(2) + "\"";
            // Mention ids go through id(), so each mention carries an id and id_str pair like a
            // user does.
            id(out, "id", 6 + int(next(14)));
            out += ",\"indices\":[3,15]}";
        }
        out += ']';
        // One entity set in six gets a single photo. Its string ends with three closing braces and
        // a bracket, which close sizes, the media item and the media array.
        if (next(6) == 0) {
            out += ",\"media\":[{";
            id(out, "id", 18, true);
            out += ",\"indices\":[64,87],\"media_url\":\"http://pbs.twimg.com/media/" + digits(12)
                + ".jpg\",\"type\":\"photo\",\"sizes\":{\"small\":{\"w\":340,\"h\":255,\"resize\":"
                  "\"fit\"},"
                  "\"large\":{\"w\":1024,\"h\":768,\"resize\":\"fit\"},\"thumb\":{\"w\":150,\"h\":"
                  "150,\"resize\":\"crop\"}}}]";
        }
        out += '}';
    }

    // Writes one media object, preceded by a comma unless first is set. The 12-digit name is drawn
    // once and shared by the media URLs and, for video types, by every variant URL.
    void medium(std::string& out, const char* type, bool first)
    {
        out += first ? "{" : ",{";
        id(out, "id", 18, true);
        const std::string name = digits(12);
        out += ",\"indices\":[64,87],\"media_url\":\"http://pbs.twimg.com/media/" + name
            + ".jpg\",\"media_url_https\":\"https://pbs.twimg.com/media/" + name
            + ".jpg\",\"url\":\"https://t.co/" + digits(10)
            + "\",\"display_url\":\"pic.twitter.com/" + digits(10) + "\",\"type\":\"" + type
            + "\",\"sizes\":{\"small\":{\"w\":340,\"h\":255,\"resize\":\"fit\"},"
              "\"large\":{\"w\":1024,\"h\":768,\"resize\":\"fit\"},\"thumb\":{\"w\":150,"
              "\"h\":150,\"resize\":\"crop\"}}";
        // Half the items have alt text and the rest a JSON null.
        field(out, "ext_alt_text", next(2) ? quoted(sentence(4)) : "null");
        // Any type other than "photo" gets video_info: three MP4 variants at fixed bitrates, then
        // an HLS playlist with no bitrate.
        if (std::string(type) != "photo") {
            out += ",\"video_info\":{\"aspect_ratio\":[16,9],\"duration_millis\":" + digits(5)
                + ",\"variants\":[";
            static const char* const rates[] = { "256000", "832000", "2176000" };
            for (int i = 0; i < 3; ++i)
                out += std::string(i ? "," : "") + "{\"bitrate\":" + rates[i]
                    + ",\"content_type\":\"video/mp4\",\"url\":\"https://video.twimg.com/v/" + name
                    + "/" + std::to_string(i) + ".mp4\"}";
            out += ",{\"content_type\":\"application/x-mpegURL\",\"url\":\"https://video."
                   "twimg.com/v/"
                + name + "/pl.m3u8\"}]}";
        }
        out += '}';
    }

    // Appends its own leading comma, so it must directly follow the entities object. One time in
    // three it writes a single video or animated GIF, chosen evenly; otherwise it writes 1 to 4
    // photos.
    void extendedEntities(std::string& out)
    {
        out += ",\"extended_entities\":{\"media\":[";
        if (next(3) == 0) {
            medium(out, next(2) ? "video" : "animated_gif", true);
        } else {
            const int photos = 1 + int(next(4));
            for (int i = 0; i < photos; ++i)
                medium(out, "photo", i == 0);
        }
        out += "]}";
    }

    // A retweet embeds a full tweet as retweeted_status, written with nested set. Quoted tweets
    // are written the same way. Nested tweets pass retweet as false and can quote nothing, so
    // nesting never goes deeper than one level.
    void tweet(std::string& out, bool retweet, bool nested)
    {
        out += '{';
        field(out, "created_at", date(), true);
        id(out, "id", 18 + int(next(2)));
        if (m_extended) {
            // Extended texts have 14 to 43 words; the normal "text" field has 9 to 22.
            const std::string text = sentence(14 + int(next(30)));
            field(out, "full_text", quoted(text));
            field(out, "display_text_range",
                "[0," + std::to_string(std::min<size_t>(text.size(), 280)) + "]");
        } else {
            field(out, "text", quoted(sentence(9 + int(next(14)))));
        }
        field(out, "source",
            quoted("<a href=\\\"http://twitter.com/download/android\\\" "
                   "rel=\\\"nofollow\\\">Twitter for Android</a>"));
        field(out, "truncated", "false");
        // One top-level, non-retweet tweet in five quotes another tweet, and only in extended
        // mode. The permalink and the id fields all reuse the same 19-digit id.
        if (m_extended && !nested && !retweet && next(5) == 0) {
            field(out, "is_quote_status", "true");
            const std::string quotedId = digits(19);
            field(out, "quoted_status_id", quotedId);
            field(out, "quoted_status_id_str", quoted(quotedId));
            field(out, "quoted_status_permalink",
                "{\"url\":\"https://t.co/" + digits(10)
                    + "\",\"expanded\":\"https://twitter.com/user/status/" + quotedId
                    + "\",\"display\":\"twitter.com/user/status/" + quotedId.substr(0, 6) + "\"}");
            out += ",\"quoted_status\":";
            tweet(out, false, true);
        } else {
            field(out, "is_quote_status", "false");
        }
        // One tweet in four is a reply with real ids. The other tweets still write all five reply
        // members, set to null, so the set of keys does not change.
        if (next(4) == 0) {
            id(out, "in_reply_to_status_id", 18);
            id(out, "in_reply_to_user_id", 9);
            field(out, "in_reply_to_screen_name", quoted("user_" + digits(5)));
        } else {
            field(out, "in_reply_to_status_id", "null");
            field(out, "in_reply_to_status_id_str", "null");
            field(out, "in_reply_to_user_id", "null");
            field(out, "in_reply_to_user_id_str", "null");
            field(out, "in_reply_to_screen_name", "null");
        }
        out += ",\"user\":";
        user(out);
        // One tweet in eight has a location. "geo" lists latitude then longitude, while
        // "coordinates" lists them the other way round; both use the same two drawn numbers.
        if (next(8) == 0) {
            const std::string lat = "60." + digits(5), lon = "24." + digits(5);
            field(out, "geo", "{\"type\":\"Point\",\"coordinates\":[" + lat + ',' + lon + "]}");
            field(out, "coordinates",
                "{\"type\":\"Point\",\"coordinates\":[" + lon + ',' + lat + "]}");
            out += ",\"place\":";
            place(out);
        } else {
            field(out, "geo", "null");
            field(out, "coordinates", "null");
            field(out, "place", "null");
        }
        field(out, "contributors", "null");
        if (retweet) {
            out += ",\"retweeted_status\":";
            tweet(out, false, true);
        }
        field(out, "retweet_count", digits(1 + int(next(4))));
        // Two tweets in three have a favorite count of 0.
        field(out, "favorite_count", next(3) ? "0" : digits(1 + int(next(3))));
        out += ",\"entities\":";
        entities(out);
        // In extended mode, one tweet in four gets extended_entities after its entities.
        if (m_extended && next(4) == 0)
            extendedEntities(out);
        field(out, "favorited", "false");
        // Only the wrapper of a retweet is marked as retweeted; the embedded original says false.
        field(out, "retweeted", retweet ? "true" : "false");
        field(out, "possibly_sensitive", "false");
        field(out, "lang", quoted(next(3) ? "en" : "fi"));
        out += '}';
    }

    // Xorshift state; every draw made by any writer advances it.
    uint32_t m_state;
    // Set once at construction; it selects full_text, quotes and extended_entities.
    bool m_extended;
};

//! The benchmark's page: 200 tweets, fixed seed.
inline QByteArray homeTimelinePage(int tweets = 200, uint32_t seed = 20130611)
{
    // A fresh generator per call, so equal arguments give equal pages.
    return PageGenerator(seed).page(tweets);
}

//! The same in the extended form, with quotes and media: 200 tweets, fixed seed.
inline QByteArray extendedTimelinePage(int tweets = 200, uint32_t seed = 20130611)
{
    // The extended flag changes which numbers are drawn, so this page holds different tweets, not
    // the basic page with fields added.
    return PageGenerator(seed, true).page(tweets);
}

} // namespace decoderbench

#endif // DECODERBENCH_PAGE_H
