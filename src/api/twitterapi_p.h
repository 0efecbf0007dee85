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
#include <QtCore/QVariant>

namespace Tw {

class QUILLNEST_AUTOTEST_EXPORT TwitterApiPrivate {
public:
    TwitterApiPrivate(const QString& accessToken, const QString& accessTokenSecret,
        const QString& consumerKey, const QString& consumerSecret);

    //! The largest JSON text that is decoded. The service's biggest pages are well under a
    //! megabyte; tens of megabytes would hold the event loop for seconds and take hundreds
    //! of megabytes as variants, so such a reply ends its query as an error instead.
    static constexpr int MaxJsonBody = 16 * 1024 * 1024;

    //! Issues the request of \a op and files the record under the id it gets.
    int runOp(const TwitterApiOp& op);

    //! Decodes the JSON text \a data into \a result: the elements of an array, or the
    //! one value otherwise. False (and \a result untouched) when it is not valid JSON.
    static bool getJsonData(QByteArray& data, QVariantList* result);

    void updateTimeDiff(const QString& date);
    void updateLimits(const QString& limit, const QString& remaining, const QString& reset);
    void stopStreaming();

    //! Files \a op (with \a sent and \a original as its maps), runs it and writes the id.
    bool start(TwitterApiOp op, const QMap<QString, QString>& sent,
        const QMap<QString, QString>& original, int* queryId);

    //! The caller's query id of request \a id: follows the redirect chain back to the
    //! request the caller started. \a hops receives the number of redirects on the way.
    int originOf(int id, int* hops = nullptr) const;
    //! Removes the records of \a id and of every request on its redirect chain.
    void removeChain(int id);

    //! Reports a tweet of the user stream as a mention and/or a timeline tweet.
    void handleStreamTweet(QVariantMap tweet);

    //! Handles a 301/302 answer to a picture fetch; returns true when it did.
    bool followRedirect(QNetworkReply* reply, int id, const TwitterApiOp& op);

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
