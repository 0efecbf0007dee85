/*
 * Reads a record's id as text, preferring the "<key>_str" member and falling back to the plain
 * member converted with QVariant::toString(); of() and ofNonEmpty() share that fallback through
 * numberOf(), and member() applies the same rule to any key.
 */
#include "foundation/serviceid.h"

namespace Tw {

namespace {
    QString numberOf(const QVariantMap& record)
    {
        const auto it = record.constFind(QStringLiteral("id"));
        return it == record.constEnd() ? QString() : it->toString();
    }
} // namespace

QString ServiceId::of(const QVariantMap& record)
{
    const auto it = record.constFind(QStringLiteral("id_str"));
    return it != record.constEnd() ? it->toString() : numberOf(record);
}

QString ServiceId::ofNonEmpty(const QVariantMap& record)
{
    const auto it = record.constFind(QStringLiteral("id_str"));
    if (it != record.constEnd()) {
        QString text = it->toString();
        // An empty "id_str" falls through to "id": {"id_str": "", "id": 42} gives "42" here, where
        // of() would give an empty text.
        if (!text.isEmpty())
            return text;
    }
    return numberOf(record);
}

QString ServiceId::member(const QVariantMap& record, const QString& key)
{
    const auto it = record.constFind(key + QLatin1String("_str"));
    return it != record.constEnd() ? it->toString() : record.value(key).toString();
}

} // namespace Tw
