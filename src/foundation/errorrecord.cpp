/*
 * Names each ErrorRecord::Key through a table indexed by the key, and keeps the record as a
 * QVariantMap under those names, so set(), contains() and value() all look keys up through name().
 */
#include "foundation/errorrecord.h"

namespace Tw {

namespace {

    // In the order of ErrorRecord::Key.
    const char* const kNames[] = { "error", "errorCode", "errorHeaders", "httpStatus",
        "networkError", "rateLimitLimit", "rateLimitRemaining", "rateLimitReset", "attempts",
        "errorMap", "delay", "cacheError", "stream" };
    static_assert(
        sizeof(kNames) / sizeof(kNames[0]) == ErrorRecord::KeyCount, "one name for every key");

} // namespace

ErrorRecord::ErrorRecord(const QVariantMap& serviceWords)
    : m_map(serviceWords)
{
}

QString ErrorRecord::name(Key key)
{
    // Keys outside 0 to KeyCount - 1, KeyCount itself included, give an empty string instead of
    // reading past the table.
    return key >= 0 && key < KeyCount ? QLatin1String(kNames[key]) : QString();
}

QStringList ErrorRecord::names()
{
    QStringList all;
    for (const char* each : kNames)
        all << QLatin1String(each);
    return all;
}

QVariant ErrorRecord::value(const QVariantMap& map, Key key)
{
    return map.value(name(key));
}

ErrorRecord& ErrorRecord::set(Key key, const QVariant& value)
{
    m_map.insert(name(key), value);
    return *this;
}

bool ErrorRecord::contains(Key key) const
{
    return m_map.contains(name(key));
}

} // namespace Tw
