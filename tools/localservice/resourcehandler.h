#ifndef RESOURCEHANDLER_H
#define RESOURCEHANDLER_H

#include "httpresponse.h"
#include "localservice.h"

#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QStringList>

class ServiceModel;

//! What a resource handler gets for one request.
struct RequestContext {
    const LocalService::Request& request;
    ServiceModel* model;
    QString viewer; //!< id of the authenticated user (empty for unsigned requests)
    QString resource; //!< the path after "/1.1/" ("statuses/home_timeline.json")
    QMap<QString, QString> args; //!< decoded query items (the first of repeated names)

    QString arg(const char* name) const { return args.value(QLatin1String(name)); }
    bool has(const char* name) const { return args.contains(QLatin1String(name)); }
    bool isPost() const { return request.method == "POST"; }
    //! True for "true", "t" and "1", the service's spellings of yes.
    bool flag(const char* name) const;
};

//! A group of REST resources. handle() answers the request and returns true, or returns
//! false when the resource is not one of its own.
class ResourceHandler {
public:
    virtual ~ResourceHandler();
    virtual bool handle(const RequestContext& context, HttpResponse* response) = 0;

protected:
    //! A page of \a ids newest first, cut by "count" (default \a defaultCount, at most
    //! \a maxCount), "since_id" and "max_id" (inclusive), compared as numbers.
    static QStringList page(const QStringList& ids, const RequestContext& context,
        int defaultCount = 20, int maxCount = 200);
    //! A cursored page of \a items: "cursor" -1 starts; "next_cursor"/"previous_cursor"
    //! (with "_str" twins) are added to \a out.
    static QStringList cursorPage(const QStringList& items, const RequestContext& context,
        int defaultCount, QJsonObject* out);
    //! The user named by "user_id" or "screen_name" (empty when they name nobody), else the
    //! viewer.
    static QString subject(const RequestContext& context);
    //! 404 "User not found." (code 50)
    static HttpResponse userNotFound();
    //! True when \a resource is \a prefix + something + \a suffix; the middle in \a middle.
    static bool matchPath(
        const QString& resource, const QString& prefix, const QString& suffix, QString* middle);
};

#endif // RESOURCEHANDLER_H
