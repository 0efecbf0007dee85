/*
 * Runs the public filter and sample streams on one UserStreamHub and forwards its opened and
 * closed signals. open checks the request and hands the connection to the hub under the stream
 * name "filter" or "sample". onModelMessage then takes each model message: deletion notices go to
 * every stream, and each new tweet goes to "sample" and, when it matches, to "filter". The filter
 * predicates are one shared pair of lists, replaced by each filter request that opens, so all
 * filter connections are matched against the latest predicates.
 */
#include "publicstreams.h"

#include "httpconnection.h"
#include "jsonwriter.h"
#include "userstreamhub.h"

#include <QtCore/QDateTime>

namespace {

const char filterPath[] = "/1.1/statuses/filter.json";
const char samplePath[] = "/1.1/statuses/sample.json";

QStringList listOf(const QString& text)
{
    // Splits a comma list, trimming items and dropping blank ones: " a, ,b" gives ["a", "b"].
    QStringList out;
    for (const QString& item : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (!item.trimmed().isEmpty())
            out << item.trimmed();
    }
    return out;
}

} // namespace

PublicStreams::PublicStreams(QObject* parent)
    : QObject(parent)
    , m_hub(new UserStreamHub(this))
{
    connect(m_hub, &UserStreamHub::opened, this, &PublicStreams::opened);
    connect(m_hub, &UserStreamHub::closed, this, &PublicStreams::closed);
}

bool PublicStreams::isPublicStreamPath(const QByteArray& path)
{
    // The comparison is exact, over the whole path bytes.
    return path == filterPath || path == samplePath;
}

HttpResponse PublicStreams::open(HttpConnection* connection, const LocalService::Request& request,
    const QMap<QString, QString>& args, const QByteArray& head, bool* handedOver)
{
    *handedOver = false;
    const bool filter = request.path == filterPath;
    // filter takes POST only and sample GET only. The wrong verb answers 405 without taking the
    // connection.
    if (request.method != (filter ? "POST" : "GET"))
        return HttpResponse::error(405, 0, QStringLiteral("Method Not Allowed"));
    if (filter) {
        const QStringList track = listOf(args.value(QStringLiteral("track")));
        const QStringList follow = listOf(args.value(QStringLiteral("follow")));
        // A "locations" argument counts as a predicate even when empty, but matching uses only
        // track and follow, so a filter with locations alone receives no tweets.
        if (track.isEmpty() && follow.isEmpty() && !args.contains(QStringLiteral("locations"))) {
            // The service's answer to a filter without predicates: plain text, not JSON.
            return HttpResponse::bytes(
                "No filter parameters found. Expect at least one parameter: follow track "
                "locations\r\n",
                "text/plain", 406);
        }
        // Replacing the predicates affects every filter stream already open, since each tweet is
        // matched once for all of them.
        m_track = track;
        m_follow = follow;
    }
    *handedOver = true;
    // Length delimiting is read from the query only, not from the form arguments.
    const bool lengthDelimited
        = request.queryItem(QStringLiteral("delimited")) == QLatin1String("length");
    // From here the hub owns the connection; the empty response returned is not an answer to send.
    m_hub->open(connection, filter ? QStringLiteral("filter") : QStringLiteral("sample"),
        lengthDelimited, head, QByteArray());
    return {};
}

int PublicStreams::count() const
{
    return m_hub->count();
}

void PublicStreams::send(const QByteArray& json, const QString& stream)
{
    m_hub->sendMessage(json, stream);
}

void PublicStreams::sendRaw(const QByteArray& raw, const QString& stream)
{
    m_hub->sendRaw(raw, stream);
}

void PublicStreams::disconnect(int code, const QString& reason, const QString& stream)
{
    // The notice goes out before the streams close so that clients can read the code and reason.
    // stream_name is always the same fixed value.
    const QJsonObject notice { { QStringLiteral("disconnect"),
        QJsonObject { { QStringLiteral("code"), code },
            { QStringLiteral("stream_name"), QStringLiteral("localservice-statuses") },
            { QStringLiteral("reason"), reason } } } };
    m_hub->sendMessage(JsonWriter::write(notice), stream);
    m_hub->closeAll(QByteArray(), stream);
}

void PublicStreams::closeAll()
{
    m_hub->closeAll(QByteArray());
}

void PublicStreams::setKeepAliveInterval(int ms)
{
    m_hub->setKeepAliveInterval(ms);
}

bool PublicStreams::matchesFilter(const QJsonObject& tweet) const
{
    // follow matches the author's id_str exactly.
    const QString author
        = tweet.value(QStringLiteral("user")).toObject().value(QStringLiteral("id_str")).toString();
    if (m_follow.contains(author))
        return true;
    // full_text is preferred, and text is used when full_text is absent or not a string.
    const QString text = tweet.value(QStringLiteral("full_text"))
                             .toString(tweet.value(QStringLiteral("text")).toString());
    // A track phrase matches when every space-separated word appears in the text, ignoring case,
    // so "Qt Rocks" matches "rocks with qt".
    for (const QString& phrase : m_track) {
        bool all = true;
        for (const QString& word : phrase.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            all = all && text.contains(word, Qt::CaseInsensitive);
        if (all)
            return true;
    }
    return false;
}

void PublicStreams::sendTweet(const QByteArray& json, const QString& stream)
{
    m_hub->sendMessage(json, stream);
    if (!m_faults)
        return;
    // A client that falls behind: the service counts what it could not deliver and warns
    // before its queue overflows.
    m_undelivered += 3;
    const QString now = QString::number(QDateTime::currentMSecsSinceEpoch());
    const QJsonObject limit { { QStringLiteral("limit"),
        QJsonObject { { QStringLiteral("track"), JsonWriter::integer(m_undelivered) },
            { QStringLiteral("timestamp_ms"), now } } } };
    const QJsonObject warning { { QStringLiteral("warning"),
        QJsonObject { { QStringLiteral("code"), QStringLiteral("FALLING_BEHIND") },
            { QStringLiteral("message"),
                QStringLiteral("Your connection is falling behind and messages are being "
                               "queued for delivery to you. Your queue is now over 60% full. "
                               "You will be disconnected when the queue is full.") },
            { QStringLiteral("percent_full"), 60 } } } };
    m_hub->sendMessage(JsonWriter::write(limit), stream);
    m_hub->sendMessage(JsonWriter::write(warning), stream);
}

void PublicStreams::onModelMessage(const QJsonObject& message)
{
    // The message is written once in raw text form and reused for every stream it goes to.
    const QByteArray json = JsonWriter::write(message, JsonWriter::Text::Raw);
    // Deletion notices go to every stream with no fault notices and no duplicate test.
    if (message.contains(QStringLiteral("delete"))) {
        m_hub->sendMessage(json);
        return;
    }
    // Only tweets go further; messages without id_str, events and direct messages are dropped.
    if (!message.contains(QStringLiteral("id_str")) || message.contains(QStringLiteral("event"))
        || message.contains(QStringLiteral("direct_message")))
        return;
    // The model renders a tweet once for every viewer of its user streams, one after the
    // other; the public streams carry it once.
    const QString id = message.value(QStringLiteral("id_str")).toString();
    // Only the last id is kept, so duplicates are dropped only when they arrive back to back. A
    // tweet that comes again after another one is sent again.
    if (id == m_lastTweet)
        return;
    m_lastTweet = id;
    sendTweet(json, QStringLiteral("sample"));
    if (matchesFilter(message))
        sendTweet(json, QStringLiteral("filter"));
}
