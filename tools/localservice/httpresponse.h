#ifndef HTTPRESPONSE_H
#define HTTPRESPONSE_H

#include <QtCore/QByteArray>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>

//! One answer of the local service before it is written: status, headers and body.
class HttpResponse {
public:
    int status = 200;
    QByteArray contentType = "application/json; charset=utf-8";
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    bool closeAfter = false;

    static HttpResponse json(const QJsonObject& object, int status = 200);
    static HttpResponse json(const QJsonArray& array, int status = 200);
    //! The service's error body: {"errors":[{"message":..., "code":...}]}.
    static HttpResponse error(int status, int code, const QString& message);
    static HttpResponse notFound()
    {
        return error(404, 34, QStringLiteral("Sorry, that page does not exist"));
    }
    static HttpResponse badAuthentication()
    {
        return error(401, 32, QStringLiteral("Could not authenticate you"));
    }
    static HttpResponse missingParameter(const QString& name)
    {
        return error(400, 38, name + QStringLiteral(" parameter is missing."));
    }
    static HttpResponse bytes(
        const QByteArray& body, const QByteArray& contentType, int status = 200);
    static HttpResponse redirect(int status, const QByteArray& location);

    //! The reason phrase of \a status ("OK", "Not Found", ...).
    static QByteArray reason(int status);
    //! The status line and headers, ending with the empty line. \a extra are added after the
    //! response's own headers (Date, rate limits).
    QByteArray head(const QList<QPair<QByteArray, QByteArray>>& extra) const;
};

#endif // HTTPRESPONSE_H
