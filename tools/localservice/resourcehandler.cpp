/*
 * Shared helpers for resource handlers: boolean arguments, id paging by since_id and max_id,
 * cursor paging, the user a request is about, and matching a single path segment. They read
 * request arguments through RequestContext. Apart from the cursor fields cursorPage writes into
 * the caller's object, all response building is left to the caller.
 */
#include "resourcehandler.h"

#include "jsonwriter.h"
#include "servicemodel.h"

#include <QtCore/QJsonObject>

namespace {

// Numbers written as text: longer is larger, equal lengths compare as text.
int compareIds(const QString& a, const QString& b)
{
    // Shorter ids compare lower, so "99" comes before "100".
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return QString::compare(a, b);
}

QJsonValue cursorNumber(qint64 n)
{
    return JsonWriter::integer(n);
}

} // namespace

bool RequestContext::flag(const char* name) const
{
    const QString v = arg(name).toLower();
    // The flag is true for "true", "t" or "1" in any case; anything else, including a missing
    // argument, is false.
    return v == QLatin1String("true") || v == QLatin1String("t") || v == QLatin1String("1");
}

ResourceHandler::~ResourceHandler() = default;

QStringList ResourceHandler::page(
    const QStringList& ids, const RequestContext& context, int defaultCount, int maxCount)
{
    bool ok = false;
    // A missing, non-numeric or non-positive count uses the default; the result is then capped at
    // maxCount.
    int count = context.arg("count").toInt(&ok);
    if (!ok || count <= 0)
        count = defaultCount;
    count = qMin(count, maxCount);
    const QString since = context.arg("since_id");
    const QString max = context.arg("max_id");
    QStringList out;
    // Ids keep their given order, and the walk stops once count are taken. since_id is exclusive
    // and max_id inclusive.
    for (const QString& id : ids) {
        if (!since.isEmpty() && compareIds(id, since) <= 0)
            continue;
        if (!max.isEmpty() && compareIds(id, max) > 0)
            continue;
        out.append(id);
        if (out.size() >= count)
            break;
    }
    return out;
}

QStringList ResourceHandler::cursorPage(
    const QStringList& items, const RequestContext& context, int defaultCount, QJsonObject* out)
{
    bool ok = false;
    // This count has no upper cap, unlike in page().
    int count = context.arg("count").toInt(&ok);
    if (!ok || count <= 0)
        count = defaultCount;
    // Cursors are offsets into the list shifted by a large base, so that they look like the
    // service's opaque 19-digit numbers; 0 means "no more pages".
    const qint64 base = 1417903878302254000LL;
    // A missing or unparsable cursor, -1, and any value not above base all start at the first
    // item.
    qint64 cursor = context.arg("cursor").toLongLong(&ok);
    if (ok && cursor < -1)
        cursor = -cursor; // a "previous_cursor" value
    int start = 0;
    if (ok && cursor > base)
        start = static_cast<int>(cursor - base);
    // The offset is clamped, so a cursor past the end gives an empty page.
    start = qBound(0, start, items.size());
    const int end = qMin(items.size(), start + count);
    // With 25 items, count 10 and cursor base+10, start is 10 and end 20, next is base+20 and
    // previous is -base. Sent back, -base becomes base, which is not above base, so it starts
    // again at 0. The last page has next 0 and the first page has previous 0.
    const qint64 next = end < items.size() ? base + end : 0;
    const qint64 previous = start > 0 ? -(base + qMax(0, start - count)) : 0;
    out->insert(QStringLiteral("next_cursor"), cursorNumber(next));
    out->insert(QStringLiteral("next_cursor_str"), QString::number(next));
    out->insert(QStringLiteral("previous_cursor"), cursorNumber(previous));
    out->insert(QStringLiteral("previous_cursor_str"), QString::number(previous));
    return items.mid(start, end - start);
}

QString ResourceHandler::subject(const RequestContext& context)
{
    // With either argument the model resolves the user; only with neither does the viewer stand
    // in.
    if (context.has("user_id") || context.has("screen_name"))
        return context.model->resolveUser(context.arg("user_id"), context.arg("screen_name"));
    return context.viewer;
}

HttpResponse ResourceHandler::userNotFound()
{
    return HttpResponse::error(404, 50, QStringLiteral("User not found."));
}

bool ResourceHandler::matchPath(
    const QString& resource, const QString& prefix, const QString& suffix, QString* middle)
{
    // Needs a non-empty middle that is a single path segment. "/users/" + "42" + ".json" matches,
    // while "/users/a/b.json" does not, although *middle is still set in that case.
    if (!resource.startsWith(prefix) || !resource.endsWith(suffix)
        || resource.size() <= prefix.size() + suffix.size())
        return false;
    *middle = resource.mid(prefix.size(), resource.size() - prefix.size() - suffix.size());
    return !middle->contains(QLatin1Char('/'));
}
