#ifndef TW_RATELIMITTABLE_H
#define TW_RATELIMITTABLE_H

//
//  W A R N I N G
//  -------------
// This header is not part of the public API of libquillnest. It may change from version
// to version without notice, or even be removed.
//

#include "quillnest_global.h"

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QVariant>

class QNetworkReply;

namespace Tw {

//! \brief The service's rate-limit windows, one per resource, as its answers announce them.
//!
//! Resources are named as the service's rate-limit status names them
//! ("/statuses/home_timeline", "/users/show/:id"); each answer's "x-rate-limit-limit",
//! "-remaining" and "-reset" headers (else the older "X-RateLimit-*" ones) update the
//! window of the resource it answered.
class QUILLNEST_AUTOTEST_EXPORT RateLimitTable {
public:
    //! One window: the calls it allows, the calls left and when it ends (the service's
    //! epoch seconds).
    struct Window {
        int limit = -1;
        int remaining = -1;
        qint64 reset = 0;

        bool isValid() const { return limit >= 0 && remaining >= 0; }
        //! "limit", "remaining" and "reset".
        QVariantMap toMap() const;
        bool operator==(const Window& other) const
        {
            return limit == other.limit && remaining == other.remaining && reset == other.reset;
        }
    };

    //! The resource \a path (a REST path such as "/1.1/users/show.json", escapes kept)
    //! counts against; empty when it is not a REST path.
    static QString resourceOf(const QString& path);

    //! Takes the window \a reply announces for \a resource. True when it changed.
    bool update(const QString& resource, const QNetworkReply* reply);
    //! Sets the window of \a resource. True when it changed.
    bool update(const QString& resource, const Window& window);

    Window window(const QString& resource) const { return m_windows.value(resource); }
    //! Resource to window map (see Window::toMap()).
    QVariantMap toMap() const;

    //! \brief Milliseconds until \a resource may be called again when its window has no
    //! calls left: until the reset plus a second, as the service's clock \a serviceNow
    //! (epoch seconds) tells. 0 when calls are left or nothing is known.
    qint64 waitFor(const QString& resource, qint64 serviceNow) const;

private:
    QHash<QString, Window> m_windows;
};

} // namespace Tw

#endif // TW_RATELIMITTABLE_H
