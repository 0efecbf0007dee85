#ifndef TW_ERRORRECORD_H
#define TW_ERRORRECORD_H

//
//  W A R N I N G
//  -------------
// This header is not part of the public API of libquillnest. It may change from version
// to version without notice, or even be removed.
//

#include "quillnest_global.h"

#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

namespace Tw {

//! \brief Builds the maps that report a failed request (networkRequestError(), the
//! stream's end, a failed sign-in step).
//!
//! Every key such a map may carry is named here once; the maps themselves keep the shape
//! callers know: the service's own error body (when it sent an object) plus these keys.
class QUILLNEST_AUTOTEST_EXPORT ErrorRecord {
public:
    enum Key : int {
        Error, //!< "error": what went wrong, in words
        ErrorCode, //!< "errorCode": the network layer's code, as text
        ErrorHeaders, //!< "errorHeaders": the failed reply's headers
        HttpStatus, //!< "httpStatus": the answer's status (text on requests, a number elsewhere)
        NetworkError, //!< "networkError": the network layer's words
        RateLimitLimit, //!< "rateLimitLimit": calls allowed in the window of a refusal
        RateLimitRemaining, //!< "rateLimitRemaining": calls left in it
        RateLimitReset, //!< "rateLimitReset": when it ends, the service's epoch seconds
        Attempts, //!< "attempts": how often a request that gave up was sent
        ErrorMap, //!< "errorMap": the request's error map inside a stream's end
        Delay, //!< "delay": milliseconds until the stream's next attempt
        CacheError, //!< "cacheError": why the cache could not store an answer
        Stream, //!< "stream": which stream a state change is about ("user", "filter", "sample")
        KeyCount
    };

    ErrorRecord() = default;
    //! Starts from what the service said (its decoded error body).
    explicit ErrorRecord(const QVariantMap& serviceWords);

    //! The name \a key has in every map.
    static QString name(Key key);
    //! Every name, in the order of Key.
    static QStringList names();
    //! The value under \a key in a map built here.
    static QVariant value(const QVariantMap& map, Key key);

    ErrorRecord& set(Key key, const QVariant& value);
    ErrorRecord& setError(const QString& text) { return set(Error, text); }
    //! The network layer's code, written as text.
    ErrorRecord& setErrorCode(int code) { return set(ErrorCode, QString::number(code)); }
    ErrorRecord& setHeaders(const QMap<QString, QVariant>& headers)
    {
        return set(ErrorHeaders, headers);
    }
    //! The status as text, as request error maps carry it.
    ErrorRecord& setHttpStatusText(int status) { return set(HttpStatus, QString::number(status)); }
    //! The status as a number, as the stream's and the sign-in's maps carry it.
    ErrorRecord& setHttpStatusNumber(int status) { return set(HttpStatus, status); }
    ErrorRecord& setNetworkError(const QString& text) { return set(NetworkError, text); }
    ErrorRecord& setAttempts(int attempts) { return set(Attempts, attempts); }

    bool contains(Key key) const;
    QVariantMap toMap() const { return m_map; }

private:
    QVariantMap m_map;
};

} // namespace Tw

#endif // TW_ERRORRECORD_H
