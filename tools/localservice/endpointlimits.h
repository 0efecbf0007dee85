#ifndef ENDPOINTLIMITS_H
#define ENDPOINTLIMITS_H

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>

//! The service's rate-limit windows: each account's reads of a resource count against
//! that resource's window (15 minutes unless set otherwise), as the real service counts them.
class EndpointLimits {
public:
    //! One account's window of one resource.
    struct Window {
        int limit = 0;
        int remaining = 0;
        qint64 reset = 0; //!< epoch seconds of the service's clock
    };

    EndpointLimits();

    //! The resource a request counts against, named as rate_limit_status names it
    //! ("/statuses/home_timeline", "/users/show/:id"); empty when it is not counted
    //! (writes, the user stream, pictures).
    static QString resourceOf(const QByteArray& method, const QByteArray& path);

    void setLimit(const QString& resource, int limit);
    int limitOf(const QString& resource) const;
    void setWindowSeconds(int seconds) { m_windowSeconds = seconds; }
    int windowSeconds() const { return m_windowSeconds; }
    //! Forgets every count.
    void clear() { m_used.clear(); }

    //! Counts one call of \a account to \a resource at \a now; false (and nothing counted)
    //! when its window has no calls left. \a window is the window afterwards.
    bool take(const QString& account, const QString& resource, qint64 now, Window* window);
    //! The window of \a account for \a resource at \a now, without counting.
    Window peek(const QString& account, const QString& resource, qint64 now) const;

    //! The "x-rate-limit-*" headers of \a window.
    static QList<QPair<QByteArray, QByteArray>> headers(const Window& window);
    //! The "resources" object of application/rate_limit_status for \a account: every
    //! resource with a configured limit, grouped by family ("statuses", "users", ...);
    //! with \a families non-empty only those.
    QJsonObject status(const QString& account, qint64 now, const QStringList& families) const;

private:
    struct Use {
        int used = 0;
        qint64 start = 0;
    };
    QHash<QString, int> m_limits;
    QHash<QString, Use> m_used; // account + '\n' + resource
    int m_windowSeconds = 900;
};

#endif // ENDPOINTLIMITS_H
