/*
 * Builds response bodies that are deliberately malformed or extreme, one for each HostileBody
 * kind, so a client's parsing can be exercised against them. make() returns an HttpResponse that
 * keeps the default JSON content type for every kind except the HTML page. The large array is
 * built once by hugeArray() and reused for later calls.
 */
#include "hostilebodies.h"

namespace {

QByteArray hugeArray()
{
    // About 40 MB of valid, service-shaped JSON; built once per process.
    static QByteArray body;
    // A non-empty cache means the array was already built; QByteArray's implicit sharing makes
    // returning it cheap.
    if (!body.isEmpty())
        return body;
    const QByteArray item
        = "{\"created_at\":\"Wed Dec 09 19:40:11 +0000 2015\",\"id\":1203456789012349999,"
          "\"id_str\":\"1203456789012349999\",\"text\":\"filler \\u00e9\\u00e8 text that repeats "
          "to make a very long reply body for the client to cope with\",\"user\":{\"id\":783214,"
          "\"id_str\":\"783214\",\"screen_name\":\"mira_k\"},\"entities\":{\"hashtags\":[],"
          "\"urls\":[],\"user_mentions\":[]}}";
    const int target = 40 * 1024 * 1024;
    // The loop stops once size reaches target, so the final body can exceed target by one comma,
    // one item and the closing bracket; the reserve covers all three.
    body.reserve(target + item.size() + 2);
    body += '[';
    while (body.size() < target) {
        // size() > 1 means at least one item already follows the opening bracket, so the first
        // item gets no comma.
        if (body.size() > 1)
            body += ',';
        body += item;
    }
    body += ']';
    return body;
}

} // namespace

HttpResponse HostileBodies::make(LocalService::HostileBody kind)
{
    HttpResponse r;
    switch (kind) {
    case LocalService::HostileBody::Script:
        r.body = "(function () { var n = 0; while (true) { n++; } })();\n"
                 "{\"id\": 1, \"text\": this.constructor.constructor('return this')()}";
        break;
    case LocalService::HostileBody::DeepNesting:
        // 200000 bytes of arrays nested 100000 deep, balanced but deeper than recursive parsers
        // may allow.
        r.body = QByteArray(100000, '[') + QByteArray(100000, ']');
        break;
    case LocalService::HostileBody::InvalidUtf8:
        r.body
            = "[{\"id\":1,\"id_str\":\"1\",\"text\":\"bad \xC3\x28 \xFF\xFE \xED\xA0\x80 \xC0\xAF"
              " end\"}]";
        break;
    case LocalService::HostileBody::NulBytes:
        // The explicit length 46 covers the whole literal, including both embedded NULs and the
        // trailing text. The const char* constructor alone would stop at the first NUL.
        r.body = QByteArray("[{\"id\":1,\"id_str\":\"1\",\"text\":\"a\0b\"}]\0\0trailing", 46);
        break;
    case LocalService::HostileBody::HtmlErrorPage:
        r.contentType = "text/html; charset=utf-8";
        r.body = "<!DOCTYPE html>\n<html><head><title>Over capacity</title></head>\n<body>"
                 "<h1>Something is technically wrong.</h1><p>Thanks for noticing&mdash;we're going "
                 "to fix it up and have things back to normal soon.</p></body></html>\n";
        break;
    case LocalService::HostileBody::Huge:
        r.body = hugeArray();
        break;
    case LocalService::HostileBody::CutMidBody:
        r.body = "[{\"id\":1203456789012340001,\"id_str\":\"1203456789012340001\",\"text\":\"this "
                 "reply is cut in the middle of its body, so it never "
                 "ends\"},{\"id\":2,\"id_str\":\"2\"}]";
        break;
    // Leaves the body empty while status and content type keep their defaults.
    case LocalService::HostileBody::Empty:
        break;
    }
    return r;
}
