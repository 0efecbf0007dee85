#ifndef TW_TWITTERAPI_P_H
#define TW_TWITTERAPI_P_H

//
//  W A R N I N G
//  -------------
// This header is not part of the public API of libquillnest.
//

#include "api/twitterapiop.h"
#include "foundation/serviceendpoints.h"
#include "twitterapi.h"
#include "twitterconnect.h"

#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QQueue>
#include <QtCore/QSet>
#include <QtCore/QVariant>

namespace Tw {

class ErrorRecord;
class StreamEvent;

class QUILLNEST_AUTOTEST_EXPORT TwitterApiPrivate {
public:
    TwitterApiPrivate(const QString& accessToken, const QString& accessTokenSecret,
        const QString& consumerKey, const QString& consumerSecret);

    //! The largest JSON text that is decoded. The service's biggest pages are well under a
    //! megabyte; tens of megabytes would hold the event loop for seconds and take hundreds
    //! of megabytes as variants, so such a reply ends its query as an error instead.
    static constexpr int MaxJsonBody = 16 * 1024 * 1024;

    //! A picture fetch follows at most this many redirects; a server that keeps redirecting
    //! (to itself, say) must not keep the query open forever.
    static constexpr int MaxRedirects = 5;
    //! Bodies are quoted in warnings up to this many bytes: a huge reply must not flood the log.
    static constexpr int MaxLoggedBody = 4096;

    //! The private half of \a api (for the library's own layers).
    static TwitterApiPrivate* get(TwitterApi* api) { return api->d; }

    //! Issues the request of \a op and files the record under the id it gets.
    int runOp(const TwitterApiOp& op);
    //! The arguments \a op is sent with: its own, and the tweet form where it returns tweets.
    QMap<QString, QString> sentArgs(const TwitterApiOp& op) const;

    //! Requests that return tweets ask for their whole text (tweet_mode=extended).
    bool extendedTweets = true;
    //! The JSON body of a new direct message: a "message_create" event to "user_id" with
    //! "text", and the media of "media_id" (or "media_ids") as its attachment.
    static QByteArray messageEventBody(const QMap<QString, QString>& args);
    //! \brief The media id a new direct message carries: "media_id", or the one id of
    //! "media_ids" (empty when there is none).
    //! \param problem set when the arguments name more than one media, or an empty or
    //! malformed id; the message must not be sent then
    static QString messageMediaId(const QMap<QString, QString>& args, QString* problem);

    //! Decodes the JSON text \a data into \a result: the elements of an array, or the
    //! one value otherwise. False (and \a result untouched) when it is not valid JSON;
    //! \a reason (when given) then says what was wrong.
    static bool getJsonData(QByteArray& data, QVariantList* result, QString* reason = nullptr);

    //! Takes the service's clock offset the transport read from the last answer.
    void updateTimeDiff();
    //! Takes the rate-limit values of \a headers (names compared without regard to case).
    void updateLimits(const QMap<QString, QVariant>& headers);
    //! Adds the HTTP status, the network's words, the attempts of a retried request and,
    //! for 420 and 429, the rate-limit values of \a err to \a record.
    void addFailureDetails(const TwitterError& err, ErrorRecord* record) const;
    void stopStreaming();

    //! Files \a op (with \a sent and \a original as its maps), runs it and writes the id.
    bool start(TwitterApiOp op, const QMap<QString, QString>& sent,
        const QMap<QString, QString>& original, int* queryId);
    //! Starts \a operation as the catalogue declares it: false, and nothing sent, when the
    //! operation has no path of its own there, when \a args does not meet its requirements
    //! or lacks an argument its path needs. \a files go with an upload.
    bool startOperation(TwitterApiOp::Operation operation, const QMap<QString, QString>& args,
        int* queryId, const QMap<QString, QByteArray>& files = QMap<QString, QByteArray>());
    //! Whether \a args meets the catalogue's requirements of \a operation.
    static bool meetsRequirements(
        TwitterApiOp::Operation operation, const QMap<QString, QString>& args);
    //! Fills the placeholders of the path rule \a rule from \a args into \a resource, and
    //! takes the arguments the path carries out of \a sent. False when a required
    //! argument is missing.
    static bool expandPath(const char* rule, const QMap<QString, QString>& args,
        QMap<QString, QString>* sent, QString* resource);

    //! A path segment made from an argument. Ids and slugs pass unchanged; a value holding
    //! "/", "?" or "#" is escaped so that it cannot reach another resource.
    static QString segment(const QString& value);
    //! The resource \a text, relative to the REST base.
    static QUrl path(const QString& text);
    //! Whether \a args names a user (by id or by screen name).
    static bool hasUserKey(const QMap<QString, QString>& args);
    //! Whether \a args names a list (by id or by slug).
    static bool hasListKey(const QMap<QString, QString>& args);

    //! The caller's query id of request \a id: follows the redirect chain back to the
    //! request the caller started. \a hops receives the number of redirects on the way.
    int originOf(int id, int* hops = nullptr) const;
    //! Removes the records of \a id and of every request on its redirect chain.
    void removeChain(int id);

    //! Reports a tweet of the user stream as a mention and/or a timeline tweet.
    void handleStreamTweet(QVariantMap tweet);
    //! Hands on an object of the user stream, keeping its bookkeeping.
    void deliverUserStream(const StreamEvent& event);
    //! Hands on an object of the public stream \a queryId.
    void deliverPublic(const StreamEvent& event, int queryId);

    //! Handles a 301/302 answer to a picture fetch; returns true when it did.
    bool followRedirect(QNetworkReply* reply, int id, const TwitterApiOp& op);

    //! Tweets the stream reported deleted, looked up for every stream tweet; the oldest
    //! are forgotten beyond MaxDeletedTweets (a deleted tweet comes back, if ever, soon
    //! after its delete notice).
    static constexpr int MaxDeletedTweets = 10000;
    void rememberDeleted(const QString& id);
    QSet<QString> deletedTweets;
    QQueue<QString> deletedOrder;
    //! User id -> the highest status id whose geo data the stream reported removed.
    QMap<QString, QString> scrubbedGeo;
    //! The account's friend ids, replaced by every "friends" object of the stream.
    QVariantList friendIds;
    //! The ids of the public streams opened, until their end is reported.
    QSet<int> publicStreams;
    //! The authenticated user's own id; mentions and own tweets are recognised by it.
    QString accountTag;

    TwitterApi* q = nullptr;
    QHash<int, TwitterApiOp> operations;
    QMap<int, int> redirectForward;
    QMap<int, int> redirectBack;
    TwitterConnect connection;
    qint32 timeDiff = 0;
    QString rateLimit;
    QString rateRemaining;
    QString rateReset;
    ServiceEndpoints endpoints;
};

} // namespace Tw

#endif // TW_TWITTERAPI_P_H
