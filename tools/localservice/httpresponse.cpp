/*
 * Builds HttpResponse values for JSON, error, raw-byte and redirect answers and renders their
 * status line and headers. The factory methods only fill in fields. head() turns a response into
 * the text that precedes its body, taking Content-Length from the body as it stands.
 */
#include "httpresponse.h"

#include "jsonwriter.h"

HttpResponse HttpResponse::json(const QJsonObject& object, int status)
{
    HttpResponse r;
    r.status = status;
    r.body = JsonWriter::write(object);
    return r;
}

HttpResponse HttpResponse::json(const QJsonArray& array, int status)
{
    HttpResponse r;
    r.status = status;
    r.body = JsonWriter::write(array);
    return r;
}

HttpResponse HttpResponse::error(int status, int code, const QString& message)
{
    const QJsonObject item { { QStringLiteral("message"), message },
        { QStringLiteral("code"), code } };
    // The error body holds a single item. For example, error(404, 34, ...) gives
    // {"errors":[{"message":...,"code":34}]} with status 404.
    return json(QJsonObject { { QStringLiteral("errors"), QJsonArray { item } } }, status);
}

HttpResponse HttpResponse::bytes(const QByteArray& body, const QByteArray& contentType, int status)
{
    HttpResponse r;
    r.status = status;
    r.body = body;
    r.contentType = contentType;
    return r;
}

HttpResponse HttpResponse::redirect(int status, const QByteArray& location)
{
    HttpResponse r;
    r.status = status;
    r.contentType = "text/html; charset=utf-8";
    // The body is a small HTML link for clients that ignore the Location header.
    r.body = "<html><body>Moved: <a href=\"" + location + "\">here</a></body></html>";
    r.headers.append({ "Location", location });
    return r;
}

QByteArray HttpResponse::reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 406:
        return "Not Acceptable";
    case 410:
        return "Gone";
    case 413:
        return "Payload Too Large";
    case 420:
        return "Enhance Your Calm";
    case 422:
        return "Unprocessable Entity";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        // Codes without a case still get a phrase, so the status line always has one.
        return "Status";
    }
}

QByteArray HttpResponse::head(const QList<QPair<QByteArray, QByteArray>>& extra) const
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    out += "Content-Type: " + contentType + "\r\n";
    // The length is that of the whole body, so a caller that writes less than the body leaves the
    // client waiting for the rest.
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    // The response's own headers come before the extra ones, and the Connection header always
    // comes last.
    for (const auto& h : headers)
        out += h.first + ": " + h.second + "\r\n";
    for (const auto& h : extra)
        out += h.first + ": " + h.second + "\r\n";
    // closeAfter only chooses which header is written; head() itself closes nothing.
    out += closeAfter ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    out += "\r\n";
    return out;
}
